// Shadow maps drawn on llvmpipe: a box floating above a floor, seen by the
// sun's nearest cascade, by a spot light and by a point light, whose cube
// keeps r + 1 where nothing casts; and cascades that keep their light
// while another cascade is drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>

#include "engine/renderer/cache/dynamic_surface_cache.hpp"
#include "engine/renderer/cache/geometry_cache.hpp"
#include "engine/renderer/cache/shader_cache.hpp"
#include "engine/renderer/cache/texture_cache.hpp"
#include "engine/renderer/cache/uniform.hpp"
#include "engine/renderer/light_source.hpp"
#include "engine/renderer/observer.hpp"
#include "engine/renderer/renderer_resources.hpp"
#include "engine/renderer/shadow/csm_renderer.hpp"
#include "engine/renderer/shadow/point_shadow_renderer.hpp"
#include "engine/renderer/shadow/spot_shadow_renderer.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/math/half_float.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "graphics_gl/tests/support/gl_harness.hpp"

namespace quarn {
namespace gl_shadow_maps_test {

// Opens an OpenGL context for the test alone and leaves var as a shared pointer to its backend.
// Without a context the test fails where the CI variable is set and is skipped elsewhere. Both
// outcomes return from the enclosing function, so the macro belongs directly in a test body, and
// the owning object stays in that scope until the test ends.
#define GL_SHADOW_MAPS_TEST_SERVER(var)                                      \
    std::string var##_why;                                                   \
    const quarn_gl::GlKind var##_kinds[] = {quarn_gl::GlKind::OpenGL};       \
    auto var##_own = quarn_gl::test::own_server(var##_kinds, &var##_why);    \
    if (!var##_own) {                                                        \
        if (std::getenv("CI")) FAIL() << "no OpenGL context: " << var##_why; \
        GTEST_SKIP() << "no OpenGL context: " << var##_why;                  \
    }                                                                        \
    auto var = var##_own->backend

// Floor top at y = 0; the box spans y 1.5 to 2.5 over the origin.
constexpr float kBoxTop = 2.5f, kBoxBottom = 1.5f, kFloorBottom = -0.1f;

// The mesh is a unit cube centred on its origin; position and scale sit on the node. So at is the
// centre and scale the full edge lengths: height 2 with scale 1 gives y 1.5 to 2.5.
PoolHandle<Node> add_cube(Scene& scene, glm::vec3 at, glm::vec3 scale) {
    return MeshBuilder(BaseBuilder().with_local_transform(
                           TransformBuilder().with_local_position(at).with_local_scale(scale).build()))
        .with_surfaces({Surface(SurfaceResource::new_embedded(SurfaceData::make_cube(glm::mat4(1.0f))),
                                standard_material_copy())})
        .build(scene.graph);
}

// Everything a shadow render needs, on a context of its own.
struct Rig {
    // Must stay the first member: members are initialised in declaration order, and resources and
    // memory are built from it. It is also released last for the same reason.
    std::shared_ptr<GraphicsBackend> backend;
    RendererResources resources;
    GeometryCache geometry;
    ShaderCache shaders;
    TextureCache textures;
    UniformMemoryAllocator memory;
    DynamicSurfaceCache dynamic_surfaces;
    ResourceHub hub{AsyncTaskPool::create(1).value()};
    Scene scene = Scene::create();

    explicit Rig(std::shared_ptr<GraphicsBackend> b)
        : backend(std::move(b)),
          resources(RendererResources::create(*backend).value()),
          memory(UniformMemoryAllocator::for_capabilities(backend->capabilities())) {
        // The floor is 0.1 thick around y = -0.05, which puts its top at 0 and its underside at
        // -0.1. It reaches 10 m from the origin on each side.
        add_cube(scene, {0, -0.05f, 0}, {20, 0.1f, 20});
        add_cube(scene, {0, 2, 0}, {1, 1, 1});
        // One update before any render carries the placed transforms through the graph. Physics is
        // off, so the box stays in the air.
        GraphUpdateSwitches switches;
        switches.advance_physics = false;
        scene.graph.update(glm::vec2(64, 64), 1.0f / 192.0f, switches);
    }

    // Drops the uniform data and dynamic surfaces gathered for the previous render. The spot and
    // point helpers call it themselves; a test that renders directly must do so first.
    void next_frame() {
        memory.clear();
        dynamic_surfaces.clear();
    }

