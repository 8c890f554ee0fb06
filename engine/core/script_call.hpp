#pragma once
// The one way the engine calls an operation of a script that sits on a
// node: take the script out of its slot, run the body, put it back, or hand
// it over for destruction when its node or its record went away meanwhile.
#include <cstddef>
#include <deque>
#include <optional>
#include <string_view>
#include <utility>

#include "engine/core/game_error.hpp"
#include "engine/scene/scene.hpp"

namespace quarn {

namespace script_call_detail {
// The script of the slot, or nothing for a stale handle, a node that is not
// globally enabled, an index past the end or an empty slot.
std::optional<Script> take_out(Graph& graph, PoolHandle<Node> node, std::size_t index);
// Back into its slot, or to the graph's node-script channel as a Destroy.
void put_back(Graph& graph, PoolHandle<Node> node, std::size_t index, Script script);
// The node's own handle after the call, or the null handle.
PoolHandle<Node> self_handle_of(const Graph& graph, PoolHandle<Node> node);
}  // namespace script_call_detail

// The body gets the script and the context and answers the result of the
// one operation it called (success when it called none). True when a script
// was taken out and the body ran. A failure is queued with the method name.
template <class Context, class Body>
bool call_node_script(PoolHandle<Node> node, std::size_t index, std::string_view method, Context& context,
                      PoolHandle<Scene> scene_handle, std::deque<GameErrorContainer>& error_queue, Body&& body) {
    context.handle = node;
    context.script_index = index;
    Graph& graph = context.scene.graph;
    std::optional<Script> script = script_call_detail::take_out(graph, node, index);
    if (!script) return false;
    GameResult result = body(*script, context);
    if (!result) {
        error_queue.push_back(GameErrorContainer{
            std::move(result).error(),
            GameErrorSource{GameErrorSource::Script{method, scene_handle, script_call_detail::self_handle_of(graph, node)}}});
    }
    script_call_detail::put_back(graph, node, index, std::move(*script));
    return true;
}

}  // namespace quarn
