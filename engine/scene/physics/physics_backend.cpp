// The world's operations on its library layer.
#include "engine/scene/physics/physics_backend.hpp"

#include <chrono>
#include <cmath>

namespace quarn {

// ---- PhysicsWorld: construction and the library-facing operations --------

PhysicsWorld::PhysicsWorld() : backend_(std::make_unique<PhysicsBackend>()) {}
// Defaulted here because PhysicsBackend is a complete type only in this file's includes; the
// header knows it just by name, and the unique_ptr needs the full type to delete it.
PhysicsWorld::~PhysicsWorld() = default;
PhysicsWorld::PhysicsWorld(PhysicsWorld&&) noexcept = default;
PhysicsWorld& PhysicsWorld::operator=(PhysicsWorld&&) noexcept = default;

// Copies the settings only. The copy gets a fresh backend, so it starts without bodies, colliders
// or joints, whatever the source holds.
PhysicsWorld::PhysicsWorld(const PhysicsWorld& other)
    : enabled(other.enabled),
      integration_parameters(other.integration_parameters),
      gravity(other.gravity),
      backend_(std::make_unique<PhysicsBackend>()) {}

// Goes through a temporary copy that is then moved in, so the bodies this world had are dropped
// and none of the other's arrive.
PhysicsWorld& PhysicsWorld::operator=(const PhysicsWorld& other) {
    // Without this test, assigning a world to itself would empty it.
    if (this != &other) *this = PhysicsWorld(other);
    return *this;
}

// The order matters. Parameters come first, since they also create the library world when there is
// none. Kinematic targets and motor impulses must be in place before the simulation, and the swept
// starts must be recorded just before it, because stop_swept_bodies compares them with where the
// bodies ended up.
void PhysicsWorld::step(float dt) {
    ++step_count;
    last_step_dt = dt;
    last_step_number = next_physics_step_number();
    PhysicsBackend& b = *backend_;
    b.apply_parameters(*integration_parameters, *gravity);
    b.integrate_kinematics(dt);
    b.apply_joint_motors(dt);
    b.record_swept_starts();
    // With zero substeps allowed the library advances by exactly dt in one step, rather than
    // saving up time for fixed ticks.
    b.world().stepSimulation(dt, 0, dt);
    b.stop_swept_bodies();
}

namespace {

// Scales the direction to length 1 so that max_len and toi are distances: (0, 0, 5) becomes (0, 0,
// 1), and a max_len of 10 reaches 10 units, not 50. A direction too short to scale, or one whose
// length is NaN, gives the zero vector; the box test then passes only boxes that contain the
// origin.
glm::vec3 unit_ray(glm::vec3 dir) {
    const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    return len > 1.1920929e-7f ? dir / len : glm::vec3(0.0f);
}

// Adds the time since `start` to the world's ray statistics.
void add_ray_time(const PhysicsWorld& world, std::chrono::steady_clock::time_point start) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    // Compares against the room left below the maximum instead of adding first, since the signed
    // sum itself could overflow. The test for a positive elapsed time comes first so that the
    // subtraction cannot overflow either.
    if (elapsed.count() > 0 && world.performance_statistics.total_ray_cast_time.count() >
                                   std::chrono::nanoseconds::max().count() - elapsed.count())
        stop("overflow when adding durations");
    if (elapsed.count() > 0) world.performance_statistics.total_ray_cast_time += elapsed;
}

}  // namespace

// Collects every hit but the excluded collider's. Unless sorting is asked for, the hits stay in
// the order in which the trees were walked, which says nothing about distance.
void PhysicsWorld::cast_ray(const RayCastOptions& options, std::vector<Intersection>& out) const {
    // The clock is read only when timing is on; otherwise the start is a placeholder that nothing
    // uses.
    const auto start = time_ray_casts ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    out.clear();
    backend_->cast_ray(options.ray_origin, unit_ray(options.ray_direction), options.max_len, options.groups,
                       options.only_collider, [&](Intersection&& hit) {
                           if (hit.collider != options.exclude_collider) out.push_back(hit);
                           // False tells the backend to walk on, so one cast gathers all hits.
                           return false;
                       });
    if (options.sort_results) backend_->sort_hits(out);
    if (time_ray_casts) add_ray_time(*this, start);
}

