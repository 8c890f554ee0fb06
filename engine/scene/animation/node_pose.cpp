#include "engine/scene/animation/node_pose.hpp"

#include "engine/scene/animation/property_path.hpp"

namespace quarn {

Transform* NodePoseTarget::open_transform() {
    return reports_ ? &node_->base_mut().local_transform_mut(*reports_) : &node_->base_mut().local_transform_mut();
}

// Looked at before the transform is opened: a value that changes nothing
// neither reports nor makes the node's subtree stale.
void NodePoseTarget::set_local_position(const glm::vec3& position) {
    const Transform& seen = current();
    if (!seen.is_dirty() && *seen.position() == position) return;
    transform().set_position(position);
}

void NodePoseTarget::set_local_scale(const glm::vec3& scale) {
    const Transform& seen = current();
    if (!seen.is_dirty() && *seen.scale() == scale) return;
    transform().set_scale(scale);
}

void NodePoseTarget::set_local_rotation(const glm::quat& rotation) {
    const Transform& seen = current();
    if (!seen.is_dirty() && same_rotation(*seen.rotation(), rotation)) return;
    transform().set_rotation(rotation);
}

bool NodePoseTarget::set_property(std::string_view path, const std::any& value) {
    // A path may reach the transform itself; the next value opens it again.
    transform_ = nullptr;
    // Whatever the write reports comes after the transforms opened before it.
    if (reports_) reports_->flush();
    return set_property_at_path(**node_, path, value);
}

NodePoseTarget* NodePoolPoseTargets::find(ErasedPoolHandle handle) {
    Node* node = nodes_.try_borrow(handle.typed<Node>());
    if (!node) return nullptr;
    if (target_) target_->retarget(*node);
    else target_.emplace(*node, &reports_);
    return &*target_;
}

void apply_bound_values(std::span<const BoundValue> values, Node& node) {
    NodePoseTarget target(node);
    apply_bound_values(values, static_cast<PoseTarget&>(target));
}

void apply_pose(const AnimationPose& pose, ObjectPool<Node>& nodes) {
    // Kept for the capacity of its list; empty between calls.
    thread_local NodeReports reports;
    NodePoolPoseTargets targets(nodes, reports);
    apply_pose_to(pose, targets);
    reports.flush();
}

}  // namespace quarn
