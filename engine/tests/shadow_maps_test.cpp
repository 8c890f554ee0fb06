// Shadow-map renderers against the recording back end: where each cascade
// of the sun's map lies, the targets and their edges, and the lights that
// get no map.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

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
#include "engine/scene/scene.hpp"
#include "engine/tests/support/recording_backend.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"

namespace quarn {
namespace shadow_maps_test {

// Made anew for each case, so the backend's call list starts without the calls of earlier cases.
// The backend must stay the first member, because the resources and the uniform memory are built
// from it.
struct Fixture {
    std::shared_ptr<test::RecordingBackend> backend = test::RecordingBackend::make();
    RendererResources resources = RendererResources::create(*backend).value();
    GeometryCache geometry;
    ShaderCache shaders;
    TextureCache textures;
    UniformMemoryAllocator memory = UniformMemoryAllocator::for_capabilities(backend->caps);
    DynamicSurfaceCache dynamic_surfaces;
    ResourceHub hub{AsyncTaskPool::create(1).value()};
    Scene scene = Scene::create();

    GraphicsResult<ShadowPassCounters> render_csm(CsmRenderer& csm, const LightSource& light, const Observer& observer,
                                                  glm::vec2 frame_size) {
        return csm.render(CsmRenderContext{*backend, scene.graph, light, observer, geometry, shaders, textures,
                                           resources, memory, dynamic_surfaces, hub, frame_size, 0.0f});
    }
    GraphicsResult<ShadowPassCounters> render_spot(SpotShadowMapRenderer& spot, const glm::mat4& view, float z_far,
                                                   std::size_t cascade) {
        // The projection needs a far plane beyond its near plane of 0.01: with z_far at 0.01 the
        // two would coincide and the matrix would divide by zero, so the far plane is raised to
        // 0.02. A NaN still gets through, since std::max returns its first argument when the
        // comparison is false. The renderer receives the unchanged z_far as well, so it judges the
        // case's own value.
        const glm::mat4 projection = glm::perspectiveRH_NO(1.0f, 1.0f, 0.01f, std::max(z_far, 0.02f));
        return spot.render(*backend, scene.graph, BitMask::all(), 0.0f, glm::vec3(0, 3, 0), view, z_far, projection,
                           geometry, cascade, shaders, textures, resources, memory, dynamic_surfaces, hub);
    }
    // Counts from the creation of the backend, not from the last render.
    std::size_t clears() const { return backend->calls_starting("clear").size(); }
};

// Neither axis is normalised here, so the cases can pass long, zero or parallel vectors straight
// to the renderer.
LightSource sun(FrustumSplitOptions split, glm::vec3 up, glm::vec3 look = {0, 0, 1}) {
    LightSource light;
    light.kind = DirectionalLightSource{CsmOptions{std::move(split), 0.001f}};
    light.up_vector = up;
    light.look_vector = look;
    return light;
}

FrustumSplitOptions absolute(glm::vec3 v) { return {FrustumSplitOptions::Absolute{v}}; }
FrustumSplitOptions relative(glm::vec3 v) { return {FrustumSplitOptions::Relative{v}}; }

// Standing at (3, 2, 1), looking a little down along -Z.
Observer observer_with(Projection projection, float z_near, float z_far) {
    Observer o;
    o.position.view_matrix = glm::lookAtRH(glm::vec3(3, 2, 1), glm::vec3(3, 1.5f, -9), glm::vec3(0, 1, 0));
    o.position.observer_position = glm::vec3(3, 2, 1);
    o.position.z_near = z_near;
    o.position.z_far = z_far;
    o.projection = projection;
    return o;
}

constexpr glm::vec2 kFrame{64.0f, 32.0f};

// The world corners of the observer's view between two distances, built
// here independently of the renderer.
std::array<glm::vec3, 8> slice_corners(const Observer& o, float near, float far) {
    // 64 by 32 gives an aspect of 2. For the orthographic view vertical_size is half the height: 4
    // spans -4 to 4 vertically and -8 to 8 horizontally.
    const float aspect = kFrame.x / kFrame.y;
    glm::mat4 projection;
    if (const auto* p = std::get_if<PerspectiveProjection>(&o.projection)) {
        projection = glm::perspectiveRH_NO(p->fov, aspect, near, far);
    } else {
        const float h = std::get<OrthographicProjection>(o.projection).vertical_size;
        projection = glm::orthoRH_NO(-h * aspect, h * aspect, -h, h, near, far);
    }
    const glm::mat4 inverse = glm::inverse(projection * o.position.view_matrix);
    std::array<glm::vec3, 8> out;
    for (int i = 0; i < 8; ++i) {
        // The three low bits of i choose the sign of x, y and z, so 5 is the corner (1, -1, 1).
        // Depth runs from -1 to 1 here, to match the NO projections above.
        const glm::vec4 p = inverse * glm::vec4(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1, 1);
        // Undoes the perspective divide; without it the perspective corners would not be world
        // positions.
        out[i] = glm::vec3(p) / p.w;
    }
    return out;
}

TEST(CsmCascades, EachCascadeFitsItsSliceOfTheView) {
    // slices holds the near and far distance that each cascade has to cover, and stored_far the
    // value the cascade reports. They are kept apart because they differ when the splits decrease:
    // with 5, 50, 15 the third cascade reports 15 but covers 15 to 50.
    struct Case {
        const char* name;
        Projection projection;
        float z_near, z_far;
        FrustumSplitOptions split;
        std::array<glm::vec2, 3> slices;
        std::array<float, 3> stored_far;
    };
    const PerspectiveProjection perspective{1.0f, 0.1f, 100.0f};
    // Adds about 1.2e-5, which is three float steps at 50. When two splits are equal the third
    // slice would have no depth, so its far end is expected just above 50 instead.
    const float nudged = 50.0f + 50.0f * 2.3841858e-7f;
    // The relative splits are fractions of the far distance, so 0.1, 0.3 and 1 of 100 end the
    // slices at 10, 30 and 100. The stored values are written as products because the comparison
    // below is exact and 0.3f * 100.0f is about 30.000002 in float, not 30. Absolute splits are
    // taken as they are: 100 stays 100 although the observer's far plane is at 60.
    const Case cases[] = {
        {"relative", perspective, 0.1f, 100.0f, relative({0.1f, 0.3f, 1.0f}),
         {{{0.1f, 10.0f}, {10.0f, 30.0f}, {30.0f, 100.0f}}}, {0.1f * 100.0f, 0.3f * 100.0f, 100.0f}},
        {"absolute past the far plane", perspective, 0.1f, 60.0f, absolute({15, 50, 100}),
         {{{0.1f, 15.0f}, {15.0f, 50.0f}, {50.0f, 100.0f}}}, {15.0f, 50.0f, 100.0f}},
        {"equal splits", perspective, 0.1f, 60.0f, absolute({15, 50, 50}),
         {{{0.1f, 15.0f}, {15.0f, 50.0f}, {50.0f, nudged}}}, {15.0f, 50.0f, nudged}},
        {"decreasing splits", perspective, 0.1f, 60.0f, absolute({5, 50, 15}),
         {{{0.1f, 5.0f}, {5.0f, 50.0f}, {15.0f, 50.0f}}}, {5.0f, 50.0f, 15.0f}},
        {"orthographic", OrthographicProjection{0.5f, 80.0f, 4.0f}, 0.5f, 80.0f, absolute({5, 20, 80}),
         {{{0.5f, 5.0f}, {5.0f, 20.0f}, {20.0f, 80.0f}}}, {5.0f, 20.0f, 80.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fx;
        CsmRenderer csm = CsmRenderer::create(*fx.backend, 64, ShadowMapPrecision::Full).value();
        const Observer observer = observer_with(c.projection, c.z_near, c.z_far);
        const auto counters = fx.render_csm(csm, sun(c.split, {1, 2, 0.5f}), observer, kFrame);
        ASSERT_TRUE(counters) << counters.error().to_string();
        EXPECT_TRUE(counters->shadowed);
        // One clear for each cascade, although the scene has nothing to draw.
        EXPECT_EQ(fx.clears(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const CsmCascade& cascade = csm.cascades()[i];
            EXPECT_EQ(cascade.z_far, c.stored_far[i]);
            // The slice's corners fill the map edge to edge and stay inside
            // its depth range.
            glm::vec3 lo(INFINITY), hi(-INFINITY);
            // Projects the corners with the cascade's own matrix and gathers their bounds. The
            // infinite start values make the first corner set both.
            for (const glm::vec3& corner : slice_corners(observer, c.slices[i].x, c.slices[i].y)) {
                const glm::vec4 clip = cascade.view_proj_matrix * glm::vec4(corner, 1.0f);
                const glm::vec3 ndc = glm::vec3(clip) / clip.w;
                lo = glm::min(lo, ndc);
                hi = glm::max(hi, ndc);
            }
            // Reaching both edges means the map is neither cut off nor larger than its slice. The
            // tolerance of 2e-3 covers float error between the two ways of computing the corners;
            // on this 64-texel map it is 0.064 of a texel.
            EXPECT_NEAR(lo.x, -1.0f, 2e-3f);
            EXPECT_NEAR(hi.x, 1.0f, 2e-3f);
            EXPECT_NEAR(lo.y, -1.0f, 2e-3f);
            EXPECT_NEAR(hi.y, 1.0f, 2e-3f);
            EXPECT_GT(lo.z, -1.0f);
            EXPECT_LT(hi.z, 1.0f);
        }
    }
}

TEST(CsmCascades, LightAxesAndLightsWithoutAMap) {
    struct Case {
        const char* name;
        LightSource light;
        bool shadowed;
        // Direction in which the stored depth grows: away from the light.
        glm::vec3 away{0.0f};
    };
    LightSource spot;
    spot.kind = SpotLightSource{};
    spot.up_vector = {0, 1, 0};
    // The light shines against its up axis, whatever that axis's length: up (0, 2, 2) gives (0,
    // -1, -1) normalised. A zero up axis falls back to straight down, and a zero look axis still
    // gives a map. Parallel axes leave no side direction to build a view from, so they get none.
    const Case cases[] = {
        {"tilted", sun(absolute({5, 10, 20}), {0, 2, 2}), true, glm::normalize(glm::vec3(0, -1, -1))},
        {"no up axis shines down", sun(absolute({5, 10, 20}), {0, 0, 0}), true, {0, -1, 0}},
        {"no look axis", sun(absolute({5, 10, 20}), {0, 3, 0}, {0, 0, 0}), true, {0, -1, 0}},
        {"parallel axes", sun(absolute({5, 10, 20}), {0, 0, 2}, {0, 0, 1}), false},
        {"not directional", spot, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fx;
        CsmRenderer csm = CsmRenderer::create(*fx.backend, 16, ShadowMapPrecision::Half).value();
        const auto counters =
            fx.render_csm(csm, c.light, observer_with(PerspectiveProjection{1.0f, 0.1f, 50.0f}, 0.1f, 50.0f), kFrame);
        ASSERT_TRUE(counters);
        EXPECT_EQ(counters->shadowed, c.shadowed);
        // Compares the draw counters alone, without the shadowed flag: an empty scene adds nothing
        // to them, with or without a map.
        EXPECT_EQ(PassCounters(*counters), PassCounters{});
        for (const CsmCascade& cascade : csm.cascades()) {
            // A cascade without a map holds zeros. Its depth row has no length, so normalising it
            // below would divide by zero.
            if (!c.shadowed) {
                EXPECT_EQ(cascade.view_proj_matrix, glm::mat4(0.0f));
                EXPECT_EQ(cascade.z_far, 0.0f);
                continue;
            }
            const glm::mat4& m = cascade.view_proj_matrix;
            // glm indexes the column first, so these elements form the third row, which turns a
            // world position into depth. Its direction is the one in which depth grows fastest.
            const glm::vec3 depth_row(m[0][2], m[1][2], m[2][2]);
            const glm::vec3 away = glm::normalize(depth_row);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(away[k], c.away[k], 1e-5f);
        }
        EXPECT_EQ(fx.clears(), c.shadowed ? 3u : 0u);
    }
}

TEST(ShadowMapTargets, EdgesAndDepthFormatsFollowSizeAndPrecision) {
    // The edges apply to the spot and point maps, which halve from one cascade to the next and
    // never go below 1: size 3 gives 3, then 3 / 2 = 1, then 3 / 4 = 0 raised to 1. The sun's
    // cascades all keep the full size.
    struct Case {
        std::uint64_t size;
        ShadowMapPrecision precision;
        std::array<std::uint32_t, 3> edges;
    };
    const Case cases[] = {
        {1024, ShadowMapPrecision::Full, {1024, 512, 256}},
        {3, ShadowMapPrecision::Half, {3, 1, 1}},
        {1, ShadowMapPrecision::Full, {1, 1, 1}},
        {2048, ShadowMapPrecision::Half, {2048, 1024, 512}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Fixture fx;
        const GpuPixelFormat depth_format =
            c.precision == ShadowMapPrecision::Half ? GpuPixelFormat::D16 : GpuPixelFormat::D32F;
        const CsmRenderer csm = CsmRenderer::create(*fx.backend, c.size, c.precision).value();
        const SpotShadowMapRenderer spot = SpotShadowMapRenderer::create(*fx.backend, c.size, c.precision).value();
        const PointShadowMapRenderer point = PointShadowMapRenderer::create(*fx.backend, c.size, c.precision).value();
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const std::uint32_t size = std::uint32_t(c.size);
            EXPECT_EQ(csm.cascades()[i].texture()->kind(), TextureShape::rectangle(size, size));
            EXPECT_EQ(csm.cascades()[i].texture()->pixel_kind(), depth_format);
            EXPECT_EQ(spot.cascade_texture(i)->kind(), TextureShape::rectangle(c.edges[i], c.edges[i]));
            EXPECT_EQ(spot.cascade_texture(i)->pixel_kind(), depth_format);
            EXPECT_EQ(point.cascade_texture(i)->kind(), TextureShape::cube(c.edges[i]));
            // The point map's cube stores a float colour, so its format is the same for both
            // precisions.
            EXPECT_EQ(point.cascade_texture(i)->pixel_kind(), GpuPixelFormat::R16F);
        }
    }
}

TEST(SpotShadowMaps, ALightCameraWithoutDepthRangeOrSideAxisDrawsNothing) {
    // The light looks along -Y, so its up vector has to point elsewhere, here along Z.
    const glm::mat4 down = glm::lookAtRH(glm::vec3(0, 3, 0), glm::vec3(0, 2, 0), glm::vec3(0, 0, 1));
    // Up lies on the viewing line, so the cross product for the side axis is zero, and normalising
    // it fills the matrix with NaN.
    const glm::mat4 parallel = glm::lookAtRH(glm::vec3(0, 3, 0), glm::vec3(0, 2, 0), glm::vec3(0, 1, 0));
    struct Case {
        const char* name;
        glm::mat4 view;
        float z_far;
        bool shadowed;
    };
    // The range has to be greater than the near distance of 0.01; being equal to it is not enough.
    // NaN fails such a comparison too, so it also gives no map.
    const Case cases[] = {
        {"range 5", down, 5.0f, true},
        {"range at the near distance", down, 0.01f, false},
        {"range below it", down, 0.005f, false},
        {"no range", down, std::numeric_limits<float>::quiet_NaN(), false},
        {"up along the light", parallel, 5.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fx;
        SpotShadowMapRenderer spot = SpotShadowMapRenderer::create(*fx.backend, 256, ShadowMapPrecision::Full).value();
        const auto counters = fx.render_spot(spot, c.view, c.z_far, 1);
        ASSERT_TRUE(counters);
        EXPECT_EQ(counters->shadowed, c.shadowed);
        const std::vector<std::string> clears = fx.backend->calls_starting("clear");
        // Cascade 1 of a 256 map has an edge of 256 / 2 = 128, which is the size of the cleared
        // area. An unshadowed light must not touch the target at all.
        const std::vector<std::string> expected_clears =
            c.shadowed ? std::vector<std::string>{"clear FrameBuffer 0,0,128,128 depth 1"} : std::vector<std::string>{};
        EXPECT_EQ(clears, expected_clears);
    }
}

TEST(PointShadowMaps, TheDistanceClearNeedsAnOpenGlFrameBuffer) {
    Fixture fx;
    PointShadowMapRenderer point = PointShadowMapRenderer::create(*fx.backend, 16, ShadowMapPrecision::Full).value();
    // The scene is empty and the range is the one thing that changes between calls, so it alone
    // decides whether the clear is reached.
    auto render = [&](float range) {
        return point.render(PointShadowRenderContext{*fx.backend, fx.scene.graph, BitMask::all(), 0.0f,
                                                     glm::vec3(0.0f), range, fx.geometry, 0, fx.shaders, fx.textures,
                                                     fx.resources, fx.memory, fx.dynamic_surfaces, fx.hub});
    };
    // No usable range: nothing to clear, so no stop either.
    const auto skipped = render(0.01f);
    ASSERT_TRUE(skipped);
    EXPECT_FALSE(skipped->shadowed);

    // Makes a fatal stop throw FatalError, so the test can read its text. It is set up after the
    // skipped render, which is expected not to stop.
    const ScopedFatalThrow throws;
    try {
        (void)render(5.0f);
        FAIL() << "no stop";
    } catch (const FatalError& e) {
        const std::string text = e.what();
        // The text has to name the step, the reason and the operation that could not be done; each
        // part is searched for on its own, so the wording between them may change.
        EXPECT_NE(text.find("point shadow cube-map clear"), std::string::npos) << text;
        EXPECT_NE(text.find("not an OpenGL frame buffer"), std::string::npos) << text;
        EXPECT_NE(text.find("float colour clear"), std::string::npos) << text;
    }
}

}  // namespace shadow_maps_test
}  // namespace quarn
