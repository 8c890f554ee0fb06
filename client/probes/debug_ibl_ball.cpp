// The debug chrome ball of --debug-ibl: a small mirror sphere a metre in
// front of the camera, showing the reflection probes' environment.
#include <fmt/format.h>

#include <array>
#include <vector>

#include "client/core/game_struct.hpp"
#include "client/map_load/custom_shaders.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/material/material.hpp"
#include "foundation/texture/texture.hpp"

namespace client::game_struct {
namespace {

// A 1x1 RGBA8 texture needs exactly the four bytes the array holds, so a refusal means a broken
// assumption in the program, not bad input.
quarn::ResourceHandle<quarn::TextureAsset> ball_pixel(std::array<std::uint8_t, 4> rgba) {
    auto texture = quarn::TextureAsset::from_bytes(quarn::TextureKind::rectangle(1, 1), quarn::TexturePixelKind::RGBA8,
                                                   std::vector<std::uint8_t>(rgba.begin(), rgba.end()));
    if (!texture) quarn::invariant_failed("1x1 RGBA8 layout matches a 4-byte buffer");
    return quarn::ResourceHandle<quarn::TextureAsset>::new_embedded(std::move(*texture));
}

// A property the material refuses costs a warning, not the ball, so the debug view still appears
// with a shader that lacks it.
void set_ball_property(quarn::MaterialAsset& m, std::string_view name, quarn::MaterialValue value) {
    if (auto done = m.set_property("properties", name, std::move(value)); !done)
        quarn::log::warn("client::game_misc", "DEBUG_IBL: {} not set: {}", name, done.error().message);
}

}  // namespace

// Builds material, sphere and node, then hangs the node on the camera, which must already exist in
// the scene's graph. Each call adds one more ball.
void Game::spawn_debug_ibl_ball(quarn::Scene& s) {
    quarn::Graph& graph = s.graph;
    quarn::ShaderResource shader;
    if (custom_shaders) {
        // The map's cache, so that a shader reload reaches the ball too.
        custom_shaders::ShaderCache cache{std::move(custom_shaders->shaders_by_stem)};
        shader = cache.get_or_load_shader("map_default");
        // The cache was moved out for the lookup. Without moving it back the map would lose its
        // loaded shaders.
        custom_shaders->shaders_by_stem = std::move(cache.shaders_by_stem);
    } else {
        shader = custom_shaders::load_shader_resource("map_default");
    }
    // The bind results below are dropped, so a missing slot does not stop the ball. The normal
    // pixel (128, 128, 255) decodes to roughly (0, 0, 1), an unbent normal, and the black lightmap
    // adds no baked light.
    quarn::MaterialAsset material(shader);
    // Roughness 0, metalness 1: a mirror.
    (void)material.bind_texture("metallicRoughnessTexture", ball_pixel({128, 0, 255, 255}));
    (void)material.bind_texture("normalTexture", ball_pixel({128, 128, 255, 255}));
    (void)material.bind_texture("lightmapTexture", ball_pixel({0, 0, 0, 255}));
    set_ball_property(material, "diffuseColor", quarn::MaterialValue(quarn::Color::rgba(255, 255, 255, 255)));
    set_ball_property(material, "iblIntensity", quarn::MaterialValue(3.33f));
    // The shader receives the reverse of sun_dir, so the sign must change along with that
    // convention.
    set_ball_property(material, "sunDirection", quarn::MaterialValue(-sun_dir));
    set_ball_property(material, "sunColor", quarn::MaterialValue(sun_color_linear));
    set_ball_property(material, "specStrength", quarn::MaterialValue(1.0f));

    std::vector<quarn::Surface> surfaces;
    surfaces.emplace_back(
        quarn::SurfaceResource::new_embedded(quarn::SurfaceData::make_sphere(32, 32, 0.15f, glm::mat4(1.0f))),
        quarn::MaterialResource::new_embedded(std::move(material)));
    // Camera space once the node is linked below; the camera looks along its own +Z.
    const glm::vec3 at(0.0f, 0.0f, 1.0f);
    const quarn::PoolHandle<quarn::Node> ball =
        quarn::MeshBuilder(quarn::BaseBuilder()
                               .with_name("DEBUG_IBL_BALL")
                               .with_cast_shadows(false)
                               .with_local_transform(quarn::TransformBuilder().with_local_position(at).build()))
            .with_surfaces(std::move(surfaces))
            .with_render_path(quarn::RenderPath::Forward)
            .build(graph);
    // As a child of the camera the ball follows the view. Left unlinked, it would stay at (0, 0,
    // 1) in the world.
    graph.link_nodes(ball, camera);
    // Keeps the handle so that the ball can be found again later.
    debug_ibl_balls.push_back(ball);
    quarn::log::info("client::game_misc", "DEBUG_IBL: spawned chrome ball at camera-local [{}, {}, {}]", at.x, at.y,
                     at.z);
}

}  // namespace client::game_struct
