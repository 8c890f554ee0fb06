#pragma once
// The application window as the engine and the graphics back end share it:
// the description a window is created from, and the live window's readers
// that let a lost window come back as it was.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace quarn {

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PhysicalSize&) const = default;
};

struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};

// Which title-bar buttons are enabled.
struct WindowButtons {
    bool close = true;
    bool minimize = true;
    bool maximize = true;
    bool operator==(const WindowButtons&) const = default;
};

// What a window is created with. Sizes and positions are physical pixels;
// absent means the window system chooses.
struct WindowAttributes {
    std::string title = "Tarvex";
    std::optional<PhysicalSize> inner_size;
    std::optional<PhysicalSize> min_inner_size;
    std::optional<PhysicalSize> max_inner_size;
    std::optional<PhysicalPosition> position;
    bool resizable = true;
    WindowButtons enabled_buttons;
    bool maximized = false;
    bool visible = true;
    bool decorations = true;
    bool fullscreen = false;
    bool transparent = false;
    std::optional<PhysicalSize> resize_increments;

    bool operator==(const WindowAttributes&) const = default;
};

class Window {
public:
    virtual ~Window() = default;
    // Width and height of the drawable area in physical pixels.
    virtual PhysicalSize inner_size() const = 0;
    // Asks for one redraw event from the event loop.
    virtual void request_redraw() = 0;

    virtual std::string title() const = 0;
    virtual PhysicalPosition outer_position() const = 0;
    virtual bool is_resizable() const = 0;
    virtual WindowButtons enabled_buttons() const = 0;
    virtual bool is_maximized() const = 0;
    virtual bool is_visible() const = 0;
    virtual bool is_decorated() const = 0;
    // In logical units; absent when none are set.
    virtual std::optional<std::pair<double, double>> resize_increments() const = 0;
    virtual double scale_factor() const = 0;
};

// The event loop while it runs; lent to the handler with every event and to
// the code that creates windows.
class ActiveEventLoop {
public:
    virtual ~ActiveEventLoop() = default;
    // Asks the event loop to end after the current event.
    virtual void exit() = 0;
    // The loop keeps delivering events without waiting for new ones.
    virtual void set_control_flow_poll() = 0;
};

}  // namespace quarn
