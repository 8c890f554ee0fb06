/*
 * Maps source node handles to the handles of their copies and rewrites the handles inside copied
 * nodes through that map. Pairs sit in a vector in insertion order, while a hash index gives each
 * source's position in it. remap_handles goes over the pairs and has remap_node_handles treat each
 * copy. The map must be filled first, because a handle to a node inserted later would count as
 * unmapped.
 */
#include "engine/scene/graph/node_handle_map.hpp"

#include <fmt/format.h>

#include "engine/scene/graph/graph.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"

namespace quarn {

namespace {

// The tree links among a Base's described fields (reflection hides them).
class TreeLinkFinder final : public Describer {
public:
    PoolHandle<Node>* parent = nullptr;
    std::vector<PoolHandle<Node>>* children = nullptr;

protected:
    void on_field(const FieldMeta& m, const FieldRef& ref) override {
        // The field pointer is untyped, so the cast is made only when both name and type match.
        if (m.name == "parent" && *ref.ops->type == typeid(PoolHandle<Node>))
            parent = static_cast<PoolHandle<Node>*>(ref.ptr);
        if (m.name == "children" && *ref.ops->type == typeid(std::vector<PoolHandle<Node>>))
            children = static_cast<std::vector<PoolHandle<Node>>*>(ref.ptr);
    }
};

// Rewrites the handles inside unchanged inheritables only.
class InheritedHandles final : public FieldWalker {
public:
    InheritedHandles(const NodeHandleRemap& map, UnmappedHandle unmapped, std::string_view owner)
        : map_(map), unmapped_(unmapped), owner_(owner) {}

    void on_inheritable(InheritableFlags& flags, const std::type_info&) override {
        // Inheritables can nest, so the stack remembers what each one added to the count. With a
        // modified value inside an unchanged one, the count stays 1 throughout, and handles in the
        // inner value are rewritten too.
        scopes_.push_back(!flags.is_modified());
        inherited_ += scopes_.back() ? 1 : 0;
    }
    void on_inheritable_end(InheritableFlags&) override {
        inherited_ -= scopes_.back() ? 1 : 0;
        scopes_.pop_back();
    }
    void on_handle(ErasedPoolHandle& h, const std::type_info& type) override {
        if (inherited_ == 0 || type != typeid(PoolHandle<Node>)) return;
        PoolHandle<Node> typed(h);
        map_.remap(typed, unmapped_, owner_);
        h = typed.erased();
    }

private:
    const NodeHandleRemap& map_;
    UnmappedHandle unmapped_;
    std::string_view owner_;
    std::vector<bool> scopes_;
    int inherited_ = 0;
};

}  // namespace

void NodeHandleRemap::insert(Handle source, Handle copy) {
    if (auto it = index_.find(source); it != index_.end()) {
        // Overwriting in place keeps the positions stored in the index valid.
        entries_[it->second].second = copy;
        return;
    }
    // The size before the append is the position the new pair gets.
    index_.emplace(source, entries_.size());
    entries_.emplace_back(source, copy);
}

std::optional<NodeHandleRemap::Handle> NodeHandleRemap::try_get(Handle source) const {
    auto it = index_.find(source);
    if (it == index_.end()) return std::nullopt;
    return entries_[it->second].second;
}

bool NodeHandleRemap::remap(Handle& handle, UnmappedHandle unmapped, std::string_view owner) const {
    if (handle.is_none()) return true;
    if (auto copy = try_get(handle)) {
        handle = *copy;
        return true;
    }
    if (unmapped == UnmappedHandle::SetNone) {
        // Logged before the reset, so that the message still shows the old handle.
        EngineLog::warn(fmt::format("Failed to remap handle {} of node {}: it names no copied node and is set to none!",
                                    to_string(handle), owner));
        handle = Handle::none();
    }
    return false;
}


void remap_node_handles(const NodeHandleRemap& map, Node& node, UnmappedHandle unmapped, RemappedHandles which) {
    Base& base = node.base_mut();
    // The walker and the remapping hold only a view of this string, so it must outlive them.
    const std::string name = base.name_owned();
    if (which == RemappedHandles::Inherited) {
        InheritedHandles walker(map, unmapped, name);
        walk_fields(*node, walker);
        return;
    }
    TreeLinkFinder links;
    base.describe(links);
    if (!links.parent || !links.children) invariant_failed("a node's Base describes its parent and children");
    // Taken by value, since remap_inside writes through the whole node, these fields included;
    // they are put back afterwards.
    const PoolHandle<Node> kept_parent = *links.parent;
    std::vector<PoolHandle<Node>> kept_children = *links.children;
    const PoolHandle<Node> kept_original = base.original_handle_in_resource();

    map.remap_inside(*node, unmapped, name);

    *links.parent = kept_parent;
    *links.children = std::move(kept_children);
    base.set_original_handle_in_resource(kept_original);
}

void remap_handles(const NodeHandleRemap& map, Graph& destination, UnmappedHandle unmapped) {
    for (const auto& [source, copy] : map.entries()) remap_node_handles(map, destination[copy], unmapped);
}

}  // namespace quarn
