#pragma once
// What a bot knows in one tick: gathered by the client tick from the local
// player, the match, the map and the other players, read-only for the brain.
#include <array>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "client/core/hash_map.hpp"
#include "client/local_tick/local_tick_types.hpp"
#include "client/nav_field/flow_field.hpp"
#include "game/player_id.hpp"
#include "game/protocol/snapshot.hpp"
#include "game/team.hpp"
#include "game/weapon/weapon_def.hpp"

namespace quarn {
class Graph;
}
namespace client::game_struct {
class Game;
}

namespace client {

inline constexpr std::size_t BOT_PROBE_COUNT = 16;

struct HeardSound {
    game::PlayerId player;
    glm::vec3 position{0.0f};
    float age_seconds = 0.0f;
    SoundEventKind kind = SoundEventKind::Footstep;
};

struct HazardEscape {
    // Horizontal unit direction away from the hazards.
    glm::vec3 direction{0.0f};
    float strength = 0.0f;
};

class BotNearRays;

struct BotContext {
    // Probe i points i x 22.5 degrees clockwise from the facing; the distance
    // where it is blocked, none where it is clear.
    std::array<std::optional<float>, BOT_PROBE_COUNT> probe_distances{};
    // Left absent in an unseen window, where nothing reads it.
    std::optional<float> ceiling_distance;
    std::optional<glm::vec3> goal_flow;
    std::optional<FlowAction> goal_flow_action;
    std::optional<glm::vec3> objective_pos;
    std::optional<glm::vec3> enemy_spawn_dir;
    std::array<bool, BOT_PROBE_COUNT> danger_flags{};
    // The client's table of other players; never null in an assembled context.
    const HashMap<game::PlayerId, game::protocol::messages::NetworkPlayer>* remote_players = nullptr;
    // Every living player; in an unseen window only enemies and the target.
    HashMap<game::PlayerId, bool> visible_players;
    std::vector<HeardSound> heard_sounds;
    std::vector<glm::vec3> plant_targets;
    std::optional<HazardEscape> hazard;
    glm::vec3 position{0.0f};
    float yaw = 0.0f;
    float pitch = 0.0f;
    float health = 0.0f;
    std::uint32_t magazine_ammo = 0;
    std::uint32_t reserve_ammo = 0;
    std::uint32_t magazine_capacity = 0;
    std::uint32_t money = 0;
    float flash_amount = 0.0f;
    glm::vec3 bomb_position{0.0f};
    float bomb_time_left = 0.0f;
    glm::vec3 dropped_bomb_position{0.0f};
    float round_time_left = 0.0f;
    std::uint32_t alive_teammates = 0;
    std::uint32_t alive_enemies = 0;
    bool buy_phase = false;
    bool buy_phase_can_move = false;
    bool round_live = false;
    bool alive = false;
    bool is_grounded = false;
    bool target_visible = false;
    bool reloading = false;
    bool switching = false;
    bool has_primary = false;
    bool has_big_pistol = false;
    bool owns_flashbang = false;
    bool owns_smoke = false;
    bool owns_molotov = false;
    bool owns_he = false;
    bool carrying_bomb = false;
    bool in_bomb_zone = false;
    bool bomb_planted = false;
    std::optional<game::Team> planted_by_team;
    bool bomb_dropped = false;
    bool objective_boost = false;
    bool sides_swapped = false;
    std::optional<game::Team> bomb_carrier_team;
    bool team_planted_bomb = false;
    game::Team team = game::Team::Spectator;
    // Guns only: none for the knife, grenades and the bomb.
    std::optional<game::weapon::WeaponType> weapon_type;
    // 1 Primary, 2 Pistol, 3 Knife, 4 Bomb, 5 Flashbang, 6 Smoke, 7 HE, 8 Molotov.
    std::uint8_t weapon_slot = 0;
    // When set, the probes, the danger ring and the zone touch are cast as
    // the brain first reads them (through bot_view), and the fields above
    // that hold them stay empty.
    const BotNearRays* near_rays = nullptr;
};

// The rays around the bot for one tick, cast on the first read: the tick
// reads only some of them. Their answers are those the full assembly
// casts, as long as the world stays as it was when the context was
// assembled; so it lives no longer than the tick that made it.
class BotNearRays {
public:
    BotNearRays() = default;
    BotNearRays(const BotNearRays&) = delete;
    BotNearRays& operator=(const BotNearRays&) = delete;

    std::optional<float> probe(std::size_t i) const;
    bool danger(std::size_t i) const;
    bool in_bomb_zone() const;

private:
    friend BotContext assemble_bot_context(game_struct::Game& game, const quarn::Graph* graph,
                                           std::optional<game::PlayerId> target, BotNearRays* near_rays);
    struct Scene;
    Scene scene() const;

    const game_struct::Game* game_ = nullptr;
    const quarn::Graph* graph_ = nullptr;
    glm::vec3 feet_{0.0f};
    float eye_height_ = 0.0f;
    std::array<glm::vec3, BOT_PROBE_COUNT> directions_{};
    std::optional<glm::vec3> goal_flow_;
    bool has_zone_ = false;
    bool red_ = false;
    // The gather this tick's rays were asked of; another one since means
    // gathering here again.
    mutable std::uint64_t gather_ = 0;
    mutable std::uint32_t probes_known_ = 0;
    mutable std::uint32_t danger_known_ = 0;
    mutable std::array<std::optional<float>, BOT_PROBE_COUNT> probes_{};
    mutable std::array<bool, BOT_PROBE_COUNT> danger_{};
    mutable std::optional<bool> in_bomb_zone_;
};

// Gathers this tick's context (and drops sounds older than 4 s from the
// game's list); `target` is the brain's current target. Without a graph the
// ray facts are absent. With `near_rays` (and a graph), the rays around the
// bot are left to it, to be cast as the brain reads them.
BotContext assemble_bot_context(game_struct::Game& game, const quarn::Graph* graph,
                                std::optional<game::PlayerId> target, BotNearRays* near_rays = nullptr);

// Whether this tick's `BotBrain::think` goes past its early answers (dead,
// frozen in the buy phase, blinded), the only paths that read the ray facts;
// the tick skips the rays otherwise.
bool bot_reads_ray_facts(const game_struct::Game& game);

}  // namespace client
