/*
 * Splits what a game asks of a body into two channels. Lasting settings sit in InheritableValue
 * fields, where a setter replaces the value and hands back the old one. One-off requests become
 * ApplyAction variants in a locked queue, with an atomic flag that tells cheaply whether taking
 * the lock is worthwhile. The node also keeps the native handle and two memos that spare repeated
 * matrix work. RigidBodyBuilder collects the same settings as plain values and is consumed when it
 * makes the node.
 */
#pragma once
// The scene node of one body of the physics world. Its settings live on the
// node; the synchronisation pass creates the body, pushes what changed and
// hands over queued forces, impulses and kinematic targets; after the step
// the node takes the simulated pose and velocities back.
#include <atomic>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "engine/scene/base.hpp"
#include "engine/scene/node/constructor.hpp"
#include "engine/scene/node/node.hpp"
#include "engine/scene/physics/physics_world.hpp"
#include "foundation/sync/timed_mutex.hpp"

namespace quarn {

enum class RigidBodyType : std::uint32_t { Dynamic, Static, KinematicPositionBased, KinematicVelocityBased };

template <>
struct EnumInfo<RigidBodyType> {
    static constexpr std::string_view name = "RigidBodyType";
    // Must equal the number of enumerators above. They are numbered from 0, so valid values run
    // from 0 to 3, and a new kind needs this raised too.
    static constexpr std::uint32_t count = 4;
};

// How `mass` is applied: added to the colliders' mass (Default), or as a
// full mass-properties record (Additional).
struct RigidBodyMassPropertiesType {
    enum class Kind : std::uint32_t { Default, Additional };
    Kind kind = Kind::Default;
    glm::vec3 center_of_mass{0.0f};
    glm::vec3 principal_inertia{0.0f};

    // The braces fill the members in declaration order, so reordering the two vectors above would
    // swap centre and inertia without a compile error.
    static RigidBodyMassPropertiesType additional(glm::vec3 center_of_mass, glm::vec3 principal_inertia) {
        return {Kind::Additional, center_of_mass, principal_inertia};
    }
    void describe(Describer& d);
    VisitResult visit(std::string_view name, FieldVisitor& v);
    // Compares the kind and both vectors exactly. Two Default values with different vectors are
    // therefore unequal, and a NaN component makes a value unequal even to itself.
    bool operator==(const RigidBodyMassPropertiesType&) const = default;
};

namespace apply_action {
// Each request has a type of its own even where the payload is the same single vector, because the
// variant's alternative is what tells a force from a torque or an impulse.
struct Force {
    glm::vec3 force;
};
struct Torque {
    glm::vec3 torque;
};
struct ForceAtPoint {
    glm::vec3 force, point;
};
struct Impulse {
    glm::vec3 impulse;
};
struct TorqueImpulse {
    glm::vec3 torque;
};
struct ImpulseAtPoint {
    glm::vec3 impulse, point;
};
struct WakeUp {};
struct NextTranslation {
    glm::vec3 translation;
};
struct NextRotation {
    glm::quat rotation;
};
// Carries both halves of the pose in one entry, so they are queued under a single lock;
// NextTranslation and NextRotation pushed separately take two. The rotation comes first in the
// braces.
struct NextPosition {
    glm::quat rotation;
    glm::vec3 translation;
};
}  // namespace apply_action

using ApplyAction = std::variant<apply_action::Force, apply_action::Torque, apply_action::ForceAtPoint,
                                 apply_action::Impulse, apply_action::TorqueImpulse, apply_action::ImpulseAtPoint,
                                 apply_action::WakeUp, apply_action::NextTranslation, apply_action::NextRotation,
                                 apply_action::NextPosition>;

// Actions waiting for the next synchronisation, behind a deadline lock.
// Copies start empty: queued actions belong to their node.
template <class Action>
class LockedActionQueue {
public:
    // The mutex and its vector live behind a pointer, so moving the queue passes the pointer on
    // and leaves the mutex at its address.
    LockedActionQueue() : queue_(std::make_unique<TimedMutex<std::vector<Action>>>()) {}
    LockedActionQueue(const LockedActionQueue&) : LockedActionQueue() {}
    // The target keeps the actions it already had waiting, and none are taken from the source.
    LockedActionQueue& operator=(const LockedActionQueue&) { return *this; }
    // Written by hand because std::atomic cannot be moved; its value is loaded and stored instead.
    // The source is left with a null pointer, so it must not be pushed to or locked until another
    // queue is moved into it.
    LockedActionQueue(LockedActionQueue&& o) noexcept
        : queue_(std::move(o.queue_)), pending_(o.pending_.load(std::memory_order_acquire)) {}
    LockedActionQueue& operator=(LockedActionQueue&& o) noexcept {
        queue_ = std::move(o.queue_);
        pending_.store(o.pending_.load(std::memory_order_acquire), std::memory_order_release);
        return *this;
    }

