/*
 * Empties a scene's message channel and calls on_message on the scripts a message is meant for.
 * deliver takes messages one at a time and hands each to deliver_one, which looks up the
 * subscribed nodes by the payload's key and then picks among them by the message's kind. Being
 * addressed is not enough: a node also has to be in that set. listing_ and work_ are scratch
 * buffers reused from message to message, so deliver_one must not be entered again while it walks
 * them.
 */
#include "engine/core/script_dispatcher.hpp"

#include <fmt/format.h>

#include "engine/core/script_call.hpp"
#include "engine/core/script_context.hpp"
#include "foundation/log/log.hpp"

namespace quarn {

std::string ScriptMessageKind::debug_text() const {
    if (const auto* t = std::get_if<Targeted>(&value)) return fmt::format("Targeted({})", to_string(t->node));
    if (const auto* h = std::get_if<Hierarchical>(&value))
        return fmt::format("Hierarchical {{ root: {}, routing: {} }}", to_string(h->root),
                           h->routing == MessageRouting::Up ? "Up" : "Down");
    return "Global";
}

std::string ScriptMessage::debug_text() const {
    return fmt::format("ScriptMessage {{ payload: {}, kind: {} }}", payload ? payload->debug_text() : "None",
                       kind.debug_text());
}

void ScriptMessageDispatcher::deliver(ScriptMessageCallContext& context, std::deque<GameErrorContainer>& error_queue) {
    for (std::size_t delivered = 0;; ++delivered) {
        // The cap is checked before the receive, so message 4097 stays in the channel instead of
        // being taken and lost.
        if (delivered == kMaxMessagesPerRun) {
            EngineLog::warn(fmt::format("{} script messages were delivered in one step; the rest wait for the next "
                                        "step. Do your scripts answer each other's messages endlessly?",
                                        kMaxMessagesPerRun));
            return;
        }
        auto message = receiver_.try_recv();
        if (!message) return;
        deliver_one(*message, context, error_queue);
    }
}

void ScriptMessageDispatcher::deliver_one(ScriptMessage& message, ScriptMessageCallContext& context,
                                          std::deque<GameErrorContainer>& error_queue) {
    // A message without a payload has no key and is handled like one nobody subscribed to, which
    // keeps the dereference in deliver_to from meeting null.
    auto set = message.payload ? subscriptions_.find(SubscriptionKey::of(*message.payload)) : subscriptions_.end();
    if (set == subscriptions_.end() || set->second.empty()) {
        EngineLog::warn("Script message " + message.debug_text() +
                        " was sent, but there's no receivers. Did you forgot to subscribe your script to the message?");
        return;
    }
    const auto& receivers = set->second;
    const PoolHandle<Scene> scene_handle = context.scene_handle;
    auto deliver_to = [&](PoolHandle<Node> node) {
        // Slots are tried from 0 upwards until call_node_script answers false.
        for (std::size_t i = 0;; ++i) {
            const bool ran = call_node_script(node, i, "on_message", context, scene_handle, error_queue,
                                              [&](Script& script, ScriptMessageCallContext& c) {
                                                  return script.instance->on_message(*message.payload, c);
                                              });
            if (!ran) return;
        }
    };
    Graph& graph = context.scene.graph;

    if (const auto* targeted = std::get_if<ScriptMessageKind::Targeted>(&message.kind.value)) {
        if (receivers.contains(targeted->node)) deliver_to(targeted->node);
        return;
    }
    if (const auto* hierarchical = std::get_if<ScriptMessageKind::Hierarchical>(&message.kind.value)) {
        if (hierarchical->routing == MessageRouting::Up) {
            for (PoolHandle<Node> node = hierarchical->root;;) {
                const Node* n = graph.try_get(node);
                if (!n) return;
                // The parent is read before any script runs, because a script may move or remove
                // this node. The walk starts at the root itself and ends at the first handle that
                // does not resolve.
                const PoolHandle<Node> parent = n->base().parent();
                if (receivers.contains(node)) deliver_to(node);
                node = parent;
            }
        }
        const Node* root = graph.try_get(hierarchical->root);
        if (!root) {
            EngineLog::warn("Script message " + message.debug_text() + " was sent down from a node that does not exist");
            return;
        }
        // The root, then depth first with the last child taken first.
        listing_.assign(1, hierarchical->root);
        work_.assign(root->base().children().begin(), root->base().children().end());
        // The whole subtree is listed before the first script runs, so scripts that change the
        // tree do not disturb the walk. For a root R with children A and B, where A has a child C,
        // the list is R, B, A, C.
        while (!work_.empty()) {
            const PoolHandle<Node> node = work_.back();
            work_.pop_back();
            listing_.push_back(node);
            if (const Node* n = graph.try_get(node))
                work_.insert(work_.end(), n->base().children().begin(), n->base().children().end());
        }
        for (PoolHandle<Node> node : listing_)
            if (receivers.contains(node)) deliver_to(node);
        return;
    }
    // Receivers cannot change subscriptions while a message is delivered, so
    // the set stays as it is.
    for (PoolHandle<Node> node : receivers) deliver_to(node);
}

}  // namespace quarn
