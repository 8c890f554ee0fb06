// The environment convolutions' cube maps and the order of their draws, on
// the recording back end.
#include <gtest/gtest.h>

#include <cstring>

#include <fmt/format.h>

#include "engine/renderer/cache/uniform.hpp"
#include "engine/renderer/convolution.hpp"
#include "engine/renderer/renderer_resources.hpp"
#include "engine/tests/support/recording_backend.hpp"

namespace convolution_test {

using quarn::EnvironmentMapIrradianceConvolution;
using quarn::EnvironmentMapSpecularConvolution;
namespace test = quarn::test;

// A level halves the side, rounding down, until it reaches one texel, so the expected count is the
// bit width of the side. 300 goes 300, 150, 75, 37, 18, 9, 4, 2, 1, which is 9 levels, the same as
// 256.
TEST(EnvironmentConvolution, SpecularLevelsFollowTheSourceSide) {
    struct Case {
        std::uint32_t side, mips;
    };
    for (const Case& c : {Case{1, 1}, Case{128, 8}, Case{256, 9}, Case{300, 9}, Case{512, 10}, Case{1024, 11}}) {
        auto backend = test::RecordingBackend::make();
        const auto specular = EnvironmentMapSpecularConvolution::create(*backend, c.side).value();
        EXPECT_EQ(specular.mip_count(), c.mips) << c.side;
        EXPECT_EQ(specular.size(), c.side);
        // The cast to a reference throws std::bad_cast if the cube map is not the recording back
        // end's texture, so the checks below never read a wrong type.
        const auto& cube = dynamic_cast<const test::FakeTexture&>(*specular.cube_map()).spec;
        EXPECT_EQ(cube.name, "EnvironmentMapSpecularConvolution");
        EXPECT_EQ(cube.shape, quarn::TextureShape::cube(c.side));
        EXPECT_EQ(cube.pixel_kind, quarn::GpuPixelFormat::RGB8);
        EXPECT_EQ(cube.mip_count, c.mips);
        // The maximum level equals the level count, not the last index: a side of 128 has levels 0
        // to 7, yet both fields are 8.
        EXPECT_EQ(cube.max_level, c.mips);
        // The cube is created without texels; the draws of render fill it.
        EXPECT_FALSE(cube.data.has_value());
    }
    auto backend = test::RecordingBackend::make();
    const auto irradiance = EnvironmentMapIrradianceConvolution::create(*backend).value();
    const auto& cube = dynamic_cast<const test::FakeTexture&>(*irradiance.cube_map()).spec;
    // The irradiance cube takes no side from its caller: it is fixed at 32 texels with a single
    // level.
    EXPECT_EQ(cube.shape, quarn::TextureShape::cube(32));
    EXPECT_EQ(cube.mip_count, 1u);
    EXPECT_EQ(cube.pixel_kind, quarn::GpuPixelFormat::RGB8);

    // A frame buffer that cannot be made has to surface as the error of create, with "Custom
    // error: " put before the back end's text.
    backend->fail("create_frame_buffer", 1, "incomplete");
    EXPECT_EQ(EnvironmentMapIrradianceConvolution::create(*backend).error().to_string(), "Custom error: incomplete");
}

// Members are initialised in the order they are declared, so the back end must stay first: the
// resources, the uniform cache and the source texture are all built from it.
struct Rig {
    std::shared_ptr<test::RecordingBackend> backend = test::RecordingBackend::make();
    quarn::RendererResources resources = quarn::RendererResources::create(*backend).value();
    quarn::UniformBufferCache uniforms{backend};
    // The source side of 4 is independent of the side given to the convolution. The name matters,
    // because it shows up as "t0:Sky" in the recorded draw lines.
    std::shared_ptr<quarn::BackendTexture> source =
        backend->create_texture(quarn::TextureSpec{"Sky", quarn::TextureShape::cube(4)}).value();

