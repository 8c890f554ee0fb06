#pragma once
// The engine's built-in resources: standard and glTF shaders, sky box faces,
// fonts, the placeholder and pure-colour textures, user interface styles,
// standard materials and procedural surfaces. Each is made on first use,
// once per process, and shared by every hub that registers it; one that
// cannot be made from its embedded file stops the program.
#include <vector>

#include "foundation/resource/built_in_resource.hpp"

namespace quarn::built_ins {

// In registration order.
std::vector<BuiltInResource> all();

// The engine's standard shader, "standard/standard.shader".
const BuiltInResource& standard_shader();

// The two shaders every material of the glTF import is drawn with.
const BuiltInResource& gltf_shader();
const BuiltInResource& gltf_foliage_shader();

// Tiles draw with the tile shader; tiles that cannot be resolved with the
// standard 2D material.
const BuiltInResource& tile_shader();
const BuiltInResource& standard_2d_material_built_in();

// The standard shaders of particle systems, sprites and 2D rectangles.
const BuiltInResource& standard_particle_system_shader_built_in();
const BuiltInResource& standard_sprite_shader_built_in();
const BuiltInResource& standard_2d_shader_built_in();
// Terrain layers draw with the standard terrain shader.
const BuiltInResource& terrain_shader();

// The texture of meshes made without one.
const BuiltInResource& placeholder_texture_built_in();
// The default font of user interfaces (DejaVu Sans) and the material every
// widget draws with.
const BuiltInResource& regular_font_built_in();
const BuiltInResource& standard_widget_material_built_in();
const BuiltInResource& standard_widget_shader_built_in();
// The shared surfaces of the mesh constructor's shape variants.
enum class BuiltInSurface { Cube, Sphere, Cylinder, Cone, Quad, Torus };
const BuiltInResource& surface_built_in(BuiltInSurface shape);

}  // namespace quarn::built_ins
