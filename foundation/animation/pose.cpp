/*
 * Stores a pose as one flat buffer of bound values, cut into consecutive ranges, one per node,
 * with a hash index from node to place and a span per node for readers. Edits that add, drop or
 * rebind something repair the ranges, spans and index they disturb and take a fresh shape mark,
 * while writes that touch just values leave the mark alone. Copies, blends and masked copies
 * compare those marks, and the memos built on them, to skip lookups and move values only. A refill
 * runs begin_refill, any number of refill calls, then end_refill, which trims what was not given
 * again.
 */
#include "foundation/animation/pose.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace quarn {
namespace {

float clamp_weight(float w) {
    if (!(w > 0.0f)) return 0.0f;
    return w < 1.0f ? w : 1.0f;
}

// Decides whether a stored binding can stay in place of an incoming one. Lookups use the binding's
// own == instead.
bool same_binding_fields(const AnimatedProperty& a, const AnimatedProperty& b) {
    return a.kind == b.kind && a.value_type == b.value_type && a.path == b.path;
}

// Becomes `theirs`; when the bindings match field by field (a pose copied
// tick after tick) only the values move, with no path copied.
void copy_bound_values(std::vector<BoundValue>& ours, const std::vector<BoundValue>& theirs) {
    // The four-iterator form also fails on different lengths, which is what lets the loop below
    // index both lists by one counter.
    const bool same_bindings =
        std::equal(ours.begin(), ours.end(), theirs.begin(), theirs.end(),
                   [](const BoundValue& a, const BoundValue& b) { return same_binding_fields(a.binding, b.binding); });
    if (!same_bindings) {
        ours = theirs;
        return;
    }
    for (std::size_t j = 0; j < ours.size(); ++j) ours[j].value = theirs[j].value;
}

// Starts at 1 because 0 is kept for the pose without nodes. Relaxed order is enough: the marks
// need to be distinct, not to order other memory.
std::atomic<std::uint64_t> next_shape{1};

}  // namespace

void AnimationPose::reshaped() { shape_ = next_shape.fetch_add(1, std::memory_order_relaxed); }

namespace {

// Inlined into the blend loops, which call it for most of their values.
[[gnu::always_inline]] inline glm::quat nlerp_inline(const glm::quat& a, const glm::quat& b, float t) {
    // A negative dot product means b is written on the far side, where the straight line takes the
    // long way round. With b equal to -a and t = 0.5 the unflipped sum would be zero; flipped, the
    // result is a.
    const glm::quat target = glm::dot(a, b) < 0.0f ? -b : b;
    const glm::quat q = a * (1.0f - t) + target * t;
    const float len = glm::length(q);
    // A sum too short to normalise, or one with NaN or infinity in it, falls back to a instead of
    // being divided. The negated comparison catches a NaN length as well.
    if (!(len > 1e-12f) || !std::isfinite(len)) return a;
    return q / len;
}

}  // namespace

glm::quat nlerp_shortest(const glm::quat& a, const glm::quat& b, float t) { return nlerp_inline(a, b, t); }

TrackValue blend_track_values(const TrackValue& from, const TrackValue& to, float t) {
    if (from.index() != to.index()) return from;
    return std::visit(
        [&](const auto& a) -> TrackValue {
            using V = std::decay_t<decltype(a)>;
            // The index check above guarantees that `to` holds the same alternative, so get_if
            // cannot give null here. For a real, 2 toward 6 by 0.25 gives 2 + 4 * 0.25 = 3.
            const V& b = *std::get_if<V>(&to);
            if constexpr (std::is_same_v<V, glm::quat>) return nlerp_inline(a, b, t);
            else return a + (b - a) * t;
        },
        from);
}

const TrackValue* NodePose::find(const AnimatedProperty& binding) const {
    for (const BoundValue& v : values)
        if (v.binding == binding) return &v.value;
    return nullptr;
}

