// The per-frame sound step: gameplay leaves requests in the pending fields
// of the record and this step turns each into sound, in a fixed order.
#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>

#include <fmt/format.h>

#include "client/audio/audio_gains.hpp"
#include "client/audio/spawning.hpp"
#include "client/core/game_struct.hpp"
#include "client/audio/early_reflections.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "game/scene_util.hpp"

namespace client::game_struct {

namespace {

using audio::play_2d;
using audio::play_3d;
using audio::spawn_2d;
using audio::spawn_3d;
using audio_gains::audio_gain;
using audio::stem_of;

// Drains the pending sound requests once a frame and plays them flat for the local player or
// placed in the world for others. update_sfx takes each request out of its field as it handles it,
// so one request sounds once. The order of the steps matters: the unscope timer raises the zoom
// request that the next step plays, and grenade echoes are queued before the scheduler starts what
// is due. Some local sounds are also reported to the server. File variants come from bags held in
// the game record, so picking one changes state.
constexpr float WALK_SPEED = 4.325f;
// Ids above this are treated as 0 when another player's sound is handled, which leads to the knife
// deploy sound and to no reload sequence.
constexpr std::uint8_t LAST_WEAPON_ID = 11;

quarn_sound::SoundBufferResource request(quarn::ResourceHub& hub, std::string_view path) {
    return hub.request<quarn_sound::SoundBuffer>(std::string(path));
}

// Each size has to match the number of step files for that surface, because footstep_path builds
// file names up to it.
std::size_t footstep_set_size(SurfaceMaterial m) {
    switch (m) {
        case SurfaceMaterial::Concrete: return 6;
        case SurfaceMaterial::Cardboard: return 3;
        default: return 5;
    }
}

// The footstep file of a pick from a bag of six, wrapped by the set's size.
std::string footstep_path(SurfaceMaterial m, std::size_t pick) {
    // One subtraction is enough because the smallest set has 3 files and picks stay below 6. With
    // 3 files a pick of 4 wraps to 1 and gives step2; with 5 files a pick of 5 wraps to 0 and
    // gives step1. Adding a set of fewer than 3 would need a real modulo.
    const std::size_t size = footstep_set_size(m);
    const std::size_t i = pick >= size ? pick - size : pick;
    return fmt::format("data/sounds/player/footsteps/{}_step{}.ogg", game::surface_material::tag_name(m), i + 1);
}

// Names the one file whose table gain stands for the whole weapon kind, so all shots of a kind are
// equally loud whichever file is played.
std::string_view weapon_reference_stem(WeaponType kind) {
    switch (kind) {
        case WeaponType::Knife: return "knife_slash1";
        case WeaponType::Pistol: return "pistol_a_unsil-1";
        case WeaponType::BigPistol: return "big_pistol-1";
        case WeaponType::SMG: return "smg_a-2";
        case WeaponType::Shotgun: return "shotgun_a-1";
        case WeaponType::Rifle: return "rifle_a-1";
        case WeaponType::Sniper: return "sniper_a1";
        default: return "knife_deploy1";
    }
}

std::string_view weapon_switch_path(std::uint8_t id) {
    // An id with no case of its own gets the knife's deploy sound.
    switch (id) {
        case 1: return "data/sounds/weapons/pistol_dual_deploy.ogg";
        case 2: return "data/sounds/weapons/big_pistol_deploy.ogg";
        case 5: return "data/sounds/weapons/rifle_a_deploy.ogg";
        case 6: return "data/sounds/weapons/sniper_a_deploy.ogg";
        default: return "data/sounds/weapons/knife_deploy1.ogg";
    }
}

struct ReloadStep {
    // Seconds counted from the moment the reload request is handled, not from the previous step.
    float delay;
    std::string_view path;
};

std::span<const ReloadStep> reload_sequence(std::uint8_t id) {
    // The tables are static because the function returns a span, which owns nothing; a local array
    // would be gone by the time the caller reads it.
    static constexpr std::array<ReloadStep, 3> pistol{{{0.0f, "data/sounds/weapons/pistol_a_clipout.ogg"},
                                                       {0.6f, "data/sounds/weapons/clipin1.ogg"},
                                                       {1.1f, "data/sounds/weapons/pistol_a_slideback.ogg"}}};
    static constexpr std::array<ReloadStep, 3> big_pistol{{{0.0f, "data/sounds/weapons/big_pistol_clipout.ogg"},
                                                           {0.9f, "data/sounds/weapons/big_pistol_clipin.ogg"},
                                                           {1.6f, "data/sounds/weapons/sliderelease1.ogg"}}};
    static constexpr std::array<ReloadStep, 3> smg{{{0.0f, "data/sounds/weapons/smg_a_clipout.ogg"},
                                                    {0.9f, "data/sounds/weapons/smg_a_clipin.ogg"},
                                                    {1.6f, "data/sounds/weapons/smg_a_slideback.ogg"}}};
    static constexpr std::array<ReloadStep, 2> shotgun{{{0.0f, "data/sounds/weapons/shotgun_b_insertshell.ogg"},
                                                        {0.3f, "data/sounds/weapons/shotgun_b_pump.ogg"}}};
    static constexpr std::array<ReloadStep, 3> rifle{{{0.0f, "data/sounds/weapons/rifle_a_clipout.ogg"},
                                                      {1.0f, "data/sounds/weapons/rifle_a_clipin.ogg"},
                                                      {1.7f, "data/sounds/weapons/rifle_a_boltpull.ogg"}}};
    static constexpr std::array<ReloadStep, 3> sniper{{{0.0f, "data/sounds/weapons/sniper_a_clipout.ogg"},
                                                       {1.1f, "data/sounds/weapons/sniper_a_clipin.ogg"},
                                                       {2.3f, "data/sounds/weapons/boltpull1.ogg"}}};
    // An id without a table gives an empty span, so the caller's loop schedules nothing.
    switch (id) {
        case 1: return pistol;
        case 2: return big_pistol;
        case 3: return smg;
        case 4: return shotgun;
        case 5: return rifle;
        case 6: return sniper;
        default: return {};
    }
}

glm::vec3 listener_position(const quarn::Scene& scene) {
    return scene.graph.sound_context().state()->listener.position;
}

}  // namespace

// The impact file of a hit zone, picked from that zone's bag.
static std::string impact_path(Game& g, Hitbox zone) {
    // Picks count from 0 and the files from 1, hence the + 1. Each call draws from a bag, so call
    // it once per sound and keep the result.
    switch (zone) {
        case Hitbox::Head: return fmt::format("data/sounds/impacts/head{}.ogg", g.took_head_hit_rr.pick(3) + 1);
        case Hitbox::Chest:
        case Hitbox::Stomach: return fmt::format("data/sounds/impacts/chest{}.ogg", g.took_body_hit_rr.pick(5) + 1);
        default: return fmt::format("data/sounds/impacts/limb{}.ogg", g.took_limb_hit_rr.pick(6) + 1);
    }
}

// The footstep file for the surface under a position.
static std::string footstep_under(Game& g, const quarn::Scene& scene, glm::vec3 feet, std::size_t pick) {
    // Concrete is the answer when the ray hits nothing and when it hits the invisible collider,
    // which has no surface of its own.
    SurfaceMaterial surface = SurfaceMaterial::Concrete;
    const auto hit = game::scene_util::raycast_scene_and_get_hit_details(
        scene.graph, game::WorldPos(feet + glm::vec3(0.0f, 0.1f, 0.0f)), game::WorldVec(0.0f, -1.0f, 0.0f), 0.5f);
    if (hit && hit->collider != g.invisible_collider.transmute<quarn::Collider>()) {
        const auto it = g.surface_colliders.find(hit->collider);
        // Any other collider under a foot must be listed in surface_colliders. Code that adds a
        // walkable collider has to register it there, or the first step on it stops the game.
        if (it == g.surface_colliders.end())
            quarn::invariant_failed("raycast hit collider [Idx: {}; Gen: {}] that is neither in surface_colliders nor "
                                    "the invisible collider — scene_loader bug",
                                    hit->collider.index, hit->collider.generation);
        surface = it->second;
    }
    return footstep_path(surface, pick);
}

void Game::emit_pickup_sound(PlayerId who, std::optional<glm::vec3> position) {
    // The local pickup goes into the delayed list with a delay of 0, so the next update_sfx plays
    // it flat in its delayed-sound step.
    if (my_player_id && who == *my_player_id) {
        pending_delayed_2d_sounds.emplace_back(0.0f, "data/sounds/player/weapon_pickup.ogg", SoundClass::Reload);
        return;
    }
    // Without a given position the player's last known one is used; if the player is unknown as
    // well, the pickup makes no sound.
    if (!position) {
        const auto it = remote_players.find(who);
        if (it == remote_players.end()) return;
        position = glm::vec3(it->second.position);
    }
    // Whoever the camera looks through hears the pickup flat. The local player has already
    // returned above, so in effect this concerns the player being followed.
    const std::optional<PlayerId> eyes =
        spectator_mode == SpectatorMode::FollowPlayer ? spectated_player_id : my_player_id;
    const bool spatial = !(eyes && *eyes == who);
    // Remote sounds are stored raised by REMOTE_SOUND_HEIGHT. The footstep case in update_sfx
    // takes the same height off again to find the ground, so both places must agree.
    pending_remote_player_sounds.emplace_back(*position + glm::vec3(0.0f, audio::REMOTE_SOUND_HEIGHT, 0.0f),
                                              PlayerSoundType::WeaponPickup, std::uint8_t(0), spatial);
}

void Game::update_sfx(quarn::Scene& scene, float dt, quarn::ResourceHub& hub) {
    auto& tracker = sound_tracker;
    const auto play_sound = [&](messages::PlayerSoundType kind) {
        // Reports a local sound to the server; without a connection it does nothing and the local
        // sound still plays.
        if (network) send_to_server(messages::ClientMessage::PlaySound{kind});
    };

    // 1. The local shot: a new shot cuts the previous one of its own kind.
    if (auto shot = std::exchange(pending_weapon_sound, std::nullopt)) {
        const auto [path, kind] = *shot;
        // Only a shot of the same weapon kind is cut, so after a weapon change the last shot of
        // the old one rings out. One node is remembered at a time.
        if (current_weapon_sound) {
            const auto [previous_kind, node] = *current_weapon_sound;
            // The node may already have ended and left the scene, so the handle is tested before
            // removal.
            if (previous_kind == kind && scene.graph.try_get(node)) scene.graph.remove_node(node);
        }
        // The shot plays 0.2 below its table gain: 0.5 becomes 0.3. The lower limit of 0.02 keeps
        // a quiet weapon audible, so 0.1 gives 0.02 and not a negative gain.
        const float gain = std::clamp(audio_gain(weapon_reference_stem(kind)) - 0.2f, 0.02f, 1.0f);
        const NodeHandle node = spawn_2d(scene, tracker, SoundClass::Gunshot, request(hub, path), gain);
        current_weapon_sound = std::tuple(kind, node);
    }
    // 2. The empty click.
    if (auto kind = std::exchange(pending_dryfire_sound, std::nullopt)) {
        const bool pistol = *kind == WeaponType::Pistol || *kind == WeaponType::BigPistol;
        play_2d(scene, tracker, hub, SoundClass::Ui,
                pistol ? "data/sounds/weapons/dryfire_pistol.ogg" : "data/sounds/weapons/dryfire_rifle.ogg");
    }
    // 3, 4. Cooldown and the unscope after a sniper shot.
    if (dryfire_cooldown > 0.0f) dryfire_cooldown -= dt;
    if (sniper_unscope_timer) {
        *sniper_unscope_timer -= dt;
        if (*sniper_unscope_timer <= 0.0f) {
            // Cleared first so that the unscope happens once, even if the player has already left
            // the zoom by hand and nothing is played.
            sniper_unscope_timer.reset();
            if (is_zoomed) {
                is_zoomed = false;
                // Picked up by the zoom step just below, so the sound comes in this same frame.
                pending_zoom_sound = true;
                play_sound(PlayerSoundType::Zoom);
            }
        }
    }
    // 5.
    if (std::exchange(pending_zoom_sound, false))
        play_2d(scene, tracker, hub, SoundClass::Ui, "data/sounds/weapons/zoom.ogg");
    // 6. Grenade bounces, then guns hitting the ground.
    for (auto* list : {&pending_grenade_bounces, &pending_ground_gun_impacts}) {
        // Both lists use the same bounce sound; they differ only in who fills them.
        for (const glm::vec3 at : *list)
            play_3d(scene, tracker, hub, SoundClass::SurfaceImpact, "data/sounds/grenades/he_bounce-1.ogg", at);
        list->clear();
    }
    // 7.
    update_bomb_beep(scene, dt, hub);
    // 8. Delayed 2D sounds: a due entry takes the last one's slot.
    for (auto& entry : pending_delayed_2d_sounds) std::get<0>(entry) -= dt;
    // After a removal i stays put, because the entry moved into the slot has not been checked yet.
    // With remaining times 0.2, -0.01, -0.02 and 0.5, the second entry plays and 0.5 moves into
    // its place, then -0.02 plays, leaving 0.2 and 0.5. The order of the list is therefore not
    // kept.
    for (std::size_t i = 0; i < pending_delayed_2d_sounds.size();) {
        if (std::get<0>(pending_delayed_2d_sounds[i]) > 0.0f) {
            ++i;
            continue;
        }
        // Copied out before the slot is overwritten, as the values are still needed for playing.
        // When the entry is itself the last one, it is assigned to itself and then popped.
        const auto [delay, path, c] = pending_delayed_2d_sounds[i];
        pending_delayed_2d_sounds[i] = pending_delayed_2d_sounds.back();
        pending_delayed_2d_sounds.pop_back();
        play_2d(scene, tracker, hub, c, path);
    }
    // 9.
    if (std::exchange(pending_jump_sound, false)) {
        play_2d(scene, tracker, hub, SoundClass::Movement, "data/sounds/player/jump.ogg");
        play_sound(PlayerSoundType::Jump);
    }
    // 10. Landing, louder with the fall speed, 2 dB down.
    if (auto v = std::exchange(pending_land_sound, std::nullopt)) {
        last_land_sound_time = elapsed_time;
        const std::string path = fmt::format("data/sounds/player/land{}.ogg", land_index.pick(4) + 1);
        // A fall speed of 2.5 or less gives 0.25, 11.25 gives 0.625, and 20 or more gives 1, so
        // even a soft landing is heard.
        const float loud = std::clamp((*v - 2.5f) / 17.5f, 0.0f, 1.0f) * 0.75f + 0.25f;
        spawn_2d(scene, tracker, SoundClass::Movement, request(hub, path),
                 loud * audio_gain(stem_of(path)) * 0.7943282f);
        play_sound(PlayerSoundType::Land);
    }
    // 11. Local footsteps on each zero crossing of the view bob.
    {
        // The sign flips each time the phase gains π / 2.25, about 1.4, so steps follow the
        // visible bob and not a timer of their own.
        const bool positive = std::sin(2.25f * viewmodel.bob_phase) >= 0.0f;
        const bool crossed = positive != footstep_bob_sin_positive;
        // Stored before the conditions are tested, so a crossing made in the air or while
        // spectating is used up and does not cause a late step on landing.
        footstep_bob_sin_positive = positive;
        const auto& me = player.state;
        if (crossed && spectator_mode == SpectatorMode::None && me.health.get() > 0.0f && me.is_grounded) {
            const float speed = std::hypot(me.velocity.x, me.velocity.z);
            if (speed > 1.0f) {
                // The bag is drawn from only when a step is really played, so crossings without
                // sound do not use up variants.
                const std::string path = footstep_under(*this, scene, me.position, footstep_index.pick(6));
                // The gain grows with the square of the speed: 6 gives 0.3 * 0.25 = 0.075 and 12
                // gives 0.3. From 18 on k is held at 1.5, which limits the gain to 0.675.
                const float k = std::min(speed / 12.0f, 1.5f);
                spawn_2d(scene, tracker, SoundClass::Footstep, request(hub, path), 0.3f * k * k);
                // The local gain is continuous, but the server is told one of two kinds, split at
                // WALK_SPEED. Other players hear these at two fixed gains.
                play_sound(speed < WALK_SPEED ? PlayerSoundType::FootstepWalk : PlayerSoundType::Footstep);
            }
        }
    }
    // 12.
    if (std::exchange(pending_impact_sound, false))
        play_2d(scene, tracker, hub, SoundClass::Movement, "data/sounds/player/impact.ogg");
    // 13. The hit marker.
    if (std::exchange(pending_hit_confirm_sound, false)) {
        // Uses the chest files with a bag of its own, so hit markers do not disturb the variant
        // order of hits taken.
        const std::string path = fmt::format("data/sounds/impacts/chest{}.ogg", hit_confirm_rr.pick(5) + 1);
        spawn_2d(scene, tracker, SoundClass::Ui, request(hub, path), 0.35f * audio_gain(stem_of(path)));
    }
    // 14.
    if (std::exchange(pending_headshot_sound, false))
        play_2d(scene, tracker, hub, SoundClass::Ui, "data/sounds/feedback/headshot_dink.ogg");
    if (std::exchange(pending_kill_confirm_sound, false))
        play_2d(scene, tracker, hub, SoundClass::Ui, "data/sounds/feedback/kill_bass.ogg");
    // 15. Being hit.
    if (auto zone = std::exchange(pending_took_hit_sound, std::nullopt)) {
        // Flat, since it happens to the local player, and louder than the same files heard from
        // others: 0.9 of the table gain against 0.6.
        const std::string path = impact_path(*this, *zone);
        spawn_2d(scene, tracker, SoundClass::Ui, request(hub, path), 0.9f * audio_gain(stem_of(path)));
    }
    // 16. Hits seen on other players.
    for (const auto& [at, zone] : pending_bystander_flesh_impact) {
        // Draws from the same bags as hits on the local player, so the two kinds of hit advance
        // one shared sequence.
        const std::string path = impact_path(*this, zone);
        spawn_3d(scene, tracker, SoundClass::SurfaceImpact, request(hub, path), at, 0.6f * audio_gain(stem_of(path)),
                 1.0);
    }
    pending_bystander_flesh_impact.clear();
    // 17. Bomb events.
    if (std::exchange(pending_bomb_plant_sound, false))
        play_3d(scene, tracker, hub, SoundClass::Bomb, "data/sounds/bomb/c4_plant.ogg", bomb_state.position);
    // Pointers to the request fields let one loop play and empty all three. Each request carries
    // its own position, while the plant sound above reads the current bomb position.
    const std::pair<std::optional<std::array<float, 3>>*, std::string_view> bomb_events[] = {
        {&pending_bomb_defuse_sound, "data/sounds/bomb/c4_disarmed.ogg"},
        {&pending_bomb_plant_start_sound, "data/sounds/bomb/c4_click.ogg"},
        {&pending_bomb_defuse_start_sound, "data/sounds/bomb/c4_disarm.ogg"},
    };
    for (const auto& [request_field, path] : bomb_events) {
        if (auto at = std::exchange(*request_field, std::nullopt))
            play_3d(scene, tracker, hub, SoundClass::Bomb, path, glm::vec3((*at)[0], (*at)[1], (*at)[2]));
    }
    // 18.
    for (const glm::vec3 at : pending_knife_wall_hits)
        play_3d(scene, tracker, hub, SoundClass::SurfaceImpact, "data/sounds/weapons/knife_hitwall1.ogg", at);
    pending_knife_wall_hits.clear();
    // 19.
    if (auto at = std::exchange(pending_bomb_explode_sound, std::nullopt))
        spawn_bomb_explosion(scene, hub, glm::vec3((*at)[0], (*at)[1], (*at)[2]));
    // 20. Grenade detonations with their wall reflections.
    for (const auto& [at, kind] : pending_grenade_sounds) {
        std::string path;
        // Scales the table gain for this kind of grenade; the direct sound and its echoes both
        // start from the product.
        float factor = 0.0f;
        switch (kind) {
            case WeaponType::Flashbang:
                path = fmt::format("data/sounds/grenades/flashbang-{}.ogg", flashbang_rr.pick(2) + 1);
                factor = 0.4f;
                break;
            case WeaponType::Smoke:
                path = "data/sounds/grenades/smoke_detonate.ogg";
                factor = 0.35f;
                break;
            case WeaponType::Molotov:
                path = fmt::format("data/sounds/grenades/molotov_detonate-{}.ogg", molotov_rr.pick(3) + 1);
                factor = 0.45f;
                break;
            case WeaponType::HE:
                path = fmt::format("data/sounds/grenades/hegrenade-{}.ogg", he_rr.pick(3) + 1);
                factor = 0.4f;
                break;
            // A kind that is no grenade here is skipped altogether, without direct sound or
            // echoes.
            default: continue;
        }
        const auto buffer = request(hub, path);
        const float gain = factor * audio_gain(stem_of(path));
        spawn_3d(scene, tracker, SoundClass::Grenade, buffer, at, gain, 1.0);
        // The echoes get the same buffer and gain as the direct sound, and are worked out for
        // where the listener stands now. They have to be queued before start_due below, so that
        // any already due can start in this frame.
        early_reflections::schedule_for_source(scheduled_audio, scene, surface_colliders, at,
                                               listener_position(scene), services.clock->now(), buffer, gain,
                                               "grenade-er");
    }
    pending_grenade_sounds.clear();
    // 21.
    scheduled_audio.start_due(scene, tracker, services.clock->now());
    // 22. Other players' sounds, at the table's gains.
    for (const auto& [at, kind, raw_id, spatial] : pending_remote_player_sounds) {
        // Guards the lookups below against an id outside the known range: 12 becomes 0, while 11
        // stays 11.
        const std::uint8_t id = raw_id > LAST_WEAPON_ID ? 0 : raw_id;
        std::string path;
        SoundClass c = SoundClass::Reload;
        float gain = 0.0f;
        switch (kind) {
            case PlayerSoundType::Footstep:
            case PlayerSoundType::FootstepWalk:
                // Heard from the head, stepped on at the feet.
                path = footstep_under(*this, scene, at - glm::vec3(0.0f, audio::REMOTE_SOUND_HEIGHT, 0.0f),
                                      remote_footstep_index.pick(6));
                quarn::log::debug("client::game_sfx", "Remote footstep at ({:.1f}, {:.1f}, {:.1f}): {}", at.x,
                                  at.y - audio::REMOTE_SOUND_HEIGHT, at.z, path);
                // A walking step has its own quieter sound class and half the gain of a running
                // one, 0.15 against 0.3.
                c = kind == PlayerSoundType::Footstep ? SoundClass::Footstep : SoundClass::FootstepQuiet;
                gain = kind == PlayerSoundType::Footstep ? 0.3f : 0.15f;
                break;
            case PlayerSoundType::Jump: path = "data/sounds/player/jump.ogg", c = SoundClass::Movement, gain = 0.1f; break;
            case PlayerSoundType::Land:
                // Remote landings share the bag with the local player's, so each draws the variant
                // after the other's.
                path = fmt::format("data/sounds/player/land{}.ogg", land_index.pick(4) + 1);
                c = SoundClass::Movement, gain = 0.2f;
                break;
            case PlayerSoundType::Reload: {
                // One reading of the clock serves all steps, so their spacing is exactly that of
                // the table. A rifle reload gives sounds at now, now + 1.0 and now + 1.7 seconds.
                const quarn::Instant now = services.clock->now();
                for (const ReloadStep& step : reload_sequence(id)) {
                    // The buffer is requested when the step is queued, ahead of its playing time,
                    // and then handed over to the schedule.
                    auto buffer = request(hub, step.path);
                    // This comes after start_due in the frame, so a queued step, even one with
                    // delay 0, is left for a later start_due call. The position is the one of the
                    // request: a player who runs on while reloading does not take the later clicks
                    // along.
                    scheduled_audio.schedule(
                        ScheduledSound{now + std::chrono::duration_cast<quarn::Instant::duration>(
                                                 std::chrono::duration<double>(step.delay)),
                                       at, SoundClass::Reload, std::move(buffer), audio_gain(stem_of(step.path)), 1.0,
                                       spatial, "reload"},
                        now);
                }
                // The reload has queued its own sounds, so there is nothing to play directly.
                continue;
            }
            case PlayerSoundType::WeaponSwitch: path = weapon_switch_path(id), gain = 0.2f; break;
            case PlayerSoundType::PinPull: path = "data/sounds/grenades/pinpull.ogg", gain = 0.25f; break;
            case PlayerSoundType::Zoom: path = "data/sounds/weapons/zoom.ogg", gain = 0.3f; break;
            case PlayerSoundType::DryFire:
                // Ids 1 and 2 are the two that use the pistol reload tables; everything else
                // clicks like a rifle.
                path = id == 1 || id == 2 ? "data/sounds/weapons/dryfire_pistol.ogg"
                                          : "data/sounds/weapons/dryfire_rifle.ogg";
                gain = 0.2f;
                break;
            case PlayerSoundType::KnifeSwing:
                path = fmt::format("data/sounds/weapons/knife_slash{}.ogg", knife_swing_rr.pick(2) + 1);
                gain = 0.3f;
                break;
            case PlayerSoundType::GrenadeThrow: path = "data/sounds/grenades/throw.ogg", gain = 0.2f; break;
            case PlayerSoundType::Impact: path = "data/sounds/player/impact.ogg", c = SoundClass::Movement, gain = 0.25f; break;
            case PlayerSoundType::WeaponPickup: path = "data/sounds/player/weapon_pickup.ogg", gain = 0.25f; break;
        }
        // A kind value without a case leaves the path empty and is dropped here, before an empty
        // name is requested.
        if (path.empty()) continue;
        // A flat sound keeps the same gain but ignores the position; emit_pickup_sound asks for
        // this when the camera follows the player making the sound.
        if (spatial) spawn_3d(scene, tracker, c, request(hub, path), at, gain, 1.0);
        else spawn_2d(scene, tracker, c, request(hub, path), gain);
    }
    // Cleared once the loop is done, since the entries are read by reference inside it.
    pending_remote_player_sounds.clear();
}

}  // namespace client::game_struct