    // Viewport side and roughness (the float after the matrix) of each draw.
    std::vector<std::pair<std::int32_t, float>> draws() const {
        std::vector<std::pair<std::int32_t, float>> out;
        for (const test::RecordedDraw& draw : backend->draws) {
            // No expected roughness is negative, so a block too short to hold one fails the
            // comparison instead of passing as roughness 0.
            float roughness = -1.0f;
            const auto& bytes = draw.uniform_buffer(0)->bytes;
            // A 4x4 float matrix takes 64 bytes and the roughness the next 4, hence at least 68.
            // Copying the bytes avoids reading a float through a byte pointer.
            if (bytes.size() >= 68) std::memcpy(&roughness, bytes.data() + 64, 4);
            out.emplace_back(draw.viewport.width, roughness);
        }
        return out;
    }
};

// Every level's six faces are attached, cleared white and drawn in face
// order with the level's roughness; a one-level map uses roughness 0.
TEST(EnvironmentConvolution, SpecularDrawsSixFacesPerLevelWithRisingRoughness) {
    struct Case {
        std::uint32_t side;
        std::vector<std::pair<std::int32_t, float>> levels;
    };
    // The roughness is level / (levels - 1): with three levels 0/2, 1/2 and 2/2 give 0, 0.5 and 1.
    // With one level that would be 0/0, which is why that case expects a plain 0.
    for (const Case& c : {Case{1, {{1, 0.0f}}}, Case{4, {{4, 0.0f}, {2, 0.5f}, {1, 1.0f}}}}) {
        Rig rig;
        auto specular = EnvironmentMapSpecularConvolution::create(*rig.backend, c.side).value();
        // Drops what the set-up and create recorded, so that front() below is the first call of
        // render. The list of draws is not cleared, so the comparison with rig.draws() also
        // requires that nothing was drawn before.
        rig.backend->calls.clear();
        auto counters = specular.render(*rig.backend, rig.source, rig.uniforms, rig.resources);
        ASSERT_TRUE(counters.has_value()) << counters.error().to_string();
        EXPECT_EQ(counters->draw_calls, 6 * c.levels.size());
        // The unit cube has 12 triangles and is drawn once per face: a side of 4 has 3 levels, so
        // 18 draws and 216 triangles.
        EXPECT_EQ(counters->triangles, 12 * 6 * c.levels.size());

        std::vector<std::pair<std::int32_t, float>> expected;
        std::vector<std::string> faces;
        for (std::size_t level = 0; level < c.levels.size(); ++level)
            for (int face = 0; face < 6; ++face) {
                expected.push_back(c.levels[level]);
                const std::int32_t side = c.levels[level].first;
                // The last two numbers are the face and the level. The faces run inside the
                // levels, so all six faces of one level come before the next level.
                faces.push_back(fmt::format("set_cubemap_face FrameBuffer EnvironmentMapSpecularConvolution 0 {} {}",
                                            face, level));
                // The clear must follow the attachment, since it acts on whatever face is
                // attached; the other way round it would wipe the face just drawn.
                faces.push_back(fmt::format("clear FrameBuffer EnvironmentMapSpecularConvolution 0,0,{},{} "
                                            "color 255,255,255,255",
                                            side, side));
                faces.push_back(fmt::format("draw ReflectionCubeMapPrefilter_Primary UnitCube into FrameBuffer "
                                            "EnvironmentMapSpecularConvolution 0,0,{},{} t0:Sky/s0",
                                            side, side));
            }
        EXPECT_EQ(rig.draws(), expected) << c.side;
        std::vector<std::string> steps;
        // Other recorded calls are skipped, so this pins the order of these three kinds alone. The
        // uniform part of a draw line is cut off from " u0:"; a line without it is kept whole,
        // because substr accepts npos as a length.
        for (const std::string& call : rig.backend->calls)
            if (call.starts_with("set_cubemap_face") || call.starts_with("clear") || call.starts_with("draw"))
                steps.push_back(call.substr(0, call.find(" u0:")));
        EXPECT_EQ(steps, faces);
        EXPECT_EQ(rig.backend->calls.front(), "push_debug_group EnvironmentMapSpecularConvolution");
        EXPECT_EQ(rig.backend->calls.back(), "pop_debug_group");
    }
}

TEST(EnvironmentConvolution, IrradianceDrawsSixFacesOfOneLevel) {
    Rig rig;
    auto irradiance = EnvironmentMapIrradianceConvolution::create(*rig.backend).value();
    rig.backend->calls.clear();
    auto counters = irradiance.render(*rig.backend, rig.source, rig.uniforms, rig.resources);
    ASSERT_TRUE(counters.has_value()) << counters.error().to_string();
    // Six faces of one level with 12 triangles each make 72.
    EXPECT_EQ(*counters, (quarn::PassCounters{6, 72}));
    // The last attachment is face 5 of level 0, so the loop reaches the final face and no further
    // level.
    EXPECT_EQ(rig.backend->calls_starting("set_cubemap_face").back(),
              "set_cubemap_face FrameBuffer EnvironmentMapIrradianceConvolution 0 5 0");
    for (const test::RecordedDraw& draw : rig.backend->draws) {
        EXPECT_EQ(draw.program, "IrradianceShader_Primary");
        EXPECT_EQ(draw.viewport, (quarn::Rect{0, 0, 32, 32}));
    }
    EXPECT_EQ(rig.backend->calls.front(), "push_debug_group EnvironmentMapIrradianceConvolution");
}

// A failing draw ends the render at once and still closes its scope.
TEST(EnvironmentConvolution, AFailedDrawStopsTheRender) {
    Rig rig;
    auto specular = EnvironmentMapSpecularConvolution::create(*rig.backend, 4).value();
    // Side 4 would need 18 draws. The third one is face 2 of level 0, so the failure comes in the
    // middle of a level, with two faces already drawn.
    rig.backend->fail("draw", 3, "lost context");
    auto counters = specular.render(*rig.backend, rig.source, rig.uniforms, rig.resources);
    ASSERT_FALSE(counters.has_value());
    EXPECT_EQ(counters.error().to_string(), "Custom error: lost context");
    // The failing draw is itself counted, so 3 means that nothing was drawn after it.
    EXPECT_EQ(rig.backend->count("draw"), 3u);
    EXPECT_EQ(rig.backend->calls.back(), "pop_debug_group");
}

}  // namespace convolution_test
