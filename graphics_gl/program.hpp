#pragma once
// Shader stages compiled from an author's text with the shared library and
// generated declarations, and programs linked from them whose samplers and
// uniform blocks sit on the binding points of their resource list.
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "foundation/graphics/gpu_program.hpp"
#include "foundation/graphics/graphics_error.hpp"
#include "foundation/shader/shader.hpp"
#include "graphics_gl/gl_functions.hpp"

namespace quarn_gl {

class GlGraphicsServer;

class GlShader final : public quarn::BackendShader {
public:
    // Validates the resources, wraps and compiles the text; compiler
    // messages count lines of `source` shifted by `line_offset`.
    static std::expected<std::shared_ptr<GlShader>, quarn::GraphicsError> new_(
        GlGraphicsServer& server, std::string_view name, quarn::ShaderStage stage, std::string_view source,
        std::span<const quarn::ShaderResourceSpec> resources, std::int64_t line_offset);

    GlShader(std::weak_ptr<GlGraphicsServer> state, gl::Uint id) : state_(std::move(state)), id_(id) {}
    ~GlShader() override;
    GlShader(const GlShader&) = delete;
    GlShader& operator=(const GlShader&) = delete;

    gl::Uint id() const { return id_; }

private:
    std::weak_ptr<GlGraphicsServer> state_;
    gl::Uint id_;
};

class GlProgram final : public quarn::BackendProgram {
public:
    static std::expected<std::shared_ptr<GlProgram>, quarn::GraphicsError> from_shaders(GlGraphicsServer& server,
                                                                                       std::string_view name,
                                                                                       gl::Uint vertex_shader,
                                                                                       gl::Uint fragment_shader);

    GlProgram(gl::Uint id, std::string name, std::weak_ptr<GlGraphicsServer> state);
    ~GlProgram() override;
    GlProgram(const GlProgram&) = delete;
    GlProgram& operator=(const GlProgram&) = delete;

    gl::Uint id() const { return id_; }
    const std::string& name() const { return name_; }

private:
    gl::Uint id_;
    std::string name_;
    std::weak_ptr<GlGraphicsServer> state_;
};

namespace program {

// Makes the program current (through the cache; it stays current), points
// each sampler at its texture unit and each block at its binding point.
void bind_resources(GlGraphicsServer& server, gl::Uint program, std::span<const quarn::ShaderResourceSpec> resources);

}  // namespace program

// Both stages under "<name>_VertexShader" and "<name>_FragmentShader"; the
// fragment stage is compiled only when the vertex stage compiled.
std::expected<std::shared_ptr<GlProgram>, quarn::GraphicsError> create_program(
    GlGraphicsServer& server, std::string_view name, std::string_view vertex_source, std::int64_t vertex_line_offset,
    std::string_view fragment_source, std::int64_t fragment_line_offset,
    std::span<const quarn::ShaderResourceSpec> resources);

std::expected<std::shared_ptr<GlProgram>, quarn::GraphicsError> create_program_from_shaders(
    GlGraphicsServer& server, std::string_view name, quarn::BackendShader& vertex_shader,
    quarn::BackendShader& fragment_shader, std::span<const quarn::ShaderResourceSpec> resources);

}  // namespace quarn_gl
