# Run by CTest after the suites' include (cmake/TestSuites.cmake), which adds
# one test per suite: gives each scenario group's test the processes, weight
# and seriality that its listing line carries, and reports a skipped group
# (not built yet, or a known failure) as skipped.
#
# Expects: TEST_EXE, TEST_WORKDIR.

if(NOT EXISTS "${TEST_EXE}")
  return()
endif()

execute_process(
  COMMAND "${TEST_EXE}" --gtest_list_tests "--gtest_filter=Scenario*.Run"
  WORKING_DIRECTORY "${TEST_WORKDIR}"
  OUTPUT_VARIABLE _listing
  RESULT_VARIABLE _result
  TIMEOUT 120)
if(NOT _result EQUAL 0)
  return()
endif()

string(REPLACE "\n" ";" _lines "${_listing}")
set(_suite "")
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^(Scenario[A-Za-z0-9]+)\\.$")
    set(_suite "${CMAKE_MATCH_1}")
  elseif(_suite AND _line MATCHES "^  Run  # GetParam\\(\\) = processors=([0-9]+) serial=([01]) cost=([0-9]+)$")
    set(_serial FALSE)
    if(CMAKE_MATCH_2 STREQUAL "1")
      set(_serial TRUE)
    endif()
    set_tests_properties("${_suite}" PROPERTIES
      PROCESSORS "${CMAKE_MATCH_1}"
      RUN_SERIAL "${_serial}"
      COST "${CMAKE_MATCH_3}"
      TIMEOUT 3600
      SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
    set(_suite "")
  else()
    set(_suite "")
  endif()
endforeach()
