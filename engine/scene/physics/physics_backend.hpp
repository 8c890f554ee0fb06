// The world's library layer: bodies, colliders and joints on the library's
// dynamics world, with what the library lacks done here: several colliders
// per body, each with its own groups, sensor flag and materials (one
// compound shape per body with a side table from child to collider), mass
// from densities, per-collider ray casts.
// Internal to the physics folder: it pulls in the library headers.
#pragma once
#include <algorithm>
#include <cmath>
#include <mutex>
#include <span>
#include <unordered_map>

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>
#include <LinearMath/btTransformUtil.h>
#include <btBulletDynamicsCommon.h>
#include <glm/geometric.hpp>

#include "engine/scene/graph/physics_worlds.hpp"
#include "engine/scene/physics/bullet_shapes.hpp"
#include "engine/scene/physics/physics_world.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/pool/object_pool.hpp"

namespace quarn {

namespace physics_detail {

// Marks a collision shape as a collider's own instance; its user pointer
// then leads to the collider's material and filter data.
constexpr int COLLIDER_SHAPE_TAG = 0x51C0;

struct ColliderInfo {
    float friction = 0.0f;
    float restitution = 0.0f;
    CoefficientCombineRule friction_rule = CoefficientCombineRule::Average;
    CoefficientCombineRule restitution_rule = CoefficientCombineRule::Average;
    bool is_sensor = false;
    InteractionGroups collision_groups;
    InteractionGroups solver_groups;
    // The collider node, which the contact query reports.
    PoolHandle<Node> node;
};

inline const ColliderInfo* info_of(const btCollisionShape* shape) {
    if (!shape || shape->getUserIndex() != COLLIDER_SHAPE_TAG) return nullptr;
    return static_cast<const ColliderInfo*>(shape->getUserPointer());
}

inline const ColliderInfo* info_of(const btCollisionObjectWrapper* w) {
    for (; w; w = w->m_parent)
        if (const ColliderInfo* info = info_of(w->getCollisionShape())) return info;
    return nullptr;
}

// Child pairs of two bodies: only colliders whose collision and solver
// groups match and that are not sensors make contacts.
inline bool child_pair_allowed(const btCollisionShape* a, const btCollisionShape* b) {
    const ColliderInfo* ia = info_of(a);
    const ColliderInfo* ib = info_of(b);
    if (!ia || !ib) return true;
    if (ia->is_sensor || ib->is_sensor) return false;
    return ia->collision_groups.test(ib->collision_groups) && ia->solver_groups.test(ib->solver_groups);
}

// Whether some collider of one body may make contacts with one of the
// other's, by the child test above; bodies other than compounds may.
inline bool may_touch(const btCollisionObject* a, const btCollisionObject* b) {
    const btCollisionShape* sa = a->getCollisionShape();
    const btCollisionShape* sb = b->getCollisionShape();
    if (!sa || !sb || !sa->isCompound() || !sb->isCompound()) return true;
    const auto* ca = static_cast<const btCompoundShape*>(sa);
    const auto* cb = static_cast<const btCompoundShape*>(sb);
    for (int i = 0; i < ca->getNumChildShapes(); ++i)
        for (int j = 0; j < cb->getNumChildShapes(); ++j)
            if (child_pair_allowed(ca->getChildShape(i), cb->getChildShape(j))) return true;
    return false;
}

// A pair of bodies whose colliders may not touch (a ragdoll's limbs among
// themselves, a ragdoll and a player capsule) would only walk its children
// to refuse each: its narrow phase is left out until it has an algorithm,
// which comes with the first collider that may touch. The pair stays in
// the broad phase, where it still joins islands and meets the swept tests.
inline void near_callback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info) {
    if (!pair.m_algorithm &&
        !may_touch(static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject),
                   static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject)))
        return;
    btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
}

inline bool contact_added(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                          const btCollisionObjectWrapper* w1, int, int) {
    const ColliderInfo* a = info_of(w0);
    const ColliderInfo* b = info_of(w1);
    // The points carry their colliders' nodes in the shape identifiers,
    // which nothing else here reads: a compound's leaf index is a triangle
    // or child index, not a collider.
    const PoolHandle<Node> n0 = a ? a->node : PoolHandle<Node>{};
    const PoolHandle<Node> n1 = b ? b->node : PoolHandle<Node>{};
    cp.m_partId0 = int(n0.index);
    cp.m_index0 = int(n0.generation);
    cp.m_partId1 = int(n1.index);
    cp.m_index1 = int(n1.generation);
    if (a && b) {
        cp.m_combinedFriction = combine_coefficients(a->friction, a->friction_rule, b->friction, b->friction_rule);
        cp.m_combinedRestitution =
            combine_coefficients(a->restitution, a->restitution_rule, b->restitution, b->restitution_rule);
    }
    return true;
}

inline void install_callbacks() {
    static std::once_flag once;
    std::call_once(once, [] {
        gCompoundCompoundChildShapePairCallback = &child_pair_allowed;
        gCompoundChildShapePairCallback = &child_pair_allowed;
        gContactAddedCallback = &contact_added;
    });
}

inline btTransform to_transform(const NativePose& p) { return btTransform(to_bt(p.rotation), to_bt(p.translation)); }

inline NativePose to_pose(const btTransform& t) {
    return {to_glm(t.getOrigin()), glm::normalize(to_glm(t.getRotation()))};
}

// Damping as a per-second retention, so any rate >= 0 maps into the
// library's [0, 1] range.
inline float library_damping(float rate) { return rate > 0.0f ? 1.0f - std::exp(-rate) : 0.0f; }

struct ColliderRecord {
    NativeColliderDesc desc;
    RigidBodyHandle parent;
    int child = -1;
    std::unique_ptr<btCollisionShape> instance;
    std::unique_ptr<ColliderInfo> info;
};

