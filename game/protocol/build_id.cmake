# The build identifier header, refreshed on every build by a script that
# rewrites it only when the identifier changed (the commit hash, or a hash of
# the sources outside a git checkout).
set(_tarvex_build_id_dir ${CMAKE_CURRENT_BINARY_DIR}/generated)
set(_tarvex_build_id_header ${_tarvex_build_id_dir}/tarvex_build_id.hpp)
add_custom_target(game_build_id
  COMMAND ${CMAKE_COMMAND}
    -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DOUTPUT=${_tarvex_build_id_header}
    -P ${CMAKE_CURRENT_LIST_DIR}/build_id_generate.cmake
  BYPRODUCTS ${_tarvex_build_id_header}
  COMMENT "Checking the build identifier"
  VERBATIM)
add_dependencies(game game_build_id)
target_include_directories(game PRIVATE ${_tarvex_build_id_dir})
