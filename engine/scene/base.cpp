/*
 * Builds a node's common data from a builder, connects it to a graph and reports later changes
 * there. Until on_connected_to_graph stores the senders, nothing is sent. Node messages carry only
 * a handle and a kind, so a receiver has to read the value from the node. Removing a script takes
 * two stages: its record is marked and emptied here, and erased by a later scan. A failed send is
 * logged and the local change stands.
 */
#include "engine/scene/base.hpp"

#include <fmt/format.h>

#include "foundation/log/log.hpp"

namespace quarn {

VisitResult field_tree_visit(FieldVisitor& v, std::string_view name, InternedString& s) {
    std::string text = s.str();
    QUARN_VISIT_TRY(v.value(name, text));
    if (v.is_reading()) s = InternedString(text);
    return {};
}

void log_failed_send(std::string_view reason) { EngineLog::err(fmt::format("Operation failed! Reason: {}", reason)); }

Base::Base() : Base(BaseBuilder()) {}

// The inheritable values wrapped here start as modified, even those left at the builder's
// defaults; render_mask_ and properties_ are not the builder's and keep their member initialisers.
// The tracked properties have no sender yet, so nothing is reported.
Base::Base(BaseBuilder&& b)
    : name_(b.name_),
      local_transform_(std::move(b.transform_), NodeMessageKind::TransformChanged),
      visibility_(InheritableValue<bool>::modified(b.visibility_), NodeMessageKind::VisibilityChanged),
      enabled_(InheritableValue<bool>::modified(b.enabled_), NodeMessageKind::EnabledFlagChanged),
      lifetime_(InheritableValue<std::optional<float>>::modified(b.lifetime_)),
      lod_group_(InheritableValue<std::optional<LodGroup>>::modified(std::move(b.lod_group_))),
      tag_(InheritableValue<std::string>::modified(std::move(b.tag_))),
      cast_shadows_(InheritableValue<bool>::modified(b.cast_shadows_)),
      frustum_culling_(InheritableValue<bool>::modified(b.frustum_culling_)),
      children_(std::move(b.children_)),
      inv_bind_pose_transform_(b.inv_bind_pose_transform_),
      instance_id_(SceneNodeId::new_v4()),
      scripts_(std::move(b.scripts_)) {}

Base BaseBuilder::build_base() && { return Base(std::move(*this)); }

void Base::remove_script(std::size_t index) {
    if (index >= scripts_.size()) return;
    ScriptRecord& record = scripts_[index];
    // Only marked, not erased: erasing would shift the records behind it, and the index sent below
    // would no longer name this one.
    record.should_be_deleted = true;
    // exchange leaves the optional empty, where a plain move would leave it holding a moved-from
    // script. A second call for the same index therefore ends at the next check and sends nothing.
    std::optional<Script> script = std::exchange(record.script, std::nullopt);
    if (!script) return;
    if (!script_message_sender_) {
        EngineLog::warn(fmt::format("There is a script instance on a node {}, but no message sender. The script won't be "
                                    "correctly destroyed!",
                                    name_.view()));
        return;
    }
    if (!script_message_sender_->send(NodeScriptMessage{NodeScriptMessage::Destroy{self_handle_, std::move(*script), index}}))
        log_failed_send(CLOSED_CHANNEL);
}

std::optional<float> Base::set_lifetime(std::optional<float> seconds) {
    // lifetime_ is not a tracked property, so its report is sent by hand, also when the new value
    // equals the old.
    if (message_sender_ && !message_sender_->send(NodeMessage{self_handle_, NodeMessageKind::LifetimeChanged}))
        log_failed_send(CLOSED_CHANNEL);
    return lifetime_.set(seconds);
}

void Base::on_connected_to_graph(PoolHandle<Node> self_handle, Sender<NodeMessage> message_sender,
                                 Sender<NodeScriptMessage> script_message_sender) {
    self_handle_ = self_handle;
    // Copied, not moved, as the same sender also goes to the three properties and serves the loop
    // below.
    message_sender_ = message_sender;
    script_message_sender_ = std::move(script_message_sender);
    local_transform_.set_message_data(self_handle, message_sender);
    // A base copied from a graph where the walk had cleared this mark would still carry it
    // cleared, and its TransformChanged report could then pass as already handled.
    local_transform_.set_touched(true);
    visibility_.set_message_data(self_handle, message_sender);
    enabled_.set_message_data(self_handle, message_sender);
    for (NodeMessageKind kind :
         {NodeMessageKind::TransformChanged, NodeMessageKind::VisibilityChanged, NodeMessageKind::EnabledFlagChanged}) {
        if (!message_sender.send(NodeMessage{self_handle, kind})) log_failed_send(CLOSED_CHANNEL);
    }
}

void Base::describe(Describer& d) {
    // Declared in field-tree order; the ranks give the reflection order.
    d.type("quarn_impl::scene::base::Base",
           meta::Doc{" Base scene graph node is a simplest possible node, it is used to build more complex ones using "
                     "composition."});
    d.field("name", name_, meta::Rank{0});
    // The describer may write through the reference, so it needs mutable access; even a describe
    // that only reads marks the global transform as stale.
    d.field("local_transform", local_transform_.get_mut(), meta::Key{"Transform"}, meta::Rank{1});
    d.field("visibility", visibility_.get_mut(), meta::Rank{2});
    // Hidden fields cannot be named by a property path; read-only ones such as resource are found
    // there but refuse the write.
    d.field("parent", parent_, meta::Hidden{});
    d.field("children", children_, meta::Hidden{});
    d.field("resource", resource_, meta::ReadOnly{}, meta::Rank{14});
    d.field("is_resource_instance_root", is_resource_instance_root_, meta::Key{"IsResourceInstance"},
            meta::ReadOnly{}, meta::Rank{11});
    d.field("lifetime", lifetime_, meta::Rank{5});
    d.field("lod_group", lod_group_, meta::Rank{6});
    d.field("original_handle_in_resource", original_handle_in_resource_, meta::Key{"Original"}, meta::Hidden{});
    d.field("tag", tag_, meta::Rank{7});
    d.field("properties", properties_, meta::Rank{9});
    d.field("frustum_culling", frustum_culling_, meta::Rank{10});
    d.field("cast_shadows", cast_shadows_, meta::Rank{8});
    d.field("instance_id", instance_id_, meta::Rank{15});
    d.field("enabled", enabled_.get_mut(), meta::Rank{3});
    d.field("render_mask", render_mask_, meta::Rank{4});
    d.field("scripts", scripts_, meta::Lenient{}, meta::Rank{16});
    d.field("global_visibility", global_visibility_, meta::Transient{}, meta::ReadOnly{}, meta::Rank{12});
    d.field("global_transform", global_transform_, meta::Transient{}, meta::ReadOnly{}, meta::Rank{13});
    d.field("global_enabled", global_enabled_, meta::Transient{}, meta::ReadOnly{}, meta::Rank{17});
}

// Children are printed as a count only: a node with three shows "children: 3".
std::string Base::debug_text() const {
    return fmt::format("Base {{ name: \"{}\", self_handle: {}, parent: {}, children: {}, instance_id: {} }}",
                       std::string(name_.view()), to_string(self_handle_), to_string(parent_), children_.size(),
                       instance_id_.to_string());
}

}  // namespace quarn
