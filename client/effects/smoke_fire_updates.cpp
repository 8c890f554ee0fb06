/*
 * Ages every smoke cloud and fire zone by `dt` and derives scale, colour and rotation from the new
 * times. Both update functions first age all entries and note the expired ones, then remove those
 * with their nodes, so indices stay valid during the first pass. Fire also checks whether the
 * local player stands in it; here that leads to a sound and, in a scripted run, a recorded event.
 * Node and material writes are skipped when the value is already there.
 */
#include "client/effects/smoke_fire_updates.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "client/audio/spawning.hpp"
#include "client/core/game_struct.hpp"
#include "client/effects/detonation_effects.hpp"
#include "client/effects/node_writes.hpp"
#include "client/test_input/test_events.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/material/material.hpp"

namespace client::smoke_fire_updates {
namespace {

using effects::remove_if_live;
using effects::write_position;
using effects::write_rotation;
using effects::write_scale;

constexpr std::string_view TICK_SOUND = "data/sounds/grenades/molotov_tick.ogg";
// Keeps scales above zero, since a zero scale makes a transform that cannot be inverted.
constexpr float SCALE_FLOOR = 0.001f;
constexpr int FIRE_DAMAGE = 21;

void set_colour(const quarn::ResourceHandle<quarn::MaterialAsset>& material, quarn::Color colour) {
    if (!material) return;
    auto data = material.data();
    if (!data) return;
    if (const auto* stored = data->property("properties", "diffuseColor"))
        if (const auto* c = stored->get_if<quarn::Color>(); c && *c == colour) return;
    (void)data->set_property("properties", "diffuseColor", quarn::MaterialValue(colour));
}

// Fast at first and slow at the end: half the time already gives 0.875. Expects t within 0 to 1.
float ease_out_cubic(float t) { return 1.0f - (1.0f - t) * (1.0f - t) * (1.0f - t); }

// Steps 1 to 5 of one cloud; false once its time is up.
bool age_cloud(quarn::Graph& graph, SmokeCloud& c, float dt) {
    c.lifetime -= dt;
    c.age += dt;
    // A cloud without a bloom time gets no scale writes at all and keeps the size it was built
    // with.
    const bool blooming = c.bloom_duration > 0.0f;
    const float k = blooming && c.age < c.bloom_duration
                        ? c.bloom_start_scale + ease_out_cubic(std::clamp(c.age / c.bloom_duration, 0.0f, 1.0f)) *
                                                    (c.final_scale - c.bloom_start_scale)
                        : c.final_scale;
    // Also in the frame the growth ends, so that the last write is the full size.
    const bool growing = blooming && c.age <= c.bloom_duration + dt;
    if (growing)
        for (const auto h : c.nodes) write_scale(graph, h, glm::vec3(k));
    if (c.age >= c.fade_alpha_start_age) {
        // Age plus lifetime stays constant, so this is the time left over the whole length of the
        // fade. With 18 s in total and a fade from 15, age 16.5 gives 1.5 / 3 = 0.5. The 0.001
        // prevents a division by zero when the fade starts at the very end.
        const float f = std::clamp(c.lifetime / std::max(c.age + c.lifetime - c.fade_alpha_start_age, 0.001f), 0.0f,
                                   1.0f);
        // The factor is applied to the colour kept in the list, not to the material's current one,
        // so the fade does not compound from frame to frame.
        for (const auto& [material, colour] : c.fade_materials)
            set_colour(material,
                       quarn::Color{colour.r, colour.g, colour.b, std::uint8_t(std::min(255.0f, f * float(colour.a)))});
    }
    for (SmokeRotor& r : c.rotors) {
        r.phase += r.angular_speed * dt;
        const float length = glm::length(r.axis);
        // A zero axis cannot be normalized, so the rotor turns about the vertical instead.
        const glm::vec3 axis = length > 0.0f ? r.axis / length : glm::vec3(0.0f, 1.0f, 0.0f);
        write_rotation(graph, r.handle, glm::angleAxis(r.phase, axis));
        if (growing) write_scale(graph, r.handle, glm::vec3(k));
    }
    return c.lifetime > 0.0f;
}

// Zero until the tile's own delay has passed, then eased up to 1. With a bloom of 0.5 s and a
// delay of 0.2, age 0.45 is half-way and gives 0.875. Without a bloom time the delay is ignored.
float tile_growth(const FireZone& z, const FireTile& t) {
    if (z.bloom_duration <= 0.0f) return 1.0f;
    if (z.age <= t.bloom_delay) return 0.0f;
    return ease_out_cubic(std::min((z.age - t.bloom_delay) / z.bloom_duration, 1.0f));
}

// Steps 1 to 6 of one zone; true when the local player takes a tick.
bool burn_zone(quarn::Graph& graph, FireZone& z, const PlayerController& player, float dt) {
    z.lifetime -= dt;
    z.spawn_timer += dt;
    z.damage_timer += dt;
    z.age += dt;
    const FireFade fade = fire_fade_at(z.age);
    for (const FireTile& t : z.tiles) {
        write_scale(graph, t.handle, glm::vec3(std::max(tile_growth(z, t), SCALE_FLOOR) * fade.horizontal));
        if (fade.f > 0.0f) set_colour(t.material, quarn::Color{255, 80, 0, fade.alpha});
    }
    for (const FlameBatch& b : z.flame_batches) {
        // Batches refer to tiles by index, so the tile list must keep its order while batches
        // exist. An index past its end is skipped.
        if (b.tile_idx >= z.tiles.size()) continue;
        const FireTile& t = z.tiles[b.tile_idx];
        const float g = std::max(tile_growth(z, t), SCALE_FLOOR);
        // Height and turn are computed from the zone's age, not added up, so they do not drift
        // with the frame rate.
        write_position(graph, b.handle,
                       {t.center_x, b.base_y + b.amplitude * std::sin(z.age * b.frequency + b.phase), t.center_z});
        write_rotation(graph, b.handle, glm::angleAxis(b.phase + z.age * t.rotation_speed, glm::vec3(0, 1, 0)));
        write_scale(graph, b.handle, glm::vec3(g * fade.horizontal, g * fade.vertical, g * fade.horizontal));
        if (fade.f > 0.0f)
            set_colour(b.material, quarn::Color{b.base_color.r, b.base_color.g, b.base_color.b, fade.alpha});
    }
    if (z.damage_timer < FIRE_TICK_INTERVAL || z.age > FIRE_BURN_AGE) return false;
    // Reset before the player is looked at, so the beat runs on with nobody in the fire. A long
    // frame gives a single tick, and time beyond the interval is not carried over.
    z.damage_timer = 0.0f;
    if (!player.state.is_alive) return false;
    const glm::vec3 at = player.state.position;
    // Within 1.5 on the level, compared as squares (2.25), and within 1.5 in height. Offsets of 1
    // and 1 give 2 and count; 1.2 and 1 give 2.44 and do not. Overlapping tiles still make one
    // tick per zone.
    return std::any_of(z.tiles.begin(), z.tiles.end(), [&](const FireTile& t) {
        const float dx = at.x - t.center_x, dz = at.z - t.center_z;
        return dx * dx + dz * dz < 2.25f && std::abs(at.y - t.ground_y) < 1.5f;
    });
}

// Drops the entries at the noted indices (ascending), highest first.
template <class T, class Remove>
void remove_noted(std::vector<T>& list, const std::vector<std::size_t>& noted, Remove&& remove) {
    // Erasing shifts only later entries, so going from the highest index down keeps the rest
    // correct: for 1 and 3, entry 3 goes first and 1 is still in place.
    for (auto it = noted.rbegin(); it != noted.rend(); ++it) {
        remove(list[*it]);
        list.erase(list.begin() + std::ptrdiff_t(*it));
    }
}

}  // namespace

FireFade fire_fade_at(float age) {
    // Zero up to FIRE_BURN_AGE, then rising to 1 over FIRE_FADE_TIME. At 0.5 the cubic term below
    // is 0.875, the linear one 0.5 and the alpha 127.
    const float f = age > FIRE_BURN_AGE ? std::clamp((age - FIRE_BURN_AGE) / FIRE_FADE_TIME, 0.0f, 1.0f) : 0.0f;
    return {f, std::max(1.0f - f * f * f, SCALE_FLOOR), std::max(1.0f - f, SCALE_FLOOR),
            std::uint8_t(std::clamp(255.0f * (1.0f - f), 0.0f, 255.0f))};
}

void restore_smoke_walls(game_struct::Game& game, quarn::Scene& scene) {
    // Only walls without nodes are built; one that still has some is passed over.
    for (SmokeCloud& cloud : game.smoke_clouds)
        if (cloud.is_smoke_wall && cloud.nodes.empty()) detonation_effects::build_smoke_wall_volume(game, scene, cloud);
}

void update_smoke_clouds(game_struct::Game& game, quarn::Scene& scene, float dt) {
    std::vector<std::size_t> noted;
    for (std::size_t i = 0; i < game.smoke_clouds.size(); ++i)
        if (!age_cloud(scene.graph, game.smoke_clouds[i], dt)) noted.push_back(i);
    remove_noted(game.smoke_clouds, noted, [&](const SmokeCloud& c) {
        for (const auto h : c.nodes) remove_if_live(scene.graph, h);
        for (const SmokeRotor& r : c.rotors) remove_if_live(scene.graph, r.handle);
    });
}

void update_fire_zones(game_struct::Game& game, quarn::Scene& scene, quarn::ResourceHub& hub, float dt) {
    std::vector<std::size_t> noted;
    std::vector<glm::vec3> ticks;
    for (std::size_t i = 0; i < game.fire_zones.size(); ++i) {
        FireZone& z = game.fire_zones[i];
        if (burn_zone(scene.graph, z, game.player, dt)) {
            // The position is copied, so the sounds below do not depend on the zone. Two zones
            // ticking in one frame play two sounds.
            ticks.push_back(z.position);
            if (game.test_player) record_event(*game.test_player, test_event::FireDamage{float(FIRE_DAMAGE)});
        }
        // Checked after burning, so a zone can still deal its tick in the frame it expires.
        if (z.lifetime <= 0.0f) noted.push_back(i);
    }
    for (const glm::vec3& at : ticks)
        audio::play_3d(scene, game.sound_tracker, hub, SoundClass::Grenade, TICK_SOUND, at);
    remove_noted(game.fire_zones, noted, [&](const FireZone& z) {
        for (const FireTile& t : z.tiles) remove_if_live(scene.graph, t.handle);
        for (const FlameBatch& b : z.flame_batches) remove_if_live(scene.graph, b.handle);
        remove_if_live(scene.graph, z.ambient_sound);
    });
}

}  // namespace client::smoke_fire_updates
