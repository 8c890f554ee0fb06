/*
 * Checks that the visual scene nodes come back unchanged from storage, keep their derived state in
 * step with their settings and print full debug text. A shared table pairs node types with the
 * keys their stored region must hold; two format tests walk it, build each node from its registry
 * constructor and pass it through a FieldVisitor or a whole saved scene. The decal and probe tests
 * drive single nodes instead: transforms against boxes, graph updates against the need_update and
 * updated flags, and resolution against the render target.
 */
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/scene/camera.hpp"
#include "engine/scene/decal.hpp"
#include "engine/scene/light/directional_light.hpp"
#include "engine/scene/light/point_light.hpp"
#include "engine/scene/light/spot_light.hpp"
#include "engine/scene/probe.hpp"
#include "engine/scene/sky_box.hpp"
#include "engine/tests/scene_format_test_support.hpp"
#include "foundation/texture/texture.hpp"

namespace quarn {
namespace visual_node_test {

using scene_format_test::Form;

// The node's own region as text, without the render target a probe makes
// anew on every read.
std::string node_text(Node& node) {
    FieldVisitor w;
    // Fields equal to their defaults are written too, so the compared text covers the node's
    // region and not just what differs from a fresh node.
    w.set_write_all(true);
    EXPECT_TRUE(node.visit("Node", w));
    std::string text = w.save_text_to_string().value();
    // Everything from the first RenderTarget on is cut, so a field written after it is not
    // compared. A node without that key keeps its whole text.
    if (auto at = text.find("RenderTarget"); at != std::string::npos) text.resize(at);
    return text;
}

struct TypeCase {
    Uuid type;
    std::vector<const char*> keys;
};

// Built on the first call and then shared by reference. One row here adds a node type to both
// format tests, provided the registry can construct it.
const std::vector<TypeCase>& type_cases() {
    static const std::vector<TypeCase> cases = {
        {DirectionalLight::type_uuid(), {"BaseLight", "CsmOptions"}},
        {PointLight::type_uuid(), {"BaseLight", "ShadowBias", "Radius"}},
        {SpotLight::type_uuid(),
         {"BaseLight", "HotspotConeAngle", "FalloffAngleDelta", "ShadowBias", "Distance", "CookieTexture"}},
        {Camera::type_uuid(),
         {"Base", "Projection", "Viewport", "Enabled", "Environment", "Exposure", "ColorGradingLut",
          "ColorGradingEnabled", "HdrAdaptationSpeed"}},
        {Decal::type_uuid(), {"Base", "DiffuseTexture", "NormalTexture", "Color", "Layer"}},
        {ReflectionProbe::type_uuid(),
         {"Base", "RenderingPosition", "Resolution", "ZNear", "ZFar", "UpdateMode", "AmbientLightingColor",
          "EnvironmentLightingSource", "RenderTarget"}},
    };
    return cases;
}

TEST(VisualNodeFormat, EachTypeRoundTripsThroughASavedSceneFromItsRegistryRow) {
    const NodeConstructorRegistry registry = new_node_constructor_container();
    for (const TypeCase& c : type_cases()) {
        // A type without a registry row makes value() throw, which fails the test at once. Only
        // the first variant of a row is built.
        const NodeConstructor constructor = registry.try_get(c.type).value();
        for (Form form : {Form::Binary, Form::Text}) {
            SCOPED_TRACE(testing::Message() << constructor.variants.at(0).name << (form == Form::Binary ? " binary" : " text"));
            Scene scene = Scene::create();
            const PoolHandle<Node> h = scene.graph.add_node(constructor.variants.at(0).build());
            // A position off the default gives the text comparison something that only a working
            // read can bring back.
            scene.graph[h].base_mut().local_transform_mut().set_position({1, 2, 3});
            FieldVisitor r = scene_format_test::written(scene, form);
            auto read = scene_format_test::read_scene(r, scene_format_test::context_with_scripts());
            ASSERT_TRUE(read) << read.error().message();
            // The handle from the written scene also indexes the read one, so the node must return
            // to the same place in the pool.
            Node& copy = read->graph[h];
            EXPECT_EQ(copy->id(), c.type);
            EXPECT_EQ(copy->type_id(), scene.graph[h]->type_id());
            EXPECT_EQ(node_text(copy), node_text(scene.graph[h]));
        }
    }
}

TEST(VisualNodeFormat, BuiltNodesWriteEveryField) {
    const NodeConstructorRegistry registry = new_node_constructor_container();
    for (const TypeCase& c : type_cases()) {
        Node node = registry.try_get(c.type).value().variants.at(0).build();
        SCOPED_TRACE(node.base().name_owned());
        // The keys must be present even in this mode, so a built node has to count its listed
        // fields as changed. With write_all on, untouched fields would pass as well.
        FieldVisitor w;  // writes changed values only
        ASSERT_TRUE(node.visit("Node", w));
        FieldVisitor r = FieldVisitor::load_from_memory(w.save_binary_to_memory().value()).value();
        // Kept in a variable so that the region stays entered while the keys are looked up.
        auto region = r.enter_region("Node");
        ASSERT_TRUE(region);
        for (const char* key : c.keys) EXPECT_TRUE(r.has_key(key)) << key;
    }
}

TEST(DecalNode, ScaledDecalBoxFollowsItsGlobalTransform) {
    Decal decal;
    decal.base.set_global_transform(glm::scale(glm::mat4(1.0f), {1.0f, 2.0f, 0.1f}));
    // The unit box reaches from -0.5 to 0.5 on each axis, so the scale (1, 2, 0.1) gives half
    // extents of 0.5, 1 and 0.05.
    const BoundingBox box = decal.world_bounding_box();
    EXPECT_NEAR(glm::length(box.min - glm::vec3(-0.5f, -1.0f, -0.05f)), 0.0f, 1e-6f);
    EXPECT_NEAR(glm::length(box.max - glm::vec3(0.5f, 1.0f, 0.05f)), 0.0f, 1e-6f);
    // The local box ignores the transform; the scale shows in the world box alone.
    EXPECT_EQ(decal.local_bounding_box(), BoundingBox::unit());
}

TEST(ReflectionProbeNode, CapturesOnceWhenFreshOrEveryFrame) {
    Scene scene = Scene::create();
    const PoolHandle<Node> h =
        ReflectionProbeBuilder(BaseBuilder()).with_resolution(512).build(scene.graph);
    // Looks the probe up through its handle on each call, so no reference is held across graph
    // updates.
    auto probe = [&]() -> ReflectionProbe& { return *scene.graph[h].cast<ReflectionProbe>(); };
    EXPECT_TRUE(probe().need_update());
    EXPECT_FALSE(probe().updated());

    // Two updates without a render stay due and capture once.
    scene.graph.update({1, 1}, 0.0f, GraphUpdateSwitches{});
    scene.graph.update({1, 1}, 0.0f, GraphUpdateSwitches{});
    // The update takes the request and leaves updated false. It stays false until the capture is
    // marked as done, so a second update loses nothing.
    EXPECT_FALSE(probe().need_update());
    EXPECT_FALSE(probe().updated());

    int captures = 0;
    // Plays the renderer's part: after each graph update, a probe not yet marked as updated is
    // marked and counted as captured.
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            scene.graph.update({1, 1}, 0.0f, GraphUpdateSwitches{});
            if (!probe().updated()) {
                probe().set_updated(true);
                ++captures;
            }
        }
    };
    // The capture owed since the two updates above happens in the first of these frames; the other
    // two find updated true.
    frames(3);
    EXPECT_EQ(captures, 1);

