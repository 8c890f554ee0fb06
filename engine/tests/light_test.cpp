/*
 * Checks lights without running a scene: their world bounds, component queries, debug lines and
 * stored form. Global transforms are written straight onto the lights, since no graph updates them
 * here. The drawing tests collect lines in a context and measure them. The format tests write a
 * light to binary, load it back through `stored`, and either look at single fields or read the
 * tree into a default light.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/scene/debug_drawing.hpp"
#include "engine/scene/light/directional_light.hpp"
#include "engine/scene/light/point_light.hpp"
#include "engine/scene/light/spot_light.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {
namespace light_test {

// The tolerance applies to the distance between the points, not to each component.
void expect_near(glm::vec3 actual, glm::vec3 expected) {
    EXPECT_NEAR(glm::length(actual - expected), 0.0f, 1e-4f) << actual.x << ", " << actual.y << ", " << actual.z;
}

TEST(LightBounds, PointAndSpotBoxesFollowPositionAndRotationButNotScale) {
    // The spot's box reaches 1 along each axis. Turned 45 degrees about Y, its corners at (1, 1)
    // in X and Z land sqrt(2) out on an axis, while Y stays at 1.
    const float root2 = std::sqrt(2.0f);
    struct Case {
        const char* name;
        Node light;
        glm::mat4 global;
        // For the first case, radius 10 around (1, 2, 3) gives -9 to 11 in X. Applying the scale
        // of 5 would give -49 to 51.
        glm::vec3 min, max;
    };
    Case cases[] = {
        {"point scaled by 5", PointLightBuilder(BaseLightBuilder(BaseBuilder())).with_radius(10.0f).build_node(),
         glm::scale(glm::translate(glm::mat4(1.0f), {1, 2, 3}), glm::vec3(5.0f)), {-9, -8, -7}, {11, 12, 13}},
        {"spot turned 45 degrees about Y", SpotLightBuilder(BaseLightBuilder(BaseBuilder())).with_distance(1.0f).build_node(),
         glm::rotate(glm::mat4(1.0f), 0.7853982f, glm::vec3(0, 1, 0)), {-root2, -1, -root2}, {root2, 1, root2}},
        {"point of radius 0", PointLightBuilder(BaseLightBuilder(BaseBuilder())).with_radius(0.0f).build_node(),
         glm::translate(glm::mat4(1.0f), {4, 5, 6}), {4, 5, 6}, {4, 5, 6}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.light.base().set_global_transform(c.global);
        const BoundingBox box = c.light->world_bounding_box();
        expect_near(box.min, c.min);
        expect_near(box.max, c.max);
    }
}

TEST(LightBounds, ADirectionalLightIsNeverCulled) {
    DirectionalLight sun = DirectionalLightBuilder(BaseLightBuilder(BaseBuilder())).build_directional_light();
    // Far outside the frustum below, which sits at the origin, looks along -Z and ends at 10. A
    // box around the light's position would be culled.
    sun.base().set_global_transform(glm::translate(glm::mat4(1.0f), {1000, -5000, 30}));
    const auto frustum = ViewFrustum::from_view_projection_matrix(
        glm::perspective(1.0f, 1.0f, 0.1f, 10.0f) * glm::lookAt(glm::vec3(0), glm::vec3(0, 0, -1), glm::vec3(0, 1, 0)));
    ASSERT_TRUE(frustum);
    EXPECT_TRUE(frustum->is_intersects_aabb(sun.world_bounding_box()));
    EXPECT_TRUE(sun.should_be_rendered(&*frustum, BitMask::all()));
}

TEST(LightComponents, EveryLightAnswersForItsBaseLight) {
    // The order matters: the checks after the loop use index 0 as the point light and 2 as the
    // directional one.
    Node lights[] = {PointLightBuilder(BaseLightBuilder(BaseBuilder())).build_node(),
                     SpotLightBuilder(BaseLightBuilder(BaseBuilder())).build_node(),
                     DirectionalLightBuilder(BaseLightBuilder(BaseBuilder()).with_intensity(3.0f)).build_node()};
    for (Node& light : lights) {
        BaseLight* common = light.query_component<BaseLight>();
        ASSERT_NE(common, nullptr);
        // Compares addresses: the component must share the node's own base, not hold a copy.
        EXPECT_EQ(&common->base, &light.base());
    }
    // The 3 was given to the builder, so the query must reach this light's own data.
    EXPECT_EQ(*lights[2].query_component<BaseLight>()->intensity, 3.0f);
    EXPECT_NE(lights[0].query_component<PointLight>(), nullptr);
    // A shared base light does not make a point light answer for another light type.
    EXPECT_EQ(lights[0].query_component<SpotLight>(), nullptr);
}

// Distance of the farthest line end from the Y axis, and the Y range.
struct Extent {
    float radius = 0.0f;
    // Starting from opposite infinities lets the first point set both ends. Without lines the
    // range stays inverted.
    float min_y = INFINITY, max_y = -INFINITY;
};
// Measures from the world's Y axis, so the radius is meaningful for a light at the origin that
// points along Y.
Extent extent_of(const SceneDrawingContext& drawing) {
    Extent e;
    for (const Line& l : drawing.lines)
        for (glm::vec3 p : {l.begin, l.end}) {
            e.radius = std::max(e.radius, std::sqrt(p.x * p.x + p.z * p.z));
            e.min_y = std::min(e.min_y, p.y);
            e.max_y = std::max(e.max_y, p.y);
        }
    return e;
}

TEST(LightDebugDraw, GizmosShowReachConeAndDirection) {
    SceneDrawingContext spot_lines;
    SpotLight spot = SpotLightBuilder(BaseLightBuilder(BaseBuilder())).build_spot_light();
    spot.debug_draw(spot_lines);
    const Extent cone = extent_of(spot_lines);
    EXPECT_EQ(spot_lines.lines.size(), 48u);
    // A radius of 4.348124 at a depth of 10 corresponds to a half angle of about 23.5 degrees, as
    // tan(23.5°) is about 0.4348.
    EXPECT_NEAR(cone.radius, 4.348124f, 1e-4f);
    EXPECT_NEAR(cone.max_y, 0.0f, 1e-5f);  // the apex sits on the light
    EXPECT_NEAR(cone.min_y, -10.0f, 1e-5f);

    // The sun's arrow points down its local -Y: from 0.5 above to 1.3 below.
    SceneDrawingContext sun_lines;
    DirectionalLight sun = DirectionalLightBuilder(BaseLightBuilder(BaseBuilder())).build_directional_light();
    sun.debug_draw(sun_lines);
    const Extent arrow = extent_of(sun_lines);
    EXPECT_NEAR(arrow.max_y, 0.5f, 1e-5f);
    EXPECT_NEAR(arrow.min_y, -1.3f, 1e-5f);
    EXPECT_NEAR(arrow.radius, 0.4f, 1e-5f);

    // Point circles use the position only: a scale of 3 does not grow them.
    SceneDrawingContext point_lines;
    PointLight point = PointLightBuilder(BaseLightBuilder(BaseBuilder())).with_radius(2.0f).build_point_light();
    point.base().set_global_transform(glm::scale(glm::translate(glm::mat4(1.0f), {1, 2, 3}), glm::vec3(3.0f)));
    point.debug_draw(point_lines);
    // Stops here on a wrong count; with an empty list the loop below would check nothing.
    ASSERT_EQ(point_lines.lines.size(), 90u);
    for (const Line& l : point_lines.lines) EXPECT_NEAR(glm::length(l.begin - glm::vec3(1, 2, 3)), 2.0f, 1e-5f);
}

// The written node loaded back for reading, entered down to `path`.
struct Stored {
    // Declared before `regions` so that it is destroyed after them: leaving a region acts on this
    // tree.
    FieldVisitor tree;
    std::vector<FieldVisitor::Region> regions;
};
// `path` starts at "Light", the name the node is written under. An empty path stays at the root,
// ready for a whole `visit`. A region that does not exist makes `value()` throw, which fails the
// test.
std::unique_ptr<Stored> stored(NodeTrait& node, std::initializer_list<const char*> path) {
    FieldVisitor w;
    EXPECT_TRUE(node.visit("Light", w));
    // The tree gets its final place on the heap before any region is entered, so returning the
    // pointer does not move it under the open regions.
    auto s = std::make_unique<Stored>(Stored{FieldVisitor::load_from_memory(w.save_binary_to_memory().value()).value(), {}});
    for (const char* region : path) s->regions.push_back(s->tree.enter_region(region).value());
    return s;
}

TEST(DirectionalLightFormat, SplitOptionsStoreTheirVariantAndValues) {
    DirectionalLight sun = DirectionalLightBuilder(BaseLightBuilder(BaseBuilder())).build_directional_light();
    {
        auto s = stored(sun, {"Light", "CsmOptions", "Value", "SplitOptions"});
        // Neither variant uses 9, so a read that left the variable alone would be noticed. The far
        // planes variant is stored as 0 and the fractions variant as 1.
        std::uint32_t id = 9;
        glm::vec3 far_planes(0.0f);
        ASSERT_TRUE(s->tree.value("Id", id));
        ASSERT_TRUE(s->tree.value("FarPlanes", far_planes));
        EXPECT_EQ(id, 0u);
        EXPECT_EQ(far_planes, glm::vec3(5, 25, 64));
        // Leaves "SplitOptions", so the next read looks in the enclosing "Value" region, where the
        // bias is stored.
        s->regions.pop_back();
        float bias = 0.0f;
        ASSERT_TRUE(s->tree.value("ShadowBias", bias));
        EXPECT_EQ(bias, 0.00025f);
    }

    CsmOptions relative;
    relative.split_options.value = FrustumSplitOptions::Relative{{0.1f, 0.3f, 1.0f}};
    sun.csm_options.set(relative);
    // Each far plane is its fraction of the view distance: 0.1, 0.3 and 1.0 of 200 give 20, 60 and
    // 200.
    expect_near(relative.split_options.cascade_far_planes(200.0f), {20, 60, 200});
    auto s = stored(sun, {"Light", "CsmOptions", "Value", "SplitOptions"});
    std::uint32_t id = 9;
    ASSERT_TRUE(s->tree.value("Id", id));
    EXPECT_EQ(id, 1u);
    EXPECT_TRUE(s->tree.has_field("Fractions"));
    EXPECT_FALSE(s->tree.has_field("FarPlanes"));

    // Read back into a default light: the variant comes from the tree.
    auto whole = stored(sun, {});
    // Starts with the far planes variant, so equality below requires the read to switch variants
    // by the stored id.
    DirectionalLight read;
    ASSERT_TRUE(read.visit("Light", whole->tree));
    EXPECT_EQ(*read.csm_options, relative);
}

TEST(DirectionalLightFormat, AnUnknownSplitIdFailsWithItsText) {
    FieldVisitor w;
    {
        // The block closes the region before the tree is saved.
        auto region = w.enter_region("SplitOptions");
        // The first id past the two known variants.
        std::uint32_t id = 2;
        ASSERT_TRUE(w.value("Id", id));
    }
    FieldVisitor r = FieldVisitor::load_from_memory(w.save_binary_to_memory().value()).value();
    FrustumSplitOptions options;
    const VisitResult result = options.visit("SplitOptions", r);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Unknown ID for type `FrustumSplitOptions`: `2`");
}

TEST(LightFormat, BaseLightIsNestedUnderItsOwnRegion) {
    PointLight point = PointLightBuilder(BaseLightBuilder(BaseBuilder().with_name("bulb")).with_color({1, 2, 3, 4}))
                           .with_radius(3.0f)
                           .build_point_light();
    auto s = stored(point, {"Light", "BaseLight"});
    for (const char* key : {"Base", "Color", "ScatterFactor", "ScatterEnabled", "Intensity"})
        EXPECT_TRUE(s->tree.has_key(key)) << key;
    // A second copy, because `s` already stands inside "BaseLight" and `visit` has to start from
    // the root.
    auto whole = stored(point, {});
    PointLight read;
    ASSERT_TRUE(read.visit("Light", whole->tree));
    EXPECT_EQ(read.base().name_owned(), "bulb");
    EXPECT_EQ(*read.base_light.color, (Color{1, 2, 3, 4}));
    // The radius belongs to the point light itself, outside the nested region, so this checks that
    // reading carries on after "BaseLight".
    EXPECT_EQ(*read.radius, 3.0f);
}

}  // namespace light_test
}  // namespace quarn
