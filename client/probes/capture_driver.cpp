// The per-frame driver of the probe capture: hide what must not be in the
// faces, stand the camera at each probe, wait, read back, write, and after
// each pass rebuild the cube maps from the new files.
#include <cmath>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "client/core/game_struct.hpp"
#include "client/core/ui_access.hpp"
#include "client/util/exit_process.hpp"
#include "client/probes/capture_ibl.hpp"
#include "client/probes/hdri_probes.hpp"
#include "engine/core/graphics_context.hpp"
#include "engine/core/renderer.hpp"
#include "engine/renderer/render_data_container.hpp"
#include "foundation/graphics/frame_buffer.hpp"
#include "foundation/graphics/gpu_texture.hpp"
#include "engine/core/scene_container.hpp"
#include "engine/core/user_interfaces.hpp"
#include "engine/scene/camera.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"

namespace client::game_struct {
namespace {

constexpr std::string_view LOG_CAPTURE_DRIVER = "client::game_misc";
// A quarter turn in radians.
constexpr float kFaceFov = 1.5707964f;

// Hiding is repeated on every tick of the capture, so without this search the same widget could be
// listed again and again.
template <class List, class Handle>
void remember(List& list, Handle h) {
    for (const auto& x : list)
        if (x == h) return;
    list.push_back(h);
}

void hide_node(quarn::Graph& graph, NodeHandle h, CaptureIblState& state) {
    quarn::Node* node = graph.try_get(h);
    if (!node) return;
    // Nodes that were hidden already are not listed, so the restore at the end does not reveal
    // them. One shown again between ticks is hidden again.
    if (node->base().visibility()) {
        remember(state.hidden_nodes, h);
        node->base_mut().set_visibility(false);
    }
}

void hide_widget(quarn::UiContext& ui, WidgetHandle w, CaptureIblState& state) {
    if (w.is_none()) return;
    const quarn::Widget* widget = ui.tree().get(w);
    // Unlike a missing node, a widget not found in the tree is listed too, and is set visible at
    // the end.
    if (!widget || widget->layout.visible) remember(state.hidden_widgets, w);
    ui_access::set_visible(ui, w, false);
}

std::string_view kind_name(quarn::TextureShape::Kind kind) {
    switch (kind) {
        case quarn::TextureShape::Kind::Line: return "Line";
        case quarn::TextureShape::Kind::Rectangle: return "Rectangle";
        case quarn::TextureShape::Kind::Cube: return "Cube";
        case quarn::TextureShape::Kind::Volume: return "Volume";
    }
    // Reached just by a value outside the enum.
    return "?";
}

}  // namespace

// Takes the finished frame of the game's scene, cuts and scales it to one square face and writes
// it to `path`. The checks come in the order of use, and the code after each relies on quarn::stop
// not returning.
void Game::capture_window_to_path(quarn::PluginContext& context, const std::string& path) {
    quarn::InitializedGraphicsContext* graphics = context.graphics_context.initialized();
    if (!graphics) {
        quarn::log::debug(LOG_CAPTURE_DRIVER, "CAPTURE_IBL: graphics context not yet initialized, skipping frame");
        return;
    }
    // The folder step.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare file name has an empty parent path, and then there is no folder to make.
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        // A folder that already exists is no error, so this can run for each face.
        if (ec)
            quarn::stop(fmt::format("FATAL: --capture-ibl cannot create '{}': {}", folder.string(),
                                    fmt::format("Os {{ code: {}, kind: {}, message: \"{}\" }}", ec.value(),
                                                ec.category().name(), ec.message())));
    }
    const quarn::SceneRenderData* data = graphics->renderer->scene_render_data(scene);
    if (!data)
        quarn::stop(fmt::format("FATAL: --capture-ibl found no render data for scene [Idx: {}; Gen: {}] — the scene "
                                "must have been rendered at least once before capture",
                                scene.index, scene.generation));
    const auto& texture = data->scene_data.ldr_scene_frame_texture();
    const quarn::TextureShape shape = texture ? texture->kind() : quarn::TextureShape{};
    if (shape.kind != quarn::TextureShape::Kind::Rectangle)
        quarn::stop(fmt::format("FATAL: --capture-ibl expected a rectangular LDR frame texture, got {}",
                                kind_name(shape.kind)));
    // A missing frame buffer and a failed read both end as an empty result and share one message.
    const auto pixels = data->scene_data.ldr_scene_frame_buffer
                            ? data->scene_data.ldr_scene_frame_buffer->read_pixels(quarn::ReadTarget::Color)
                            : std::nullopt;
    if (!pixels) quarn::stop("FATAL: --capture-ibl could not read the LDR scene framebuffer");
    // Four bytes a pixel, so 1920x1080 must give 8294400. The cast comes first so that the product
    // is formed in size_t. The size is checked before the crop takes the pixels by width and
    // height.
    const std::size_t expected = std::size_t(shape.width) * shape.height * 4;
    if (pixels->size() != expected)
        quarn::stop(fmt::format("FATAL: --capture-ibl readback gave {} bytes, expected {} for {}x{} RGBA8",
                                pixels->size(), expected, shape.width, shape.height));
    // A cube face is square and the frame need not be, so the crop comes before the scaling;
    // scaling first would squeeze the picture.
    const capture_ibl::RgbImage face = capture_ibl::resample_catmull_rom(
        capture_ibl::crop_readback(*pixels, shape.width, shape.height,
                                   capture_ibl::centre_crop(shape.width, shape.height)),
        capture_ibl::kFaceSize, capture_ibl::kFaceSize);
    capture_ibl::write_jpeg_atomically(path, face, "FATAL: cannot create '{}': {}",
                                       "FATAL: JPEG encode failed for '{}': {}");
    quarn::log::info(LOG_CAPTURE_DRIVER, "CAPTURE_IBL: wrote {}", path);
}

