#pragma once
// Applying animation poses to scene nodes: the node side of the animation
// package's pose targets.
#include <span>

#include "engine/scene/node/node.hpp"
#include "foundation/animation/pose.hpp"
#include "foundation/animation/pose_target.hpp"
#include "foundation/pool/object_pool.hpp"

namespace quarn {

// One node as a pose target. Position, scale and rotation go through the
// tracked local transform: the first of them on a node reports
// TransformChanged, the rest of that node's values go to the transform it
// opened, as the graph needs one report per node; a value equal to the
// stored one (q and -q alike) on a transform that is not dirty leaves the
// value and its flags alone, and opens nothing. Properties are resolved through the node's
// reflection (property_path.hpp). Given `reports`, the report is held there
// to go out with the other nodes' (sent before any property is written).
class NodePoseTarget final : public PoseTarget {
public:
    explicit NodePoseTarget(Node& node, NodeReports* reports = nullptr) : node_(&node), reports_(reports) {}

    // Looked at before the transform is opened: a value that changes nothing
    // neither reports nor makes the node's subtree stale. Inline, as a pose
    // brings these by the hundred.
    void set_local_position(const glm::vec3& position) override {
        const Transform& seen = current();
        if (!seen.is_dirty() && *seen.position() == position) return;
        transform().set_position(position);
    }
    void set_local_scale(const glm::vec3& scale) override {
        const Transform& seen = current();
        if (!seen.is_dirty() && *seen.scale() == scale) return;
        transform().set_scale(scale);
    }
    void set_local_rotation(const glm::quat& rotation) override {
        const Transform& seen = current();
        if (!seen.is_dirty() && same_rotation(*seen.rotation(), rotation)) return;
        transform().set_rotation(rotation);
    }
    bool set_property(std::string_view path, const std::any& value) override;

    void retarget(Node& node) {
        node_ = &node;
        transform_ = nullptr;
    }

private:
    Transform& transform() {
        if (!transform_) transform_ = open_transform();
        return *transform_;
    }
    Transform* open_transform();
    const Transform& current() const { return transform_ ? *transform_ : node_->base().local_transform(); }

    Node* node_;
    NodeReports* reports_;
    // The local transform opened for this node's values, reported once.
    Transform* transform_ = nullptr;
};

// The live nodes of a pool (the updating node is out of it); their reports
// are held in `reports`.
class NodePoolPoseTargets final : public PoseTargets {
public:
    NodePoolPoseTargets(ObjectPool<Node>& nodes, NodeReports& reports) : nodes_(nodes), reports_(reports) {}
    NodePoseTarget* find(ErasedPoolHandle node) override;

private:
    ObjectPool<Node>& nodes_;
    NodeReports& reports_;
    std::optional<NodePoseTarget> target_;
};

// One node's share of a pose, in order; wrong kinds are logged and skipped.
void apply_bound_values(std::span<const BoundValue> values, Node& node);

// Every node of the pose: a none handle is logged as a failed retargeting,
// a handle naming no live node is skipped without a word. The transforms'
// reports go out together at the end.
void apply_pose(const AnimationPose& pose, ObjectPool<Node>& nodes);

}  // namespace quarn
