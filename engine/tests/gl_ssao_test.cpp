// Ambient occlusion of a real G-buffer on llvmpipe: a floor meeting two
// walls, seen from above; the inside corner darkens, open floor does not.
#include <gtest/gtest.h>

#include <cstring>

#include <glm/ext/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/renderer/cache/geometry_cache.hpp"
#include "engine/renderer/cache/shader_cache.hpp"
#include "engine/renderer/cache/texture_cache.hpp"
#include "engine/renderer/cache/uniform.hpp"
#include "engine/renderer/gbuffer.hpp"
#include "engine/renderer/observer.hpp"
#include "engine/renderer/renderer_resources.hpp"
#include "engine/renderer/ssao/ssao_renderer.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/scene.hpp"
#include "graphics_gl/tests/support/gl_harness.hpp"

namespace gl_ssao_test {

using namespace quarn;

// Size of the viewport, the G-buffer and the occlusion renderer alike; they have to agree for
// world points to land on the right pixels.
constexpr std::int32_t kWidth = 256, kHeight = 192;

// Size and place are baked into the vertices and the node keeps its default transform. The scale
// is applied first and the move second, so centre is not scaled.
void add_box(Scene& scene, glm::vec3 centre, glm::vec3 size) {
    const glm::mat4 shape = glm::scale(glm::translate(glm::mat4(1.0f), centre), size);
    MeshBuilder(BaseBuilder())
        .with_surfaces({Surface(SurfaceResource::new_embedded(SurfaceData::make_cube(shape)), standard_material_copy())})
        .build(scene.graph);
}

TEST(GlSsao, AnInsideCornerDarkensWhileOpenFloorStaysLit) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    // Floor top at y = 0; walls on the x = 0 and z = 0 planes, 3 m high.
    Scene scene = Scene::create();
    // The floor spans -0.2 to 6.0 in x and z, reaching under both walls, so no gap opens along the
    // corner.
    add_box(scene, {2.9f, -0.1f, 2.9f}, {6.2f, 0.2f, 6.2f});
    add_box(scene, {-0.1f, 1.5f, 2.9f}, {0.2f, 3.0f, 6.2f});
    add_box(scene, {2.9f, 1.5f, -0.1f}, {6.2f, 3.0f, 0.2f});
    // The camera looks along its local +Z, here from above at the corner.
    const glm::vec3 eye(3.0f, 2.2f, 3.0f);
    // The target (0.3, 0, 0.3) is on the floor just inside the corner. The left-handed form is the
    // one that turns +Z towards it.
    const glm::quat towards_corner = glm::quatLookAtLH(glm::normalize(glm::vec3(0.3f, 0, 0.3f) - eye), {0, 1, 0});
    CameraBuilder(BaseBuilder().with_local_transform(
                      TransformBuilder().with_local_position(eye).with_local_rotation(towards_corner).build()))
        .with_projection(PerspectiveProjection{1.2f, 0.1f, 100.0f})
        .build(scene.graph);

    GraphUpdateSwitches switches;
    switches.advance_physics = false;
    // Must come before the observers are collected, since they are taken from the scene with its
    // transforms up to date. Physics is off, so nothing moves.
    scene.graph.update(glm::vec2(kWidth, kHeight), 1.0f / 192.0f, switches);
    const ObserversCollection observers = ObserversCollection::from_scene(scene, glm::vec2(kWidth, kHeight));
    ASSERT_EQ(observers.cameras.size(), 1u);
    const Observer& observer = observers.cameras[0];

    const RendererResources resources = RendererResources::create(*backend).value();
    GeometryCache geometry;
    ShaderCache shaders;
    TextureCache textures;
    UniformMemoryAllocator memory = UniformMemoryAllocator::for_capabilities(backend->capabilities());
    UniformBufferCache uniforms(backend);
    DynamicSurfaceCache dynamic_surfaces;
    SurfaceLogOnce problems;
    GBuffer gbuffer = GBuffer::create(*backend, kWidth, kHeight).value();
    // Gathers what this camera's render mask lets through, under the pass name that the G-buffer
    // fill uses.
    const RenderDataBundleStorage storage = RenderDataBundleStorage::from_graph(
        scene.graph, observer.render_mask, 0.0f, observer.position, "GBuffer", true, dynamic_surfaces);
    auto filled = gbuffer.fill(GBufferFillContext{*backend, observer, geometry, storage, textures, shaders, resources,
                                                  false, scene.graph, uniforms, memory, problems});
    ASSERT_TRUE(filled.has_value()) << filled.error().to_string();
    // One draw for each of the three boxes. A missing wall would take away the occluder that the
    // corner check depends on.
    ASSERT_EQ(filled->draw_calls, 3u);

    auto ssao = ScreenSpaceAmbientOcclusionRenderer::create(*backend, kWidth, kHeight).value();
    // Works from the G-buffer, so the fill has to come first, and with the matrices of the same
    // camera.
    auto drawn = ssao.render(*backend, gbuffer, observer.position.projection_matrix, observer.position.view_matrix,
                             resources.quad, resources, uniforms);
    ASSERT_TRUE(drawn.has_value()) << drawn.error().to_string();

    const auto target = backend->create_frame_buffer(std::nullopt, {FrameAttachment{AttachmentRole::Color, ssao.ao_map()}});
    const std::vector<std::uint8_t> bytes = (*target)->read_pixels(ReadTarget::Color, 0).value();
    // One 32-bit float per texel. The sizes come from the renderer because the map need not be as
    // large as the G-buffer.
    ASSERT_EQ(bytes.size(), std::size_t(ssao.width()) * ssao.height() * 4);
    // The blurred value at a world point (rows from the bottom).
    auto occlusion_at = [&](glm::vec3 world) {
        const glm::vec4 clip = observer.position.view_projection() * glm::vec4(world, 1.0f);
        const glm::vec2 uv = glm::vec2(clip) / clip.w * 0.5f + 0.5f;
        const auto x = std::size_t(uv.x * float(ssao.width())), y = std::size_t(uv.y * float(ssao.height()));
        float value = -1.0f;
        if (x >= ssao.width() || y >= ssao.height()) return value;
        std::memcpy(&value, bytes.data() + (y * ssao.width() + x) * 4, 4);
        return value;
    };
    // The kernel is random: corners came out between 0.67 and 0.81.
    EXPECT_LT(occlusion_at({0.05f, 0.0f, 0.05f}), 0.9f);
    // Here 1 means no occlusion. This point is 1.8 m from both walls and the next 1.2 m from the
    // nearer one, against 5 cm for the corner point.
    EXPECT_NEAR(occlusion_at({1.8f, 0.0f, 1.8f}), 1.0f, 0.02f);
    EXPECT_NEAR(occlusion_at({2.5f, 0.0f, 1.2f}), 1.0f, 0.02f);
}

}  // namespace gl_ssao_test