// Stops at the first hit that counts, which need not be the nearest. `counts` runs in the middle
// of the tree walk, whose pending nodes lie in the backend's shared stack, so it must not cast
// another ray into this world.
bool PhysicsWorld::cast_ray_any(const RayCastOptions& options, BorrowedFunction<bool(const Intersection&)> counts) const {
    const auto start = time_ray_casts ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    bool found = false;
    backend_->cast_ray(options.ray_origin, unit_ray(options.ray_direction), options.max_len, options.groups,
                       options.only_collider, [&](Intersection&& hit) {
                           // The excluded collider is ruled out first, so `counts` is not asked
                           // about it. The assigned value is also the return value: true ends the
                           // walk.
                           return found = hit.collider != options.exclude_collider && counts(hit);
                       });
    if (time_ray_casts) add_ray_time(*this, start);
    return found;
}

// Finds what a sorted cast_ray would list first among the hits that count, without storing the
// list. `counts` is asked only about hits nearer than the best so far, and may be asked again
// about the same hit in the NaN case, so its answer must depend on the hit alone. As in
// cast_ray_any, it must not cast into this world.
std::optional<Intersection> PhysicsWorld::cast_ray_nearest(const RayCastOptions& options,
                                                           BorrowedFunction<bool(const Intersection&)> counts) const {
    const auto start = time_ray_casts ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    std::optional<Intersection> best;
    bool unordered = false;
    backend_->cast_ray(options.ray_origin, unit_ray(options.ray_direction), options.max_len, options.groups,
                       options.only_collider, [&](Intersection&& hit) {
                           if (hit.collider == options.exclude_collider) return false;
                           // NaN compares neither less nor greater, so a running minimum would no
                           // longer agree with the sorted list. The walk ends here and the full
                           // list decides.
                           if (std::isnan(hit.toi)) return unordered = true;
                           // The strict comparison lets the first of equal hits win, as the stable
                           // sort does. With toi 5, 3, 3, 8, all counting, `counts` sees the 5 and
                           // the first 3; the second 3 and the 8 are passed over.
                           if ((!best || hit.toi < best->toi) && counts(hit)) best = hit;
                           return false;
                       });
    if (time_ray_casts) add_ray_time(*this, start);
    if (!unordered) return best;
    RayCastOptions sorted = options;
    sorted.sort_results = true;
    // A buffer kept in the backend, cleared by cast_ray. It is one more reason why casts on one
    // world must not run at the same time.
    std::vector<Intersection>& hits = backend_->unordered_hits_;
    cast_ray(sorted, hits);
    for (const Intersection& hit : hits)
        if (counts(hit)) return hit;
    return std::nullopt;
}

RigidBodyHandle PhysicsWorld::insert_body(const NativeBodyDesc& desc) {
    // The new body takes its gravity, contact threshold and sleep limits from values cached in the
    // backend, so these are brought up to date first.
    backend_->apply_parameters(*integration_parameters, *gravity);
    return backend_->insert_body(desc);
}

// The body's joints and colliders go with it.
bool PhysicsWorld::remove_body(RigidBodyHandle h) { return backend_->remove_body(h); }
bool PhysicsWorld::contains_body(RigidBodyHandle h) const { return backend_->body(h) != nullptr; }
std::size_t PhysicsWorld::body_count() const { return backend_->bodies_.alive_count(); }

std::optional<NativeBodyKind> PhysicsWorld::body_kind(RigidBodyHandle h) const {
    const BodyRecord* b = backend_->body(h);
    if (!b) return std::nullopt;
    return b->desc.kind;
}

