# One static library per top-level module. Sources are collected from the
# module folder (tests and benches excluded) so that adding a file needs no
# CMake edit.
function(tarvex_module name)
  cmake_parse_arguments(M "" "" "DEPS;PCH" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  list(FILTER _srcs EXCLUDE REGEX "/(tests|bench)/")
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${M_DEPS})
  tarvex_unity_library(${name} PCH ${M_PCH})
endfunction()

# Library sources compiled in unity batches: most of a file's compile time is
# the headers and templates it shares with its neighbours. PCH: headers most
# batches parse, precompiled once for the library when clang builds it.
function(tarvex_unity_library name)
  cmake_parse_arguments(U "" "" "PCH" ${ARGN})
  tarvex_clang_pch(${name} ${U_PCH})
  if(TARVEX_UNITY_LIBRARIES)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TARVEX_UNITY_BATCH})
    # Included into a batch, a file's own private types count as a header's
    # to GCC, which then warns about every class of the file holding one.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  if(TARVEX_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Sanitized code leaves g++ a lot of garbage: collecting it less often
    # takes about 8 % off the libraries' compile for a third more memory in a
    # batch (the test batches, already the biggest, keep the default). The
    # code generated is the same.
    target_compile_options(${name} PRIVATE --param=ggc-min-expand=400 --param=ggc-min-heapsize=1048576)
  endif()
  if(TARVEX_LIBRARY_FLAGS AND NOT name IN_LIST TARVEX_LIBRARY_FLAGS_EXCEPT)
    target_compile_options(${name} PRIVATE ${TARVEX_LIBRARY_FLAGS})
  endif()
endfunction()

# Headers precompiled for a target under clang: ours by their path from the
# top, others in <>. The forced include comes first, so that the precompiled
# header holds it. g++ 12 keeps no diagnostic pragma in one and gets none.
function(tarvex_clang_pch target)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  if(NOT ARGN)
    return()
  endif()
  get_target_property(_have ${target} PRECOMPILE_HEADERS)
  if(NOT _have)
    target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/libstdcxx_clang.hpp)
  endif()
  foreach(_h ${ARGN})
    if(_h MATCHES "^<")
      target_precompile_headers(${target} PRIVATE "${_h}")
    else()
      target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/${_h})
    endif()
  endforeach()
endfunction()

# The module's test executable from <module>/tests/*.cpp, compiled in unity
# batches (test files keep their helpers in named namespaces for that). CTest
# runs one process per test suite (cmake/TestSuites.cmake), labelled by the
# suite's name: Net* -> net, Gl* -> gl, Scenario* -> scenario, else unit.
# EXCLUDE: a regex of test paths (below tests/) built by another executable;
# NAME: the executable, <module>_tests by default; SOURCES: its files instead
# of the glob; PCH: library headers most of its files parse, precompiled once
# for the executable when clang builds it (its precompiled header holds the
# headers' template instantiations too, a third of a client test batch).
# SCENARIOS: suites played on the optimised tree only; the sanitized tree
# leaves the executable out.
function(tarvex_module_tests module)
  cmake_parse_arguments(T "SCENARIOS" "EXCLUDE;NAME" "DEPS;SOURCES;PCH" ${ARGN})
  if(T_SCENARIOS AND TARVEX_SANITIZE)
    return()
  endif()
  if(T_SOURCES)
    set(_tests ${T_SOURCES})
  else()
    file(GLOB_RECURSE _tests CONFIGURE_DEPENDS
      "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  endif()
  if(T_EXCLUDE)
    list(FILTER _tests EXCLUDE REGEX "/tests/(${T_EXCLUDE})")
  endif()
  if(NOT _tests)
    return()
  endif()
  set(_exe ${module}_tests)
  if(T_NAME)
    set(_exe ${T_NAME})
  endif()
  add_executable(${_exe} ${_tests})
  add_dependencies(test_executables ${_exe})
  target_link_libraries(${_exe} PRIVATE ${module} ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_precompile_headers(${_exe} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/libstdcxx_clang.hpp)
  endif()
  target_precompile_headers(${_exe} PRIVATE <gtest/gtest.h> <vector> <string> <memory>)
  tarvex_clang_pch(${_exe} ${T_PCH})
  # Not for the scenario runner, whose runs want the optimised build.
  if(TARVEX_TEST_FLAGS AND NOT T_SCENARIOS)
    target_compile_options(${_exe} PRIVATE ${TARVEX_TEST_FLAGS})
  endif()
  if(TARVEX_GCC12_FALSE_POSITIVES)
    # g++ 12 keeps no diagnostic pragma in a precompiled header, so the
    # standard headers' false positives (cmake/libstdcxx_false_positives.hpp)
    # are silenced for the test executables' compiles as a whole.
    target_compile_options(${_exe} PRIVATE -Wno-maybe-uninitialized -Wno-array-bounds -Wno-stringop-overflow
      -Wno-restrict -Wno-nonnull -Wno-free-nonheap-object)
  endif()
  # No start-up relocations of a position-independent executable: a large
  # sanitized test binary would spend most of a short test on them.
  target_link_options(${_exe} PRIVATE -no-pie)
  if(TARVEX_UNITY_TESTS)
    set_target_properties(${_exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TARVEX_UNITY_TEST_BATCH})
  endif()
  set(_include "${CMAKE_CURRENT_BINARY_DIR}/${_exe}_suites.cmake")
  file(GENERATE OUTPUT "${_include}" CONTENT
"set(TEST_EXE [==[$<TARGET_FILE:${_exe}>]==])
set(TEST_PREFIX ${_exe})
set(TEST_WORKDIR [==[${CMAKE_RUNTIME_OUTPUT_DIRECTORY}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/TestSuites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_include}")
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
