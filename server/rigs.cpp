// Stand-in rigs: each player a column of zone spheres turned by its body
// yaw. Its "bones" are the zone centres, so poses capture, blend and
// restore like a skeleton's and crouching lowers the zones.
#include "server/rigs.hpp"

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include "foundation/log/log.hpp"
#include "game/protocol/snapshot_enums.hpp"

namespace server {
namespace {

using game::PlayerId;
using game::protocol::messages::Hitbox;

// Answers pose and ray questions from two maps keyed by player: the rigs themselves and the crouch
// state last seen for them. update_player creates a rig with its pose, and the capture, lag
// compensation and raycast methods then work on that entry. Zone centres are stored relative to
// the rig's root and become world positions in for_each_zone, which hit tests and logging share.
// Poses are replaced whole and never edited in place, so a captured one stays as it was while its
// rig moves on.
struct Zone {
    Hitbox hitbox;
    glm::vec3 standing;
    float radius;
};

// Head to feet; radii keep neighbours apart so one ray names one zone.
constexpr std::array<Zone, 5> ZONES = {{
    {Hitbox::Head, {0.0f, 1.62f, 0.0f}, 0.13f},
    {Hitbox::Chest, {0.0f, 1.33f, 0.0f}, 0.16f},
    {Hitbox::Stomach, {0.0f, 1.05f, 0.0f}, 0.12f},
    {Hitbox::UpperLeg, {0.0f, 0.66f, 0.0f}, 0.2f},
    {Hitbox::LowerLeg, {0.0f, 0.24f, 0.0f}, 0.2f},
}};
// Scales zone heights but not radii: a crouched head centre sits at 1.62 * 2/3 = 1.08.
constexpr float CROUCH_SCALE = 1.2f / 1.8f;
// An upright cylinder around every zone, with room to spare.
constexpr float REACH_BOTTOM = -0.5f;
// The bounds must cover both stances: the standing head ends at 1.62 + 0.13 = 1.75, and the
// crouched lower leg reaches down to 0.16 - 0.2 = -0.04. Raise them along with any larger or
// higher zone, or may_reach would rule out real hits.
constexpr float REACH_TOP = 2.3f;
constexpr float REACH_RADIUS = 0.5f;

struct StandInRig {
    game::WorldPos position;
    float yaw = 0.0f;
    float pitch = 0.0f;
    SharedPose pose;
};

// Entries follow the order of ZONES, because for_each_zone pairs a pose entry with its hitbox and
// radius by index alone.
SharedPose zone_pose(bool crouching) {
    auto pose = std::make_shared<BonePose>();
    for (const Zone& z : ZONES)
        pose->push_back({crouching ? z.standing * glm::vec3(1.0f, CROUCH_SCALE, 1.0f) : z.standing,
                         glm::quat(1.0f, 0.0f, 0.0f, 0.0f)});
    return pose;
}

// Distance along the unit direction to the sphere, if the ray meets it
// within the maximum; a start inside counts at 0.
std::optional<float> ray_sphere(glm::vec3 origin, glm::vec3 dir, glm::vec3 centre, float radius, float max) {
    // Solves t*t + 2*b*t + c = 0, which holds only for a unit direction. From 5 away, aimed
    // straight at a radius of 0.2: b = -5, c = 24.96, disc = 0.04, so t = 5 - 0.2 = 4.8.
    const glm::vec3 o = origin - centre;
    const float b = glm::dot(o, dir);
    const float c = glm::dot(o, o) - radius * radius;
    // Outside the sphere and heading away from its centre, so both roots would lie behind the
    // start.
    if (c > 0.0f && b > 0.0f) return std::nullopt;
    const float disc = b * b - c;
    if (disc < 0.0f) return std::nullopt;
    // From inside, the nearer root is negative and the clamp turns it into 0.
    const float t = std::max(0.0f, -b - std::sqrt(disc));
    if (t > max) return std::nullopt;
    return t;
}

class StandInRigs final : public CharacterRigs {
public:
    void update_player(quarn::Scene&, const RigUpdate& u) override {
        auto& rig = rigs_[u.player];
        // A rig just inserted by the lookup has no pose yet. Without this test a standing newcomer
        // would match the default false in crouched_ and keep a null pose, which the other methods
        // dereference.
        const bool fresh = !rig.pose;
        rig.position = u.position;
        rig.yaw = u.yaw;
        rig.pitch = u.pitch;
        // Rebuilt only when the stance changes, so a pose set by set_transform_for_lag_comp stays
        // through later updates until it is put back or the player changes stance.
        if (fresh || crouched_[u.player] != u.crouching) rig.pose = zone_pose(u.crouching);
        crouched_[u.player] = u.crouching;
    }
    void remove_stale_players(quarn::Scene&, const std::vector<PlayerId>& keep) override {
        std::erase_if(rigs_, [&](const auto& e) { return std::find(keep.begin(), keep.end(), e.first) == keep.end(); });
        // Runs after rigs_ is pruned, so that both maps keep the same players.
        std::erase_if(crouched_, [&](const auto& e) { return !rigs_.contains(e.first); });
    }
    void apply_aim_and_look(quarn::Scene&) override {}

