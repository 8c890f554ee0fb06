// The world's joint operations on its library layer.
#include "engine/scene/physics/physics_backend.hpp"

namespace quarn {

ImpulseJointHandle PhysicsWorld::insert_joint(const NativeJointDesc& desc, RigidBodyHandle body1,
                                              RigidBodyHandle body2, PoolHandle<Node> node) {
    return backend_->insert_joint(desc, body1, body2, node);
}

// The map check compares whole handles, index and generation, so a node whose map entry now names
// a newer joint fails it and stops the program.
bool PhysicsWorld::remove_joint(ImpulseJointHandle h) {
    const JointRecord* j = backend_->joint(h);
    // A handle naming no joint leaves before the map check, so removing the same joint twice
    // answers false and does not trip the assertion.
    if (!j) return false;
    // Every joint a node inserted is in the map both ways.
    if (j->node.is_some() && joint_of_node(j->node) != h)
        stop("assertion failed: self.joints.map.remove_by_key(&handle).is_some()");
    // Comes last because the check above still reads the node through the record.
    return backend_->remove_joint(h);
}

bool PhysicsWorld::contains_joint(ImpulseJointHandle h) const { return backend_->joint(h) != nullptr; }
std::size_t PhysicsWorld::joint_count() const { return backend_->joints_.alive_count(); }

// A node without a joint gives the all-ones handle, so callers test is_valid().
ImpulseJointHandle PhysicsWorld::joint_of_node(PoolHandle<Node> node) const {
    auto it = backend_->joint_nodes_.find(node);
    return it == backend_->joint_nodes_.end() ? ImpulseJointHandle::invalid() : it->second;
}

// An empty optional means no such joint; a joint inserted without a node gives a filled optional
// holding a none handle.
std::optional<PoolHandle<Node>> PhysicsWorld::node_of_joint(ImpulseJointHandle h) const {
    const JointRecord* j = backend_->joint(h);
    if (!j) return std::nullopt;
    return j->node;
}

std::optional<NativeJointState> PhysicsWorld::joint_state(ImpulseJointHandle h) const {
    const JointRecord* j = backend_->joint(h);
    if (!j) return std::nullopt;
    return NativeJointState{j->desc, j->body1, j->body2, j->node};
}

bool PhysicsWorld::set_joint_desc(ImpulseJointHandle h, const NativeJointDesc& desc) {
    JointRecord* j = backend_->joint(h);
    if (!j) return false;
    j->desc = desc;
    // The call receives only the record, so the new description has to be stored in it first.
    backend_->attach_constraint(*j);
    return true;
}

bool PhysicsWorld::set_joint_body1(ImpulseJointHandle h, RigidBodyHandle body) {
    JointRecord* j = backend_->joint(h);
    if (!j) return false;
    backend_->set_joint_body(h, *j, j->body1, body);
    return true;
}

bool PhysicsWorld::set_joint_body2(ImpulseJointHandle h, RigidBodyHandle body) {
    JointRecord* j = backend_->joint(h);
    if (!j) return false;
    backend_->set_joint_body(h, *j, j->body2, body);
    return true;
}

bool PhysicsWorld::set_joint_motor(ImpulseJointHandle h, std::size_t axis, const NativeJointMotor& motor) {
    JointRecord* j = backend_->joint(h);
    // Axes run from 0 to 5; axis 6 answers false just as a dead handle does. The null test comes
    // first because the size is read through j.
    if (!j || axis >= j->desc.motors.size()) return false;
    j->desc.motors[axis] = motor;
    return true;
}

bool PhysicsWorld::set_joint_contacts_enabled(ImpulseJointHandle h, bool enabled) {
    JointRecord* j = backend_->joint(h);
    if (!j) return false;
    // True means that the handle names a joint, not that anything changed; an equal flag skips
    // attaching the constraint again.
    if (j->desc.contacts_enabled == enabled) return true;
    j->desc.contacts_enabled = enabled;
    // The library takes the flag only when the constraint is added.
    backend_->attach_constraint(*j);
    return true;
}

}  // namespace quarn
