/*
 * Gives window systems inherited answers for optional cursor, fullscreen and monitor control, so
 * an implementation overrides just what it supports.
 */
#include "foundation/graphics/window.hpp"

namespace quarn {

std::expected<void, std::string> Window::set_cursor_position(PhysicalPosition) {
    return std::unexpected(std::string("cursor positioning is not supported by this window"));
}
std::expected<void, std::string> Window::set_cursor_grab(CursorGrabMode mode) {
    // Releasing the cursor succeeds because nothing here ever grabs it, so callers can ask for
    // None without handling an error.
    if (mode == CursorGrabMode::None) return {};
    return std::unexpected(std::string("cursor grab is not supported by this window"));
}
void Window::set_cursor_visible(bool) {}
void Window::set_fullscreen(std::optional<Fullscreen>) {}
std::optional<Fullscreen> Window::fullscreen() const { return std::nullopt; }
std::vector<Monitor> Window::available_monitors() const { return {}; }
std::optional<Monitor> Window::current_monitor() const { return std::nullopt; }
// This is a virtual call, so a window that overrides current_monitor alone gives the same monitor
// here.
std::optional<Monitor> Window::nearest_monitor() const { return current_monitor(); }
std::vector<VideoMode> Window::video_modes(const Monitor&) const { return {}; }
std::optional<PhysicalSize> Window::monitor_size(const Monitor&) const { return std::nullopt; }
std::optional<PhysicalSize> Window::usable_area(const Monitor&) const { return std::nullopt; }
void Window::set_maximized(bool) {}
void Window::request_inner_size(PhysicalSize) {}

}  // namespace quarn
