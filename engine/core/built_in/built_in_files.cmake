# The files of the engine's built-in resources, compiled into the engine
# library: the shader texts kept in shaders/, the four DejaVu Sans faces
# (Debian package fonts-dejavu-core) and the pictures embed_built_ins draws.
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)

set(_built_in_dir ${CMAKE_CURRENT_LIST_DIR})
set(_dejavu_dir /usr/share/fonts/truetype/dejavu)

# hint=path pairs; the hint is the name a built-in's data source carries.
set(_built_in_files
  standard/standard.shader=${_built_in_dir}/shaders/standard.shader
  standard/standard2d.shader=${_built_in_dir}/shaders/standard2d.shader
  standard/standard_particle_system.shader=${_built_in_dir}/shaders/standard_particle_system.shader
  standard/standard_sprite.shader=${_built_in_dir}/shaders/standard_sprite.shader
  standard/terrain.shader=${_built_in_dir}/shaders/terrain.shader
  standard/standard-two-sides.shader=${_built_in_dir}/shaders/standard-two-sides.shader
  standard/tile.shader=${_built_in_dir}/shaders/tile.shader
  standard/widget.shader=${_built_in_dir}/shaders/widget.shader
  gltf_standard.shader=${_built_in_dir}/shaders/gltf_standard.shader
  foliage.shader=${_built_in_dir}/shaders/foliage.shader
  viewmodel_pbr.shader=${_built_in_dir}/shaders/viewmodel_pbr.shader
  renderer/blit.shader=${_built_in_dir}/../../renderer/shaders/blit.shader
  renderer/decal.shader=${_built_in_dir}/../../renderer/shaders/decal.shader
  renderer/visibility_optimizer.shader=${_built_in_dir}/../../renderer/shaders/visibility_optimizer.shader
  renderer/visibility.shader=${_built_in_dir}/../../renderer/shaders/visibility.shader
  renderer/ssao.shader=${_built_in_dir}/../../renderer/shaders/ssao.shader
  renderer/blur.shader=${_built_in_dir}/../../renderer/shaders/blur.shader
  renderer/reflection_cube_map_prefilter.shader=${_built_in_dir}/../../renderer/shaders/reflection_cube_map_prefilter.shader
  renderer/irradiance.shader=${_built_in_dir}/../../renderer/shaders/irradiance.shader
  renderer/deferred_spot_light.shader=${_built_in_dir}/../../renderer/shaders/deferred_spot_light.shader
  renderer/deferred_point_light.shader=${_built_in_dir}/../../renderer/shaders/deferred_point_light.shader
  renderer/deferred_directional_light.shader=${_built_in_dir}/../../renderer/shaders/deferred_directional_light.shader
  renderer/ambient_light.shader=${_built_in_dir}/../../renderer/shaders/ambient_light.shader
  renderer/volume_marker_lighting.shader=${_built_in_dir}/../../renderer/shaders/volume_marker_lighting.shader
  renderer/pixel_counter.shader=${_built_in_dir}/../../renderer/shaders/pixel_counter.shader
  renderer/spot_volumetric.shader=${_built_in_dir}/../../renderer/shaders/spot_volumetric.shader
  renderer/point_volumetric.shader=${_built_in_dir}/../../renderer/shaders/point_volumetric.shader
  renderer/volume_marker_volume.shader=${_built_in_dir}/../../renderer/shaders/volume_marker_volume.shader
  renderer/sky_box.shader=${_built_in_dir}/../../renderer/shaders/sky_box.shader
  renderer/debug.shader=${_built_in_dir}/../../renderer/shaders/debug.shader
  renderer/fxaa.shader=${_built_in_dir}/../../renderer/shaders/fxaa.shader
  renderer/hdr_adaptation.shader=${_built_in_dir}/../../renderer/shaders/hdr_adaptation.shader
  renderer/hdr_luminance.shader=${_built_in_dir}/../../renderer/shaders/hdr_luminance.shader
  renderer/hdr_downscale.shader=${_built_in_dir}/../../renderer/shaders/hdr_downscale.shader
  renderer/hdr_map.shader=${_built_in_dir}/../../renderer/shaders/hdr_map.shader
  renderer/bloom.shader=${_built_in_dir}/../../renderer/shaders/bloom.shader
  renderer/gaussian_blur.shader=${_built_in_dir}/../../renderer/shaders/gaussian_blur.shader
  ./built_in_font.ttf=${_dejavu_dir}/DejaVuSans.ttf
  ./built_in_bold.ttf=${_dejavu_dir}/DejaVuSans-Bold.ttf
  ./built_in_italic.ttf=${_dejavu_dir}/DejaVuSans-Oblique.ttf
  ./bold_italic.ttf=${_dejavu_dir}/DejaVuSans-BoldOblique.ttf)

set(_built_in_inputs)
foreach(_pair ${_built_in_files})
  string(REGEX REPLACE "^[^=]*=" "" _path ${_pair})
  if(NOT EXISTS ${_path})
    message(FATAL_ERROR "Built-in resource file ${_path} is missing (fonts come from fonts-dejavu-core; run scripts/install-deps)")
  endif()
  list(APPEND _built_in_inputs ${_path})
endforeach()

add_executable(embed_built_ins ${_built_in_dir}/embed_built_ins.cc)
target_link_libraries(embed_built_ins PRIVATE PkgConfig::STB)
# It computes the BRDF table with the renderer's header.
target_include_directories(embed_built_ins PRIVATE ${PROJECT_SOURCE_DIR})
# A build tool, not one of the shipped executables.
set_target_properties(embed_built_ins PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

set(_built_in_source ${CMAKE_CURRENT_BINARY_DIR}/built_in_files.cpp)
add_custom_command(
  OUTPUT ${_built_in_source}
  COMMAND embed_built_ins ${_built_in_source} ${_built_in_files}
  DEPENDS embed_built_ins ${_built_in_inputs}
  COMMENT "Embedding the built-in resource files"
  VERBATIM)
target_sources(engine PRIVATE ${_built_in_source})
