/*
 * Brings the scene up to the moment a frame is drawn, which rarely falls exactly on a fixed step.
 * Game::before_rendering measures the time since the last frame, feeds it to the frame statistics
 * and the fading camera error, and updates the shader values. It then poses the rigs between their
 * two recorded snapshots, one step in the past, and places the living player's camera between
 * ticks. Remote players come last, with the same clock reading as the camera.
 */
#include "client/core/before_rendering.hpp"

#include <cmath>

#include <glm/geometric.hpp>

#include "client/core/game_struct.hpp"
#include "engine/core/graphics_context.hpp"
#include "engine/core/plugin.hpp"
#include "engine/core/scene_container.hpp"
#include "engine/renderer/color_grade.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/material/material.hpp"
#include "game/character/bone_math.hpp"

namespace client::before_rendering {

// The vector is trimmed before the push and the deque after it, yet both settle at their bounds of
// 500 and 60 entries, oldest first.
void record_frame_time(std::vector<float>& frame_times, VecDeque<float>& sparkline, float dt) {
    if (frame_times.size() >= FRAME_TIMES_KEPT) frame_times.erase(frame_times.begin());
    frame_times.push_back(dt);
    sparkline.push_back(dt);
    if (sparkline.size() > SPARKLINE_KEPT) sparkline.pop_front();
}

// An error of 0.5 m with dt 0.01 shrinks by 0.16 to 0.34 m.
glm::vec3 decay_render_error(glm::vec3 error, float dt) {
    const float e = glm::length(error);
    // The negated comparison is also true for a NaN length, so a broken error resets to zero
    // instead of persisting. It also keeps the division by e below away from zero.
    if (!(e > 0.00001f)) return glm::vec3(0.0f);
    const float step = RENDER_ERROR_DECAY_MPS * dt;
    // A NaN step removes the whole error, and min stops a long frame from overshooting to the
    // other side.
    const float s = std::isnan(step) ? e : std::min(e, step);
    return error - error * (s / e);
}

// Expects unit quaternions. A quaternion and its negative are the same rotation, so flipping q1
// when the dot product is negative picks the shorter arc.
glm::quat shortest_slerp(glm::quat q0, glm::quat q1, float t) {
    float d = glm::dot(q0, q1);
    if (d < 0.0f) q1 = -q1, d = -d;
    // Rounding can push the dot product past 1, where acos gives NaN, and at exactly 1 the sine
    // below would be a zero divisor.
    if (d >= 1.0f) return q0;
    const float angle = std::acos(d);
    const float s = std::sin(angle);
    return q0 * (std::sin((1.0f - t) * angle) / s) + q1 * (std::sin(t * angle) / s);
}

// Divides by the fixed step of 1/192 s, not by the measured gap between the records. Drawn 2.6 ms
// after the older pose, the fraction is about 0.5. It stays within 0 and 1, so a late record holds
// the newest pose and is not extrapolated.
std::optional<float> pose_fraction(const game::character::BoneSnapshot& snapshot, quarn::Instant drawn_at) {
    if (!snapshot.prev_time) return std::nullopt;
    const double since =
        drawn_at > *snapshot.prev_time ? std::chrono::duration<double>(drawn_at - *snapshot.prev_time).count() : 0.0;
    return float(std::min(1.0, since / (1.0 / 192.0)));
}

void apply_interpolated_pose(quarn::Graph& graph, const game::character::BoneSnapshot& snapshot, float t) {
    // When keep is zero the older sample is left out of the sums altogether, because a non-finite
    // value times zero would still give NaN.
    const float keep = 1.0f - t;
    for (std::size_t i = 0; i < snapshot.bones.size(); ++i) {
        const auto bone = snapshot.bones[i];
        if (!graph.is_valid_handle(bone)) continue;
        const glm::vec3 position =
            keep == 0.0f ? snapshot.curr_pos[i] * t : snapshot.prev_pos[i] * keep + snapshot.curr_pos[i] * t;
        const glm::vec3 scale =
            keep == 0.0f ? snapshot.curr_scale[i] * t : snapshot.prev_scale[i] * keep + snapshot.curr_scale[i] * t;
        game::character::set_local_position(graph, bone, position);
        game::character::set_local_rotation(graph, bone, shortest_slerp(snapshot.prev_rot[i], snapshot.curr_rot[i], t));
        game::character::set_local_scale(graph, bone, scale);
    }
}

}  // namespace client::before_rendering

