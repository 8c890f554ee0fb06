// The client side of pulling a trigger: the gate that decides whether the
// hand's weapon acts now, the shared weapon rule, the local prediction of the
// shot's effects and the shot request the tick's input frame carries. The
// server re-derives spread and pellets from the request and decides damage.
#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "client/core/game_struct.hpp"
#include "client/test_input/test_events.hpp"
#include "engine/scene/graph/graph.hpp"
#include "foundation/log/log.hpp"
#include "foundation/util/seed_mix.hpp"
#include "game/time_units.hpp"
#include "game/tuning.hpp"
#include "game/weapon/spread.hpp"

namespace client::game_struct {

namespace {

// Turns one tick's buttons into at most one shot per hand. run_fire_steps picks the hands and
// lends the member input the tick's buttons; attempt_weapon_fire then runs the gate, asks
// weapon.fire() for the last word, and fills the pending sounds, flash, shells, tracers and
// particles along with a ShotRequest. The gate reads its buttons from input and not from an
// argument, so calling it without run_fire_steps would test the wrong state. One eye, one forward
// direction and one seed serve both the local effects and the request, and that is what lets the
// two sides agree on spread.
constexpr std::string_view LOG_FIRE_GATE = "client::game_combat";
using messages::ClientMessage;
namespace spread = game::weapon::spread;

// None of these values goes into the ShotRequest; they shape only what is heard and drawn locally.
struct FiringLook {
    std::string_view sound;
    // Fallback muzzle offsets from the eye, metres.
    float forward, right, down;
    // Only handed on with the tracer. The ray finds its impact within the same call, whatever this
    // speed is.
    float tracer_speed;
    FlashParams flash;
};

// By weapon tag, Knife to Sniper.
constexpr std::array<FiringLook, 7> FIRING_LOOKS = {{
    {"data/sounds/weapons/knife_slash1.ogg", 0.6f, 0.12f, 0.15f, 500.0f, {}},
    {"data/sounds/weapons/pistol_a_unsil-1.ogg", 0.4f, 0.12f, 0.12f, 370.0f, {0.65f, 0.65f, 0.023f}},
    {"data/sounds/weapons/big_pistol-1.ogg", 0.5f, 0.12f, 0.12f, 470.0f, {0.95f, 0.95f, 0.033f}},
    {"data/sounds/weapons/smg_a-2.ogg", 0.6f, 0.12f, 0.15f, 400.0f, {0.5f, 0.6f, 0.018f}},
    {"data/sounds/weapons/shotgun_a-1.ogg", 0.7f, 0.12f, 0.15f, 425.0f, {1.45f, 1.95f, 0.05f}},
    {"data/sounds/weapons/rifle_a-1.ogg", 0.8f, 0.15f, 0.18f, 900.0f, {1.2f, 0.95f, 0.033f}},
    {"data/sounds/weapons/sniper_a1.ogg", 1.0f, 0.15f, 0.18f, 850.0f, {1.9f, 1.15f, 0.053f}},
}};

// Also keys the pellets: pellet i takes i * GOLDEN modulo 2^32, so pellet 0 gets 0 and pellet 1
// gets GOLDEN itself. The constant is odd, so no two indices share a key.
constexpr std::uint32_t GOLDEN = 0x9E3779B9u;

// The pellet hash: the golden step, then the 32-bit finaliser.
std::uint32_t fmix(std::uint32_t x) { return quarn::fmix32(x + GOLDEN); }

// A plain normalise would divide by zero on a zero vector and spread NaN into positions. Here a
// zero, NaN or infinite length gives the zero vector, so an offset built on it simply vanishes.
glm::vec3 normalised_or_zero(glm::vec3 v) {
    const float len = glm::length(v);
    return len > 0.0f && std::isfinite(len) ? v / len : glm::vec3(0.0f);
}

}  // namespace

// Called after the movement step, so a shot leaves from the position this tick has reached. While
// a drop, use or reload chord may be under way the mouse buttons belong to the chord, and nothing
// is fired.
void Game::run_fire_steps(const PlayerInput& tick_input, const quarn::Graph* graph) {
    const bool chord_possible = tick_input.drop_key || tick_input.use_key || reload_chord.has_value();
    if (chord_possible || !(tick_input.fire || tick_input.secondary_fire)) return;
    // The tick's buttons can differ from input: a click pressed and released between two ticks
    // survives only in tick_input, and a freeze clears fire only there. The gate gets the tick's
    // values, and the held ones are put back afterwards so that later ticks still see the real
    // buttons.
    const bool held_fire = input.fire;
    const bool held_secondary = input.secondary_fire;
    input.fire = tick_input.fire;
    input.secondary_fire = tick_input.secondary_fire;
    const auto& inv = player.weapons;
    // With two weapons the right button works hand 0 and the left button hand 1. Both may fire in
    // the same tick, hand 0 first.
    if (inv.offhand && inv.offhand_held) {
        if (tick_input.secondary_fire) attempt_weapon_fire(graph, 0);
        if (tick_input.fire) attempt_weapon_fire(graph, 1);
    } else {
        attempt_weapon_fire(graph, 0);
    }
    input.fire = held_fire;
    input.secondary_fire = held_secondary;
}

// Tries to act with one hand: 0 is the main weapon, 1 the offhand. graph may be null; then nothing
// is traced, tracers run to full range, and the request is still made.
void Game::attempt_weapon_fire(const quarn::Graph* graph, std::uint8_t hand) {
    auto& inv = player.weapons;
    const game::PlayerState& s = player.state;

    // The gate.
    if (!s.is_alive) return;
    const bool dual = inv.offhand.has_value() && inv.offhand_held;
    if (hand == 1 && !dual) return;
    // The tick lowers this counter before it fires, so a value of 3 set between ticks blocks two
    // ticks (3 to 2, 2 to 1) and the third one passes.
    if (fire_suppress_frames != 0) {
        quarn::log::debug(LOG_FIRE_GATE, "Fire blocked: suppress_frames={}", fire_suppress_frames);
        return;
    }
    if (input.drop_key || input.use_key) return;
    const bool fire_button = hand == 1 || !dual;
    // Each mouse button has its own latch. Hand 0 answers to the right button only when dual
    // wielding, and otherwise shares the left button's latch. This is a reference because the code
    // below sets the same latch again.
    bool& release_required = fire_button ? fire_release_required : rmb_release_required;
    if (release_required) {
        if (fire_button) quarn::log::debug(LOG_FIRE_GATE, "Fire blocked: release_required");
        return;
    }
    if (is_in_defuse_position()) return;
    game::weapon::Weapon& weapon = inv.hand_weapon_mut(hand);
    const WeaponType w = weapon.type();
    const bool utility = game::weapon::is_utility(w);
    if (hand == 1 && utility) return;
    // With a single weapon the right button alone must not shoot, though it may start a utility
    // throw.
    if (!utility && !input.fire && !dual && input.secondary_fire) return;
    // The bomb never reaches weapon.fire(). Inside a bomb zone the click is left to planting;
    // elsewhere it starts a windup in the same state that grenades cook in. Without a graph the
    // zone test is skipped.
    if (w == WeaponType::Bomb) {
        if (graph && check_if_in_bomb_zone(*graph, s.position)) return;
        if (is_planting || cooking_grenade) return;
        cooking_grenade = CookingGrenade{WeaponType::Bomb, 0.0f, input.fire, input.secondary_fire};
        quarn::log::info(LOG_FIRE_GATE, "Started bomb throw windup");
        return;
    }
    const bool cooled = weapon.fire_cooldown <= 0.0f && weapon.switch_cooldown <= 0.0f;
    // The knife acts whatever its ammo count, but it still waits for both cooldowns.
    const bool ready = !weapon.is_reloading && cooled && (weapon.ammo > 0 || w == WeaponType::Knife);
    if (!ready) {
        // The click is played only when missing ammo is the sole reason for refusal. A held
        // automatic clicks again whenever dryfire_cooldown has run out; other weapons are latched
        // and need a new press.
        if (weapon.ammo == 0 && !weapon.is_reloading && cooled && !utility && w != WeaponType::Knife &&
            dryfire_cooldown <= 0.0f) {
            pending_dryfire_sound = w;
            dryfire_cooldown = 0.25f;
            send_to_server(ClientMessage::PlaySound{PlayerSoundType::DryFire});
            if (!weapon.def().is_automatic) release_required = true;
        }
        return;
    }
    // The weapon can still refuse here. Recoil, sounds and the request all come later, so a
    // refusal leaves no trace of a shot.
    if (!weapon.fire()) return;

    // 1-3: recoil, sound, the release latch.
    Viewmodel& vm = hand == 0 ? viewmodel : offhand_viewmodel;
    vm.recoil_progress = 1.0f;
    vm.recoil_offset = glm::vec3(0.0f, 0.014f, -0.056f);
    if (hand == 0) {
        vm.inspect_active = false;
        vm.inspect_time = 0.0f;
    }
    crosshair_runtime.fire_pulse = 1.0f;
    // Null for utility, which has no row in the table. The muzzle and tracer code below reads look
    // unchecked and relies on the utility branch having returned first.
    const FiringLook* look = utility ? nullptr : &FIRING_LOOKS[static_cast<std::size_t>(w)];
    if (w == WeaponType::Sniper && is_zoomed) {
        sniper_unscope_timer = 0.0f;
        pending_weapon_sound = std::tuple(look->sound, w);
    } else if (w == WeaponType::Knife) {
        pending_weapon_sound = std::tuple(look->sound, w);
        vm.slash_active = true;
        vm.slash_time = 0.0f;
        send_to_server(ClientMessage::PlaySound{PlayerSoundType::KnifeSwing});
    } else if (look) {
        pending_weapon_sound = std::tuple(look->sound, w);
    }
    if (!weapon.def().is_automatic) release_required = true;

    // 4: spread, from a seed that changes per frame, not per tick.
    const glm::vec3 forward = s.forward_vector();
    // Only horizontal speed widens the spread: a velocity of (3, -10, 4) counts as 5.
    const float speed = std::sqrt(s.velocity.x * s.velocity.x + s.velocity.z * s.velocity.z);
    const float angle = spread::movement_spread_radians(speed, w) *
                        (dual ? spread::DUAL_WIELD_SPREAD_MULT_T.value() : 1.0f);
    // The flip gives the two hands different seeds, since both can fire in one tick with the same
    // frame_count.
    const std::uint32_t seed =
        static_cast<std::uint32_t>(frame_count) ^ (hand == 1 ? spread::OFFHAND_SEED_FLIP : 0u);
    // The shotgun keeps the bare forward direction, because the angle is applied to its pellets in
    // step 14.
    const glm::vec3 direction = w == WeaponType::Shotgun ? forward : spread::apply_movement_spread(forward, angle, seed);

    // 5: a grenade pulls its pin; the cook goes on in the tick.
    if (utility) {
        if (cooking_grenade) return;
        pending_delayed_2d_sounds.emplace_back(0.0f, "data/sounds/grenades/pinpull.ogg", SoundClass::Reload);
        send_to_server(ClientMessage::PlaySound{PlayerSoundType::PinPull});
        send_to_server(ClientMessage::StartCookGrenade{static_cast<std::uint8_t>(w)});
        cooking_grenade = CookingGrenade{w, 0.0f, input.fire, input.secondary_fire};
        quarn::log::info(LOG_FIRE_GATE, "Started cooking {}", game::weapon::debug_name(w));
        return;
    }

    // 6: the muzzle.
    const glm::vec3 eye = glm::vec3(s.position) + glm::vec3(0.0f, 1.8f - 0.5999999f * s.crouch_progress - 0.1f, 0.0f);
    const glm::vec3 right = s.right_vector();
    glm::vec3 muzzle_pos;
    glm::vec3 muzzle_dir = direction;
    // The muzzle only places flash, shell and tracer start. The rays below start at the eye, so a
    // missing marker cannot change what is hit.
    const quarn::Node* marker = graph ? graph->try_get(vm.muzzle_marker) : nullptr;
    if (marker) {
        // Column 3 of the matrix is the marker's position and column 2 its z axis. A node scaled
        // to nothing has no usable axis, and then the spread direction stays in place.
        const glm::mat4& m = marker->base().global_transform();
        muzzle_pos = glm::vec3(m[3]);
        const glm::vec3 z(m[2]);
        if (glm::length(z) >= 1e-6f) muzzle_dir = glm::normalize(z);
    } else {
        quarn::log::warn(LOG_FIRE_GATE,
                         "No muzzle marker on {} viewmodel; falling back to eye-relative offset. Add a node named "
                         "`muzzle` (or similar) at the barrel tip in the weapon GLB.",
                         game::weapon::debug_name(w));
        muzzle_pos = eye + direction * look->forward + right * look->right - glm::vec3(0.0f, look->down, 0.0f);
    }

    // 7: the ray.
    const float range = weapon.def().range;
    const bool firearm = game::weapon::is_firearm(w);
    const float penetration = firearm ? game::weapon::penetration_factor(w) : 0.0f;
    game::scene_util::SoftnessMap softness;
    // Copied once and used for the main ray and for each pellet alike.
    if (graph && firearm) softness = game::scene_util::SoftnessMap(wallbang_softness.begin(), wallbang_softness.end());
    std::optional<MaterialHit> final_hit;
    MaterialWallbangWalk::Surfaces surfaces;
    if (graph) {
        // A firearm's walk yields the end hit and the surfaces met on the way. A knife takes a
        // single raycast, and its surfaces stay empty.
        if (firearm) {
            MaterialWallbangWalk walk = walk_wallbangs_with(*graph, softness, eye, direction, range, penetration);
            final_hit = walk.final_hit;
            surfaces = std::move(walk.surfaces);
        } else {
            final_hit = perform_scene_raycast_with_material(*graph, eye, direction, range);
        }
    }

    // 8-9: flash and shell; a test's screenshot.
    if (w != WeaponType::Knife) {
        pending_muzzle_flash = std::tuple(muzzle_pos, muzzle_dir, look->flash);
        pending_shells.emplace_back(muzzle_pos, muzzle_dir, right, w, seed * 0x9E3779B1u);
    }
    if (config.screenshot_interval > 0.0f && test_player) {
        test_player->request_screenshot = true;
        test_player->screenshot_label = "fire_" + std::string(game::weapon::debug_name(w));
    }

    // 10-11: the impact.
    const glm::vec3 impact = eye + direction * (final_hit ? final_hit->distance : range);
    // After a miss impact lies at full range: a tracer still needs an end point, while knife marks
    // and end particles need a real hit. The shotgun draws its own below.
    if (w == WeaponType::Knife) {
        if (final_hit) pending_knife_wall_hits.push_back(impact);
    } else if (w != WeaponType::Shotgun) {
        pending_tracers.emplace_back(muzzle_pos, impact, look->tracer_speed, w);
        if (final_hit && final_hit->material)
            pending_impact_particles.emplace_back(impact, 0.0f, *final_hit->material, final_hit->normal);
        for (const auto& [entry, material] : surfaces)
            if (material)
                pending_impact_particles.emplace_back(eye + direction * entry.distance, 0.0f, *material,
                                                      glm::vec3(entry.normal));
    }

    // 12-13: the request for the input frame.
    ShotRequest request;
    request.weapon_id = static_cast<std::uint8_t>(w);
    // The eye, not the muzzle: 1.8 - 0.1 = 1.7 m above the position when standing, about 1.1 m
    // fully crouched.
    request.origin = eye;
    // Sent without spread. The server derives that from the seed, so a direction already spread
    // would be spread twice.
    request.direction = forward;
    request.shot_seed = seed;
    request.rewind_to_server_tick = game::SecondsF64(last_remote_render_tick).get();
    // Each hand has its own pending slot, so a dual wielder's two shots in one tick do not
    // overwrite each other.
    request.hand = hand;
    (hand == 0 ? pending_shot : pending_offhand_shot) = request;
    // Stops at the maximum instead of wrapping to 0.
    if (session_shots_fired < UINT32_MAX) session_shots_fired += 1;
    if (test_player) record_event(*test_player, test_event::ShotCommitted{hand != 0, static_cast<std::uint8_t>(w)});

    // 14: shotgun pellets.
    if (w != WeaponType::Shotgun) return;
    // Uses the seed and forward direction that went into the request.
    const std::vector<glm::vec3> pellets =
        spread::shotgun_pellet_directions(forward, spread::shotgun_pellet_count(), seed, angle);
    for (std::uint32_t i = 0; i < pellets.size(); ++i) {
        const glm::vec3 d = pellets[i];
        std::optional<MaterialWallbangWalk> walk;
        if (graph) walk = walk_wallbangs_with(*graph, softness, eye, d, range, penetration);
        const std::optional<MaterialHit>& hit = walk ? walk->final_hit : std::nullopt;
        const glm::vec3 point = eye + d * (hit ? hit->distance : range);
        // Every second pellet draws a tracer: of eight, pellets 0, 2, 4 and 6.
        if (i % 2 == 0) pending_tracers.emplace_back(muzzle_pos, point, look->tracer_speed, w);
        const std::uint32_t pellet_key = (i * GOLDEN) ^ seed;
        if (hit && hit->material) {
            const std::uint32_t h = fmix(pellet_key);
            // Roughly one hit in five makes a particle. The choice comes from the seed and pellet
            // index, so the same shot repeats the same pattern.
            if (h % 5 == 0) {
                // Maps a signed 32-bit hash to about -0.06 to 0.06: a hash of 2^30 gives 0.03.
                const float scale = 0.06f / 2147483648.0f;
                const float o1 = static_cast<float>(static_cast<std::int32_t>(fmix(h ^ 0xA24BAED4u))) * scale;
                const float o2 = static_cast<float>(static_cast<std::int32_t>(fmix(h ^ 0x1B873593u))) * scale;
                // The cross product with an axis nearly parallel to d would collapse, so a steep
                // pellet takes x in place of y.
                const glm::vec3 a = std::abs(d.y) < 0.9f ? glm::vec3(0.0f, 1.0f, 0.0f) : glm::vec3(1.0f, 0.0f, 0.0f);
                // t1 and t2 span the plane across the pellet's path, so the scatter is sideways to
                // the ray and not along the wall.
                const glm::vec3 t1 = normalised_or_zero(glm::cross(d, a));
                const glm::vec3 t2 = normalised_or_zero(glm::cross(t1, d));
                pending_impact_particles.emplace_back(point + t1 * o1 + t2 * o2, 0.0f, *hit->material, hit->normal);
            }
        }
        if (!walk) continue;
        for (const auto& [entry, material] : walk->surfaces) {
            if (!material) continue;
            // The distance in whole millimetres gives each surface on a pellet's path its own
            // draw: 2.5 m becomes 2500. The clamp keeps the conversion within 32 bits, as an
            // out-of-range one is undefined.
            const double mm = std::min(static_cast<double>(entry.distance) * 1000.0, 4294967295.0);
            const std::uint32_t g = fmix(static_cast<std::uint32_t>(std::max(mm, 0.0)) ^ pellet_key);
            if (g % 5 == 0)
                pending_impact_particles.emplace_back(eye + d * entry.distance, 0.0f, *material,
                                                      glm::vec3(entry.normal));
        }
    }
}

}  // namespace client::game_struct
