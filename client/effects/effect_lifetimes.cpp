/*
 * Ages the effect records held by the game and writes the result into their scene nodes and
 * materials. Each kind of record has a step function that adds dt, updates its nodes, and returns
 * false once it has removed them; a shared list walk then drops the record. Falling shells also
 * report where they struck something, and those points become sounds after the shell pass. Blast
 * shells go through a separate pass that takes radius and opacity from a linear ramp or from the
 * shock wave curve.
 */
#include "client/effects/effect_lifetimes.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "client/audio/audio_gains.hpp"
#include "client/audio/spawning.hpp"
#include "client/core/game_struct.hpp"
#include "client/effects/node_writes.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/material/material.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "game/scene_util.hpp"

namespace client::effect_lifetimes {
namespace {

using effects::remove_if_live;
using effects::write_position;
using effects::write_rotation;
using effects::write_scale;
using game::weapon::WeaponType;

// One pass: an entry `step` refuses is dropped, the rest move down in order.
template <class T, class Step>
void age_in_place(std::vector<T>& list, Step&& step) {
    // Write index, never ahead of the read index i. With entries A B C and B refused, A stays at
    // 0, C moves to 1, kept ends at 2 and the tail is erased.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!step(list[i])) continue;
        // The test avoids moving an entry onto itself while nothing has been dropped yet.
        if (kept != i) list[kept] = std::move(list[i]);
        ++kept;
    }
    list.erase(list.begin() + std::ptrdiff_t(kept), list.end());
}

void set_alpha(const quarn::ResourceHandle<quarn::MaterialAsset>& material, quarn::Color base, std::uint8_t alpha) {
    // A record without a material, or one whose data is not available, is left as it is; the fade
    // is skipped for this frame.
    if (!material) return;
    auto data = material.data();
    if (!data) return;
    (void)data->set_property("properties", "diffuseColor",
                             quarn::MaterialValue(quarn::Color{base.r, base.g, base.b, alpha}));
}

std::uint8_t rounded_alpha(float a) { return std::uint8_t(std::clamp(std::round(a), 0.0f, 255.0f)); }

// The shortest arc turning +X onto a unit direction.
glm::quat arc_from_x(glm::vec3 d) {
    const glm::vec3 axis = glm::cross(glm::vec3(1, 0, 0), d);
    // The cross product is nearly zero when d lies along X, so it cannot be normalised, and acos
    // needs a value within -1 to 1. Identity is returned in both cases, for -X as well as for +X.
    if (glm::dot(axis, axis) <= 0x1p-46f || std::abs(d.x) >= 1.0f) return glm::quat(1, 0, 0, 0);
    // A quaternion holds half the turning angle: for d = +Y the angle is 90 degrees, so the cosine
    // and sine are taken at 45.
    const float half = 0.5f * std::acos(d.x);
    return glm::quat(std::cos(half), glm::normalize(axis) * std::sin(half));
}

bool update_flash(quarn::Graph& graph, MuzzleFlash& f, float dt) {
    f.age += dt;
    // If the followed node is gone, the flash stays where it was last written and still ages out.
    if (const quarn::Node* follow = graph.try_get(f.follow_node)) {
        const glm::vec3 at = follow->base().global_position();
        write_position(graph, f.mesh_handle, at);
        write_position(graph, f.light_handle, at);
    }
    if (f.age < f.duration) return true;
    remove_if_live(graph, f.mesh_handle);
    remove_if_live(graph, f.light_handle);
    return false;
}

bool update_tracer(quarn::Graph& graph, BulletTracer& t, float dt) {
    t.elapsed += dt;
    // Capped at 1 so that a long frame puts the streak at its end point and not past it.
    const float k = std::min(t.elapsed / t.duration, 1.0f);
    write_position(graph, t.node, t.start + (t.end - t.start) * k);
    if (t.elapsed < t.duration) return true;
    remove_if_live(graph, t.node);
    return false;
}

bool update_cluster(quarn::Graph& graph, ImpactCluster& c, float dt) {
    const float t = c.elapsed + dt;
    c.elapsed = t;
    // Checked before any chip is moved, so on the last step the nodes are just removed.
    if (t >= c.lifetime) {
        for (const auto& chip : c.chips) remove_if_live(graph, chip.handle);
        return false;
    }
    const float f = std::clamp(t / c.lifetime, 0.0f, 1.0f);
    // Full size until 70% of the life, then a cubic shrink. At f = 0.85, u is 0.5 and the size is
    // 1 - 0.125 = 0.875. The floor of 0.001 keeps the scale from reaching zero.
    const float u = std::clamp((f - 0.7f) / 0.3f, 0.0f, 1.0f);
    const float shrink = std::max(1.0f - u * u * u, 0.001f);
    for (auto& chip : c.chips) {
        // Worked out from the start position and the total time, not added up per frame, so the
        // path does not depend on the frame rate.
        const glm::vec3 now = chip.start_pos + chip.velocity * t - glm::vec3(0, 0.5f * c.gravity * t * t, 0);
        const glm::vec3 step = now - chip.prev_pos;
        const float length = glm::length(step);
        const glm::vec3 direction = length > 1e-5f ? step / length : glm::vec3(1, 0, 0);
        // The chip is drawn as a streak covering this frame's travel: centred between the last and
        // the new position, turned along the step, and as long as the step plus its own size.
        // prev_pos must therefore be replaced only after these writes.
        write_position(graph, chip.handle, (now + chip.prev_pos) * 0.5f);
        write_rotation(graph, chip.handle, arc_from_x(direction));
        write_scale(graph, chip.handle,
                    glm::vec3((length + chip.size) * shrink, chip.size * shrink, chip.size * shrink));
        chip.prev_pos = now;
    }
    // Opaque until 60% of the life, then linear to zero: f = 0.8 gives 127.5, cut to 127. The
    // alpha of base_color plays no part here, unlike for holes and patches.
    const float a = (1.0f - std::clamp((f - 0.6f) / 0.4f, 0.0f, 1.0f)) * 255.0f;
    set_alpha(c.material, c.base_color, std::uint8_t(std::clamp(a, 0.0f, 255.0f)));
    return true;
}

struct ShellBounce {
    glm::vec3 at;
    WeaponType weapon;
    bool is_local;
};

bool update_shell(quarn::Graph& graph, shell_eject::Shell& s, float dt, std::vector<ShellBounce>& bounces) {
    s.age += dt;
    if (s.age >= SHELL_LIFETIME) {
        remove_if_live(graph, s.handle);
        return false;
    }
    // Velocity is updated before position, so this frame's gravity already counts in this frame's
    // move.
    s.velocity.y -= 9.81f * dt;
    const glm::vec3 old = s.position;
    s.position += s.velocity * dt;
    // Half the rotation vector for this frame; its length is the half angle the quaternion needs.
    // At 10 rad/s and dt = 0.02 that is 0.1 rad. A near-zero spin is skipped below because the
    // axis is found by dividing by theta.
    const glm::vec3 h = s.angular * dt * 0.5f;
    const float theta = glm::length(h);
    if (theta * theta > 0x1p-46f)
        s.rotation = glm::quat(std::cos(theta), h * (std::sin(theta) / theta)) * s.rotation;
    write_position(graph, s.handle, s.position);
    write_rotation(graph, s.handle, s.rotation);
    const glm::vec3 step = s.position - old;
    const float length = glm::length(step);
    // No test in the first 0.02 s after ejection, and none after the first hit, so a shell sounds
    // at most once. The length check keeps the division below valid when the shell has hardly
    // moved.
    if (s.age >= 0.02f && !s.hit_surface && length > 1e-6f) {
        // A casing clinks on the map and on glass; it falls through zones
        // and past the players, its shooter's own capsule among them.
        const glm::vec3 d = step / length;
        // Cast from the old position over the whole step, so a fast shell cannot skip a thin
        // surface; the extra 0.02 also catches a surface just ahead.
        if (const auto hit = game::scene_util::raycast_scene_first_solid(graph, game::WorldPos(old), game::WorldVec(d),
                                                                         length + 0.02f,
                                                                         game::scene_util::kSolidWorldFilter)) {
            // The hit only triggers the sound. Position and velocity stay as they are, and the
            // shell keeps falling until its lifetime ends.
            s.hit_surface = true;
            bounces.push_back({old + d * hit->distance, s.weapon_type, s.is_local});
        }
    }
    return true;
}

void play_shell_bounces(game_struct::Game& game, quarn::Scene& scene, quarn::ResourceHub& hub,
                        const std::vector<ShellBounce>& bounces) {
    for (const ShellBounce& b : bounces) {
        // Weapons with similar casings share a bag, so pistol and SMG shells draw their variants
        // from the same sequence.
        ShuffleBag<2>* bag = nullptr;
        std::string_view kind;
        switch (b.weapon) {
            case WeaponType::Pistol:
            case WeaponType::SMG: bag = &game.shell_hit_rr_small, kind = "small"; break;
            case WeaponType::BigPistol:
            case WeaponType::Rifle: bag = &game.shell_hit_rr_rifle, kind = "rifle"; break;
            case WeaponType::Shotgun: bag = &game.shell_hit_rr_shotgun, kind = "shotgun"; break;
            case WeaponType::Sniper: bag = &game.shell_hit_rr_sniper, kind = "sniper"; break;
            default:
                quarn::stop(fmt::format("internal error: entered unreachable code: shell_eject::spawn returns None "
                                        "for non-firing weapons, so no Shell with weapon_type {} should exist",
                                        game::weapon::debug_name(b.weapon)));
        }
        // The drawn value is raised by one because the file names count from 1.
        const std::string path = fmt::format("data/sounds/weapons/shell_{}_{}.ogg", kind, bag->pick(5) + 1);
        auto buffer = hub.request<quarn_sound::SoundBuffer>(path);
        // The local player's own casings play at half the gain of other players' casings.
        const float gain = 0.251f * audio_gains::audio_gain(audio::stem_of(path)) * (b.is_local ? 0.5f : 1.0f);
        audio::spawn_3d(scene, game.sound_tracker, SoundClass::SurfaceImpact, std::move(buffer), b.at, gain, 1.0);
    }
}

bool update_hole(quarn::Graph& graph, BulletHole& h, float dt) {
    h.age += dt;
    if (h.age >= BULLET_HOLE_LIFETIME) {
        remove_if_live(graph, h.handle);
        return false;
    }
    const float f = h.age / BULLET_HOLE_LIFETIME;
    // Unchanged for the first 70% of the life, then opacity falls linearly and size with its cube.
    // At age 12.75 of 15, f is 0.85, so v is 0.5 and s is 0.125.
    float v = 1.0f, s = 1.0f;
    if (f >= 0.7f) {
        v = 1.0f - std::clamp((f - 0.7f) / 0.3f, 0.0f, 1.0f);
        s = v * v * v;
    }
    write_scale(graph, h.handle, h.full_scale * s);
    set_alpha(h.material, h.base_color, rounded_alpha(float(h.base_color.a) * v));
    return true;
}

bool update_patch(quarn::Graph& graph, CharPatch& p, float dt) {
    p.age += dt;
    if (p.age >= CHAR_PATCH_LIFETIME) {
        remove_if_live(graph, p.handle);
        return false;
    }
    const float f = p.age / CHAR_PATCH_LIFETIME;
    // Opacity falls over the whole life, while the size shrinks only in the last fifth. At age 27
    // of 30, f is 0.9: the width is halved and a tenth of the base alpha is left. The y scale
    // stays, as it is the disc's thickness.
    const float m = f >= 0.8f ? std::clamp((1.0f - f) / 0.2f, 0.0f, 1.0f) : 1.0f;
    write_scale(graph, p.handle, glm::vec3(p.full_scale.x * m, p.full_scale.y, p.full_scale.z * m));
    set_alpha(p.material, p.base_color, rounded_alpha(float(p.base_color.a) * std::clamp(1.0f - f, 0.0f, 1.0f)));
    return true;
}

}  // namespace

