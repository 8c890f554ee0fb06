# Script mode: writes OUTPUT with the 12-character build identifier. Inside a
# git checkout it is the commit hash; otherwise a hash of the source files.
cmake_minimum_required(VERSION 3.25)

set(_id "")
find_program(_git git)
if(_git AND EXISTS ${SOURCE_DIR}/.git)
  execute_process(
    COMMAND ${_git} -C ${SOURCE_DIR} rev-parse HEAD
    OUTPUT_VARIABLE _head
    RESULT_VARIABLE _rc
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
  if(_rc EQUAL 0 AND _head MATCHES "^[0-9a-fA-F]+$")
    string(SUBSTRING "${_head}" 0 12 _id)
  endif()
endif()

if(NOT _id MATCHES "^[0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F]$")
  file(GLOB_RECURSE _sources LIST_DIRECTORIES false RELATIVE ${SOURCE_DIR}
    ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.hpp ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cmake ${SOURCE_DIR}/*CMakeLists.txt)
  # Build trees inside the source folder are not sources.
  list(FILTER _sources EXCLUDE REGEX "^build[^/]*/")
  list(SORT _sources)
  set(_all "")
  foreach(_f ${_sources})
    file(SHA256 ${SOURCE_DIR}/${_f} _h)
    string(APPEND _all "${_f} ${_h}\n")
  endforeach()
  string(SHA256 _digest "${_all}")
  string(SUBSTRING "${_digest}" 0 12 _id)
endif()

string(TOLOWER "${_id}" _id)
# file(CONFIGURE) leaves an unchanged file untouched.
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "#pragma once
#define TARVEX_BUILD_ID \"${_id}\"
" @ONLY)
