/*
 * Compiles shader stages, links them into programs and connects the program's samplers and uniform
 * blocks to their binding numbers. A stage's text is first validated and assembled by the program
 * source functions, which also give the offset used to correct line numbers in compiler messages.
 * Each GL object is handed to its owning wrapper as soon as it exists, so an early return on
 * failure deletes it. The wrappers hold the server weakly and skip the GL delete call once the
 * server is gone. Binding comes last, because uniform locations and block indices can be queried
 * only from a linked program.
 */
#include "graphics_gl/program.hpp"

#include <epoxy/gl.h>
#include <fmt/core.h>

#include <algorithm>
#include <cctype>

#include "foundation/log/log.hpp"
#include "graphics_gl/program_source.hpp"
#include "graphics_gl/server.hpp"

namespace quarn_gl {

using quarn::GraphicsError;

namespace {

constexpr std::string_view LOG_PROGRAM = "quarn_gl::program";

// The info log of a shader or program, cut to what GL wrote.
template <class GetIv, class GetLog>
std::string info_log(gl::Uint object, GetIv get_iv, GetLog get_log) {
    // GL counts the terminating null in this length but not in the written count. A log of "ok"
    // reports 3 and writes 2, so the resize below drops the terminator. The clamp keeps the resize
    // within the buffer whatever count the driver returns.
    gl::Int length = 0;
    get_iv(object, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0) return {};
    std::string log(std::size_t(length), '\0');
    gl::Sizei written = 0;
    get_log(object, length, &written, log.data());
    log.resize(std::size_t(std::clamp<gl::Sizei>(written, 0, length)));
    return log;
}

// True for empty text as well. The lambda takes unsigned char because isspace is undefined for
// negative values, which a plain char can hold.
bool blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

void log_success(std::string_view name, std::string_view what, std::string_view log) {
    if (blank(log)) quarn::log::info(LOG_PROGRAM, "Shader {} {} successfully!", name, what);
    else quarn::log::info(LOG_PROGRAM, "Shader {} {} successfully!\nAdditional info: {}", name, what, log);
}

// GetString can return null, for instance after an error, and building a std::string from null is
// undefined. Empty text is returned instead, which vendor_from maps to Other.
std::string vendor_text(const GlFunctions& fn) {
    const gl::Ubyte* text = fn.GetString(GL_VENDOR);
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

}  // namespace

std::expected<std::shared_ptr<GlShader>, GraphicsError> GlShader::new_(
    GlGraphicsServer& server, std::string_view name, quarn::ShaderStage stage, std::string_view source,
    std::span<const quarn::ShaderResourceSpec> resources, std::int64_t line_offset) {
    // Clashing resources are rejected before any GL object is made, so this return leaves nothing
    // to delete.
    if (auto error = validate_resources(name, resources)) return std::unexpected(std::move(*error));
    std::vector<std::string> empty_groups;
    const std::string declarations = resource_declarations(resources, &empty_groups);
    for (const std::string& group : empty_groups)
        quarn::log::warn(LOG_PROGRAM, "Uniform block {} is empty and will be ignored!", group);
    // The declarations come from the same resource list that bind_resources later walks, which is
    // how the generated names and the looked-up names agree.
    const StageSource assembled =
        assemble_stage(server.inner_state.borrow()->gl_kind, declarations, source, line_offset);

    const GlFunctions& fn = server.gl.fn;
    const gl::Uint id = fn.CreateShader(stage == quarn::ShaderStage::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    if (id == 0) return std::unexpected(GraphicsError("Unable to create Shader object"));
    // From here on the wrapper owns the id, and the failure return below deletes the shader
    // through its destructor.
    auto shader = std::make_shared<GlShader>(server.self(), id);
    const gl::Char* text = assembled.text.data();
    const gl::Int length = gl::Int(assembled.text.size());
    // The length is passed explicitly, so GL reads exactly that many characters and doesn't look
    // for a terminator.
    fn.ShaderSource(id, 1, &text, &length);
    fn.CompileShader(id);
    gl::Int compiled = 0;
    fn.GetShaderiv(id, GL_COMPILE_STATUS, &compiled);
    const std::string log = info_log(id, fn.GetShaderiv, fn.GetShaderInfoLog);
    if (compiled == 0) {
        // GL counts lines of the whole assembled text. The offset turns those numbers back into
        // lines of the author's source, in both the log and the returned error.
        const std::string rewritten =
            rewrite_compiler_log(log, vendor_from(vendor_text(fn)), assembled.log_line_offset);
        quarn::log::error(LOG_PROGRAM, "Failed to compile {} shader:\n{}", name, rewritten);
        return std::unexpected(GraphicsError(GraphicsError::ShaderCompilationFailed{std::string(name), rewritten}));
    }
    log_success(name, "compiled", log);
    return shader;
}

GlShader::~GlShader() {
    // A failed lock means the server has already been destroyed, and there is no function table
    // left to call.
    if (auto server = state_.lock()) server->gl.fn.DeleteShader(id_);
}

GlProgram::GlProgram(gl::Uint id, std::string name, std::weak_ptr<GlGraphicsServer> state)
    : id_(id), name_(std::move(name)), state_(std::move(state)) {}

GlProgram::~GlProgram() {
    auto server = state_.lock();
    if (!server) return;
    {
        // GL may give a deleted program's id to a new one. Clearing the recorded id keeps the new
        // program from being taken for the one already current. The inner scope ends the mutable
        // borrow before the GL call.
        auto state = server->inner_state.borrow_mut();
        if (state->program == id_) state->program = 0;
    }
    server->gl.fn.DeleteProgram(id_);
}

// Takes bare ids and doesn't own the stages; the caller must keep both shaders alive until this
// returns.
std::expected<std::shared_ptr<GlProgram>, GraphicsError> GlProgram::from_shaders(GlGraphicsServer& server,
                                                                                 std::string_view name,
                                                                                 gl::Uint vertex_shader,
                                                                                 gl::Uint fragment_shader) {
    const GlFunctions& fn = server.gl.fn;
    const gl::Uint id = fn.CreateProgram();
    if (id == 0) return std::unexpected(GraphicsError("Unable to create Program object"));
    // Wrapped before linking, so a failed link deletes the program when this pointer goes out of
    // scope.
    auto program = std::make_shared<GlProgram>(id, std::string(name), server.self());
    fn.AttachShader(id, vertex_shader);
    fn.AttachShader(id, fragment_shader);
    fn.LinkProgram(id);
    gl::Int linked = 0;
    fn.GetProgramiv(id, GL_LINK_STATUS, &linked);
    const std::string log = info_log(id, fn.GetProgramiv, fn.GetProgramInfoLog);
    if (linked == 0) {
        quarn::log::error(LOG_PROGRAM, "Failed to link {} shader: {}", name, log);
        return std::unexpected(GraphicsError(GraphicsError::ShaderLinkingFailed{std::string(name), log}));
    }
    log_success(name, "linked", log);
    return program;
}

namespace program {

// Expects a program that has linked. The borrow of the server's state ends before the loop.
void bind_resources(GlGraphicsServer& server, gl::Uint program, std::span<const quarn::ShaderResourceSpec> resources) {
    const GlFunctions& fn = server.gl.fn;
    {
        auto state = server.inner_state.borrow_mut();
        // Uniform1i writes to the current program, so this one has to be made current before any
        // sampler is set.
        server.cache(*state).use_program(program);
    }
    for (const quarn::ShaderResourceSpec& r : resources) {
        if (r.texture()) {
            const gl::Int location = fn.GetUniformLocation(program, r.name.c_str());
            // The location is -1 when the linker dropped an unused sampler, which is normal and
            // passed over without a message.
            if (location >= 0) fn.Uniform1i(location, gl::Int(r.binding));
            continue;
        }
        // The block carries a "U" prefix in the generated declarations: a group named Camera is
        // looked up as UCamera. An empty group was never declared, so it ends in the warning
        // below.
        const std::string block = "U" + r.name.str();
        const gl::Uint index = fn.GetUniformBlockIndex(program, block.c_str());
        if (index == GL_INVALID_INDEX) quarn::log::warn(LOG_PROGRAM, "Couldn't find uniform block {}", block);
        else fn.UniformBlockBinding(program, index, r.binding);
    }
}

}  // namespace program

std::expected<std::shared_ptr<GlProgram>, GraphicsError> create_program(
    GlGraphicsServer& server, std::string_view name, std::string_view vertex_source, std::int64_t vertex_line_offset,
    std::string_view fragment_source, std::int64_t fragment_line_offset,
    std::span<const quarn::ShaderResourceSpec> resources) {
    auto vertex = GlShader::new_(server, fmt::format("{}_VertexShader", name), quarn::ShaderStage::Vertex, vertex_source,
                                 resources, vertex_line_offset);
    if (!vertex) return std::unexpected(std::move(vertex).error());
    auto fragment = GlShader::new_(server, fmt::format("{}_FragmentShader", name), quarn::ShaderStage::Fragment,
                                   fragment_source, resources, fragment_line_offset);
    if (!fragment) return std::unexpected(std::move(fragment).error());
    auto program = GlProgram::from_shaders(server, name, (*vertex)->id(), (*fragment)->id());
    // GL keeps attached stages as long as the program needs them.
    vertex->reset();
    // Both wrappers are released even when linking failed. The arrow reaches the shared pointer
    // inside the expected, so reset() drops the shader and not the result object.
    fragment->reset();
    if (!program) return program;
    program::bind_resources(server, (*program)->id(), resources);
    return program;
}

// The resource list should be the one both stages were compiled with, since binding finds samplers
// and blocks by the names generated from it. The caller keeps its shaders.
std::expected<std::shared_ptr<GlProgram>, GraphicsError> create_program_from_shaders(
    GlGraphicsServer& server, std::string_view name, quarn::BackendShader& vertex_shader,
    quarn::BackendShader& fragment_shader, std::span<const quarn::ShaderResourceSpec> resources) {
    // The pointer form of dynamic_cast gives null for a shader of another backend, which becomes
    // an error instead of an exception.
    auto* vertex = dynamic_cast<GlShader*>(&vertex_shader);
    auto* fragment = dynamic_cast<GlShader*>(&fragment_shader);
    if (!vertex || !fragment) return std::unexpected(GraphicsError("Unable to downcast the shader to GlShader!"));
    auto program = GlProgram::from_shaders(server, name, vertex->id(), fragment->id());
    if (!program) return program;
    program::bind_resources(server, (*program)->id(), resources);
    return program;
}

}  // namespace quarn_gl
