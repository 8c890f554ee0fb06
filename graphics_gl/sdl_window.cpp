/*
 * Opens an SDL window with a GL context and adapts it to the engine's window interface.
 * open_gl_window tries the context kinds in order, building a fresh window for each attempt, and
 * splits the first success into an SdlWindow, which owns the SDL window, and a GlSurface, which
 * owns the context. The video subsystem is reference counted by SDL: the reference taken on
 * opening passes to the SdlWindow and is released by its destructor, while failed openings release
 * it themselves. The surface functions at the end work on the context, making it current where SDL
 * needs that.
 */
#include "graphics_gl/sdl_window.hpp"

#include <SDL.h>
#include <fmt/core.h>

#include <string_view>

#include "foundation/log/fatal.hpp"

namespace quarn_gl {

using quarn::GraphicsError;

// Pairs a context with the window it draws to. It deletes the context but not the window, so the
// pointer is valid only while the SdlWindow exists. Copying is barred, since two copies would
// delete one context twice.
class GlSurface {
public:
    GlSurface(SDL_Window* window, SDL_GLContext context) : window(window), context(context) {}
    ~GlSurface() { SDL_GL_DeleteContext(context); }
    GlSurface(const GlSurface&) = delete;
    GlSurface& operator=(const GlSurface&) = delete;

