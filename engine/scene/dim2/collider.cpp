/*
 * Keeps one native 2D collider in step with a scene node's fields. sync_native is the hub: it
 * removes the native collider of a disabled node, calls create when there is no handle yet, and
 * otherwise lets push_changes send the marked values. native_ ties the paths together, since an
 * invalid handle is what sends the next pass to create. The unlink and removal hooks drop the
 * native collider outside that cycle, and validate reports setups that cannot work.
 */
#include "engine/scene/dim2/collider.hpp"

#include <cmath>

#include <fmt/core.h>
#include <glm/gtc/quaternion.hpp>

#include "engine/scene/dim2/rigid_body.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/log.hpp"
#include "foundation/math/matrix.hpp"

namespace quarn::dim2 {

Uuid Collider::type_uuid() {
    static const Uuid id = Uuid::from_literal("2b1659ea-a116-4224-bcd4-7931e3ae3b40");
    return id;
}

NodeConstructor Collider::constructor() {
    return NodeConstructor{
        .variants = {{"Collider", [] { return Node::make(Collider()); }}},
        .default_node = [] { return Node::make(Collider()); },
        .group = "Physics 2D",
        .assembly_name = "quarn-impl",
    };
}

Collider::Collider() { base = BaseBuilder().with_name("Collider 2D").build_base(); }

// Written out by hand so that native_ starts invalid. If the handle were copied, two nodes would
// claim one native collider, and disabling one would remove the other's. A new field has to be
// added to this list, or copies silently lose its value.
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

Collider& Collider::operator=(const Collider& other) {
    // The temporary is an rvalue, so this picks the move assignment and does not call itself.
    // Going through the copy constructor keeps the field list in one place and leaves native_
    // invalid here too.
    if (this != &other) *this = Collider(other);
    return *this;
}

void Collider::describe(Describer& d) {
    d.type(TYPE_NAME,
           meta::Doc{" Collider is a geometric entity that can be attached to a rigid body to allow to participate in "
                     "contact generation, collision response and proximity queries."},
           meta::Assembly{"quarn-impl"});
    // native_ is left out of the described fields: it refers to an object inside a running physics
    // world and is made anew by create.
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

Isometry collider_local_pose(const Base& base) {
    const Transform& t = base.local_transform();
    // glm stores columns, so m[0] is where the local X axis ends up. A quarter turn about Z gives
    // m[0] = (0, 1, 0), and atan2(1, 0) is 90 degrees. A quarter turn about Y gives m[0] = (0, 0,
    // -1): X has no part left in the plane, so there is no angle to read and 0 is used.
    const glm::mat3 m = glm::mat3_cast(t.rotation().get());
    // m20 is row 2, column 0.
    const float angle = std::abs(m[0][2]) >= 1.0f ? 0.0f : std::atan2(m[0][1], m[0][0]);
    return {glm::vec2(t.position().get()), UnitComplex::from_angle(angle)};
}

// Looks at the marks without clearing them; push_changes takes them one by one.
bool Collider::any_marked() const {
    return shape_.needs_sync() || friction_.needs_sync() || density_.needs_sync() || restitution_.needs_sync() ||
           is_sensor_.needs_sync() || collision_groups_.needs_sync() || solver_groups_.needs_sync() ||
           friction_combine_rule_.needs_sync() || restitution_combine_rule_.needs_sync();
}

namespace {

// The matrix from world space to the collider's own frame, built from rotation and translation
// alone. Of the shapes, just the tile map makes use of it.
glm::mat4 owner_inverse(const ObjectPool<Node>& nodes, PoolHandle<Node> self) {
    // An isometry always inverts.
    return try_inverse(isometric_global_transform(nodes, self)).value_or(glm::mat4(1.0f));
}

}  // namespace

void Collider::sync_native(PoolHandle<Node> self, NodeSyncContext& context) {
    PhysicsWorld& world = context.physics2d;
    if (!base.is_globally_enabled()) {
        // This branch runs on every pass while the node is disabled, so native_ may already be
        // invalid. Resetting the handle is what makes a re-enabled node go through create again.
        world.remove_collider(native_);
        native_ = ColliderHandle::invalid();
        return;
    }
    // create reads every field itself, so there is nothing left to push in the same pass.
    if (!native_.is_valid()) {
        create(self, context);
        return;
    }
    // A stale handle stays stale until the node is disabled, unlinked or
    // removed.
    if (any_marked() && world.contains_collider(native_)) push_changes(self, context);
}

// Builds the native collider from the current fields. Each early return leaves native_ invalid, so
// sync_native tries again on the next pass; this is how a collider waits for its body or for a
// tile map still loading.
void Collider::create(PoolHandle<Node> self, NodeSyncContext& context) {
    const Node* parent = context.nodes.try_borrow(base.parent());
    const RigidBody* body = parent ? parent->cast<RigidBody>() : nullptr;
    // The direct parent has to be a 2D rigid body that already has its native body. A body further
    // up the tree does not count.
    if (!body || !body->native_handle().is_valid()) return;
    SharedNativeShape shape = physics::collider_shape_into_native_shape(*shape_, owner_inverse(context.nodes, self),
                                                                        context.nodes);
    if (!shape) return;
    ColliderDesc d;
    d.shape = std::move(shape);
    // Relative to the body, not to the world, because the collider is attached to the parent's
    // body below.
    d.position = collider_local_pose(base);
    d.friction = *friction_;
    d.restitution = *restitution_;
    d.density = *density_;
    d.is_sensor = *is_sensor_;
    d.collision_groups = *collision_groups_;
    d.solver_groups = *solver_groups_;
    d.friction_combine_rule = *friction_combine_rule_;
    d.restitution_combine_rule = *restitution_combine_rule_;
    d.owner = self;
    // Nothing is made on a body handle that went stale; a later pass retries.
    const ColliderHandle h = context.physics2d.insert_collider(d, body->native_handle());
    if (!h.is_valid()) return;
    native_ = h;
    EngineLog::info(fmt::format("Native collider was created for node {}", base.name().view()));
}

void Collider::push_changes(PoolHandle<Node> self, NodeSyncContext& context) {
    PhysicsWorld& world = context.physics2d;
    const ColliderHandle h = native_;
    // Each mark is taken as its value is sent, so an unchanged field costs no call into the world
    // on later passes.
    if (restitution_.take_needs_sync()) world.set_collider_restitution(h, *restitution_);
    if (collision_groups_.take_needs_sync()) world.set_collider_collision_groups(h, *collision_groups_);
    if (solver_groups_.take_needs_sync()) world.set_collider_solver_groups(h, *solver_groups_);
    if (friction_.take_needs_sync()) world.set_collider_friction(h, *friction_);
    if (is_sensor_.take_needs_sync()) world.set_collider_sensor(h, *is_sensor_);
    if (friction_combine_rule_.take_needs_sync()) world.set_collider_friction_combine_rule(h, *friction_combine_rule_);
    if (restitution_combine_rule_.take_needs_sync())
        world.set_collider_restitution_combine_rule(h, *restitution_combine_rule_);
    // Density reaches only colliders built from now on; its mark stays.
    if (shape_.take_needs_sync()) {
        // The shape goes last because a failure here removes the collider, and the setters above
        // need it alive.
        SharedNativeShape shape = physics::collider_shape_into_native_shape(
            *shape_, owner_inverse(context.nodes, self), context.nodes);
        // A missing shape, a refused change or a vanished collider all end the same way: the
        // handle is dropped and create rebuilds from the full set of fields on a later pass. The
        // marks already taken above are therefore no loss.
        if (!shape || !world.set_collider_shape(h, std::move(shape)) || !world.contains_collider(h)) {
            world.remove_collider(h);
            native_ = ColliderHandle::invalid();
        }
    }
}

void Collider::on_local_transform_changed(NodeSyncContext& context) {
    // Sent at once rather than through a mark, since the transform belongs to base and is not one
    // of the fields any_marked looks at.
    context.physics2d.set_collider_position(native_, collider_local_pose(base));
}

void Collider::on_unlink(Graph& graph) {
    // The collider sits on the former parent's body, so it cannot outlive the link. With the
    // handle reset, the next sync looks up the new parent.
    if (graph.physics2d().remove_collider(native_)) native_ = ColliderHandle::invalid();
}

void Collider::on_removed_from_graph(Graph& graph) {
    graph.physics2d().remove_collider(native_);
    native_ = ColliderHandle::invalid();
    EngineLog::info(fmt::format("Native collider 2D was removed for node: {}", base.name().view()));
}

std::expected<void, std::string> Collider::validate(const Scene& scene) const {
    std::string text;
    const Node* parent = scene.graph.try_get(base.parent());
    // Tests the node type alone; whether the body has a native counterpart yet is left to create.
    if (!parent || !parent->cast<RigidBody>())
        text += "2D Collider must be a direct child of a 2D Rigid Body node, otherwise it will not have any effect!";
    // Checks that the handle names a node in the graph, not that the node is of a fitting type.
    // Messages add up, so two bad sources of a triangle mesh give two of them.
    auto check = [&](std::string_view kind, const GeometrySource& source) {
        if (!scene.graph.is_valid_handle(source.handle))
            text += fmt::format("{} shape data handle {} is invalid!", kind, to_string(source.handle));
    };
    if (const auto* trimesh = std::get_if<TrimeshShape>(&*shape_)) {
        for (const auto& source : trimesh->sources) check("Trimesh", source);
    } else if (const auto* field = std::get_if<HeightfieldShape>(&*shape_)) {
        check("Heightfield", field->geometry_source);
    } else if (const auto* map = std::get_if<TileMapShape>(&*shape_)) {
        check("Tile map", map->tile_map);
    }
    // Shapes without source handles reach this point with at most the parent message.
    if (text.empty()) return {};
    return std::unexpected(std::move(text));
}

}  // namespace quarn::dim2
