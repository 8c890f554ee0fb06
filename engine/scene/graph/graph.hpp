#pragma once
// A scene's nodes: a generational pool organised as one tree under a root,
// with everything the nodes of one scene share (physics worlds, sound
// context, the channels on which nodes report, node events). Used only by
// the thread that owns the scene.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include "engine/scene/base.hpp"
#include "engine/scene/graph/lightmap.hpp"
#include "engine/scene/graph/node_handle_map.hpp"
#include "engine/scene/graph/physics_worlds.hpp"
#include "engine/scene/graph/sound_context.hpp"
#include "engine/scene/graph/update_switches.hpp"
#include "engine/scene/node/node.hpp"
#include "foundation/pool/object_pool.hpp"
#include "foundation/sync/channel.hpp"
#include "foundation/util/dynamic_user_data.hpp"
#include "foundation/util/fx_hash.hpp"

namespace quarn {

struct GraphEvent {
    enum class Kind { Added, Removed };
    Kind kind{};
    PoolHandle<Node> node;
    bool operator==(const GraphEvent&) const = default;
};

struct GraphEventBroadcaster {
    std::vector<Sender<GraphEvent>> senders;

    // In list order; a sender whose receiver is gone is dropped.
    void broadcast(GraphEvent event);
};

struct GraphPerformanceStatistics {
    // Node messages and subtree recomputation.
    std::chrono::nanoseconds hierarchical_properties_time{0};
    std::chrono::nanoseconds sync_time{0};
    GraphPhysicsStatistics physics;
    GraphPhysicsStatistics physics2d;
    std::chrono::nanoseconds sound_update_time{0};
};

class Graph {
public:
    using Handle = PoolHandle<Node>;

    // No root and no nodes; the first node added becomes the root.
    Graph();
    // A one-to-one copy: every node at its source's handle. The copy has new
    // channels, empty physics worlds with the source's settings, a deep copy
    // of the sound context, no event subscribers and zero statistics. Stops
    // with "The handle must be valid!" for a graph without a root.
    Graph clone() const;
    // The same, also filling `map` with source -> copy (h -> h) entries.
    Graph clone(NodeHandleRemap& map) const;
    // A graph whose first record (0:1) is the given root, connected but not
    // announced: no Added event and no script messages.
    static Graph with_root(Node root);

    Graph(Graph&&) noexcept = default;
    Graph& operator=(Graph&&) noexcept = default;

    Handle root() const { return root_; }
    const ObjectPool<Node>& pool() const { return pool_; }
    // Direct pool access for code that takes nodes out and puts them back;
    // the graph's invariants are the caller's to keep. A node put into a
    // slot this way is synced and updated only once it is reported, and
    // another type put there is taken for the one it replaced until then.
    ObjectPool<Node>& pool_mut() { return pool_; }
    // Nodes that came into this graph holding script records, so far.
    std::uint64_t scripted_arrivals() const { return scripted_arrivals_; }

    // Stops with "The handle must be valid!" for a handle naming no live
    // node.
    Node& operator[](Handle h) { return pool_.borrow(h); }
    const Node& operator[](Handle h) const { return pool_.borrow(h); }
    Node* try_get(Handle h) { return pool_.try_borrow(h); }
    const Node* try_get(Handle h) const { return pool_.try_borrow(h); }
    bool is_valid_handle(Handle h) const { return pool_.is_valid_handle(h); }
    std::optional<std::string> node_name(Handle h) const;

    // At the pool's next free handle.
    Handle add_node(Node node);
    // Exactly at `handle`: the node goes under the root (or becomes it), its
    // listed children (already in this graph) are linked under it, Added is
    // broadcast, its scripts are announced and it is connected.
    void add_node_at_handle(Node node, Handle handle);
    // Makes `child` the last child of `parent`. Refuses to link a node under
    // itself or its own descendant.
    void link_nodes(Handle child, Handle parent);
    // Detaches the node from its parent; on_unlink runs even without one.
    void isolate_node(Handle node);
    // Removes the node and its subtree, depth first, parent before children,
    // the last child's subtree first. The root cannot be removed.
    void remove_node(Handle node);

    // A plugin reload keeps a node's slot while the node is away: the node
    // leaves its parent (on_unlink), its slot stays reserved under its
    // handle, its instance id is forgotten and it hears
    // on_removed_from_graph. Its own children keep naming it as parent.
    struct ReservedNode {
        PoolTicket ticket;
        Node node;
        Handle parent;
        std::size_t child_position = 0;
    };
    ReservedNode take_out_reserved(Handle node);
    // Back into its reserved slot, connected, at its former place among the
    // children of its former parent (last when that parent has fewer
    // children now, none when the parent is gone), its instance id known
    // again. Gives the node's handle.
    Handle put_back_reserved(PoolTicket ticket, Node node, Handle parent, std::size_t child_position);
    // The slot of a node that will not come back becomes free; children
    // that still name it as parent go under the root.
    void release_reserved(PoolTicket ticket);

    glm::mat4 local_transform_no_scale(Handle node) const;
    // From the root down; does not read the cached global transforms.
    glm::mat4 global_transform_no_scale(Handle node) const;
    glm::quat global_rotation(Handle node) const;

    // Appends the indented text tree below the node.
    void recursive_summary(std::size_t depth, Handle node, std::string& out) const;
    std::string debug_text() const;

