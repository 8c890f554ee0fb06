// The map's shader files compile and link in every pass they draw, in
// OpenGL 3.3 core and in OpenGL ES 3.0.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "foundation/shader/shader.hpp"
#include "graphics_gl/program.hpp"
#include "graphics_gl/state_cache.hpp"
#include "graphics_gl/tests/support/gl_harness.hpp"

namespace gl_map_shaders_test {

namespace fs = std::filesystem;

// Reads the map's shader definitions from the data/shaders folder beside the client program and
// builds a program from each pass they list. The one test does this twice with the same helper,
// first on the shared core context and then on an OpenGL ES server it makes itself.
const fs::path kShaders = fs::path(CLIENT_APP_PATH).parent_path() / "data" / "shaders";

// A parse error is recorded as a failure without ending the test, and a default definition stands
// in for the file, so the remaining shaders are still tried.
quarn::ShaderDefinition parsed(const std::string& stem) {
    std::ifstream in(kShaders / (stem + ".ron"));
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto d = quarn::ShaderDefinition::from_str(text);
    if (!d) ADD_FAILURE() << stem << ": " << d.error().to_string();
    return d ? *d : quarn::ShaderDefinition{};
}

void expect_every_pass_links(quarn_gl::GlGraphicsServer& server, const char* kind) {
    for (const char* stem : {"map_default", "shadow_blocker", "glass_window", "puddle"}) {
        const quarn::ShaderDefinition d = parsed(stem);
        EXPECT_FALSE(d.passes.empty()) << stem;
        for (const quarn::ShaderPass& pass : d.passes) {
            // Both line numbers are cast to a signed type before the subtraction, so a line of 0
            // gives -1 and cannot wrap round.
            auto p = quarn_gl::create_program(server, d.name + "_" + pass.name.str(), pass.vertex_shader,
                                              std::int64_t(pass.vertex_shader_line) - 1, pass.fragment_shader,
                                              std::int64_t(pass.fragment_shader_line) - 1, d.resources);
            EXPECT_TRUE(p.has_value()) << kind << " " << stem << " " << pass.name.view() << ": "
                                       << (p ? "" : p.error().to_string());
        }
    }
}

TEST(GlMapShaders, EveryPassLinksInCoreAndEs) {
    {
        QUARN_REQUIRE_GL_CONTEXT(context);
        expect_every_pass_links(*context, "core");
    }
    std::string why;
    const quarn_gl::GlKind es[] = {quarn_gl::GlKind::OpenGLES};
    auto own = quarn_gl::test::own_server(es, &why);
    if (!own) {
        // It is enough that CI is set, whatever its value. The core half has already run by now,
        // so its failures stand even when the ES half is skipped.
        if (std::getenv("CI")) FAIL() << "no OpenGL ES context: " << why;
        GTEST_SKIP() << "no OpenGL ES context: " << why;
    }
    expect_every_pass_links(*own->server, "es");
}

}  // namespace gl_map_shaders_test
