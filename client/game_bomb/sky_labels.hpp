#pragma once
// Floating labels over the bomb sites and spawn areas, worded by who looks
// and by the bomb's situation, and the thin frames that outline the sites and
// spawn areas on the ground.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <glm/vec3.hpp>

#include "client/hud/hud_types.hpp"
#include "foundation/math/color.hpp"
#include "foundation/pool/pool_handle.hpp"
#include "foundation/resource/resource_handle.hpp"
#include "game/protocol/snapshot.hpp"

namespace quarn {
class Collider;
class Graph;
class Node;
class TextureAsset;
}  // namespace quarn

namespace client::game_struct {
class Game;
}

namespace client::game_bomb {

using NodeHandle = quarn::PoolHandle<quarn::Node>;

inline constexpr float SKY_LABEL_HEIGHT = 29.0f;
inline constexpr std::array<std::uint8_t, 4> SKY_LABEL_BACKGROUND{12, 12, 20, 180};
inline constexpr std::uint32_t SKY_LABEL_PIXEL_SIZE = 32;
inline constexpr const char* SKY_LABEL_ARROW = "\xE2\x96\xBC";  // U+25BC
inline constexpr quarn::Color BOMB_ZONE_OUTLINE = quarn::Color::rgba(255, 180, 45, 255);
inline constexpr quarn::Color SPAWN_AREA_OUTLINE = quarn::Color::rgba(210, 225, 255, 255);

// Text lines centred on a background, as an RGBA8 texture: the nameplate
// rasterizer in the game.
class LabelRasterizer {
public:
    virtual ~LabelRasterizer() = default;
    virtual quarn::ResourceHandle<quarn::TextureAsset> rasterize_lines(std::span<const std::string> lines,
                                                                       std::array<std::uint8_t, 4> background,
                                                                       std::uint32_t pixel_size) = 0;
};

// What a label's wording depends on.
struct LabelSituation {
    game::Team local_team = game::Team::Spectator;
    bool sides_swapped = false;
    bool bomb_planted = false;
    std::optional<game::Team> planted_by_team;
    // The current carrier's team, else the last known one.
    std::optional<game::Team> bomb_team;
};

// The text a label should show; none hides it. A site label without a letter
// stops the program.
std::optional<std::string> wanted_label_text(const SkyLabel& label, const LabelSituation& situation);

// clamp(0.32 x distance, 0.5, 80); 6 without a camera.
float sky_label_size(std::optional<glm::vec3> camera, glm::vec3 label_position);

// A camera-facing sprite named "sky_label" showing the texture.
NodeHandle build_label_sprite(quarn::Graph& graph, glm::vec3 position,
                              quarn::ResourceHandle<quarn::TextureAsset> texture);

// The height of the map's surface under a zone box, as the physics world
// holds it: the lowest solid surface found straight down along the box's
// edges and at its centre, from its top (at least 1 m above its bottom) to
// 0.5 m below its bottom. Sensors, players, glass and the `invisible`
// walls are passed. None when nothing is found.
std::optional<float> ground_under_zone(const quarn::Graph& graph, glm::vec3 min, glm::vec3 max,
                                       std::optional<quarn::PoolHandle<quarn::Collider>> invisible);

// A mesh node "plant_zone_outline": four thin bars along the box's edges in
// the horizontal plane, 0.03 m above `ground`, in one colour.
NodeHandle create_plant_zone_outline(quarn::Graph& graph, glm::vec3 min, glm::vec3 max, float ground,
                                     quarn::Color colour);

// Once right after the labels are made, then every frame: rewords labels
// whose text changed (a new sprite each), sizes them by the camera's distance
// and shows exactly those with a text.
void update_sky_labels(game_struct::Game& game, quarn::Graph& graph, LabelRasterizer& rasterizer);

}  // namespace client::game_bomb