    void push(Action action) {
        auto queue = queue_->lock();
        queue->push_back(std::move(action));
        // Set while the guard is still held. Were it set after unlocking, a consumer could take
        // the action and clear the queue first, and the flag would then claim work that is gone.
        pending_.store(true, std::memory_order_release);
    }
    // Keep the guard from reading the actions through to clear(), so that no push can land in
    // between and be wiped unread.
    typename TimedMutex<std::vector<Action>>::Guard lock() { return queue_->lock(); }
    // False only while the queue is empty, so that most updates take no
    // lock; an action pushed right after is taken by the next update.
    bool maybe_pending() const { return pending_.load(std::memory_order_acquire); }
    // Empties the queue `held` locks.
    void clear(typename TimedMutex<std::vector<Action>>::Guard& held) {
        held->clear();
        // Must happen before the caller lets go of the guard. Otherwise a push could slip in, set
        // the flag to true and have it overwritten here, leaving its action unnoticed until
        // another push.
        pending_.store(false, std::memory_order_release);
    }

private:
    std::unique_ptr<TimedMutex<std::vector<Action>>> queue_;
    // push() and clear() write it under the queue's lock, while maybe_pending() reads it without
    // one.
    std::atomic<bool> pending_{false};
};

using ApplyActionQueue = LockedActionQueue<ApplyAction>;

class RigidBody : public NodeImpl<RigidBody> {
public:
    static constexpr std::string_view TYPE_NAME = "quarn_impl::scene::rigidbody::RigidBody";
    static Uuid type_uuid();
    static NodeConstructor constructor();

    RigidBody() = default;
    // Copying is written out rather than defaulted, so a field added to the class has to be
    // considered there as well; the defaulted moves below pick it up by themselves.
    RigidBody(const RigidBody& other);
    RigidBody& operator=(const RigidBody& other);
    // Takes the waiting actions along with every other member. The source loses its queue, so
    // calling apply_force() or wake_up() on it would dereference null.
    RigidBody(RigidBody&&) noexcept = default;
    RigidBody& operator=(RigidBody&&) noexcept = default;

    // Setters mark the value changed and needing sync; they give the old one.
    glm::vec3 lin_vel() const { return *lin_vel_; }
    glm::vec3 set_lin_vel(glm::vec3 v) { return lin_vel_.set(v); }
    glm::vec3 ang_vel() const { return *ang_vel_; }
    glm::vec3 set_ang_vel(glm::vec3 v) { return ang_vel_.set(v); }
    float lin_damping() const { return *lin_damping_; }
    float set_lin_damping(float v) { return lin_damping_.set(v); }
    float ang_damping() const { return *ang_damping_; }
    float set_ang_damping(float v) { return ang_damping_.set(v); }
    RigidBodyType body_type() const { return *body_type_; }
    RigidBodyType set_body_type(RigidBodyType t) { return body_type_.set(t); }
    float mass() const { return *mass_; }
    float set_mass(float v) { return mass_.set(v); }
    bool is_x_rotation_locked() const { return *x_rotation_locked_; }
    // Passing false unlocks the axis. The result is the former state, not a sign of success; the
    // other lock and enable calls work alike.
    bool lock_x_rotations(bool on) { return x_rotation_locked_.set(on); }
    bool is_y_rotation_locked() const { return *y_rotation_locked_; }
    bool lock_y_rotations(bool on) { return y_rotation_locked_.set(on); }
    bool is_z_rotation_locked() const { return *z_rotation_locked_; }
    bool lock_z_rotations(bool on) { return z_rotation_locked_.set(on); }
    bool is_translation_locked() const { return *translation_locked_; }
    bool lock_translation(bool on) { return translation_locked_.set(on); }
    bool is_ccd_enabled() const { return *ccd_enabled_; }
    bool enable_ccd(bool on) { return ccd_enabled_.set(on); }
    bool is_can_sleep() const { return *can_sleep_; }
    bool set_can_sleep(bool on) { return can_sleep_.set(on); }
    std::int8_t dominance() const { return *dominance_; }
    // Holds -128 to 127. A wider integer is narrowed before it gets here, so 200 would arrive as
    // -56.
    std::int8_t set_dominance(std::int8_t v) { return dominance_.set(v); }
    float gravity_scale() const { return *gravity_scale_; }
    float set_gravity_scale(float v) { return gravity_scale_.set(v); }
    const RigidBodyMassPropertiesType& mass_properties_type() const { return *mass_properties_type_; }
    RigidBodyMassPropertiesType set_mass_properties_type(RigidBodyMassPropertiesType t) {
        return mass_properties_type_.set(t);
    }
    // Reads the node's own flag and does not ask the physics world.
    bool is_sleeping() const { return sleeping_; }
    RigidBodyHandle native_handle() const { return native_; }

