#include "foundation/animation/pose.hpp"

#include <algorithm>
#include <cmath>

namespace quarn {
namespace {

float clamp_weight(float w) {
    if (!(w > 0.0f)) return 0.0f;
    return w < 1.0f ? w : 1.0f;
}

// Becomes `theirs`; when the bindings match field by field (a pose copied
// tick after tick) only the values move, with no path copied.
void copy_bound_values(std::vector<BoundValue>& ours, const std::vector<BoundValue>& theirs) {
    const bool same_bindings =
        std::equal(ours.begin(), ours.end(), theirs.begin(), theirs.end(), [](const BoundValue& a, const BoundValue& b) {
            return a.binding.kind == b.binding.kind && a.binding.value_type == b.binding.value_type &&
                   a.binding.path == b.binding.path;
        });
    if (!same_bindings) {
        ours = theirs;
        return;
    }
    for (std::size_t j = 0; j < ours.size(); ++j) ours[j].value = theirs[j].value;
}

}  // namespace

bool same_rotation(const glm::quat& a, const glm::quat& b) {
    const bool equal = a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
    const bool negated = a.x == -b.x && a.y == -b.y && a.z == -b.z && a.w == -b.w;
    return equal || negated;
}

glm::quat nlerp_shortest(const glm::quat& a, const glm::quat& b, float t) {
    const glm::quat target = glm::dot(a, b) < 0.0f ? -b : b;
    const glm::quat q = a * (1.0f - t) + target * t;
    const float len = glm::length(q);
    if (!(len > 1e-12f) || !std::isfinite(len)) return a;
    return q / len;
}

TrackValue blend_track_values(const TrackValue& from, const TrackValue& to, float t) {
    if (from.index() != to.index()) return from;
    return std::visit(
        [&](const auto& a) -> TrackValue {
            using V = std::decay_t<decltype(a)>;
            const V& b = *std::get_if<V>(&to);
            if constexpr (std::is_same_v<V, glm::quat>) return nlerp_shortest(a, b, t);
            else return a + (b - a) * t;
        },
        from);
}

const TrackValue* NodePose::find(const AnimatedProperty& binding) const {
    for (const BoundValue& v : values)
        if (v.binding == binding) return &v.value;
    return nullptr;
}

void NodePose::set(const AnimatedProperty& binding, const TrackValue& value) {
    for (BoundValue& v : values) {
        if (v.binding == binding) {
            v.value = value;
            return;
        }
    }
    values.push_back({binding, value});
}

AnimationPose& AnimationPose::operator=(const AnimationPose& other) {
    if (this == &other) return *this;
    // The index maps each node to its place, so equal node lists have equal
    // indexes and rebuilding this one would only reproduce it.
    const bool same_nodes =
        std::equal(nodes_.begin(), nodes_.end(), other.nodes_.begin(), other.nodes_.end(),
                   [](const NodePose& a, const NodePose& b) { return a.node == b.node; });
    if (!same_nodes) {
        nodes_ = other.nodes_;
        index_ = other.index_;
        return *this;
    }
    for (std::size_t i = 0; i < nodes_.size(); ++i) copy_bound_values(nodes_[i].values, other.nodes_[i].values);
    return *this;
}

void AnimationPose::clear() {
    nodes_.clear();
    index_.clear();
}

void AnimationPose::clear_values() {
    for (NodePose& n : nodes_) n.values.clear();
}

void AnimationPose::remove_empty_nodes() {
    if (std::erase_if(nodes_, [](const NodePose& n) { return n.values.empty(); }) > 0) reindex();
}

const NodePose* AnimationPose::find(ErasedPoolHandle node) const {
    auto it = index_.find(node);
    return it == index_.end() ? nullptr : &nodes_[it->second];
}

const TrackValue* AnimationPose::find(ErasedPoolHandle node, const AnimatedProperty& binding) const {
    const NodePose* n = find(node);
    return n ? n->find(binding) : nullptr;
}

NodePose& AnimationPose::node_entry(ErasedPoolHandle node) {
    auto [it, inserted] = index_.try_emplace(node, nodes_.size());
    if (inserted) nodes_.push_back(NodePose{node, {}});
    return nodes_[it->second];
}

void AnimationPose::set(ErasedPoolHandle node, const AnimatedProperty& binding, const TrackValue& value) {
    node_entry(node).set(binding, value);
}

void AnimationPose::set(ErasedPoolHandle node, const AnimatedProperty& binding, const TrackValue& value,
                        std::uint32_t& slot) {
    // A node has one place, so a remembered one that holds it is its place.
    if (slot < nodes_.size() && nodes_[slot].node == node) {
        nodes_[slot].set(binding, value);
        return;
    }
    NodePose& entry = node_entry(node);
    slot = std::uint32_t(&entry - nodes_.data());
    entry.set(binding, value);
}

void AnimationPose::begin_refill() { filled_.assign(nodes_.size(), 0); }

void AnimationPose::refill(ErasedPoolHandle node, const AnimatedProperty& binding, const TrackValue& value,
                           std::uint32_t& slot) {
    if (!(slot < nodes_.size() && nodes_[slot].node == node)) {
        slot = std::uint32_t(&node_entry(node) - nodes_.data());
        if (filled_.size() < nodes_.size()) filled_.resize(nodes_.size(), 0);
    }
    std::vector<BoundValue>& values = nodes_[slot].values;
    std::uint32_t& filled = filled_[slot];
    // What set would find: a value given earlier in this fill.
    for (std::uint32_t j = 0; j < filled; ++j) {
        if (values[j].binding == binding) {
            values[j].value = value;
            return;
        }
    }
    if (filled < values.size()) {
        BoundValue& at = values[filled];
        const bool same = at.binding.kind == binding.kind && at.binding.value_type == binding.value_type &&
                          at.binding.path == binding.path;
        if (same) at.value = value;
        else at = BoundValue{binding, value};
    } else {
        values.push_back({binding, value});
    }
    ++filled;
}

void AnimationPose::end_refill() {
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        std::vector<BoundValue>& values = nodes_[i].values;
        const std::size_t filled = i < filled_.size() ? filled_[i] : 0;
        if (values.size() > filled) values.erase(values.begin() + std::ptrdiff_t(filled), values.end());
    }
    filled_.clear();
    remove_empty_nodes();
}

