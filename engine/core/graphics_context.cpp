/*
 * Moves the engine's graphics context between its two states. Creation calls the constructor kept
 * in the parameters, builds a renderer on the back end it returns, and stores parameters, renderer
 * and window together. Destruction keeps only the parameters, refreshed from the live window, so
 * that a later creation starts from the window's last known settings. Plugins are told through two
 * separate calls, which neither transition makes itself.
 */
#include "engine/core/graphics_context.hpp"

#include <cmath>

#include "engine/core/engine.hpp"
#include "engine/core/renderer.hpp"
#include "graphics_gl/server.hpp"

namespace quarn {

// Wraps the OpenGL server in a callable; nothing is created until that callable is invoked with an
// event loop.
GraphicsServerConstructor::GraphicsServerConstructor()
    : GraphicsServerConstructor(Function([](const GraphicsContextParams& params, ActiveEventLoop& event_loop,
                                            WindowAttributes window_attributes, bool named_objects) {
          return quarn_gl::GlGraphicsServer::new_(params.vsync_mode, params.msaa_sample_count, event_loop,
                                                  std::move(window_attributes), named_objects);
      })) {}

InitializedGraphicsContext::InitializedGraphicsContext(GraphicsContextParams params, std::shared_ptr<Renderer> renderer,
                                                       std::unique_ptr<Window> window)
    : params(std::move(params)), renderer(std::move(renderer)), window(std::move(window)) {}

InitializedGraphicsContext::InitializedGraphicsContext(InitializedGraphicsContext&&) noexcept = default;
// Members move in declaration order, so an old renderer is released before the old window here
// too.
InitializedGraphicsContext& InitializedGraphicsContext::operator=(InitializedGraphicsContext&&) noexcept = default;

InitializedGraphicsContext::~InitializedGraphicsContext() {
    // Explicit resets are needed because members are destroyed in reverse order of declaration,
    // which would close the window first. After a move both pointers are null and the resets do
    // nothing.
    renderer.reset();
    window.reset();
}

WindowAttributes window_attributes_of(const Window& window, const WindowAttributes& previous) {
    WindowAttributes a = previous;
    a.title = window.title();
    a.inner_size = window.inner_size();
    a.position = window.outer_position();
    a.resizable = window.is_resizable();
    a.enabled_buttons = window.enabled_buttons();
    a.maximized = window.is_maximized();
    a.visible = window.is_visible();
    a.decorations = window.is_decorated();
    // Cleared first, so that increments copied from `previous` do not survive when the window
    // reports none.
    a.resize_increments.reset();
    if (const auto increments = window.resize_increments()) {
        // The reported increments are scaled to physical pixels and rounded: 5 by 10 at a scale of
        // 1.25 is 6.25 by 12.5, stored as 6 by 13.
        const double scale = window.scale_factor();
        a.resize_increments = PhysicalSize{std::uint32_t(std::lround(increments->first * scale)),
                                           std::uint32_t(std::lround(increments->second * scale))};
    }
    return a;
}

std::expected<void, EngineError> Engine::initialize_graphics_context(ActiveEventLoop& event_loop) {
    auto* uninitialized = std::get_if<GraphicsContext::Uninitialized>(&graphics_context.state);
    if (!uninitialized) return std::unexpected(EngineError{EngineError::Custom{"Graphics context is already initialized!"}});
    const GraphicsContextParams& params = uninitialized->params;

    // A failure here or in the renderer leaves the state uninitialized with its parameters intact,
    // so the call can be repeated.
    auto created = params.graphics_server_constructor(params, event_loop, params.window_attributes, params.named_objects);
    if (!created) return std::unexpected(EngineError{EngineError::Renderer{std::move(created).error()}});
    auto [window, backend] = std::move(*created);

    auto renderer = Renderer::new_(std::move(backend), window->inner_size(), *resource_manager);
    // The window closes with `window` on the way out.
    if (!renderer) return std::unexpected(EngineError{EngineError::Renderer{std::move(renderer).error()}});

    // `params` refers into the state that the next assignment replaces, hence the copy.
    GraphicsContextParams kept = params;
    graphics_context.state = InitializedGraphicsContext(std::move(kept), std::move(*renderer), std::move(window));
    return {};
}

std::expected<void, EngineError> Engine::destroy_graphics_context() {
    auto* initialized = graphics_context.initialized();
    if (!initialized) return std::unexpected(EngineError{EngineError::Custom{"Graphics context is already destroyed!"}});
    GraphicsContextParams params = initialized->params;
    // Must be read while the window still exists; the state assignment below destroys it.
    params.window_attributes = window_attributes_of(*initialized->window, initialized->params.window_attributes);
    // Renderer, back end, then the window, as the context's destructor has it.
    graphics_context.state = GraphicsContext::Uninitialized{std::move(params)};
    return {};
}

void Engine::handle_graphics_context_created_by_plugins(float dt, ActiveEventLoop& event_loop, float& lag) {
    if (!plugins_enabled) return;
    // The event loop goes in as a window target, so an exit asked through that controller reaches
    // this loop.
    call_plugins("on_graphics_context_initialized", LoopController::window_target(event_loop), dt, lag,
                 [](Plugin& plugin, PluginContext& context) { return plugin.on_graphics_context_initialized(context); });
}

void Engine::handle_graphics_context_destroyed_by_plugins(float dt, ActiveEventLoop& event_loop, float& lag) {
    if (!plugins_enabled) return;
    call_plugins("on_graphics_context_destroyed", LoopController::window_target(event_loop), dt, lag,
                 [](Plugin& plugin, PluginContext& context) { return plugin.on_graphics_context_destroyed(context); });
}

}  // namespace quarn
