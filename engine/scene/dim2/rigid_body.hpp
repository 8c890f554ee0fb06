/*
 * Gathers changes for a physics body in two ways until the world can take them. Setters overwrite
 * a value and mark it, so only the last value before a synchronisation counts, while forces,
 * impulses and similar requests are queued one by one and applied in order. The private helpers
 * serve sync_native, which makes the body on its first run for an enabled node and sends changes
 * on later ones. LastResult saves update from inverting the parent's matrix on every call.
 */
#pragma once
// The scene node of one body of the 2D physics world. Its settings live on
// the node; the synchronisation pass creates the body, pushes what changed
// and hands over queued forces, impulses and kinematic targets; after the
// step the node takes the simulated pose and velocities back.
#include <cstring>
#include <string_view>
#include <type_traits>
#include <variant>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include "engine/scene/base.hpp"
#include "engine/scene/node/constructor.hpp"
#include "engine/scene/node/node.hpp"
#include "engine/scene/physics/rigid_body.hpp"

namespace quarn::dim2 {

namespace apply_action {
// Forces and torques, also those at a point, act until the synchronisation after the one that
// applied them, which resets them. A lasting push must therefore be queued again each time.
struct Force {
    glm::vec2 force;
};
struct Torque {
    float torque;
};
struct ForceAtPoint {
    glm::vec2 force, point;
};
// Impulses are one-off: they do not raise reset_forces_, so nothing is undone afterwards.
struct Impulse {
    glm::vec2 impulse;
};
struct TorqueImpulse {
    float torque;
};
struct ImpulseAtPoint {
    glm::vec2 impulse, point;
};
struct WakeUp {};
struct NextTranslation {
    glm::vec2 translation;
};
struct NextRotation {
    UnitComplex rotation;
};
// Rotation comes first here, but Isometry is built with the translation first; keep this in mind
// when using braces without names.
struct NextPosition {
    UnitComplex rotation;
    glm::vec2 translation;
};
}  // namespace apply_action

using ApplyAction = std::variant<apply_action::Force, apply_action::Torque, apply_action::ForceAtPoint,
                                 apply_action::Impulse, apply_action::TorqueImpulse, apply_action::ImpulseAtPoint,
                                 apply_action::WakeUp, apply_action::NextTranslation, apply_action::NextRotation,
                                 apply_action::NextPosition>;

// The last argument and result of a costly pure function: the parent of a
// body rarely moves. Keys compare bit for bit, so a hit gives exactly what
// the call would.
template <class Key, class Value>
class LastResult {
    // Keys are compared and kept as plain bytes, which makes sense only for types that can be
    // copied that way.
    static_assert(std::is_trivially_copyable_v<Key>);

public:
    // The reference stays good until the next call with a different key, which overwrites the
    // value. There is no locking, so one object must not be used from several threads at once.
    template <class F>
    const Value& get(const Key& key, F&& compute) {
        // Bytes are stricter than ==: 0.0 and -0.0 count as different and cause a new computation,
        // while a NaN with the same bits is a hit.
        if (!valid_ || std::memcmp(&key, &key_, sizeof(Key)) != 0) {
            // Computed before the key is stored, so if compute throws, the old key and value still
            // belong together.
            value_ = compute(key);
            key_ = key;
            valid_ = true;
        }
        return value_;
    }

private:
    Key key_{};
    Value value_{};
    // Without this flag, a first key equal to the default key_ would return a value that was never
    // computed.
    bool valid_ = false;
};

// The node's values are the source for creating a body, while for a moving body update overwrites
// pose and velocities with the simulated ones. native_handle() can be invalid at any time between
// synchronisations, so callers must check it.
class RigidBody : public NodeImpl<RigidBody> {
public:
    static constexpr std::string_view TYPE_NAME = "quarn_impl::scene::dim2::rigidbody::RigidBody";
    static Uuid type_uuid();
    static NodeConstructor constructor();

    // Named "Rigid Body 2D".
    RigidBody();
    // Copies have no native body and no queued actions.
    RigidBody(const RigidBody& other);
    RigidBody& operator=(const RigidBody& other);
    // Moves go member by member and, unlike copies, take over the native handle and the queue.
    RigidBody(RigidBody&&) noexcept = default;
    RigidBody& operator=(RigidBody&&) noexcept = default;

