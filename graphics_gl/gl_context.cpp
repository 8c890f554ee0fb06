/*
 * Opens an SDL window with an OpenGL context, trying the requested APIs in order and keeping the
 * first that works. Each attempt sets the SDL attributes, then creates a window, then the context,
 * since SDL reads those attributes during creation. Window, context and the hold on the video
 * subsystem end up in one Impl, whose destructor releases them in reverse order. If no attempt
 * succeeds, the caller gets the reasons of all of them joined in one error.
 */
#include "graphics_gl/gl_context.hpp"

#include <SDL.h>
#include <epoxy/gl.h>
#include <fmt/core.h>

#include "foundation/log/log.hpp"

namespace quarn_gl {

namespace {

constexpr std::string_view kTarget = "quarn_gl::context";

std::string_view api_name(GlApi api) { return api == GlApi::Core33 ? "OpenGL 3.3 core" : "OpenGL ES 3.0"; }

// Has to run before the window is created, because SDL chooses the window's pixel format from
// these attributes.
void request(GlApi api) {
    // The attributes are global to SDL; the reset clears what an earlier attempt, or other code,
    // has set.
    SDL_GL_ResetAttributes();
    if (api == GlApi::Core33) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    } else {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    }
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

}  // namespace

// Exists only after SDL_InitSubSystem has succeeded, since its destructor undoes that call. Window
// and context may still be null, as they are when every API failed.
struct GlContext::Impl {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    GlApi api = GlApi::Core33;
    std::string description;
    // Only the reference count matters, not the number stored. Impl keeps the one strong
    // reference; liveness() hands out weak ones.
    std::shared_ptr<const int> alive = std::make_shared<const int>(0);

    ~Impl() {
        // Expires the weak handles before the context is deleted, so that code running during the
        // teardown already sees it as gone.
        alive.reset();
        // The context goes before the window it was created for, and both before the subsystem
        // they depend on.
        if (context) SDL_GL_DeleteContext(context);
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

GlContext::GlContext(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
GlContext::~GlContext() = default;

std::expected<std::unique_ptr<GlContext>, GraphicsError> GlContext::create(const GlContextParams& params) {
    // Returns before an Impl exists, so a failed initialisation is not matched by a quit.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return std::unexpected(GraphicsError{GraphicsError::ContextCreation{SDL_GetError()}});
    // From here on the subsystem is released by Impl's destructor.
    auto impl = std::make_unique<Impl>();
    std::string failures;
    const Uint32 flags = SDL_WINDOW_OPENGL | (params.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
    for (GlApi api : params.apis) {
        request(api);
        // The window's surface is chosen for the requested API, so each
        // attempt gets a window of its own.
        SDL_Window* window = SDL_CreateWindow(params.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                              int(params.width), int(params.height), flags);
        if (!window) {
            // Reasons are joined with "; ", for example "OpenGL 3.3 core: <reason>; OpenGL ES 3.0:
            // <reason>". They reach the caller only if every API fails.
            failures += fmt::format("{}{}: {}", failures.empty() ? "" : "; ", api_name(api), SDL_GetError());
            continue;
        }
        SDL_GLContext context = SDL_GL_CreateContext(window);
        if (!context) {
            failures += fmt::format("{}{}: {}", failures.empty() ? "" : "; ", api_name(api), SDL_GetError());
            // The window is not in impl yet, so it has to be destroyed here. The error text was
            // taken first, as further SDL calls may replace it.
            SDL_DestroyWindow(window);
            continue;
        }
        impl->window = window;
        impl->context = context;
        impl->api = api;
        break;
    }
    if (!impl->context) {
        // Still empty only if params.apis was empty and the loop never ran, since each failed
        // attempt adds a reason.
        if (failures.empty()) failures = "no OpenGL API was requested";
        return std::unexpected(GraphicsError{GraphicsError::ContextCreation{std::move(failures)}});
    }
    // glGetString below needs a current context.
    SDL_GL_MakeCurrent(impl->window, impl->context);
    const auto text = [](GLenum name) {
        const GLubyte* s = glGetString(name);
        // glGetString answers null on an error, and a std::string must not be built from a null
        // pointer.
        return s ? std::string(reinterpret_cast<const char*>(s)) : std::string("unknown");
    };
    impl->description = fmt::format("{}, {}", text(GL_VERSION), text(GL_RENDERER));
    quarn::log::info(kTarget, "{} context: {}", api_name(impl->api), impl->description);
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<GlContext>(new GlContext(std::move(impl)));
}

void GlContext::make_current() { SDL_GL_MakeCurrent(impl_->window, impl_->context); }

GlApi GlContext::api() const { return impl_->api; }
const std::string& GlContext::description() const { return impl_->description; }
// Locking the handle keeps only the token alive, not the context, so holders should test it and
// not store the locked pointer.
std::weak_ptr<const void> GlContext::liveness() const { return impl_->alive; }

}  // namespace quarn_gl
