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

}  // namespace quarn::built_ins