struct BodyRecord {
    NativeBodyDesc desc;
    std::unique_ptr<btCompoundShape> compound;
    std::unique_ptr<btRigidBody> body;
    // Principal frame (centre of mass and inertia axes) in the body frame;
    // the library body sits at pose * com.
    btTransform com = btTransform::getIdentity();
    float mass = 0.0f;
    glm::vec3 local_com{0.0f};
    bool has_next_pose = false;
    NativePose next_pose;
    std::vector<ColliderHandle> colliders;
    std::vector<ImpulseJointHandle> joints;
};

struct JointRecord {
    NativeJointDesc desc;
    RigidBodyHandle body1, body2;
    PoolHandle<Node> node;
    // Null while either body is missing: the library joins only live bodies.
    std::unique_ptr<btGeneric6DofSpring2Constraint> constraint;
};

template <class H, class T>
PoolHandle<T> pool_handle(H h) {
    return {h.index, h.generation};
}

template <class H, class T>
H native_handle(PoolHandle<T> h) {
    return {h.index, h.generation};
}

}  // namespace physics_detail

// The records and helpers above are this layer's own vocabulary.
using namespace physics_detail;

class PhysicsBackend {
public:
    PhysicsBackend() {
        install_callbacks();
        stack_.reserve(64);
        inner_stack_.reserve(64);
    }

    ~PhysicsBackend() {
        std::vector<ImpulseJointHandle> joints;
        for (auto [h, j] : joints_.pairs()) joints.push_back(native_handle<ImpulseJointHandle>(h));
        for (auto h : joints) remove_joint(h);
        std::vector<RigidBodyHandle> bodies;
        for (auto [h, b] : bodies_.pairs()) bodies.push_back(native_handle<RigidBodyHandle>(h));
        for (auto h : bodies) remove_body(h);
    }

    BodyRecord* body(RigidBodyHandle h) {
        if (!h.is_valid()) return nullptr;
        return bodies_.try_borrow(pool_handle<RigidBodyHandle, BodyRecord>(h));
    }
    const BodyRecord* body(RigidBodyHandle h) const {
        if (!h.is_valid()) return nullptr;
        return bodies_.try_borrow(pool_handle<RigidBodyHandle, BodyRecord>(h));
    }
    ColliderRecord* collider(ColliderHandle h) {
        if (!h.is_valid()) return nullptr;
        return colliders_.try_borrow(pool_handle<ColliderHandle, ColliderRecord>(h));
    }
    const ColliderRecord* collider(ColliderHandle h) const {
        if (!h.is_valid()) return nullptr;
        return colliders_.try_borrow(pool_handle<ColliderHandle, ColliderRecord>(h));
    }
    JointRecord* joint(ImpulseJointHandle h) {
        if (!h.is_valid()) return nullptr;
        return joints_.try_borrow(pool_handle<ImpulseJointHandle, JointRecord>(h));
    }
    const JointRecord* joint(ImpulseJointHandle h) const {
        if (!h.is_valid()) return nullptr;
        return joints_.try_borrow(pool_handle<ImpulseJointHandle, JointRecord>(h));
    }

    // The library's world, made by the first step or body. Its pools take
    // megabytes, and most graphs (a model's own scene) never simulate.
    // Until then the world would be untouched, so every later step sees the
    // same world as if it had been made with the graph; the queries find
    // nothing without it.
    btDiscreteDynamicsWorld& world() {
        if (!world_) {
            config_ = std::make_unique<btDefaultCollisionConfiguration>();
            dispatcher_ = std::make_unique<btCollisionDispatcher>(config_.get());
            dispatcher_->setNearCallback(&near_callback);
            broadphase_ = std::make_unique<btDbvtBroadphase>();
            solver_ = std::make_unique<btSequentialImpulseConstraintSolver>();
            world_ = std::make_unique<btDiscreteDynamicsWorld>(dispatcher_.get(), broadphase_.get(), solver_.get(),
                                                               config_.get());
            // Bounds are refreshed where bodies change, not for every body on every step.
            world_->setForceUpdateAllAabbs(false);
        }
        return *world_;
    }
    // The broadphase's trees; none before the world is made.
    std::span<const btDbvt> tree_sets() const {
        if (!broadphase_) return {};
        return broadphase_->m_sets;
    }

    // ---- settings pushed before each step -------------------------------

    void apply_parameters(const IntegrationParameters& p, glm::vec3 gravity) {
        btContactSolverInfo& info = world().getSolverInfo();
        // Counts read from a file may be huge; the product must not wrap.
        constexpr std::size_t MAX_ITERATIONS = 1u << 16;
        const std::size_t solver = std::clamp<std::size_t>(p.num_solver_iterations, 1, MAX_ITERATIONS);
        const std::size_t pgs = std::clamp<std::size_t>(p.num_internal_pgs_iterations, 1, MAX_ITERATIONS);
        info.m_numIterations = int(std::min(solver * pgs, MAX_ITERATIONS));
        info.m_warmstartingFactor = std::clamp(p.warmstart_coefficient, 0.0f, 1.0f);
        info.m_linearSlop = p.allowed_linear_error * p.length_unit;
        const float processing = p.prediction_distance * p.length_unit;
        const float sleep_linear = 0.4f * p.length_unit;
        if (processing != processing_threshold_ || gravity != gravity_ || sleep_linear != sleep_linear_) {
            processing_threshold_ = processing;
            gravity_ = gravity;
            sleep_linear_ = sleep_linear;
            for (auto [h, b] : bodies_.pairs()) {
                b.body->setContactProcessingThreshold(processing_threshold_);
                apply_gravity(b);
                apply_sleep_thresholds(b);
            }
        }
    }

    static void wake(BodyRecord& b) {
        if (b.desc.kind != NativeBodyKind::Fixed) b.body->activate(true);
    }

    void apply_gravity(BodyRecord& b) { b.body->setGravity(to_bt(gravity_ * b.desc.gravity_scale)); }

