#pragma once
// A node's local transform relative to its parent: scale, position and
// rotation plus the pre- and post-rotation, rotation offset and pivot and
// scaling offset and pivot that interchange formats carry. The composed
// matrix is cached until a value changes.
#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "foundation/reflect/describe.hpp"

namespace quarn {

// Rotation matrix of q with the homogeneous formula (w² + x² − y² − z², ...),
// so a quaternion that is not unit length scales, and the zero quaternion
// gives the zero matrix.
glm::mat3 quat_rotation_matrix(const glm::quat& q);

// The inverse of q's rotation matrix; identity with a warning when that
// matrix is singular.
glm::mat3 build_post_rotation_matrix(const glm::quat& post_rotation);

class Transform {
public:
    // Identity; same as TransformBuilder().build().
    Transform();

    const InheritableValue<glm::vec3>& scale() const { return local_scale_; }
    const InheritableValue<glm::vec3>& position() const { return local_position_; }
    const InheritableValue<glm::quat>& rotation() const { return local_rotation_; }
    const InheritableValue<glm::quat>& pre_rotation() const { return pre_rotation_; }
    const InheritableValue<glm::quat>& post_rotation() const { return post_rotation_; }
    const InheritableValue<glm::vec3>& rotation_offset() const { return rotation_offset_; }
    const InheritableValue<glm::vec3>& rotation_pivot() const { return rotation_pivot_; }
    const InheritableValue<glm::vec3>& scaling_offset() const { return scaling_offset_; }
    const InheritableValue<glm::vec3>& scaling_pivot() const { return scaling_pivot_; }
    const glm::mat3& post_rotation_matrix() const { return post_rotation_matrix_; }
    bool is_dirty() const { return dirty_; }

    // Each stores the value, marks it changed and needing sync, sets the
    // cache stale and gives the previous value.
    glm::vec3 set_position(glm::vec3 v);
    glm::vec3 set_scale(glm::vec3 v);
    glm::quat set_rotation(glm::quat q);
    glm::quat set_pre_rotation(glm::quat q);
    // Also rebuilds the cached inverse.
    glm::quat set_post_rotation(glm::quat q);
    glm::vec3 set_rotation_offset(glm::vec3 v);
    glm::vec3 set_rotation_pivot(glm::vec3 v);
    glm::vec3 set_scaling_offset(glm::vec3 v);
    glm::vec3 set_scaling_pivot(glm::vec3 v);

    // The local matrix, composed first when stale.
    glm::mat4 matrix() const;

    void describe(Describer& d);
    // The described fields; reading also rebuilds the post-rotation inverse
    // (the cache stays as it is).
    VisitResult visit(std::string_view name, FieldVisitor& v);

private:
    friend class TransformBuilder;

    mutable bool dirty_ = true;
    InheritableValue<glm::vec3> local_scale_{glm::vec3(1.0f)};
    InheritableValue<glm::vec3> local_position_{glm::vec3(0.0f)};
    InheritableValue<glm::quat> local_rotation_{glm::quat(1.0f, 0.0f, 0.0f, 0.0f)};
    InheritableValue<glm::quat> pre_rotation_{glm::quat(1.0f, 0.0f, 0.0f, 0.0f)};
    InheritableValue<glm::quat> post_rotation_{glm::quat(1.0f, 0.0f, 0.0f, 0.0f)};
    InheritableValue<glm::vec3> rotation_offset_{glm::vec3(0.0f)};
    InheritableValue<glm::vec3> rotation_pivot_{glm::vec3(0.0f)};
    InheritableValue<glm::vec3> scaling_offset_{glm::vec3(0.0f)};
    InheritableValue<glm::vec3> scaling_pivot_{glm::vec3(0.0f)};
    mutable glm::mat4 matrix_{1.0f};
    glm::mat3 post_rotation_matrix_{1.0f};
};

class TransformBuilder {
public:
    TransformBuilder() = default;

    TransformBuilder with_local_position(glm::vec3 v) && { return with(local_position_, v); }
    TransformBuilder with_local_scale(glm::vec3 v) && { return with(local_scale_, v); }
    TransformBuilder with_local_rotation(glm::quat q) && { return with(local_rotation_, q); }
    TransformBuilder with_pre_rotation(glm::quat q) && { return with(pre_rotation_, q); }
    TransformBuilder with_post_rotation(glm::quat q) && { return with(post_rotation_, q); }
    TransformBuilder with_rotation_offset(glm::vec3 v) && { return with(rotation_offset_, v); }
    TransformBuilder with_rotation_pivot(glm::vec3 v) && { return with(rotation_pivot_, v); }
    TransformBuilder with_scaling_offset(glm::vec3 v) && { return with(scaling_offset_, v); }
    TransformBuilder with_scaling_pivot(glm::vec3 v) && { return with(scaling_pivot_, v); }

    // Every value marked changed; the matrix is composed on first use.
    Transform build() const;

private:
    template <class T>
    TransformBuilder with(T& slot, T value) {
        slot = value;
        return std::move(*this);
    }

    glm::vec3 local_position_{0.0f};
    glm::vec3 local_scale_{1.0f};
    glm::quat local_rotation_{1.0f, 0.0f, 0.0f, 0.0f};
    glm::quat pre_rotation_{1.0f, 0.0f, 0.0f, 0.0f};
    glm::quat post_rotation_{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 rotation_offset_{0.0f};
    glm::vec3 rotation_pivot_{0.0f};
    glm::vec3 scaling_offset_{0.0f};
    glm::vec3 scaling_pivot_{0.0f};
};

}  // namespace quarn