void AnimationPose::blend_toward(const AnimationPose& other, float weight, const LayerMask* mask) {
    const float w = clamp_weight(weight);
    if (w == 0.0f) return;
    // Poses blended together mostly list their nodes in the same order; a
    // node has one place, so a hit at the next place is the index's answer.
    std::size_t next = 0;
    for (const NodePose& theirs : other.nodes_) {
        if (mask && mask->contains(theirs.node)) continue;
        const bool in_place = next < nodes_.size() && nodes_[next].node == theirs.node;
        NodePose& ours = in_place ? nodes_[next] : node_entry(theirs.node);
        next = std::size_t(&ours - nodes_.data()) + 1;
        for (const BoundValue& v : theirs.values) {
            bool found = false;
            for (BoundValue& mine : ours.values) {
                if (mine.binding == v.binding) {
                    mine.value = blend_track_values(mine.value, v.value, w);
                    found = true;
                    break;
                }
            }
            if (!found) ours.values.push_back(v);
        }
    }
}

void AnimationPose::remove_masked(const LayerMask& mask) {
    if (mask.is_empty()) return;
    if (std::erase_if(nodes_, [&](const NodePose& n) { return mask.contains(n.node); }) > 0) reindex();
}

void AnimationPose::assign_unmasked(const AnimationPose& other, const LayerMask& mask) {
    if (this == &other) {
        remove_masked(mask);
        return;
    }
    // Copied in place while the kept nodes match the ones this pose holds
    // (a layer's pose has the same nodes tick after tick); the index is
    // rebuilt only when they part.
    std::size_t kept = 0;
    bool same = true;
    for (const NodePose& n : other.nodes_) {
        if (mask.contains(n.node)) continue;
        if (same && kept < nodes_.size() && nodes_[kept].node == n.node) {
            copy_bound_values(nodes_[kept].values, n.values);
        } else {
            if (same) nodes_.resize(kept);
            same = false;
            nodes_.push_back(n);
        }
        ++kept;
    }
    if (kept < nodes_.size()) {
        nodes_.resize(kept);
        same = false;
    }
    if (!same) reindex();
}

void AnimationPose::reindex() {
    index_.clear();
    for (std::size_t i = 0; i < nodes_.size(); ++i) index_.emplace(nodes_[i].node, i);
}

}  // namespace quarn
