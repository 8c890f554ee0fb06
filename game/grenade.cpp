/*
 * Computes a grenade's launch from a seed, builds the physics bodies of projectiles, and derives
 * the ground box of dropped weapons from their models. The launch is arithmetic on its arguments
 * and two tuning values, with the seed as its only source of randomness. Its position and velocity
 * have the form spawn_grenade_body takes, but the caller has to pass them on. For dropped weapons,
 * the cached lookup falls through to a fresh read of the model's JSON, whose POSITION bounds are
 * merged, scaled and reordered. That cache is the only mutable state kept between calls.
 */
#include "game/grenade.hpp"

#include <glm/geometric.hpp>

#include <cmath>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/physics/collider.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/util/seed_mix.hpp"
#include "game/character/weapon_models.hpp"
#include "game/glb_json.hpp"
#include "game/tuning.hpp"

namespace game::grenade {
namespace {

using weapon::WeaponType;

// Each deviation is cut off at about 2.7 sigma (0.0038 / 0.0014).
constexpr float MAX_DEVIATION = 0.0038f;
constexpr float DEVIATION_PER_SIGMA = 0.0014f;
constexpr float HAND_OFFSET = 0.18f;
constexpr float TAU = 6.2831855f;
constexpr float SPIN_MIN_SPEED = 0.1f;
constexpr std::uint32_t GRENADE_MEMBERSHIP = 8;
// Bits 2, 4 and 8 are clear, so the mask leaves out the grenades' own membership bit.
constexpr std::uint32_t GRENADE_FILTER = 0xFFFF'FFF1u;

struct BodyParams {
    quarn::ColliderShape shape;
    float mass;
    float linear_damping;
    float angular_damping;
    float friction;
    float restitution;
    bool spins;
};

const quarn::CylinderShape GRENADE_CAN{0.065f, 0.038f};

// Kinds without a row stop the program, so a new projectile kind needs one here. The final flag
// decides whether spawn_grenade_body gives it a launch spin.
BodyParams grenade_body_params(WeaponType kind) {
    switch (kind) {
        case WeaponType::Flashbang: return {GRENADE_CAN, 0.2f, 0.05f, 0.55f, 0.5f, 0.3f, true};
        case WeaponType::Smoke: return {GRENADE_CAN, 0.54f, 0.08f, 0.6f, 0.55f, 0.2f, true};
        case WeaponType::Molotov: return {GRENADE_CAN, 0.5f, 0.1f, 0.65f, 0.6f, 0.16f, true};
        case WeaponType::HE: return {quarn::BallShape{0.029f}, 0.4f, 0.05f, 0.3f, 0.45f, 0.32f, false};
        case WeaponType::Bomb:
            return {quarn::CuboidShape{{0.16f, 0.07f, 0.1f}}, 1.5f, 0.18f, 1.0f, 1.05f, 0.07f, false};
        default: break;
    }
    quarn::invariant_failed("grenade_body_params called with non-projectile weapon {}", weapon::debug_name(kind));
}

// Across the flight, so the can tumbles end over end.
glm::vec3 initial_spin(glm::vec3 velocity) {
    const float speed = glm::length(velocity);
    // The negated comparison also catches a NaN speed, which would otherwise spread into the spin.
    if (!(speed > SPIN_MIN_SPEED)) return glm::vec3(0.0f);
    glm::vec3 axis = glm::cross(velocity, glm::vec3(0.0f, 1.0f, 0.0f));
    const float len = glm::length(axis);
    // For a flight straight up or down the cross product vanishes, so a fixed axis avoids dividing
    // by zero.
    axis = len > 1e-4f ? axis / len : glm::vec3(1.0f, 0.0f, 0.0f);
    // A velocity of (0, 0, 10) has the axis (-1, 0, 0) and gives a spin of (-5.5, 0, 2).
    return 0.2f * velocity + 0.55f * speed * axis;
}

// The union of every primitive's POSITION bounds; none when no primitive
// declares both.
std::optional<std::pair<glm::vec3, glm::vec3>> position_bounds(const nlohmann::json& doc) {
    // Bounds are taken as the accessors declare them, without node transforms. Missing or
    // malformed entries are skipped, so one bad primitive does not spoil the rest.
    const auto meshes = doc.find("meshes");
    const auto accessors = doc.find("accessors");
    if (meshes == doc.end() || accessors == doc.end() || !meshes->is_array() || !accessors->is_array())
        return std::nullopt;
    std::optional<std::pair<glm::vec3, glm::vec3>> bounds;
    auto vec3_of = [](const nlohmann::json& a, const char* key) -> std::optional<glm::vec3> {
        const auto it = a.find(key);
        if (it == a.end() || !it->is_array() || it->size() != 3) return std::nullopt;
        // Checked first because get<float> throws on a value that is not a number, and nothing
        // here catches it.
        for (const auto& v : *it)
            if (!v.is_number()) return std::nullopt;
        return glm::vec3((*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>());
    };
    for (const auto& mesh : *meshes) {
        const auto prims = mesh.find("primitives");
        if (prims == mesh.end() || !prims->is_array()) continue;
        for (const auto& prim : *prims) {
            const auto attrs = prim.find("attributes");
            if (attrs == prim.end() || !attrs->is_object()) continue;
            const auto pos = attrs->find("POSITION");
            if (pos == attrs->end() || !pos->is_number_unsigned()) continue;
            const std::size_t index = pos->get<std::size_t>();
            // Indexing a const JSON array past its end is undefined, so the range is tested before
            // the lookups below.
            if (index >= accessors->size()) continue;
            const auto lo = vec3_of((*accessors)[index], "min");
            const auto hi = vec3_of((*accessors)[index], "max");
            if (!lo || !hi) continue;
            // The first box is taken as it is; starting from a zero box would pull the origin into
            // the union.
            if (!bounds) {
                bounds.emplace(*lo, *hi);
            } else {
                bounds->first = glm::min(bounds->first, *lo);
                bounds->second = glm::max(bounds->second, *hi);
            }
        }
    }
    return bounds;
}

}  // namespace

glm::vec3 read_dropped_weapon_half_extents(WeaponType kind) {
    const std::optional<character::ThirdPersonModel> model = character::third_person_model(kind);
    // Knives are never dropped; their model is not a glTF file either.
    if (!model || kind == WeaponType::Knife) {
        quarn::invariant_failed("dropped_weapon collider: no third-person config for {}", weapon::debug_name(kind));
    }
    const auto doc = glb_json::read_glb_json(model->path);
    if (!doc) {
        quarn::fatal_contentf("dropped_weapon collider: failed to open {} for {}: {}", model->path,
                              weapon::debug_name(kind), doc.error().message);
    }
    const auto bounds = position_bounds(*doc);
    if (!bounds) {
        quarn::fatal_contentf("dropped_weapon collider: {} for {} exposed no POSITION bounds", model->path,
                              weapon::debug_name(kind));
    }
    // The box is centred on the model's origin, so each axis takes the farther of its two bounds.
    // With min (-0.2, -0.1, -0.05), max (0.6, 0.15, 0.05) and scale 1, extent is (0.6, 0.15, 0.05)
    // and the result is (0.15, 0.05, 0.6).
    const glm::vec3 extent = glm::max(glm::abs(bounds->first), glm::abs(bounds->second)) * model->scale;
    return {extent.y, extent.z, extent.x};
}

// Bytes from 2 up become an error instead of falling back to a hand.
std::expected<ThrowHand, std::string> throw_hand::from_wire_id(std::uint8_t id) {
    if (id == 0) return ThrowHand::Main;
    if (id == 1) return ThrowHand::Off;
    return std::unexpected("invalid ThrowHand wire id " + std::to_string(id));
}

// A Box-Muller transform: two uniform numbers cut from separate bits of one mixed word become two
// normal numbers.
NormalPair seeded_normals(std::uint64_t seed) {
    std::uint64_t state = seed;
    const std::uint64_t z = quarn::splitmix64(state);
    // 21 bits plus one, divided by 2^21 + 1, stay strictly between 0 and 1. The logarithm is
    // therefore finite, and r is at most about 5.4.
    const float u1 = float((std::uint32_t(z) >> 11) + 1) / 2097153.0f;
    const float u2 = float(((z >> 32) & 0x1F'FFFF) + 1) / 2097153.0f;
    const float r = std::sqrt(-2.0f * std::log(u1));
    const float phi = u2 * TAU;
    return {u1, u2, r * std::sin(phi), r * std::cos(phi)};
}

// Client and server must get equal bits, and float sums depend on their order, so regrouping terms
// on one side only could make the two disagree.
GrenadePhysics GrenadePhysics::throw_grenade(glm::vec3 origin, glm::vec3 direction, glm::vec3 thrower_velocity,
                                             float strength, float fuse, glm::vec3 right, ThrowHand hand,
                                             std::uint64_t seed) {
    const NormalPair n = seeded_normals(seed);
    const float j1 = std::clamp(DEVIATION_PER_SIGMA * n.g1, -MAX_DEVIATION, MAX_DEVIATION);
    const float j2 = std::clamp(DEVIATION_PER_SIGMA * n.g2, -MAX_DEVIATION, MAX_DEVIATION);
    // The offsets lie across the look direction. Normalising afterwards keeps them and the upward
    // bias from changing the throw speed.
    glm::vec3 p = direction + j2 * right + j1 * glm::cross(right, direction);
    p.y += GRENADE_THROW_UPWARD_BIAS_T.value();
    const glm::vec3 aim = p / glm::length(p);
    GrenadePhysics g;
    // Strength scales the thrower's share as well: at 0.5, a thrower moving at (4, 2, 0) adds (2,
    // 0.5, 0).
    g.velocity = aim * (GRENADE_THROW_SPEED_T.value() * strength) +
                 strength * glm::vec3(thrower_velocity.x, 0.5f * thrower_velocity.y, thrower_velocity.z);
    g.position = hand == ThrowHand::Main ? origin + right * HAND_OFFSET : origin - right * HAND_OFFSET;
    g.fuse_timer = fuse;
    return g;
}

quarn::PoolHandle<quarn::Node> spawn_grenade_body(quarn::Graph& graph, WeaponType kind, glm::vec3 position,
                                                  glm::vec3 velocity) {
    const BodyParams p = grenade_body_params(kind);
    const glm::vec3 spin = p.spins ? initial_spin(velocity) : glm::vec3(0.0f);
    const auto at = quarn::TransformBuilder().with_local_position(position).build();
    // Continuous collision detection keeps a small, fast body from passing through thin geometry
    // between two steps.
    const auto body = quarn::RigidBodyBuilder(quarn::BaseBuilder().with_name("GrenadeBody").with_local_transform(at))
                          .with_body_type(quarn::RigidBodyType::Dynamic)
                          .with_lin_vel(velocity)
                          .with_ang_vel(spin)
                          .with_mass(p.mass)
                          .with_lin_damping(p.linear_damping)
                          .with_ang_damping(p.angular_damping)
                          .with_gravity_scale(1.0f)
                          .with_ccd_enabled(true)
                          .with_can_sleep(true)
                          .build(graph);
    // The mass is set on the body, so the collider is given no density.
    const auto collider = quarn::ColliderBuilder(quarn::BaseBuilder().with_name("GrenadeCollider"))
                              .with_shape(p.shape)
                              .with_friction(p.friction)
                              .with_restitution(p.restitution)
                              .with_density(std::nullopt)
                              .with_sensor(false)
                              .with_collision_groups(quarn::InteractionGroups::of(GRENADE_MEMBERSHIP, GRENADE_FILTER))
                              .with_solver_groups(quarn::InteractionGroups::of(0xFFFF'FFFFu, 0xFFFF'FFFFu))
                              .build(graph);
    // Ties the shape to the body; callers receive only the body's handle.
    graph.link_nodes(collider, body);
    return body;
}

glm::vec3 dropped_weapon_mesh_half_extents(WeaponType kind) {
    static std::mutex mutex;
    static std::map<WeaponType, glm::vec3> cache;
    // Held while reading, so that a model is read once even when two
    // threads ask for it together.
    const std::lock_guard lock(mutex);
    if (const auto it = cache.find(kind); it != cache.end()) return it->second;
    const glm::vec3 extents = read_dropped_weapon_half_extents(kind);
    // Reached only after a successful read, since failures stop the program. Entries are never
    // dropped, so a model file changed later goes unnoticed.
    cache.emplace(kind, extents);
    return extents;
}

}  // namespace game::grenade