    // Spot light at p shining down, reaching 10 m.
    ShadowPassCounters spot(SpotShadowMapRenderer& renderer, glm::vec3 p, std::size_t cascade) {
        next_frame();
        auto counters = renderer.render(*backend, scene.graph, BitMask::all(), 0.0f, p, spot_view(p), 10.0f,
                                        spot_projection(), geometry, cascade, shaders, textures, resources, memory,
                                        dynamic_surfaces, hub);
        // A failed render is recorded but does not stop the test. The caller then gets default
        // counters instead of a value that is not there.
        EXPECT_TRUE(counters) << counters.error().to_string();
        return counters.value_or(ShadowPassCounters{});
    }
    // The view runs straight down -Y, so the up vector has to be another axis. With Y as up the
    // cross product would be zero and the matrix unusable.
    static glm::mat4 spot_view(glm::vec3 p) { return glm::lookAtRH(p, p - glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)); }
    // The far plane equals the 10 m range given to the renderer. Depth runs from -1 to 1 in this
    // projection, which is why on_map rescales z.
    static glm::mat4 spot_projection() { return glm::perspectiveRH_NO(1.2f, 1.0f, 0.01f, 10.0f); }

    ShadowPassCounters point(PointShadowMapRenderer& renderer, glm::vec3 p, float range, std::size_t cascade) {
        next_frame();
        auto counters = renderer.render(PointShadowRenderContext{*backend, scene.graph, BitMask::all(), 0.0f, p,
                                                                 range, geometry, cascade, shaders, textures,
                                                                 resources, memory, dynamic_surfaces, hub});
        EXPECT_TRUE(counters) << counters.error().to_string();
        return counters.value_or(ShadowPassCounters{});
    }
};

// Depths of a depth-only target, 0 to 1, rows from the bottom.
std::vector<float> read_depths(BackendTexture& texture, BackendFrameBuffer& frame_buffer) {
    const std::vector<std::uint8_t> bytes = frame_buffer.read_pixels(ReadTarget::Depth, 0).value();
    std::vector<float> out;
    // 16-bit depths are integers over the full range, so 65535 stands for 1. The other branch
    // copies the bytes as 32-bit floats, so a depth format other than D16 must be stored that way.
    if (texture.pixel_kind() == GpuPixelFormat::D16) {
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            std::uint16_t v;
            std::memcpy(&v, &bytes[i], 2);
            out.push_back(v / 65535.0f);
        }
    } else {
        out.resize(bytes.size() / 4);
        std::memcpy(out.data(), bytes.data(), out.size() * 4);
    }
    return out;
}

// Where a world point lands in a square map: its texel index and depth.
struct MapPoint {
    std::size_t texel;
    float depth;
};
// Projects a point the way the map was drawn. With an edge of 64, a point on the view axis has x
// and y of 0 in device space and lands in column 32, row 32, texel 32 * 64 + 32 = 2080. There is
// no range check: the point must lie in front of the light and inside the map.
MapPoint on_map(const glm::mat4& view_projection, glm::vec3 p, std::uint32_t edge) {
    const glm::vec4 clip = view_projection * glm::vec4(p, 1.0f);
    const glm::vec3 ndc = glm::vec3(clip) / clip.w;
    const auto x = std::size_t((ndc.x * 0.5f + 0.5f) * float(edge));
    const auto y = std::size_t((ndc.y * 0.5f + 0.5f) * float(edge));
    return {y * edge + x, ndc.z * 0.5f + 0.5f};
}

// The distances stored in one face of a distance cube, rows from the
// bottom: the face copied into a plain texture and read back.
std::vector<float> read_face(GraphicsBackend& backend, const std::shared_ptr<BackendTexture>& cube, CubeFace face) {
    const std::uint32_t e = cube->kind().width;
    // The fourth field picks the cube face, so the frame buffer sees that face alone as a flat
    // colour image.
    auto from = backend.create_frame_buffer(std::nullopt, {FrameAttachment{AttachmentRole::Color, cube, 0, face}});
    // The copy has one half-float channel, so the loop below steps 2 bytes per texel. It has the
    // edge of the face, and the blit therefore scales nothing.
    auto plain = backend.create_2d_render_target("FaceCopy", GpuPixelFormat::R16F, e, e);
    auto to = backend.create_frame_buffer(std::nullopt, {FrameAttachment{AttachmentRole::Color, *plain, 0}});
    const std::int32_t s = std::int32_t(e);
    (*from)->blit_to(**to, {0, 0, s, s}, {0, 0, s, s}, true, false, false);
    const std::vector<std::uint8_t> bytes = (*to)->read_pixels(ReadTarget::Color, 0).value();
    std::vector<float> out(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::uint16_t v;
        std::memcpy(&v, &bytes[i * 2], 2);
        out[i] = half_to_float(v);
    }
    return out;
}