    void apply_sleep_thresholds(BodyRecord& b) {
        if (b.desc.can_sleep) b.body->setSleepingThresholds(sleep_linear_, 0.5f);
    }

    void apply_activation(BodyRecord& b) {
        const bool kinematic = b.desc.kind == NativeBodyKind::KinematicPositionBased ||
                               b.desc.kind == NativeBodyKind::KinematicVelocityBased;
        if (b.desc.kind == NativeBodyKind::Fixed) {
            // As the library keeps fixed bodies: never simulated, never awake.
            b.body->forceActivationState(ISLAND_SLEEPING);
        } else if (kinematic || !b.desc.can_sleep) {
            b.body->forceActivationState(DISABLE_DEACTIVATION);
        } else {
            b.body->forceActivationState(ACTIVE_TAG);
            b.body->setDeactivationTime(0.0f);
        }
    }

    // ---- bodies ---------------------------------------------------------

    NativePose pose_of(const BodyRecord& b) const { return to_pose(b.body->getWorldTransform() * b.com.inverse()); }

    void place(BodyRecord& b, const NativePose& pose) {
        const btTransform t = to_transform(pose) * b.com;
        b.body->setWorldTransform(t);
        b.body->setInterpolationWorldTransform(t);
        refresh_bounds(b);
    }

    void refresh_bounds(BodyRecord& b) {
        if (b.body->getBroadphaseHandle()) world().updateSingleAabb(b.body.get());
    }

