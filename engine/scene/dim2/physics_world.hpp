#pragma once
// The scene's 2D physics world: three persisted settings (enabled flag,
// integration parameters, gravity), one simulation step per graph update,
// and the body, collider and joint sets that the 2D nodes fill through the
// operations below. Objects are named by index and generation, never by
// pointer; the library behind them stays in the .cpp files.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include "engine/scene/physics/coefficient_combine_rule.hpp"
#include "engine/scene/physics/interaction_groups.hpp"
#include "engine/scene/physics/physics_world.hpp"
#include "foundation/math/unit_complex.hpp"
#include "foundation/pool/pool_handle.hpp"
#include "foundation/reflect/describe.hpp"

namespace quarn {

class Node;
enum class RigidBodyType : std::uint32_t;

namespace dim2 {

struct BodyTag;
struct ColliderTag;
struct JointTag;
using BodyHandle = NativeHandle<BodyTag>;
using ColliderHandle = NativeHandle<ColliderTag>;
using JointHandle = NativeHandle<JointTag>;

// A rigid transform of the plane: rotation, then translation.
struct Isometry {
    glm::vec2 translation{0.0f};
    UnitComplex rotation;

    glm::vec2 rotate(glm::vec2 v) const {
        return {rotation.re * v.x - rotation.im * v.y, rotation.im * v.x + rotation.re * v.y};
    }
    glm::vec2 apply(glm::vec2 p) const { return rotate(p) + translation; }
    Isometry operator*(const Isometry& o) const {
        return {apply(o.translation), UnitComplex{rotation.re * o.rotation.re - rotation.im * o.rotation.im,
                                                  rotation.im * o.rotation.re + rotation.re * o.rotation.im}};
    }
    Isometry inverse() const {
        const UnitComplex r{rotation.re, -rotation.im};
        const Isometry inv{{}, r};
        return {-inv.rotate(translation), r};
    }
    bool operator==(const Isometry&) const = default;
};

// The angle about Z of a rotation matrix R (rows and columns from 0): 0 when
// |R20| >= 1, else atan2(R10 / c, R00 / c) with c = cos(asin(-R20)).
float angle_about_z(const glm::mat3& rotation);
// The angle of a turn about Z with an (almost) uniform scale, read straight
// from the matrix; none for anything else, which needs the nearest-rotation
// fit. Saves the fit for every body on every update.
std::optional<float> plane_turn_angle(const glm::mat3& m);
// Translation x and y of a global transform and the angle about Z of the
// nearest rotation to its upper-left block.
Isometry isometry_of(const glm::mat4& global);
// Whether any entry of the new global transform differs from the current
// one by more than 0.001; smaller moves are left to the simulation.
bool moved_beyond_tolerance(const glm::mat4& new_global, const glm::mat4& current);

namespace shape2 {
struct Ball {
    float radius = 0.5f;
};
struct Cuboid {
    glm::vec2 half_extents{0.5f};
};
struct Capsule {
    glm::vec2 begin{0.0f};
    glm::vec2 end{0.0f, 1.0f};
    float radius = 0.5f;
};
struct Segment {
    glm::vec2 begin{0.0f};
    glm::vec2 end{0.0f, 1.0f};
};
struct Triangle {
    glm::vec2 a{0.0f}, b{1.0f, 0.0f}, c{0.0f, 1.0f};
};
struct TriMesh {
    std::vector<glm::vec2> vertices;
    std::vector<std::array<std::uint32_t, 3>> triangles;
};
}  // namespace shape2

// A shape in the collider's own frame.
using NativeShape = std::variant<shape2::Ball, shape2::Cuboid, shape2::Capsule, shape2::Segment, shape2::Triangle,
                                 shape2::TriMesh>;
using SharedNativeShape = std::shared_ptr<const NativeShape>;

// Triangles smaller than this after scaling make no fixture.
inline constexpr float MIN_TRIANGLE_AREA = 1e-6f;
// None when no triangle of the mesh is big enough to keep.
std::optional<shape2::TriMesh> trimesh_from(std::vector<glm::vec2> vertices,
                                            std::vector<std::array<std::uint32_t, 3>> triangles);

struct BodyDesc {
    RigidBodyType kind{};
    Isometry position;
    glm::vec2 lin_vel{0.0f};
    float ang_vel = 0.0f;
    float gravity_scale = 1.0f;
    float lin_damping = 0.0f;
    float ang_damping = 0.0f;
    // Added to what the colliders bring.
    float additional_mass = 0.0f;
    bool translation_locked = false;
    bool rotation_locked = false;
    std::int8_t dominance = 0;
    bool can_sleep = true;
    bool ccd_enabled = false;
    PoolHandle<Node> owner;
};

struct BodyState {
    BodyDesc desc;
    // The target of a position-based kinematic body for the next step.
    Isometry next_position;
    glm::vec2 world_center{0.0f};
    float mass = 0.0f;
    // Zero along locked axes.
    float effective_inv_mass = 0.0f;
    float effective_inv_inertia = 0.0f;
    bool sleeping = false;
};

// What a body node reads back after each step.
struct BodyMotion {
    RigidBodyType kind{};
    Isometry position;
    glm::vec2 lin_vel{0.0f};
    float ang_vel = 0.0f;
    bool sleeping = false;
};

struct ColliderDesc {
    SharedNativeShape shape;
    // Relative to the body.
    Isometry position;
    float friction = 0.0f;
    float restitution = 0.0f;
    // None: density 1.0.
    std::optional<float> density;
    bool is_sensor = false;
    InteractionGroups collision_groups;
    InteractionGroups solver_groups;
    CoefficientCombineRule friction_combine_rule = CoefficientCombineRule::Average;
    CoefficientCombineRule restitution_combine_rule = CoefficientCombineRule::Average;
    PoolHandle<Node> owner;
};

struct ColliderState {
    ColliderDesc desc;
    BodyHandle parent;
    // Library pieces the shape was split into.
    std::size_t part_count = 0;
    // Mass the collider gives its body.
    float mass = 0.0f;
};

// The motor of a joint's free axis. It drives the axis towards target_vel,
// plus a pull towards target_pos of stiffness (over damping when damping is
// set, over one step otherwise), with at most max_force.
struct JointMotor {
    bool enabled = false;
    float target_vel = 0.0f;
    float target_pos = 0.0f;
    float stiffness = 0.0f;
    float damping = 0.0f;
    float max_force = 0.0f;
    bool operator==(const JointMotor&) const = default;
};

// Ball: rotation free; prismatic: sliding along frame 1's X axis; fixed:
// nothing free.
enum class JointKind { Ball, Prismatic, Fixed };

struct JointDesc {
    JointKind kind = JointKind::Ball;
    // The joint's frame relative to body 1 and to body 2.
    Isometry frame1, frame2;
    // Of the free axis: angles for ball, distances for prismatic.
    std::optional<std::pair<float, float>> limits;
    JointMotor motor;
    bool contacts_enabled = true;
    bool operator==(const JointDesc&) const = default;
};

struct JointState {
    JointDesc desc;
    BodyHandle body1, body2;
    PoolHandle<Node> node;
    // Position along (or angle about) the free axis; 0 for fixed.
    float position = 0.0f;
};

class PhysicsWorld {
public:
    PhysicsWorld();
    ~PhysicsWorld();
    // A copy is a new, empty world with this one's three settings and
    // their flags.
    PhysicsWorld(const PhysicsWorld& other);
    PhysicsWorld& operator=(const PhysicsWorld& other);
    PhysicsWorld(PhysicsWorld&&) noexcept;
    PhysicsWorld& operator=(PhysicsWorld&&) noexcept;

