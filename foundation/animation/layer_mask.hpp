/*
 * Keeps a set of node handles in a vector that construction, exclude and merge each leave sorted
 * and free of repeats. FieldWalk hands the stored handles out by reference, so a walk may rewrite
 * them in place without that order being restored. Lookups therefore do not rely on it, while
 * equality compares the lists element by element, order included.
 */
#pragma once
// The nodes a machine layer never animates.
#include <algorithm>
#include <vector>

#include "foundation/pool/pool_handle.hpp"
#include "foundation/animation/track.hpp"
#include "foundation/reflect/describe.hpp"

namespace quarn {

class LayerMask {
public:
    LayerMask() = default;
    // Keeps the nodes sorted by handle, without repeats.
    explicit LayerMask(std::vector<ErasedPoolHandle> excluded) : excluded_(std::move(excluded)) { normalise(); }

    void exclude(ErasedPoolHandle node) {
        excluded_.push_back(node);
        normalise();
    }
    void merge(const LayerMask& other) {
        excluded_.insert(excluded_.end(), other.excluded_.begin(), other.excluded_.end());
        normalise();
    }
    // Linear on purpose: handle remapping may leave the list unsorted.
    bool contains(ErasedPoolHandle node) const {
        return std::find(excluded_.begin(), excluded_.end(), node) != excluded_.end();
    }
    bool is_empty() const { return excluded_.empty(); }
    const std::vector<ErasedPoolHandle>& excluded() const { return excluded_; }

    void describe(Describer& d) {
        d.type("LayerMask");
        d.field("excluded_nodes", excluded_);
    }

    bool operator==(const LayerMask&) const = default;

private:
    friend struct FieldWalk<LayerMask>;

    void normalise() {
        std::sort(excluded_.begin(), excluded_.end());
        // unique drops only neighbouring repeats, so the sort has to come first: 5, 2, 5 becomes
        // 2, 5, 5 and then 2, 5.
        excluded_.erase(std::unique(excluded_.begin(), excluded_.end()), excluded_.end());
    }

    std::vector<ErasedPoolHandle> excluded_;
};

template <>
struct FieldWalk<LayerMask> {
    static void walk(LayerMask& mask, FieldWalker& w) {
        if (!w.descend(typeid(LayerMask))) return;
        for (ErasedPoolHandle& node : mask.excluded_) walk_animated_node(node, w);
    }
    // Nothing is taken over here: a mask keeps its own list.
    static void inherit(LayerMask&, const LayerMask&, const InheritContext&) {}
};

}  // namespace quarn
