/*
 * Keeps one scene's nodes in a generational pool and holds them together as a tree through parent
 * handles and child lists. Nodes enter through the add functions, which link, announce and connect
 * them. They leave for good through remove_node, or for a while through the reserve functions,
 * which keep the slot and its handle. Each relinking goes through isolate_node first, so a node
 * stands in one child list at a time. Link changes are reported on the graph's own message
 * channel, whose receiver the graph also owns. The rest computes transforms without scale and
 * prints the tree as text.
 */
#include "engine/scene/graph/graph.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "foundation/log/fatal.hpp"
#include "foundation/math/nearest_rotation.hpp"

namespace quarn {

// Sending happens inside the erase predicate, which runs exactly once per sender, so delivery and
// pruning share one pass and a failed send does not keep later senders from the event.
void GraphEventBroadcaster::broadcast(GraphEvent event) {
    std::erase_if(senders, [&](Sender<GraphEvent>& sender) { return !sender.send(event).has_value(); });
}

// Each channel yields two ends that go to two different members, so both pairs are made here first
// and the delegated constructor moves the ends apart.
struct Graph::Channels {
    std::pair<Sender<NodeScriptMessage>, Receiver<NodeScriptMessage>> script = channel<NodeScriptMessage>();
    std::pair<Sender<NodeMessage>, Receiver<NodeMessage>> messages = channel<NodeMessage>();
};

Graph::Graph() : Graph(Channels{}) {}

Graph::Graph(Channels channels)
    : script_message_sender_(std::move(channels.script.first)),
      script_message_receiver_(std::move(channels.script.second)),
      message_sender_(std::move(channels.messages.first)),
      message_receiver_(std::move(channels.messages.second)) {}

Graph Graph::with_root(Node root) {
    Graph graph;
    const Handle handle{0, 1};
    if (auto placed = graph.pool_.spawn_at_handle(handle, std::move(root)); !placed)
        pool_detail::invalid_handle(placed.error());
    graph.root_ = handle;
    // Borrowed from the pool after the spawn, because `root` has been moved from by then.
    Base& base = graph.pool_.borrow(handle).base_mut();
    base.on_connected_to_graph(handle, graph.message_sender_, graph.script_message_sender_);
    graph.instance_id_map_.emplace(base.instance_id(), handle);
    return graph;
}

std::optional<std::string> Graph::node_name(Handle h) const {
    const Node* node = try_get(h);
    if (!node) return std::nullopt;
    return node->base().name_owned();
}

void Graph::send_message(NodeMessage message) {
    // The flag is set before the message is queued, so the cached global transform already counts
    // as stale while the message waits. A node that is no longer live only skips the flag.
    if (message.kind == NodeMessageKind::TransformChanged)
        if (const Node* node = pool_.try_borrow(message.node)) node->base().set_global_transform_stale(true);
    if (!message_sender_.send(message)) stop("Graph: a send on the graph's own node message channel failed");
}

Graph::Handle Graph::add_node(Node node) {
    const Handle handle = pool_.next_free_handle();
    add_node_at_handle(std::move(node), handle);
    return handle;
}

void Graph::add_node_at_handle(Node node, Handle handle) {
    Base& base = node.base_mut();
    // The list is emptied because link_nodes appends every child again; left in place, a node
    // arriving with [A, B] would end up listing [A, B, A, B].
    const std::vector<Handle> children = std::exchange(base.children_, {});
    // Counted now, since `base` refers to the parameter that is moved into the pool below.
    const std::size_t script_count = base.scripts().size();

    auto placed = pool_.spawn_at_handle(handle, std::move(node));
    if (!placed) pool_detail::invalid_handle(placed.error());
    const Handle h = *placed;

    // The node hangs under the root before its children are linked, so a child list that names the
    // root is refused as a loop.
    if (root_.is_none()) root_ = h;
    else link_nodes(h, root_);
    for (Handle child : children) link_nodes(child, h);

    event_broadcaster_.broadcast({GraphEvent::Kind::Added, h});
    if (script_count > 0) ++scripted_arrivals_;
    // A node with three scripts sends indices 0, 1 and 2 but counts as one scripted arrival.
    for (std::size_t i = 0; i < script_count; ++i) {
        if (!script_message_sender_.send(NodeScriptMessage{NodeScriptMessage::Initialize{h, i}}))
            stop("Graph: a send on the graph's own script message channel failed");
    }
    set_arrived(h.index);
    // Fetched again by handle: linking takes a node out of its slot and puts it back, so no
    // earlier reference may be used here.
    Base& connected = pool_.borrow(h).base_mut();
    connected.on_connected_to_graph(h, message_sender_, script_message_sender_);
    instance_id_map_.insert_or_assign(connected.instance_id(), h);
}

// An invalid child stops the call before any link changes. Linking a node under the parent it
// already has moves it to the end: [A, B, C] becomes [B, C, A] for A.
void Graph::link_nodes(Handle child, Handle parent) {
    (void)pool_.borrow(child);
    // Walking up from the parent must not meet the child, or the tree would
    // close into a loop. The step bound only guards against a broken tree.
    Handle up = parent;
    for (std::uint32_t steps = 0; up.is_some() && steps <= pool_.record_count(); ++steps) {
        // Linking A under its grandchild C visits C, B and then A, and stops here; linking A under
        // itself is caught on the first step.
        if (up == child)
            invariant_failed("Graph::link_nodes: a node is never linked under itself or its own descendant, got child "
                             "{} under parent {}",
                             to_string(child), to_string(parent));
        up = pool_.borrow(up).base().parent();
    }
    // Must come before the new parent is stored, because isolate_node resets the child's parent to
    // none.
    isolate_node(child);
    pool_.borrow(child).base_mut().parent_ = parent;
    pool_.borrow(parent).base_mut().children_.push_back(child);
    send_message({child, NodeMessageKind::TransformChanged});
}

void Graph::isolate_node(Handle h) {
    Base& base = pool_.borrow(h).base_mut();
    const Handle old_parent = std::exchange(base.parent_, Handle::none());
    if (Node* parent = pool_.try_borrow(old_parent)) {
        // From the back: a node is most often moved right after it was
        // added under its first parent, as its last child; a search from the
        // front made building a flat level of n nodes cost n^2.
        auto& siblings = parent->base_mut().children_;
        // A reverse iterator's base() lies one element further on, so the step by std::next is
        // needed to erase the match itself: in [A, B, h] it erases h.
        if (auto it = std::find(siblings.rbegin(), siblings.rend(), h); it != siblings.rend())
            siblings.erase(std::next(it).base());
    }
    // The hook gets the graph as mutable, so the node is held outside its slot meanwhile. It must
    // go back under the same handle, and `base` is not to be used after this line.
    Node node = pool_.take_out(h);
    node->on_unlink(*this);
    pool_.put_back(h, std::move(node));
}

Graph::ReservedNode Graph::take_out_reserved(Handle h) {
    const Handle parent = pool_.borrow(h).base().parent();
    // The position has to be read before isolate_node erases the entry: h in [A, h, C] gives 1.
    // Without a live parent it stays 0.
    std::size_t position = 0;
    if (const Node* p = pool_.try_borrow(parent)) {
        const auto& siblings = p->base().children();
        position = std::size_t(std::find(siblings.begin(), siblings.end(), h) - siblings.begin());
    }
    isolate_node(h);
    auto [ticket, node] = pool_.take_reserve(h);
    // The id is forgotten before the hook runs, so the hook no longer finds the node through the
    // id map.
    instance_id_map_.erase(node.base().instance_id());
    node->on_removed_from_graph(*this);
    return ReservedNode{ticket, std::move(node), parent, position};
}

Graph::Handle Graph::put_back_reserved(PoolTicket ticket, Node node, Handle parent, std::size_t child_position) {
    // The ticket holds the slot index, and the record supplies the generation, so the node gets
    // its old handle back and children that still name it match again.
    const Handle h{ticket.index, pool_.records()[ticket.index].generation};
    if (!node.base().scripts().empty()) ++scripted_arrivals_;
    node.base_mut().on_connected_to_graph(h, message_sender_, script_message_sender_);
    const SceneNodeId id = node.base().instance_id();
    // Stays none unless the former parent is found below.
    node.base_mut().parent_ = Handle::none();
    pool_.put_back(ticket, std::move(node));
    set_arrived(h.index);
    instance_id_map_.insert_or_assign(id, h);
    if (Node* p = pool_.try_borrow(parent)) {
        auto& siblings = p->base_mut().children_;
        // Inserted directly because link_nodes would append at the end. The clamp handles a list
        // that shrank: position 2 among one remaining child becomes 1, the end.
        siblings.insert(siblings.begin() + std::ptrdiff_t(std::min(child_position, siblings.size())), h);
        pool_.borrow(h).base_mut().parent_ = parent;
    }
    return h;
}

void Graph::release_reserved(PoolTicket ticket) {
    // The handle is built while the ticket still holds the slot, as the orphans are found by
    // comparing against it.
    const Handle gone{ticket.index, pool_.records()[ticket.index].generation};
    pool_.forget_ticket(ticket);
    // Collected first, since link_nodes takes nodes out of the pool and must not do so while the
    // pool is being walked.
    std::vector<Handle> orphans;
    for (const auto& [h, node] : pool_.pairs())
        if (node.base().parent() == gone) orphans.push_back(h);
    for (Handle h : orphans) {
        pool_.borrow(h).base_mut().parent_ = Handle::none();
        // If the released node was the root, there is nothing to hang the orphans under and they
        // stay without a parent.
        if (pool_.is_valid_handle(root_) && h != root_) link_nodes(h, root_);
    }
}

void Graph::remove_node(Handle h) {
    if (h == root_ && pool_.is_valid_handle(h))
        invariant_failed("Graph::remove_node: the root is never removed while the graph is in use, got {}",
                         to_string(h));
    // Only the top node is unlinked, so on_unlink runs for it alone; its descendants go together
    // with their parents' child lists.
    isolate_node(h);
    // A node's removal hook may remove other nodes: this walk keeps its own
    // stack and hands the capacity back afterwards.
    std::vector<Handle> stack = std::exchange(traversal_stack_, {});
    stack.clear();
    stack.push_back(h);
    while (!stack.empty()) {
        const Handle current = stack.back();
        stack.pop_back();
        // The child handles are copied to the stack before the free, because this reference ends
        // with the node. For [A, B], B is popped next and its whole subtree goes before A.
        const auto& children = pool_.borrow(current).base().children();
        stack.insert(stack.end(), children.begin(), children.end());
        Node node = pool_.free(current);
        instance_id_map_.erase(node.base().instance_id());
        node->on_removed_from_graph(*this);
        event_broadcaster_.broadcast({GraphEvent::Kind::Removed, current});
    }
    traversal_stack_ = std::move(stack);
}

glm::mat4 Graph::local_transform_no_scale(Handle h) const {
    // A copy, so resetting the scale leaves the node itself unchanged.
    Transform t = pool_.borrow(h).base().local_transform();
    t.set_scale(glm::vec3(1.0f));
    return t.matrix();
}

glm::mat4 Graph::global_transform_no_scale(Handle h) const {
    glm::mat4 m = local_transform_no_scale(h);
    // Ancestors multiply from the left: for h under p under the root, m grows from h to p * h to
    // root * p * h.
    for (Handle p = pool_.borrow(h).base().parent(); p.is_some(); p = pool_.borrow(p).base().parent())
        m = local_transform_no_scale(p) * m;
    return m;
}

glm::quat Graph::global_rotation(Handle h) const { return nearest_rotation(glm::mat3(global_transform_no_scale(h))); }

glm::mat4 isometric_local_transform(const ObjectPool<Node>& nodes, PoolHandle<Node> h) {
    const Transform& t = nodes.borrow(h).base().local_transform();
    // Parts not passed on, scale among them, keep the builder's defaults.
    return TransformBuilder()
        .with_local_position(*t.position())
        .with_local_rotation(*t.rotation())
        .with_pre_rotation(*t.pre_rotation())
        .with_post_rotation(*t.post_rotation())
        .build()
        .matrix();
}

// Needs just the pool, so it also serves callers that hold no Graph.
glm::mat4 isometric_global_transform(const ObjectPool<Node>& nodes, PoolHandle<Node> h) {
    glm::mat4 m = isometric_local_transform(nodes, h);
    for (auto p = nodes.borrow(h).base().parent(); p.is_some(); p = nodes.borrow(p).base().parent())
        m = isometric_local_transform(nodes, p) * m;
    return m;
}

void Graph::recursive_summary(std::size_t depth, Handle h, std::string& out) const {
    out.append(depth * 2, ' ');
    const Node* node = try_get(h);
    // A dead handle prints a line instead of stopping, so a damaged or empty tree can still be
    // dumped.
    if (!node) {
        out += to_string(h) + ": Failed to get\n";
        return;
    }
    out += (*node)->summary();
    out += '\n';
    for (const ScriptRecord& record : node->base().scripts()) {
        if (!record.script) continue;
        // Scripts are indented like children: at depth 1 the node has two spaces and its scripts
        // four.
        out.append((depth + 1) * 2, ' ');
        out += "+ Script: ";
        if (record.script->initialized) out += "init ";
        if (record.script->started) out += "start ";
        out += record.script->instance ? record.script->instance->debug_text() : std::string("None");
        out += '\n';
    }
    for (Handle child : node->base().children()) recursive_summary(depth + 1, child, out);
}

namespace {
std::string statistics_text(const GraphPhysicsStatistics& s) {
    return fmt::format("PhysicsPerformanceStatistics {{ step_time: {}ns, total_ray_cast_time: {}ns }}",
                       s.step_time.count(), s.total_ray_cast_time.count());
}
}  // namespace

std::string Graph::debug_text() const {
    const GraphPerformanceStatistics& s = performance_statistics_;
    std::string ids;
    // Entries follow the hash map's order, which is not sorted.
    for (const auto& [id, handle] : instance_id_map_)
        ids += fmt::format("{}{}: {}", ids.empty() ? "" : ", ", id.to_string(), to_string(handle));
    std::string out = fmt::format(
        "Graph {{ physics: PhysicsWorld, physics2d: PhysicsWorld, sound_context: SoundContext {{ native: "
        "SoundContext }}, performance_statistics: GraphPerformanceStatistics {{ hierarchical_properties_time: {}ns, "
        "sync_time: {}ns, physics: {}, physics2d: {}, sound_update_time: {}ns }}, event_broadcaster: "
        "GraphEventBroadcaster has {} senders., lightmap: {}, instance_id_map: {{{}}} }}\n",
        s.hierarchical_properties_time.count(), s.sync_time.count(), statistics_text(s.physics),
        statistics_text(s.physics2d), s.sound_update_time.count(), event_broadcaster_.senders.size(),
        lightmap_ ? fmt::format("Some(Lightmap {{ map: {} nodes, patches: {} }})", lightmap_->map.size(),
                                lightmap_->patches.size())
                  : std::string("None"),
        ids);
    // For a graph without a root this adds the "Failed to get" line.
    recursive_summary(0, root_, out);
    return out;
}

}  // namespace quarn