// Compares what the spans view, not where they point, so poses with separate buffers can be equal.
bool NodePose::operator==(const NodePose& o) const { return node == o.node && std::ranges::equal(values, o.values); }

AnimationPose::AnimationPose(const AnimationPose& other)
    : nodes_(other.nodes_), ranges_(other.ranges_), values_(other.values_), index_(other.index_), shape_(other.shape_) {
    // The copied spans still point into the other pose's buffer until this call. The counters of a
    // refill in progress are not copied.
    rebind();
}

// The views move with the buffers they view.
AnimationPose::AnimationPose(AnimationPose&& other) noexcept
    : nodes_(std::move(other.nodes_)),
      ranges_(std::move(other.ranges_)),
      values_(std::move(other.values_)),
      index_(std::move(other.index_)),
      filled_(std::move(other.filled_)),
      shape_(other.shape_) {
    other.clear();
}

AnimationPose& AnimationPose::operator=(AnimationPose&& other) noexcept {
    if (this == &other) return *this;
    nodes_ = std::move(other.nodes_);
    ranges_ = std::move(other.ranges_);
    values_ = std::move(other.values_);
    index_ = std::move(other.index_);
    filled_ = std::move(other.filled_);
    shape_ = other.shape_;
    other.clear();
    return *this;
}

AnimationPose& AnimationPose::operator=(const AnimationPose& other) {
    if (this == &other) return *this;
    // The sizes are checked too: a mark that failed to follow a change must
    // not let a copy write past the buffer.
    if (shape_ == other.shape_ && values_.size() == other.values_.size() && nodes_.size() == other.nodes_.size()) {
        // Equal marks mean equal bindings in equal order, so values pair up by position. The
        // buffer does not move, so the spans stay right without a rebind.
        for (std::size_t j = 0; j < values_.size(); ++j) values_[j].value = other.values_[j].value;
        return *this;
    }
    shape_ = other.shape_;
    // The index maps each node to its place, so equal node lists have equal
    // indexes and rebuilding this one would only reproduce it.
    const bool same_nodes =
        std::equal(nodes_.begin(), nodes_.end(), other.nodes_.begin(), other.nodes_.end(),
                   [](const NodePose& a, const NodePose& b) { return a.node == b.node; });
    // Ranges must match too: the same nodes can hold different numbers of values, and then the
    // ranges have to be copied with the buffer.
    if (same_nodes && ranges_ == other.ranges_) {
        copy_bound_values(values_, other.values_);
    } else {
        if (!same_nodes) index_ = other.index_;
        nodes_ = other.nodes_;
        ranges_ = other.ranges_;
        values_ = other.values_;
    }
    // Needed on both branches: the first may have replaced the buffer, the second copied spans
    // that view the other pose.
    rebind();
    return *this;
}

void AnimationPose::clear() {
    nodes_.clear();
    ranges_.clear();
    values_.clear();
    index_.clear();
    filled_.clear();
    shape_ = 0;
}

// Every range becomes {0, 0}, which append_to can still fill in any order. With two nodes, a value
// for the second goes in at 0 and makes its range {0, 1}; a value then given to the first also
// goes in at 0 and pushes the second to {1, 1}.
void AnimationPose::clear_values() {
    values_.clear();
    for (Range& r : ranges_) r = Range{};
    rebind();
    if (!nodes_.empty()) reshaped();
}

