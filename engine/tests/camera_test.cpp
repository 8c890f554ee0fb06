/*
 * Checks how a camera turns its projection, its node transform and a frame size into matrices, and
 * how degenerate input is kept from producing unusable ones. The projection tests call matrix() on
 * plain values. The update and debug drawing tests move a camera into a scene graph, run one graph
 * update and then read the matrices it stored, which are identity until that update. The format
 * tests write values to a visitor, load them back and compare, or feed in a tag that must be
 * refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/scene/camera.hpp"
#include "engine/scene/debug_drawing.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/texture/texture.hpp"

namespace quarn {
namespace camera_test {

// The smallest distance kept between the near and far planes, and the lower bound for the aspect
// ratio and for the size of an orthographic view.
constexpr float L = CAMERA_SEPARATION;

// The camera's matrices after one graph update with that frame size.
Camera& updated(Scene& scene, Camera camera, glm::vec2 frame_size) {
    // The camera is moved into the graph and the returned reference points at the node there, so
    // it is valid only while the scene lives. The cast cannot miss, as the node was just made from
    // a Camera.
    const PoolHandle<Node> h = scene.graph.add_node(Node::make(std::move(camera)));
    scene.graph.update(frame_size, 0.0f, GraphUpdateSwitches{});
    return *scene.graph[h].cast<Camera>();
}

TEST(CameraProjection, PerspectivePlanesAndAspectAreKeptApartFromDegenerateValues) {
    const PerspectiveProjection normal{1.0f, 1.0f, 10.0f};
    // The planes are given as 10 and 1 here, and must be put in order before the matrix is built.
    EXPECT_EQ((PerspectiveProjection{1.0f, 10.0f, 1.0f}.matrix({4, 3})), normal.matrix({4, 3}));

    // Equal planes: the far plane moves L out, so the depth terms stay finite.
    const glm::mat4 equal = PerspectiveProjection{1.0f, 1.0f, 1.0f}.matrix({1, 1});
    const float near = 1.0f, far = 1.0f + L;
    // With both planes at 1 the divisor near - far would be 0. Moving the far plane to 1 + L makes
    // it about -L.
    EXPECT_FLOAT_EQ(equal[2][2], (far + near) / (near - far));
    EXPECT_FLOAT_EQ(equal[3][2], 2.0f * far * near / (near - far));

    // Planes too far out for L to count still give a finite matrix.
    const glm::mat4 distant = PerspectiveProjection{1.0f, 100.0f, 100.0f}.matrix({1, 1});
    EXPECT_TRUE(std::isfinite(distant[2][2]) && std::isfinite(distant[3][2]));

    // The cotangent of half the field of view of 1 radian, about 1.83. It scales y directly and x
    // after division by the aspect ratio.
    const float f = 1.0f / std::tan(0.5f);
    struct Case {
        glm::vec2 frame;
        float m00;
    };
    // 4x2 has aspect 2 and gives f / 2. 0x100 has aspect 0, which is raised to L. 0x0 would be 0 /
    // 0, not a number, and must end at L as well. 100x0 is infinite, is not limited from above,
    // and brings the x scale to 0.
    for (const Case& c : {Case{{4, 2}, f / 2.0f}, Case{{0, 100}, f / L}, Case{{0, 0}, f / L}, Case{{100, 0}, 0.0f}}) {
        SCOPED_TRACE(testing::Message() << c.frame.x << "x" << c.frame.y);
        const glm::mat4 m = normal.matrix(c.frame);
        EXPECT_FLOAT_EQ(m[0][0], c.m00);
        EXPECT_FLOAT_EQ(m[1][1], f);
        EXPECT_FLOAT_EQ(m[2][3], -1.0f);
        EXPECT_FLOAT_EQ(m[3][3], 0.0f);
    }
}

TEST(CameraProjection, OrthographicVerticalSizeIsPushedAwayFromZeroKeepingItsSign) {
    struct Case {
        float vertical_size;
        float v;
    };
    // Zero counts as positive and becomes L, while the tiny negative value becomes -L. Values
    // further from zero, such as -3 and 5, pass unchanged.
    for (const Case& c : {Case{0.0f, L}, Case{-0.0000001f, -L}, Case{-3.0f, -3.0f}, Case{5.0f, 5.0f}}) {
        SCOPED_TRACE(c.vertical_size);
        const glm::mat4 m = OrthographicProjection{0.0f, 10.0f, c.vertical_size}.matrix({2, 1});
        // The vertical size is half the visible height, and the half width is that times the
        // aspect ratio, here 2. A size of 5 thus gives scales of 1 / 5 = 0.2 for y and 1 / 10 =
        // 0.1 for x.
        EXPECT_FLOAT_EQ(m[1][1], 1.0f / c.v);
        EXPECT_FLOAT_EQ(m[0][0], 1.0f / (2.0f * c.v));
        // Planes at 0 and 10 give -2 / (10 - 0) = -0.2 for the depth scale and -(10 + 0) / (10 -
        // 0) = -1 for its offset.
        EXPECT_FLOAT_EQ(m[2][2], -2.0f / 10.0f);
        EXPECT_FLOAT_EQ(m[3][2], -1.0f);
    }
    // Near and far as for the perspective: swapped and separated.
    EXPECT_EQ((OrthographicProjection{10.0f, 1.0f, 5.0f}.matrix({1, 1})),
              (OrthographicProjection{1.0f, 10.0f, 5.0f}.matrix({1, 1})));
    EXPECT_TRUE(std::isfinite(OrthographicProjection{3.0f, 3.0f, 5.0f}.matrix({1, 1})[2][2]));
}

TEST(CameraUpdate, LooksAlongLocalZFromItsGlobalPosition) {
    Scene scene = Scene::create();
    Camera built = CameraBuilder(BaseBuilder()).build_camera();
    EXPECT_EQ(built.view_matrix(), glm::mat4(1.0f));
    EXPECT_EQ(built.projection_matrix(), glm::mat4(1.0f));
    built.base.local_transform_mut().set_position({1.0f, 2.0f, 3.0f});
    built.base.local_transform_mut().set_rotation(glm::angleAxis(1.5707964f, glm::vec3(0, 1, 0)));
    built.set_enabled(false);  // a disabled camera is updated all the same
    const Camera& camera = updated(scene, std::move(built), {800, 600});

    // Local +Z is world +X after the quarter turn: a point ahead lies on the
    // view's -Z axis, one above on its +Y.
    const glm::mat4& view = camera.view_matrix();
    // The point (6, 2, 3) lies 5 units along world +X from the camera at (1, 2, 3), so it must
    // appear at (0, 0, -5).
    const glm::vec3 ahead(view * glm::vec4(1.0f + 5.0f, 2.0f, 3.0f, 1.0f));
    EXPECT_NEAR(glm::length(ahead - glm::vec3(0, 0, -5)), 0.0f, 1e-5f);
    const glm::vec3 above(view * glm::vec4(1.0f, 2.0f + 1.0f, 3.0f, 1.0f));
    EXPECT_NEAR(glm::length(above - glm::vec3(0, 1, 0)), 0.0f, 1e-5f);
    // No projection was given to the builder, so this also fixes its default: a perspective with a
    // field of view of 1.3089969 radians, or 75 degrees. The aspect ratio comes from the 800x600
    // frame.
    EXPECT_FLOAT_EQ(camera.projection_matrix()[0][0], 1.0f / std::tan(1.3089969f / 2.0f) / (800.0f / 600.0f));
}

TEST(CameraUpdate, ALoadedRectangleTargetSetsTheFrameSizeOtherTargetsDoNot) {
    struct Case {
        const char* name;
        std::optional<ResourceHandle<TextureAsset>> target;
        float aspect;
    };
    // The update is given a 100x200 frame, which has aspect 0.5. Only the rectangular target
    // replaces it, with 512 / 256 = 2; the cube target and the absent one leave the frame's own
    // ratio in force.
    const Case cases[] = {
        {"512x256 target", ResourceHandle<TextureAsset>::new_embedded(TextureAsset::new_render_target(512, 256)), 2.0f},
        {"cube target", ResourceHandle<TextureAsset>::new_embedded(TextureAsset::new_cube_render_target(64)), 0.5f},
        {"no target", std::nullopt, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene = Scene::create();
        const Camera& camera = updated(scene, CameraBuilder(BaseBuilder()).with_render_target(c.target).build_camera(),
                                       {100, 200});
        const float f = 1.0f / std::tan(1.3089969f / 2.0f);
        EXPECT_FLOAT_EQ(camera.projection_matrix()[0][0], f / c.aspect);
    }
}

TEST(CameraFields, ViewportComponentsAreClampedToTheFrame) {
    Camera camera;
    // Each component is limited to 0..1 by itself: -0.5 becomes 0, 1.5 becomes 1, and 0.2 and 0.5
    // stay.
    camera.set_viewport({{-0.5f, 0.2f}, {1.5f, 0.5f}});
    EXPECT_EQ(camera.viewport(), (ViewportRect{{0.0f, 0.2f}, {1.0f, 0.5f}}));
}

TEST(CameraDebugDraw, APyramidFromTheFrustumOrTheDefaultOneWhenNoneCanBeBuilt) {
    struct Case {
        const char* name;
        glm::vec2 frame;
        bool fallback;
    };
    // A frame of no height has an infinite aspect ratio, so the x scale is 0 and the
    // view-projection matrix has no inverse to take the frustum from.
    for (const Case& c : {Case{"square frame", {1, 1}, false}, Case{"frame of no height", {1, 0}, true}}) {
        SCOPED_TRACE(c.name);
        Scene scene = Scene::create();
        Camera& camera = updated(scene, Camera(), c.frame);
        SceneDrawingContext drawing;
        camera.debug_draw(drawing);
        ASSERT_EQ(drawing.lines.size(), 12u);
        // The optional is dereferenced only in the branch where a frustum exists; the other case
        // compares with the default frustum.
        const ViewFrustum expected = c.fallback ? ViewFrustum() : *ViewFrustum::from_view_projection_matrix(
                                                                      camera.projection_matrix() * camera.view_matrix());
        EXPECT_EQ(drawing.lines[0].begin, expected.center());
        EXPECT_EQ(drawing.lines[0].end, expected.corner(ViewFrustum::RightTopFar));
        EXPECT_EQ(drawing.lines[10].begin, expected.corner(ViewFrustum::RightBottomFar));
        EXPECT_EQ(drawing.lines[10].end, expected.corner(ViewFrustum::RightTopFar));
        for (const Line& line : drawing.lines) EXPECT_EQ(line.color, (Color{0, 255, 0, 255}));
    }
}

// A region holding only "Id".
FieldVisitor tagged(std::uint32_t id) {
    FieldVisitor w;
    {
        // The region is closed at the end of this block, before the tree is saved. Loading the
        // saved bytes then gives a visitor that reads, where w only writes.
        auto region = w.enter_region("Choice");
        EXPECT_TRUE(w.value("Id", id));
    }
    return FieldVisitor::load_from_memory(w.save_binary_to_memory().value()).value();
}

TEST(CameraFormat, UnknownProjectionAndExposureTagsFailTheirRead) {
    FieldVisitor projection_tree = tagged(2);
    Projection projection;
    const VisitResult p = visit_field(projection_tree, "Choice", projection);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().message(), "Unknown ID for type `Projection`: `2`");

    FieldVisitor exposure_tree = tagged(2);
    Exposure exposure;
    const VisitResult e = visit_field(exposure_tree, "Choice", exposure);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().message(), "Unknown ID for type `Exposure`: `2`");
}

TEST(CameraFormat, ProjectionAndExposureVariantsRoundTrip) {
    // The variants differ from those of a default camera, so a field lost on the way would leave
    // the default in the camera read back and fail a comparison. The empty lookup table checks
    // that a present but default value is not read back as none.
    Camera source = CameraBuilder(BaseBuilder().with_name("eye"))
                        .with_projection(OrthographicProjection{0.5f, 90.0f, 7.0f})
                        .with_exposure(Exposure{Exposure::Auto{0.25f, 4.0f}})
                        .with_color_grading_lut(ColorGradingLut{})
                        .with_hdr_adaptation_speed(0.75f)
                        .build_camera();
    FieldVisitor w;
    ASSERT_TRUE(source.visit("Camera", w));
    FieldVisitor r = FieldVisitor::load_text_from_memory(w.save_text_to_string().value()).value();
    Camera read;
    ASSERT_TRUE(read.visit("Camera", r));
    EXPECT_EQ(read.projection(), source.projection());
    EXPECT_EQ(read.exposure(), source.exposure());
    EXPECT_EQ(read.color_grading_lut(), source.color_grading_lut());
    EXPECT_EQ(read.hdr_adaptation_speed(), 0.75f);
    EXPECT_EQ(read.base.name_owned(), "eye");
    // Manual exposure is the single field "0".
    FieldVisitor manual;
    // A default exposure is the manual variant.
    Exposure exposure;
    ASSERT_TRUE(exposure.visit("E", manual));
    FieldVisitor stored = FieldVisitor::load_from_memory(manual.save_binary_to_memory().value()).value();
    auto region = stored.enter_region("E");
    ASSERT_TRUE(region);
    EXPECT_TRUE(stored.has_field("0"));
}

}  // namespace camera_test
}  // namespace quarn
