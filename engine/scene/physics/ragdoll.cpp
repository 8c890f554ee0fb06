/*
 * Moves data between a skeleton and a set of rigid bodies on each update. Ragdoll::update notes
 * whether activation has just happened, runs limb_step over the limb tree from the root, then lets
 * move_character_body handle the character's main body. Poses cross between bone and body as
 * matrices turned into local space, and refresh_subtree recomputes global transforms at once so
 * that deeper limbs work with current values. The first failing limb ends the walk and is logged,
 * but the character step still runs. The character's velocities have to be read before that step,
 * which sets them to zero.
 */
#include "engine/scene/physics/ragdoll.hpp"

#include <fmt/core.h>

#include "engine/scene/physics/collider.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "foundation/log/log.hpp"
#include "foundation/math/matrix.hpp"
#include "foundation/math/nearest_rotation.hpp"

namespace quarn {

void Limb::describe(Describer& d) {
    d.type("quarn_impl::scene::ragdoll::Limb",
           meta::Doc{" A part of ragdoll, that has a physical rigid body, a bone and zero or more children limbs. "
                     "Multiple limbs together forms a ragdoll."});
    d.field("bone", bone,
            meta::Doc{"A handle of a scene node, that is used as a bone in some other scene node (mesh)."});
    d.field("physical_bone", physical_bone, meta::Doc{"A handle to a rigid body scene node."});
    d.field("children", children, meta::Doc{"A set of children limbs."});
}

// Visiting a limb before its children matters to limb_step: a child's bone is placed against its
// parent's global transform, so the parent has to be moved first.
std::expected<void, std::string> Limb::iterate_recursive(
    const std::function<std::expected<void, std::string>(const Limb&)>& step) const {
    if (auto r = step(*this); !r) return r;
    for (const Limb& child : children)
        if (auto r = child.iterate_recursive(step); !r) return r;
    return {};
}

Uuid Ragdoll::type_uuid() {
    static const Uuid id = Uuid::from_literal("f4441683-dcef-472d-9d7d-4adca4579107");
    return id;
}

NodeConstructor Ragdoll::constructor() {
    return NodeConstructor{
        .variants = {{"Ragdoll",
                      [] {
                          Ragdoll r;
                          r.base = BaseBuilder().with_name("Ragdoll").build_base();
                          // Both flags start true, so the first update does not count as an
                          // activation and hands no character velocities to the limbs.
                          r.is_active_ = InheritableValue<bool>(true);
                          r.prev_enabled_ = true;
                          return Node::make(std::move(r));
                      }}},
        .default_node = [] { return Node::make(Ragdoll()); },
        .group = "Physics",
        .assembly_name = "quarn-impl",
    };
}

void Ragdoll::describe(Describer& d) {
    d.type(TYPE_NAME,
           meta::Doc{" Ragdoll is a set of rigid bodies linked with various joints, which can control a set of bones "
                     "of a mesh. Ragdolls are used mostly for body physics. Ragdolls for 30 or more bones are best "
                     "built by a tool that places the limbs, bodies and joints from the skeleton."},
           meta::Assembly{"quarn-impl"});
    // Every item is optional on reading.
    d.field("base", base, meta::Key{"Base"}, meta::Lenient{});
    d.field("character_rigid_body", character_rigid_body_,
            meta::Doc{"A handle to a main rigid body of the character to which this ragdoll belongs to. If set, the "
                      "ragdoll will take control over the collider and will move it together with the root limb."},
            meta::Lenient{});
    d.field("is_active", is_active_,
            meta::Doc{"A flag, that defines whether the ragdoll is active or not. Active ragdoll enables limb rigid "
                      "bodies and takes control over `character_rigid_body` (if set)."},
            meta::Lenient{});
    d.field("root_limb", root_limb_,
            meta::Doc{"Root limb of the ragdoll. Usually it is hips of the body and rest of the limbs are forming "
                      "the rest of the hierarchy."},
            meta::Lenient{});
    d.field("deactivate_colliders", deactivate_colliders_,
            meta::Doc{"A flag, that defines whether the ragdoll will deactivate colliders when it is not active or "
                      "not. This option could be useful if you want to disable physics of limbs while the ragdoll "
                      "is active."},
            meta::Lenient{});
    d.field("prev_enabled", prev_enabled_, meta::Hidden{}, meta::Lenient{});
}

namespace {

using Handle = PoolHandle<Node>;

// The pool's own error text for a handle that names no live node.
std::string lookup_error(const ObjectPool<Node>& nodes, Handle h) {
    if (auto e = nodes.check(h)) return e->describe();
    return {};
}

std::string already_borrowed(Handle h) {
    return fmt::format("The node {} is already borrowed for change.", to_string(h));
}

// Recomputes the global transform, enabled state and visibility of root and the nodes below it.
// The stack yields a parent before its children, because a child multiplies its local matrix with
// the global one already stored on its parent. A handle without a live node is skipped.
void refresh_subtree(NodeUpdateContext& context, Handle root) {
    ObjectPool<Node>& nodes = context.nodes;
    NodeSyncContext sync{nodes, context.physics, context.physics2d, context.sound_context, nullptr};
    std::vector<Handle> stack{root};
    while (!stack.empty()) {
        const Handle h = stack.back();
        stack.pop_back();
        Node* node = nodes.try_borrow(h);
        if (!node) continue;
        const Base& base = node->base();
        const Node* parent = nodes.try_borrow(base.parent());
        const glm::mat4 global =
            (parent ? parent->base().global_transform() : glm::mat4(1.0f)) * base.local_transform().matrix();
        (*node)->on_global_transform_changed(global, sync);
        // Stored only after the node was told: RigidBody::on_global_transform_changed compares the
        // new matrix with the one still stored here and would see no movement if this ran first.
        base.set_global_transform(global);
        base.set_global_enabled(parent ? parent->base().is_globally_enabled() && base.is_enabled()
                                       : base.is_enabled());
        base.set_global_visibility(parent ? parent->base().global_visibility() && base.visibility()
                                          : base.visibility());
        stack.insert(stack.end(), base.children().rbegin(), base.children().rend());
    }
}

// Reaches only colliders that are direct children of the body; other nodes are passed over.
void set_limb_sensors(ObjectPool<Node>& nodes, const Base& body, bool is_sensor) {
    for (Handle child : body.children()) {
        Node* node = nodes.try_borrow(child);
        if (Collider* collider = node ? node->cast<Collider>() : nullptr) collider->set_is_sensor(is_sensor);
    }
}

}  // namespace

// Syncs one limb in the direction that is_active_ gives. The activation argument holds a value
// only in the update that switched the ragdoll on while a character body was found. An error does
// not undo earlier steps: a limb whose bone is missing may already have a new body type.
std::expected<void, std::string> Ragdoll::limb_step(const Limb& limb, const std::optional<Velocities>& activation,
                                                    NodeUpdateContext& context) {
    ObjectPool<Node>& nodes = context.nodes;
    Node* body_node = nodes.try_borrow(limb.physical_bone);
    if (!body_node) return std::unexpected(lookup_error(nodes, limb.physical_bone));
    RigidBody* body = body_node->query_component<RigidBody>();
    if (!body)
        return std::unexpected(fmt::format("The node {} is not a rigid body.", to_string(limb.physical_bone)));
    // The body is in hand for change: the bone and its parent must be other nodes.
    auto look_up = [&](Handle h) -> std::expected<Node*, std::string> {
        if (h == limb.physical_bone) return std::unexpected(already_borrowed(h));
        Node* node = nodes.try_borrow(h);
        if (!node) return std::unexpected(lookup_error(nodes, h));
        return node;
    };

    if (*is_active_) {
        if (activation) {
            body->set_lin_vel(activation->lin);
            body->set_ang_vel(activation->ang);
        }
        // Tested first, so a body that is already dynamic is not marked as changed on each update.
        if (body->body_type() != RigidBodyType::Dynamic) body->set_body_type(RigidBodyType::Dynamic);
        if (*deactivate_colliders_) set_limb_sensors(nodes, body->base, false);
        auto bone = look_up(limb.bone);
        if (!bone) return std::unexpected(bone.error());
        auto parent = look_up((*bone)->base().parent());
        if (!parent) return std::unexpected(parent.error());
        // The bone's local pose is inverse(parent) * body: a parent at (0,1,0) and a body at
        // (0,3,0), both unrotated, give (0,2,0). If the parent matrix has no inverse, the identity
        // is used and the body's global pose is taken as it is.
        const glm::mat4 inverse = try_inverse((*parent)->base().global_transform()).value_or(glm::mat4(1.0f));
        const glm::mat4 local = inverse * body->base.global_transform();
        Transform& t = (*bone)->base_mut().local_transform_mut();
        t.set_position(glm::vec3(local[3]));
        // Both extra rotations become the identity, so the rotation set below is the bone's whole
        // local turn. The body's matrix already holds the full turn, and anything left here would
        // be added to it.
        t.set_pre_rotation(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
        t.set_post_rotation(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
        t.set_rotation(nearest_rotation(glm::mat3(local)));
        // The child limbs come next and must see the moved bones.
        refresh_subtree(context, limb.bone);
        return {};
    }

    body->set_body_type(RigidBodyType::KinematicPositionBased);
    body->set_lin_vel(glm::vec3(0.0f));
    body->set_ang_vel(glm::vec3(0.0f));
    if (*deactivate_colliders_) set_limb_sensors(nodes, body->base, true);
    const glm::mat4 inverse = try_inverse(base.global_transform()).value_or(glm::mat4(0.0f));
    auto bone = look_up(limb.bone);
    if (!bone) return std::unexpected(bone.error());
    // The bone's pose is taken relative to the ragdoll node, which suits a body whose parent is
    // the ragdoll. With the ragdoll at (5,0,0) and the bone at (5,2,0), unrotated, the body goes
    // to (0,2,0).
    const glm::mat4 local = inverse * (*bone)->base().global_transform();
    Transform& t = body->base.local_transform_mut();
    t.set_position(glm::vec3(local[3]));
    t.set_rotation(nearest_rotation(glm::mat3(local)));
    return {};
}

// Runs after the walk so that an active ragdoll passes on the root bone's new position. Without a
// root bone or a character body it does nothing. While inactive it sets the body to dynamic on
// each update, so another type chosen elsewhere does not last.
void Ragdoll::move_character_body(NodeUpdateContext& context) {
    ObjectPool<Node>& nodes = context.nodes;
    const Node* root_bone = nodes.try_borrow(root_limb_->bone);
    Node* character = nodes.try_borrow(*character_rigid_body_);
    RigidBody* body = character ? character->query_component<RigidBody>() : nullptr;
    if (!root_bone || !body) return;
    if (*is_active_) {
        body->set_lin_vel(glm::vec3(0.0f));
        body->set_ang_vel(glm::vec3(0.0f));
        body->base.local_transform_mut().set_position(root_bone->base().global_position());
        body->set_body_type(RigidBodyType::KinematicPositionBased);
    } else {
        body->set_body_type(RigidBodyType::Dynamic);
    }
}

void Ragdoll::update(NodeUpdateContext& context) {
    std::optional<Velocities> activation;
    // Holds only in the first update after switching on. A character moving at (3,0,0) then gives
    // that linear velocity to the limbs the walk reaches.
    if (*is_active_ && !prev_enabled_) {
        const Node* character = context.nodes.try_borrow(*character_rigid_body_);
        if (const RigidBody* body = character ? character->query_component<RigidBody>() : nullptr)
            activation = Velocities{body->lin_vel(), body->ang_vel()};
    }
    // Set before the walk and whatever its outcome, so a failed activation does not hand over
    // velocities again in the next update.
    prev_enabled_ = *is_active_;
    const auto walked = root_limb_->iterate_recursive(
        [&](const Limb& limb) { return limb_step(limb, activation, context); });
    if (!walked) EngineLog::err("Operation failed! Reason: " + walked.error());
    move_character_body(context);
}

}  // namespace quarn
