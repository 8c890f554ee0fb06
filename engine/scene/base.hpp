#pragma once
// Data common to every scene node. The local transform, visibility and
// enabled flag sit behind tracked properties: every mutable access, changed
// or not, reports to the owning graph, whose update then recomputes only the
// subtrees concerned.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>

#include "engine/scene/bit_mask.hpp"
#include "engine/scene/node_values.hpp"
#include "foundation/resource/resource_handle.hpp"
#include "engine/scene/script.hpp"
#include "engine/scene/transform.hpp"
#include "foundation/reflect/describe.hpp"
#include "foundation/sync/channel.hpp"
#include "foundation/util/interned_string.hpp"

namespace quarn {

class Node;
class Graph;
// The model resource data; defined with the model resources.
class Model;

enum class NodeMessageKind { TransformChanged, VisibilityChanged, EnabledFlagChanged, LifetimeChanged };

struct NodeMessage {
    PoolHandle<Node> node;
    NodeMessageKind kind{};
    bool operator==(const NodeMessage&) const = default;
};

VisitResult field_tree_visit(FieldVisitor& v, std::string_view name, InternedString& s);

// Logs "Operation failed! Reason: " with the reason at error level.
void log_failed_send(std::string_view reason);
inline constexpr std::string_view CLOSED_CHANNEL = "sending on a closed channel";

// Reports held back to go out together, one lock of the graph's channel
// for many: sent in the order given by flush (or at the end of the holder's
// life); a report for another channel sends the held ones first. The
// senders must outlive the flush.
class NodeReports {
public:
    NodeReports() = default;
    NodeReports(const NodeReports&) = delete;
    NodeReports& operator=(const NodeReports&) = delete;
    ~NodeReports() { flush(); }

    void add(Sender<NodeMessage>& sender, NodeMessage message) {
        if (sender_ && !sender_->same_channel(sender)) flush();
        sender_ = &sender;
        held_.push_back(message);
    }
    void flush() {
        if (sender_ && !sender_->send_all(held_)) {
            for (std::size_t i = 0; i < held_.size(); ++i) log_failed_send(CLOSED_CHANNEL);
        }
        held_.clear();
        sender_ = nullptr;
    }

private:
    Sender<NodeMessage>* sender_ = nullptr;
    std::vector<NodeMessage> held_;
};

template <class T>
class TrackedProperty {
public:
    TrackedProperty(T value, NodeMessageKind kind) : property_(std::move(value)), kind_(kind) {}

    const T& get() const { return property_; }
    // Reports first, then gives the value for change.
    T& get_mut() {
        if (sender_ && !sender_->send(NodeMessage{node_handle_, kind_})) log_failed_send(CLOSED_CHANNEL);
        touched_ = true;
        return property_;
    }
    // The same, the report held in `reports`.
    T& get_mut(NodeReports& reports) {
        if (sender_) reports.add(*sender_, NodeMessage{node_handle_, kind_});
        touched_ = true;
        return property_;
    }
    // Set by every mutable access; cleared by whoever brings what derives
    // from the value up to date.
    bool is_touched() const { return touched_; }
    void set_touched(bool touched) const { touched_ = touched; }

    NodeMessageKind kind() const { return kind_; }
    PoolHandle<Node> node_handle() const { return node_handle_; }
    void set_message_data(PoolHandle<Node> node, Sender<NodeMessage> sender) {
        node_handle_ = node;
        sender_ = std::move(sender);
    }

private:
    T property_;
    NodeMessageKind kind_;
    PoolHandle<Node> node_handle_;
    std::optional<Sender<NodeMessage>> sender_;
    mutable bool touched_ = true;
};

class BaseBuilder;

class Base {
public:
    // Same as BaseBuilder().build_base(): a fresh instance id every time.
    Base();
    // Copies keep the instance id, handles and senders; scripts are copied
    // without their run marks.
    Base(const Base&) = default;
    Base& operator=(const Base&) = default;
    Base(Base&&) noexcept = default;
    Base& operator=(Base&&) noexcept = default;

    PoolHandle<Node> self_handle() const { return self_handle_; }
    const std::optional<Sender<NodeMessage>>& message_sender() const { return message_sender_; }
    const std::optional<Sender<NodeScriptMessage>>& script_message_sender() const { return script_message_sender_; }

    const InternedString& name() const { return name_; }
    std::string name_owned() const { return name_.str(); }
    // Touches no flag and reports nothing.
    void set_name(std::string_view name) { name_ = InternedString(name); }