// Compacts nodes and values forward in a single pass. The write place never passes the read place,
// so a predicate that looks at entry i still sees it unmodified. With counts 2, 1, 3 and the
// middle node dropped, the last node's values move from places 3 to 5 down to 2 to 4, and its
// range becomes {2, 3}.
template <class Pred>
bool AnimationPose::erase_nodes(Pred pred) {
    std::size_t kept = 0;
    std::uint32_t next_value = 0;
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        if (pred(i)) continue;
        const Range r = ranges_[i];
        // Until something has been dropped the two places are equal, and moving an element onto
        // itself could lose its contents.
        if (next_value != r.first)
            for (std::uint32_t j = 0; j < r.count; ++j) values_[next_value + j] = std::move(values_[r.first + j]);
        nodes_[kept].node = nodes_[i].node;
        ranges_[kept] = Range{next_value, r.count};
        next_value += r.count;
        ++kept;
    }
    const bool erased = kept < nodes_.size();
    nodes_.resize(kept);
    ranges_.resize(kept);
    values_.resize(next_value);
    rebind();
    if (erased) {
        // Nodes after an erased one have moved down, so their indexed places are out of date.
        reindex();
        if (nodes_.empty()) shape_ = 0;
        else reshaped();
    }
    return erased;
}

void AnimationPose::remove_empty_nodes() {
    // Leaving early keeps the shape mark, and with it the memos, when there is nothing to remove.
    if (std::ranges::none_of(ranges_, [](const Range& r) { return r.count == 0; })) return;
    erase_nodes([&](std::size_t i) { return ranges_[i].count == 0; });
}

const NodePose* AnimationPose::find(ErasedPoolHandle node) const {
    auto it = index_.find(node);
    return it == index_.end() ? nullptr : &nodes_[it->second];
}

const TrackValue* AnimationPose::find(ErasedPoolHandle node, const AnimatedProperty& binding) const {
    const NodePose* n = find(node);
    return n ? n->find(binding) : nullptr;
}

std::optional<std::uint32_t> AnimationPose::value_place(ErasedPoolHandle node, const AnimatedProperty& binding) const {
    auto it = index_.find(node);
    if (it == index_.end()) return std::nullopt;
    const BoundValue* found = find_in(it->second, binding);
    if (!found) return std::nullopt;
    return std::uint32_t(found - values_.data());
}

std::size_t AnimationPose::node_entry(ErasedPoolHandle node) {
    // The size is read before the push below, so it is the place the new node is about to take.
    // Its empty range starts at the end of the buffer, which keeps the ranges consecutive; no
    // value moves, so no rebind is needed.
    auto [it, inserted] = index_.try_emplace(node, nodes_.size());
    if (inserted) {
        nodes_.push_back(NodePose{node, {}});
        ranges_.push_back(Range{std::uint32_t(values_.size()), 0});
        reshaped();
    }
    return it->second;
}

const BoundValue* AnimationPose::find_in(std::size_t node, const AnimatedProperty& binding) const {
    const Range r = ranges_[node];
    for (std::uint32_t j = r.first; j < r.first + r.count; ++j)
        if (values_[j].binding == binding) return &values_[j];
    return nullptr;
}

// The insertion shifts every later node by one: ranges {0, 2} and {2, 1} become {0, 3} and {3, 1}
// after adding to the first. It may also reallocate the buffer, so pointers from find or find_in
// and spans read earlier are no longer good.
void AnimationPose::append_to(std::size_t node, BoundValue value) {
    Range& r = ranges_[node];
    values_.insert(values_.begin() + std::ptrdiff_t(r.first + r.count), std::move(value));
    ++r.count;
    for (std::size_t i = node + 1; i < ranges_.size(); ++i) ++ranges_[i].first;
    rebind();
    reshaped();
}

void AnimationPose::set_in(std::size_t node, const AnimatedProperty& binding, const TrackValue& value) {
    if (const BoundValue* found = find_in(node, binding)) {
        values_[std::size_t(found - values_.data())].value = value;
        return;
    }
    append_to(node, BoundValue{binding, value});
}

void AnimationPose::set(ErasedPoolHandle node, const AnimatedProperty& binding, const TrackValue& value) {
    set_in(node_entry(node), binding, value);
}