    SDL_Window* window;  // owned by the SdlWindow
    SDL_GLContext context;
};

// The delete stands here because GlSurface is a complete type at this point, so its destructor is
// known and runs.
void GlSurfaceDeleter::operator()(GlSurface* surface) const { delete surface; }

namespace {

// Video must be initialized.
std::optional<quarn::PhysicalSize> usable_bounds(int display_index) {
    const char* driver = SDL_GetCurrentVideoDriver();
    // The offscreen and dummy drivers have no real desktop, so any bounds they report would say
    // nothing about usable space.
    if (!driver || std::string_view(driver) == "offscreen" || std::string_view(driver) == "dummy") return std::nullopt;
    SDL_Rect bounds{};
    if (SDL_GetDisplayUsableBounds(display_index, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0) return std::nullopt;
    return quarn::PhysicalSize{std::uint32_t(bounds.w), std::uint32_t(bounds.h)};
}

// Owns the SDL window and one reference to the video subsystem. Size, position and flags are asked
// of SDL at each call, whereas buttons, increments and the fullscreen setting are remembered
// values.
class SdlWindow final : public quarn::Window {
public:
    SdlWindow(SDL_Window* window, const quarn::WindowAttributes& attributes)
        : window_(window), buttons_(attributes.enabled_buttons), increments_(attributes.resize_increments) {}
    ~SdlWindow() override {
        // The window goes first, because quitting the subsystem may shut video down altogether.
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    quarn::PhysicalSize inner_size() const override {
        int w = 0, h = 0;
        // This is the size in pixels, which on high-DPI displays is larger than the window size in
        // points. Negative values are clamped before the cast, as they would wrap to huge unsigned
        // numbers.
        SDL_GL_GetDrawableSize(window_, &w, &h);
        return {std::uint32_t(std::max(w, 0)), std::uint32_t(std::max(h, 0))};
    }
    // The library has no redraw request of its own; an exposed event is
    // what the event loop turns into one.
    void request_redraw() override {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.event = SDL_WINDOWEVENT_EXPOSED;
        // The event carries the window's ID so that its receiver can tell which window to redraw.
        event.window.windowID = SDL_GetWindowID(window_);
        SDL_PushEvent(&event);
    }
    std::string title() const override { return SDL_GetWindowTitle(window_); }
    quarn::PhysicalPosition outer_position() const override {
        int x = 0, y = 0;
        SDL_GetWindowPosition(window_, &x, &y);
        return {x, y};
    }
    bool is_resizable() const override { return flags() & SDL_WINDOW_RESIZABLE; }
    // The library cannot switch single title-bar buttons; they stay as asked.
    quarn::WindowButtons enabled_buttons() const override { return buttons_; }
    bool is_maximized() const override { return flags() & SDL_WINDOW_MAXIMIZED; }
    bool is_visible() const override { return (flags() & SDL_WINDOW_SHOWN) && !(flags() & SDL_WINDOW_HIDDEN); }
    bool is_decorated() const override { return !(flags() & SDL_WINDOW_BORDERLESS); }
    // The increments are kept in pixels and divided by the current scale: 20x10 at a scale of 2
    // gives 10.0 and 5.0.
    std::optional<std::pair<double, double>> resize_increments() const override {
        if (!increments_) return std::nullopt;
        const double scale = scale_factor();
        return std::pair{increments_->width / scale, increments_->height / scale};
    }
    // Pixels per window point, taken from the widths alone: 2560 pixels over 1280 points give 2.0.
    // If either width is zero the result is 1.0, so callers can divide by it.
    double scale_factor() const override {
        int w = 0, h = 0, pw = 0, ph = 0;
        SDL_GetWindowSize(window_, &w, &h);
        SDL_GL_GetDrawableSize(window_, &pw, &ph);
        return w > 0 && pw > 0 ? double(pw) / double(w) : 1.0;
    }

    std::expected<void, std::string> set_cursor_position(quarn::PhysicalPosition position) override {
        // The library warps in window points; the caller speaks pixels.
        const double scale = scale_factor();
        // The casts drop fractions: pixel 301 at a scale of 2 is 150.5 points and becomes 150.
        SDL_WarpMouseInWindow(window_, int(position.x / scale), int(position.y / scale));
        return {};
    }
    std::expected<void, std::string> set_cursor_grab(quarn::CursorGrabMode mode) override {
        switch (mode) {
            case quarn::CursorGrabMode::None:
                // Releasing undoes both kinds of grab, relative mode from Locked and the window
                // grab from Confined, whichever was set.
                SDL_SetRelativeMouseMode(SDL_FALSE);
                SDL_SetWindowGrab(window_, SDL_FALSE);
                return {};
            case quarn::CursorGrabMode::Confined:
                SDL_SetWindowGrab(window_, SDL_TRUE);
                // SDL_SetWindowGrab returns nothing, so the state is read back to learn whether
                // the grab took hold.
                if (!SDL_GetWindowGrab(window_)) return std::unexpected(std::string("confining the cursor was refused"));
                return {};
            case quarn::CursorGrabMode::Locked:
                if (SDL_SetRelativeMouseMode(SDL_TRUE) != 0) return std::unexpected(std::string(SDL_GetError()));
                return {};
        }
        return {};
    }
    void set_cursor_visible(bool visible) override { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }
    void set_fullscreen(std::optional<quarn::Fullscreen> fullscreen) override {
        // Stored before SDL is called, so fullscreen() reports what was last requested, not what
        // SDL achieved.
        fullscreen_ = fullscreen;
        if (!fullscreen) {
            SDL_SetWindowFullscreen(window_, 0);
            return;
        }
        if (const auto* borderless = std::get_if<quarn::Fullscreen::Borderless>(&fullscreen->value)) {
            if (borderless->monitor) {
                // SDL goes fullscreen on the display the window is on, so the window is first
                // moved to the requested monitor. If the bounds can't be had, it stays on its
                // present one.
                SDL_Rect bounds{};
                if (SDL_GetDisplayBounds(int(borderless->monitor->index), &bounds) == 0)
                    SDL_SetWindowPosition(window_, bounds.x, bounds.y);
            }
            SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
            return;
        }
        const auto& mode = std::get<quarn::Fullscreen::Exclusive>(fullscreen->value).mode;
        SDL_Rect bounds{};
        if (SDL_GetDisplayBounds(int(mode.monitor.index), &bounds) == 0) SDL_SetWindowPosition(window_, bounds.x, bounds.y);
        const int count = SDL_GetNumDisplayModes(int(mode.monitor.index));
        // Looks for the SDL mode equal in size, refresh rate and depth. SDL counts whole hertz, so
        // 60 becomes 60000 millihertz. The conversion must stay in step with video_modes, or modes
        // listed there would no longer be found here. Without a match the window's display mode is
        // left alone and fullscreen is still entered. A failed count is negative and skips the
        // loop.
        for (int i = 0; i < count; ++i) {
            SDL_DisplayMode m{};
            if (SDL_GetDisplayMode(int(mode.monitor.index), i, &m) != 0) continue;
            if (std::uint32_t(m.w) == mode.width && std::uint32_t(m.h) == mode.height &&
                std::uint32_t(m.refresh_rate) * 1000 == mode.refresh_rate_millihertz &&
                SDL_BITSPERPIXEL(m.format) == mode.bit_depth) {
                SDL_SetWindowDisplayMode(window_, &m);
                break;
            }
        }
        SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN);
    }
    std::optional<quarn::Fullscreen> fullscreen() const override { return fullscreen_; }
    std::vector<quarn::Monitor> available_monitors() const override {
        std::vector<quarn::Monitor> out;
        const int count = SDL_GetNumVideoDisplays();
        for (int i = 0; i < count; ++i) out.push_back(monitor(i));
        return out;
    }
    std::optional<quarn::Monitor> current_monitor() const override {
        const int index = SDL_GetWindowDisplayIndex(window_);
        // SDL reports failure as a negative index, which must not reach monitor(), where it would
        // be cast to unsigned.
        if (index < 0) return std::nullopt;
        return monitor(index);
    }
    std::vector<quarn::VideoMode> video_modes(const quarn::Monitor& m) const override {
        std::vector<quarn::VideoMode> out;
        const int count = SDL_GetNumDisplayModes(int(m.index));
        for (int i = 0; i < count; ++i) {
            SDL_DisplayMode mode{};
            // A mode that can't be read is left out of the list, and the rest are still returned.
            if (SDL_GetDisplayMode(int(m.index), i, &mode) != 0) continue;
            out.push_back({std::uint32_t(std::max(mode.w, 0)), std::uint32_t(std::max(mode.h, 0)),
                           std::uint32_t(std::max(mode.refresh_rate, 0)) * 1000,
                           std::uint16_t(SDL_BITSPERPIXEL(mode.format)), m});
        }
        return out;
    }
    // The size comes from the display's current mode, so it changes when the display switches
    // modes. The space left by taskbars and the like is the concern of usable_area.
    std::optional<quarn::PhysicalSize> monitor_size(const quarn::Monitor& m) const override {
        SDL_DisplayMode mode{};
        if (SDL_GetCurrentDisplayMode(int(m.index), &mode) != 0) return std::nullopt;
        return quarn::PhysicalSize{std::uint32_t(std::max(mode.w, 0)), std::uint32_t(std::max(mode.h, 0))};
    }
    std::optional<quarn::PhysicalSize> usable_area(const quarn::Monitor& m) const override {
        // The video subsystem that usable_bounds needs is up, since this window holds a reference
        // to it.
        return usable_bounds(int(m.index));
    }
    void set_maximized(bool maximized) override {
        if (maximized) SDL_MaximizeWindow(window_);
        else SDL_RestoreWindow(window_);
    }
    void request_inner_size(quarn::PhysicalSize size) override {
        SDL_SetWindowSize(window_, int(size.width), int(size.height));
    }

private:
    Uint32 flags() const { return SDL_GetWindowFlags(window_); }
    static quarn::Monitor monitor(int index) {
        quarn::Monitor m;
        m.index = std::uint32_t(index);
        // SDL returns null for an unknown display, and a string must not be assigned from null;
        // the name then keeps its default.
        if (const char* name = SDL_GetDisplayName(index)) m.name = name;
        return m;
    }

    SDL_Window* window_;
    quarn::WindowButtons buttons_;
    // In pixels as given by the attributes; empty means that no increments were asked for.
    std::optional<quarn::PhysicalSize> increments_;
    std::optional<quarn::Fullscreen> fullscreen_;
};

// Sets the framebuffer and context attributes, which SDL keeps globally and reads when a window
// and its context are created. It must therefore run before each creation.
void request_attributes(GlKind kind, std::optional<std::uint8_t> samples) {
    // Without the reset, the multisample settings of a refused attempt would carry over into the
    // retry that is meant to drop them.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // A count of zero is treated like no count: multisampling stays at SDL's default, which is
    // off.
    if (samples && *samples > 0) {
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 1);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, *samples);
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_DEBUG_FLAG);
    // Core 3.3 for desktop GL, ES 3.0 otherwise; the profile is set along with the version because
    // the two number their versions separately.
    if (kind == GlKind::OpenGL) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    } else {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    }
}