ShockWave shock_wave_at(float age) {
    if (age <= 0.0f) return {0.0f, 1.0f};
    // Radius shoots out early and then flattens, while alpha drops to zero at 0.5. At age 0.25 the
    // radius is 25 * 0.5^0.2, about 21.8, and alpha is 0.5^1.6, about 0.33.
    if (age < 0.5f) return {25.0f * std::pow(2.0f * age, 0.2f), std::pow(1.0f - 2.0f * age, 1.6f)};
    return {25.0f, 0.0f};
}

void update_effect_lifetimes(game_struct::Game& game, quarn::Scene& scene, quarn::ResourceHub& hub, float dt) {
    quarn::Graph& graph = scene.graph;
    age_in_place(game.muzzle_flashes, [&](MuzzleFlash& f) { return update_flash(graph, f, dt); });
    age_in_place(game.bullet_tracers, [&](BulletTracer& t) { return update_tracer(graph, t, dt); });
    age_in_place(game.impact_clusters, [&](ImpactCluster& c) { return update_cluster(graph, c, dt); });
    // Filled during the shell pass and played right after it, so no sound is spawned while the
    // shell list is being compacted.
    std::vector<ShellBounce> bounces;
    age_in_place(game.shells, [&](shell_eject::Shell& s) { return update_shell(graph, s, dt, bounces); });
    play_shell_bounces(game, scene, hub, bounces);
    age_in_place(game.bullet_holes, [&](BulletHole& h) { return update_hole(graph, h, dt); });
    age_in_place(game.char_patches, [&](CharPatch& p) { return update_patch(graph, p, dt); });
}