    const ResourceHandle<TextureAsset> old_target = probe().render_target();
    // The setter returns the former size and swaps the target for a new one. The new target holds
    // no capture, so one more falls due and the count goes from 1 to 2.
    EXPECT_EQ(probe().set_resolution(256), 512u);
    EXPECT_NE(probe().render_target(), old_target);
    EXPECT_EQ(probe().render_target().data()->kind(), TextureKind::cube(256));
    frames(3);
    EXPECT_EQ(captures, 2);

    // In this mode each graph update makes the capture due again, so three frames add three: 2 + 3
    // = 5.
    probe().update_mode.set(UpdateMode::EachFrame);
    frames(3);
    EXPECT_EQ(captures, 5);
    // Back to Once: the last capture stays.
    probe().update_mode.set(UpdateMode::Once);
    frames(3);
    EXPECT_EQ(captures, 5);
}

// A stored probe region with only the given entries written by `fill`.
template <class Fill>
std::expected<ReflectionProbe, FieldVisitError> read_probe(Fill fill) {
    FieldVisitor w;
    {
        // The region closes with this block, so the entries lie inside it and it is complete
        // before the visitor is saved.
        auto region = w.enter_region("Probe");
        fill(w);
    }
    FieldVisitor r = FieldVisitor::load_from_memory(w.save_binary_to_memory().value()).value();
    ReflectionProbe probe;
    // Set to true beforehand so that a false flag afterwards proves the read reset it; a new probe
    // starts with false anyway.
    probe.set_updated(true);
    if (auto result = probe.visit("Probe", r); !result) return std::unexpected(result.error());
    return probe;
}

