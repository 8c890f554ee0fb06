#pragma once
// The window library's side of the server: the window, the context and its
// surface. The only place of this module that sees the library's header.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "foundation/graphics/graphics_error.hpp"
#include "foundation/graphics/window.hpp"
#include "graphics_gl/state_cache.hpp"

namespace quarn_gl {

struct OpenedWindow {
    std::unique_ptr<quarn::Window> window;
    GlSurfacePtr surface;
    GlKind kind = GlKind::OpenGL;
};

// Opens the window with an RGBA8, depth 24, stencil 8, double-buffered
// surface (multisampled when asked and offered) and a debug context of the
// first kind that can be made, current on this thread.
std::expected<OpenedWindow, quarn::GraphicsError> open_gl_window(const quarn::WindowAttributes& attributes,
                                                                 std::optional<std::uint8_t> msaa_sample_count,
                                                                 std::span<const GlKind> kinds);

// The usable area of a display (without panels and docks) before any window
// exists; none when the display is unknown or the video driver shows its
// windows on no screen (offscreen, dummy), where any size serves.
std::optional<quarn::PhysicalSize> usable_display_area(std::uint32_t display_index);

std::expected<void, std::string> set_swap_interval(GlSurface& surface, int interval);
void swap_surface(GlSurface& surface);
// The window's drawable size in pixels, as its default frame buffer has it.
std::pair<std::int32_t, std::int32_t> drawable_size(const GlSurface& surface);
// Makes the context current on the calling thread.
void make_current(GlSurface& surface);

}  // namespace quarn_gl
