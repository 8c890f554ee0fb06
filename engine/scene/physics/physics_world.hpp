#pragma once
// The scene's 3D physics world: persisted settings (enabled flag,
// integration parameters, gravity), one simulation step per graph update,
// ray casts, and the body, collider and joint sets that the physics nodes
// fill through the operations below. The library behind it stays in the
// .cpp files.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "engine/scene/physics/coefficient_combine_rule.hpp"
#include "engine/scene/physics/interaction_groups.hpp"
#include "engine/scene/physics/native_shape.hpp"
#include "foundation/pool/pool_handle.hpp"
#include "foundation/reflect/describe.hpp"
#include "foundation/util/borrowed_function.hpp"

namespace quarn {

class Node;
class PhysicsBackend;
template <class T>
class ObjectPool;
// Shape casts; declared in shape_cast.hpp.
struct ShapeCastFilter;
struct ShapeCastResult;

struct IntegrationParameters {
    // None (or exactly 0): the time step the graph update passes in.
    std::optional<float> dt;
    float min_ccd_dt = 1.0f / 6000.0f;
    float allowed_linear_error = 0.002f;
    float normalized_max_corrective_velocity = 10.0f;
    float prediction_distance = 0.002f;
    std::size_t num_solver_iterations = 4;
    std::size_t num_internal_pgs_iterations = 1;
    std::uint32_t min_island_size = 128;
    std::uint32_t max_ccd_substeps = 4;
    float warmstart_coefficient = 1.0f;
    float length_unit = 1.0f;
    std::size_t num_internal_stabilization_iterations = 4;

    void describe(Describer& d);
    bool operator==(const IntegrationParameters&) const = default;
};

// "IntegrationParameters { dt: None, ... }".
std::string debug_text(const IntegrationParameters& p);

struct PhysicsPerformanceStatistics {
    std::chrono::nanoseconds step_time{0};
    // Ray casts add to it through shared access to the world.
    mutable std::chrono::nanoseconds total_ray_cast_time{0};

    void reset() {
        step_time = {};
        total_ray_cast_time = {};
    }
};

std::string debug_text(const PhysicsPerformanceStatistics& s);

// A handle into one of the world's sets; both halves all ones is the
// invalid handle (no object).
template <class Tag>
struct NativeHandle {
    std::uint32_t index = 0xFFFF'FFFFu;
    std::uint32_t generation = 0xFFFF'FFFFu;

    static constexpr NativeHandle invalid() { return {}; }
    constexpr bool is_valid() const { return !(index == 0xFFFF'FFFFu && generation == 0xFFFF'FFFFu); }
    bool operator==(const NativeHandle&) const = default;
};

struct RigidBodyTag;
struct ColliderTag;
struct ImpulseJointTag;
using RigidBodyHandle = NativeHandle<RigidBodyTag>;
using ColliderHandle = NativeHandle<ColliderTag>;
using ImpulseJointHandle = NativeHandle<ImpulseJointTag>;

// The 128-bit user data of library objects: a node handle with the index in
// bits 0 to 31 and the generation in bits 32 to 63, the rest zero.
struct NativeUserData {
    std::uint64_t low = 0;
    std::uint64_t high = 0;