TEST(ReflectionProbeFormat, EveryFieldIsOptionalAndTheReadProbeIsFresh) {
    // Tag 7, a giant resolution and no planes: the read still succeeds.
    auto read = read_probe([](FieldVisitor& w) {
        {
            auto mode = w.enter_region("UpdateMode");
            std::uint32_t id = 7;
            EXPECT_TRUE(w.value("Id", id));
        }
        std::uint64_t resolution = 1'000'000;
        EXPECT_TRUE(w.value("Resolution", resolution));
        glm::vec3 offset(1, 2, 3);
        EXPECT_TRUE(w.value("RenderingPosition", offset));
    });
    ASSERT_TRUE(read) << read.error().message();
    // The unknown tag ends up as Once, and the absent planes keep the values of a new probe.
    EXPECT_EQ(*read->update_mode, UpdateMode::Once);
    EXPECT_EQ(*read->z_near, 0.001f);
    EXPECT_EQ(*read->z_far, 128.0f);
    EXPECT_EQ(*read->rendering_position, glm::vec3(1, 2, 3));
    // One million is cut to the upper bound of 2048, and the target is made at the clamped size,
    // not the stored one.
    EXPECT_EQ(read->resolution(), 2048u);
    EXPECT_EQ(read->render_target().data()->kind(), TextureKind::cube(2048));
    EXPECT_TRUE(read->need_update());
    EXPECT_FALSE(read->updated());

    // Without its own region the read fails.
    FieldVisitor empty = FieldVisitor::load_from_memory(FieldVisitor().save_binary_to_memory().value()).value();
    ReflectionProbe probe;
    EXPECT_FALSE(probe.visit("Probe", empty));
}

TEST(ReflectionProbeFields, ResolutionIsClampedWhenSet) {
    ReflectionProbe probe;
    // 4 is raised to the lower bound of 16. Below, 1 << 20 = 1,048,576 is cut to 2048, and the
    // target follows the clamped value.
    probe.set_resolution(4);
    EXPECT_EQ(probe.resolution(), 16u);
    probe.set_resolution(1u << 20);
    EXPECT_EQ(probe.render_target().data()->kind(), TextureKind::cube(2048));
}

// Each node's debug text is its type name and its fields by name, in
// declaration order.
TEST(VisualNodeDebugText, NamesEveryFieldInDeclarationOrder) {
    // An entry in fields may carry its value, as "layer: 0" does, or be a bare name where the
    // value is not checked.
    struct Case {
        std::string text;
        std::string start;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {Camera().debug_text(), "Camera { base: Base {",
         {"projection: Perspective(PerspectiveProjection { fov: 1.3089969, z_near: 0.025, z_far: 2048 })", "viewport",
          "enabled", "environment: None", "exposure: Manual(1)", "color_grading_lut: None", "color_grading_enabled",
          "hdr_adaptation_speed: 0.5", "render_target: None", "view_matrix: [[1, 0, 0, 0], [0, 1, 0, 0]",
          "projection_matrix"}},
        {ReflectionProbe().debug_text(), "ReflectionProbe { base: Base {",
         {"rendering_position: [0, 0, 0]", "resolution: 512", "z_near: 0.001", "z_far: 128", "update_mode: Once",
          "ambient_lighting_color: Color { r: 120, g: 120, b: 120, a: 255 }", "environment_lighting_source: SkyBox",
          "need_update: true", "updated: false", "render_target"}},
        {Decal().debug_text(), "Decal { base: Base {",
         {"diffuse_texture: None", "normal_texture: None", "color: Color { r: 255, g: 255, b: 255, a: 255 }",
          "layer: 0"}},
        {SpotLight().debug_text(), "SpotLight { base_light: BaseLight { base: Base {",
         {"color", "scatter", "scatter_enabled", "intensity", "hotspot_cone_angle", "falloff_angle_delta",
          "shadow_bias", "distance", "cookie_texture: None"}},
        {PointLight().debug_text(), "PointLight { base_light: BaseLight {", {"shadow_bias", "radius"}},
        {DirectionalLight().debug_text(), "DirectionalLight { base_light: BaseLight {",
         {"csm_options: CsmOptions { split_options", "shadow_bias"}},
        {SkyBox().debug_text(), "SkyBox {",
         {"front: None", "back: None", "left: None", "right: None", "top: None", "bottom: None", "cubemap: None"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        EXPECT_TRUE(c.text.starts_with(c.start)) << c.text;
        // Moves past each match, so a field is searched for only in the rest of the text and one
        // that appears too early does not count.
        std::size_t at = 0;
        for (const std::string& field : c.fields) {
            const std::size_t found = c.text.find(field, at);
            // Must end the test on a miss: adding the field's size to npos would wrap round and
            // give a false start for the next search.
            ASSERT_NE(found, std::string::npos) << field << " after " << at << " in " << c.text;
            at = found + field.size();
        }
    }
}

}  // namespace visual_node_test
}  // namespace quarn