// The sun stands upright, so points that differ only in y share a texel. That lets one stored
// depth be compared with the top and the underside of the same caster.
TEST(GlShadowMaps, TheSunsNearestCascadeHoldsTheBoxOverTheFloor) {
    GL_SHADOW_MAPS_TEST_SERVER(backend);
    Rig rig(backend);
    // The edge of 128 has to agree with the edge given to on_map below, or the texel indices point
    // elsewhere.
    CsmRenderer csm = CsmRenderer::create(*backend, 128, ShadowMapPrecision::Full).value();
    LightSource sun;
    // The splits end at 20, 40 and 60 m, the last at the observer's far plane. The box top is
    // about 6.9 m from the observer, well inside the first split.
    sun.kind = DirectionalLightSource{CsmOptions{{FrustumSplitOptions::Absolute{{20, 40, 60}}}, 0.001f}};
    sun.up_vector = {0, 1, 0};
    sun.look_vector = {0, 0, 1};
    Observer observer;
    observer.position.view_matrix = glm::lookAtRH(glm::vec3(0, 6, 6), glm::vec3(0, 1, 0), glm::vec3(0, 1, 0));
    observer.position.observer_position = {0, 6, 6};
    // The near and far distances appear here and again in the projection; the two places must
    // agree.
    observer.position.z_near = 0.1f;
    observer.position.z_far = 60.0f;
    observer.projection = PerspectiveProjection{1.0f, 0.1f, 60.0f};

    rig.next_frame();
    const auto counters = csm.render(CsmRenderContext{*backend, rig.scene.graph, sun, observer, rig.geometry,
                                                      rig.shaders, rig.textures, rig.resources, rig.memory,
                                                      rig.dynamic_surfaces, rig.hub, glm::vec2(64, 64), 0.0f});
    ASSERT_TRUE(counters) << counters.error().to_string();
    EXPECT_TRUE(counters->shadowed);
    // Floor and box are separate meshes, so drawing both takes at least two calls.
    EXPECT_GE(counters->draw_calls, 2u);

    const CsmCascade& near = csm.cascades()[0];
    const std::vector<float> depths = read_depths(*near.texture(), *near.frame_buffer);
    const glm::mat4& m = near.view_proj_matrix;
    // The sun's camera culls the faces that look at it: either face of a
    // caster may hold the depth, never anything above the box or below the
    // floor.
    const MapPoint box = on_map(m, {0, kBoxTop, 0}, 128);
    EXPECT_GE(depths[box.texel], box.depth - 1e-4f);
    EXPECT_LE(depths[box.texel], on_map(m, {0, kBoxBottom, 0}, 128).depth + 1e-4f);
    // x = 3 is far outside the box, whose half width is 0.5, so the upright light reaches the
    // floor here. The stored depth may be that of its top or of its underside 0.1 below.
    const MapPoint floor = on_map(m, {3, 0, 1}, 128);
    EXPECT_GE(depths[floor.texel], floor.depth - 1e-4f);
    EXPECT_LE(depths[floor.texel], on_map(m, {3, kFloorBottom, 1}, 128).depth + 1e-4f);
}

