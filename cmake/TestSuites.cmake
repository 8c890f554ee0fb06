# Run by CTest before testing (through TEST_INCLUDE_FILES): lists the test
# suites of one GoogleTest executable and adds CTest tests for them: a test
# per network or scenario suite, and one per ten unit or GL suites (named by
# its suites, joined by "+"). A sanitized process spends 0.06 to 0.3 s
# starting and checking for leaks at exit, more than most suites' tests take.
#
# Expects: TEST_EXE, TEST_PREFIX (unique per executable), TEST_WORKDIR.
# Labels follow the suite name: Net* -> net, Gl* -> gl, Scenario* -> scenario,
# anything else -> unit.

if(NOT EXISTS "${TEST_EXE}")
  add_test("${TEST_PREFIX}_NOT_BUILT" "${TEST_EXE}")
  return()
endif()

execute_process(
  COMMAND "${TEST_EXE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_WORKDIR}"
  OUTPUT_VARIABLE _listing
  RESULT_VARIABLE _result
  TIMEOUT 120)
if(NOT _result EQUAL 0)
  message(WARNING "Listing the tests of ${TEST_EXE} failed (${_result})")
  add_test("${TEST_PREFIX}_LISTING_FAILED" "${TEST_EXE}" --gtest_list_tests)
  return()
endif()

# Unit and GL suites run ten to a process, each label apart.
set(_chunk_unit "")
set(_chunk_gl "")
function(_add_chunk label)
  set(_suites ${_chunk_${label}})
  if(NOT _suites)
    return()
  endif()
  list(JOIN _suites "+" _name)
  list(TRANSFORM _suites APPEND ".*" OUTPUT_VARIABLE _patterns)
  list(JOIN _patterns ":" _filter)
  add_test("${_name}" "${TEST_EXE}" "--gtest_filter=${_filter}")
  set_tests_properties("${_name}" PROPERTIES LABELS "${label}" WORKING_DIRECTORY "${TEST_WORKDIR}")
endfunction()

string(REPLACE "\n" ";" _lines "${_listing}")
foreach(_line IN LISTS _lines)
  # Suite lines start in the first column and end with '.', optionally
  # followed by a type-parameter comment.
  if(NOT _line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
    continue()
  endif()
  set(_suite "${CMAKE_MATCH_1}")
  set(_label unit)
  string(REGEX REPLACE "^[^/]*/" "" _bare "${_suite}")
  if(_bare MATCHES "^Net")
    set(_label net)
  elseif(_bare MATCHES "^Gl")
    set(_label gl)
  elseif(_bare MATCHES "^Scenario")
    set(_label scenario)
  endif()
  if(_label STREQUAL "unit" OR _label STREQUAL "gl")
    list(APPEND _chunk_${_label} "${_suite}")
    list(LENGTH _chunk_${_label} _count)
    if(_count EQUAL 10)
      _add_chunk(${_label})
      set(_chunk_${_label} "")
    endif()
    continue()
  endif()
  set(_name "${_suite}")
  add_test("${_name}" "${TEST_EXE}" "--gtest_filter=${_suite}.*")
  set_tests_properties("${_name}" PROPERTIES
    LABELS "${_label}"
    WORKING_DIRECTORY "${TEST_WORKDIR}")
  # A scenario suite other than a group (groups take theirs from the groups
  # table) hosts a match on the real clock at about a third of a core, so it
  # starts first beside the groups instead of alone at the end. CTest keeps
  # the load within the cores, far from the server's silence limit.
  if(_label STREQUAL "scenario")
    set_tests_properties("${_name}" PROPERTIES COST 2000000)
  endif()
  # Network suites play whole matches, the longest runs: started first, so
  # that on a fresh tree (no recorded costs) none is left running alone.
  if(_label STREQUAL "net")
    set_tests_properties("${_name}" PROPERTIES COST 100)
  endif()
endforeach()
_add_chunk(unit)
_add_chunk(gl)
