#pragma once
// What every player character is drawn from: the soldier model and the
// soft contact-shadow shader, loaded once per owner and shared.
#include <string_view>

#include "engine/resource/model.hpp"
#include "foundation/resource/resource_handle.hpp"
#include "foundation/shader/shader.hpp"

namespace quarn {
class ResourceHub;
}

namespace game::character {

inline constexpr std::string_view kSoldierModelPath = "data/characters/soldier.glb";
inline constexpr std::string_view kSoldierDownloadAddress = "https://tarvex.net/content/characters";

struct CharacterAssets {
    quarn::ResourceHandle<quarn::Model> model;
    quarn::ResourceHandle<quarn::ShaderAsset> soft_shadow_shader;

    // Blocks until the model has loaded; a missing or broken model, or a
    // shader text that does not parse, stops the program.
    static CharacterAssets load(quarn::ResourceHub& hub);
};

// The "SoftShadow" definition text: black, fading from full strength within
// 0.35 of the radius (texture x = distance from the centre) to nothing at
// the rim, times the `alpha` property.
std::string_view soft_shadow_shader_text();

}  // namespace game::character
