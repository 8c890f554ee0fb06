/*
 * Empties the queues of pending shots and turns their entries into scene nodes, with records in
 * Game's lists through which the nodes are later found. Local shots arrive in one queue per
 * effect, while remote shots share a single queue that present_remote_shots() works through in one
 * pass, returning what the sound step needs. add_flash() and add_tracer() serve both sides.
 * drop_local_shots() and kick_remote_shooters() empty the same queues without building anything,
 * so old shots do not pile up while nothing is drawn. Variation comes from seeds, not from a
 * shared generator.
 */
#include "client/effects/shot_presentation.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <tuple>

#include <glm/geometric.hpp>

#include "client/core/game_struct.hpp"
#include "client/effects/muzzle_flash.hpp"
#include "client/effects/seeded_random.hpp"
#include "client/effects/shell_eject.hpp"
#include "client/effects/streak_mesh.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/log.hpp"
#include "foundation/util/seed_mix.hpp"
#include "game/scene_util.hpp"
#include "game/weapon/spread.hpp"
#include "game/weapon/weapon_def.hpp"

namespace client::shot_presentation {
namespace {

using game::weapon::WeaponType;
using NodeHandle = quarn::PoolHandle<quarn::Node>;
using Mask = quarn::ResourceHandle<quarn::TextureAsset>;

constexpr std::string_view LOG_SHOT_PRESENTATION = "client::game_remote_shots";
// An id is compared with this before it is cast to WeaponType, here and in present_remote_shots().
// A weapon with a higher id would be treated as unrecognized until this value is raised.
constexpr std::uint8_t LAST_WEAPON_ID = 11;

// Without a cached texture in Game each call builds another one, so the tracer loops fetch the
// mask once, before they start.
Mask mask_of(const game_struct::Game& game) {
    return game.vfx_emission_tex ? *game.vfx_emission_tex : emission_mask::build_white_emission_texture();
}

// The empty result for a handle without a live node lets present_remote_shots() try one node after
// another.
std::optional<glm::vec3> live_position(const quarn::Graph& graph, NodeHandle h) {
    if (const quarn::Node* node = graph.try_get(h)) return node->base().global_position();
    return std::nullopt;
}

void add_flash(game_struct::Game& game, quarn::Graph& graph, glm::vec3 at, glm::vec3 direction,
               const FlashParams& look, std::uint32_t seed, NodeHandle follow) {
    const NodeHandle mesh = muzzle_flash::build_flash_mesh(graph, at, direction, look.length_scale,
                                                           look.width_scale, mask_of(game), seed);
    const NodeHandle light = game_combat::create_muzzle_flash_effect(graph, at);
    // Mesh and light share one entry, from which the round reset removes both.
    game.muzzle_flashes.push_back(MuzzleFlash{mesh, light, 0.0f, look.lifetime, follow});
}

void add_tracer(game_struct::Game& game, quarn::Graph& graph, const Mask& mask, glm::vec3 start, glm::vec3 end,
                float speed, WeaponType weapon) {
    const glm::vec3 from = moved_tracer_start(start, end);
    const NodeHandle node = game_combat::create_streak_mesh(
        graph, from, end - from, TRACER_COLOUR, glm::vec3(TRACER_WIDTH, streak_length(weapon), TRACER_WIDTH),
        "BulletTracer", game_combat::StreakEmission{TRACER_EMISSION, mask});
    // Timed over the shortened streak, with 0.04 s as the least. At 500 m/s a 50 m shot starts 5 m
    // ahead and takes 45 / 500 = 0.09 s; a 10 m shot would take 0.01 s and is raised to 0.04. Zero
    // length over zero speed gives NaN, which std::max passes on from its first argument, so the
    // finite check below has to stay.
    float duration = std::max(glm::length(end - from) / speed, 0.04f);
    // A speed of zero (or less) would keep the streak for ever.
    if (!std::isfinite(duration)) duration = 0.04f;
    game.bullet_tracers.push_back(BulletTracer{node, from, end, 0.0f, duration});
}

// Null when there is no character manager or the shooter has no character. The pointer leads into
// the manager's own container, so it is for use at once and not for keeping.
game::character::CharacterInstance* rig_of(game_struct::Game& game, game::PlayerId shooter) {
    if (!game.character_manager) return nullptr;
    auto it = game.character_manager->characters.find(shooter);
    return it == game.character_manager->characters.end() ? nullptr : &it->second;
}

bool seen_in_first_person(const game_struct::Game& game, game::PlayerId shooter) {
    return game.spectator_mode == SpectatorMode::FollowPlayer && game.spectated_player_id &&
           *game.spectated_player_id == shooter;
}

// The rig's kick bends its bones, and with them its hitboxes.
void kick(game::character::CharacterInstance* rig, Viewmodel* viewmodel, std::uint32_t shot_seed) {
    if (viewmodel) {
        // Progress is set, not added to, so a quick second shot restarts the kick instead of
        // stacking on it.
        viewmodel->recoil_progress = 1.0f;
        viewmodel->recoil_offset = VIEWMODEL_KICK;
    }
    if (rig) {
        rig->recoil_progress = 1.0f;
        // Between 0.8 and 1.2, drawn from the shot's seed so that each client bends the rig by the
        // same amount.
        rig->recoil_jitter = 0.8f + 0.4f * effects::seeded_unit_random(shot_seed, 0xBEEFF00Du);
    }
}

// A scripted run's screenshots are files its checks read.
void request_fire_screenshot(game_struct::Game& game) {
    if (!(game.test_player && game.config.screenshot_interval > 0.0f)) return;
    game.test_player->request_screenshot = true;
    game.test_player->screenshot_label = "remote_fire";
}

}  // namespace

std::uint32_t seed_from(std::uint32_t x) { return quarn::fmix32(x + effects::GOLDEN); }

// Height plays no part: two effects on the same tick with equal x and z get the same seed whatever
// their y.
std::uint32_t position_seed(glm::vec3 p, std::uint64_t tick) {
    return seed_from((std::bit_cast<std::uint32_t>(p.x) * 0x9E3779B9u) ^
                     (std::bit_cast<std::uint32_t>(p.z) * 0x85EBCA6Bu) ^ std::uint32_t(tick));
}

float streak_length(WeaponType weapon) {
    switch (weapon) {
        case WeaponType::Pistol: return 0.35f;
        case WeaponType::BigPistol: return 0.4f;
        case WeaponType::SMG: return 0.3f;
        case WeaponType::Shotgun: return 0.2f;
        case WeaponType::Rifle: return 0.8f;
        case WeaponType::Sniper: return 1.3f;
        default: return 0.5f;
    }
}

FlashParams remote_flash_params(std::uint8_t weapon_id) {
    // Tested ahead of the cast. Id 12 gets the rifle's look, while an id within range that has no
    // case of its own gets the default at the end.
    if (weapon_id > LAST_WEAPON_ID) return {1.2f, 0.95f, 0.033f};
    switch (WeaponType(weapon_id)) {
        case WeaponType::Pistol: return {0.65f, 0.65f, 0.023f};
        case WeaponType::BigPistol: return {0.95f, 0.95f, 0.033f};
        case WeaponType::SMG: return {0.5f, 0.6f, 0.018f};
        case WeaponType::Shotgun: return {1.45f, 1.95f, 0.05f};
        case WeaponType::Rifle: return {1.2f, 0.95f, 0.033f};
        case WeaponType::Sniper: return {1.9f, 1.15f, 0.053f};
        default: return {1.0f, 1.0f, 0.05f};
    }
}

glm::vec3 moved_tracer_start(glm::vec3 start, glm::vec3 end) {
    const float length = glm::length(end - start);
    // Catches a shot too short to divide by its length, and a NaN length too.
    if (!(length >= 0.0001f)) return start;
    // A 4 m shot starts 2 m along, a 30 m shot 5 m along.
    return start + (end - start) / length * std::min(length * 0.5f, 5.0f);
}

void spawn_local_shells(game_struct::Game& game, quarn::Graph& graph) {
    // A shot for which spawn() returns nothing adds no entry, and its request is dropped with the
    // rest of the queue.
    for (const auto& [at, forward, right, weapon, seed] : game.pending_shells)
        if (auto shell = shell_eject::spawn(graph, at, forward, right, weapon, seed, true))
            game.shells.push_back(std::move(*shell));
    game.pending_shells.clear();
}

void spawn_local_muzzle_flash(game_struct::Game& game, quarn::Graph& graph) {
    // Taken out of its slot before use, so one request makes one flash.
    const auto pending = std::exchange(game.pending_muzzle_flash, std::nullopt);
    if (!pending) return;
    const auto& [at, direction, look] = *pending;
    // A local flash stays where it was made.
    add_flash(game, graph, at, direction, look, position_seed(at, game.game_tick), NodeHandle());
}

void spawn_local_tracers(game_struct::Game& game, quarn::Graph& graph) {
    // Leaves before mask_of(), which might build a texture for nothing.
    if (game.pending_tracers.empty()) return;
    const Mask mask = mask_of(game);
    for (const auto& [start, end, speed, weapon] : game.pending_tracers)
        add_tracer(game, graph, mask, start, end, speed, weapon);
    game.pending_tracers.clear();
}

void drop_local_shots(game_struct::Game& game) {
    game.pending_shells.clear();
    game.pending_muzzle_flash.reset();
    game.pending_tracers.clear();
}

void kick_remote_shooters(game_struct::Game& game) {
    // The queue is already empty when the loop body runs. The old entries live in the range
    // expression itself, which lasts until the loop ends.
    for (const auto& [shooter, weapon_id, shot_seed, spread, origin, direction, hand] :
         std::exchange(game.pending_remote_shots, {})) {
        // Hand 1 is the off hand; any other value counts as the main one.
        Viewmodel& viewmodel = hand == 1 ? game.offhand_viewmodel : game.viewmodel;
        kick(rig_of(game, shooter), seen_in_first_person(game, shooter) ? &viewmodel : nullptr, shot_seed);
        request_fire_screenshot(game);
    }
}

std::vector<ShotSound> present_remote_shots(game_struct::Game& game, quarn::Scene& scene) {
    const auto shots = std::exchange(game.pending_remote_shots, {});
    std::vector<ShotSound> sounds;
    if (shots.empty()) return sounds;
    sounds.reserve(shots.size());
    quarn::Graph& graph = scene.graph;
    const Mask mask = mask_of(game);
    for (const auto& [shooter, weapon_id, shot_seed, spread, origin, direction, hand] : shots) {
        const bool off_hand = hand == 1;
        // 1. The shooter's character and its nodes.
        game::character::CharacterInstance* rig = rig_of(game, shooter);
        // Both stay empty for a shooter without a character. The flash then falls back to the
        // shot's own origin and follows nothing, unless the viewmodel supplies a place.
        NodeHandle rig_muzzle, rig_hand;
        if (rig) {
            // An off-hand shot uses the left marker only if the rig has one, otherwise the main
            // marker.
            rig_muzzle = off_hand && rig->muzzle_marker_l.is_some() ? rig->muzzle_marker_l : rig->muzzle_marker;
            rig_hand = off_hand && rig->hand_bone_l.is_some() ? rig->hand_bone_l : rig->hand_bone;
        }
        // 2. Seen through the shooter's eyes.
        const bool first_person = seen_in_first_person(game, shooter);
        Viewmodel& viewmodel = off_hand ? game.offhand_viewmodel : game.viewmodel;
        // 3. Where the flash is, and what it follows.
        glm::vec3 at = origin;
        NodeHandle follow;
        // Tried in order: the viewmodel's muzzle when watching through the shooter's eyes, the
        // rig's muzzle, then a point half a metre ahead of the hand. `follow` is taken from the
        // same node as the position, so the two must change together.
        if (auto p = first_person ? live_position(graph, viewmodel.muzzle_marker) : std::nullopt) {
            at = *p, follow = viewmodel.muzzle_marker;
        } else if (auto q = live_position(graph, rig_muzzle)) {
            at = *q, follow = rig_muzzle;
        } else if (auto h = live_position(graph, rig_hand)) {
            at = *h + 0.5f * direction, follow = rig_hand;
        }
        // 4.
        kick(rig, first_person ? &viewmodel : nullptr, shot_seed);
        // 5, 6. The flash.
        const bool valid = weapon_id <= LAST_WEAPON_ID;
        if (!valid) quarn::log::warn(LOG_SHOT_PRESENTATION, "WeaponFired: unrecognized weapon_id={}", weapon_id);
        // An unrecognized id is still shown, with a rifle's flash and streak, but it throws no
        // casing and its ray is RAY_LENGTH long.
        const WeaponType weapon = valid ? WeaponType(weapon_id) : WeaponType::Rifle;
        // Mixing in the shooter's id gives two players different flashes even when their shot
        // seeds are equal.
        add_flash(game, graph, at, direction, remote_flash_params(weapon_id), seed_from(shooter.value ^ shot_seed),
                  follow);
        // 7. The casing.
        if (valid) {
            // The aim turned a quarter about the vertical: (0, 0, 1) gives (-1, 0, 0). A shot
            // straight up or down has no level part, so the next line puts in the X axis, which
            // still gives spawn() a usable frame.
            glm::vec3 right(-direction.z, 0.0f, direction.x);
            right = glm::length(right) > 1e-6f ? glm::normalize(right) : glm::vec3(1, 0, 0);
            if (auto shell = shell_eject::spawn(graph, at, direction, right, weapon, shot_seed, false))
                game.shells.push_back(std::move(*shell));
        }
        // 8.
        request_fire_screenshot(game);
        // 9. One ray, or the pellets.
        const bool shotgun = valid && weapon == WeaponType::Shotgun;
        ShotSound sound{at, {}, weapon_id, shooter};
        // Pellets are not listed in the shot: they are worked out again from its direction, seed
        // and spread.
        if (shotgun)
            sound.rays = game::weapon::spread::shotgun_pellet_directions(
                direction, game::weapon::spread::shotgun_pellet_count(), shot_seed, spread);
        else
            sound.rays.push_back(direction);
        // 11. Tracers and impacts (the sounds of 10 follow in their own step),
        // as far as the gun's round flies: a sniper's wall 150 m off is hit,
        // a pistol's round stops at its 50 m as the server's does.
        const float reach = valid && game::weapon::is_firearm(weapon) ? game::weapon::weapon_def(weapon).range : RAY_LENGTH;
        for (std::size_t i = 0; i < sound.rays.size(); ++i) {
            const glm::vec3 d = sound.rays[i];
            // These starting values describe a miss: full reach and no material, which also keeps
            // an impact from being queued.
            float distance = reach;
            glm::vec3 normal(0, 1, 0);
            std::optional<game::SurfaceMaterial> material;
            if (auto hit = game::scene_util::raycast_scene_and_get_hit_details(graph, at, d, reach)) {
                distance = hit->distance;
                normal = hit->normal;
                material = game.collider_material(hit->collider);
            }
            const glm::vec3 end = at + d * distance;
            // Every second pellet gets a streak, so of nine pellets numbers 0, 2, 4, 6 and 8 are
            // drawn. All of them can still leave an impact.
            if (!shotgun || i % 2 == 0) add_tracer(game, graph, mask, at, end, REMOTE_TRACER_SPEED, weapon);
            // Needs a hit at least 0.1 short of the reach on a collider with a known material. The
            // round's travel time goes along with it: 50 m at 500 m/s is 0.1 s.
            if (distance < reach - 0.1f && material)
                game.pending_impact_particles.emplace_back(end, distance / REMOTE_TRACER_SPEED, *material, normal);
        }
        // Moved only here, since the loop above still reads sound.rays.
        sounds.push_back(std::move(sound));
    }
    return sounds;
}

}  // namespace client::shot_presentation
