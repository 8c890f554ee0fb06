/*
 * Checks how shaders and programs are created, bound and released, by reading the GL calls that a
 * recorder collects in place of a driver. Each test opens a recorder scope, takes a server from it
 * and drains the calls with take(), so an expectation covers just the calls made since the last
 * drain. Fields of the recorder, such as the compile log and the link status, decide what the
 * pretended driver answers.
 */
#include <gtest/gtest.h>

#include "foundation/log/log.hpp"
#include "graphics_gl/program.hpp"
#include "graphics_gl/tests/gl_recorder.hpp"

namespace quarn_gl::program_test {

using gl_recorder::call;
using Calls = std::vector<std::string>;

// Matching on the start of a recorded call ignores its arguments. The callers include the opening
// parenthesis, so "CreateShader(" cannot match a longer function name.
std::size_t count_prefix(const Calls& calls, std::string_view prefix) {
    return std::size_t(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.starts_with(prefix); }));
}

constexpr std::string_view kBody = "void main() {}\n";

TEST(Program, AFailedVertexStageNeverCompilesTheFragmentStage) {
    gl_recorder::Scope gl;
    auto server = gl.server();
    quarn::log::Capture log;
    auto p = create_program(*server, "P", "BROKEN", 0, kBody, 0, {});
    ASSERT_FALSE(p.has_value());
    const auto* failed = std::get_if<quarn::GraphicsError::ShaderCompilationFailed>(&p.error().kind);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->shader_name, "P_VertexShader");
    const Calls calls = gl.take();
    // One CreateShader call means that only the vertex stage was attempted: its failure ends the
    // work before a fragment shader or a program object exists that would need deleting.
    EXPECT_EQ(count_prefix(calls, "CreateShader("), 1u);
    EXPECT_EQ(count_prefix(calls, "CreateProgram("), 0u);
    EXPECT_TRUE(log.contains("Failed to compile P_VertexShader shader:\n"));
}

TEST(Program, ResourcesAreValidatedBeforeAnyGlCall) {
    gl_recorder::Scope gl;
    auto server = gl.server();
    const std::vector<quarn::ShaderResourceSpec> twice{
        {quarn::InternedString("a"), quarn::ShaderTextureResource{}, 3},
        {quarn::InternedString("b"), quarn::ShaderTextureResource{}, 3},
    };
    // Both textures ask for unit 3. A shader made on its own runs the same check as a program,
    // with its own name standing where the message speaks of the program.
    auto shader = server->create_shader("S", quarn::ShaderStage::Fragment, std::string(kBody), twice, 0);
    ASSERT_FALSE(shader.has_value());
    EXPECT_EQ(shader.error().to_string(), "Custom error: Resource a and b using the same binding point 3 in the S GPU program.");
    EXPECT_TRUE(gl.take().empty());
}

TEST(Program, SuccessLineCarriesOnlyALogWithContent) {
    struct Case {
        std::string compile_log;
        std::string line;
    };
    // A log of nothing but whitespace counts as empty, so no "Additional info" is added. A warning
    // is passed on even though compilation succeeded.
    const Case cases[] = {
        {"\n  \n", "Shader S compiled successfully!"},
        {"0:3(1): warning: unused", "Shader S compiled successfully!\nAdditional info: 0:3(1): warning: unused"},
    };
    for (const Case& c : cases) {
        gl_recorder::Scope gl;
        gl.recorder.compile_log = c.compile_log;
        auto server = gl.server();
        quarn::log::Capture log;
        ASSERT_TRUE(server->create_shader("S", quarn::ShaderStage::Vertex, std::string(kBody), {}, 0));
        ASSERT_EQ(log.records().size(), 1u);
        EXPECT_EQ(log.records()[0].message, c.line);
    }
}

// The program stays current after its resources are bound, and releasing
// it forgets it in the cache, so the next use binds again.
TEST(Program, BindingResourcesUsesTheProgramThroughTheCache) {
    gl_recorder::Scope gl;
    auto server = gl.server();
    auto program = server->create_program("P", kBody, 0, kBody, 0, {});
    ASSERT_TRUE(program.has_value());
    const gl::Uint id = static_cast<GlProgram&>(**program).id();
    // Creation has already made the program current, which is why the bind below produces no call
    // at all.
    EXPECT_EQ(count_prefix(gl.take(), "UseProgram("), 1u);
    EXPECT_EQ(server->pipeline_statistics().program_binding_changes, 1u);
    program::bind_resources(*server, id, {});
    EXPECT_TRUE(gl.take().empty());

    program->reset();
    // GL may give a deleted name to a new program. If the cache still held the old id, binding
    // that new program would be skipped as already done.
    EXPECT_EQ(server->inner_state.borrow()->program, 0u);
    const Calls released = gl.take();
    EXPECT_EQ(released, Calls{call("DeleteProgram", id)});
    program::bind_resources(*server, id, {});
    EXPECT_EQ(gl.take(), Calls{call("UseProgram", id)});
}

TEST(Program, ProgramsFromShadersTakeOnlyThisServersShaders) {
    gl_recorder::Scope gl;
    auto server = gl.server();
    // A shader type from outside this backend. It must be turned away with an error, because it
    // has no GL object to attach.
    struct Foreign final : quarn::BackendShader {};
    auto vertex = server->create_shader("V", quarn::ShaderStage::Vertex, std::string(kBody), {}, 0);
    auto fragment = server->create_shader("F", quarn::ShaderStage::Fragment, std::string(kBody), {}, 0);
    ASSERT_TRUE(vertex && fragment);
    auto foreign = std::make_shared<Foreign>();
    auto refused = server->create_program_from_shaders("P", *vertex, foreign, {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().to_string(), "Custom error: Unable to downcast the shader to GlShader!");
    auto program = server->create_program_from_shaders("P", *vertex, *fragment, {});
    EXPECT_TRUE(program.has_value());

    // The same two shaders serve a second program, so the failure here comes from linking alone
    // and is reported as its own error kind.
    gl.recorder.link_ok = false;
    auto unlinked = server->create_program_from_shaders("Q", *vertex, *fragment, {});
    ASSERT_FALSE(unlinked.has_value());
    EXPECT_TRUE(unlinked.error().is<quarn::GraphicsError::ShaderLinkingFailed>());
}

}  // namespace quarn_gl::program_test
