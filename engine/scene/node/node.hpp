#pragma once
// The node interface every scene node type implements, the Node box the
// graph stores, and the CRTP helper that supplies the boilerplate of a node
// type (type identity, views, clone, dispatch to `describe`).
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include "engine/scene/base.hpp"
#include "engine/scene/bit_mask.hpp"
#include "engine/scene/graph/physics_worlds.hpp"
#include "engine/scene/graph/update_switches.hpp"
#include "foundation/math/bounding_box.hpp"
#include "foundation/math/view_frustum.hpp"
#include "foundation/pool/object_pool.hpp"
#include "foundation/reflect/describe.hpp"
#include "foundation/util/uuid.hpp"

namespace quarn {

class Graph;
class Node;
class Scene;
struct SceneDrawingContext;
namespace sound {
class SoundContext;
}

// The renderer's record for collecting draw data; defined by the renderer.
struct RenderCollectContext;

// Whether rendering goes on into a node's children.
enum class CollectFlow { Continue, Skip };

struct NodeSyncContext {
    const ObjectPool<Node>& nodes;
    GraphPhysicsWorld& physics;
    GraphPhysicsWorld2D& physics2d;
    sound::SoundContext& sound_context;
    // The running update's switches; absent during transform recomputation.
    const GraphUpdateSwitches* switches = nullptr;
};

struct NodeUpdateContext {
    glm::vec2 frame_size{1.0f};
    float dt = 0.0f;
    // The updated node is taken out of it for the call.
    ObjectPool<Node>& nodes;
    GraphPhysicsWorld& physics;
    GraphPhysicsWorld2D& physics2d;
    sound::SoundContext& sound_context;
};

// The virtual functions follow the interface's slot order: the parts every
// node type offers first, then the node's own operations.
class NodeTrait : public Reflectable, public Visitable {
public:
    // Run-time type identity.
    virtual std::type_index type_id() const = 0;
    // Untyped views of the object.
    virtual void* as_any() = 0;
    virtual const void* as_any() const = 0;
    // Debug text; the alternate form spreads over lines.
    virtual std::string debug_text(bool alternate = false) const = 0;
    virtual const Base& base() const = 0;
    virtual Base& base_mut() = 0;
    virtual Node clone_box() const = 0;
    // Reflection: describe_fields (Reflectable) and the type's full name.
    virtual std::string_view type_name() const = 0;
    // Field-tree form: visit (Visitable).
    // A value of the given type inside the node, or null.
    virtual const void* query_component_ref(std::type_index type) const = 0;
    virtual void* query_component_mut(std::type_index type) = 0;

    // "index:generation name<type> ..." on one line.
    virtual std::string summary() const;
    // The unit cube around the node's origin.
    virtual BoundingBox local_bounding_box() const;
    // The unit cube carried by the global transform (not the local box).
    virtual BoundingBox world_bounding_box() const;
    // The type UUID of the node's constructor registry entry.
    virtual Uuid id() const = 0;
    // After the node left the pool; its descendants are still there.
    virtual void on_removed_from_graph(Graph& graph);
    // When the node is detached from its parent, with the node out of the
    // pool.
    virtual void on_unlink(Graph& graph);
    // Once per tick for every node: push state into the back ends.
    virtual void sync_native(PoolHandle<Node> self, NodeSyncContext& context);
    // Before the new matrix is stored in the node's global transform.
    virtual void on_global_transform_changed(const glm::mat4& new_global_transform, NodeSyncContext& context);
    virtual void on_local_transform_changed(NodeSyncContext& context);
    // False: the graph update removes the node with its subtree.
    virtual bool is_alive() const;
    // Once per tick for every globally enabled node.
    virtual void update(NodeUpdateContext& context);
    virtual CollectFlow collect_render_data(RenderCollectContext& context);
    virtual bool should_be_rendered(const ViewFrustum* frustum, BitMask render_mask) const;
    virtual void debug_draw(SceneDrawingContext& context);
    // A text when the node's setup cannot work.
    virtual std::expected<void, std::string> validate(const Scene& scene) const;

    // False only when sync_native and update do nothing and the node never
    // dies by itself: the graph update then leaves the node alone until it
    // is reported again.
    virtual bool has_work_each_update() const;
    // Of that work, whether sync_native does anything, and whether update or
    // is_alive does: the graph skips a node in a pass it has nothing to do in.
    virtual bool has_sync_work() const;
    virtual bool has_update_work() const;
};

class Node {
public:
    explicit Node(std::unique_ptr<NodeTrait> object) : object_(std::move(object)) {}
    template <std::derived_from<NodeTrait> T>
    static Node make(T value) {
        return Node(std::make_unique<T>(std::move(value)));
    }

    Node(Node&&) noexcept = default;
    Node& operator=(Node&&) noexcept = default;