// The slot may start as any number. It counts only when it is in range and its node matches;
// otherwise the index is asked, and the node is added if it is new.
void AnimationPose::set(ErasedPoolHandle node, const AnimatedProperty& binding, const TrackValue& value,
                        std::uint32_t& slot) {
    // A node has one place, so a remembered one that holds it is its place.
    if (!(slot < nodes_.size() && nodes_[slot].node == node)) slot = std::uint32_t(node_entry(node));
    set_in(slot, binding, value);
}

void AnimationPose::begin_refill() { filled_.assign(nodes_.size(), 0); }

// The first `filled` values of a node belong to this fill; those behind them are left over from
// the last one and are overwritten in order. If a node held A, B, C and is now given A and C, A
// keeps its binding, C replaces B at the second place and takes a new mark, and end_refill drops
// the old third value.
void AnimationPose::refill(ErasedPoolHandle node, const AnimatedProperty& binding, const TrackValue& value,
                           std::uint32_t& slot) {
    if (!(slot < nodes_.size() && nodes_[slot].node == node)) {
        slot = std::uint32_t(node_entry(node));
        // A node added just now has no counter yet, and the reference taken below needs one.
        if (filled_.size() < nodes_.size()) filled_.resize(nodes_.size(), 0);
    }
    const Range r = ranges_[slot];
    std::uint32_t& filled = filled_[slot];
    BoundValue* values = values_.data() + r.first;
    // What set would find: a value given earlier in this fill.
    for (std::uint32_t j = 0; j < filled; ++j) {
        if (values[j].binding == binding) {
            values[j].value = value;
            return;
        }
    }
    if (filled < r.count) {
        BoundValue& at = values[filled];
        if (same_binding_fields(at.binding, binding)) {
            at.value = value;
        } else {
            // The element is replaced where it stands, so ranges and spans hold; the mark alone
            // has to change.
            at = BoundValue{binding, value};
            reshaped();
        }
    } else {
        // Here filled equals the count, so the end of the range is the next place to fill. This
        // may reallocate the buffer, so `values` must not be used after it; `filled` refers to
        // another vector and stays good.
        append_to(slot, BoundValue{binding, value});
    }
    ++filled;
}

void AnimationPose::end_refill() {
    // Values past what each node was given this time go; the rest close up.
    bool shrunk = false;
    for (std::size_t i = 0; i < ranges_.size(); ++i) {
        // A node beyond the counters was given nothing through refill, so it counts as 0.
        const std::uint32_t filled = i < filled_.size() ? filled_[i] : 0;
        shrunk = shrunk || filled < ranges_[i].count;
    }
    // When every node received as many values as it held, nothing moves and the mark stays, so a
    // steady pose keeps its memos valid from tick to tick.
    if (shrunk) {
        std::uint32_t next_value = 0;
        for (std::size_t i = 0; i < ranges_.size(); ++i) {
            const Range r = ranges_[i];
            const std::uint32_t filled = i < filled_.size() ? filled_[i] : 0;
            if (next_value != r.first)
                for (std::uint32_t j = 0; j < filled; ++j) values_[next_value + j] = std::move(values_[r.first + j]);
            ranges_[i] = Range{next_value, filled};
            next_value += filled;
        }
        values_.resize(next_value);
        rebind();
        reshaped();
    }
    filled_.clear();
    // Runs after the trim, since that is what leaves nodes that were given nothing with a count of
    // 0.
    remove_empty_nodes();
}

void AnimationPose::blend_toward(const AnimationPose& other, float weight, const LayerMask* mask) {
    const float w = clamp_weight(weight);
    // Returns before node_entry could add nodes, so a weight of 0 leaves the shape as it was too.
    if (w == 0.0f) return;
    // Poses blended together mostly list their nodes in the same order; a
    // node has one place, so a hit at the next place is the index's answer.
    std::size_t next = 0;
    for (const NodePose& theirs : other.nodes_) {
        if (mask && mask->contains(theirs.node)) continue;
        // With our nodes A, B, C and theirs A, C, A hits at place 0, C misses at place 1, and the
        // index then gives 2.
        const bool in_place = next < nodes_.size() && nodes_[next].node == theirs.node;
        const std::size_t ours = in_place ? next : node_entry(theirs.node);
        next = ours + 1;
        for (const BoundValue& v : theirs.values) {
            if (const BoundValue* mine = find_in(ours, v.binding)) {
                TrackValue& value = values_[std::size_t(mine - values_.data())].value;
                value = blend_track_values(value, v.value, w);
            } else {
                append_to(ours, v);
            }
        }
    }
}

