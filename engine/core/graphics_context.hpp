#pragma once
// The engine's graphics context: uninitialized with the parameters the
// application gave, or initialized with the window and the renderer. The
// window layer creates and destroys it; the engine core only asks which
// state it is in, the window's size, and for redraws.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace quarn {

class Renderer;

struct GraphicsContextParams {
    std::optional<std::uint8_t> msaa_sample_count;
    bool named_objects = false;
    std::uint8_t vsync_mode = 0;
};

class Window {
public:
    virtual ~Window() = default;
    // Width and height of the drawable area in physical pixels.
    virtual std::pair<std::uint32_t, std::uint32_t> inner_size() const = 0;
    virtual void request_redraw() = 0;
};

struct InitializedGraphicsContext {
    GraphicsContextParams params;
    std::shared_ptr<Renderer> renderer;
    std::unique_ptr<Window> window;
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

}  // namespace quarn
