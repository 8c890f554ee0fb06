#include "graphics_gl/program.hpp"

#include <epoxy/gl.h>
#include <fmt/core.h>

#include <vector>

#include "foundation/log/log.hpp"
#include "graphics_gl/program_source.hpp"

namespace quarn_gl {

namespace {

constexpr std::string_view kTarget = "quarn_gl::program";

std::string shader_log(GLuint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(std::size_t(std::max(length, 1)), '\0');
    GLsizei written = 0;
    glGetShaderInfoLog(shader, GLsizei(log.size()), &written, log.data());
    log.resize(std::size_t(std::max(written, 0)));
    return log;
}

std::string program_log(GLuint program) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(std::size_t(std::max(length, 1)), '\0');
    GLsizei written = 0;
    glGetProgramInfoLog(program, GLsizei(log.size()), &written, log.data());
    log.resize(std::size_t(std::max(written, 0)));
    return log;
}

// Owns a shader object until it is attached and the program linked.
struct ShaderObject {
    GLuint id = 0;
    ~ShaderObject() {
        if (id) glDeleteShader(id);
    }
};

std::expected<void, GraphicsError> compile(ShaderObject& out, GLenum stage, const std::string& shader_name,
                                           const std::string& source) {
    out.id = glCreateShader(stage);
    if (!out.id) return std::unexpected(GraphicsError::custom("Unable to create a shader object for " + shader_name));
    const GLchar* text = source.c_str();
    const GLint length = GLint(source.size());
    glShaderSource(out.id, 1, &text, &length);
    glCompileShader(out.id);
    GLint ok = GL_FALSE;
    glGetShaderiv(out.id, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) return std::unexpected(GraphicsError{GraphicsError::ShaderCompilationFailed{shader_name, shader_log(out.id)}});
    return {};
}

// Texture units and block binding points are fixed once, right after
// linking; a resource the compiler dropped as unused has nothing to bind.
void bind_resources(GLuint program, std::span<const quarn::ShaderResourceSpec> resources) {
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    glUseProgram(program);
    for (const quarn::ShaderResourceSpec& r : resources) {
        if (r.texture()) {
            const GLint location = glGetUniformLocation(program, r.name.c_str());
            if (location >= 0) glUniform1i(location, GLint(r.binding));
        } else if (!r.property_group()->properties.empty()) {
            const std::string block = "U" + r.name.str();
            const GLuint index = glGetUniformBlockIndex(program, block.c_str());
            if (index != GL_INVALID_INDEX) glUniformBlockBinding(program, index, r.binding);
        }
    }
    glUseProgram(GLuint(previous));
}

}  // namespace

GlProgram::GlProgram(std::uint32_t id, std::string name, std::weak_ptr<const void> context)
    : id_(id), name_(std::move(name)), context_(std::move(context)) {}

GlProgram::~GlProgram() {
    if (!context_.expired()) glDeleteProgram(id_);
}

std::expected<std::shared_ptr<GlProgram>, GraphicsError> create_program(
    const GlContext& context, std::string_view name, std::string_view vertex_source, std::uint32_t vertex_start_line,
    std::string_view fragment_source, std::uint32_t fragment_start_line,
    std::span<const quarn::ShaderResourceSpec> resources) {
    if (auto error = check_resources(name, resources)) return std::unexpected(std::move(*error));

    std::vector<std::string> empty_groups;
    const std::string declarations = resource_declarations(resources, &empty_groups);
    for (const std::string& group : empty_groups)
        quarn::log::warn(kTarget, "Uniform block {} is empty and will be ignored!", group);

    ShaderObject vertex, fragment;
    if (auto r = compile(vertex, GL_VERTEX_SHADER, fmt::format("{}_VertexShader", name),
                         stage_source(context.api(), declarations, vertex_source, vertex_start_line));
        !r)
        return std::unexpected(std::move(r).error());
    if (auto r = compile(fragment, GL_FRAGMENT_SHADER, fmt::format("{}_FragmentShader", name),
                         stage_source(context.api(), declarations, fragment_source, fragment_start_line));
        !r)
        return std::unexpected(std::move(r).error());

    const GLuint id = glCreateProgram();
    if (!id) return std::unexpected(GraphicsError::custom(fmt::format("Unable to create a program object for {}", name)));
    auto program = std::make_shared<GlProgram>(id, std::string(name), context.liveness());
    glAttachShader(id, vertex.id);
    glAttachShader(id, fragment.id);
    glLinkProgram(id);
    GLint ok = GL_FALSE;
    glGetProgramiv(id, GL_LINK_STATUS, &ok);
    glDetachShader(id, vertex.id);
    glDetachShader(id, fragment.id);
    if (ok != GL_TRUE)
        return std::unexpected(GraphicsError{GraphicsError::ShaderLinkingFailed{std::string(name), program_log(id)}});
    bind_resources(id, resources);
    return program;
}

}  // namespace quarn_gl