    // Queue operations for the next synchronisation.
    void apply_force(glm::vec3 force) { actions_.push(apply_action::Force{force}); }
    // Each call appends an entry, so two calls before a synchronisation leave two torques waiting,
    // in call order; nothing is merged here.
    void apply_torque(glm::vec3 torque) { actions_.push(apply_action::Torque{torque}); }
    void apply_force_at_point(glm::vec3 force, glm::vec3 point) {
        actions_.push(apply_action::ForceAtPoint{force, point});
    }
    void apply_impulse(glm::vec3 impulse) { actions_.push(apply_action::Impulse{impulse}); }
    void apply_torque_impulse(glm::vec3 torque) { actions_.push(apply_action::TorqueImpulse{torque}); }
    void apply_impulse_at_point(glm::vec3 impulse, glm::vec3 point) {
        actions_.push(apply_action::ImpulseAtPoint{impulse, point});
    }
    // Only queues the request, so is_sleeping() gives the same answer right after this call.
    void wake_up() { actions_.push(apply_action::WakeUp{}); }
    void set_next_kinematic_translation(glm::vec3 t) { actions_.push(apply_action::NextTranslation{t}); }
    void set_next_kinematic_rotation(glm::quat r) { actions_.push(apply_action::NextRotation{r}); }
    void set_next_kinematic_position(glm::quat rotation, glm::vec3 translation) {
        actions_.push(apply_action::NextPosition{rotation, translation});
    }

    void on_removed_from_graph(Graph& graph) override;
    void sync_native(PoolHandle<Node> self, NodeSyncContext& context) override;
    void on_global_transform_changed(const glm::mat4& new_global_transform, NodeSyncContext& context) override;
    void update(NodeUpdateContext& context) override;
    std::expected<void, std::string> validate(const Scene& scene) const override;

    void describe(Describer& d);

    Base base;

private:
    // Gives the builder access to private state such as sleeping_, which has a with_sleeping()
    // step there but no public setter here.
    friend class RigidBodyBuilder;

    void create_body(PoolHandle<Node> self, PhysicsWorld& world);
    void push_changes(PhysicsWorld& world);

    InheritableValue<glm::vec3> lin_vel_{glm::vec3(0.0f)};
    InheritableValue<glm::vec3> ang_vel_{glm::vec3(0.0f)};
    InheritableValue<float> lin_damping_{0.0f};
    InheritableValue<float> ang_damping_{0.0f};
    InheritableValue<RigidBodyType> body_type_{RigidBodyType::Dynamic};
    InheritableValue<float> mass_{1.0f};
    InheritableValue<bool> x_rotation_locked_{false};
    InheritableValue<bool> y_rotation_locked_{false};
    InheritableValue<bool> z_rotation_locked_{false};
    InheritableValue<bool> translation_locked_{false};
    InheritableValue<bool> ccd_enabled_{false};
    InheritableValue<bool> can_sleep_{true};
    InheritableValue<std::int8_t> dominance_{0};
    InheritableValue<float> gravity_scale_{1.0f};
    InheritableValue<RigidBodyMassPropertiesType> mass_properties_type_;
    RigidBodyHandle native_;
    ApplyActionQueue actions_;
    // A plain bool, so unlike the properties above, writing it marks nothing as changed.
    bool sleeping_ = false;
    bool reset_forces_ = false;

