#include "graphics_gl/program.hpp"

#include <epoxy/gl.h>
#include <fmt/core.h>

#include <vector>

#include "foundation/log/log.hpp"
#include "graphics_gl/program_source.hpp"
#include "graphics_gl/server.hpp"

namespace quarn_gl {

using quarn::GraphicsError;

namespace {

constexpr std::string_view kTarget = "quarn_gl::program";

std::string shader_log(const GlFunctions& fn, GLuint shader) {
    GLint length = 0;
    fn.GetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(std::size_t(std::max(length, 1)), '\0');
    GLsizei written = 0;
    fn.GetShaderInfoLog(shader, GLsizei(log.size()), &written, log.data());
    log.resize(std::size_t(std::max(written, 0)));
    return log;
}

std::string program_log(const GlFunctions& fn, GLuint program) {
    GLint length = 0;
    fn.GetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(std::size_t(std::max(length, 1)), '\0');
    GLsizei written = 0;
    fn.GetProgramInfoLog(program, GLsizei(log.size()), &written, log.data());
    log.resize(std::size_t(std::max(written, 0)));
    return log;
}

// Owns a shader object until it is attached and the program linked.
struct ShaderObject {
    const GlFunctions& fn;
    GLuint id = 0;
    ~ShaderObject() {
        if (id) fn.DeleteShader(id);
    }
};

std::expected<void, GraphicsError> compile(const GlFunctions& fn, ShaderObject& out, GLenum stage, const std::string& shader_name,
                                           const std::string& source) {
    out.id = fn.CreateShader(stage);
    if (!out.id) return std::unexpected(GraphicsError::custom("Unable to create a shader object for " + shader_name));
    const GLchar* text = source.c_str();
    const GLint length = GLint(source.size());
    fn.ShaderSource(out.id, 1, &text, &length);
    fn.CompileShader(out.id);
    GLint ok = GL_FALSE;
    fn.GetShaderiv(out.id, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE)
        return std::unexpected(GraphicsError(GraphicsError::ShaderCompilationFailed{shader_name, shader_log(fn, out.id)}));
    return {};
}

// Texture units and block binding points are fixed once, right after
// linking; a resource the compiler dropped as unused has nothing to bind.
void bind_resources(GlGraphicsServer& server, GLuint program, std::span<const quarn::ShaderResourceSpec> resources) {
    const GlFunctions& fn = server.gl.fn;
    {
        auto state = server.inner_state.borrow_mut();
        server.cache(*state).use_program(program);
    }
    for (const quarn::ShaderResourceSpec& r : resources) {
        if (r.texture()) {
            const GLint location = fn.GetUniformLocation(program, r.name.c_str());
            if (location >= 0) fn.Uniform1i(location, GLint(r.binding));
        } else if (!r.property_group()->properties.empty()) {
            const std::string block = "U" + r.name.str();
            const GLuint index = fn.GetUniformBlockIndex(program, block.c_str());
            if (index != GL_INVALID_INDEX) fn.UniformBlockBinding(program, index, r.binding);
        }
    }
}

}  // namespace

GlProgram::GlProgram(gl::Uint id, std::string name, std::weak_ptr<GlGraphicsServer> state)
    : id_(id), name_(std::move(name)), state_(std::move(state)) {}

GlProgram::~GlProgram() {
    auto server = state_.lock();
    if (!server) return;
    {
        auto state = server->inner_state.borrow_mut();
        if (state->program == id_) state->program = 0;
    }
    server->gl.fn.DeleteProgram(id_);
}

std::expected<std::shared_ptr<GlProgram>, GraphicsError> create_program(
    GlGraphicsServer& server, std::string_view name, std::string_view vertex_source, std::uint32_t vertex_start_line,
    std::string_view fragment_source, std::uint32_t fragment_start_line,
    std::span<const quarn::ShaderResourceSpec> resources) {
    if (auto error = check_resources(name, resources)) return std::unexpected(std::move(*error));

    std::vector<std::string> empty_groups;
    const std::string declarations = resource_declarations(resources, &empty_groups);
    for (const std::string& group : empty_groups)
        quarn::log::warn(kTarget, "Uniform block {} is empty and will be ignored!", group);

    const GlFunctions& fn = server.gl.fn;
    const GlKind kind = server.inner_state.borrow()->gl_kind;
    ShaderObject vertex{fn}, fragment{fn};
    if (auto r = compile(fn, vertex, GL_VERTEX_SHADER, fmt::format("{}_VertexShader", name),
                         stage_source(kind, declarations, vertex_source, vertex_start_line));
        !r)
        return std::unexpected(std::move(r).error());
    if (auto r = compile(fn, fragment, GL_FRAGMENT_SHADER, fmt::format("{}_FragmentShader", name),
                         stage_source(kind, declarations, fragment_source, fragment_start_line));
        !r)
        return std::unexpected(std::move(r).error());

    const GLuint id = fn.CreateProgram();
    if (!id) return std::unexpected(GraphicsError::custom(fmt::format("Unable to create a program object for {}", name)));
    auto program = std::make_shared<GlProgram>(id, std::string(name), server.self());
    fn.AttachShader(id, vertex.id);
    fn.AttachShader(id, fragment.id);
    fn.LinkProgram(id);
    GLint ok = GL_FALSE;
    fn.GetProgramiv(id, GL_LINK_STATUS, &ok);
    fn.DetachShader(id, vertex.id);
    fn.DetachShader(id, fragment.id);
    if (ok != GL_TRUE)
        return std::unexpected(GraphicsError(GraphicsError::ShaderLinkingFailed{std::string(name), program_log(fn, id)}));
    bind_resources(server, id, resources);
    return program;
}

}  // namespace quarn_gl