void update_blast_indicators(game_struct::Game& game, quarn::Scene& scene, float dt) {
    quarn::Graph& graph = scene.graph;
    std::vector<std::size_t> done;
    for (std::size_t i = 0; i < game.blast_indicators.size(); ++i) {
        BlastIndicator& b = game.blast_indicators[i];
        b.age += dt;
        // The shock wave curve replaces both the record's duration and its target radius. Its
        // lifetime outlasts the curve by 0.1 s, during which the shell stands at full radius with
        // zero alpha.
        float lifetime = b.duration, radius = 0.0f, alpha = 0.0f;
        if (b.curve == BlastCurve::BombShockWave) {
            lifetime = SHOCK_WAVE_LIFETIME;
            const ShockWave w = shock_wave_at(b.age);
            radius = w.radius;
            alpha = w.alpha;
        } else {
            const float k = std::clamp(b.age / b.duration, 0.0f, 1.0f);
            radius = k * b.target_radius;
            alpha = 1.0f - k;
        }
        write_scale(graph, b.node, glm::vec3(std::max(radius, 0.001f)));
        if (b.material) {
            if (auto data = b.material.data())
                (void)data->set_property("properties", "alpha", quarn::MaterialValue(alpha * b.peak_alpha));
        }
        // Indexes are collected in rising order and erased from the back, so an erase does not
        // shift the ones still to come.
        if (b.age >= lifetime) done.push_back(i);
    }
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
        remove_if_live(graph, game.blast_indicators[*it].node);
        game.blast_indicators.erase(game.blast_indicators.begin() + std::ptrdiff_t(*it));
    }
}

}  // namespace client::effect_lifetimes