void AnimationPose::blend_toward(const AnimationPose& other, float weight, BlendMemo& memo) {
    blend_toward(other, weight, nullptr, memo);
}

void AnimationPose::blend_toward(const AnimationPose& other, float weight, const LayerMask* mask, BlendMemo& memo) {
    const float w = clamp_weight(weight);
    if (w == 0.0f) return;
    // An empty mask counts as no mask, so a memo made without one also serves a call with an empty
    // one.
    const bool masked = mask && !mask->is_empty();
    // The sizes are compared along with the marks because the places below are used without a
    // bound check. A new memo, all zeros, matches two poses without nodes, for which its empty
    // list of places is correct.
    const bool same = this != &other && shape_ == memo.ours_shape && other.shape_ == memo.theirs_shape &&
                      values_.size() == memo.ours_values && other.values_.size() == memo.theirs_values &&
                      memo.masked == masked && (!masked || memo.mask == mask->excluded());
    if (same) {
        for (const auto& [ours, theirs] : memo.places) {
            TrackValue& value = values_[ours].value;
            const TrackValue& to = other.values_[theirs].value;
            // Rotations, the most of a pose's values, in place.
            glm::quat* const q = std::get_if<glm::quat>(&value);
            const glm::quat* const target = q ? std::get_if<glm::quat>(&to) : nullptr;
            // When the kinds differ, blend_track_values leaves our value as it was.
            if (target) *q = nlerp_inline(*q, *target, w);
            else value = blend_track_values(value, to, w);
        }
        return;
    }
    // Comparing with this afterwards shows whether the blend had to add a node or a value.
    const std::uint64_t before = shape_;
    blend_toward(other, w, masked ? mask : nullptr);
    memo.places.clear();
    // A blend that gave this pose new nodes or values is not kept: the next
    // one starts from another shape.
    if (this == &other || shape_ != before) {
        // The counter climbs from 1 and does not reach this mark in practice, so the next call
        // takes the full path.
        memo.ours_shape = memo.theirs_shape = ~std::uint64_t(0);
        return;
    }
    for (std::size_t i = 0; i < other.nodes_.size(); ++i) {
        if (masked && mask->contains(other.nodes_[i].node)) continue;
        // The mark did not change, so every node and binding blended was already here: at cannot
        // throw, and find_in below cannot return null.
        const std::size_t ours = index_.at(other.nodes_[i].node);
        const Range r = other.ranges_[i];
        for (std::uint32_t j = r.first; j < r.first + r.count; ++j) {
            const BoundValue* mine = find_in(ours, other.values_[j].binding);
            memo.places.emplace_back(std::uint32_t(mine - values_.data()), j);
        }
    }
    memo.ours_shape = shape_;
    memo.theirs_shape = other.shape_;
    memo.ours_values = values_.size();
    memo.theirs_values = other.values_.size();
    memo.masked = masked;
    if (masked) memo.mask = mask->excluded();
    else memo.mask.clear();
}

void AnimationPose::remove_masked(const LayerMask& mask) {
    if (mask.is_empty()) return;
    erase_nodes([&](std::size_t i) { return mask.contains(nodes_[i].node); });
}

