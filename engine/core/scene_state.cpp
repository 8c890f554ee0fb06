#include "engine/core/scene_state.hpp"

#include <fmt/format.h>

#include "engine/core/serialization_context.hpp"
#include "engine/core/user_interfaces.hpp"
#include "engine/scene/scene_visit.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"

namespace quarn {

namespace {

template <class Write>
std::expected<std::vector<std::uint8_t>, std::string> write_bytes(Write&& write) {
    FieldVisitor v;
    if (VisitResult r = write(v); !r) return std::unexpected(r.error().message());
    auto bytes = v.save_binary_to_memory();
    if (!bytes) return std::unexpected(bytes.error().message());
    return std::move(*bytes);
}

std::expected<void, std::string> capture_scripts(NodeState& state, Node& node, const SerializationContext& context,
                                                 std::string_view assembly_name) {
    Base& base = node.base_mut();
    for (std::size_t i = 0; i < base.scripts().size(); ++i) {
        ScriptRecord& record = *base.script_record_mut(i);
        if (!record.script || !record.script->instance) continue;
        if (context.script_constructors.assembly_of(record.script->instance->id()) != assembly_name) continue;
        std::optional<Script> taken = std::exchange(record.script, std::nullopt);
        auto bytes = write_bytes([&](FieldVisitor& v) { return visit_opt_script(v, "Script", taken); });
        if (!bytes) {
            record.script = std::move(taken);
            return std::unexpected(std::move(bytes).error());
        }
        state.scripts.push_back(ScriptState{std::move(*bytes), i});
    }
    return {};
}

}  // namespace

std::expected<void, std::string> SceneState::capture_from_plugin(SceneState& state, PoolHandle<Scene> handle,
                                                                 Scene& scene, const SerializationContext& context,
                                                                 std::string_view assembly_name) {
    state.scene = handle;
    Graph& graph = scene.graph;
    auto user_data = write_bytes([&](FieldVisitor& v) { return visit_user_data(v, "UserData", graph.user_data()); });
    if (!user_data) return std::unexpected(std::move(user_data).error());
    state.user_data = std::move(*user_data);

    for (std::uint32_t index = 0; index < graph.pool().record_count(); ++index) {
        const PoolHandle<Node> h = graph.pool().handle_from_index(index);
        if (h.is_none()) continue;
        NodeState node_state;
        node_state.handle = h;
        if (context.node_constructors.assembly_of(graph[h]->id()) == assembly_name) {
            Graph::ReservedNode taken = graph.take_out_reserved(h);
            std::optional<Node> slot(std::move(taken.node));
            auto bytes = write_bytes([&](FieldVisitor& v) { return visit_node_container(v, "Node", slot); });
            if (!bytes) {
                graph.put_back_reserved(taken.ticket, std::move(*slot), taken.parent, taken.child_position);
                return std::unexpected(std::move(bytes).error());
            }
            node_state.node_data = std::move(*bytes);
            node_state.reservation = taken.ticket.index;
            node_state.parent = taken.parent;
            node_state.child_position = taken.child_position;
        } else if (auto r = capture_scripts(node_state, graph[h], context, assembly_name); !r) {
            if (!node_state.scripts.empty()) state.nodes.push_back(std::move(node_state));
            return r;
        }
        if (!node_state.node_data.empty() || !node_state.scripts.empty()) state.nodes.push_back(std::move(node_state));
    }
    return {};
}

std::expected<void, std::string> SceneState::restore_into_scene(Scene& scene, const ReadingEnvironment& environment) {
    // The form of user data carries only its type, so reading it back would
    // reset the value; the scene keeps its own, which the old code's
    // library (never closed) still serves.
    std::expected<void, std::string> first_error;
    auto note = [&](std::string error) {
        EngineLog::err("Unable to restore plugin content. Reason: " + error);
        if (first_error) first_error = std::unexpected(std::move(error));
    };
    Graph& graph = scene.graph;
    for (NodeState& node : nodes) {
        if (!node.node_data.empty()) {
            const PoolTicket ticket{*node.reservation};
            auto read = [&]() -> std::expected<std::optional<Node>, std::string> {
                auto v = make_reading_visitor(node.node_data, environment);
                if (!v) return std::unexpected(v.error().message());
                std::optional<Node> slot;
                if (auto r = visit_node_container(*v, "Node", slot); !r) return std::unexpected(r.error().message());
                return slot;
            }();
            if (!read || !*read) {
                graph.release_reserved(ticket);
                note(read ? fmt::format("node {} came back empty", to_string(node.handle)) : read.error());
                continue;
            }
            graph.put_back_reserved(ticket, std::move(**read), node.parent, node.child_position);
            EngineLog::info(fmt::format("Node {} was successfully deserialized.", to_string(node.handle)));
            continue;
        }
        for (ScriptState& script : node.scripts) {
            auto v = make_reading_visitor(script.data, environment);
            std::optional<Script> read;
            if (!v) {
                note(v.error().message());
                continue;
            }
            if (auto r = visit_opt_script(*v, "Script", read); !r) {
                note(r.error().message());
                continue;
            }
            ScriptRecord* record = graph[node.handle].base_mut().script_record_mut(script.index);
            record->script.reset();
            record->script = std::move(read);
            EngineLog::info(fmt::format("Script {} of node {} was successfully deserialized.", script.index,
                                        to_string(node.handle)));
        }
    }
    nodes.clear();
    return first_error;
}

std::expected<FieldVisitor, FieldVisitError> make_reading_visitor(std::span<const std::uint8_t> bytes,
                                                                  const ReadingEnvironment& environment) {
    auto v = FieldVisitor::load_from_memory(bytes);
    if (!v) return v;
    v->set_environment(environment.serialization_context);
    v->set_environment(environment.resource_manager);
    v->set_environment(environment.widget_constructors);
    v->set_environment(environment.dyn_type_constructors);
    return v;
}

std::expected<void, std::string> deserialize_user_data(Scene& scene, std::span<const std::uint8_t> bytes,
                                                       const ReadingEnvironment& environment) {
    auto v = make_reading_visitor(bytes, environment);
    if (!v) return std::unexpected(v.error().message());
    std::optional<DynamicUserData> read;
    if (auto r = visit_user_data(*v, "UserData", read); !r) return std::unexpected(r.error().message());
    scene.graph.user_data() = std::move(read);
    return {};
}

}  // namespace quarn
