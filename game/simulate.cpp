#include "game/simulate.hpp"

#include <array>
#include <chrono>
#include <cmath>
#include <optional>
#include <variant>

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/physics/collider.hpp"
#include "engine/scene/physics/native_shape.hpp"
#include "engine/scene/physics/nearby_colliders.hpp"
#include "engine/scene/physics/shape_cast.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "game/float_text.hpp"
#include "game/health.hpp"
#include "game/scene_util.hpp"
#include "game/time_units.hpp"

namespace game::simulate {
namespace {

using scene_loader::ColliderHandle;
using player::max_num;

constexpr float DT = time_units::TICK_DT;
constexpr float BODY_RADIUS = 0.4f;
constexpr float BODY_BOTTOM = 0.15f;
constexpr float FOOT_RADIUS = 0.28f;
constexpr float FOOT_HALF_HEIGHT = 0.001f;
constexpr float WALL_PROBE_BACKOFF = 0.6f;
constexpr float WALL_PROBE_REACH = 2.5f;
constexpr float WALL_CLEARANCE = 0.02f;
constexpr float WALL_TOUCH = 0.5f;
constexpr float STEP_FORWARD = 0.45f;
constexpr float STEP_MAX_RISE = 0.52f;
// The step probe's low and knee rays reach 1.9 m, but only a hit nearer
// than these decides anything. Hits come sorted and each one's distance
// does not depend on the reach, so asking only this far gives the same
// answer for a fraction of the triangles.
constexpr float STEP_LOW_BLOCKED = 0.43f;
constexpr float STEP_KNEE_CLEAR = 0.4f;
constexpr float FALL_DAMAGE_SPEED = 14.84f;
constexpr float FALL_DAMAGE_PER_SPEED = 2.29f;
constexpr float MAX_FALL_DAMAGE = 100.0f;
constexpr float RESPAWN_SECONDS = 3.0f;
// Half the width of the box gathered around the player each tick: the
// probes reach 2.3 from the player. A query outside it still gets the
// world's answer, only slower; a smaller box is a cheaper gather.
constexpr float NEARBY_REACH = 2.9f;
// Above and below: the ground probe reaches half a metre under the feet,
// the ceiling probe after a step 0.6 over the head.
constexpr float NEARBY_CLEARANCE = 0.75f;
// Closer than this to a capsule's axis no push direction can be told.
constexpr float ROUND_BODY_MIN_GAP = 1e-3f;

// Written to five decimals so both sides take the same bits on any libm.
constexpr std::array<std::array<float, 2>, 16> PROBE_DIRECTIONS{{
    {1.0f, 0.0f},
    {0.92388f, 0.38268f},
    {0.70711f, 0.70711f},
    {0.38268f, 0.92388f},
    {0.0f, 1.0f},
    {-0.38268f, 0.92388f},
    {-0.70711f, 0.70711f},
    {-0.92388f, 0.38268f},
    {-1.0f, 0.0f},
    {-0.92388f, -0.38268f},
    {-0.70711f, -0.70711f},
    {-0.38268f, -0.92388f},
    {0.0f, -1.0f},
    {0.38268f, -0.92388f},
    {0.70711f, -0.70711f},
    {0.92388f, -0.38268f},
}};

// The body cylinder changes only with the crouch, so the last one is kept.
const quarn::NativeShape& body_shape(float half_height) {
    thread_local float cached_half = -1.0f;
    thread_local quarn::SharedNativeShape cached;
    if (!cached || cached_half != half_height) {
        cached = quarn::make_cylinder_shape(half_height, BODY_RADIUS);
        cached_half = half_height;
    }
    return *cached;
}

const quarn::NativeShape& foot_shape() {
    static const quarn::SharedNativeShape foot = quarn::make_cylinder_shape(FOOT_HALF_HEIGHT, FOOT_RADIUS);
    return *foot;
}

// The scene as the player's own collision queries see it. The colliders
// around the player are gathered once per tick: the tick asks some fifty
// small questions there.
class Probe {
public:
    Probe(const quarn::Graph& graph, std::optional<ColliderHandle> exclude) : graph_(graph), exclude_(exclude) {
        filter_.groups = quarn::InteractionGroups::of(0xFFFF'FFFFu, scene_util::kPlayerCollisionFilter);
        filter_.flags = quarn::shape_cast_flags::EXCLUDE_SENSORS;
        if (exclude) filter_.exclude_collider = exclude->transmute<quarn::Node>();
    }

    // Queries reaching outside the box still get the world's answer.
    void gather(glm::vec3 lo, glm::vec3 hi) const { nearby().gather(graph_.physics(), lo, hi); }

    // No collider but the player's own lies within reach of (x, y, z) in
    // the horizontal plane through it: every ray from there along the
    // ground, that far, misses.
    bool clear_around(float x, float y, float z, float reach) const {
        constexpr float pad = 0.01f;
        const float r = reach + pad;
        std::optional<quarn::PoolHandle<quarn::Node>> own;
        if (exclude_) own = exclude_->transmute<quarn::Node>();
        return !nearby().may_reach_into({x - r, y - pad, z - r}, {x + r, y + pad, z + r}, own);
    }

    std::optional<scene_util::SceneRayHit> ray(float x, float y, float z, WorldVec direction, float max) const {
        return scene_util::raycast_scene_and_get_hit_details_for_player_collision(graph_, nearby(), WorldPos{x, y, z},
                                                                                  direction, max, exclude_);
    }

    std::optional<quarn::ShapeCastResult> sweep(const quarn::NativeShape& shape, glm::vec3 from, glm::vec3 direction,
                                                float max_toi, bool stop_at_penetration) const {
        return nearby().cast_shape(graph_.pool(), shape, quarn::NativePose{from, glm::quat(1, 0, 0, 0)}, direction,
                                   max_toi, stop_at_penetration, filter_);
    }

    // Another player's capsule that a sweep met: the horizontal place of its
    // axis and its radius. None for anything else.
    struct RoundBody {
        float x;
        float z;
        float radius;
    };
    std::optional<RoundBody> round_body(const quarn::ShapeCastResult& hit) const {
        const quarn::Node* node = graph_.try_get(hit.collider);
        const quarn::Collider* collider = node ? node->cast<quarn::Collider>() : nullptr;
        const auto* capsule = collider ? std::get_if<quarn::CapsuleShape>(&collider->shape()) : nullptr;
        if (!capsule) return std::nullopt;
        // Every surface point lies one radius out from the axis along its normal.
        return RoundBody{hit.witness1.x - capsule->radius * hit.normal1.x,
                         hit.witness1.z - capsule->radius * hit.normal1.z, capsule->radius};
    }

private:
    // Its storage outlives the tick, so a warm tick does not allocate.
    static quarn::NearbyColliders& nearby() {
        thread_local quarn::NearbyColliders n;
        return n;
    }

    const quarn::Graph& graph_;
    std::optional<ColliderHandle> exclude_;
    quarn::ShapeCastFilter filter_;
};

// Every probe of an unpushed player lies within this box, with room for the
// pushes and a step.
void gather_around(const Probe& probe, float x, float y, float z, float height, float vy) {
    const float fall = max_num(-vy, 0.0f) * DT;
    const float rise = max_num(vy, 0.0f) * DT;
    probe.gather({x - NEARBY_REACH, y - NEARBY_CLEARANCE - fall, z - NEARBY_REACH},
                 {x + NEARBY_REACH, y + height + NEARBY_CLEARANCE + fall + rise, z + NEARBY_REACH});
}

bool counts_as_wall_hit(quarn::ShapeCastStatus status) {
    return status == quarn::ShapeCastStatus::Converged || status == quarn::ShapeCastStatus::OutOfIterations;
}

// Walls, steps, ground and ceiling for a living player after the movement
// step; vy0 and g0 are the vertical speed and the grounded flag from before it.
void resolve_collision(PlayerState& s, const Probe& probe, bool g0, quarn::Clock& clock) {
    const float height = player::player_height(s.crouch_progress);
    const float half = (height - BODY_BOTTOM) * 0.5f;
    if (half < 0.0f) quarn::invariant_failed("player body half-height must not be negative, got {}", display_f32(half));

    const quarn::Instant started = clock.now();
    const WorldPos moved = s.position;
    float x = s.position.x;
    float y = s.position.y;
    float z = s.position.z;
    const float vx = s.velocity.x;
    const float vy = s.velocity.y;
    const float vz = s.velocity.z;

    // The previous list is dropped; its storage is kept.
    std::vector<WorldVec> contacts = std::move(s.wall_contact_normals);
    contacts.clear();
    float ax = 0.0f;
    float az = 0.0f;
    bool stepped = false;
    float top = 0.0f;
    const quarn::NativeShape& body = body_shape(half);
    gather_around(probe, x, y, z, height, vy);

    // Out in the open no low ray can be blocked; asked again after a push.
    float clear_x = x;
    float clear_z = z;
    bool low_clear = probe.clear_around(x, y + 0.15f, z, STEP_LOW_BLOCKED);
    for (const auto& [dx, dz] : PROBE_DIRECTIONS) {
        const WorldVec d{dx, 0.0f, dz};
        if (x != clear_x || z != clear_z) {
            clear_x = x;
            clear_z = z;
            low_clear = probe.clear_around(x, y + 0.15f, z, STEP_LOW_BLOCKED);
        }
        // Step probe: low ray blocked, knee ray clear, moving that way.
        // The later rays are asked only when the earlier ones allow a step.
        const auto low = low_clear ? std::nullopt : probe.ray(x, y + 0.15f, z, d, STEP_LOW_BLOCKED);
        if (low && low->distance < STEP_LOW_BLOCKED) {
            const auto knee = probe.ray(x, y + 0.6f, z, d, STEP_KNEE_CLEAR);
            if ((!knee || knee->distance >= STEP_KNEE_CLEAR) && vx * dx + vz * dz > 0.05f) {
                const auto down =
                    probe.ray(x + STEP_FORWARD * dx, y + 0.6f, z + STEP_FORWARD * dz, WorldVec{0.0f, -1.0f, 0.0f}, 0.7f);
                if (down) {
                    const float t = (y + 0.6f) - down->distance;
                    if (y + 0.01f < t && t <= y + STEP_MAX_RISE) {
                        x += STEP_FORWARD * dx;
                        z += STEP_FORWARD * dz;
                        top = t;
                        stepped = true;
                        break;
                    }
                }
            }
        }

        // Wall probe: the body swept from behind the player along d.
        const glm::vec3 from{x - WALL_PROBE_BACKOFF * dx, y + BODY_BOTTOM + half, z - WALL_PROBE_BACKOFF * dz};
        const auto hit = probe.sweep(body, from, d, WALL_PROBE_REACH, true);
        if (!hit || !counts_as_wall_hit(hit->status)) continue;
        float nx = 0.0f;
        float nz = 0.0f;
        float dist = 0.0f;
        // A capsule is round: the plane at a slanted sweep's contact lies
        // nearer than its surface does and would shove the player round it.
        // It is measured from its axis instead.
        const auto round = probe.round_body(*hit);
        const float rx = round ? x - round->x : 0.0f;
        const float rz = round ? z - round->z : 0.0f;
        const float axis_gap = std::sqrt(rx * rx + rz * rz);
        if (round && axis_gap > ROUND_BODY_MIN_GAP) {
            nx = rx / axis_gap;
            nz = rz / axis_gap;
            dist = axis_gap - round->radius;
        } else {
            nx = hit->normal1.x;
            nz = hit->normal1.z;
            const float n2 = nx * nx + nz * nz;
            if (n2 < 1e-4f) continue;
            const float nlen = std::sqrt(n2);
            nx /= nlen;
            nz /= nlen;
            // Taken against the sweep, so a normal reported from the far side of
            // a face still points back at the player.
            if (nx * dx + nz * dz > 0.0f) {
                nx = -nx;
                nz = -nz;
            }
            dist = BODY_RADIUS - (hit->toi - WALL_PROBE_BACKOFF) * (nx * dx + nz * dz);
        }
        if (dist < BODY_RADIUS) {
            const float push = BODY_RADIUS - dist + WALL_CLEARANCE;
            x += nx * push;
            z += nz * push;
            const float wx = vx + ax;
            const float wz = vz + az;
            const float wn = wx * nx + wz * nz;
            if (wn < 0.0f) {
                ax -= wn * nx;
                az -= wn * nz;
            }
            contacts.push_back(WorldVec{nx, 0.0f, nz});
        } else if (dist < WALL_TOUCH) {
            contacts.push_back(WorldVec{nx, 0.0f, nz});
        }
    }

    // Vertical phase.
    const float fall = max_num(-vy, 0.0f) * DT;
    const float rise = max_num(vy, 0.0f) * DT;
    const float base = stepped ? top : y;
    const float cast_from = base + 0.5f + fall;
    const auto ground_hit = probe.sweep(foot_shape(), {x, cast_from, z}, {0.0f, -1.0f, 0.0f}, fall + 1.0f, false);
    float ground = 0.0f;
    if (ground_hit) ground = cast_from - ground_hit->toi - 0.001f;
    float c = 0.0f;
    bool grounded = false;
    if (stepped) {
        grounded = true;
        y = top;
        if (vy < 0.0f) c = -vy;
    } else if (ground_hit) {
        const float diff = y - ground;
        if (!(diff < -(fall + 0.05f))) {
            const bool snap = vy <= 0.0f && g0;
            const float limit = snap ? 0.5f : (vy > 0.0f ? 0.0f : 0.15f);
            if (diff < limit) {
                grounded = true;
                y = snap ? ground : max_num(y, ground);
                if (vy < 0.0f) c = -vy;
            }
        }
    }

    const auto ceiling_hit =
        probe.sweep(foot_shape(), {x, y + 0.1f, z}, {0.0f, 1.0f, 0.0f}, height - 0.1f + rise + 0.05f, false);
    if (ceiling_hit) {
        const float ceiling = (y + 0.1f) + ceiling_hit->toi + 0.001f;
        if (y + height > ceiling) {
            y = ground_hit ? max_num(ground, ceiling - height) : ceiling - height;
            if (vy > 0.0f) c -= vy;
        }
    }

    s.position = WorldPos{x, y, z};
    s.is_grounded = grounded;
    s.velocity.x += ax;
    s.velocity.y += c;
    s.velocity.z += az;
    s.wall_contact_normals = std::move(contacts);

    const double ms = std::chrono::duration<double, std::milli>(quarn::elapsed_since(started, clock.now())).count();
    if (ms > 1.0 && quarn::log::enabled(quarn::log::Level::Warn)) {
        quarn::log::warn("game::scene_util", "[SLOW_RESOLVE] resolve_player_collision={:.2f}ms pos=({:.2f},{:.2f},{:.2f})",
                         ms, moved.x, moved.y, moved.z);
    }
}

float apply_fall_damage(PlayerState& s, float vy0, bool g0) {
    if (!(vy0 < -FALL_DAMAGE_SPEED) || !s.is_grounded || g0) return 0.0f;
    const float damage = player::min_num((-FALL_DAMAGE_SPEED - vy0) * FALL_DAMAGE_PER_SPEED, MAX_FALL_DAMAGE);
    if (!(damage > 0.0f)) return 0.0f;
    s.health = s.health.apply(Damage(damage));
    if (s.health.get() <= 0.0f) {
        s.is_alive = false;
        s.respawn_timer = RESPAWN_SECONDS;
    }
    return damage;
}

}  // namespace

float execute_player_simulation_tick(PlayerState& state, const PlayerInput& input, const quarn::Graph& graph,
                                     float sensitivity, bool invert_y, float weight_mult,
                                     std::optional<ColliderHandle> exclude, quarn::Clock& clock) {
    const float vy0 = state.velocity.y;
    const bool g0 = state.was_grounded;
    state.simulate_movement_tick_with_all_options(input, sensitivity, invert_y, weight_mult);
    float damage = 0.0f;
    if (state.is_alive) {
        resolve_collision(state, Probe(graph, exclude), g0, clock);
        damage = apply_fall_damage(state, vy0, g0);
    }
    sanity_clamp_axis(state.velocity.x, "x");
    sanity_clamp_axis(state.velocity.y, "y");
    sanity_clamp_axis(state.velocity.z, "z");
    return damage;
}

void prepare_queries_at(const quarn::Graph& graph, std::span<const WorldPos> feet) {
    const Probe probe(graph, std::nullopt);
    for (const WorldPos& at : feet) gather_around(probe, at.x, at.y, at.z, player::player_height(0.0f), 0.0f);
}

void sanity_clamp_axis(float& value, std::string_view axis) {
    if (!std::isfinite(value)) {
        quarn::log::warn("game::simulate", "velocity.{} non-finite ({}); resetting to 0", axis, display_f32(value));
        value = 0.0f;
    } else if (std::fabs(value) > VELOCITY_LIMIT) {
        quarn::log::warn("game::simulate", "velocity.{} = {:.1f} clamped to ±{}", axis, value, display_f32(VELOCITY_LIMIT));
        value = std::copysign(VELOCITY_LIMIT, value);
    }
}

}  // namespace game::simulate
