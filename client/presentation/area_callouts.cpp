/*
 * Turns the loader's callouts into areas and finds the one around a position. The volume is
 * computed once at load, so that nested boxes can be compared cheaply on every lookup and the most
 * specific place wins.
 */
#include "client/presentation/area_callouts.hpp"

#include <algorithm>

namespace client::areas {
namespace {

// Each span is clamped before multiplying; otherwise two inverted axes would cancel out, and spans
// of -2, -3 and 4 would give 24 instead of 0.
float box_volume(const quarn::BoundingBox& b) {
    return std::max(0.0f, b.max.x - b.min.x) * std::max(0.0f, b.max.y - b.min.y) * std::max(0.0f, b.max.z - b.min.z);
}

// Written out so that a NaN coordinate fails every comparison.
bool contains(const quarn::BoundingBox& b, glm::vec3 p) {
    return b.min.x <= p.x && p.x <= b.max.x && b.min.y <= p.y && p.y <= b.max.y && b.min.z <= p.z && p.z <= b.max.z;
}

}  // namespace

std::vector<Area> from_loader(std::span<const game::scene_loader::AreaCallout> callouts) {
    std::vector<Area> out;
    out.reserve(callouts.size());
    for (const auto& c : callouts) {
        std::string text = c.callout;
        std::replace(text.begin(), text.end(), '_', ' ');
        out.push_back(Area{std::move(text), c.aabb, box_volume(c.aabb)});
    }
    return out;
}

std::optional<std::string> resolve_callout(glm::vec3 position, std::span<const Area> areas) {
    const Area* chosen = nullptr;
    for (const Area& a : areas)
        if (contains(a.aabb, position) && (!chosen || a.volume < chosen->volume)) chosen = &a;
    if (!chosen) return std::nullopt;
    return chosen->callout;
}

}  // namespace client::areas
