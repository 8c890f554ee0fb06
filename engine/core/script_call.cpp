#include "engine/core/script_call.hpp"

#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"

namespace quarn::script_call_detail {

std::optional<Script> take_out(Graph& graph, PoolHandle<Node> node, std::size_t index) {
    Node* n = graph.try_get(node);
    if (!n || !n->base().is_globally_enabled()) return std::nullopt;
    ScriptRecord* record = n->base_mut().script_record_mut(index);
    if (!record || !record->script) return std::nullopt;
    return std::exchange(record->script, std::nullopt);
}

void put_back(Graph& graph, PoolHandle<Node> node, std::size_t index, Script script) {
    Node* n = graph.try_get(node);
    if (n) {
        ScriptRecord* record = n->base_mut().script_record_mut(index);
        if (!record) stop("Scripts array cannot be modified!");
        if (!record->should_be_deleted) {
            record->script = std::move(script);
            return;
        }
    }
    Sender<NodeScriptMessage> sender = graph.script_message_sender();
    if (auto sent = sender.send(NodeScriptMessage{NodeScriptMessage::Destroy{node, std::move(script), index}}); !sent)
        EngineLog::err("Operation failed! Reason: " + std::string(CLOSED_CHANNEL));
}

PoolHandle<Node> self_handle_of(const Graph& graph, PoolHandle<Node> node) {
    const Node* n = graph.try_get(node);
    return n ? n->base().self_handle() : PoolHandle<Node>::none();
}

}  // namespace quarn::script_call_detail
