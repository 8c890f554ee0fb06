/*
 * Lets a test see which hooks a graph called, on which node and in what order. Each hook appends
 * one "hook name" entry to a Journal that several nodes and the test hold through a shared
 * pointer, so entries outlive a removed node. counting() wraps a configured builder into such a
 * node, and as_counting() reaches it again through its handle, to set the flags or the callback
 * that steer its next update.
 */
#pragma once
// A node type that writes every hook call into a journal shared with the
// test, and helpers for building small graphs of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/node/node.hpp"
#include "engine/scene/pivot.hpp"
#include "foundation/log/fatal.hpp"

namespace quarn::graph_test {

struct Journal {
    std::vector<std::string> calls;

    // Matches whole entries, so counting "global n" skips "global n1".
    std::size_t count(const std::string& call) const { return std::size_t(std::count(calls.begin(), calls.end(), call)); }
    // Calls starting with the prefix, in order.
    std::vector<std::string> with_prefix(const std::string& prefix) const {
        // The match is plain text: "global " also picks up "global with switches n", so an
        // unexpected call of that kind shows in a list comparison.
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.starts_with(prefix)) out.push_back(c);
        return out;
    }
};

class CountingNode : public NodeImpl<CountingNode> {
public:
    static constexpr std::string_view TYPE_NAME = "quarn_impl::scene::counting::CountingNode";
    static Uuid type_uuid() { return Uuid::from_literal("0f6c2a57-2d0e-4f4b-9a51-3c1c3c0d9e11"); }

    CountingNode(Base b, std::shared_ptr<Journal> j) : base(std::move(b)), journal(std::move(j)) {}

    void describe(Describer& d) {
        d.type(TYPE_NAME);
        d.field("base", base);
    }

    void on_removed_from_graph(Graph&) override { note("removed"); }
    void on_unlink(Graph&) override { note("unlink"); }
    void sync_native(PoolHandle<Node> self, NodeSyncContext&) override {
        note("sync");
        // Written in addition to the plain "sync" entry, so a wrong handle also upsets tests that
        // only compare the number of sync entries.
        if (self != base.self_handle()) note("sync with a foreign handle");
    }
    void on_global_transform_changed(const glm::mat4&, NodeSyncContext& context) override {
        note("global");
        if (context.switches) note("global with switches");
    }
    void on_local_transform_changed(NodeSyncContext&) override { note("local"); }
    bool is_alive() const override { return alive; }
    void update(NodeUpdateContext& context) override {
        note("update");
        last_dt = context.dt;
        // The flag drops while the update is already running, so the graph can see the death only
        // at a check made afterwards.
        if (die_in_update) alive = false;
        if (on_update) on_update(context);
    }

    Base base;
    std::shared_ptr<Journal> journal;
    bool alive = true;
    bool die_in_update = false;
    float last_dt = 0.0f;
    std::function<void(NodeUpdateContext&)> on_update;

private:
    void note(const char* what) { journal->calls.push_back(std::string(what) + " " + base.name_owned()); }
};

inline Node counting(const std::shared_ptr<Journal>& journal, std::string_view name,
                     BaseBuilder builder = BaseBuilder()) {
    // The name goes on last, after whatever the caller configured on the builder.
    return Node::make(CountingNode(std::move(builder).with_name(name).build_base(), journal));
}

inline CountingNode& as_counting(Graph& graph, PoolHandle<Node> h) { return *graph[h].cast<CountingNode>(); }

// The text of the stop the call ends in, or "" when it returns.
inline std::string stop_text(const std::function<void()>& call) {
    // Must be in scope before the call, because the catch below relies on a stop arriving as a
    // FatalError.
    ScopedFatalThrow throws;
    try {
        call();
    } catch (const FatalError& e) {
        return e.what();
    }
    return "";
}

inline std::vector<NodeMessage> drain_messages(Receiver<NodeMessage>& receiver) { return receiver.drain(); }

// A named pivot at `position` under `parent`, with a script when given.
inline PoolHandle<Node> add_pivot(Graph& g, std::string_view name, PoolHandle<Node> parent,
                                  glm::vec3 position = glm::vec3(0.0f), std::optional<Script> script = std::nullopt) {
    BaseBuilder base =
        BaseBuilder().with_name(name).with_local_transform(TransformBuilder().with_local_position(position).build());
    if (script) base = std::move(base).with_script(std::move(*script));
    const PoolHandle<Node> h = PivotBuilder(std::move(base)).build(g);
    g.link_nodes(h, parent);
    return h;
}

}  // namespace quarn::graph_test
