#pragma once
// The application window as the engine and the graphics back end share it:
// the description a window is created from, and the live window's readers
// that let a lost window come back as it was.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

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
    // Borderless full screen on the current monitor.
    bool fullscreen = false;
    bool transparent = false;
    // Whether the new window takes the input focus.
    bool active = true;
    std::optional<PhysicalSize> resize_increments;

    bool operator==(const WindowAttributes&) const = default;
};

// How the cursor is held: free, kept inside the window, or locked in place
// (relative motion only).
enum class CursorGrabMode : std::uint8_t { None, Confined, Locked };

// A monitor in the system's list: its position there and its name, when it
// reports one.
struct Monitor {
    std::uint32_t index = 0;
    std::optional<std::string> name;
    bool operator==(const Monitor&) const = default;
};

struct VideoMode {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t refresh_rate_millihertz = 0;
    std::uint16_t bit_depth = 0;
    Monitor monitor;
    bool operator==(const VideoMode&) const = default;
};

// A fullscreen request; std::nullopt in its place means windowed.
struct Fullscreen {
    // On the given monitor, or the window's current one.
    struct Borderless {
        std::optional<Monitor> monitor;
        bool operator==(const Borderless&) const = default;
    };
    struct Exclusive {
        VideoMode mode;
        bool operator==(const Exclusive&) const = default;
    };
    std::variant<Borderless, Exclusive> value;
    bool operator==(const Fullscreen&) const = default;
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

    // Cursor and display control. A window system without one of them keeps
    // these defaults: requests fail or do nothing, and no monitor is listed.
    // In window coordinates (physical pixels).
    virtual std::expected<void, std::string> set_cursor_position(PhysicalPosition position);
    // Each mode may be refused by the window system.
    virtual std::expected<void, std::string> set_cursor_grab(CursorGrabMode mode);
    virtual void set_cursor_visible(bool visible);
    virtual void set_fullscreen(std::optional<Fullscreen> fullscreen);
    virtual std::optional<Fullscreen> fullscreen() const;
    // In the system's enumeration order.
    virtual std::vector<Monitor> available_monitors() const;
    // The monitor the window is on, and the one nearest to it.
    virtual std::optional<Monitor> current_monitor() const;
    virtual std::optional<Monitor> nearest_monitor() const;
    virtual std::vector<VideoMode> video_modes(const Monitor& monitor) const;
    // A monitor's current size in physical pixels; none when unknown.
    virtual std::optional<PhysicalSize> monitor_size(const Monitor& monitor) const;
    // The part of a monitor a window may cover (without panels and docks);
    // none when unknown or when no screen shows the window.
    virtual std::optional<PhysicalSize> usable_area(const Monitor& monitor) const;
    // Maximizes or restores the window.
    virtual void set_maximized(bool maximized);
    // Asks for a drawable size in physical pixels (the platform adds the
    // decorations); the window system may grant another.
    virtual void request_inner_size(PhysicalSize size);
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
    // After this pass the loop waits for the next event or the deadline (on
    // the monotonic clock), whichever comes first. A redraw request alone
    // does not end the wait; it is delivered at the next pass. A loop that
    // cannot wait keeps polling.
    virtual void set_control_flow_wait_until(std::chrono::steady_clock::time_point deadline) {
        (void)deadline;
        set_control_flow_poll();
    }
};

}  // namespace quarn
