// Reflection probes in frames: a mirror-like sphere inside a site probe's box
// reflects that probe's faces, outside it the map-wide probe's.
#include <gtest/gtest.h>

#include <fstream>

#include "client/probes/hdri_probes.hpp"
#include "client/tests/support/map_frames.hpp"
#include "engine/core/built_in_resources.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "foundation/material/material.hpp"
#include "foundation/texture/jpeg_encode.hpp"

namespace gl_probe_lighting_test {

namespace fs = std::filesystem;
using map_frames::FixtureMap;
using map_frames::MapFrames;
using map_frames::Rgb;

// Writes six-sided probe pictures of a single colour, loads a map with two probe markers, and
// compares what a metal ball reflects at two places. The pictures lie under the map's and marker's
// names and are written before the map is loaded. The ball, the probe weighting and the camera are
// then moved together for each reading, so the colour at the ball's centre tells which probe lit
// it.
void write_faces(const fs::path& folder, const std::string& marker, std::array<std::uint8_t, 3> colour) {
    std::vector<std::uint8_t> rgb;
    for (int i = 0; i < 16 * 16; ++i) rgb.insert(rgb.end(), colour.begin(), colour.end());
    const auto bytes = quarn::encode_jpeg_rgb(rgb, 16, 16, 95).value();
    for (std::string_view face : client::hdri_probes::kFaces) {
        const fs::path path = client::hdri_probes::face_path(folder, marker, face);
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
}

// One opaque grey texel, so a material channel bound to it has the same value over the whole
// surface.
quarn::ResourceHandle<quarn::TextureAsset> pixel(std::uint8_t v) {
    return quarn::ResourceHandle<quarn::TextureAsset>::new_embedded(*quarn::TextureAsset::from_bytes(
        quarn::TextureKind::rectangle(1, 1), quarn::TexturePixelKind::RGBA8, {v, v, v, 255}));
}

TEST(GlProbeLighting, AMetalSphereReflectsTheProbeWhoseBoxHoldsIt) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    MapFrames rig(backend);
    FixtureMap map;
    // Taking the scale as half sizes, hdri_soft covers x from 2 to 8 and lies within hdri_default,
    // which covers x from -30 to 30. The point at x = 5 is thus in both boxes, and the one at x =
    // -12 in the large box alone.
    for (const auto& [name, at, half] : {std::tuple{"hdri_default", glm::vec3(0, 5, 0), glm::vec3(30, 10, 30)},
                                         std::tuple{"hdri_soft", glm::vec3(5, 2, 0), glm::vec3(3, 3, 3)}}) {
        datagen::NodeDesc node(name);
        node.translation = at;
        node.scale = half;
        map.doc.add_scene_root(map.doc.add_node(node));
    }
    // The colours differ in their strongest channel, green for the map-wide probe and red for the
    // small one, so a reflection can be told apart by comparing red with green.
    write_faces("data/maps/probe_light", "hdri_default", {20, 160, 20});
    write_faces("data/maps/probe_light", "hdri_soft", {200, 10, 10});
    rig.load(rig.write_map("probe_light", map.doc));
    ASSERT_TRUE(rig.game.hdri_probes.has_value());
    ASSERT_EQ(rig.game.hdri_probes->markers.size(), 2u);

    // Full metal with no roughness leaves next to no diffuse colour, so the ball shows mainly its
    // surroundings.
    quarn::MaterialAsset mirror(quarn::built_ins::standard_shader().resource.typed<quarn::ShaderAsset>());
    (void)mirror.bind_texture("metallicTexture", pixel(255));
    (void)mirror.bind_texture("roughnessTexture", pixel(0));
    std::vector<quarn::Surface> surfaces;
    surfaces.emplace_back(quarn::SurfaceResource::new_embedded(quarn::SurfaceData::make_sphere(24, 24, 0.8f, glm::mat4(1.0f))),
                          quarn::MaterialResource::new_embedded(std::move(mirror)));
    const auto sphere = quarn::MeshBuilder(quarn::BaseBuilder().with_name("mirror_ball"))
                            .with_surfaces(std::move(surfaces))
                            .build(rig.graph());
    rig.graph()[sphere].cast<quarn::Mesh>()->set_render_path(quarn::RenderPath::Deferred);

    const auto seen_at = [&](glm::vec3 at) {
        // The ball moves first; the ticks then settle the weighting at the same point, 50 steps of
        // 0.2 adding up to 10 seconds.
        rig.graph()[sphere].base_mut().local_transform_mut().set_position(at);
        // The probe weighting settles on the box that holds the listener.
        for (int i = 0; i < 50; ++i) rig.game.hdri_probes->tick(rig.scene(), at, 0.2f);
        // The camera stands 3 units back along z, outside the ball's radius of 0.8, and looks at
        // its centre.
        rig.look(at + glm::vec3(0, 0, -3), {0, 0, 1});
        rig.frame();
        return rig.at(at);
    };
    const Rgb inside = seen_at({5, 1.5f, 0});
    const Rgb outside = seen_at({-12, 1.5f, 0});
    // A margin of 30 between two channels is asked for, not exact values, since lighting and JPEG
    // coding shift the colours.
    EXPECT_GT(inside.r, inside.g + 30) << inside;
    EXPECT_GT(outside.g, outside.r + 30) << outside;
}

}  // namespace gl_probe_lighting_test