// The record holds what was last set, while the library holds what the simulation made of it, so
// pose and velocity are taken from the library body.
std::optional<NativeBodyState> PhysicsWorld::body_state(RigidBodyHandle h) const {
    const BodyRecord* b = backend_->body(h);
    if (!b) return std::nullopt;
    NativeBodyState s;
    s.desc = b->desc;
    s.desc.pose = backend_->pose_of(*b);
    // A velocity-based kinematic body is moved by the velocities in its record, so those, already
    // copied with desc, are the ones to report.
    if (b->desc.kind != NativeBodyKind::KinematicVelocityBased) {
        s.desc.lin_vel = to_glm(b->body->getLinearVelocity());
        s.desc.ang_vel = to_glm(b->body->getAngularVelocity());
    }
    // Without a pending target the next pose is the present one.
    s.next_pose = b->has_next_pose ? b->next_pose : s.desc.pose;
    s.mass = b->mass;
    s.local_center_of_mass = b->local_com;
    s.accumulated_force = to_glm(b->body->getTotalForce());
    s.accumulated_torque = to_glm(b->body->getTotalTorque());
    // Fixed bodies read as sleeping too, since apply_activation forces that state on them.
    s.sleeping = b->body->getActivationState() == ISLAND_SLEEPING;
    s.collider_count = b->colliders.size();
    return s;
}

// The part of body_state that concerns motion, without copying the whole description.
std::optional<NativeBodyMotion> PhysicsWorld::body_motion(RigidBodyHandle h) const {
    const BodyRecord* b = backend_->body(h);
    if (!b) return std::nullopt;
    NativeBodyMotion m;
    m.kind = b->desc.kind;
    m.pose = backend_->pose_of(*b);
    if (b->desc.kind != NativeBodyKind::KinematicVelocityBased) {
        m.lin_vel = to_glm(b->body->getLinearVelocity());
        m.ang_vel = to_glm(b->body->getAngularVelocity());
    } else {
        m.lin_vel = b->desc.lin_vel;
        m.ang_vel = b->desc.ang_vel;
    }
    m.sleeping = b->body->getActivationState() == ISLAND_SLEEPING;
    return m;
}

// A change of kind takes the body out of the library world and adds it again, recomputes its mass
// and drops a pending kinematic target. Setting the kind it already has does nothing.
bool PhysicsWorld::set_body_kind(RigidBodyHandle h, NativeBodyKind kind) {
    BodyRecord* b = backend_->body(h);
    if (!b) return false;
    backend_->set_kind(*b, kind);
    return true;
}

namespace {
bool takes_velocity(const BodyRecord& b) {
    return b.desc.kind == NativeBodyKind::Dynamic || b.desc.kind == NativeBodyKind::KinematicVelocityBased;
}
bool is_dynamic(const BodyRecord& b) { return b.desc.kind == NativeBodyKind::Dynamic; }
}  // namespace

// True means that the body exists, not that the velocity was taken: fixed and position-based
// bodies ignore it. The other setters below answer in the same way.
bool PhysicsWorld::set_lin_vel(RigidBodyHandle h, glm::vec3 v) {
    BodyRecord* b = backend_->body(h);
    if (!b) return false;
    if (!takes_velocity(*b)) return true;
    // Writing the same velocity again must not wake a resting body, so nothing happens when both
    // copies already agree. Both are compared because they drift apart: after a body set to 5 has
    // come to rest, the library says 0 while the record still says 5, and setting 0 then updates
    // the record and wakes the body.
    if (to_glm(b->body->getLinearVelocity()) != v || b->desc.lin_vel != v) {
        b->desc.lin_vel = v;
        b->body->setLinearVelocity(to_bt(v));
        b->body->activate(true);
    }
    return true;
}

bool PhysicsWorld::set_ang_vel(RigidBodyHandle h, glm::vec3 v) {
    BodyRecord* b = backend_->body(h);
    if (!b) return false;
    if (!takes_velocity(*b)) return true;
    if (to_glm(b->body->getAngularVelocity()) != v || b->desc.ang_vel != v) {
        b->desc.ang_vel = v;
        b->body->setAngularVelocity(to_bt(v));
        b->body->activate(true);
    }
    return true;
}

bool PhysicsWorld::set_additional_mass(RigidBodyHandle h, const NativeAdditionalMass& m) {
    BodyRecord* b = backend_->body(h);
    if (!b) return false;
    b->desc.additional_mass = m;
    // More than the mass changes: the centre of mass may move, so update_mass also shifts the
    // child shapes and joint frames while the body keeps its pose.
    backend_->update_mass(*b);
    return true;
}

