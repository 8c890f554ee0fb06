// The spine of the per-frame presentation: each step a named call in its
// place.
#include "client/presentation/presentation_step.hpp"

#include "client/core/game_struct.hpp"
#include "client/core/ui_access.hpp"
#include "client/dev_scenes/dev_scenes.hpp"
#include "client/audio/spawning.hpp"
#include "client/effects/bullet_impacts.hpp"
#include "client/effects/dropped_bomb.hpp"
#include "client/effects/effect_lifetimes.hpp"
#include "client/effects/flyby_sounds.hpp"
#include "client/effects/glass_shards.hpp"
#include "client/effects/grenade_visuals.hpp"
#include "client/effects/ground_weapons.hpp"
#include "client/effects/round_reset.hpp"
#include "client/effects/smoke_fire_updates.hpp"
#include "client/presentation/area_overlay.hpp"
#include "client/presentation/camera_presentation.hpp"
#include "client/presentation/viewmodel_orchestration.hpp"
#include "engine/core/graphics_context.hpp"
#include "engine/core/plugin.hpp"
#include "engine/core/scene_container.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/graphics/window.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "sound/buffer/sound_buffer.hpp"

namespace client::presentation {

// has_scene() has to come first, because it also sets the scene that the steps inside the branch
// use. The three steps after the branch need no scene and run in either case, so the statistics
// and overlay keep working without one.
void run_frame_steps(FrameSteps& steps) {
    if (steps.has_scene()) {
        steps.area_callout_and_overlay();
        steps.audio_update();
        steps.character_visibility();
        steps.camera_and_viewmodels();
        steps.field_of_view();
        // The old round's effects go before this frame's detonations make new ones.
        if (steps.round_reset_pending()) steps.round_visual_reset();
        steps.server_grenade_detonations();
        steps.breakable_glass();
        steps.grenades_in_flight();
        steps.dropped_bomb_and_beacon();
        steps.sky_labels();
        steps.ground_weapons();
        steps.smoke_blasts_and_fire();
        steps.remote_players();
        steps.effect_lifetimes();
        steps.local_shots();
        steps.remote_shots_and_impacts();
    }
    steps.frame_statistics();
    steps.renderer_statistics();
    steps.developer_overlay();
}

GameFrameSteps::GameFrameSteps(game_struct::Game& game, quarn::PluginContext& context)
    : game(game), context(context) {}

// Dereferences without a check, so the context must hold a resource manager whenever a step asks
// for it.
quarn::ResourceHub& GameFrameSteps::hub() { return *context.resource_manager; }

// None while the graphics context is not initialized or has no window; the field of view step
// takes that as it is.
std::optional<glm::vec2> GameFrameSteps::window_size() {
    const auto* graphics = context.graphics_context.initialized();
    if (!graphics || !graphics->window) return std::nullopt;
    const quarn::PhysicalSize size = graphics->window->inner_size();
    return glm::vec2(float(size.width), float(size.height));
}

// More than a query: it stores the scene pointer that the other steps dereference, so none of
// those may run before it has returned true.
bool GameFrameSteps::has_scene() {
    if (game.scene.is_none()) return false;
    // A handle naming no scene stops the program here.
    scene = &context.scenes[game.scene];
    return true;
}

void GameFrameSteps::area_callout_and_overlay() { game_areas::update_area_callout_and_overlay(game, scene->graph); }

void GameFrameSteps::audio_update() {
    game.update_reverb_and_audio_bus(*scene, context.dt, ui_access::first_user_interface(context.user_interfaces),
                                     hub());
}

void GameFrameSteps::character_visibility() { game_camera::update_character_visibility(game, scene->graph); }

// Three cases: spectating, dead without a spectator mode, and living. The mode is tested before
// the player's life, so a spectator view is presented whatever is_alive says.
void GameFrameSteps::camera_and_viewmodels() {
    quarn::Graph& graph = scene->graph;
    if (game.spectator_mode != SpectatorMode::None) {
        game_camera::update_spectator_camera(game, graph, context.dt);
        // A death camera that hands over this frame already shows the new
        // mode's viewmodels.
        viewmodel_orchestration::present_spectating(game, *scene, hub(), context.dt);
        return;
    }
    // Dead with no spectator mode yet: camera and viewmodels are left as they are, and the
    // developer hooks do not run.
    if (!game.player.state.is_alive) return;
    // The order matters: hide_for_debug_cam comes after show_main so that its hiding is not
    // undone, and present_living comes last because it needs the pose and landing speed that
    // update_living_camera returns.
    viewmodel_orchestration::show_main(game, graph);
    const game_camera::LivingCamera view = game_camera::update_living_camera(game, graph, context.dt);
    viewmodel_orchestration::hide_for_debug_cam(game, graph);
    developer_hooks();
    viewmodel_orchestration::present_living(game, *scene, hub(), context.dt, view);
}

// Called each frame of the living branch. The first three return at once unless the configured
// test scenario is theirs.
void GameFrameSteps::developer_hooks() {
    axis_test_cubes();
    foliage_showcase();
    hrtf_left_right_test();
    game.run_spatial_audio_probe(*scene, context.dt, hub());
}

void GameFrameSteps::field_of_view() {
    game_camera::update_field_of_view(game, scene->graph, context.dt, window_size());
}

bool GameFrameSteps::round_reset_pending() { return game.pending_clear_round_visuals; }
void GameFrameSteps::round_visual_reset() { round_reset::reset_round_visuals(game, *scene); }

void GameFrameSteps::server_grenade_detonations() { game.handle_server_grenade_detonations(*scene, hub()); }

void GameFrameSteps::breakable_glass() { update_glass_shards(); }

void GameFrameSteps::grenades_in_flight() { update_grenade_visuals(); }

// Two separate updates, the bomb itself before its beacon.
void GameFrameSteps::dropped_bomb_and_beacon() {
    update_dropped_bomb();
    update_bomb_beacon();
}

void GameFrameSteps::sky_labels() { game.update_sky_labels(*scene); }

// The pickup target is updated after the sync, so that it is worked out against this frame's
// ground weapons.
void GameFrameSteps::ground_weapons() {
    sync_ground_guns();
    game.update_pickup_target();
}

void GameFrameSteps::smoke_blasts_and_fire() {
    update_smoke_clouds();
    update_blast_indicators();
    update_fire_zones();
}

void GameFrameSteps::remote_players() { game.update_remote_characters(*scene, context.dt, hub()); }

void GameFrameSteps::effect_lifetimes() { update_effect_lifetimes(); }

// update_sfx runs exactly once on either path, so an unseen window does not stop it. On the
// visible path it sits between the muzzle flash and the tracers.
void GameFrameSteps::local_shots() {
    if (game.unseen_window) {
        game.update_sfx(*scene, context.dt, hub());
        // Casings, flash and streaks are only pictures; their queues still go.
        shot_presentation::drop_local_shots(game);
        return;
    }
    spawn_local_shells();
    spawn_local_muzzle_flash();
    game.update_sfx(*scene, context.dt, hub());
    spawn_local_tracers();
}

// present_remote_shots must come before the fly-by step, which plays the sounds it collected. On
// the unseen path nothing is collected and the fly-by step is skipped.
void GameFrameSteps::remote_shots_and_impacts() {
    if (game.unseen_window) {
        // Only the kicks outlive the picture: they pose the shooters' hitboxes.
        shot_presentation::kick_remote_shooters(game);
        bullet_impacts::drop_bullet_impacts(game);
        return;
    }
    present_remote_shots();
    update_flyby_and_distant_shots();
    present_bullet_impacts();
}

void GameFrameSteps::frame_statistics() { game.update_frame_statistics(context.dt); }
void GameFrameSteps::renderer_statistics() { game.copy_renderer_statistics(context); }
void GameFrameSteps::developer_overlay() { game.update_debug_overlay(context); }

// Spawns once: the flag is set on the first frame the scenario matches and blocks each later call.
void GameFrameSteps::axis_test_cubes() {
    if (game.config.test_scenario != "axis_test" || game.axis_test_spawned) return;
    game.axis_test_spawned = true;
    const glm::vec3 p = game.player.state.position;
    const glm::vec3 f = game.player.state.forward_vector();
    // Only the horizontal parts of the view direction are passed on, so looking up or down adds no
    // height to it.
    game_init::spawn_axis_test_cubes(*scene, p, f.x, f.z);
    quarn::log::info("client::game_camera", "AXIS_TEST player=({:.1f},{:.1f},{:.1f}) yaw={:.2f} "
                     "forward_vector=({:.2f},{:.2f},{:.2f})",
                     p.x, p.y, p.z, game.player.state.yaw, f.x, f.y, f.z);
}

// Once only, guarded by its own flag in the same way as the axis cubes.
void GameFrameSteps::foliage_showcase() {
    if (game.config.test_scenario != "foliage_sway" || game.foliage_showcase_spawned) return;
    game.foliage_showcase_spawned = true;
    const glm::vec3 p = game.player.state.position;
    const glm::vec3 f = game.player.state.forward_vector();
    // The materials are moved into the game's list, which outlives this call. The log line below
    // reports the size of the whole list, including entries that were there before.
    for (auto& m : game_init::spawn_foliage_showcase(*scene, p, f, game.player.state.right_vector()))
        game.foliage_materials.push_back(std::move(m));
    quarn::log::info("client::game_camera", "FOLIAGE_SWAY player=({:.1f},{:.1f},{:.1f}) fwd=({:.2f},{:.2f},{:.2f}) "
                     "total_foliage_mats={}",
                     p.x, p.y, p.z, f.x, f.y, f.z, game.foliage_materials.size());
}

// Unlike the two spawners above, this runs on each call while its scenario is set. hrtf_lr_step
// decides from the elapsed time and the remembered progress what is due; this method plays it and
// writes the progress back, so that the next call knows what has already sounded.
void GameFrameSteps::hrtf_left_right_test() {
    if (game.config.test_scenario != "hrtf_lr_test") return;
    const quarn::Instant now = game.services.clock->now();
    // The first call sets the start, so the test's time begins at 0 there and not at program
    // start.
    if (!game.hrtf_lr_start) game.hrtf_lr_start = now;
    const double t = std::chrono::duration<double>(quarn::elapsed_since(*game.hrtf_lr_start, now)).count();
    const game_init::HrtfLrStep step =
        game_init::hrtf_lr_step(t, game.hrtf_lr_sync_fired, game.hrtf_lr_right_slot, game.hrtf_lr_left_slot);
    constexpr std::string_view kShot = "data/sounds/weapons/rifle_b-2.ogg";
    const glm::vec3 p = game.player.state.position;
    const glm::vec3 r = game.player.state.right_vector();
    if (step.sync_beep) {
        // Recorded because the flag goes back into hrtf_lr_step on the next frame.
        game.hrtf_lr_sync_fired = true;
        // Played in 2D, without a position, so it favours neither side, unlike the shots that
        // follow.
        audio::spawn_2d(*scene, game.sound_tracker, SoundClass::Ui,
                        hub().request<quarn_sound::SoundBuffer>(std::string(kShot)), 1.0f);
        quarn::log::info("client::game_camera", "HRTF_LR sync-beep player=({:.2f},{:.2f},{:.2f}) right=({:.2f},{:.2f},{:.2f})",
                         p.x, p.y, p.z, r.x, r.y, r.z);
    }
    // Shared by both sides, so the two shots differ only in position and log text; the sound and
    // volume are the same.
    const auto shot = [&](std::int32_t slot, glm::vec3 at, std::string_view side) {
        audio::spawn_3d(*scene, game.sound_tracker, SoundClass::Gunshot,
                        hub().request<quarn_sound::SoundBuffer>(std::string(kShot)), at, 1.0f, 1.0);
        quarn::log::info("client::game_camera", "HRTF_LR {} slot={} pos=({:.2f},{:.2f},{:.2f})", side, slot, at.x, at.y,
                         at.z);
    };
    // Tests whether a slot is present, not its value, so a slot numbered 0 would still play.
    if (step.right_slot) {
        game.hrtf_lr_right_slot = *step.right_slot;
        // Placed four units along the player's current right vector: from (10, 0, 5) facing so
        // that right is (1, 0, 0), this shot sounds at (14, 0, 5) and the left one at (6, 0, 5).
        // Turning the player moves both.
        shot(*step.right_slot, p + 4.0f * r, "right");
    }
    // Checked independently of the right side, so both may sound in one frame if both are due.
    if (step.left_slot) {
        game.hrtf_lr_left_slot = *step.left_slot;
        shot(*step.left_slot, p - 4.0f * r, "left");
    }
}
// Breaks are handled before the ageing pass, within the same step.
void GameFrameSteps::update_glass_shards() {
    glass::handle_glass_breaks(game, *scene, hub());
    glass::age_glass_shards(game, scene->graph, context.dt);
}
void GameFrameSteps::update_grenade_visuals() { game_grenade::update_grenade_visuals(game, scene->graph, context.dt); }
void GameFrameSteps::update_dropped_bomb() { game_bomb::update_dropped_bomb(game, scene->graph); }
void GameFrameSteps::update_bomb_beacon() { game_bomb::update_bomb_beacon(game, scene->graph); }
void GameFrameSteps::sync_ground_guns() { ground_guns::update_ground_guns(game, *scene, hub()); }
// Restoring smoke walls is skipped for an unseen window, but the cloud update still runs with the
// frame's dt, so clouds keep ageing while nobody sees them.
void GameFrameSteps::update_smoke_clouds() {
    if (!game.unseen_window) smoke_fire_updates::restore_smoke_walls(game, *scene);
    smoke_fire_updates::update_smoke_clouds(game, *scene, context.dt);
}
void GameFrameSteps::update_blast_indicators() {
    effect_lifetimes::update_blast_indicators(game, *scene, context.dt);
}
void GameFrameSteps::update_fire_zones() {
    smoke_fire_updates::update_fire_zones(game, *scene, hub(), context.dt);
}
void GameFrameSteps::update_effect_lifetimes() {
    effect_lifetimes::update_effect_lifetimes(game, *scene, hub(), context.dt);
}
void GameFrameSteps::spawn_local_shells() { shot_presentation::spawn_local_shells(game, scene->graph); }
void GameFrameSteps::spawn_local_muzzle_flash() { shot_presentation::spawn_local_muzzle_flash(game, scene->graph); }
void GameFrameSteps::spawn_local_tracers() { shot_presentation::spawn_local_tracers(game, scene->graph); }
// Replaces the collected sounds with this frame's; update_flyby_and_distant_shots consumes them.
void GameFrameSteps::present_remote_shots() {
    remote_shot_sounds = shot_presentation::present_remote_shots(game, *scene);
}
void GameFrameSteps::update_flyby_and_distant_shots() {
    flyby_sounds::play_shot_sounds(game, *scene, hub(), remote_shot_sounds);
    // Emptied once played, so that a second call without new shots repeats nothing.
    remote_shot_sounds.clear();
}
void GameFrameSteps::present_bullet_impacts() { bullet_impacts::present_bullet_impacts(game, *scene, hub()); }

}  // namespace client::presentation

namespace client::game_struct {

// The steps object lives for this one call, so the scene pointer and the collected shot sounds
// never carry over into the next frame. Lasting state belongs in the game object.
void Game::update_audio_and_vfx(quarn::PluginContext& context) {
    presentation::GameFrameSteps steps(*this, context);
    presentation::run_frame_steps(steps);
}

}  // namespace client::game_struct