    const Transform& local_transform() const { return local_transform_.get(); }
    // Reports TransformChanged.
    Transform& local_transform_mut() { return local_transform_.get_mut(); }
    // The same, the report held in `reports` to go out with others.
    Transform& local_transform_mut(NodeReports& reports) { return local_transform_.get_mut(reports); }

    bool visibility() const { return *visibility_.get(); }
    const InheritableValue<bool>& visibility_value() const { return visibility_.get(); }
    // Reports VisibilityChanged, always; gives the previous value.
    bool set_visibility(bool visible) { return visibility_.get_mut().set(visible); }

    bool is_enabled() const { return *enabled_.get(); }
    const InheritableValue<bool>& enabled_value() const { return enabled_.get(); }
    // Reports EnabledFlagChanged, always; gives the previous value.
    bool set_enabled(bool enabled) { return enabled_.get_mut().set(enabled); }

    const InheritableValue<BitMask>& render_mask() const { return render_mask_; }
    BitMask set_render_mask(BitMask mask) { return render_mask_.set(mask); }

    const InheritableValue<std::optional<float>>& lifetime() const { return lifetime_; }
    // Reports LifetimeChanged: a node with a lifetime is aged by every update.
    std::optional<float> set_lifetime(std::optional<float> seconds);

    const InheritableValue<std::optional<LodGroup>>& lod_group() const { return lod_group_; }
    std::optional<LodGroup> set_lod_group(std::optional<LodGroup> group) { return lod_group_.set(std::move(group)); }

    const InheritableValue<std::string>& tag() const { return tag_; }
    std::string set_tag(std::string tag) { return tag_.set(std::move(tag)); }

    const InheritableValue<bool>& cast_shadows() const { return cast_shadows_; }
    bool set_cast_shadows(bool on) { return cast_shadows_.set(on); }

    const InheritableValue<std::vector<Property>>& properties() const { return properties_; }
    std::vector<Property> set_properties(std::vector<Property> properties) {
        return properties_.set(std::move(properties));
    }

    const InheritableValue<bool>& frustum_culling() const { return frustum_culling_; }
    bool set_frustum_culling(bool on) { return frustum_culling_.set(on); }

    bool is_resource_instance_root() const { return is_resource_instance_root_; }
    void set_resource_instance_root(bool on) { is_resource_instance_root_ = on; }

    PoolHandle<Node> parent() const { return parent_; }
    const std::vector<PoolHandle<Node>>& children() const { return children_; }

    // Caches written by the graph update through shared access.
    bool global_visibility() const { return global_visibility_; }
    bool is_globally_enabled() const { return global_enabled_; }
    const glm::mat4& global_transform() const { return global_transform_; }
    glm::vec3 global_position() const { return glm::vec3(global_transform_[3]); }
    void set_global_visibility(bool v) const { global_visibility_ = v; }
    void set_global_enabled(bool v) const { global_enabled_ = v; }
    void set_global_transform(const glm::mat4& m) const { global_transform_ = m; }
    // Whether the global transform may lag the local one or the parent's:
    // set by every mutable access to the local transform and by a relink,
    // cleared by the graph's transform walk. A report of a node that is not
    // stale asks for nothing a walk since then has not already done.
    bool is_global_transform_stale() const { return local_transform_.is_touched(); }
    void set_global_transform_stale(bool stale) const { local_transform_.set_touched(stale); }

    const glm::mat4& inv_bind_pose_transform() const { return inv_bind_pose_transform_; }
    void set_inv_bind_pose_transform(const glm::mat4& m) { inv_bind_pose_transform_ = m; }

    const std::optional<ResourceHandle<Model>>& resource() const { return resource_; }
    void set_resource(std::optional<ResourceHandle<Model>> resource) { resource_ = std::move(resource); }
    PoolHandle<Node> original_handle_in_resource() const { return original_handle_in_resource_; }
    void set_original_handle_in_resource(PoolHandle<Node> h) { original_handle_in_resource_ = h; }

    const SceneNodeId& instance_id() const { return instance_id_; }

    const std::vector<ScriptRecord>& scripts() const { return scripts_; }
    // The record at the index, for taking its script out and putting it
    // back; null when out of range.
    ScriptRecord* script_record_mut(std::size_t index) { return index < scripts_.size() ? &scripts_[index] : nullptr; }
    // Marks the record for deletion and hands its script to the script
    // processor; out of range does nothing.
    void remove_script(std::size_t index);
    // Drops the records that are empty or marked for deletion, keeping the
    // order of the others (the script processor's scan).
    void remove_dead_script_records() {
        std::erase_if(scripts_, [](const ScriptRecord& r) { return !r.script || r.should_be_deleted; });
    }
    // Appends a record; the caller announces it to the script processor.
    void push_script_record(ScriptRecord record) { scripts_.push_back(std::move(record)); }