    // Setters mark the value changed and needing sync; they give the old one.
    glm::vec2 lin_vel() const { return *lin_vel_; }
    glm::vec2 set_lin_vel(glm::vec2 v) { return lin_vel_.set(v); }
    float ang_vel() const { return *ang_vel_; }
    float set_ang_vel(float v) { return ang_vel_.set(v); }
    float lin_damping() const { return *lin_damping_; }
    float set_lin_damping(float v) { return lin_damping_.set(v); }
    float ang_damping() const { return *ang_damping_; }
    float set_ang_damping(float v) { return ang_damping_.set(v); }
    RigidBodyType body_type() const { return *body_type_; }
    RigidBodyType set_body_type(RigidBodyType t) { return body_type_.set(t); }
    float mass() const { return *mass_; }
    float set_mass(float v) { return mass_.set(v); }
    bool is_rotation_locked() const { return *rotation_locked_; }
    bool lock_rotations(bool on) { return rotation_locked_.set(on); }
    bool is_translation_locked() const { return *translation_locked_; }
    bool lock_translation(bool on) { return translation_locked_.set(on); }
    bool is_ccd_enabled() const { return *ccd_enabled_; }
    bool enable_ccd(bool on) { return ccd_enabled_.set(on); }
    bool is_can_sleep() const { return *can_sleep_; }
    bool set_can_sleep(bool on) { return can_sleep_.set(on); }
    std::int8_t dominance() const { return *dominance_; }
    std::int8_t set_dominance(std::int8_t v) { return dominance_.set(v); }
    float gravity_scale() const { return *gravity_scale_; }
    float set_gravity_scale(float v) { return gravity_scale_.set(v); }
    const InheritableValue<glm::vec2>& lin_vel_value() const { return lin_vel_; }
    const InheritableValue<float>& ang_vel_value() const { return ang_vel_; }
    bool is_sleeping() const { return sleeping_; }
    BodyHandle native_handle() const { return native_; }

    // Queued for the next synchronisation.
    void add_force(glm::vec2 force) { push(apply_action::Force{force}); }
    void add_torque(float torque) { push(apply_action::Torque{torque}); }
    void add_force_at_point(glm::vec2 force, glm::vec2 point) { push(apply_action::ForceAtPoint{force, point}); }
    void apply_impulse(glm::vec2 impulse) { push(apply_action::Impulse{impulse}); }
    void apply_torque_impulse(float torque) { push(apply_action::TorqueImpulse{torque}); }
    void apply_impulse_at_point(glm::vec2 impulse, glm::vec2 point) {
        push(apply_action::ImpulseAtPoint{impulse, point});
    }
    void wake_up() { push(apply_action::WakeUp{}); }
    void set_next_kinematic_translation(glm::vec2 t) { push(apply_action::NextTranslation{t}); }
    void set_next_kinematic_rotation(UnitComplex r) { push(apply_action::NextRotation{r}); }
    void set_next_kinematic_position(UnitComplex rotation, glm::vec2 translation) {
        push(apply_action::NextPosition{rotation, translation});
    }

    void on_removed_from_graph(Graph& graph) override;
    void sync_native(PoolHandle<Node> self, NodeSyncContext& context) override;
    void on_global_transform_changed(const glm::mat4& new_global_transform, NodeSyncContext& context) override;
    void update(NodeUpdateContext& context) override;
    std::expected<void, std::string> validate(const Scene& scene) const override;

    void describe(Describer& d);

    Base base;

private:
    void push(ApplyAction action) { actions_.push(std::move(action)); }
    // True if at least one setting still waits to be sent.
    bool any_marked() const;
    void create_body(PoolHandle<Node> self, PhysicsWorld& world);
    void push_changes(PhysicsWorld& world);
    // Expects a native handle the world contains; sync_native checks this first.
    void apply(const ApplyAction& action, PhysicsWorld& world);

    InheritableValue<glm::vec2> lin_vel_{glm::vec2(0.0f)};
    InheritableValue<float> ang_vel_{0.0f};
    InheritableValue<float> lin_damping_{0.0f};
    InheritableValue<float> ang_damping_{0.0f};
    InheritableValue<RigidBodyType> body_type_{RigidBodyType::Dynamic};
    InheritableValue<float> mass_{1.0f};
    InheritableValue<bool> rotation_locked_{false};
    InheritableValue<bool> translation_locked_{false};
    InheritableValue<bool> ccd_enabled_{false};
    InheritableValue<bool> can_sleep_{true};
    InheritableValue<std::int8_t> dominance_{0};
    InheritableValue<float> gravity_scale_{1.0f};
    // Names the body in the physics world. It is set by create_body and made invalid whenever
    // sync_native or on_removed_from_graph removes the body.
    BodyHandle native_;
    LockedActionQueue<ApplyAction> actions_;
    // Raised when a force or torque is applied, and lowered by the next synchronisation just
    // before it resets the forces.
    bool reset_forces_ = false;
    // The state seen by the last update that read a body that is not static; it is not asked from
    // the world on demand.
    bool sleeping_ = false;
    // Used by update only when the parent's global matrix is not identity.
    LastResult<glm::mat4, glm::mat4> parent_inverse_;
};

}  // namespace quarn::dim2