bool PhysicsWorld::set_lin_damping(RigidBodyHandle h, float damping) {
    BodyRecord* b = backend_->body(h);
    if (!b) return false;
    b->desc.lin_damping = damping;
    // The library takes both values in one call, so the angular one is passed again unchanged. A
    // rate of 0.5 becomes about 0.39, which leaves about 61% of the speed after one second.
    b->body->setDamping(library_damping(b->desc.lin_damping), library_damping(b->desc.ang_damping));
    return true;
}

bool PhysicsWorld::set_ang_damping(RigidBodyHandle h, float damping) {
    BodyRecord* b = backend_->body(h);
    if (!b) return false;
    b->desc.ang_damping = damping;
    b->body->setDamping(library_damping(b->desc.lin_damping), library_damping(b->desc.ang_damping));
    return true;
}

bool PhysicsWorld::set_ccd_enabled(RigidBodyHandle h, bool on) {
    BodyRecord* b = backend_->body(h);
    if (!b) return false;
    b->desc.ccd_enabled = on;
    // The same flag decides whether record_swept_starts follows the body in later steps.
    backend_->apply_ccd(*b);
    return true;
}

bool PhysicsWorld::set_can_sleep(RigidBodyHandle h, bool can_sleep) {
    BodyRecord* b = backend_->body(h);
    if (!b) return false;
    b->desc.can_sleep = can_sleep;
    backend_->apply_sleep_thresholds(*b);
    // Forces the state, because a plain change cannot leave the one that disables sleeping. For
    // the same reason the wake that follows does not undo that state for a body that may not
    // sleep.
    backend_->apply_activation(*b);
    PhysicsBackend::wake(*b);
    return true;
}

bool PhysicsWorld::set_locked_axes(RigidBodyHandle h, const NativeLockedAxes& locks) {
    BodyRecord* b = backend_->body(h);
    if (!b) return false;
    if (b->desc.locked_axes != locks) {
        b->desc.locked_axes = locks;
        backend_->apply_locks(*b);
    }
    return true;
}

bool PhysicsWorld::set_dominance(RigidBodyHandle h, std::int8_t dominance) {
    BodyRecord* b = backend_->body(h);
    if (!b) return false;
    b->desc.dominance = dominance;
    return true;
}

bool PhysicsWorld::set_gravity_scale(RigidBodyHandle h, float scale) {
    BodyRecord* b = backend_->body(h);
    if (!b) return false;
    b->desc.gravity_scale = scale;
    // Uses the world gravity of the last apply_parameters call. A body can have its own value
    // because insert_body opts it out of the library's world gravity.
    backend_->apply_gravity(*b);
    return true;
}

bool PhysicsWorld::reset_forces(RigidBodyHandle h) {
    BodyRecord* b = backend_->body(h);
    if (!b) return false;
    // Clears force and torque alike.
    b->body->clearForces();
    return true;
}

// The force adds up with others until the next step uses it, and body_state shows the sum
// meanwhile. Adding a force does not wake a sleeping body; wake_up does.
bool PhysicsWorld::add_force(RigidBodyHandle h, glm::vec3 force) {
    BodyRecord* b = backend_->body(h);
    if (!b) return false;
    if (is_dynamic(*b) && force != glm::vec3(0.0f)) b->body->applyCentralForce(to_bt(force));
    return true;
}

bool PhysicsWorld::add_torque(RigidBodyHandle h, glm::vec3 torque) {
    BodyRecord* b = backend_->body(h);
    if (!b) return false;
    if (is_dynamic(*b) && torque != glm::vec3(0.0f)) b->body->applyTorque(to_bt(torque));
    return true;
}

bool PhysicsWorld::add_force_at_point(RigidBodyHandle h, glm::vec3 force, glm::vec3 point) {
    BodyRecord* b = backend_->body(h);
    if (!b) return false;
    // The library wants the lever arm from the centre of mass, in world axes, not the point
    // itself. With the centre at (1, 0, 0) and the point at (2, 0, 0), the arm is (1, 0, 0), and a
    // force of (0, 3, 0) adds a torque of (0, 0, 3).
    if (is_dynamic(*b) && force != glm::vec3(0.0f))
        b->body->applyForce(to_bt(force), to_bt(point) - b->body->getCenterOfMassPosition());
    return true;
}