    void apply_kind(BodyRecord& b) {
        int flags = b.body->getCollisionFlags() & ~(btCollisionObject::CF_STATIC_OBJECT |
                                                    btCollisionObject::CF_KINEMATIC_OBJECT);
        switch (b.desc.kind) {
            case NativeBodyKind::Dynamic:
                break;
            case NativeBodyKind::Fixed:
                flags |= btCollisionObject::CF_STATIC_OBJECT;
                break;
            case NativeBodyKind::KinematicPositionBased:
            case NativeBodyKind::KinematicVelocityBased:
                flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
                break;
        }
        b.body->setCollisionFlags(flags | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    }

    // Mass, centre of mass and inertia from the colliders' densities and
    // the additional mass; the colliders keep their place on the body.
    void update_mass(BodyRecord& b) {
        const NativePose pose = pose_of(b);
        float mass = 0.0f;
        glm::vec3 moment(0.0f);
        struct Part {
            float m;
            glm::vec3 c;
            glm::mat3 i;
        };
        std::vector<Part> parts;
        parts.reserve(b.colliders.size() + 1);
        for (ColliderHandle ch : b.colliders) {
            const ColliderRecord& c = *collider(ch);
            const UnitMassProperties unit = c.desc.shape->unit_mass();
            const float density = c.desc.density.value_or(1.0f);
            const float m = unit.volume * density;
            if (!(m > 0.0f)) continue;
            const glm::mat3 r = glm::mat3_cast(c.desc.position.rotation);
            const glm::vec3 center = c.desc.position.translation + r * unit.center;
            parts.push_back({m, center, r * (unit.inertia * density) * glm::transpose(r)});
            mass += m;
            moment += m * center;
        }
        const NativeAdditionalMass& add = b.desc.additional_mass;
        if (add.mass > 0.0f) {
            if (add.has_inertia) {
                parts.push_back({add.mass, add.center_of_mass,
                                 glm::mat3(glm::vec3(add.principal_inertia.x, 0, 0),
                                           glm::vec3(0, add.principal_inertia.y, 0),
                                           glm::vec3(0, 0, add.principal_inertia.z))});
                mass += add.mass;
                moment += add.mass * add.center_of_mass;
            } else if (mass > 0.0f) {
                // Spread like the colliders' own mass.
                const float scale = (mass + add.mass) / mass;
                for (Part& p : parts) p.m *= scale, p.i *= scale;
                moment *= scale;
                mass += add.mass;
            } else {
                parts.push_back({add.mass, glm::vec3(0.0f), glm::mat3(0.0f)});
                mass += add.mass;
            }
        }
        const glm::vec3 center = mass > 0.0f ? moment / mass : glm::vec3(0.0f);
        glm::mat3 inertia(0.0f);
        for (const Part& p : parts) {
            const glm::vec3 r = p.c - center;
            inertia += p.i + p.m * (glm::dot(r, r) * glm::mat3(1.0f) - glm::outerProduct(r, r));
        }
        btMatrix3x3 tensor(inertia[0][0], inertia[1][0], inertia[2][0], inertia[0][1], inertia[1][1], inertia[2][1],
                           inertia[0][2], inertia[1][2], inertia[2][2]);
        btMatrix3x3 axes;
        axes.setIdentity();
        tensor.diagonalize(axes, btScalar(1e-5), 20);
        btVector3 principal(tensor[0][0], tensor[1][1], tensor[2][2]);
        for (int i = 0; i < 3; ++i) principal[i] = std::max(principal[i], btScalar(0));
        b.mass = mass;
        b.local_com = center;
        b.com = btTransform(axes, to_bt(center));
        const btTransform inverse = b.com.inverse();
        for (std::size_t i = 0; i < b.colliders.size(); ++i) {
            const ColliderRecord& c = *collider(b.colliders[i]);
            b.compound->updateChildTransform(int(i), inverse * to_transform(c.desc.position), false);
        }
        b.compound->recalculateLocalAabb();
        if (b.desc.kind == NativeBodyKind::Dynamic) {
            b.body->setMassProps(mass, principal);
            // A dynamic body without mass still moves with its velocity.
            b.body->setCollisionFlags(b.body->getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT);
        } else {
            b.body->setMassProps(0.0f, btVector3(0, 0, 0));
            apply_kind(b);
        }
        b.body->updateInertiaTensor();
        apply_gravity(b);
        apply_ccd(b);
        place(b, pose);
        // Joint anchors are held in the library body's frame, which moved.
        for (ImpulseJointHandle jh : b.joints) {
            if (JointRecord* j = joint(jh)) set_joint_frames(*j);
        }
    }

    void set_joint_frames(JointRecord& j) {
        const BodyRecord* b1 = body(j.body1);
        const BodyRecord* b2 = body(j.body2);
        if (!b1 || !b2 || !j.constraint) return;
        j.constraint->setFrames(b1->com.inverse() * to_transform(j.desc.frame1),
                                b2->com.inverse() * to_transform(j.desc.frame2));
    }

    void apply_ccd(BodyRecord& b) {
        if (!b.desc.ccd_enabled || b.colliders.empty()) {
            b.body->setCcdMotionThreshold(0.0f);
            b.body->setCcdSweptSphereRadius(0.0f);
            return;
        }
        btVector3 center;
        btScalar radius = 0;
        b.compound->getBoundingSphere(center, radius);
        b.body->setCcdMotionThreshold(0.5f * radius);
        b.body->setCcdSweptSphereRadius(0.5f * radius);
    }

    void apply_locks(BodyRecord& b) {
        const NativeLockedAxes& l = b.desc.locked_axes;
        const float t = l.translation ? 0.0f : 1.0f;
        b.body->setLinearFactor(btVector3(t, t, t));
        b.body->setAngularFactor(
            btVector3(l.rotation_x ? 0.0f : 1.0f, l.rotation_y ? 0.0f : 1.0f, l.rotation_z ? 0.0f : 1.0f));
        b.body->updateInertiaTensor();
    }

    RigidBodyHandle insert_body(const NativeBodyDesc& desc) {
        BodyRecord b;
        b.desc = desc;
        b.compound = std::make_unique<btCompoundShape>(true);
        btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, b.compound.get());
        b.body = std::make_unique<btRigidBody>(info);
        b.body->setFlags(b.body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        b.next_pose = desc.pose;
        const PoolHandle<BodyRecord> ph = bodies_.spawn(std::move(b));
        BodyRecord& r = bodies_.borrow(ph);
        r.body->setUserIndex(int(ph.index));
        r.body->setUserIndex2(int(ph.generation));
        apply_kind(r);
        r.body->setWorldTransform(to_transform(desc.pose));
        r.body->setInterpolationWorldTransform(to_transform(desc.pose));
        r.body->setDamping(library_damping(desc.lin_damping), library_damping(desc.ang_damping));
        r.body->setContactProcessingThreshold(processing_threshold_);
        apply_sleep_thresholds(r);
        apply_locks(r);
        world().addRigidBody(r.body.get());
        update_mass(r);
        apply_activation(r);
        if (desc.kind == NativeBodyKind::Dynamic || desc.kind == NativeBodyKind::KinematicVelocityBased) {
            r.body->setLinearVelocity(to_bt(desc.lin_vel));
            r.body->setAngularVelocity(to_bt(desc.ang_vel));
        }
        return native_handle<RigidBodyHandle>(ph);
    }

    bool remove_body(RigidBodyHandle h) {
        BodyRecord* b = body(h);
        if (!b) return false;
        // Joints first: the library would keep pointers to the freed body.
        const std::vector<ImpulseJointHandle> joints = b->joints;
        for (ImpulseJointHandle j : joints) remove_joint(j);
        b = body(h);
        // Out of the world first, so that no contact still refers to the
        // colliders' shapes when they go.
        world().removeRigidBody(b->body.get());
        for (ColliderHandle c : b->colliders) colliders_.free(pool_handle<ColliderHandle, ColliderRecord>(c));
        bodies_.free(pool_handle<RigidBodyHandle, BodyRecord>(h));
        return true;
    }

    void set_kind(BodyRecord& b, NativeBodyKind kind) {
        if (b.desc.kind == kind) return;
        world().removeRigidBody(b.body.get());
        b.desc.kind = kind;
        apply_kind(b);
        if (kind == NativeBodyKind::Fixed) {
            b.body->setLinearVelocity(btVector3(0, 0, 0));
            b.body->setAngularVelocity(btVector3(0, 0, 0));
            b.desc.lin_vel = b.desc.ang_vel = glm::vec3(0.0f);
        }
        b.has_next_pose = false;
        world().addRigidBody(b.body.get());
        update_mass(b);
        apply_activation(b);
    }

    void integrate_kinematics(float dt) {
        for (auto [h, b] : bodies_.pairs()) {
            if (b.desc.kind == NativeBodyKind::KinematicVelocityBased && dt != 0.0f) {
                btTransform next;
                btTransformUtil::integrateTransform(b.body->getWorldTransform(), to_bt(b.desc.lin_vel),
                                                    to_bt(b.desc.ang_vel), dt, next);
                b.body->setWorldTransform(next);
            } else if (b.desc.kind == NativeBodyKind::KinematicPositionBased && b.has_next_pose) {
                b.body->setWorldTransform(to_transform(b.next_pose) * b.com);
                b.has_next_pose = false;
            }
        }
    }

    // ---- colliders ------------------------------------------------------

    void fill_info(ColliderInfo& i, const NativeColliderDesc& d) {
        i.friction = d.friction;
        i.restitution = d.restitution;
        i.friction_rule = d.friction_combine_rule;
        i.restitution_rule = d.restitution_combine_rule;
        i.is_sensor = d.is_sensor;
        i.collision_groups = d.collision_groups;
        i.solver_groups = d.solver_groups;
        i.node = d.user_data.node();
    }

    std::unique_ptr<btCollisionShape> instance_for(const NativeColliderDesc& desc, ColliderInfo* info) {
        auto shape = desc.shape->make_instance();
        shape->setUserIndex(COLLIDER_SHAPE_TAG);
        shape->setUserPointer(info);
        return shape;
    }

    ColliderHandle insert_collider(const NativeColliderDesc& desc, RigidBodyHandle parent) {
        BodyRecord* b = body(parent);
        if (!b || !desc.shape) return ColliderHandle::invalid();
        ColliderRecord c;
        c.desc = desc;
        c.parent = parent;
        c.info = std::make_unique<ColliderInfo>();
        fill_info(*c.info, desc);
        c.instance = instance_for(desc, c.info.get());
        c.child = b->compound->getNumChildShapes();
        b->compound->addChildShape(b->com.inverse() * to_transform(desc.position), c.instance.get());
        const ColliderHandle h = native_handle<ColliderHandle>(colliders_.spawn(std::move(c)));
        b->colliders.push_back(h);
        update_mass(*b);
        return h;
    }

    bool remove_collider(ColliderHandle h, bool wake) {
        ColliderRecord* c = collider(h);
        if (!c) return false;
        BodyRecord* b = body(c->parent);
        if (b) {
            drop_contacts(*b);
            const int child = c->child;
            b->compound->removeChildShapeByIndex(child);
            // The library moved the last child into the freed index.
            b->colliders[std::size_t(child)] = b->colliders.back();
            b->colliders.pop_back();
            if (std::size_t(child) < b->colliders.size()) collider(b->colliders[std::size_t(child)])->child = child;
        }
        colliders_.free(pool_handle<ColliderHandle, ColliderRecord>(h));
        if (b) {
            update_mass(*b);
            if (wake) PhysicsBackend::wake(*b);
        }
        return true;
    }

    // Frees the body's contact algorithms now, before a child shape they may
    // refer to is deleted; the next step makes them anew.
    void drop_contacts(BodyRecord& b) {
        if (btBroadphaseProxy* proxy = b.body->getBroadphaseHandle())
            world().getBroadphase()->getOverlappingPairCache()->cleanProxyFromPairs(proxy, dispatcher_.get());
    }

    void replace_shape(ColliderRecord& c, SharedNativeShape shape) {
        BodyRecord& b = *body(c.parent);
        c.desc.shape = std::move(shape);
        auto instance = instance_for(c.desc, c.info.get());
        // Swap the child: remove it and add the new one at the end, then put
        // it back in its slot order.
        const btTransform t = b.compound->getChildTransform(c.child);
        drop_contacts(b);
        b.compound->removeChildShapeByIndex(c.child);
        ColliderHandle self = b.colliders[std::size_t(c.child)];
        b.colliders[std::size_t(c.child)] = b.colliders.back();
        b.colliders.pop_back();
        if (std::size_t(c.child) < b.colliders.size()) collider(b.colliders[std::size_t(c.child)])->child = c.child;
        c.instance = std::move(instance);
        c.child = b.compound->getNumChildShapes();
        b.compound->addChildShape(t, c.instance.get());
        b.colliders.push_back(self);
        update_mass(b);
    }

    // ---- joints ---------------------------------------------------------

    ImpulseJointHandle insert_joint(const NativeJointDesc& desc, RigidBodyHandle h1, RigidBodyHandle h2,
                                    PoolHandle<Node> node) {
        if (!body(h1) || !body(h2) || h1 == h2) return ImpulseJointHandle::invalid();
        JointRecord j;
        j.desc = desc;
        j.body1 = h1;
        j.body2 = h2;
        j.node = node;
        const ImpulseJointHandle h = native_handle<ImpulseJointHandle>(joints_.spawn(std::move(j)));
        body(h1)->joints.push_back(h);
        body(h2)->joints.push_back(h);
        attach_constraint(*joint(h));
        if (node.is_some()) joint_nodes_[node] = h;
        return h;
    }

    void detach_constraint(JointRecord& j) {
        if (!j.constraint) return;
        world().removeConstraint(j.constraint.get());
        j.constraint.reset();
    }

    // (Re)builds the library constraint from the record; none while either
    // body is missing.
    void attach_constraint(JointRecord& j) {
        detach_constraint(j);
        BodyRecord* b1 = body(j.body1);
        BodyRecord* b2 = body(j.body2);
        if (!b1 || !b2 || j.body1 == j.body2) return;
        j.constraint = std::make_unique<btGeneric6DofSpring2Constraint>(
            *b1->body, *b2->body, b1->com.inverse() * to_transform(j.desc.frame1),
            b2->com.inverse() * to_transform(j.desc.frame2));
        for (int axis = 0; axis < 6; ++axis) {
            float lo = 1.0f, hi = -1.0f;
            const auto& limit = j.desc.limits[std::size_t(axis)];
            if (j.desc.locked_axes & (1u << axis)) lo = hi = 0.0f;
            else if (limit) lo = limit->first, hi = limit->second;
            j.constraint->setLimit(axis, lo, hi);
        }
        world().addConstraint(j.constraint.get(), !j.desc.contacts_enabled);
    }

    void set_joint_body(ImpulseJointHandle h, JointRecord& j, RigidBodyHandle& slot, RigidBodyHandle to) {
        if (slot == to) return;
        const RigidBodyHandle other = &slot == &j.body1 ? j.body2 : j.body1;
        if (slot != other) {
            if (BodyRecord* b = body(slot)) std::erase(b->joints, h);
        }
        slot = to;
        if (BodyRecord* b = body(to); b && std::find(b->joints.begin(), b->joints.end(), h) == b->joints.end())
            b->joints.push_back(h);
        attach_constraint(j);
    }

    bool remove_joint(ImpulseJointHandle h) {
        JointRecord* j = joint(h);
        if (!j) return false;
        detach_constraint(*j);
        for (RigidBodyHandle bh : {j->body1, j->body2}) {
            if (BodyRecord* b = body(bh)) std::erase(b->joints, h);
        }
        if (auto it = joint_nodes_.find(j->node); it != joint_nodes_.end() && it->second == h) joint_nodes_.erase(it);
        joints_.free(pool_handle<ImpulseJointHandle, JointRecord>(h));
        return true;
    }

    // Motor forces for this step, as impulses on the joined bodies. The
    // spring is integrated implicitly over the axis' effective mass, so no
    // stiffness or damping makes it blow up.
    void apply_joint_motors(float dt) {
        if (dt <= 0.0f) return;
        for (auto [h, j] : joints_.pairs()) {
            if (!j.constraint) continue;
            const bool any = std::any_of(j.desc.motors.begin(), j.desc.motors.end(),
                                         [](const NativeJointMotor& m) { return m.enabled; });
            if (!any) continue;
            btRigidBody& a = j.constraint->getRigidBodyA();
            btRigidBody& b = j.constraint->getRigidBodyB();
            if (!a.isActive() && !b.isActive()) continue;
            j.constraint->calculateTransforms();
            const btTransform& fa = j.constraint->getCalculatedTransformA();
            const btTransform& fb = j.constraint->getCalculatedTransformB();
            for (int axis = 0; axis < 6; ++axis) {
                const NativeJointMotor& m = j.desc.motors[std::size_t(axis)];
                if (!m.enabled || !(m.max_force > 0.0f)) continue;
                btVector3 n;
                float pos = 0.0f, vel = 0.0f, inv_mass = 0.0f;
                btVector3 ra, rb;
                if (axis < 3) {
                    n = fa.getBasis().getColumn(axis);
                    ra = fa.getOrigin() - a.getCenterOfMassPosition();
                    rb = fb.getOrigin() - b.getCenterOfMassPosition();
                    pos = float((fb.getOrigin() - fa.getOrigin()).dot(n));
                    vel = float((b.getVelocityInLocalPoint(rb) - a.getVelocityInLocalPoint(ra)).dot(n));
                    const btVector3 ca = ra.cross(n), cb = rb.cross(n);
                    inv_mass = float(a.getInvMass() + b.getInvMass() + ca.dot(a.getInvInertiaTensorWorld() * ca) +
                                     cb.dot(b.getInvInertiaTensorWorld() * cb));
                } else {
                    n = j.constraint->getAxis(axis - 3);
                    pos = float(j.constraint->getAngle(axis - 3));
                    vel = float((b.getAngularVelocity() - a.getAngularVelocity()).dot(n));
                    inv_mass = float(n.dot(a.getInvInertiaTensorWorld() * n) + n.dot(b.getInvInertiaTensorWorld() * n));
                }
                if (!(inv_mass > 0.0f) || !std::isfinite(pos) || !std::isfinite(vel)) continue;
                float force = (m.stiffness * (m.target_pos - pos - dt * vel) + m.damping * (m.target_vel - vel)) /
                              (1.0f + dt * inv_mass * (m.damping + dt * m.stiffness));
                if (!std::isfinite(force)) continue;
                force = std::clamp(force, -m.max_force, m.max_force);
                const btVector3 impulse = n * (force * dt);
                if (axis < 3) {
                    a.applyImpulse(-impulse, ra);
                    b.applyImpulse(impulse, rb);
                } else {
                    a.applyTorqueImpulse(-impulse);
                    b.applyTorqueImpulse(impulse);
                }
            }
        }
    }

    // ---- the swept check of fast bodies ---------------------------------
    // The library's continuous check does not reach into compound bodies:
    // within one step a fast body's centre could cross a thin wall or floor,
    // whose contacts then pushed it on through. A body with the check on is
    // stopped where its centre first crossed the front of a fixed collider,
    // and turned back as the contact would have turned it.

    struct SweptStart {
        PoolHandle<BodyRecord> body;
        btVector3 origin;
        btVector3 lin_vel;
    };

    struct FixedHit {
        float toi = 0.0f;
        glm::vec3 normal{0.0f};
        const ColliderRecord* own = nullptr;
        const ColliderRecord* other = nullptr;
    };

    // A jointed body (a ragdoll's limb) is left to its joints: put back on
    // its own, it would pull them apart.
    void record_swept_starts() {
        swept_.clear();
        for (auto [h, b] : bodies_.pairs())
            if (b.desc.ccd_enabled && b.desc.kind == NativeBodyKind::Dynamic && !b.colliders.empty() &&
                b.joints.empty() && b.body->isActive())
                swept_.push_back({h, b.body->getWorldTransform().getOrigin(), b.body->getLinearVelocity()});
    }

    void stop_swept_bodies() {
        for (const SweptStart& s : swept_) {
            BodyRecord* b = bodies_.try_borrow(s.body);
            if (!b) continue;
            btTransform t = b->body->getWorldTransform();
            const btVector3 path = t.getOrigin() - s.origin;
            const float length = float(path.length());
            if (!(length > 1e-6f)) continue;
            const glm::vec3 dir = to_glm(path / length);
            const std::optional<FixedHit> hit = first_fixed_front(*b, to_glm(s.origin), dir, length);
            if (!hit) continue;
            const btVector3 n = to_bt(hit->normal);
            const btVector3 at = s.origin + to_bt(dir) * hit->toi;
            t.setOrigin(at + n * reach_along(*b, -n));
            b->body->setWorldTransform(t);
            b->body->setInterpolationWorldTransform(t);
            btVector3 v = b->body->getLinearVelocity();
            if (v.dot(n) >= 0) v = s.lin_vel;
            b->body->setLinearVelocity(bounced(v, n, *hit->own->info, *hit->other->info));
            b->body->setInterpolationLinearVelocity(b->body->getLinearVelocity());
            refresh_bounds(*b);
        }
    }

    // Restitution on the normal part (none below the solver's threshold)
    // and Coulomb friction on the rest, from one impulse at the centre.
    btVector3 bounced(const btVector3& v, const btVector3& n, const ColliderInfo& a, const ColliderInfo& b) const {
        const btScalar vn = v.dot(n);
        if (vn >= 0) return v;
        const btContactSolverInfo& solver = world_->getSolverInfo();
        const float e = -vn < solver.m_restitutionVelocityThreshold
                            ? 0.0f
                            : combine_coefficients(a.restitution, a.restitution_rule, b.restitution, b.restitution_rule);
        const float mu = combine_coefficients(a.friction, a.friction_rule, b.friction, b.friction_rule);
        const btVector3 tangent = v - n * vn;
        const btScalar speed = tangent.length();
        const btScalar drop = std::max(mu, 0.0f) * (1.0f + e) * -vn;
        const btVector3 slid = speed > drop ? tangent * ((speed - drop) / speed) : btVector3(0, 0, 0);
        return slid - n * (e * vn);
    }

    // How far the body's solid colliders reach from its centre along the
    // unit direction.
    float reach_along(const BodyRecord& b, const btVector3& dir) const {
        const btTransform& t = b.body->getWorldTransform();
        float reach = 0.0f;
        for (int i = 0; i < b.compound->getNumChildShapes(); ++i) {
            if (collider(b.colliders[std::size_t(i)])->desc.is_sensor) continue;
            const btCollisionShape* shape = b.compound->getChildShape(i);
            const btTransform ct = t * b.compound->getChildTransform(i);
            if (shape->isConvex()) {
                const btVector3 local = ct.getBasis().transpose() * dir;
                const btVector3 far = ct * static_cast<const btConvexShape*>(shape)->localGetSupportingVertex(local);
                reach = std::max(reach, float((far - t.getOrigin()).dot(dir)));
            } else {
                btVector3 center;
                btScalar radius = 0;
                shape->getBoundingSphere(center, radius);
                reach = std::max(reach, float((ct * center - t.getOrigin()).dot(dir) + radius));
            }
        }
        return reach;
    }

    // The body's first solid collider that would make contacts with the
    // other, if any.
    const ColliderRecord* contact_partner(const BodyRecord& self, const ColliderRecord& other) const {
        for (ColliderHandle h : self.colliders) {
            const ColliderRecord& c = *collider(h);
            if (c.desc.is_sensor) continue;
            if (c.desc.collision_groups.test(other.desc.collision_groups) &&
                c.desc.solver_groups.test(other.desc.solver_groups))
                return &c;
        }
        return nullptr;
    }

    // The nearest front face of a fixed solid collider the body makes
    // contacts with, along the segment; the normal faces back along it. A
    // segment that starts inside a collider leaves it unhindered.
    std::optional<FixedHit> first_fixed_front(const BodyRecord& self, glm::vec3 origin, glm::vec3 dir,
                                              float max) const {
        std::optional<FixedHit> best;
        auto on_body = [&](const btDbvtNode* leaf) {
            const auto* proxy = static_cast<const btBroadphaseProxy*>(leaf->data);
            const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
            const BodyRecord* b = body(RigidBodyHandle{std::uint32_t(object->getUserIndex()),
                                                       std::uint32_t(object->getUserIndex2())});
            if (!b || b == &self || b->desc.kind != NativeBodyKind::Fixed) return;
            const btTransform& t = b->body->getWorldTransform();
            const btTransform inv = t.inverse();
            const glm::vec3 lo = to_glm(inv * to_bt(origin));
            const glm::vec3 ld = to_glm(inv.getBasis() * to_bt(dir));
            for (int i = 0; i < b->compound->getNumChildShapes(); ++i) {
                const ColliderRecord& c = *collider(b->colliders[std::size_t(i)]);
                if (c.desc.is_sensor) continue;
                const ColliderRecord* own = contact_partner(self, c);
                if (!own) continue;
                const btTransform& ct = b->compound->getChildTransform(i);
                const btTransform cinv = ct.inverse();
                const glm::vec3 so = to_glm(cinv * to_bt(lo));
                const glm::vec3 sd = to_glm(cinv.getBasis() * to_bt(ld));
                const auto hit = cast_local_ray(*c.desc.shape, so, sd, best ? best->toi : max, true);
                if (!hit || hit->normal == glm::vec3(0.0f) || is_back_face(*c.desc.shape, hit->feature)) continue;
                if (best && !(hit->toi < best->toi)) continue;
                best = FixedHit{hit->toi, glm::normalize(to_glm(t.getBasis() * (ct.getBasis() * to_bt(hit->normal)))),
                                own, &c};
            }
        };
        for (const btDbvt& set : tree_sets()) walk<btDbvtNode>(set.m_root, origin, dir, max, stack_, on_body);
        return best;
    }

    // Mesh hits number the back faces after the front ones.
    static bool is_back_face(const NativeShape& shape, FeatureId feature) {
        const NativeShapeKind kind = native_shape_kind(shape);
        if (kind != NativeShapeKind::TriMesh && kind != NativeShapeKind::HeightField) return false;
        return feature.kind == FeatureId::Kind::Face && feature.index >= native_shape_triangles(shape).size();
    }

    // ---- ray casts ------------------------------------------------------

    // A leaf function that returns true ends the walk; the walk then
    // returns true.
    template <class Node, class F>
    static bool walk(const Node* root, glm::vec3 o, glm::vec3 d, float max, std::vector<const Node*>& stack,
                     F&& on_leaf) {
        if (!root) return false;
        stack.clear();
        stack.push_back(root);
        const RaySlabs ray(o, d, max);
        while (!stack.empty()) {
            const Node* n = stack.back();
            stack.pop_back();
            if (!ray.hits(to_glm(n->volume.Mins()), to_glm(n->volume.Maxs()))) continue;
            if (!n->isleaf()) {
                stack.push_back(n->childs[0]), stack.push_back(n->childs[1]);
            } else if constexpr (std::is_same_v<decltype(on_leaf(n)), bool>) {
                if (on_leaf(n)) return true;
            } else {
                on_leaf(n);
            }
        }
        return false;
    }

    // One ray against many boxes: the reciprocals of its direction are
    // worked out once.
    struct RaySlabs {
        glm::vec3 o, d, inv;
        float max;

        [[gnu::always_inline]] RaySlabs(glm::vec3 o, glm::vec3 d, float max) : o(o), d(d), max(max) {
            for (int i = 0; i < 3; ++i) inv[i] = d[i] == 0.0f ? 0.0f : 1.0f / d[i];
        }
        [[gnu::always_inline]] bool hits(glm::vec3 lo, glm::vec3 hi) const {
            float t0 = 0.0f, t1 = max;
            for (int i = 0; i < 3; ++i) {
                if (d[i] == 0.0f) {
                    if (o[i] < lo[i] || o[i] > hi[i]) return false;
                    continue;
                }
                float a = (lo[i] - o[i]) * inv[i], b = (hi[i] - o[i]) * inv[i];
                if (a > b) std::swap(a, b);
                t0 = std::max(t0, a);
                t1 = std::min(t1, b);
                if (t0 > t1) return false;
            }
            return true;
        }
    };

    // Each collider the ray touches goes to on_hit, which ends the cast by
    // returning true; with `only`, just that collider node is tested.
    template <class OnHit>
    void cast_ray(glm::vec3 origin, glm::vec3 dir, float max, InteractionGroups groups,
                  const std::optional<PoolHandle<Node>>& only, OnHit&& on_hit) const {
        auto on_body = [&](const btDbvtNode* leaf) -> bool {
            const auto* proxy = static_cast<const btBroadphaseProxy*>(leaf->data);
            const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
            const BodyRecord* b = body(RigidBodyHandle{std::uint32_t(object->getUserIndex()),
                                                       std::uint32_t(object->getUserIndex2())});
            if (!b || b->colliders.empty()) return false;
            const btTransform& t = b->body->getWorldTransform();
            const btTransform inv = t.inverse();
            const glm::vec3 lo = to_glm(inv * to_bt(origin));
            const glm::vec3 ld = to_glm(inv.getBasis() * to_bt(dir));
            auto on_child = [&](int child) -> bool {
                const ColliderRecord& c = *collider(b->colliders[std::size_t(child)]);
                if (!groups.test(c.desc.collision_groups)) return false;
                if (only && c.desc.user_data.node() != *only) return false;
                const btTransform& ct = b->compound->getChildTransform(child);
                const btTransform cinv = ct.inverse();
                const glm::vec3 so = to_glm(cinv * to_bt(lo));
                const glm::vec3 sd = to_glm(cinv.getBasis() * to_bt(ld));
                auto hit = cast_local_ray(*c.desc.shape, so, sd, max, true);
                if (!hit) return false;
                const glm::vec3 normal = to_glm(t.getBasis() * (ct.getBasis() * to_bt(hit->normal)));
                return on_hit(Intersection{c.desc.user_data.node(), normal, origin + dir * hit->toi, hit->feature,
                                           hit->toi});
            };
            if (const btDbvt* tree = b->compound->getDynamicAabbTree())
                return walk<btDbvtNode>(tree->m_root, lo, ld, max, inner_stack_,
                                        [&](const btDbvtNode* n) { return on_child(n->dataAsInt); });
            for (int i = 0; i < b->compound->getNumChildShapes(); ++i)
                if (on_child(i)) return true;
            return false;
        };
        for (const btDbvt& set : tree_sets())
            if (walk<btDbvtNode>(set.m_root, origin, dir, max, stack_, on_body)) return;
    }

    // Stable by toi; NaN compares equal. Merges through a kept buffer, so a
    // warm world sorts without allocating.
    void sort_hits(std::vector<Intersection>& hits) const {
        const std::size_t n = hits.size();
        if (n < 2) return;
        auto less = [](const Intersection& a, const Intersection& b) { return a.toi < b.toi; };
        if (n <= 16) {
            for (std::size_t i = 1; i < n; ++i) {
                Intersection x = hits[i];
                std::size_t j = i;
                for (; j > 0 && less(x, hits[j - 1]); --j) hits[j] = hits[j - 1];
                hits[j] = x;
            }
            return;
        }
        if (sort_buffer_.size() < n) sort_buffer_.resize(n);
        Intersection* src = hits.data();
        Intersection* dst = sort_buffer_.data();
        for (std::size_t width = 1; width < n; width *= 2) {
            for (std::size_t lo = 0; lo < n; lo += 2 * width) {
                const std::size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
                std::size_t i = lo, j = mid, k = lo;
                while (i < mid && j < hi) dst[k++] = less(src[j], src[i]) ? src[j++] : src[i++];
                while (i < mid) dst[k++] = src[i++];
                while (j < hi) dst[k++] = src[j++];
            }
            std::swap(src, dst);
        }
        if (src != hits.data()) std::copy(src, src + n, hits.data());
    }

    std::unique_ptr<btDefaultCollisionConfiguration> config_;
    std::unique_ptr<btCollisionDispatcher> dispatcher_;
    std::unique_ptr<btDbvtBroadphase> broadphase_;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver_;
    std::unique_ptr<btDiscreteDynamicsWorld> world_;

    ObjectPool<BodyRecord> bodies_;
    ObjectPool<ColliderRecord> colliders_;
    ObjectPool<JointRecord> joints_;
    std::unordered_map<PoolHandle<Node>, ImpulseJointHandle> joint_nodes_;

    glm::vec3 gravity_{0.0f, -9.81f, 0.0f};
    float processing_threshold_ = 0.002f;
    float sleep_linear_ = 0.4f;

    // Scratch of the queries, kept between casts.
    mutable std::vector<const btDbvtNode*> stack_;
    mutable std::vector<const btDbvtNode*> inner_stack_;
    mutable std::vector<Intersection> sort_buffer_;
    // The full list of a nearest-hit cast that met a NaN toi.
    mutable std::vector<Intersection> unordered_hits_;
    std::vector<SweptStart> swept_;
};

}  // namespace quarn