    // One tick: change reports, subtree recomputation, sync, physics steps,
    // sound statistics, per-node update with lifetimes and removal.
    void update(glm::vec2 frame_size, float dt, GraphUpdateSwitches switches);
    void update_global_transform_recursively(Handle node);
    void update_visibility_recursively(Handle node);
    void update_enabled_flag_recursively(Handle node);
    // Transform, enabled flag, then visibility.
    void update_hierarchical_data_recursively(Handle node);
    void update_node(Handle node, glm::vec2 frame_size, float dt, bool remove_dead_nodes);

    // Copies the subtree at `node` into `destination` at the same handles,
    // each child linked under its copied parent in order; the map gets h -> h
    // for every copied node. Gives `node`.
    Handle copy_node_raw(Handle node, Graph& destination, NodeHandleRemap& map) const;

    // Region "Graph" of the scene file. Reading needs an empty pool and a
    // SerializationContext in the visitor's environment, and checks the
    // tree read (root, parents and children name live nodes, one tree
    // without cycles).
    VisitResult visit(std::string_view name, FieldVisitor& v);

    // After a read: connects every node, links instances to their model
    // resources and lets their unchanged values follow the models, brings
    // instances in line with their models, and re-applies the light map.
    void resolve();

    // Reflection: pool, user data, the two physics worlds, the light map and
    // the instance-id index; the stored form is visit's, not this list's.
    void describe(Describer& d);

    GraphPhysicsWorld& physics() { return physics_; }
    const GraphPhysicsWorld& physics() const { return physics_; }
    GraphPhysicsWorld2D& physics2d() { return physics2d_; }
    const GraphPhysicsWorld2D& physics2d() const { return physics2d_; }
    sound::SoundContext& scene_sound_context() { return sound_context_; }
    // The sound engine's context (registered with the sound engine).
    const quarn_sound::SoundContext& sound_context() const { return sound_context_.native(); }
    const GraphPerformanceStatistics& performance_statistics() const { return performance_statistics_; }
    GraphEventBroadcaster& event_broadcaster() { return event_broadcaster_; }
    std::optional<DynamicUserData>& user_data() { return user_data_; }
    const std::optional<DynamicUserData>& user_data() const { return user_data_; }
    const FxHashMap<SceneNodeId, Handle>& instance_id_map() const { return instance_id_map_; }
    std::optional<Lightmap>& lightmap() { return lightmap_; }
    const std::optional<Lightmap>& lightmap() const { return lightmap_; }

    const Sender<NodeMessage>& message_sender() const { return message_sender_; }
    const Sender<NodeScriptMessage>& script_message_sender() const { return script_message_sender_; }
    Receiver<NodeScriptMessage>& script_message_receiver() { return script_message_receiver_; }

private:
    struct Channels;
    explicit Graph(Channels channels);

    NodeSyncContext sync_context(const GraphUpdateSwitches* switches);
    // A send on the graph's own channels cannot fail while it lives.
    void send_message(NodeMessage message);
    // The flags reported this update on the node's ancestors.
    std::uint8_t reported_above(Handle node);
    std::uint8_t& mark_of(Handle node);
    // Whether the update visits the slot: its node may have work, or it has
    // not been looked at since it came. Slots past the bits count as busy.
    bool is_busy(std::uint32_t index) const;
    void set_busy(std::uint32_t index, bool busy);
    // A node came into the slot: busy, its passes not known yet.
    void set_arrived(std::uint32_t index);
    // The passes of the slot's node (WORK_* bits), or 0 when not known.
    std::uint8_t work_at(std::uint32_t index) const { return index < work_.size() ? work_[index] : 0; }
    // Records the node's passes for its slot and whether it is busy; gives them.
    std::uint8_t note_work(std::uint32_t index, const Node& node);
    // The first busy slot at or after `index`, or the record count.
    std::uint32_t next_busy(std::uint32_t index) const;
    // Patches the listed meshes' surface data and binds their light map
    // textures; entries that do not fit are skipped with a warning.
    void apply_lightmap();

    Handle root_;
    ObjectPool<Node> pool_;
    std::vector<Handle> traversal_stack_;
    std::optional<DynamicUserData> user_data_;
    GraphPhysicsWorld physics_;
    GraphPhysicsWorld2D physics2d_;
    sound::SoundContext sound_context_;
    GraphPerformanceStatistics performance_statistics_;
    GraphEventBroadcaster event_broadcaster_;
    std::optional<Lightmap> lightmap_;
    Sender<NodeScriptMessage> script_message_sender_;
    Receiver<NodeScriptMessage> script_message_receiver_;
    Sender<NodeMessage> message_sender_;
    Receiver<NodeMessage> message_receiver_;
    FxHashMap<SceneNodeId, Handle> instance_id_map_;
    std::uint64_t scripted_arrivals_ = 0;

    // Scratch of the update, kept for their capacity.
    std::vector<std::uint8_t> marks_;
    std::vector<NodeMessage> message_batch_;
    // Reported nodes in message order, each once.
    std::vector<Handle> roots_;
    std::vector<Handle> walk_stack_;
    struct TransformStep {
        Handle node;
        Handle lister;
        const glm::mat4* lister_global = nullptr;
    };
    std::vector<TransformStep> transform_stack_;
    // One bit per slot, for is_busy.
    std::vector<std::uint64_t> busy_;
    // One byte per slot, for work_at.
    std::vector<std::uint8_t> work_;
};

// Local matrix of position and the three rotations only.
glm::mat4 isometric_local_transform(const ObjectPool<Node>& nodes, PoolHandle<Node> node);
glm::mat4 isometric_global_transform(const ObjectPool<Node>& nodes, PoolHandle<Node> node);

}  // namespace quarn