    // The read-back's two pure steps with the inputs they last had: a body
    // whose parent and turn stay put, as most moving ones do, redoes neither.
    struct ReadBackMemo {
        // The key for `inverse`: the stored result holds only for a parent matrix equal to this
        // one. `turn` is likewise the key for `rotation`, and the two pairs are valid
        // independently of each other.
        glm::mat4 parent_global{0.0f};
        glm::mat4 inverse{1.0f};
        glm::mat3 turn{0.0f};
        // GLM's constructor takes the real part first, so this is the identity rotation.
        glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
        // Needed besides the key, since the starting matrix is all zeros: without the flag, an
        // equal input would match before anything was computed and get the identity as its
        // inverse.
        bool has_inverse = false;
        bool has_rotation = false;
    };
    ReadBackMemo read_back_;
    // The last rotation fitted for a pushed pose, with the matrix it came from.
    struct PoseMemo {
        glm::mat3 turn{0.0f};
        glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
        bool has_rotation = false;
    };
    PoseMemo pose_memo_;
};

// Every step is callable on an rvalue only and returns the builder by value, so calls chain from a
// temporary. A named builder has to be passed through std::move and the result kept.
class RigidBodyBuilder {
public:
    explicit RigidBodyBuilder(BaseBuilder base_builder) : base_builder_(std::move(base_builder)) {}

// For with_mass, float and mass_ this yields a step that stores v in mass_ and moves the whole
// builder into the return value. The macro is undefined after the last use, so it does not leak
// into files that include this header.
#define QUARN_RB_SETTER(name, type, field) \
    RigidBodyBuilder name(type v) && {     \
        field = v;                         \
        return std::move(*this);           \
    }
    QUARN_RB_SETTER(with_lin_vel, glm::vec3, lin_vel_)
    QUARN_RB_SETTER(with_ang_vel, glm::vec3, ang_vel_)
    QUARN_RB_SETTER(with_lin_damping, float, lin_damping_)
    QUARN_RB_SETTER(with_ang_damping, float, ang_damping_)
    QUARN_RB_SETTER(with_body_type, RigidBodyType, body_type_)
    QUARN_RB_SETTER(with_mass, float, mass_)
    QUARN_RB_SETTER(with_x_rotation_locked, bool, x_rotation_locked_)
    QUARN_RB_SETTER(with_y_rotation_locked, bool, y_rotation_locked_)
    QUARN_RB_SETTER(with_z_rotation_locked, bool, z_rotation_locked_)
    QUARN_RB_SETTER(with_translation_locked, bool, translation_locked_)
    QUARN_RB_SETTER(with_ccd_enabled, bool, ccd_enabled_)
    QUARN_RB_SETTER(with_can_sleep, bool, can_sleep_)
    QUARN_RB_SETTER(with_dominance, std::int8_t, dominance_)
    QUARN_RB_SETTER(with_gravity_scale, float, gravity_scale_)
    QUARN_RB_SETTER(with_mass_properties_type, RigidBodyMassPropertiesType, mass_properties_type_)
    QUARN_RB_SETTER(with_sleeping, bool, sleeping_)
#undef QUARN_RB_SETTER

    RigidBody build_rigid_body() &&;
    // Consumes the builder, which should not be used for a second node afterwards.
    Node build_node() && { return Node::make(std::move(*this).build_rigid_body()); }
    // Adds the node at the graph's next free handle.
    PoolHandle<Node> build(Graph& graph) &&;

private:
    BaseBuilder base_builder_;
    // These starting values repeat the initialisers in RigidBody, such as mass 1, gravity scale 1
    // and sleeping allowed. Change both together, or a default-constructed body and the builder's
    // defaults will differ.
    glm::vec3 lin_vel_{0.0f};
    glm::vec3 ang_vel_{0.0f};
    float lin_damping_ = 0.0f;
    float ang_damping_ = 0.0f;
    RigidBodyType body_type_ = RigidBodyType::Dynamic;
    float mass_ = 1.0f;
    bool x_rotation_locked_ = false;
    bool y_rotation_locked_ = false;
    bool z_rotation_locked_ = false;
    bool translation_locked_ = false;
    bool ccd_enabled_ = false;
    bool can_sleep_ = true;
    std::int8_t dominance_ = 0;
    float gravity_scale_ = 1.0f;
    RigidBodyMassPropertiesType mass_properties_type_;
    bool sleeping_ = false;
};

}  // namespace quarn