Uint32 window_flags(const quarn::WindowAttributes& a) {
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= a.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (a.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (a.maximized) flags |= SDL_WINDOW_MAXIMIZED;
    if (!a.decorations) flags |= SDL_WINDOW_BORDERLESS;
    if (a.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    return flags;
}

// The surface's configuration is chosen with the window, so every attempt
// makes a window of its own.
struct Attempt {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    std::string error;
};

// Makes one window and context pair. On return either both pointers are set, or both are null and
// the error says which step failed. The caller owns what it gets, and neither is cleaned up
// automatically.
Attempt attempt(const quarn::WindowAttributes& a, GlKind kind, std::optional<std::uint8_t> samples) {
    request_attributes(kind, samples);
    // The hint is set in both cases, so an earlier inactive window does not affect a later active
    // one.
    SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, a.active ? "0" : "1");
    const quarn::PhysicalSize size = a.inner_size.value_or(quarn::PhysicalSize{1280, 720});
    const int x = a.position ? a.position->x : int(SDL_WINDOWPOS_UNDEFINED);
    const int y = a.position ? a.position->y : int(SDL_WINDOWPOS_UNDEFINED);
    Attempt out;
    out.window = SDL_CreateWindow(a.title.c_str(), x, y, int(size.width), int(size.height), window_flags(a));
    if (!out.window) {
        out.error = fmt::format("Window({:?})", std::string_view(SDL_GetError()));
        return out;
    }
    out.context = SDL_GL_CreateContext(out.window);
    if (!out.context) {
        // The message is copied before the window is destroyed, as further SDL calls may overwrite
        // it.
        out.error = fmt::format("Context({:?})", std::string_view(SDL_GetError()));
        SDL_DestroyWindow(out.window);
        out.window = nullptr;
    }
    return out;
}

}  // namespace

