#include "engine/scene/animation/node_pose.hpp"

#include "engine/scene/animation/property_path.hpp"

namespace quarn {

Transform* NodePoseTarget::open_transform() {
    return reports_ ? &node_->base_mut().local_transform_mut(*reports_) : &node_->base_mut().local_transform_mut();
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
