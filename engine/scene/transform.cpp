/*
 * Composes a node's local matrix from its scale, position, rotations, offsets and pivots, and
 * caches it. The setters store a value and mark the cache stale, and matrix() recomputes only when
 * it is stale. The post-rotation is used as an inverted matrix kept beside its quaternion, so each
 * path that changes the quaternion, whether setter, reading or builder, also has to rebuild that
 * matrix.
 */
#include "engine/scene/transform.hpp"

#include "foundation/log/log.hpp"
#include "foundation/math/matrix.hpp"

namespace quarn {

// The input is not normalized: a quaternion with w = 2 and the rest zero gives a uniform scale of
// 4, its squared length.
glm::mat3 quat_rotation_matrix(const glm::quat& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    glm::mat3 m;
    // glm is column-major: m[column][row].
    m[0][0] = w * w + x * x - y * y - z * z;
    // For a quarter turn about z, w and z are both √½, so m[1][0] is -1 and m[0][1] is 1: the x
    // axis turns onto y.
    m[1][0] = 2.0f * (x * y - z * w);
    m[2][0] = 2.0f * (x * z + y * w);
    m[0][1] = 2.0f * (x * y + z * w);
    m[1][1] = w * w - x * x + y * y - z * z;
    m[2][1] = 2.0f * (y * z - x * w);
    m[0][2] = 2.0f * (x * z - y * w);
    m[1][2] = 2.0f * (y * z + x * w);
    m[2][2] = w * w - x * x - y * y + z * z;
    return m;
}

glm::mat3 build_post_rotation_matrix(const glm::quat& post_rotation) {
    const glm::mat3 r = quat_rotation_matrix(post_rotation);
    // A true inverse rather than a transpose, because a quaternion that is not unit length also
    // scales. The zero quaternion has no inverse and takes the fallback.
    if (auto inverse = try_inverse(r)) return *inverse;
    EngineLog::warn("Unable to inverse post rotation matrix! Fallback to identity matrix.");
    return glm::mat3(1.0f);
}

// Reads post_rotation_, which must stay declared before post_rotation_matrix_, since members are
// initialized in declaration order.
Transform::Transform() : post_rotation_matrix_(build_post_rotation_matrix(*post_rotation_)) {}

namespace {
template <class T>
T set_and_dirty(InheritableValue<T>& slot, T value, bool& dirty) {
    dirty = true;
    return slot.set(value);
}
}  // namespace

glm::vec3 Transform::set_position(glm::vec3 v) { return set_and_dirty(local_position_, v, dirty_); }
glm::vec3 Transform::set_scale(glm::vec3 v) { return set_and_dirty(local_scale_, v, dirty_); }
glm::quat Transform::set_rotation(glm::quat q) { return set_and_dirty(local_rotation_, q, dirty_); }
glm::quat Transform::set_pre_rotation(glm::quat q) { return set_and_dirty(pre_rotation_, q, dirty_); }
glm::quat Transform::set_post_rotation(glm::quat q) {
    // matrix() reads this stored inverse, not the quaternion, so leaving it out would keep the old
    // post-rotation in effect.
    post_rotation_matrix_ = build_post_rotation_matrix(q);
    return set_and_dirty(post_rotation_, q, dirty_);
}
glm::vec3 Transform::set_rotation_offset(glm::vec3 v) { return set_and_dirty(rotation_offset_, v, dirty_); }
glm::vec3 Transform::set_rotation_pivot(glm::vec3 v) { return set_and_dirty(rotation_pivot_, v, dirty_); }
glm::vec3 Transform::set_scaling_offset(glm::vec3 v) { return set_and_dirty(scaling_offset_, v, dirty_); }
glm::vec3 Transform::set_scaling_pivot(glm::vec3 v) { return set_and_dirty(scaling_pivot_, v, dirty_); }

// Although const, a call on a stale transform writes matrix_ and dirty_, so simultaneous calls
// from several threads need outside locking.
glm::mat4 Transform::matrix() const {
    if (!dirty_) return matrix_;
    // Applied to a vector from right to left: inverse post-rotation, local rotation, then
    // pre-rotation.
    const glm::mat3 l = quat_rotation_matrix(*pre_rotation_) * quat_rotation_matrix(*local_rotation_) * post_rotation_matrix_;
    const glm::vec3 s = *local_scale_;
    glm::mat3 ls = l;
    // Scaling the columns equals multiplying by a diagonal scale matrix on the right, so scale
    // acts before rotation.
    for (int j = 0; j < 3; ++j) ls[j] *= s[j];
    // The closed form of moving to each pivot and back. The l term carries the scaling offset and
    // the shift between pivots, and the ls term undoes the scaling pivot. With no rotation, scale
    // 2 and scaling pivot 1 on an axis, t is 1 - 2 = -1, so the point 1 maps to 2 - 1 = 1 and
    // stays put.
    const glm::vec3 t = *local_position_ + *rotation_offset_ + *rotation_pivot_ +
                        l * (*scaling_offset_ + *scaling_pivot_ - *rotation_pivot_) - ls * *scaling_pivot_;
    glm::mat4 m(1.0f);
    for (int j = 0; j < 3; ++j) m[j] = glm::vec4(ls[j], 0.0f);
    m[3] = glm::vec4(t, 1.0f);
    matrix_ = m;
    dirty_ = false;
    return m;
}

void Transform::describe(Describer& d) {
    d.type("quarn_impl::scene::transform::Transform",
           meta::Doc{"Transform that supports pivots, pre- and post-rotations, offsets."});
    // The setter metadata sends edits through the set_ methods, so they also mark the cache stale
    // and, for post_rotation, rebuild the inverse.
    d.field("local_scale", local_scale_, meta::Step{0.1}, meta::Setter{[this](glm::vec3 v) { set_scale(v); }});
    d.field("local_position", local_position_, meta::Step{0.1},
            meta::Setter{[this](glm::vec3 v) { set_position(v); }});
    d.field("local_rotation", local_rotation_, meta::Step{1.0},
            meta::Setter{[this](glm::quat q) { set_rotation(q); }});
    d.field("pre_rotation", pre_rotation_, meta::Step{1.0}, meta::Setter{[this](glm::quat q) { set_pre_rotation(q); }});
    d.field("post_rotation", post_rotation_, meta::Step{1.0},
            meta::Setter{[this](glm::quat q) { set_post_rotation(q); }});
    d.field("rotation_offset", rotation_offset_, meta::Step{0.1},
            meta::Setter{[this](glm::vec3 v) { set_rotation_offset(v); }});
    d.field("rotation_pivot", rotation_pivot_, meta::Step{0.1},
            meta::Setter{[this](glm::vec3 v) { set_rotation_pivot(v); }});
    d.field("scaling_offset", scaling_offset_, meta::Step{0.1},
            meta::Setter{[this](glm::vec3 v) { set_scaling_offset(v); }});
    d.field("scaling_pivot", scaling_pivot_, meta::Step{0.1},
            meta::Setter{[this](glm::vec3 v) { set_scaling_pivot(v); }});
}

VisitResult Transform::visit(std::string_view name, FieldVisitor& v) {
    QUARN_VISIT_TRY(visit_described(*this, name, v));
    // The inverse is not a described field, so it is recomputed from the quaternion just read.
    if (v.is_reading()) post_rotation_matrix_ = build_post_rotation_matrix(*post_rotation_);
    return {};
}

// Fills the private slots directly instead of calling setters. The new transform is already dirty,
// so its matrix is composed on first use.
Transform TransformBuilder::build() const {
    Transform t;
    t.local_scale_ = InheritableValue<glm::vec3>::modified(local_scale_);
    t.local_position_ = InheritableValue<glm::vec3>::modified(local_position_);
    t.local_rotation_ = InheritableValue<glm::quat>::modified(local_rotation_);
    t.pre_rotation_ = InheritableValue<glm::quat>::modified(pre_rotation_);
    t.post_rotation_ = InheritableValue<glm::quat>::modified(post_rotation_);
    t.rotation_offset_ = InheritableValue<glm::vec3>::modified(rotation_offset_);
    t.rotation_pivot_ = InheritableValue<glm::vec3>::modified(rotation_pivot_);
    t.scaling_offset_ = InheritableValue<glm::vec3>::modified(scaling_offset_);
    t.scaling_pivot_ = InheritableValue<glm::vec3>::modified(scaling_pivot_);
    // Needed because the constructor computed this inverse from the default post-rotation, before
    // the builder's value was stored.
    t.post_rotation_matrix_ = build_post_rotation_matrix(post_rotation_);
    return t;
}

}  // namespace quarn