namespace client::game_struct {

namespace {

void set_shader_values(const CustomShaderSystem& system, float time, std::uint32_t frame) {
    for (const auto& material : system.animated) {
        quarn::ResourceDataRef<quarn::MaterialAsset> data(material.lock());
        // A material whose data is not available is passed over, and the others still get their
        // values.
        if (!data) continue;
        (void)data->set_property("properties", "time", quarn::MaterialValue(time));
        (void)data->set_property("properties", "frameCounter", quarn::MaterialValue(frame));
    }
}

void set_viewport_pixels(const CustomShaderSystem& system, glm::vec2 size) {
    for (const auto& material : system.animated) {
        quarn::ResourceDataRef<quarn::MaterialAsset> data(material.lock());
        if (!data) continue;
        (void)data->set_property("properties", "viewportPixels", quarn::MaterialValue(size));
    }
}

}  // namespace

// The work up to step 4 needs no scene, so colour settings, frame times and shader values keep
// updating while none is loaded.
quarn::GameResult Game::before_rendering(quarn::PluginContext& context) {
    using namespace before_rendering;
    // 1: colour settings into this frame's tone mapping.
    quarn::color_grade::set_world_saturation(settings.world_saturation);
    quarn::color_grade::set_world_brightness(settings.world_brightness);
    // 2-3: frame counting and times; the camera's error decays here.
    fps_frame_count += 1;
    const quarn::Instant now = services.clock->now();
    if (last_frame_wall) {
        const float dt = now > *last_frame_wall ? std::chrono::duration<float>(now - *last_frame_wall).count() : 0.0f;
        // If the clock has not advanced, the frame adds no zero entry to the statistics.
        if (dt > 0.0f) {
            record_frame_time(frame_times, frame_time_sparkline, dt);
            local_render_error = decay_render_error(local_render_error, dt);
        }
    }
    last_frame_wall = now;
    menu_drawn_look = menu_look;
    // Only a drawn frame reads the sway, so a hidden window's waits for one.
    if (unseen_window) set_foliage_sway_time();
    // 4: per-frame values of the custom map shaders.
    if (custom_shaders) {
        CustomShaderSystem& shaders = *custom_shaders;
        if (!shaders.animated.empty()) {
            const quarn::Instant at = services.clock->now();
            const float since = at > shaders.start ? std::chrono::duration<float>(at - shaders.start).count() : 0.0f;
            // Wrapping every hour keeps the float small enough for smooth fractions of a second:
            // 3725 s becomes 125. The materials get the frame counter as it was before this
            // frame's increment.
            set_shader_values(shaders, std::fmod(since, 3600.0f), shaders.frame_counter);
        }
        shaders.frame_counter += 1;
        if (const auto* graphics = context.graphics_context.initialized(); graphics && graphics->window) {
            const quarn::PhysicalSize size = graphics->window->inner_size();
            // A window with a zero side leaves the last usable size in the materials.
            if (size.width != 0 && size.height != 0 && !shaders.animated.empty())
                set_viewport_pixels(shaders, glm::vec2(float(size.width), float(size.height)));
        }
    }
    // 5
    if (scene.is_none()) return {};
    quarn::Graph& graph = context.scenes[scene].graph;
    // 6: each rig one step behind its newest recorded pose.
    if (character_manager && !character_manager->characters.empty()) {
        const quarn::Instant at = services.clock->now();
        // Guards the subtraction below: within the clock's first step, going one step back would
        // land before its epoch. The rig is then drawn at its older pose.
        const bool can_step_back = at.time_since_epoch() >= ONE_STEP;
        for (auto& [id, rig] : character_manager->characters) {
            // Held while nobody watched: posed now for this frame.
            if (rig.held_pose) {
                pose_held_rig(graph, id, rig);
                continue;
            }
            const game::character::BoneSnapshot& snapshot = rig.bone_snapshot;
            // One recorded pose is not enough to blend, so the rig keeps its current transforms.
            // The check must also precede the dereference on the next line.
            if (!snapshot.prev_time) continue;
            const quarn::Instant drawn_at = can_step_back ? at - ONE_STEP : *snapshot.prev_time;
            if (const auto t = pose_fraction(snapshot, drawn_at)) apply_interpolated_pose(graph, snapshot, *t);
        }
    }
    // 7: the living player's camera between its last two ticks.
    const quarn::Instant now2 = services.clock->now();
    if (spectator_mode == SpectatorMode::None && player.state.is_alive && last_physics_time &&
        graph.is_valid_handle(camera)) {
        const float since =
            now2 > *last_physics_time ? std::chrono::duration<float>(now2 - *last_physics_time).count() : 0.0f;
        // Capped at 1, so when a tick is late the camera waits at the newest one.
        const float alpha = std::min(1.0f, since / CAMERA_STEP_S);
        const CameraPose pose = alive_camera_pose(alpha);
        game::character::set_local_position(graph, camera, pose.position);
        game::character::set_local_rotation(graph, camera, pose.rotation);
    }
    // 8
    place_remote_players(now2, graph);
    return {};
}

}  // namespace client::game_struct