void AnimationPose::assign_unmasked(const AnimationPose& other, const LayerMask& mask) {
    // The rebuild below clears this pose before reading `other`, so copying onto itself has to
    // remove in place.
    if (this == &other) {
        remove_masked(mask);
        return;
    }
    // Copied in place while the kept nodes and their bindings match the ones
    // this pose holds (a layer's pose has the same shape tick after tick);
    // built again when they part.
    std::size_t kept = 0;
    bool same = true;
    for (std::size_t i = 0; same && i < other.nodes_.size(); ++i) {
        const NodePose& n = other.nodes_[i];
        if (mask.contains(n.node)) continue;
        // The count is checked before the bindings so that the comparison below stays inside this
        // node's range.
        same = kept < nodes_.size() && nodes_[kept].node == n.node && ranges_[kept].count == n.values.size();
        if (!same) break;
        BoundValue* ours = values_.data() + ranges_[kept].first;
        for (std::size_t j = 0; same && j < n.values.size(); ++j)
            same = same_binding_fields(ours[j].binding, n.values[j].binding);
        if (!same) break;
        // Values are written before later nodes have been checked. That does no harm on a
        // mismatch, since the rebuild replaces all of them.
        for (std::size_t j = 0; j < n.values.size(); ++j) ours[j].value = n.values[j].value;
        ++kept;
    }
    // The size check catches nodes left over at the end, such as ours A, B, C against a source
    // that keeps A, B.
    if (same && kept == nodes_.size()) return;
    nodes_.clear();
    ranges_.clear();
    values_.clear();
    for (const NodePose& n : other.nodes_) {
        if (mask.contains(n.node)) continue;
        nodes_.push_back(NodePose{n.node, {}});
        ranges_.push_back(Range{std::uint32_t(values_.size()), std::uint32_t(n.values.size())});
        values_.insert(values_.end(), n.values.begin(), n.values.end());
    }
    // Done once after the loop, because the buffer may move while it grows.
    rebind();
    reindex();
    if (nodes_.empty()) shape_ = 0;
    else reshaped();
}

void AnimationPose::assign_unmasked(const AnimationPose& other, const LayerMask& mask, MaskedCopyMemo& memo) {
    const bool same = this != &other && other.shape_ == memo.source_shape && shape_ == memo.result_shape &&
                      values_.size() == memo.result_values && other.values_.size() == memo.source_values &&
                      std::ranges::equal(mask.excluded(), memo.mask);
    if (same) {
        // Our values lie without gaps in node order, so one pointer walks them while the runs skip
        // the masked parts of the source. For source counts 2, 1, 3 with the middle node masked,
        // the runs are {0, 2} and {3, 3}, and our five values come from places 0, 1, 3, 4, 5.
        BoundValue* ours = values_.data();
        for (const auto& [first, count] : memo.runs)
            for (std::uint32_t j = 0; j < count; ++j) (ours++)->value = other.values_[first + j].value;
        return;
    }
    assign_unmasked(other, mask);
    memo.source_shape = other.shape_;
    // Read after the copy, which may have given this pose a new mark.
    memo.result_shape = shape_;
    memo.source_values = other.values_.size();
    memo.result_values = values_.size();
    memo.mask = mask.excluded();
    memo.runs.clear();
    for (std::size_t i = 0; i < other.nodes_.size(); ++i)
        if (!mask.contains(other.nodes_[i].node)) memo.runs.emplace_back(other.ranges_[i].first, other.ranges_[i].count);
    // The memo holds for a source and a result that differ.
    if (this == &other) memo.source_shape = memo.result_shape = ~std::uint64_t(0);
}

void AnimationPose::reindex() {
    index_.clear();
    for (std::size_t i = 0; i < nodes_.size(); ++i) index_.emplace(nodes_[i].node, i);
}

// Ranges are offsets and survive a reallocation, while spans are pointers and do not. Call this
// after anything that may move the buffer or change a range.
void AnimationPose::rebind() {
    for (std::size_t i = 0; i < nodes_.size(); ++i)
        nodes_[i].values = std::span<const BoundValue>(values_.data() + ranges_[i].first, ranges_[i].count);
}

}  // namespace quarn