    static NativeUserData from_node(PoolHandle<Node> node) {
        return {std::uint64_t(node.index) | (std::uint64_t(node.generation) << 32), 0};
    }
    PoolHandle<Node> node() const { return {std::uint32_t(low & 0xFFFF'FFFFu), std::uint32_t(low >> 32)}; }
    bool operator==(const NativeUserData&) const = default;
};

enum class NativeBodyKind { Dynamic, Fixed, KinematicPositionBased, KinematicVelocityBased };

struct NativePose {
    glm::vec3 translation{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    bool operator==(const NativePose&) const = default;
};

// Mass added to what the colliders contribute. Without an inertia record
// the added mass is spread like the colliders' own mass.
struct NativeAdditionalMass {
    float mass = 0.0f;
    bool has_inertia = false;
    glm::vec3 center_of_mass{0.0f};
    glm::vec3 principal_inertia{0.0f};
    bool operator==(const NativeAdditionalMass&) const = default;
};

struct NativeLockedAxes {
    bool translation = false;
    bool rotation_x = false;
    bool rotation_y = false;
    bool rotation_z = false;
    bool operator==(const NativeLockedAxes&) const = default;
};

struct NativeBodyDesc {
    NativeBodyKind kind = NativeBodyKind::Dynamic;
    NativePose pose;
    glm::vec3 lin_vel{0.0f};
    glm::vec3 ang_vel{0.0f};
    float gravity_scale = 1.0f;
    float lin_damping = 0.0f;
    float ang_damping = 0.0f;
    bool can_sleep = true;
    bool ccd_enabled = false;
    std::int8_t dominance = 0;
    NativeLockedAxes locked_axes;
    NativeAdditionalMass additional_mass;
    NativeUserData user_data;
};

// What the world holds for a body, as the nodes set it and the step left it.
struct NativeBodyState {
    NativeBodyDesc desc;
    // Target pose of a position-based kinematic body for the next step.
    NativePose next_pose;
    // Mass and centre of mass (body frame) of colliders plus additional mass.
    float mass = 0.0f;
    glm::vec3 local_center_of_mass{0.0f};
    glm::vec3 accumulated_force{0.0f};
    glm::vec3 accumulated_torque{0.0f};
    bool sleeping = false;
    std::size_t collider_count = 0;
};

// What a body node reads back after a step: the fields of NativeBodyState
// it copies, with the same values.
struct NativeBodyMotion {
    NativeBodyKind kind{};
    NativePose pose;
    glm::vec3 lin_vel{0.0f};
    glm::vec3 ang_vel{0.0f};
    bool sleeping = false;
};

struct NativeColliderDesc {
    SharedNativeShape shape;
    // Relative to the parent body's frame.
    NativePose position;
    float friction = 0.0f;
    float restitution = 0.0f;
    // None: the default density 1.0.
    std::optional<float> density;
    bool is_sensor = false;
    InteractionGroups collision_groups;
    InteractionGroups solver_groups;
    CoefficientCombineRule friction_combine_rule = CoefficientCombineRule::Average;
    CoefficientCombineRule restitution_combine_rule = CoefficientCombineRule::Average;
    NativeUserData user_data;
};

struct NativeColliderState {
    NativeColliderDesc desc;
    RigidBodyHandle parent;
};

// The motor of one joint axis. Its force follows the spring-like equation
// stiffness * (target_pos - pos) + damping * (target_vel - vel), at most
// max_force in size; with the default max_force of 0 it does nothing.
struct NativeJointMotor {
    bool enabled = false;
    float target_vel = 0.0f;
    float target_pos = 0.0f;
    float stiffness = 0.0f;
    float damping = 0.0f;
    float max_force = 0.0f;
    bool operator==(const NativeJointMotor&) const = default;
};

// A joint between two bodies: anchor frames in each body's space, locked
// axes (bits 0-2 translation X, Y, Z; bits 3-5 rotation X, Y, Z), limits
// and motors per axis (same numbering), and whether the two bodies still
// collide with each other.
struct NativeJointDesc {
    NativePose frame1;
    NativePose frame2;
    std::uint8_t locked_axes = 0;
    std::array<std::optional<std::pair<float, float>>, 6> limits{};
    std::array<NativeJointMotor, 6> motors{};
    bool contacts_enabled = true;
    bool operator==(const NativeJointDesc&) const = default;
};

struct NativeJointState {
    NativeJointDesc desc;
    RigidBodyHandle body1, body2;
    PoolHandle<Node> node;
};

struct RayCastOptions {
    glm::vec3 ray_origin{0.0f};
    // Any length; the query normalises it.
    glm::vec3 ray_direction{0.0f};
    float max_len = 0.0f;
    InteractionGroups groups;
    bool sort_results = false;
    // A collider node whose hits are left out, as if it were not there:
    // a player's rays start inside their own capsule.
    std::optional<PoolHandle<Node>> exclude_collider{};
    // A collider node whose hit alone is reported: every other collider is
    // left out before its shape is tested, so a question about one zone
    // tests only that zone. The answer for that collider is the same.
    std::optional<PoolHandle<Node>> only_collider{};
};

struct Intersection {
    // The collider node whose library collider was hit.
    PoolHandle<Node> collider;
    glm::vec3 normal{0.0f};
    // ray_origin + unit direction * toi.
    glm::vec3 position{0.0f};
    FeatureId feature;
    float toi = 0.0f;
};

// Contacts left by the last step, in flat lists so a reused result keeps its
// storage: a pair of colliders owns a run of manifolds, a manifold (its two
// bodies) a run of points.
struct ContactPoint {
    glm::vec3 position{0.0f};
    // Negative while the shapes overlap.
    float distance = 0.0f;
    // What the solver applied along the normal in the last step.
    float impulse = 0.0f;
};
struct ContactManifold {
    PoolHandle<Node> body1;
    PoolHandle<Node> body2;
    std::uint32_t first_point = 0;
    std::uint32_t point_count = 0;
};
struct ContactPair {
    PoolHandle<Node> collider1;
    PoolHandle<Node> collider2;
    // Some point touches or took an impulse.
    bool has_active_contact = false;
    std::uint32_t first_manifold = 0;
    std::uint32_t manifold_count = 0;
};
struct ContactPairs {
    std::vector<ContactPair> pairs;
    std::vector<ContactManifold> manifolds;
    std::vector<ContactPoint> points;

    void clear() {
        pairs.clear();
        manifolds.clear();
        points.clear();
    }
    std::span<const ContactManifold> manifolds_of(const ContactPair& p) const {
        return std::span(manifolds).subspan(p.first_manifold, p.manifold_count);
    }
    std::span<const ContactPoint> points_of(const ContactManifold& m) const {
        return std::span(points).subspan(m.first_point, m.point_count);
    }
};

class PhysicsWorld {
public:
    PhysicsWorld();
    ~PhysicsWorld();
    // A copy is a new, empty world with this one's three settings.
    PhysicsWorld(const PhysicsWorld& other);
    PhysicsWorld& operator=(const PhysicsWorld& other);
    PhysicsWorld(PhysicsWorld&&) noexcept;
    PhysicsWorld& operator=(PhysicsWorld&&) noexcept;

    InheritableValue<bool> enabled{true};
    InheritableValue<IntegrationParameters> integration_parameters;
    InheritableValue<glm::vec3> gravity{glm::vec3(0.0f, -9.81f, 0.0f)};
    PhysicsPerformanceStatistics performance_statistics;
    // Ray casts add their time to the statistics; a world nobody shows the
    // figures of can spare the two clock reads a ray.
    bool time_ray_casts = true;

    // Library steps taken, the time step of the last one and its place
    // among the steps of all worlds.
    std::uint64_t step_count = 0;
    float last_step_dt = 0.0f;
    std::uint64_t last_step_number = 0;

    // One step of the graph update: resets the statistics, picks the time
    // step, steps unless disabled, and times it.
    void update(float dt, bool dt_enabled);
    // One library step with exactly this time step.
    void step(float dt);

    // Clears the buffer, then adds every collider the ray touches within
    // max_len; sorted by toi (stable) when asked.
    void cast_ray(const RayCastOptions& options, std::vector<Intersection>& out) const;
    // Whether any of those colliders `counts`; the walk stops at the first
    // that does, in no particular order.
    bool cast_ray_any(const RayCastOptions& options, BorrowedFunction<bool(const Intersection&)> counts) const;
    // The first hit that `counts` of the list the sorted cast_ray gives,
    // without making the list: the nearest by toi, the earliest of equal
    // ones in the walk's order, the same bits. `counts` is asked only of
    // hits nearer than the best so far. Sorting by toi orders nothing when
    // a toi is NaN: a cast that meets one is then made and sorted in full.
    std::optional<Intersection> cast_ray_nearest(const RayCastOptions& options,
                                                 BorrowedFunction<bool(const Intersection&)> counts) const;
    // The first collider that the shape, moved from its pose along the
    // velocity for at most max_toi, would touch (shape_cast.hpp).
    std::optional<ShapeCastResult> cast_shape(const ObjectPool<Node>& nodes, const NativeShape& shape,
                                              const NativePose& pose, glm::vec3 velocity, float max_toi,
                                              bool stop_at_penetration, const ShapeCastFilter& filter) const;

    void describe(Describer& d);
    // Region "PhysicsWorld" whatever the name.
    VisitResult visit(std::string_view name, FieldVisitor& v);

    // The pairs of colliders in contact after the last step, with their
    // manifolds and points; `out` is cleared first.
    void contact_pairs(ContactPairs& out) const;

    // Bodies.
    RigidBodyHandle insert_body(const NativeBodyDesc& desc);
    // Removes the body's joints, then its colliders, then the body.
    bool remove_body(RigidBodyHandle h);
    bool contains_body(RigidBodyHandle h) const;
    std::size_t body_count() const;
    std::optional<NativeBodyState> body_state(RigidBodyHandle h) const;
    // The kind alone, for callers that read the state only of moving bodies.
    std::optional<NativeBodyKind> body_kind(RigidBodyHandle h) const;
    // body_state's kind, pose, velocities and sleeping flag, without the rest.
    std::optional<NativeBodyMotion> body_motion(RigidBodyHandle h) const;
    // The rest answer false for a handle that names no body.
    bool set_body_kind(RigidBodyHandle h, NativeBodyKind kind);
    // Sets the velocity and wakes the body when it differs; ignored by fixed
    // and position-based kinematic bodies.
    bool set_lin_vel(RigidBodyHandle h, glm::vec3 v);
    bool set_ang_vel(RigidBodyHandle h, glm::vec3 v);
    bool set_additional_mass(RigidBodyHandle h, const NativeAdditionalMass& m);
    bool set_lin_damping(RigidBodyHandle h, float damping);
    bool set_ang_damping(RigidBodyHandle h, float damping);
    bool set_ccd_enabled(RigidBodyHandle h, bool on);
    // Sets the sleep thresholds (or none), restarts the sleep timer, wakes.
    bool set_can_sleep(RigidBodyHandle h, bool can_sleep);
    bool set_locked_axes(RigidBodyHandle h, const NativeLockedAxes& locks);
    bool set_dominance(RigidBodyHandle h, std::int8_t dominance);
    bool set_gravity_scale(RigidBodyHandle h, float scale);
    bool reset_forces(RigidBodyHandle h);
    // Dynamic bodies only; zero vectors are ignored; none of these wakes.
    bool add_force(RigidBodyHandle h, glm::vec3 force);
    bool add_torque(RigidBodyHandle h, glm::vec3 torque);
    bool add_force_at_point(RigidBodyHandle h, glm::vec3 force, glm::vec3 point);
    bool apply_impulse(RigidBodyHandle h, glm::vec3 impulse);
    bool apply_torque_impulse(RigidBodyHandle h, glm::vec3 impulse);
    bool apply_impulse_at_point(RigidBodyHandle h, glm::vec3 impulse, glm::vec3 point);
    bool wake_up(RigidBodyHandle h);
    // Kinematic bodies only; wakes the body when the target differs.
    bool set_next_kinematic_translation(RigidBodyHandle h, glm::vec3 translation);
    bool set_next_kinematic_rotation(RigidBodyHandle h, glm::quat rotation);
    bool set_next_kinematic_position(RigidBodyHandle h, const NativePose& pose);
    // Teleport: pose and next pose, unless both already equal it; no wake.
    bool set_pose(RigidBodyHandle h, const NativePose& pose);

    // Colliders. Nothing is created when the parent names no body.
    ColliderHandle insert_collider(const NativeColliderDesc& desc, RigidBodyHandle parent);
    bool remove_collider(ColliderHandle h, bool wake_up);
    bool contains_collider(ColliderHandle h) const;
    std::size_t collider_count() const;
    std::optional<NativeColliderState> collider_state(ColliderHandle h) const;
    bool set_collider_friction(ColliderHandle h, float friction);
    bool set_collider_restitution(ColliderHandle h, float restitution);
    bool set_collider_density(ColliderHandle h, std::optional<float> density);
    bool set_collider_sensor(ColliderHandle h, bool is_sensor);
    bool set_collider_collision_groups(ColliderHandle h, InteractionGroups groups);
    bool set_collider_solver_groups(ColliderHandle h, InteractionGroups groups);
    bool set_collider_friction_combine_rule(ColliderHandle h, CoefficientCombineRule rule);
    bool set_collider_restitution_combine_rule(ColliderHandle h, CoefficientCombineRule rule);
    bool set_collider_shape(ColliderHandle h, SharedNativeShape shape);
    bool set_collider_position(ColliderHandle h, const NativePose& position);

    // Joints, with the map between joint handles and joint nodes.
    ImpulseJointHandle insert_joint(const NativeJointDesc& desc, RigidBodyHandle body1, RigidBodyHandle body2,
                                    PoolHandle<Node> node);
    // Removes a live joint (its bodies stay asleep) and its map entries; a
    // handle naming no joint changes nothing.
    bool remove_joint(ImpulseJointHandle h);
    bool contains_joint(ImpulseJointHandle h) const;
    std::size_t joint_count() const;
    ImpulseJointHandle joint_of_node(PoolHandle<Node> node) const;
    std::optional<PoolHandle<Node>> node_of_joint(ImpulseJointHandle h) const;
    std::optional<NativeJointState> joint_state(ImpulseJointHandle h) const;
    // The rest answer false for a handle that names no joint.
    // Replaces the whole description, motors and contacts flag included.
    bool set_joint_desc(ImpulseJointHandle h, const NativeJointDesc& desc);
    // Takes the handles as they are; while either names no body the joint
    // holds nothing together.
    bool set_joint_body1(ImpulseJointHandle h, RigidBodyHandle body);
    bool set_joint_body2(ImpulseJointHandle h, RigidBodyHandle body);
    bool set_joint_motor(ImpulseJointHandle h, std::size_t axis, const NativeJointMotor& motor);
    bool set_joint_contacts_enabled(ImpulseJointHandle h, bool enabled);

private:
    // Gathers from the world's trees once per player tick.
    friend class NearbyColliders;
    std::unique_ptr<PhysicsBackend> backend_;
};

}  // namespace quarn
