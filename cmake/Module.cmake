# One static library per top-level module. Sources are collected from the
# module folder (tests and benches excluded) so that adding a file needs no
# CMake edit.
function(tarvex_module name)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  list(FILTER _srcs EXCLUDE REGEX "/(tests|bench)/")
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${M_DEPS})
endfunction()

# The module's test executable from <module>/tests/*.cpp. Test suites are
# labelled by their name: Net* -> net, Gl* -> gl, Scenario* -> scenario,
# anything else -> unit.
function(tarvex_module_tests module)
  cmake_parse_arguments(T "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE _tests CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  if(NOT _tests)
    return()
  endif()
  set(_exe ${module}_tests)
  add_executable(${_exe} ${_tests})
  target_link_libraries(${_exe} PRIVATE ${module} ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_precompile_headers(${_exe} PRIVATE <gtest/gtest.h> <vector> <string> <memory>)
  set(_common WORKING_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  gtest_discover_tests(${_exe} ${_common} TEST_FILTER "-Net*:Gl*:Scenario*" PROPERTIES LABELS unit)
  gtest_discover_tests(${_exe} ${_common} TEST_FILTER "Net*" PROPERTIES LABELS net)
  gtest_discover_tests(${_exe} ${_common} TEST_FILTER "Gl*" PROPERTIES LABELS gl)
  gtest_discover_tests(${_exe} ${_common} TEST_FILTER "Scenario*" PROPERTIES LABELS scenario)
endfunction()

# Benchmarks from <module>/bench/*.cpp, one executable each; run on demand.
function(tarvex_module_benchmarks module)
  if(NOT TARVEX_BENCHMARKS)
    return()
  endif()
  file(GLOB _benches CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp")
  foreach(_b ${_benches})
    get_filename_component(_n ${_b} NAME_WE)
    add_executable(bench_${_n} ${_b})
    target_link_libraries(bench_${_n} PRIVATE ${module} ${ARGN} benchmark::benchmark benchmark::benchmark_main)
  endforeach()
endfunction()