    InheritableValue<bool> enabled{true};
    InheritableValue<IntegrationParameters> integration_parameters;
    InheritableValue<glm::vec2> gravity{glm::vec2(0.0f, -9.81f)};
    PhysicsPerformanceStatistics performance_statistics;

    // Library steps taken, the time step of the last one and its place
    // among the steps of all worlds.
    std::uint64_t step_count = 0;
    float last_step_dt = 0.0f;
    std::uint64_t last_step_number = 0;

    // One library step with exactly this time step.
    void step(float dt);

    void describe(Describer& d);
    // Region "PhysicsWorld2D" whatever the name; stops at the first setting
    // that fails.
    VisitResult visit(std::string_view name, FieldVisitor& v);

    // Bodies. Removing one removes its colliders and joints too.
    BodyHandle insert_body(const BodyDesc& desc);
    bool remove_body(BodyHandle h);
    bool contains_body(BodyHandle h) const;
    std::size_t body_count() const;
    std::optional<BodyState> body_state(BodyHandle h) const;
    // The part of body_state read back every update, without the rest.
    std::optional<BodyMotion> body_motion(BodyHandle h) const;
    // The rest answer false for a handle that names no body.
    // A change to Static zeroes both velocities.
    bool set_body_kind(BodyHandle h, RigidBodyType kind);
    // Set and woken when different, for dynamic and velocity-based
    // kinematic bodies only.
    bool set_lin_vel(BodyHandle h, glm::vec2 v);
    bool set_ang_vel(BodyHandle h, float w);
    bool set_additional_mass(BodyHandle h, float mass);
    bool set_lin_damping(BodyHandle h, float damping);
    bool set_ang_damping(BodyHandle h, float damping);
    bool set_ccd_enabled(BodyHandle h, bool on);
    // Also wakes the body.
    bool set_can_sleep(BodyHandle h, bool can_sleep);
    bool set_translation_locked(BodyHandle h, bool locked);
    bool set_rotation_locked(BodyHandle h, bool locked);
    bool set_dominance(BodyHandle h, std::int8_t dominance);
    bool set_gravity_scale(BodyHandle h, float scale);
    bool reset_forces(BodyHandle h);
    // Dynamic bodies only; zero values are ignored.
    bool add_force(BodyHandle h, glm::vec2 force);
    bool add_torque(BodyHandle h, float torque);
    bool add_force_at_point(BodyHandle h, glm::vec2 force, glm::vec2 point);
    bool apply_impulse(BodyHandle h, glm::vec2 impulse);
    bool apply_torque_impulse(BodyHandle h, float impulse);
    bool apply_impulse_at_point(BodyHandle h, glm::vec2 impulse, glm::vec2 point);
    bool wake_up(BodyHandle h);
    // Kinematic bodies only; wakes the body when the target differs from
    // where it is.
    bool set_next_kinematic_translation(BodyHandle h, glm::vec2 translation);
    bool set_next_kinematic_rotation(BodyHandle h, UnitComplex rotation);
    bool set_next_kinematic_position(BodyHandle h, const Isometry& position);
    // Teleport: position and next position, unless already there (up to the
    // rounding of the angle); no wake.
    bool set_position(BodyHandle h, const Isometry& position);

