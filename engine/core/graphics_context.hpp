#pragma once
// The engine's graphics context: uninitialized with the parameters the next
// window is made from, or initialized with the window, its graphics back
// end and the renderer on it. The window loop creates and drops it.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "foundation/graphics/backend.hpp"
#include "foundation/graphics/graphics_error.hpp"
#include "foundation/graphics/window.hpp"

namespace quarn {

class Renderer;
struct GraphicsContextParams;

using CreatedGraphicsServer = std::pair<std::unique_ptr<Window>, std::shared_ptr<GraphicsBackend>>;

// Makes the window and the graphics back end. Copies share one callable.
class GraphicsServerConstructor {
public:
    using Function = std::function<std::expected<CreatedGraphicsServer, GraphicsError>(
        const GraphicsContextParams& params, ActiveEventLoop& event_loop, WindowAttributes window_attributes,
        bool named_objects)>;

    // The OpenGL server.
    GraphicsServerConstructor();
    explicit GraphicsServerConstructor(Function function)
        : function_(std::make_shared<const Function>(std::move(function))) {}

    std::expected<CreatedGraphicsServer, GraphicsError> operator()(const GraphicsContextParams& params,
                                                                   ActiveEventLoop& event_loop,
                                                                   WindowAttributes window_attributes,
                                                                   bool named_objects) const {
        return (*function_)(params, event_loop, std::move(window_attributes), named_objects);
    }

private:
    std::shared_ptr<const Function> function_;
};

struct GraphicsContextParams {
    WindowAttributes window_attributes;
    GraphicsServerConstructor graphics_server_constructor;
    std::optional<std::uint8_t> msaa_sample_count;
    bool named_objects = false;
    // 0 off, 1 on, 2 adaptive.
    std::uint8_t vsync_mode = 0;
};

struct InitializedGraphicsContext {
    GraphicsContextParams params;
    std::shared_ptr<Renderer> renderer;
    std::unique_ptr<Window> window;
    // Set by a plugin whose picture changes only when it says so: the idle
    // pass then asks for no frame and the loop does not wake for the cap.
    bool frames_on_request = false;
    // A window whose pictures nobody looks at: a frame sooner than this
    // after the last drawn one runs its hooks but draws nothing, unless a
    // screenshot waits for it. Zero draws every frame.
    std::chrono::nanoseconds drawn_frame_interval{0};

    InitializedGraphicsContext(GraphicsContextParams params, std::shared_ptr<Renderer> renderer,
                               std::unique_ptr<Window> window);
    InitializedGraphicsContext(InitializedGraphicsContext&&) noexcept;
    InitializedGraphicsContext& operator=(InitializedGraphicsContext&&) noexcept;
    // The renderer (and with it the back end and its context) before the
    // window they draw to.
    ~InitializedGraphicsContext();
};

struct GraphicsContext {
    struct Uninitialized {
        GraphicsContextParams params;
    };

    std::variant<Uninitialized, InitializedGraphicsContext> state;

    bool is_initialized() const { return std::holds_alternative<InitializedGraphicsContext>(state); }
    InitializedGraphicsContext* initialized() { return std::get_if<InitializedGraphicsContext>(&state); }
    const InitializedGraphicsContext* initialized() const { return std::get_if<InitializedGraphicsContext>(&state); }
};

// The description of a live window: what it can report read from it, every
// other setting from `previous`.
WindowAttributes window_attributes_of(const Window& window, const WindowAttributes& previous);

}  // namespace quarn
