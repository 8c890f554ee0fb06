// Cameras and due reflection probes turned into the observers of a frame.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <glm/ext/matrix_transform.hpp>

#include "engine/renderer/observer.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/probe.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/texture/texture.hpp"

namespace quarn {
namespace observer_test {

// Position and size are scaled by the target separately, so 0.5 of 1920 gives 960 for both x and
// width. The rows after the first cover what happens when the product is not a usable pixel count.
TEST(ObserverViewport, FractionsOfTheTargetInWholePixels) {
    struct Case {
        ViewportRect fractions;
        glm::vec2 target;
        Rect expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The second row shows the smallest size: a width of 0 and a height of 0.0001 x 1080 = 0.108
    // both come out as 1 pixel. The third keeps a negative corner, -0.25 x 100 = -25, instead of
    // clamping it to the target. The last holds values an integer cannot: NaN becomes 0, and 1e12
    // x 100 stops at the largest int32.
    const Case cases[] = {
        {{{0.5f, 0.0f}, {0.5f, 1.0f}}, {1920, 1080}, {960, 0, 960, 1080}},
        {{{0.0f, 0.0f}, {0.0f, 0.0001f}}, {1920, 1080}, {0, 0, 1, 1}},
        {{{-0.25f, 0.1f}, {1.0f, 1.0f}}, {100, 100}, {-25, 10, 100, 100}},
        {{{nan, 0.0f}, {1e12f, 1.0f}}, {100, 100}, {0, 0, std::numeric_limits<std::int32_t>::max(), 100}},
    };
    for (const Case& c : cases) EXPECT_EQ(camera_viewport(c.fractions, c.target), c.expected);
}

TEST(ObserverFrustum, ADegenerateMatrixGetsTheFixedPerspective) {
    const ViewFrustum fallback = observer_frustum(glm::mat4(0.0f));
    // 90 degrees, aspect 1, near 0.01, far about 1024, looking down -Z.
    EXPECT_NEAR(fallback.plane(ViewFrustum::Near).signed_distance({0, 0, -0.01f}), 0.0f, 1e-4f);
    // The far distance is approximate, hence a tolerance of a whole unit where the near plane gets
    // 1e-4.
    EXPECT_NEAR(fallback.plane(ViewFrustum::Far).signed_distance({0, 0, -1024.0f}), 0.0f, 1.0f);
    // At 90 degrees and aspect 1 the view reaches as far sideways as it is deep, so (-1, 0, -1)
    // lies on the left plane itself.
    EXPECT_NEAR(fallback.plane(ViewFrustum::Left).signed_distance({-1, 0, -1}), 0.0f, 1e-5f);
}

// A scene with the two steps of a frame in their order: the update runs before the observers are
// gathered, which is how a transform or enabled flag set on a new node reaches them.
struct SceneFixture {
    Scene scene = Scene::create();

    PoolHandle<Node> add(Node node, PoolHandle<Node> parent = {}) {
        const auto h = scene.graph.add_node(std::move(node));
        // The default handle is none, and such a node stays where add_node put it.
        if (parent.is_some()) scene.graph.link_nodes(h, parent);
        return h;
    }
    ObserversCollection frame() {
        scene.update(GraphUpdateSwitches{});
        return ObserversCollection::from_scene(scene, {1920, 1080});
    }
};

TEST(SceneObservers, EnabledCamerasUnderEnabledParentsInGraphOrder) {
    SceneFixture fx;
    const auto first = fx.add(CameraBuilder(BaseBuilder()).with_viewport({{0.5f, 0.0f}, {0.5f, 1.0f}}).build_node());
    // Off by its own flag. The next camera is enabled itself but hangs below a disabled parent, so
    // the filter has to look at the ancestors too. Of the four cameras two remain.
    fx.add(CameraBuilder(BaseBuilder()).with_enabled(false).build_node());
    const auto parent = fx.add(PivotBuilder(BaseBuilder().with_enabled(false)).build_node());
    fx.add(CameraBuilder(BaseBuilder()).build_node(), parent);
    // A target still loading: the scene frame's size is used.
    const auto loading = fx.add(CameraBuilder(BaseBuilder())
                                    .with_render_target(ResourceHandle<TextureAsset>(UntypedResourceHandle::new_pending(
                                        Uuid::new_v4(), ResourceKind::external("t.png"), TextureAsset::static_type_uuid())))
                                    .build_node());

    const ObserversCollection observers = fx.frame();
    EXPECT_TRUE(observers.reflection_probes.empty());
    ASSERT_EQ(observers.cameras.size(), 2u);
    const Observer& o = observers.cameras[0];
    EXPECT_EQ(o.handle, first);
    EXPECT_EQ(o.viewport, (Rect{960, 0, 960, 1080}));
    const Camera& camera = *fx.scene.graph[first].cast<Camera>();
    EXPECT_EQ(o.position.view_matrix, camera.view_matrix());
    EXPECT_EQ(o.position.view_projection(), camera.projection_matrix() * camera.view_matrix());
    EXPECT_FALSE(o.reflection_probe_data);
    // The second observer is the fourth camera added: the skipped ones leave no gap in the list.
    EXPECT_EQ(observers.cameras[1].handle, loading);
    EXPECT_EQ(observers.cameras[1].viewport, (Rect{0, 0, 1920, 1080}));
}

TEST(SceneObservers, AProbeGivesSixFacesWhenDueAndSetsItsRenderedFlag) {
    struct Case {
        std::string_view what;
        UpdateMode mode;
        std::vector<std::size_t> faces_per_frame;
    };
    // A probe in Once mode gives its six faces in the first frame and none afterwards; EachFrame
    // gives six in each of the three.
    const Case cases[] = {
        {"once", UpdateMode::Once, {6, 0, 0}},
        {"each frame", UpdateMode::EachFrame, {6, 6, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SceneFixture fx;
        const auto h = fx.add(ReflectionProbeBuilder(BaseBuilder().with_local_transform(
                                                         TransformBuilder().with_local_position({1, 2, 3}).build()))
                                  .with_update_mode(c.mode)
                                  .with_resolution(64)
                                  .with_rendering_local_position({0, 1, 0})
                                  .with_z_near(5.0f)
                                  .with_z_far(2.0f)
                                  .build_node());
        for (std::size_t expected : c.faces_per_frame) {
            const ObserversCollection observers = fx.frame();
            ASSERT_EQ(observers.reflection_probes.size(), expected);
            // The flag holds after frames without faces as well, so it tells that the probe has
            // been rendered, not that it was rendered in this frame.
            EXPECT_TRUE(fx.scene.graph[h].cast<ReflectionProbe>()->updated());
        }
    }

    // Faces in table order, looking from the capture point; near and far
    // swapped into order.
    SceneFixture fx;
    fx.add(ReflectionProbeBuilder(BaseBuilder().with_local_transform(TransformBuilder().with_local_position({1, 2, 3}).build()))
               .with_resolution(64)
               .with_rendering_local_position({0, 1, 0})
               .with_z_near(5.0f)
               .with_z_far(2.0f)
               .build_node());
    const ObserversCollection observers = fx.frame();
    ASSERT_EQ(observers.reflection_probes.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const Observer& o = observers.reflection_probes[i];
        const CubeFaceView& face = cube_face_views()[i];
        EXPECT_EQ(o.reflection_probe_data->cube_face, CubeFace(i));
        // The capture point is the node's position plus the probe's local one: (1, 2, 3) + (0, 1,
        // 0) = (1, 3, 3).
        EXPECT_EQ(o.position.observer_position, glm::vec3(1, 3, 3));
        EXPECT_EQ(o.position.view_matrix, glm::lookAtRH(glm::vec3(1, 3, 3), glm::vec3(1, 3, 3) + face.direction, face.up));
        // The builder was given near 5 and far 2, and the observer carries them exchanged.
        EXPECT_EQ(o.position.z_near, 2.0f);
        EXPECT_EQ(o.position.z_far, 5.0f);
        EXPECT_EQ(o.viewport, (Rect{0, 0, 64, 64}));
        EXPECT_FALSE(o.environment_map);
    }
    // lookAt breaks down when up is parallel to the direction, so a face that looks along Y, like
    // face 3, cannot use a Y up vector.
    EXPECT_EQ(cube_face_views()[2].up, glm::vec3(0, 0, 1));
    EXPECT_EQ(cube_face_views()[3].direction, glm::vec3(0, -1, 0));

    // Equal planes are pulled apart.
    SceneFixture equal;
    equal.add(ReflectionProbeBuilder(BaseBuilder()).with_z_near(3.0f).with_z_far(3.0f).build_node());
    // Near and far at the same distance would make a projection divide by zero. The offset is ten
    // times the float epsilon, five representable steps at 3.0, so the sum is not rounded back to
    // 3.
    EXPECT_EQ(equal.frame().reflection_probes.at(0).position.z_far, 3.0f + 1.1920929e-6f);
}

}  // namespace observer_test
}  // namespace quarn
