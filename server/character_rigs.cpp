// The server's rigs over the headless character manager: the same soldier
// clients draw, animated each tick, so a lag-compensated shot tests the
// pose the shooter saw.
#include <algorithm>
#include <span>
#include <variant>

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "game/character/character_manager.hpp"
#include "game/character/hitbox.hpp"
#include "game/protocol/snapshot_enums.hpp"
#include "server/rigs.hpp"

namespace server {
namespace {

using game::PlayerId;
using game::character::CharacterManager;

// Each update advances the animation by this fixed step, about 5.2 ms, however much real time
// passed between calls.
constexpr float TICK_SECONDS = 1.0f / 192.0f;

// Adapts the CharacterRigs interface to one CharacterManager. Most calls are handed straight on;
// the lookups written out here read manager_.characters, so a player who has been set aside counts
// as absent in them, except in scene_rig_is_red.
class ManagedRigs final : public CharacterRigs {
public:
    // The manager is built from *hub_, not from the parameter, which has already been moved from
    // at that point.
    explicit ManagedRigs(std::shared_ptr<quarn::ResourceHub> hub)
        : hub_(std::move(hub)), manager_(CharacterManager::new_headless(*hub_)) {
        // The tick's character pass follows every scene update.
        manager_.aim_pass_follows = true;
    }

    // Translates the interface's update into the manager's own type field by field. A new field in
    // RigUpdate has no effect on the rig until it is copied here as well.
    void update_player(quarn::Scene& scene, const RigUpdate& u) override {
        game::character::CharacterUpdate update;
        update.player_id = u.player;
        update.position = u.position;
        update.yaw = u.yaw;
        update.pitch = u.pitch;
        update.velocity = u.velocity;
        update.dt = TICK_SECONDS;
        update.weapon = u.weapon;
        update.animation = u.state;
        update.is_red_team = u.red_team;
        update.is_crouching = u.crouching;
        update.was_damaged = u.hit_react;
        manager_.update_player(scene, *hub_, update);
    }
    void remove_stale_players(quarn::Scene& scene, const std::vector<PlayerId>& keep) override {
        manager_.remove_stale_players(scene, keep);
    }
    void set_aside_stale_players(quarn::Scene& scene, const std::vector<PlayerId>& living,
                                 const std::vector<PlayerId>& present) override {
        manager_.set_aside_stale_players(scene, living, present);
    }
    void prepare_spare_rigs(quarn::Scene& scene, std::size_t per_team) override {
        manager_.prepare_spares(scene, per_team);
    }
    std::size_t spare_rig_count(bool red) const override { return manager_.spare_count(red); }
    // The separate character pass announced by the flag in the constructor. It covers all of
    // manager_.characters at once, so it belongs after the tick's update_player calls and the
    // scene update.
    void apply_aim_and_look(quarn::Scene& scene) override {
        CharacterManager::apply_aim_and_look(manager_.characters, scene.graph);
    }

    // No value means that the player has no active rig, which callers must keep apart from a yaw
    // of 0.
    std::optional<float> body_yaw(PlayerId player) const override {
        const auto it = manager_.characters.find(player);
        if (it == manager_.characters.end()) return std::nullopt;
        return it->second.body_yaw;
    }
    std::optional<game::scene_loader::ColliderHandle> collider(PlayerId player) const override {
        const auto it = manager_.characters.find(player);
        if (it == manager_.characters.end()) return std::nullopt;
        // The stored handle is converted to the typed collider handle that the interface returns.
        return it->second.collider.transmute<quarn::Collider>();
    }
    // Searches the active rigs first and then those set aside, so a player whose rig is only
    // parked still gets an answer. No value means that neither map has one.
    std::optional<bool> scene_rig_is_red(PlayerId player) const override {
        for (const auto* rigs : {&manager_.characters, &manager_.set_aside})
            if (const auto it = rigs->find(player); it != rigs->end()) return it->second.is_red_team;
        return std::nullopt;
    }
    SharedPose capture_pose(const quarn::Scene& scene, PlayerId player) override {
        return manager_.capture_pose(scene.graph, player);
    }
    bool capture_pose_into(const quarn::Scene& scene, PlayerId player, BonePose& out) override {
        return manager_.capture_pose_into(scene.graph, player, out);
    }
    // A null pose is passed on as an empty span, so to the manager no pose and a pose without
    // bones look the same.
    void set_transform_for_lag_comp(quarn::Scene& scene, PlayerId player, game::WorldPos position, float yaw,
                                    float pitch, const BonePose* pose) override {
        manager_.set_transform_for_lag_comp(scene, player, position, yaw, pitch,
                                            pose ? std::span<const PoseBoneSample>(*pose)
                                                 : std::span<const PoseBoneSample>());
    }