TEST(GlShadowMaps, ASpotMapHoldsTheNearestCasterAndEachCascadeItsOwnLight) {
    GL_SHADOW_MAPS_TEST_SERVER(backend);
    Rig rig(backend);
    // Cascade 0 has this edge of 64; the lookups below use 32 for cascade 1 and 16 for cascade 2.
    SpotShadowMapRenderer spot = SpotShadowMapRenderer::create(*backend, 64, ShadowMapPrecision::Half).value();
    // Wraps a cascade's texture in a frame buffer with depth only, for reading. It reads what the
    // cascade holds at the time of the call.
    auto depths_of = [&](std::size_t cascade) {
        auto frame_buffer = backend->create_frame_buffer(
            FrameAttachment{AttachmentRole::Depth, spot.cascade_texture(cascade), 0}, {});
        return read_depths(*spot.cascade_texture(cascade), **frame_buffer);
    };
    const glm::vec3 a{0, 6, 0}, b{0, 8, 0};
    const glm::mat4 a_matrix = Rig::spot_projection() * Rig::spot_view(a);

    EXPECT_TRUE(rig.spot(spot, a, 0).shadowed);
    const std::vector<float> depths = depths_of(0);
    // The point is 0.1 off the axis because the axis itself falls on the corner between four
    // texels. The box top is square to the view, so its depth is the same across the texel.
    const MapPoint box = on_map(a_matrix, {0.1f, kBoxTop, 0.1f}, 64);
    // The box top is 6 - 2.5 = 3.5 m away, a depth of 10 * 3.49 / (3.5 * 9.99) = 0.99814. The
    // floor, 6 m away, comes to 0.99933, so the gap of about 0.0012 is well above the tolerance.
    EXPECT_NEAR(depths[box.texel], box.depth, 2e-4f);
    // The ray to this point passes the height of the box top at x of about 1.17 and its underside
    // at 1.5, both clear of the box.
    const MapPoint floor = on_map(a_matrix, {2, 0, 1}, 64);
    EXPECT_NEAR(depths[floor.texel], floor.depth, 2e-4f);
    EXPECT_GT(floor.depth, box.depth);

    // A into cascade 1, then B into cascade 2: cascade 1 still holds A.
    rig.spot(spot, a, 1);
    rig.spot(spot, b, 2);
    const MapPoint box_a = on_map(a_matrix, {0.1f, kBoxTop, 0.1f}, 32);
    EXPECT_NEAR(depths_of(1)[box_a.texel], box_a.depth, 2e-4f);
    // B is 8 - 2.5 = 5.5 m above the box top, a depth of about 0.99918. A's is 0.99814, so a
    // cascade overwritten by the other light would miss its tolerance.
    const MapPoint box_b = on_map(Rig::spot_projection() * Rig::spot_view(b), {0.1f, kBoxTop, 0.1f}, 16);
    EXPECT_NEAR(depths_of(2)[box_b.texel], box_b.depth, 2e-4f);
}

TEST(GlShadowMaps, APointCubeHoldsDistancesAndRPlusOneWhereNothingCasts) {
    GL_SHADOW_MAPS_TEST_SERVER(backend);
    Rig rig(backend);
    PointShadowMapRenderer point = PointShadowMapRenderer::create(*backend, 32, ShadowMapPrecision::Full).value();
    // A middle texel of a face of edge e, and the distance it sees to a
    // plane h away across the face: its centre is half a texel off the
    // axis on both sides.
    auto middle = [](const std::vector<float>& face, std::uint32_t e) { return face[(e / 2) * e + e / 2]; };
    // A face spans -1 to 1 at unit distance, so half a texel is 1 / e on both axes and the ray is
    // longer by sqrt(1 + 2 / e^2). At h = 3.5 and e = 8 this gives about 3.554, far enough from
    // 3.5 for the 0.005 tolerance to notice.
    auto slanted = [](float h, float e) { return h * std::sqrt(1.0f + 2.0f / (e * e)); };

    const ShadowPassCounters counters = rig.point(point, {0, 4, 0}, 10.0f, 0);
    EXPECT_TRUE(counters.shadowed);
    EXPECT_GT(counters.draw_calls, 0u);
    const std::vector<float> up = read_face(*backend, point.cascade_texture(0), CubeFace::PositiveY);
    // The light is at y = 4, above both casters, so the upward face keeps 10 + 1. Eleven is exact
    // in a half float, which allows an exact comparison.
    for (float d : up) ASSERT_EQ(d, 11.0f);
    const std::vector<float> down = read_face(*backend, point.cascade_texture(0), CubeFace::NegativeY);
    EXPECT_NEAR(middle(down, 32), slanted(4.0f - kBoxTop, 32), 0.005f);
    // The floor fills the whole downward face. Its farthest ray, through a corner, meets the floor
    // 4 m out on both axes after 4 * sqrt(3), about 6.93 m, still inside the range.
    for (float d : down) ASSERT_LT(d, 10.0f);

    // A into cascade 1, then B higher up into cascade 2: cascade 1 still
    // holds A's distances.
    rig.point(point, {0, 4, 0}, 10.0f, 1);
    rig.point(point, {0, 6, 0}, 10.0f, 2);
    // A hangs 4 - 2.5 = 1.5 m over the box and B 6 - 2.5 = 3.5 m. The edges passed to the helpers,
    // 16 and 8, must be those of cascades 1 and 2.
    EXPECT_NEAR(middle(read_face(*backend, point.cascade_texture(1), CubeFace::NegativeY), 16), slanted(1.5f, 16),
                0.005f);
    EXPECT_NEAR(middle(read_face(*backend, point.cascade_texture(2), CubeFace::NegativeY), 8), slanted(3.5f, 8),
                0.005f);
}

#undef GL_SHADOW_MAPS_TEST_SERVER

}  // namespace gl_shadow_maps_test
}  // namespace quarn
