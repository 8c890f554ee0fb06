/*
 * Checks how a Transform composes its matrix, when it recomposes it, and how its values respond to
 * setters and to writes by field name. Matrices are judged mostly by pushing points through them.
 * The caching tests depend on call order: matrix() clears the dirty flag, so it has to run before
 * a later write can be seen to raise it again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <glm/gtc/quaternion.hpp>

#include "engine/scene/transform.hpp"
#include "foundation/log/log.hpp"
#include "foundation/reflect/reflect.hpp"

namespace quarn {
namespace transform_test {

// QUARTER_Z takes (x, y, z) to (-y, x, z) and QUARTER_X takes it to (x, -z, y); the expected
// points below follow from these two.
const glm::quat QUARTER_Z = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1));
const glm::quat QUARTER_X = glm::angleAxis(glm::radians(90.0f), glm::vec3(1, 0, 0));

// w = 1 lets translation act on the point. The resulting w is dropped without a divide, which
// holds only while the bottom row is (0, 0, 0, 1).
glm::vec3 apply(const glm::mat4& m, glm::vec3 p) { return glm::vec3(m * glm::vec4(p, 1.0f)); }

// Quarter turns go through float sine and cosine, so a component that should be 0 can come out as
// a tiny residue.
void expect_near(glm::vec3 got, glm::vec3 want, const std::string& what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << what << " component " << i;
}

struct PointCase {
    std::string name;
    TransformBuilder builder;
    glm::vec3 point;
    glm::vec3 expected;
};

TEST(TransformMatrix, ComposesEveryTermInItsPlace) {
    // Turning about the pivot: (0,0,0) less (1,1,0) is (-1,-1,0), the quarter turn makes it
    // (1,-1,0), and adding the pivot back gives (2,0,0). The two-rotation cases use points that
    // tell the orders apart: X then Z takes (0,1,0) to (0,0,1), while Z then X would give
    // (-1,0,0).
    const PointCase cases[] = {
        {"defaults are the identity", TransformBuilder(), {1, 2, 3}, {1, 2, 3}},
        {"position alone translates", TransformBuilder().with_local_position({1, 2, 3}), {0, 0, 0}, {1, 2, 3}},
        {"rotation offset adds to the position",
         TransformBuilder().with_local_position({1, 2, 3}).with_rotation_offset({0, 0, 5}), {0, 0, 0}, {1, 2, 8}},
        {"rotation pivot is a fixed point", TransformBuilder().with_local_rotation(QUARTER_Z).with_rotation_pivot({1, 1, 0}),
         {1, 1, 0}, {1, 1, 0}},
        {"rotation turns about the pivot",
         TransformBuilder().with_local_rotation(QUARTER_Z).with_rotation_pivot({1, 1, 0}), {0, 0, 0}, {2, 0, 0}},
        {"scaling pivot is a fixed point", TransformBuilder().with_local_scale({2, 2, 2}).with_scaling_pivot({1, 0, 0}),
         {1, 0, 0}, {1, 0, 0}},
        {"scale applies about the pivot", TransformBuilder().with_local_scale({2, 2, 2}).with_scaling_pivot({1, 0, 0}),
         {2, 0, 0}, {3, 0, 0}},
        {"scaling offset is added after the scale",
         TransformBuilder().with_local_scale({2, 2, 2}).with_scaling_offset({1, 0, 0}), {1, 0, 0}, {3, 0, 0}},
        {"pre-rotation is applied after the local rotation: R(pre) R(local)",
         TransformBuilder().with_pre_rotation(QUARTER_Z).with_local_rotation(QUARTER_X), {0, 1, 0}, {0, 0, 1}},
        {"post-rotation enters inverted on the right",
         TransformBuilder().with_post_rotation(QUARTER_Z), {1, 0, 0}, {0, -1, 0}},
        {"post-rotation is inverted after the local rotation",
         TransformBuilder().with_local_rotation(QUARTER_X).with_post_rotation(QUARTER_Z), {1, 0, 0}, {0, 0, -1}},
    };
    for (const auto& c : cases) {
        const Transform t = c.builder.build();
        expect_near(apply(t.matrix(), c.point), c.expected, c.name);
        const glm::mat4 m = t.matrix();
        // glm indexes the column first, so this gathers the bottom row, which the point check
        // can't see because apply() drops w.
        EXPECT_EQ(glm::vec4(0, 0, 0, 1), glm::vec4(m[0][3], m[1][3], m[2][3], m[3][3])) << c.name;
    }
}

TEST(TransformMatrix, IsComposedOncePerChange) {
    Transform t = TransformBuilder().with_local_position({1, 0, 0}).build();
    EXPECT_TRUE(t.is_dirty());
    EXPECT_EQ(glm::vec3(1, 0, 0), apply(t.matrix(), {0, 0, 0}));
    EXPECT_FALSE(t.is_dirty());

    // A plain write that bypasses the setters leaves the cache in charge:
    // the matrix is not composed again.
    *reflect_field_mut<InheritableValue<glm::vec3>>(t, "local_position") = InheritableValue<glm::vec3>(glm::vec3(7, 0, 0));
    EXPECT_EQ(glm::vec3(1, 0, 0), apply(t.matrix(), {0, 0, 0}));

    t.set_scale({2, 2, 2});
    EXPECT_TRUE(t.is_dirty());
    // Recomposing reads the current fields, so the bypassing write surfaces now: 1 * 2 + 7 = 9.
    // The old position would have given 3.
    EXPECT_EQ(glm::vec3(9, 0, 0), apply(t.matrix(), {1, 0, 0}));
}

TEST(TransformMatrix, SettersMarkChangedAndNeedingSync) {
    Transform t = TransformBuilder().build();
    // A freshly built value counts as modified but needs no sync; the setter raises the second
    // flag and returns the value it replaced.
    EXPECT_TRUE(t.position().is_modified());
    EXPECT_FALSE(t.position().needs_sync());
    EXPECT_EQ(glm::vec3(0.0f), t.set_position({1, 2, 3}));
    EXPECT_TRUE(t.position().is_modified());
    EXPECT_TRUE(t.position().needs_sync());
}

TEST(TransformMatrix, ZeroPostRotationFallsBackToIdentityWithOneWarning) {
    // Has to exist before build() so that a warning raised there is counted too.
    log::Capture capture;
    const Transform t = TransformBuilder().with_post_rotation(glm::quat(0, 0, 0, 0)).build();
    EXPECT_EQ(glm::mat3(1.0f), t.post_rotation_matrix());
    EXPECT_EQ(1u, capture.count("Unable to inverse post rotation matrix! Fallback to identity matrix."));
    EXPECT_EQ(glm::mat4(1.0f), t.matrix());
}

TEST(TransformReflection, SettingByNameGoesThroughTheSetter) {
    Transform t;
    (void)t.matrix();
    const auto old = reflect_set(t, "post_rotation", std::any(QUARTER_Z));
    ASSERT_TRUE(old.has_value());
    EXPECT_EQ(glm::quat(1, 0, 0, 0), std::any_cast<glm::quat>(*old));
    EXPECT_TRUE(t.is_dirty());
    EXPECT_TRUE(t.post_rotation().needs_sync());
    // An inverse left over from the identity would give (1, 0, 0) here.
    expect_near(t.post_rotation_matrix() * glm::vec3(1, 0, 0), {0, -1, 0}, "rebuilt inverse");

    // A float is no vec3, so the set is refused, the error hands the value back and the scale
    // keeps its default.
    const auto refused = reflect_set(t, "local_scale", std::any(3.0f));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(3.0f, std::any_cast<float>(refused.error().value));
    EXPECT_EQ(glm::vec3(1.0f), *t.scale());
}

TEST(TransformReflection, ListsTheNineValuesWithTheirStepHints) {
    const std::vector<std::pair<std::string, double>> expected = {
        {"Local Scale", 0.1},     {"Local Position", 0.1}, {"Local Rotation", 1.0},
        {"Pre Rotation", 1.0},    {"Post Rotation", 1.0},  {"Rotation Offset", 0.1},
        {"Rotation Pivot", 0.1},  {"Scaling Offset", 0.1}, {"Scaling Pivot", 0.1},
    };
    Transform t;
    const auto fields = reflect_fields(t);
    ASSERT_EQ(expected.size(), fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(expected[i].first, fields[i].display_name);
        // A field without a step hint reads as -1, which matches no expected step.
        EXPECT_EQ(expected[i].second, fields[i].step.value_or(-1));
    }
}

}  // namespace
}  // namespace quarn
