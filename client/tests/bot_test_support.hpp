#pragma once
// A bot's small world for brain tests: its context, the remote players it
// points at, and a brain of a chosen seed.
#include <glm/ext/quaternion_trigonometric.hpp>

#include <cmath>
#include <tuple>

#include "client/bot_brain/bot_brain.hpp"
#include "client/bot_brain/bot_context.hpp"
#include "client/bot_brain/bot_roll.hpp"
#include "client/core/test_player_setup.hpp"

namespace bot_test_support {

using game::PlayerId;
using game::Team;
using NetworkPlayer = game::protocol::messages::NetworkPlayer;

inline constexpr float DEG = 0.017453292f;

struct World {
    client::HashMap<PlayerId, NetworkPlayer> remotes;
    client::BotContext ctx;

    World() {
        ctx.remote_players = &remotes;
        ctx.team = Team::Red;
        ctx.alive = true;
        ctx.health = 100.0f;
        ctx.is_grounded = true;
        ctx.weapon_slot = 1;
        ctx.has_primary = true;
        ctx.magazine_ammo = 30;
        ctx.magazine_capacity = 30;
        ctx.reserve_ammo = 90;
        ctx.weapon_type = game::weapon::WeaponType::Rifle;
        ctx.round_time_left = 200.0f;
    }

    // A living player facing yaw `facing_yaw` (0 looks along +z).
    NetworkPlayer& add(std::uint32_t id, Team team, glm::vec3 pos, bool visible, float facing_yaw = 0.0f) {
        NetworkPlayer& p = remotes[PlayerId{id}];
        p.id = PlayerId{id};
        p.team = team;
        p.position = game::WorldPos(pos);
        p.rotation = glm::angleAxis(facing_yaw, glm::vec3(0.0f, 1.0f, 0.0f));
        p.is_alive = true;
        p.health = 100.0f;
        ctx.visible_players[PlayerId{id}] = visible;
        return p;
    }
};

// A point `dist` metres from the origin at `deg` degrees from +z toward +x.
inline glm::vec3 at_bearing(float deg, float dist) {
    return {dist * std::sin(deg * DEG), 0.0f, dist * std::cos(deg * DEG)};
}

inline auto input_fields(const game::PlayerInput& i) {
    return std::tuple(i.forward, i.backward, i.left, i.right, i.jump, i.crouch, i.walk, i.fire, i.secondary_fire,
                      i.reload, i.use_key, i.drop_key, i.mouse_delta.x, i.mouse_delta.y, i.weapon_slot, i.buy_weapon,
                      i.load_offhand, i.offhand_modifier, i.refund_weapon, i.toggle_buy_menu, i.zoom);
}
inline bool same_input(const game::PlayerInput& a, const game::PlayerInput& b) {
    return input_fields(a) == input_fields(b);
}

inline client::BotBrain brain(std::uint64_t seed = 7) { return client::test_player_setup::make_bot_brain(seed); }

// A brain well into its life and wandering: the tests of a running life
// start from it, past the first seconds' hold.
inline client::BotBrain living_brain(std::uint64_t seed = 7) {
    client::BotBrain b = brain(seed);
    b.tick = 2000;
    b.life_started_tick = 0;
    b.spawn_anchor_life = 0;
    return b;
}

}  // namespace bot_test_support