// Unlike a force, an impulse changes the library body's velocity at once, divided by the mass; the
// velocity in the record stays as it was. A body without mass does not respond.
bool PhysicsWorld::apply_impulse(RigidBodyHandle h, glm::vec3 impulse) {
    BodyRecord* b = backend_->body(h);
    if (!b) return false;
    if (is_dynamic(*b) && impulse != glm::vec3(0.0f)) b->body->applyCentralImpulse(to_bt(impulse));
    return true;
}

bool PhysicsWorld::apply_torque_impulse(RigidBodyHandle h, glm::vec3 impulse) {
    BodyRecord* b = backend_->body(h);
    if (!b) return false;
    if (is_dynamic(*b) && impulse != glm::vec3(0.0f)) b->body->applyTorqueImpulse(to_bt(impulse));
    return true;
}

bool PhysicsWorld::apply_impulse_at_point(RigidBodyHandle h, glm::vec3 impulse, glm::vec3 point) {
    BodyRecord* b = backend_->body(h);
    if (!b) return false;
    if (is_dynamic(*b) && impulse != glm::vec3(0.0f))
        b->body->applyImpulse(to_bt(impulse), to_bt(point) - b->body->getCenterOfMassPosition());
    return true;
}

bool PhysicsWorld::wake_up(RigidBodyHandle h) {
    BodyRecord* b = backend_->body(h);
    if (!b) return false;
    PhysicsBackend::wake(*b);
    return true;
}

namespace {
// Only stores the target; integrate_kinematics moves the body there at the next step and clears
// the flag. Other kinds ignore the call, which still reports success.
bool set_next(PhysicsBackend& backend, BodyRecord& b, const NativePose& pose) {
    if (b.desc.kind != NativeBodyKind::KinematicPositionBased) return true;
    if (!(backend.pose_of(b) == pose)) b.body->activate(true);
    b.next_pose = pose;
    b.has_next_pose = true;
    return true;
}
}  // namespace

bool PhysicsWorld::set_next_kinematic_translation(RigidBodyHandle h, glm::vec3 translation) {
    BodyRecord* b = backend_->body(h);
    if (!b) return false;
    // Starts from a pending target if there is one, so that a translation and a rotation set
    // before the same step combine instead of the later call undoing the earlier.
    NativePose next = b->has_next_pose ? b->next_pose : backend_->pose_of(*b);
    next.translation = translation;
    return set_next(*backend_, *b, next);
}

bool PhysicsWorld::set_next_kinematic_rotation(RigidBodyHandle h, glm::quat rotation) {
    BodyRecord* b = backend_->body(h);
    if (!b) return false;
    NativePose next = b->has_next_pose ? b->next_pose : backend_->pose_of(*b);
    next.rotation = rotation;
    return set_next(*backend_, *b, next);
}

bool PhysicsWorld::set_next_kinematic_position(RigidBodyHandle h, const NativePose& pose) {
    BodyRecord* b = backend_->body(h);
    if (!b) return false;
    return set_next(*backend_, *b, pose);
}

// Moves the body at once, unlike the kinematic targets above, and leaves its velocity alone.
bool PhysicsWorld::set_pose(RigidBodyHandle h, const NativePose& pose) {
    BodyRecord* b = backend_->body(h);
    if (!b) return false;
    const NativePose current = backend_->pose_of(*b);
    const NativePose next = b->has_next_pose ? b->next_pose : current;
    // Both must match: a body already at this pose may still have a target elsewhere, which the
    // next step would carry it to.
    if (current == pose && next == pose) return true;
    b->has_next_pose = false;
    backend_->place(*b, pose);
    // The world-space inertia depends on the rotation, and place does not refresh it.
    b->body->updateInertiaTensor();
    return true;
}

// Gives an invalid handle when the parent does not exist or the description has no shape. The
// parent's mass is recomputed with the new collider.
ColliderHandle PhysicsWorld::insert_collider(const NativeColliderDesc& desc, RigidBodyHandle parent) {
    return backend_->insert_collider(desc, parent);
}