    // A cheap first test that needs only the root position and the ray, which is why the player id
    // is unused. False spares the mesh tests; true does not yet mean a hit.
    bool may_reach(PlayerId, game::WorldPos root, glm::vec3 origin, glm::vec3 direction) const override {
        // The meshes are tested only past the broad capsule.
        return game::character::hitbox::may_cross_broad_capsule(root, origin, direction);
    }

    // Tests several ray directions from one origin against the given pose, or against an empty
    // span of bones when there is none. An unknown player yields true: this test may only rule a
    // hit out when it has a rig to judge by, so the decision is left to the full raycast.
    bool may_hit_posed(const quarn::Scene& scene, PlayerId player, game::WorldPos position, float yaw,
                       const BonePose* pose, glm::vec3 origin, std::span<const glm::vec3> directions) const override {
        const auto it = manager_.characters.find(player);
        if (it == manager_.characters.end()) return true;
        const auto bones = pose ? std::span<const PoseBoneSample>(*pose) : std::span<const PoseBoneSample>();
        return it->second.may_hit_posed(scene.graph, position, yaw, bones, origin, directions, manager_.mesh_scope());
    }

    std::vector<PlayerHit> raycast_all_sorted(const quarn::Scene& scene, PlayerId skip, game::WorldPos origin,
                                              game::WorldVec direction, float max_distance) const override {
        return game::character::hitbox::raycast_all_sorted(manager_.characters, scene.graph, skip, origin, direction,
                                                           max_distance, manager_.mesh_scope());
    }
    // Fills a buffer owned by the caller, so its storage can be reused from shot to shot; earlier
    // contents are discarded. Each rig adds at most one hit, and the result runs from nearest to
    // farthest.
    void raycast_sorted_excluding(const quarn::Scene& scene, PlayerId skip, std::span<const PlayerId> left_out,
                                  game::WorldPos origin, game::WorldVec direction, float max_distance,
                                  std::vector<PlayerHit>& out) const override {
        out.clear();
        for (const auto& [player, rig] : manager_.characters) {
            // The excluded ids are searched linearly for every rig, which suits a short list.
            if (player == skip || std::find(left_out.begin(), left_out.end(), player) != left_out.end()) continue;
            if (const auto hit =
                    rig.raycast_hitboxes(scene.graph, origin, direction, max_distance, manager_.mesh_scope()))
                out.push_back({player, hit->hitbox, hit->distance});
        }
        // Stable, so rigs hit at equal distances keep the order in which the map was walked.
        std::stable_sort(out.begin(), out.end(),
                         [](const PlayerHit& a, const PlayerHit& b) { return a.distance < b.distance; });
    }
    void log_hitbox_bones(const quarn::Scene& scene, PlayerId player, std::string_view tag) const override {
        // Leaves before the lookup and the bone walk, so the call costs little when the level is
        // off.
        if (!quarn::log::enabled(quarn::log::Level::Info)) return;
        const auto it = manager_.characters.find(player);
        if (it == manager_.characters.end()) return;
        for (const game::character::HitPrimitive& primitive : it->second.hit_primitives) {
            // Only sphere primitives are logged; other shapes are passed over, as are spheres
            // whose bone is no longer in the scene graph.
            const auto* sphere = std::get_if<game::character::HitSphere>(&primitive);
            if (!sphere) continue;
            const quarn::Node* bone = scene.graph.try_get(sphere->bone);
            if (!bone) continue;
            const glm::vec3 c = bone->base().global_position();
            quarn::log::info("game::character", "[HBBONE {}] player=#{} hitbox={} bone={} pos=({:.3f},{:.3f},{:.3f})",
                             tag, player.value, game::protocol::messages::name(sphere->hitbox),
                             bone->base().name().view(), c.x, c.y, c.z);
        }
    }

private:
    // Must stay declared before manager_. Members are initialised in declaration order and
    // destroyed in reverse, so the hub exists when the manager is built from it and is let go only
    // after the manager.
    std::shared_ptr<quarn::ResourceHub> hub_;
    CharacterManager manager_;
};

}  // namespace

// ManagedRigs is local to this source, so callers obtain it here and see only the interface. The
// caller owns the rigs, and they in turn share ownership of the hub.
std::unique_ptr<CharacterRigs> make_character_rigs(std::shared_ptr<quarn::ResourceHub> hub) {
    return std::make_unique<ManagedRigs>(std::move(hub));
}

}  // namespace server
