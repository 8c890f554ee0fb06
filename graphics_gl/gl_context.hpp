#pragma once
// The window and the OpenGL context every GPU object of the server lives in.
// Main thread only: the context is current on the thread that made it.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "graphics_gl/graphics_error.hpp"

namespace quarn_gl {

// The two kinds of context the server can run on; each decides the GLSL
// version line its programs are compiled with.
enum class GlApi { Core33, Es30 };

struct GlContextParams {
    std::string title = "Tarvex";
    std::uint32_t width = 64;
    std::uint32_t height = 64;
    bool visible = false;
    // Tried in order until one gives a context.
    std::vector<GlApi> apis{GlApi::Core33, GlApi::Es30};
};

class GlContext {
public:
    static std::expected<std::unique_ptr<GlContext>, GraphicsError> create(const GlContextParams& params);
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    // Makes this the calling thread's current context (for a thread that
    // holds more than one).
    void make_current();

    GlApi api() const;
    // "4.5 (Core Profile) Mesa ..., llvmpipe ..."
    const std::string& description() const;
    // Expires when the context goes; GPU objects hold it so that they never
    // release their names into a context that no longer exists.
    std::weak_ptr<const void> liveness() const;

private:
    struct Impl;
    explicit GlContext(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace quarn_gl