    NodeTrait& operator*() { return *object_; }
    const NodeTrait& operator*() const { return *object_; }
    NodeTrait* operator->() { return object_.get(); }
    const NodeTrait* operator->() const { return object_.get(); }

    const Base& base() const { return object_->base(); }
    Base& base_mut() { return object_->base_mut(); }

    // The object when it is exactly a T.
    template <class T>
    T* cast() {
        return object_->type_id() == typeid(T) ? static_cast<T*>(object_->as_any()) : nullptr;
    }
    template <class T>
    const T* cast() const {
        return object_->type_id() == typeid(T) ? static_cast<const T*>(object_->as_any()) : nullptr;
    }
    template <class T>
    T* query_component() {
        return static_cast<T*>(object_->query_component_mut(typeid(T)));
    }
    template <class T>
    const T* query_component() const {
        return static_cast<const T*>(object_->query_component_ref(typeid(T)));
    }

    Node clone() const { return object_->clone_box(); }
    std::unique_ptr<NodeTrait> into_box() && { return std::move(object_); }

    // "Node(...)" around the object's debug text.
    std::string debug_text(bool alternate = false) const;

    // Links a node copied out of a model resource to its counterpart there;
    // every inheritable value of the node then follows the model.
    void set_inheritance_data(PoolHandle<Node> original_handle, ResourceHandle<Model> model);

    // Reflection and the field tree go to the object.
    void describe_fields(Describer& d) { object_->describe_fields(d); }
    VisitResult visit(std::string_view name, FieldVisitor& v) { return object_->visit(name, v); }

private:
    std::unique_ptr<NodeTrait> object_;
};

// The Base of a node type: its `base` member, or what its `node_base()`
// gives when the Base sits deeper (lights keep it inside their BaseLight).
template <class D>
auto& node_base_of(D& node) {
    if constexpr (requires { node.node_base(); }) return node.node_base();
    else return node.base;
}

namespace node_detail {
// True for a pointer to a member function that NodeTrait itself declares:
// `&Derived::f` names the class that last overrode f.
template <class F>
inline constexpr bool declared_by_trait = false;
template <class R, class... A>
inline constexpr bool declared_by_trait<R (NodeTrait::*)(A...)> = true;
template <class R, class... A>
inline constexpr bool declared_by_trait<R (NodeTrait::*)(A...) const> = true;
}  // namespace node_detail

// The boilerplate of a node type. Derived provides `Base base` (or
// `node_base()`),
// `static constexpr std::string_view TYPE_NAME` (the full type name),
// `static Uuid type_uuid()` and `void describe(Describer&)`.
template <class Derived>
class NodeImpl : public NodeTrait {
public:
    std::type_index type_id() const override { return typeid(Derived); }
    void* as_any() override { return self(); }
    const void* as_any() const override { return self(); }
    std::string debug_text(bool alternate = false) const override {
        std::string_view name = Derived::TYPE_NAME;
        if (auto p = name.rfind("::"); p != std::string_view::npos) name.remove_prefix(p + 2);
        return std::string(name) + (alternate ? " {\n    base: " : " { base: ") + node_base_of(*self()).debug_text() +
               (alternate ? ",\n}" : " }");
    }
    const Base& base() const override { return node_base_of(*self()); }
    Base& base_mut() override { return node_base_of(*self()); }
    Node clone_box() const override { return Node(std::make_unique<Derived>(*self())); }
    std::string_view type_name() const override { return Derived::TYPE_NAME; }
    void describe_fields(Describer& d) override { self()->describe(d); }
    VisitResult visit(std::string_view name, FieldVisitor& v) override { return visit_described(*self(), name, v); }
    const void* query_component_ref(std::type_index type) const override {
        return type == typeid(Derived) ? self() : nullptr;
    }
    void* query_component_mut(std::type_index type) override { return type == typeid(Derived) ? self() : nullptr; }
    Uuid id() const override { return Derived::type_uuid(); }
    bool has_work_each_update() const override {
        return !(node_detail::declared_by_trait<decltype(&Derived::sync_native)> &&
                 node_detail::declared_by_trait<decltype(&Derived::update)> &&
                 node_detail::declared_by_trait<decltype(&Derived::is_alive)>);
    }
    bool has_sync_work() const override {
        return !node_detail::declared_by_trait<decltype(&Derived::sync_native)>;
    }
    bool has_update_work() const override {
        return !(node_detail::declared_by_trait<decltype(&Derived::update)> &&
                 node_detail::declared_by_trait<decltype(&Derived::is_alive)>);
    }

private:
    Derived* self() { return static_cast<Derived*>(this); }
    const Derived* self() const { return static_cast<const Derived*>(this); }
};

}  // namespace quarn
