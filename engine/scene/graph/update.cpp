#include <algorithm>
#include <bit>
#include <chrono>

#include "engine/core/clock.hpp"
#include "engine/scene/graph/graph.hpp"
#include "foundation/log/fatal.hpp"

namespace quarn {

namespace {


// A mark holds the flags reported on the node, the same bits shifted by
// ABOVE_SHIFT for the flags reported on its ancestors, and KNOWN_BIT once
// that second set has been worked out.
constexpr std::uint8_t TRANSFORM_BIT = 1;
constexpr std::uint8_t VISIBILITY_BIT = 2;
constexpr std::uint8_t ENABLED_BIT = 4;
constexpr std::uint8_t FLAG_BITS = 7;
constexpr int ABOVE_SHIFT = 3;
constexpr std::uint8_t KNOWN_BIT = 64;

// The passes a node may do something in: its type's sync or update, and the
// update when it ages.
constexpr std::uint8_t WORK_KNOWN = 1;
constexpr std::uint8_t WORK_SYNC = 2;
constexpr std::uint8_t WORK_UPDATE = 4;

std::uint8_t work_of(const Node& node) {
    std::uint8_t work = WORK_KNOWN;
    if (node->has_work_each_update()) {
        if (node->has_sync_work()) work |= WORK_SYNC;
        if (node->has_update_work()) work |= WORK_UPDATE;
    }
    if (node.base().lifetime().get().has_value()) work |= WORK_UPDATE;
    return work;
}

template <class World>
void step_world(World& world, float graph_dt, bool advance, GraphPhysicsStatistics& copy) {
    world.performance_statistics.reset();
    const auto start = std::chrono::steady_clock::now();
    const std::optional<float> own_dt = world.integration_parameters->dt;
    const float dt = !advance ? 0.0f : (own_dt && *own_dt != 0.0f ? *own_dt : graph_dt);
    if (*world.enabled) world.step(dt);
    world.performance_statistics.step_time += spent_since(start);
    copy = world.performance_statistics;
}

// Sets a global flag of `h` and its subtree from each node's own flag and
// its parent's global one, parents first. Walks with the graph's kept stack.
template <class Set>
void set_global_flags(const ObjectPool<Node>& pool, std::vector<PoolHandle<Node>>& kept, PoolHandle<Node> h,
                      Set&& set) {
    std::vector<PoolHandle<Node>> stack = std::exchange(kept, {});
    stack.assign(1, h);
    while (!stack.empty()) {
        const PoolHandle<Node> current = stack.back();
        stack.pop_back();
        const Node* node = pool.try_borrow(current);
        if (!node) continue;
        const Base& base = node->base();
        const Node* parent = pool.try_borrow(base.parent());
        set(base, parent ? &parent->base() : nullptr);
        stack.insert(stack.end(), base.children().rbegin(), base.children().rend());
    }
    kept = std::move(stack);
}

}  // namespace

NodeSyncContext Graph::sync_context(const GraphUpdateSwitches* switches) {
    return NodeSyncContext{pool_, physics_, physics2d_, sound_context_, switches};
}

std::uint8_t& Graph::mark_of(Handle h) {
    // The marks were sized when the update started; a live node beyond them
    // means the pool grew while the update walked it.
    if (h.index >= marks_.size())
        invariant_failed("Graph::update: a live node lies at or beyond the record count {} taken at the update's start, "
                         "got {}",
                         marks_.size(), to_string(h));
    return marks_[h.index];
}

bool Graph::is_busy(std::uint32_t index) const {
    const std::size_t word = index / 64;
    return word >= busy_.size() || (busy_[word] >> (index % 64)) & 1u;
}

void Graph::set_busy(std::uint32_t index, bool busy) {
    const std::size_t word = index / 64;
    if (word >= busy_.size()) {
        if (busy) return;
        busy_.resize(word + 1, ~std::uint64_t(0));
    }
    const std::uint64_t bit = std::uint64_t(1) << (index % 64);
    busy_[word] = busy ? busy_[word] | bit : busy_[word] & ~bit;
}

void Graph::set_arrived(std::uint32_t index) {
    set_busy(index, true);
    if (index < work_.size()) work_[index] = 0;
}

std::uint8_t Graph::note_work(std::uint32_t index, const Node& node) {
    const std::uint8_t work = work_of(node);
    if (index >= work_.size()) work_.resize(std::size_t(index) + 1, 0);
    work_[index] = work;
    set_busy(index, work != WORK_KNOWN);
    return work;
}

std::uint32_t Graph::next_busy(std::uint32_t index) const {
    const std::uint32_t count = pool_.record_count();
    for (std::size_t word = index / 64; index < count; ++word, index = std::uint32_t(word * 64)) {
        if (word >= busy_.size()) return index;
        const std::uint64_t bits = busy_[word] >> (index % 64);
        if (bits) return std::min(count, index + std::uint32_t(std::countr_zero(bits)));
    }
    return count;
}

std::uint8_t Graph::reported_above(Handle h) {
    const Node* node = pool_.try_borrow(h);
    if (!node) return 0;
    // Up to the root or to an ancestor already worked out, then back down,
    // so that each node is looked at once per update however many report.
    walk_stack_.clear();
    std::uint8_t above = 0;
    for (Handle at = node->base().parent(); at.is_some();) {
        const Node* up = pool_.try_borrow(at);
        if (!up) break;
        const std::uint8_t mark = mark_of(at);
        if (mark & KNOWN_BIT) {
            above = std::uint8_t((mark | (mark >> ABOVE_SHIFT)) & FLAG_BITS);
            break;
        }
        walk_stack_.push_back(at);
        at = up->base().parent();
    }
    for (auto it = walk_stack_.rbegin(); it != walk_stack_.rend(); ++it) {
        std::uint8_t& mark = marks_[it->index];
        mark = std::uint8_t(mark | KNOWN_BIT | (above << ABOVE_SHIFT));
        above = std::uint8_t(above | (mark & FLAG_BITS));
    }
    return above;
}

void Graph::update(glm::vec2 frame_size, float dt, GraphUpdateSwitches switches) {
    sound_context_.native().state()->paused = switches.paused;
    if (switches.paused) return;

    const auto start = std::chrono::steady_clock::now();
    marks_.assign(pool_.record_count(), 0);
    roots_.clear();

    // A batch at a time, one lock each; reports sent while a batch is
    // handled come with the next one, in the order one by one would take.
    for (;;) {
        message_batch_.clear();
        message_receiver_.drain_into(message_batch_);
        if (message_batch_.empty()) break;
        for (const NodeMessage& message : message_batch_) {
            const Handle h = message.node;
            // A report of a removed node is dropped here, so that it cannot hide
            // the report of a new node that took over the same slot.
            Node* node = pool_.try_borrow(h);
            if (!node) continue;
            note_work(h.index, *node);
            std::uint8_t bit = 0;
            switch (message.kind) {
                case NodeMessageKind::TransformChanged: {
                    NodeSyncContext context = sync_context(&switches);
                    (*node)->on_local_transform_changed(context);
                    // A walk since the change (a rig refreshed right after its
                    // pose) has already made the subtree current.
                    if (!node->base().is_global_transform_stale()) continue;
                    bit = TRANSFORM_BIT;
                    break;
                }
                case NodeMessageKind::VisibilityChanged: bit = VISIBILITY_BIT; break;
                case NodeMessageKind::EnabledFlagChanged: bit = ENABLED_BIT; break;
                case NodeMessageKind::LifetimeChanged: continue;
            }
            std::uint8_t& mark = mark_of(h);
            if ((mark & FLAG_BITS) == 0) roots_.push_back(h);
            mark = std::uint8_t(mark | bit);
        }
    }

    // A reported node below another reported for the same flag is covered
    // by that one's walk. Worked out once every report is in, so the order
    // of the reports does not matter.
    for (const Handle h : roots_) {
        const std::uint8_t bits = std::uint8_t(marks_[h.index] & FLAG_BITS & ~reported_above(h));
        if (bits & TRANSFORM_BIT) update_global_transform_recursively(h);
        if (bits & VISIBILITY_BIT) update_visibility_recursively(h);
        if (bits & ENABLED_BIT) update_enabled_flag_recursively(h);
    }
    performance_statistics_.hierarchical_properties_time = spent_since(start);

    const auto first_visit = [&](std::uint32_t i) { return switches.visit_every_node ? i : next_busy(i); };

    const auto sync_start = std::chrono::steady_clock::now();
    {
        NodeSyncContext context = sync_context(&switches);
        // A child in a lower slot than its parent (a freed slot taken again)
        // is synced before the parent has made what it needs, a collider its
        // body: it is synced once more when the walk is done.
        std::vector<Handle> before_parent = std::exchange(walk_stack_, {});
        before_parent.clear();
        for (std::uint32_t i = first_visit(0); i < pool_.record_count(); i = first_visit(i + 1)) {
            // A node known to do nothing here is not looked at.
            const std::uint8_t known = work_at(i);
            if (!switches.visit_every_node && (known & WORK_KNOWN) && !(known & WORK_SYNC)) continue;
            const Handle h = pool_.handle_from_index(i);
            Node* found = h.is_some() ? &pool_.borrow(h) : nullptr;
            // Nothing to sync or update until the slot is reported.
            if (!found) set_busy(i, false);
            const std::uint8_t work = !found ? WORK_KNOWN : (known & WORK_KNOWN) ? known : note_work(i, *found);
            if (!(work & WORK_SYNC) && !switches.visit_every_node) continue;
            if (!found) continue;
            Node& node = *found;
            node->sync_native(h, context);
            if (const Handle parent = node.base().parent(); parent.is_some() && parent.index > i)
                before_parent.push_back(h);
        }
        for (const Handle h : before_parent)
            if (Node* node = pool_.try_borrow(h)) (*node)->sync_native(h, context);
        walk_stack_ = std::move(before_parent);
    }
    performance_statistics_.sync_time = spent_since(sync_start);

    if (switches.step_physics) step_world(physics_, dt, switches.advance_physics, performance_statistics_.physics);
    if (switches.step_physics2d)
        step_world(physics2d_, dt, switches.advance_physics, performance_statistics_.physics2d);

    performance_statistics_.sound_update_time = sound_context_.native().state()->render_duration;

    if (switches.only_nodes) {
        for (Handle h : *switches.only_nodes) update_node(h, frame_size, dt, switches.remove_dead_nodes);
    } else {
        // A node added by an update in a later slot is updated in this pass,
        // one added beyond the records counted here is not.
        const std::uint32_t count = pool_.record_count();
        for (std::uint32_t i = first_visit(0); i < count; i = first_visit(i + 1)) {
            // A node that came during this pass is not known yet: it is updated.
            const std::uint8_t known = work_at(i);
            if (!switches.visit_every_node && (known & WORK_KNOWN) && !(known & WORK_UPDATE)) continue;
            const Handle h{i, pool_.records()[i].generation};
            update_node(h, frame_size, dt, switches.remove_dead_nodes);
        }
    }
}

void Graph::update_node(Handle h, glm::vec2 frame_size, float dt, bool remove_dead_nodes) {
    if (!pool_.is_valid_handle(h)) return;
    Node node = pool_.take_out(h);
    bool alive = node->is_alive();
    if (node.base().is_globally_enabled()) {
        NodeUpdateContext context{frame_size, dt, pool_, physics_, physics2d_, sound_context_};
        node->update(context);
        auto& lifetime = node.base_mut().lifetime_.get_mut_silent();
        if (remove_dead_nodes && lifetime) {
            *lifetime -= dt;
            if (*lifetime <= 0.0f) alive = false;
        }
    }
    pool_.put_back(h, std::move(node));
    if (remove_dead_nodes && !alive) remove_node(h);
}

void Graph::update_global_transform_recursively(Handle h) {
    // Each entry carries the node that listed it and that node's new
    // global, so that a child does not look its parent up again.
    std::vector<TransformStep> stack = std::exchange(transform_stack_, {});
    stack.assign(1, TransformStep{h, Handle{}, nullptr});
    NodeSyncContext context = sync_context(nullptr);
    while (!stack.empty()) {
        const TransformStep step = stack.back();
        stack.pop_back();
        Node* node = pool_.try_borrow(step.node);
        if (!node) continue;
        const Base& base = node->base();
        const glm::mat4* above = nullptr;
        if (step.lister_global && base.parent() == step.lister) {
            above = step.lister_global;
        } else if (const Node* parent = pool_.try_borrow(base.parent())) {
            above = &parent->base().global_transform();
        }
        const glm::mat4 global = (above ? *above : glm::mat4(1.0f)) * base.local_transform().matrix();
        (*node)->on_global_transform_changed(global, context);
        base.set_global_transform(global);
        base.set_global_transform_stale(false);
        // Reversed, so that children are visited in order.
        const auto& children = base.children();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back(TransformStep{*it, step.node, &base.global_transform()});
    }
    transform_stack_ = std::move(stack);
}

void Graph::update_visibility_recursively(Handle h) {
    set_global_flags(pool_, walk_stack_, h, [](const Base& base, const Base* parent) {
        base.set_global_visibility(parent ? parent->global_visibility() && base.visibility() : base.visibility());
    });
}

void Graph::update_enabled_flag_recursively(Handle h) {
    set_global_flags(pool_, walk_stack_, h, [](const Base& base, const Base* parent) {
        base.set_global_enabled(parent ? parent->is_globally_enabled() && base.is_enabled() : base.is_enabled());
    });
}

void Graph::update_hierarchical_data_recursively(Handle h) {
    update_global_transform_recursively(h);
    update_enabled_flag_recursively(h);
    update_visibility_recursively(h);
}

}  // namespace quarn
