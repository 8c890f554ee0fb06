// The shader hot reload seen in frames: an edit of the map-wide shader file
// that the watcher reports changes the next frame's map pixels.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "client/core/shader_watcher.hpp"
#include "client/tests/support/map_frames.hpp"

namespace gl_shader_reload_test {

namespace fs = std::filesystem;
using map_frames::FixtureMap;
using map_frames::MapFrames;
using map_frames::Rgb;

// Draws a box in a lit map, edits the map shader on disk, and draws again to see the new colour.
// The watcher reports that something changed, and the test itself then calls the reload, so the
// order is edit, take_pending, reload_shaders, frame.
TEST(GlShaderReload, AnEditedMapShaderDrawsTheNextFrameAndOtherFilesDoNothing) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    MapFrames rig(backend);
    // Shader files of the test's own, to edit.
    fs::remove("data/shaders");
    // Without a recursive option, this copies the files directly in the folder and no deeper ones.
    fs::copy(map_frames::kGeneratedData / "shaders", "data/shaders");
    FixtureMap map;
    map.box("material_concrete_block", {-1, 0, -1}, {1, 2, 1}, {0.6f, 0.6f, 0.6f, 1});
    map.light("sun", {.type = datagen::LightDesc::Type::Directional, .intensity = 1366.0f}, {0, 10, 0}, {1, -1, 0.3f});
    rig.load(rig.write_map("reload", map.doc));
    rig.look({-5, 1, 0}, {1, 0, 0});
    rig.frame();
    const Rgb before = rig.at({-1, 1, 0});
    ASSERT_LT(before.g, before.r + 40) << before;  // grey, not green

    auto watcher = client::ShaderWatcher::start();
    // The unnamed stream closes at the end of its statement, so the file is complete before the
    // watcher is asked. Neither another extension nor an upper-case one may count.
    std::ofstream("data/shaders/notes.txt") << "x";
    std::ofstream("data/shaders/OTHER.RON") << "x";
    EXPECT_FALSE(watcher.take_pending());

    std::stringstream text;
    text << std::ifstream("data/shaders/map_default.ron").rdbuf();
    std::string s = text.str();
    // This must match the shader file letter for letter; if that line is changed there, the
    // assertion below stops the test until it is changed here too.
    const std::string line = "FragColor = vec4(sunDiffuse + sunSpecular + lamps + baked + ambient, 1.0);";
    const auto at = s.find(line);
    ASSERT_NE(at, std::string::npos);
    s.replace(at, line.size(), "FragColor = vec4(0.0, 1.0, 0.0, 1.0);");
    std::ofstream("data/shaders/map_default.ron", std::ios::trunc) << s;
    ASSERT_TRUE(watcher.take_pending());
    const auto [custom, materials] = rig.game.reload_shaders();
    EXPECT_GE(custom, 2u);
    EXPECT_GE(materials, 1u);
    rig.frame();
    const Rgb after = rig.at({-1, 1, 0});
    EXPECT_GT(after.g, after.r + 100) << after;
    EXPECT_GT(after.g, after.b + 100) << after;
}

}  // namespace gl_shader_reload_test
