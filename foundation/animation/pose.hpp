#pragma once
// Poses: for each animated node the values its tracks produced, and the
// folding blend that mixes poses.
#include <glm/gtc/quaternion.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <unordered_map>
#include <vector>

#include "foundation/animation/layer_mask.hpp"
#include "foundation/animation/track.hpp"
#include "foundation/pool/pool_handle.hpp"

namespace quarn {

struct BoundValue {
    AnimatedProperty binding;
    TrackValue value;

    bool operator==(const BoundValue&) const = default;
};

// q and -q describe the same rotation: equal when all four components equal
// the other's or all four equal its negation.
inline bool same_rotation(const glm::quat& a, const glm::quat& b) {
    const bool equal = a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
    const bool negated = a.x == -b.x && a.y == -b.y && a.z == -b.z && a.w == -b.w;
    return equal || negated;
}

// Normalised linear interpolation along the shorter arc.
glm::quat nlerp_shortest(const glm::quat& a, const glm::quat& b, float t);

// Moves `from` toward `to` by t: linear for reals and vectors, normalised
// linear the shorter way for rotations. Values of different kinds give
// `from` unchanged.
TrackValue blend_track_values(const TrackValue& from, const TrackValue& to, float t);

// A node's values, viewed in the buffer of the pose that holds them; a
// change to that pose's shape moves them.
struct NodePose {
    ErasedPoolHandle node;
    std::span<const BoundValue> values;

    const TrackValue* find(const AnimatedProperty& binding) const;

    bool operator==(const NodePose& o) const;
};

class AnimationPose;

// What a masked copy (AnimationPose::assign_unmasked) found, for the next
// copy of a source of the same shape under the same mask: only values move.
class MaskedCopyMemo {
private:
    friend class AnimationPose;
    std::uint64_t source_shape = 0;
    std::uint64_t result_shape = 0;
    std::size_t source_values = 0;
    std::size_t result_values = 0;
    std::vector<ErasedPoolHandle> mask;
    // The source's kept values, in runs.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
};

// Where a blend (AnimationPose::blend_toward) moved each value, for the next
// blend of poses of the same two shapes: only values move.
class BlendMemo {
private:
    friend class AnimationPose;
    std::uint64_t ours_shape = 0;
    std::uint64_t theirs_shape = 0;
    std::size_t ours_values = 0;
    std::size_t theirs_values = 0;
    // The mask the places leave out, if any.
    bool masked = false;
    std::vector<ErasedPoolHandle> mask;
    // Our value's place, then theirs.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> places;
};

class AnimationPose {
public:
    AnimationPose() = default;
    AnimationPose(const AnimationPose& other);
    AnimationPose(AnimationPose&& other) noexcept;
    // Poses of the same nodes in the same order copy only their values.
    AnimationPose& operator=(const AnimationPose& other);
    AnimationPose& operator=(AnimationPose&& other) noexcept;

    // Nodes in the order they were first given a value.
    const std::vector<NodePose>& nodes() const { return nodes_; }
    bool is_empty() const { return nodes_.empty(); }
    void clear();
    // Empties every node's values but keeps the nodes and their storage, for
    // refilling a pose of the same shape; remove_empty_nodes tidies up.
    void clear_values();
    void remove_empty_nodes();

    const NodePose* find(ErasedPoolHandle node) const;
    const TrackValue* find(ErasedPoolHandle node, const AnimatedProperty& binding) const;
    void set(ErasedPoolHandle node, const AnimatedProperty& binding, const TrackValue& value);
    // The same, trying first the node's place that `slot` remembers, and
    // leaving its place there.
    void set(ErasedPoolHandle node, const AnimatedProperty& binding, const TrackValue& value, std::uint32_t& slot);

    // Refilling in place: the values given between begin_refill and
    // end_refill make the pose that clear_values, a set for each and
    // remove_empty_nodes would, but the bindings stored from the last fill
    // are kept where they match instead of being copied again.
    void begin_refill();
    void refill(ErasedPoolHandle node, const AnimatedProperty& binding, const TrackValue& value, std::uint32_t& slot);
    void end_refill();

    // Where the node's value of that binding sits, for set_value; none when
    // the pose lacks it. Good until the pose changes shape.
    std::optional<std::uint32_t> value_place(ErasedPoolHandle node, const AnimatedProperty& binding) const;
    // Replaces the value at a place value_place gave, the binding kept.
    void set_value(std::uint32_t place, const TrackValue& value) { values_[place].value = value; }

    // The folding step of a blend: every value of `other` moves this pose's
    // value of the same node and binding toward its own by `weight` (clamped
    // to [0, 1], NaN as 0). A value this pose lacks is taken as it is when
    // the weight is above 0. Nodes the mask lists are left alone.
    void blend_toward(const AnimationPose& other, float weight, const LayerMask* mask = nullptr);
    // The same, remembering in `memo` how it went (one memo per pair of
    // poses blended).
    void blend_toward(const AnimationPose& other, float weight, BlendMemo& memo);
    void blend_toward(const AnimationPose& other, float weight, const LayerMask* mask, BlendMemo& memo);

    // Removes the nodes the mask lists.
    void remove_masked(const LayerMask& mask);
    // Becomes a copy of `other` without the nodes the mask lists.
    void assign_unmasked(const AnimationPose& other, const LayerMask& mask);
    // The same, remembering in `memo` how it went (one memo per result).
    void assign_unmasked(const AnimationPose& other, const LayerMask& mask, MaskedCopyMemo& memo);

    bool operator==(const AnimationPose& o) const { return nodes_ == o.nodes_; }

private:
    // Where a node's values sit in values_: nodes follow one another in
    // their order, each one's values together.
    struct Range {
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        bool operator==(const Range&) const = default;
    };

    // A new shape: no other pose has had the mark it takes.
    void reshaped();
    std::size_t node_entry(ErasedPoolHandle node);
    // The place of the node's value of that binding in values_, or none.
    const BoundValue* find_in(std::size_t node, const AnimatedProperty& binding) const;
    void set_in(std::size_t node, const AnimatedProperty& binding, const TrackValue& value);
    // Adds a value after the node's last; the later nodes move along.
    void append_to(std::size_t node, BoundValue value);
    // Drops the nodes the predicate picks, with their values.
    template <class Pred>
    bool erase_nodes(Pred pred);
    void reindex();
    // Points every node's view at its values.
    void rebind();

    std::vector<NodePose> nodes_;
    std::vector<Range> ranges_;
    std::vector<BoundValue> values_;
    std::unordered_map<ErasedPoolHandle, std::size_t> index_;
    // By node place while refilling: the values given so far.
    std::vector<std::uint32_t> filled_;
    // Poses with equal marks hold the same nodes in the same order, each
    // with the same bindings (field for field) in the same order: copies
    // share the mark, any other change of shape takes a new one. 0 is the
    // mark of the pose without nodes.
    std::uint64_t shape_ = 0;
};

}  // namespace quarn