    std::optional<float> body_yaw(PlayerId player) const override {
        const auto it = rigs_.find(player);
        if (it == rigs_.end()) return std::nullopt;
        return it->second.yaw;
    }
    std::optional<game::scene_loader::ColliderHandle> collider(PlayerId) const override { return std::nullopt; }
    // Shares the pose instead of copying it; null when the player has no rig.
    SharedPose capture_pose(const quarn::Scene&, PlayerId player) override {
        const auto it = rigs_.find(player);
        return it == rigs_.end() ? nullptr : it->second.pose;
    }
    bool capture_pose_into(const quarn::Scene&, PlayerId player, BonePose& out) override {
        const auto it = rigs_.find(player);
        if (it == rigs_.end()) return false;
        out = *it->second.pose;
        return true;
    }
    void set_transform_for_lag_comp(quarn::Scene&, PlayerId player, game::WorldPos position, float yaw, float pitch,
                                    const BonePose* pose) override {
        const auto it = rigs_.find(player);
        if (it == rigs_.end()) return;
        it->second.position = position;
        it->second.yaw = yaw;
        it->second.pitch = pitch;
        // A copy: the given pose may be a buffer its owner reuses.
        if (pose) it->second.pose = std::make_shared<const BonePose>(*pose);
    }

    // Tests the root passed in, not the rig's current position, so a past position can be checked
    // before anything is rewound.
    bool may_reach(PlayerId, game::WorldPos root, glm::vec3 origin, glm::vec3 direction) const override {
        // Every zone of a standing or crouched pose lies inside.
        return game::character::hitbox::meets_upright_cylinder(root, REACH_BOTTOM, REACH_TOP, REACH_RADIUS, origin,
                                                               direction);
    }

    std::vector<PlayerHit> raycast_all_sorted(const quarn::Scene& scene, PlayerId skip, game::WorldPos origin,
                                              game::WorldVec direction, float max_distance) const override {
        std::vector<PlayerHit> hits;
        raycast_sorted_excluding(scene, skip, {}, origin, direction, max_distance, hits);
        return hits;
    }
    void raycast_sorted_excluding(const quarn::Scene&, PlayerId skip, std::span<const PlayerId> left_out,
                                  game::WorldPos origin, game::WorldVec direction, float max_distance,
                                  std::vector<PlayerHit>& hits) const override {
        hits.clear();
        for (const auto& [player, rig] : rigs_) {
            if (player == skip || std::find(left_out.begin(), left_out.end(), player) != left_out.end()) continue;
            std::optional<PlayerHit> best;
            for_each_zone(rig, [&](Hitbox hitbox, glm::vec3 centre, float radius) {
                const auto t = ray_sphere(origin, direction, centre, radius, max_distance);
                // Crouched neighbours overlap: head and chest centres are about 0.19 apart with
                // radii adding up to 0.29. The nearest entry point decides, and on equal distances
                // the zone listed first in ZONES stays.
                if (t && (!best || *t < best->distance)) best = PlayerHit{player, hitbox, *t};
            });
            if (best) hits.push_back(*best);
        }
        // Being stable, the sort leaves rigs at equal distance in the iteration order of rigs_.
        std::stable_sort(hits.begin(), hits.end(),
                         [](const PlayerHit& a, const PlayerHit& b) { return a.distance < b.distance; });
    }
    void log_hitbox_bones(const quarn::Scene&, PlayerId player, std::string_view tag) const override {
        if (!quarn::log::enabled(quarn::log::Level::Info)) return;
        const auto it = rigs_.find(player);
        if (it == rigs_.end()) return;
        for_each_zone(it->second, [&](Hitbox hitbox, glm::vec3 c, float) {
            quarn::log::info("game::character", "[HBBONE {}] player=#{} hitbox={} bone=zone pos=({:.3f},{:.3f},{:.3f})",
                             tag, player.value, game::protocol::messages::name(hitbox), c.x, c.y, c.z);
        });
    }

private:
    template <class F>
    static void for_each_zone(const StandInRig& rig, F&& f) {
        const glm::quat turn = glm::angleAxis(rig.yaw, glm::vec3(0.0f, 1.0f, 0.0f));
        // A pose handed in for lag compensation may have a different length than ZONES; surplus
        // entries on either side are ignored.
        const std::size_t n = std::min(rig.pose->size(), ZONES.size());
        for (std::size_t i = 0; i < n; ++i)
            f(ZONES[i].hitbox, glm::vec3(rig.position) + turn * (*rig.pose)[i].position, ZONES[i].radius);
    }

    std::unordered_map<PlayerId, StandInRig> rigs_;
    std::unordered_map<PlayerId, bool> crouched_;
};

}  // namespace

std::unique_ptr<CharacterRigs> make_stand_in_rigs() { return std::make_unique<StandInRigs>(); }

}  // namespace server