// Each return after a successful initialization must settle the video reference: the error paths
// quit the subsystem, and success leaves that to the SdlWindow. The order of the kinds is the
// order of preference.
std::expected<OpenedWindow, GraphicsError> open_gl_window(const quarn::WindowAttributes& attributes,
                                                          std::optional<std::uint8_t> msaa_sample_count,
                                                          std::span<const GlKind> kinds) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return std::unexpected(GraphicsError(fmt::format("{:?}", std::string_view(SDL_GetError()))));
    // Reported as it stands if the list of kinds is empty; otherwise the error of the last failed
    // attempt replaces it.
    std::string last_error = "no context kind was tried";
    // With two kinds and 4 samples, up to four attempts are made: each kind with multisampling,
    // then without. A failed attempt has already freed its window, so continuing leaks nothing.
    for (GlKind kind : kinds) {
        Attempt made = attempt(attributes, kind, msaa_sample_count);
        // Multisampling the driver refuses is dropped rather than failing.
        if (!made.context && msaa_sample_count) made = attempt(attributes, kind, std::nullopt);
        if (!made.context) {
            last_error = made.error;
            continue;
        }
        // A context that exists but can't be made current ends the search; the remaining kinds are
        // not tried. Nothing owns the pair yet, so it is freed by hand.
        if (SDL_GL_MakeCurrent(made.window, made.context) != 0) {
            std::string error = fmt::format("{:?}", std::string_view(SDL_GetError()));
            SDL_GL_DeleteContext(made.context);
            SDL_DestroyWindow(made.window);
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return std::unexpected(GraphicsError(std::move(error)));
        }
        if (attributes.min_inner_size)
            SDL_SetWindowMinimumSize(made.window, int(attributes.min_inner_size->width),
                                     int(attributes.min_inner_size->height));
        if (attributes.max_inner_size)
            SDL_SetWindowMaximumSize(made.window, int(attributes.max_inner_size->width),
                                     int(attributes.max_inner_size->height));
        OpenedWindow opened;
        // From here the SdlWindow owns the window and the video reference, so neither may be
        // released by hand any more.
        opened.window = std::make_unique<SdlWindow>(made.window, attributes);
        opened.surface = GlSurfacePtr(new GlSurface(made.window, made.context));
        opened.kind = kind;
        const quarn::PhysicalSize size = opened.window->inner_size();
        // A zero drawable size is treated as fatal rather than returned as an error.
        if (size.width == 0 || size.height == 0) quarn::stop("invalid zero inner size");
        return opened;
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return std::unexpected(GraphicsError(std::move(last_error)));
}

// Can be called before any window is open. Its own initialization and quit are balanced, so video
// stays up for a window that already exists.
std::optional<quarn::PhysicalSize> usable_display_area(std::uint32_t display_index) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::nullopt;
    std::optional<quarn::PhysicalSize> area = usable_bounds(int(display_index));
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return area;
}

std::expected<void, std::string> set_swap_interval(GlSurface& surface, int interval) {
    // The swap interval belongs to the current context, so the surface must be made current before
    // it is set.
    make_current(surface);
    if (SDL_GL_SetSwapInterval(interval) != 0)
        return std::unexpected(fmt::format("{:?}", std::string_view(SDL_GetError())));
    return {};
}

// Pixels, not window points, which is the unit that GL viewports use.
std::pair<std::int32_t, std::int32_t> drawable_size(const GlSurface& surface) {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(surface.window, &w, &h);
    return {std::max(w, 0), std::max(h, 0)};
}

void swap_surface(GlSurface& surface) {
    // Swapping needs this window's context to be current, and another surface may have been used
    // since.
    make_current(surface);
    SDL_GL_SwapWindow(surface.window);
}

void make_current(GlSurface& surface) {
    // Switching contexts can be costly, so it is skipped when this one is already current on the
    // calling thread.
    if (SDL_GL_GetCurrentContext() != surface.context) SDL_GL_MakeCurrent(surface.window, surface.context);
}

}  // namespace quarn_gl
