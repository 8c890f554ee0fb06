/*
 * Keeps a collider node and its counterpart in the physics world in step. The node's properties
 * are the source of truth; `native_` is only a handle to what was built from them. `sync_native`
 * decides on each call whether to remove, create or update that counterpart, and the property
 * marks tell it which values to send. Transform changes, unlinking and removal from the graph come
 * in through their own hooks. A failed creation leaves the handle invalid, which is what makes the
 * next sync try again.
 */
#include "engine/scene/physics/collider.hpp"

#include <fmt/core.h>

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/math/matrix.hpp"

namespace quarn {

Uuid Collider::type_uuid() {
    static const Uuid id = Uuid::from_literal("bfaa2e82-9c19-4b99-983b-3bc115744a1d");
    return id;
}

NodeConstructor Collider::constructor() {
    return NodeConstructor{
        .variants = {{"Collider",
                      [] {
                          return ColliderBuilder(BaseBuilder().with_name("Collider"))
                              .with_shape(CuboidShape{glm::vec3(0.5f)})
                              .build_node();
                      }}},
        .default_node = [] { return Node::make(Collider()); },
        .group = "Physics",
        .assembly_name = "quarn-impl",
    };
}

// Copies every property but not the handle: two nodes sharing one native collider would overwrite
// and remove each other's. The copy gets its own at its first successful sync.
Collider::Collider(const Collider& other)
    : NodeImpl<Collider>(other),
      base(other.base),
      shape_(other.shape_),
      friction_(other.friction_),
      density_(other.density_),
      restitution_(other.restitution_),
      is_sensor_(other.is_sensor_),
      collision_groups_(other.collision_groups_),
      solver_groups_(other.solver_groups_),
      friction_combine_rule_(other.friction_combine_rule_),
      restitution_combine_rule_(other.restitution_combine_rule_),
      native_(ColliderHandle::invalid()) {}

// Goes through a temporary so that the copy constructor's rule for the handle holds here too.
Collider& Collider::operator=(const Collider& other) {
    if (this != &other) *this = Collider(other);
    return *this;
}

void Collider::describe(Describer& d) {
    d.type(TYPE_NAME,
           meta::Doc{" Collider is a geometric entity that can be attached to a rigid body to allow participate it "
                     "participate in contact generation, collision response and proximity queries."},
           meta::Assembly{"quarn-impl"});
    d.field("base", base, meta::Key{"Base"});
    d.field("shape", shape_);
    d.field("friction", friction_, meta::Min{0.0}, meta::Step{0.05});
    d.field("density", density_);
    d.field("restitution", restitution_, meta::Min{0.0}, meta::Step{0.05});
    d.field("is_sensor", is_sensor_);
    d.field("collision_groups", collision_groups_);
    d.field("solver_groups", solver_groups_);
    d.field("friction_combine_rule", friction_combine_rule_);
    d.field("restitution_combine_rule", restitution_combine_rule_);
}

// Has to name every property that `push_changes` sends; one left out here would wait until some
// other property was marked.
bool Collider::any_marked() const {
    return shape_.needs_sync() || friction_.needs_sync() || density_.needs_sync() || restitution_.needs_sync() ||
           is_sensor_.needs_sync() || collision_groups_.needs_sync() || solver_groups_.needs_sync() ||
           friction_combine_rule_.needs_sync() || restitution_combine_rule_.needs_sync();
}

namespace {

// The parent is the rigid body, so the local transform is already the pose relative to the body.
// Scale is not part of it.
NativePose local_pose(const Base& base) {
    const Transform& t = base.local_transform();
    return {t.position().get(), t.rotation().get()};
}

}  // namespace

// The order matters: a disabled node is dealt with first, then a stale handle is dropped so that
// creation can follow in the same call, and only a live collider receives property changes.
void Collider::sync_native(PoolHandle<Node> self, NodeSyncContext& context) {
    PhysicsWorld& world = context.physics;
    // Global enablement counts, so disabling an ancestor removes the collider as well. Once
    // enabled again, the node takes the creation path below.
    if (!base.is_globally_enabled()) {
        if (native_.is_valid()) world.remove_collider(native_, false);
        native_ = ColliderHandle::invalid();
        return;
    }
    if (native_.is_valid() && !world.contains_collider(native_)) {
        // The library collider went with its body: make a new one.
        native_ = ColliderHandle::invalid();
    }
    if (!native_.is_valid()) {
        create(self, context);
        return;
    }
    if (any_marked()) push_changes(self, context);
}

// Builds the native collider from the current properties. Every early return leaves `native_`
// invalid, so creation is attempted again at the next sync.
void Collider::create(PoolHandle<Node> self, NodeSyncContext& context) {
    // Only the direct parent is asked for a body; one further up the hierarchy does not count. The
    // body must also have its native side before a collider can be attached.
    const Node* parent = context.nodes.try_borrow(base.parent());
    const RigidBody* body = parent ? parent->query_component<RigidBody>() : nullptr;
    if (!body || !body->native_handle().is_valid()) return;
    // The shape conversion receives this inverse along with the node pool, since some shapes take
    // their geometry from other nodes.
    const std::optional<glm::mat4> inverse = try_inverse(isometric_global_transform(context.nodes, self));
    if (!inverse) invariant_failed("Collider: the isometric global transform must be invertible, node {}", to_string(self));
    SharedNativeShape shape = collider_shape_into_native_shape(*shape_, *inverse, self, context.nodes);
    // No shape could be made from the current description; the node then stays without a collider.
    if (!shape) return;
    NativeColliderDesc d;
    d.shape = std::move(shape);
    d.position = local_pose(base);
    d.friction = *friction_;
    d.restitution = *restitution_;
    d.density = *density_;
    d.is_sensor = *is_sensor_;
    d.collision_groups = *collision_groups_;
    d.solver_groups = *solver_groups_;
    d.friction_combine_rule = *friction_combine_rule_;
    d.restitution_combine_rule = *restitution_combine_rule_;
    // Stores the node's handle with the native collider, so that code holding the collider can
    // find its node.
    d.user_data = NativeUserData::from_node(self);
    // Nothing is made on a body handle that went stale; a later update retries.
    const ColliderHandle h = context.physics.insert_collider(d, body->native_handle());
    if (!h.is_valid()) return;
    // Stored only after the insertion succeeded, so a valid handle stands for a collider that was
    // really made.
    native_ = h;
    EngineLog::info(fmt::format("Native collider was created for node {}", base.name().view()));
}

// Sends only the marked properties. `take_needs_sync` reads and clears a mark in one step, so each
// change goes out once. Needs a live `native_`, which `sync_native` has checked.
void Collider::push_changes(PoolHandle<Node> self, NodeSyncContext& context) {
    PhysicsWorld& world = context.physics;
    const ColliderHandle h = native_;
    if (restitution_.take_needs_sync()) world.set_collider_restitution(h, *restitution_);
    if (collision_groups_.take_needs_sync()) world.set_collider_collision_groups(h, *collision_groups_);
    if (solver_groups_.take_needs_sync()) world.set_collider_solver_groups(h, *solver_groups_);
    if (friction_.take_needs_sync()) world.set_collider_friction(h, *friction_);
    if (is_sensor_.take_needs_sync()) world.set_collider_sensor(h, *is_sensor_);
    if (friction_combine_rule_.take_needs_sync()) world.set_collider_friction_combine_rule(h, *friction_combine_rule_);
    if (restitution_combine_rule_.take_needs_sync())
        world.set_collider_restitution_combine_rule(h, *restitution_combine_rule_);
    if (density_.take_needs_sync()) world.set_collider_density(h, *density_);
    // Handled last because a failed rebuild removes the collider, and the setters above still need
    // the handle `h`.
    if (shape_.take_needs_sync()) {
        // Unlike in `create`, a transform without an inverse is not fatal here: the conversion is
        // given a zero matrix instead.
        const glm::mat4 inverse =
            try_inverse(isometric_global_transform(context.nodes, self)).value_or(glm::mat4(0.0f));
        if (SharedNativeShape shape = collider_shape_into_native_shape(*shape_, inverse, self, context.nodes)) {
            world.set_collider_shape(h, std::move(shape));
        } else {
            // Without a usable shape the old one must not stay in the world. With the handle
            // invalid, later syncs go through `create`, which picks up the shape once it can be
            // built.
            world.remove_collider(h, false);
            native_ = ColliderHandle::invalid();
        }
    }
}

// Nothing is lost when there is no collider yet, because `create` reads the pose at that moment.
void Collider::on_local_transform_changed(NodeSyncContext& context) {
    if (native_.is_valid()) context.physics.set_collider_position(native_, local_pose(base));
}

// The collider is attached to the former parent's body, so it has to go. After a removal the next
// sync looks up the new parent and creates afresh; if nothing was removed, the handle stays and
// `sync_native` checks it.
void Collider::on_unlink(Graph& graph) {
    if (graph.physics().remove_collider(native_, false)) native_ = ColliderHandle::invalid();
}

// Clears the handle whatever the removal returned, since it has no meaning outside this graph's
// physics world.
void Collider::on_removed_from_graph(Graph& graph) {
    graph.physics().remove_collider(native_, false);
    native_ = ColliderHandle::invalid();
    EngineLog::info(fmt::format("Native collider was removed for node: {}", base.name().view()));
}

// Gathers all problems into one text instead of stopping at the first; an empty text means the
// node is valid.
std::expected<void, std::string> Collider::validate(const Scene& scene) const {
    std::string text;
    const Node* parent = scene.graph.try_get(base.parent());
    if (!parent || !parent->query_component<RigidBody>())
        text += "3D Collider must be a direct child of a 3D Rigid Body node, otherwise it will not have any effect!";
    auto check = [&](std::string_view kind, const GeometrySource& source) {
        if (!scene.graph.is_valid_handle(source.handle))
            text += fmt::format("{} data source {} handle is invalid!", kind, to_string(source.handle));
    };
    // Only these three shapes refer to other nodes for their geometry; the rest have no handle to
    // check.
    if (const auto* trimesh = std::get_if<TrimeshShape>(&*shape_)) {
        for (const auto& source : trimesh->sources) check("Trimesh", source);
    } else if (const auto* field = std::get_if<HeightfieldShape>(&*shape_)) {
        check("Heightfield", field->geometry_source);
    } else if (const auto* poly = std::get_if<ConvexPolyhedronShape>(&*shape_)) {
        check("Polyhedron", poly->geometry_source);
    }
    if (text.empty()) return {};
    return std::unexpected(std::move(text));
}

// Consumes the builder: base and shape are moved out, so it can be used only once. No native
// collider is made here; that waits for a sync in a graph.
Collider ColliderBuilder::build_collider() && {
    Collider c;
    c.base = std::move(base_builder_).build_base();
    c.shape_ = InheritableValue<ColliderShape>(std::move(shape_));
    c.friction_ = InheritableValue<float>(friction_);
    c.density_ = InheritableValue<std::optional<float>>(density_);
    c.restitution_ = InheritableValue<float>(restitution_);
    c.is_sensor_ = InheritableValue<bool>(is_sensor_);
    c.collision_groups_ = InheritableValue<InteractionGroups>(collision_groups_);
    c.solver_groups_ = InheritableValue<InteractionGroups>(solver_groups_);
    c.friction_combine_rule_ = InheritableValue<CoefficientCombineRule>(friction_combine_rule_);
    c.restitution_combine_rule_ = InheritableValue<CoefficientCombineRule>(restitution_combine_rule_);
    return c;
}

PoolHandle<Node> ColliderBuilder::build(Graph& graph) && { return graph.add_node(std::move(*this).build_node()); }

}  // namespace quarn
