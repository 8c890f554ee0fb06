#pragma once
// The map's named places: boxes with a callout text, and which place a
// position is in.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/math/bounding_box.hpp"
#include "game/scene_loader.hpp"

namespace client::areas {

struct Area {
    // The loader's callout with every "_" turned into a space.
    std::string callout;
    quarn::BoundingBox aabb;
    // Zero for a box inverted on some axis.
    float volume = 0.0f;
    bool operator==(const Area&) const = default;
};

// One area per loader callout, in the loader's order.
std::vector<Area> from_loader(std::span<const game::scene_loader::AreaCallout> callouts);

// The callout of the smallest box holding `position` (bounds included; the
// earliest of equal volumes), or none. Allocates only the copy it returns.
std::optional<std::string> resolve_callout(glm::vec3 position, std::span<const Area> areas);

}  // namespace client::areas