    // Colliders. Nothing is made when the parent names no body.
    ColliderHandle insert_collider(const ColliderDesc& desc, BodyHandle parent);
    bool remove_collider(ColliderHandle h);
    bool contains_collider(ColliderHandle h) const;
    std::size_t collider_count() const;
    std::optional<ColliderState> collider_state(ColliderHandle h) const;
    bool set_collider_friction(ColliderHandle h, float friction);
    bool set_collider_restitution(ColliderHandle h, float restitution);
    bool set_collider_sensor(ColliderHandle h, bool is_sensor);
    bool set_collider_collision_groups(ColliderHandle h, InteractionGroups groups);
    bool set_collider_solver_groups(ColliderHandle h, InteractionGroups groups);
    bool set_collider_friction_combine_rule(ColliderHandle h, CoefficientCombineRule rule);
    bool set_collider_restitution_combine_rule(ColliderHandle h, CoefficientCombineRule rule);
    // The handle stays; the library pieces are rebuilt.
    bool set_collider_shape(ColliderHandle h, SharedNativeShape shape);
    bool set_collider_position(ColliderHandle h, const Isometry& position);

    // Joints, each with the node that owns it. Refused when a body handle
    // names no body or both name the same.
    JointHandle insert_joint(const JointDesc& desc, BodyHandle body1, BodyHandle body2, PoolHandle<Node> node);
    // A stale handle changes nothing; the bodies are not woken.
    bool remove_joint(JointHandle h);
    bool contains_joint(JointHandle h) const;
    std::size_t joint_count() const;
    std::optional<PoolHandle<Node>> node_of_joint(JointHandle h) const;
    std::optional<JointState> joint_state(JointHandle h) const;
    // Replaces the whole description, motor and contacts flag included.
    bool set_joint_desc(JointHandle h, const JointDesc& desc);
    // While a body handle names no body the joint holds nothing together.
    bool set_joint_body1(JointHandle h, BodyHandle body);
    bool set_joint_body2(JointHandle h, BodyHandle body);
    bool set_joint_motor(JointHandle h, const JointMotor& motor);
    bool set_joint_contacts_enabled(JointHandle h, bool enabled);

    struct Native;

private:
    std::unique_ptr<Native> native_;
};

}  // namespace dim2

}  // namespace quarn
