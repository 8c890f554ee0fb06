/*
 * Turns remote shots into delayed sounds at the listener. For each shot it finds the ray that
 * passes closest, checks that nothing stops the round before that point, and schedules a whiz, or
 * a crack with a quieter whiz under it. The gunshot itself is scheduled separately, delayed by the
 * distance sound has to travel, along with its early reflections. Nothing plays directly: every
 * sound goes into the game's scheduled audio with a start time.
 */
#include "client/effects/flyby_sounds.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <string>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "client/audio/audio_gains.hpp"
#include "client/audio/spawning.hpp"
#include "client/core/game_struct.hpp"
#include "client/audio/early_reflections.hpp"
#include "client/effects/shot_presentation.hpp"
#include "client/test_input/test_events.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "game/scene_util.hpp"
#include "game/tuning.hpp"

namespace client::flyby_sounds {
namespace {

using game::weapon::WeaponType;
constexpr std::string_view LOG_FLYBY_SOUNDS = "client::game_remote_shots";

quarn::Instant after(quarn::Instant now, float seconds) {
    return now + std::chrono::duration_cast<quarn::Instant::duration>(std::chrono::duration<double>(seconds));
}

quarn_sound::SoundBufferResource request(quarn::ResourceHub& hub, std::string_view path) {
    return hub.request<quarn_sound::SoundBuffer>(std::string(path));
}

// Whether the round reaches the closest point unhindered.
bool path_clear(const quarn::Graph& graph, glm::vec3 origin, glm::vec3 closest) {
    const float d = glm::distance(closest, origin);
    // The ray ends 0.05 short of the closest point, so a surface right at that point does not
    // block the round. For a shorter path no length would be left to cast.
    if (d <= 0.05f) return true;
    const auto hit = game::scene_util::raycast_scene_and_get_hit_details(graph, origin, closest - origin, d - 0.05f);
    return !hit || hit->distance >= d - 0.05f;
}

void schedule_flyby(game_struct::Game& game, quarn::ResourceHub& hub, const Candidate& c, float velocity,
                    game::PlayerId shooter, quarn::Instant now) {
    // Faster rounds sound higher: 900 gives 0.85 + 0.36 = 1.21, and from 1250 up the factor stays
    // at 1.35.
    const float s_v = std::clamp(0.85f + velocity / 2500.0f, 0.85f, 1.35f);
    const quarn::Instant start = after(now, c.delay);
    const bool crack = c.tier == Tier::Crack;
    if (crack) {
        const std::string path = fmt::format("data/sounds/flyby/crack_{}.ogg", game.crack_rr.pick(3) + 1);
        // Loudest for a miss distance of zero; at the edge of the crack radius 45% of the gain is
        // left.
        const float gain = audio_gains::audio_gain(audio::stem_of(path)) *
                           (1.0f - 0.55f * std::clamp(c.miss / CRACK_RADIUS, 0.0f, 1.0f));
        game.scheduled_audio.schedule(
            ScheduledSound{start, c.closest, SoundClass::FlybyCrack, request(hub, path), gain, s_v, true, "crack"}, now);
        quarn::log::info(LOG_FLYBY_SOUNDS, "[FLYBY] CRACK shooter={} miss={:.2f}m t*={:.1f}m delay={:.3f}s", shooter, c.miss,
                         c.along, c.delay);
    }
    const std::string path = fmt::format("data/sounds/flyby/whiz_{}.ogg", game.whiz_rr.pick(4) + 1);
    // The miss is measured against the radius of the tier, so a whiz layered under a crack fades
    // out over the crack radius.
    const float f = std::clamp(c.miss / (crack ? CRACK_RADIUS : WHIZ_RADIUS), 0.0f, 1.0f);
    const float gain = audio_gains::audio_gain(audio::stem_of(path)) * (1.0f - 0.7f * f) * (crack ? 0.55f : 1.0f);
    // A closer pass is pitched higher. With s_v = 1.21 and f = 0.5 the result is 1.21 * 0.925,
    // about 1.12.
    const float pitch = std::clamp(s_v * (1.05f - 0.25f * f), 0.75f, 1.35f);
    game.scheduled_audio.schedule(ScheduledSound{start, c.closest, SoundClass::FlybyWhiz, request(hub, path), gain,
                                                 pitch, true, crack ? "whiz-layered" : "whiz"},
                                  now);
    if (!crack)
        quarn::log::info(LOG_FLYBY_SOUNDS, "[FLYBY] WHIZ shooter={} miss={:.2f}m t*={:.1f}m delay={:.3f}s", shooter, c.miss,
                         c.along, c.delay);
}

void schedule_gunshot(game_struct::Game& game, quarn::Scene& scene, quarn::ResourceHub& hub, std::string_view path,
                      glm::vec3 origin, glm::vec3 listener, quarn::Instant now) {
    // The delay is the travel time of sound from the muzzle, so a distant shot can be heard after
    // its round has passed.
    const quarn::Instant start = after(now, glm::distance(listener, origin) / SPEED_OF_SOUND);
    const float gain = 0.9f * audio_gains::audio_gain(audio::stem_of(path));
    const auto buffer = request(hub, path);
    game.scheduled_audio.schedule(
        ScheduledSound{start, origin, SoundClass::RemoteGunshot, buffer, gain, 1.0, true, "thump"}, now);
    // The reflections get the same buffer, gain and start time as the direct sound, so they stay
    // tied to it.
    early_reflections::schedule_for_source(game.scheduled_audio, scene, game.surface_colliders, origin, listener,
                                           start, buffer, gain, "thump-er");
}

}  // namespace

std::string_view tier_name(Tier tier) { return tier == Tier::Crack ? "crack" : "whiz"; }

float muzzle_velocity(std::uint8_t weapon_id) {
    switch (weapon_id) {
        case std::uint8_t(WeaponType::Pistol): return 380.0f;
        case std::uint8_t(WeaponType::BigPistol): return 470.0f;
        case std::uint8_t(WeaponType::SMG): return 400.0f;
        case std::uint8_t(WeaponType::Shotgun): return 400.0f;
        case std::uint8_t(WeaponType::Rifle): return 900.0f;
        case std::uint8_t(WeaponType::Sniper): return 850.0f;
        // An unknown weapon gets zero; the delay in closest_pass then falls back to the speed of
        // sound.
        default: return 0.0f;
    }
}

std::optional<Candidate> closest_pass(glm::vec3 origin, std::span<const glm::vec3> rays, glm::vec3 listener,
                                      float velocity, float supersonic_threshold) {
    std::optional<Candidate> best;
    for (const glm::vec3 d : rays) {
        // Distance along the ray to the point nearest the listener; this holds for unit
        // directions. From the origin along +X with the listener at (30, 0, 2), along is 30 and
        // miss is 2. Zero or less means the listener is beside or behind the muzzle.
        const float along = glm::dot(d, listener - origin);
        // Written so that a NaN skips the ray too.
        if (!(along > 0.0f && along <= MAX_ALONG)) continue;
        const glm::vec3 closest = origin + d * along;
        const float miss = glm::distance(listener, closest);
        if (!(miss < WHIZ_RADIUS)) continue;
        // Only a strictly smaller miss replaces the best one, so on a tie the earlier ray stays. A
        // shot with several pellets thus gives one flyby at most.
        if (best && !(miss < best->miss)) continue;
        const Tier tier = velocity >= supersonic_threshold && miss < CRACK_RADIUS ? Tier::Crack : Tier::Whiz;
        // The larger of the two speeds is used, which also rules out a division by zero when the
        // velocity is unknown.
        best = Candidate{tier, along, miss, closest, along / std::max(velocity, SPEED_OF_SOUND)};
    }
    return best;
}

std::optional<std::string_view> gunshot_path(std::uint8_t weapon_id) {
    switch (weapon_id) {
        case std::uint8_t(WeaponType::Pistol): return "data/sounds/weapons/pistol_a_unsil-1.ogg";
        case std::uint8_t(WeaponType::BigPistol): return "data/sounds/weapons/big_pistol-1.ogg";
        case std::uint8_t(WeaponType::SMG): return "data/sounds/weapons/smg_a-2.ogg";
        case std::uint8_t(WeaponType::Shotgun): return "data/sounds/weapons/shotgun_a-1.ogg";
        case std::uint8_t(WeaponType::Rifle): return "data/sounds/weapons/rifle_a-1.ogg";
        case std::uint8_t(WeaponType::Sniper): return "data/sounds/weapons/sniper_a1.ogg";
        // No path means that no gunshot is scheduled for this weapon.
        default: return std::nullopt;
    }
}

void play_shot_sounds(game_struct::Game& game, quarn::Scene& scene, quarn::ResourceHub& hub,
                      std::span<const shot_presentation::ShotSound> shots) {
    if (shots.empty()) return;
    // Read once, so that the delays of all shots in this batch count from the same moment.
    const quarn::Instant now = game.services.clock->now();
    for (const auto& shot : shots) {
        // Under the sound context's lock only for the read.
        const glm::vec3 listener = scene.graph.sound_context().state()->listener.position;
        const float velocity = muzzle_velocity(shot.weapon_id);
        const auto pass = closest_pass(shot.origin, shot.rays, listener, velocity,
                                       game::weapon::SUPERSONIC_AUDIO_THRESHOLD_T.value());
        if (pass) {
            const bool clear = path_clear(scene.graph, shot.origin, pass->closest);
            // Recorded before the blocked case is sorted out, so a test also sees passes that made
            // no sound.
            if (game.test_player)
                record_event(*game.test_player,
                             test_event::Flyby{std::string(tier_name(pass->tier)), pass->miss, clear});
            if (clear)
                schedule_flyby(game, hub, *pass, velocity, shot.shooter, now);
            else
                quarn::log::debug(LOG_FLYBY_SOUNDS, "[FLYBY] PATH BLOCKED shooter={} miss={:.2f}m — round stopped before listener",
                                  shot.shooter, pass->miss);
        }
        // Independent of the flyby: the shot is heard even if no ray came near or the path was
        // blocked.
        if (const auto path = gunshot_path(shot.weapon_id))
            schedule_gunshot(game, scene, hub, *path, shot.origin, listener, now);
    }
}

}  // namespace client::flyby_sounds