    // Remembers the node's handle and the graph's senders, gives the tracked
    // properties a sender, then reports all three kinds so the next update
    // computes the node's global data.
    void on_connected_to_graph(PoolHandle<Node> self_handle, Sender<NodeMessage> message_sender,
                               Sender<NodeScriptMessage> script_message_sender);

    // Reflection and the field tree. Mutable access to the tracked values
    // goes through their properties, so describing a connected node reports
    // all three kinds.
    void describe(Describer& d);
    VisitResult visit(std::string_view name, FieldVisitor& v) { return visit_described(*this, name, v); }

    // A short text for debug output.
    std::string debug_text() const;

private:
    friend class BaseBuilder;
    friend class Graph;

    explicit Base(BaseBuilder&& builder);

    PoolHandle<Node> self_handle_;
    std::optional<Sender<NodeScriptMessage>> script_message_sender_;
    std::optional<Sender<NodeMessage>> message_sender_;
    InternedString name_;
    TrackedProperty<Transform> local_transform_;
    TrackedProperty<InheritableValue<bool>> visibility_;
    TrackedProperty<InheritableValue<bool>> enabled_;
    InheritableValue<BitMask> render_mask_{BitMask::all()};
    InheritableValue<std::optional<float>> lifetime_;
    InheritableValue<std::optional<LodGroup>> lod_group_;
    InheritableValue<std::string> tag_;
    InheritableValue<bool> cast_shadows_{true};
    InheritableValue<std::vector<Property>> properties_;
    InheritableValue<bool> frustum_culling_{true};
    bool is_resource_instance_root_ = false;
    mutable bool global_visibility_ = true;
    PoolHandle<Node> parent_;
    std::vector<PoolHandle<Node>> children_;
    mutable glm::mat4 global_transform_{1.0f};
    glm::mat4 inv_bind_pose_transform_{1.0f};
    std::optional<ResourceHandle<Model>> resource_;
    PoolHandle<Node> original_handle_in_resource_;
    SceneNodeId instance_id_;
    std::vector<ScriptRecord> scripts_;
    mutable bool global_enabled_ = true;
};

class BaseBuilder {
public:
    BaseBuilder() = default;

    BaseBuilder with_name(std::string_view name) && {
        name_ = std::string(name);
        return std::move(*this);
    }
    BaseBuilder with_local_transform(Transform t) && {
        transform_ = std::move(t);
        return std::move(*this);
    }
    BaseBuilder with_visibility(bool v) && {
        visibility_ = v;
        return std::move(*this);
    }
    BaseBuilder with_enabled(bool v) && {
        enabled_ = v;
        return std::move(*this);
    }
    BaseBuilder with_children(std::vector<PoolHandle<Node>> children) && {
        children_ = std::move(children);
        return std::move(*this);
    }
    BaseBuilder with_lifetime(float seconds) && {
        lifetime_ = seconds;
        return std::move(*this);
    }
    BaseBuilder with_script(Script script) && {
        scripts_.emplace_back(std::move(script));
        return std::move(*this);
    }
    BaseBuilder with_lod_group(LodGroup group) && {
        lod_group_ = std::move(group);
        return std::move(*this);
    }
    BaseBuilder with_tag(std::string tag) && {
        tag_ = std::move(tag);
        return std::move(*this);
    }
    BaseBuilder with_frustum_culling(bool on) && {
        frustum_culling_ = on;
        return std::move(*this);
    }
    BaseBuilder with_cast_shadows(bool on) && {
        cast_shadows_ = on;
        return std::move(*this);
    }
    BaseBuilder with_inv_bind_pose_transform(const glm::mat4& m) && {
        inv_bind_pose_transform_ = m;
        return std::move(*this);
    }

    Base build_base() &&;

private:
    friend class Base;

    std::string name_;
    Transform transform_;
    bool visibility_ = true;
    bool enabled_ = true;
    std::vector<PoolHandle<Node>> children_;
    std::optional<float> lifetime_;
    std::vector<ScriptRecord> scripts_;
    std::optional<LodGroup> lod_group_;
    std::string tag_;
    bool frustum_culling_ = true;
    bool cast_shadows_ = true;
    glm::mat4 inv_bind_pose_transform_{1.0f};
};

}  // namespace quarn
