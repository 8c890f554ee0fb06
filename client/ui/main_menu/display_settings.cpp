/*
 * Applies window mode, vsync and FXAA from the settings, and brings a windowed window to its size
 * over several passes. Applying the settings only records the wanted size in the game's pending
 * resize; the step function then requests it once per call until the window reports that size or
 * the passes run out. Vsync goes through a setter passed in by the caller, so the apply step does
 * not depend on the graphics back end.
 */
#include "client/ui/main_menu/display_settings.hpp"

#include <memory>

#include "client/core/game_display.hpp"
#include "client/core/game_struct.hpp"
#include "client/startup/window_fit.hpp"
#include "client/ui/main_menu/menu_lines.hpp"
#include "engine/core/renderer.hpp"
#include "foundation/graphics/window.hpp"
#include "foundation/log/log.hpp"
#include "graphics_gl/server.hpp"

namespace client::ui::main_menu {

namespace {

// Upper limit on size requests for one resize before the window's actual size is accepted.
constexpr std::uint8_t RESIZE_PASSES = 60;

// Indexes the names by enum value, so their order must match the order of the enumerators.
std::string_view vsync_name(VsyncMode m) { return variant_names(m)[std::size_t(m)]; }

}  // namespace

VsyncSetter renderer_vsync(quarn::Renderer* renderer) {
    std::shared_ptr<quarn_gl::GlGraphicsServer> gl;
    // A missing renderer and a server of another type both leave the pointer empty and share the
    // refusing setter below.
    if (renderer) gl = std::dynamic_pointer_cast<quarn_gl::GlGraphicsServer>(renderer->backend);
    if (!gl)
        return [](VsyncMode) -> std::expected<void, std::string> {
            return std::unexpected(std::string("renderer graphics server is not GlGraphicsServer — live vsync reapply "
                                               "only implemented for the GL backend"));
        };
    // The setter holds a shared pointer, so the graphics server lives at least as long as the
    // setter does.
    return [gl](VsyncMode mode) { return gl->try_set_vsync(std::uint8_t(mode)); };
}

void apply_display_settings(game_struct::Game& game, quarn::Window& window, quarn::Renderer* renderer,
                            const VsyncSetter& set_vsync) {
    GameSettings& settings = game.settings;
    // A size on the command line keeps its window at that size, as the switch
    // into play does: bot clients would otherwise grow to the host's screen.
    const auto& asked = game.config.resolution_override;
    // A background window or a size from the command line forces Windowed without touching the
    // saved mode.
    const WindowMode mode = game.config.background_window || asked ? WindowMode::Windowed : settings.window_mode;
    const SizePair size = asked ? SizePair{asked->first, asked->second} : settings.resolution;
    window.set_fullscreen(game_display::desired_fullscreen(window, mode, settings.monitor_index, size[0], size[1]));
    if (mode == WindowMode::Windowed) {
        window.set_maximized(false);
        const std::optional<quarn::Monitor> monitor = window.current_monitor();
        const SizePair fitted = window_fit::fit_to_display(size, monitor ? window.usable_area(*monitor) : std::nullopt);
        // Replaces any resize still under way, so the new target starts with the full number of
        // passes.
        game.pending_windowed_resize = PendingWindowedResize{fitted, RESIZE_PASSES};
    }
    // A driver that refuses keeps its interval; the setting stays for the next start.
    if (auto applied = set_vsync(settings.vsync); !applied) {
        quarn::log::warn(LOG_TARGET, "Vsync {} could not be applied, the setting stays: {}", vsync_name(settings.vsync),
                         applied.error());
    } else {
        quarn::log::info(LOG_TARGET, "Applied vsync: {}", vsync_name(settings.vsync));
    }
    if (renderer) {
        // The current quality settings are copied and handed back whole, so that only FXAA
        // changes.
        quarn::QualitySettings quality = renderer->quality_settings();
        quality.fxaa_enabled = settings.fxaa;
        // A failed reapply keeps the renderer drawing as before.
        (void)renderer->set_quality_settings(quality);
    }
    quarn::log::info(LOG_TARGET, "Applied FXAA: {}", settings.fxaa ? "on" : "off");
}

// Call only while a resize is pending, as the optional is read unchecked. The pending reference
// points into it and must not be used after the reset.
void step_windowed_resize(game_struct::Game& game, quarn::Window& window) {
    PendingWindowedResize& pending = *game.pending_windowed_resize;
    const quarn::PhysicalSize inner = window.inner_size();
    const quarn::PhysicalSize target{pending.target[0], pending.target[1]};
    if (inner == target) {
        game.pending_windowed_resize.reset();
        quarn::log::info(LOG_TARGET, "Windowed resize reached target {}x{} (physical)", inner.width, inner.height);
        return;
    }
    // The request is repeated on each pass while the size differs. With 60 passes, the 61st call
    // that still finds another size gives up and goes on below.
    if (pending.frames_remaining > 0) {
        if (window.is_maximized()) window.set_maximized(false);
        window.request_inner_size(target);
        --pending.frames_remaining;
        return;
    }
    // The saved size follows the window only when the window was sized by it.
    if (game.settings.window_mode == WindowMode::Windowed && !game.config.resolution_override && inner.width > 0 &&
        inner.height > 0) {
        game.settings.resolution = {inner.width, inner.height};
        quarn::log::warn(LOG_TARGET,
                         "Window manager refused inner-size request {}x{}; keeping actual {}x{} and updating saved "
                         "resolution",
                         target.width, target.height, inner.width, inner.height);
    }
    game.pending_windowed_resize.reset();
}

}  // namespace client::ui::main_menu