// `wake` concerns the parent body, which may have rested on the removed collider.
bool PhysicsWorld::remove_collider(ColliderHandle h, bool wake) { return backend_->remove_collider(h, wake); }
bool PhysicsWorld::contains_collider(ColliderHandle h) const { return backend_->collider(h) != nullptr; }
std::size_t PhysicsWorld::collider_count() const { return backend_->colliders_.alive_count(); }

std::optional<NativeColliderState> PhysicsWorld::collider_state(ColliderHandle h) const {
    const ColliderRecord* c = backend_->collider(h);
    if (!c) return std::nullopt;
    return NativeColliderState{c->desc, c->parent};
}

namespace {
// Shared path of the collider setters: the edit changes the description, then the data that the
// contact callbacks read is filled again from it. Without the second step contacts would keep the
// old values while ray casts, which read the description, used the new ones. The data is
// overwritten in place because the library shape points to it.
template <class F>
bool edit_collider(PhysicsBackend& backend, ColliderHandle h, F&& f) {
    ColliderRecord* c = backend.collider(h);
    if (!c) return false;
    f(*c);
    backend.fill_info(*c->info, c->desc);
    return true;
}
}  // namespace

bool PhysicsWorld::set_collider_friction(ColliderHandle h, float friction) {
    return edit_collider(*backend_, h, [&](ColliderRecord& c) { c.desc.friction = friction; });
}

bool PhysicsWorld::set_collider_restitution(ColliderHandle h, float restitution) {
    return edit_collider(*backend_, h, [&](ColliderRecord& c) { c.desc.restitution = restitution; });
}

bool PhysicsWorld::set_collider_density(ColliderHandle h, std::optional<float> density) {
    return edit_collider(*backend_, h, [&](ColliderRecord& c) {
        // Must be stored before update_mass, which reads it from the record. No density counts as
        // 1: a shape of volume 2 weighs 2 without one and 6 with a density of 3.
        c.desc.density = density;
        if (BodyRecord* b = backend_->body(c.parent)) backend_->update_mass(*b);
    });
}

bool PhysicsWorld::set_collider_sensor(ColliderHandle h, bool is_sensor) {
    // A sensor makes no contacts, but ray casts still report it and its density still counts
    // towards the body's mass.
    return edit_collider(*backend_, h, [&](ColliderRecord& c) { c.desc.is_sensor = is_sensor; });
}

bool PhysicsWorld::set_collider_collision_groups(ColliderHandle h, InteractionGroups groups) {
    // Ray casts test these groups as well as contacts do.
    return edit_collider(*backend_, h, [&](ColliderRecord& c) { c.desc.collision_groups = groups; });
}

bool PhysicsWorld::set_collider_solver_groups(ColliderHandle h, InteractionGroups groups) {
    // Contacts need a match here in addition to the collision groups; ray casts ignore these.
    return edit_collider(*backend_, h, [&](ColliderRecord& c) { c.desc.solver_groups = groups; });
}

bool PhysicsWorld::set_collider_friction_combine_rule(ColliderHandle h, CoefficientCombineRule rule) {
    return edit_collider(*backend_, h, [&](ColliderRecord& c) { c.desc.friction_combine_rule = rule; });
}

bool PhysicsWorld::set_collider_restitution_combine_rule(ColliderHandle h, CoefficientCombineRule rule) {
    return edit_collider(*backend_, h, [&](ColliderRecord& c) { c.desc.restitution_combine_rule = rule; });
}

bool PhysicsWorld::set_collider_shape(ColliderHandle h, SharedNativeShape shape) {
    ColliderRecord* c = backend_->collider(h);
    // A null shape is refused because mass and ray casts use the description's shape without a
    // check.
    if (!c || !shape) return false;
    // The collider keeps its handle but moves to the last child slot, so child indices must not be
    // kept across this call.
    backend_->replace_shape(*c, std::move(shape));
    return true;
}

bool PhysicsWorld::set_collider_position(ColliderHandle h, const NativePose& position) {
    ColliderRecord* c = backend_->collider(h);
    if (!c) return false;
    c->desc.position = position;
    // This call is what moves the shape: update_mass rewrites the child transforms from the
    // descriptions, relative to the new centre of mass.
    if (BodyRecord* b = backend_->body(c->parent)) backend_->update_mass(*b);
    return true;
}

}  // namespace quarn