// One call does one small step: it sets the pose of the current face, then either counts down a
// waiting frame or writes the face and moves on. Faces turn fastest, then probes, then passes.
void Game::tick_capture_ibl(quarn::PluginContext& context) {
    // 1, 2.
    if (!capture_ibl_state || scene.is_none()) return;
    quarn::Scene* scene_ptr = context.scenes.try_get(scene);
    if (!scene_ptr) return;
    if (game_state != GameState::Playing) {
        // `started` is set once the first face is through, so before that a game not yet in play
        // just postpones the capture, with the state untouched.
        if (capture_ibl_state->started)
            quarn::stop(fmt::format("FATAL: --capture-ibl left the Playing state mid-capture (now {}). Remaining cube "
                                    "faces would capture whatever replaced the scene and overwrite the good ones — "
                                    "refusing to continue.",
                                    variant_names(game_state)[std::size_t(game_state)]));
        return;
    }
    // 3, 4: the HUD, then the state taken out.
    CaptureIblState state = std::move(*capture_ibl_state);
    // A moved-from optional still holds a value, so it is emptied by hand. From here on, each
    // return that should continue the capture has to move `state` back in; the final path does
    // not, and that is what ends it.
    capture_ibl_state.reset();
    quarn::UiContext& ui = ui_access::first_user_interface(context.user_interfaces);
    hide_widget(ui, crosshair.image, state);
    for (const WidgetHandle w : hud_handles) hide_widget(ui, w, state);
    hide_widget(ui, overlay_bg, state);
    hide_widget(ui, buy_menu_panel, state);
    // 5: what the faces must not show.
    quarn::Scene& s = *scene_ptr;
    quarn::Graph& graph = s.graph;
    hide_node(graph, viewmodel.weapon_model, state);
    for (const auto* list : {&debug_ibl_balls, &bomb_zone_red_indicators, &bomb_zone_blue_indicators, &spawn_markers})
        for (const NodeHandle h : *list) hide_node(graph, h, state);
    for (const SkyLabel& label : sky_labels) hide_node(graph, label.sprite, state);
    // 6: the first pass sees no probe lighting.
    if (state.pass == 0) {
        // Cleared on each tick of pass 0. From pass 1 on the probes are left alone, so that the
        // light gathered in the pass before can show in the new faces.
        s.active_hdri_probes = {};
        s.hdri_probe_blend = 0.0f;
    }
    // 7: the viewer.
    const CaptureIblState::Probe& probe = state.probes[state.current_probe];
    // The player is moved to the probe along with the camera, and stopped so that leftover speed
    // does not carry him off.
    player.state.position = probe.capture_position;
    player.state.velocity = glm::vec3(0.0f);
    if (quarn::Node* eye = graph.try_get(camera)) {
        const glm::quat rotation = capture_ibl::face_rotation(state.current_face);
        auto& transform = eye->base_mut().local_transform_mut();
        // Written just when different, as the same pose is asked for on every waiting tick.
        if (*transform.position() != probe.capture_position) transform.set_position(probe.capture_position);
        if (*transform.rotation() != rotation) transform.set_rotation(rotation);
        // 8: a 90-degree view is exactly one cube face.
        if (auto* cam = eye->cast<quarn::Camera>()) {
            if (const auto* perspective = std::get_if<quarn::PerspectiveProjection>(&cam->projection())) {
                // Saved once: on the next tick the camera already has the capture's angle, and
                // saving again would lose the player's own.
                if (!state.saved_fov) state.saved_fov = perspective->fov;
                // Exact comparison works here because the value stored earlier is this same
                // constant.
                if (perspective->fov != kFaceFov) {
                    // Copying the whole projection keeps its other values and changes the angle
                    // alone.
                    quarn::PerspectiveProjection changed = *perspective;
                    changed.fov = kFaceFov;
                    cam->set_projection(changed);
                }
            }
        }
    }
    // 9: let the new pose render for a while.
    if (state.wait_frames > 0) {
        // With 3 left, three ticks return here and the fourth takes the face. The pose set above
        // has not been drawn yet in this tick, so reading at once would give the view before it.
        state.wait_frames -= 1;
        capture_ibl_state = std::move(state);
        return;
    }
    // 10: the face.
    capture_window_to_path(context, capture_ibl::face_file(state.map_dir, probe.name,
                                                            capture_ibl::kFaceViews[state.current_face].name)
                                        .string());
    // 11: advance.
    state.started = true;
    // After the sixth face of probe 0 comes face 0 of probe 1.
    state.current_face += 1;
    if (state.current_face == 6) {
        state.current_face = 0;
        state.current_probe += 1;
    }
    const std::size_t probe_count = state.probes.size();
    if (state.current_probe < probe_count) {
        // The camera turns to the next face on the next tick, so the wait has to start anew for
        // each face.
        state.wait_frames = capture_ibl::kWaitFrames;
        capture_ibl_state = std::move(state);
        return;
    }
    // 12: a pass is complete.
    if (state.pass + 1 < capture_ibl::kPasses) {
        quarn::log::info(LOG_CAPTURE_DRIVER,
                         "CAPTURE_IBL: pass {} complete ({} probes × 6 faces). Reloading cubes from disk for next pass...",
                         state.pass, probe_count);
        // The faces on disk are complete at this point. Reloading before the pass number rises
        // gives the next pass the cubes this one wrote.
        if (hdri_probes) hdri_probes::reload_cubemaps(hdri_probes->markers, s.hdri_probes, state.map_dir);
        state.current_probe = 0;
        state.current_face = 0;
        state.wait_frames = capture_ibl::kWaitFrames;
        // Passes count from 0: if kPasses were 2, pass 0 would come through here and pass 1 would
        // go on to the finish.
        state.pass += 1;
        capture_ibl_state = std::move(state);
        return;
    }
    quarn::log::info(LOG_CAPTURE_DRIVER, "CAPTURE_IBL: all {} pass(es) complete ({} probes × 6 faces each). Stitching equirects...",
                     capture_ibl::kPasses, probe_count);
    // Runs after the last pass, so the stitched pictures are made from its faces and not from
    // those of an earlier pass.
    if (config.capture_ibl_equirect)
        for (const auto& p : state.probes) capture_ibl::stitch_probe(state.map_dir, p.name);
    // The last pass skipped the reload above, so its cubes are loaded here for the game that may
    // follow.
    if (hdri_probes) hdri_probes::reload_cubemaps(hdri_probes->markers, s.hdri_probes, state.map_dir);
    // Everything hidden comes back, and the player's own field of view.
    for (const WidgetHandle w : state.hidden_widgets) ui_access::set_visible(ui, w, true);
    // A node may have been removed since it was hidden, so each handle is looked up again.
    for (const NodeHandle h : state.hidden_nodes)
        if (quarn::Node* node = graph.try_get(h)) node->base_mut().set_visibility(true);
    // An explicitly asked-for capture ends the process here; the field of view is put back just
    // for a run that goes on into play.
    if (config.capture_ibl) {
        quarn::log::info(LOG_CAPTURE_DRIVER, "CAPTURE_IBL: explicit flag, done, exiting");
        client::exit_process(0);
    }
    // Empty if the camera never had a perspective projection during the capture, and then there is
    // nothing to put back.
    if (state.saved_fov)
        if (quarn::Node* eye = graph.try_get(camera))
            if (auto* cam = eye->cast<quarn::Camera>())
                if (const auto* perspective = std::get_if<quarn::PerspectiveProjection>(&cam->projection())) {
                    quarn::PerspectiveProjection restored = *perspective;
                    restored.fov = *state.saved_fov;
                    cam->set_projection(restored);
                }
    // The state was not moved back, so the next tick returns at its first check.
    quarn::log::info(LOG_CAPTURE_DRIVER, "CAPTURE_IBL: auto-trigger complete, dropping into gameplay");
}

}  // namespace client::game_struct
