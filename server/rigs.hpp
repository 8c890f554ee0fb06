#pragma once
// The server's questions to the players' third-person rigs: place and
// animate one, capture and restore its pose for lag compensation, cast a
// shot against the hit zones. The headless character manager answers them
// in play; `make_stand_in_rigs` gives rigs of plain zone spheres that know
// no animation, for a server without the manager and for tests.
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "game/axis.hpp"
#include "game/character/character_instance.hpp"
#include "game/character/hitbox.hpp"
#include "game/player_id.hpp"
#include "game/scene_loader.hpp"
#include "server/pose.hpp"

namespace quarn {
class ResourceHub;
class Scene;
}

namespace server {

using game::character::AnimationState;
using game::character::hitbox::PlayerHit;

// What a rig shows this tick.
struct RigUpdate {
    game::PlayerId player;
    game::WorldPos position;
    float yaw = 0.0f;
    float pitch = 0.0f;
    game::WorldVec velocity;
    AnimationState state = AnimationState::Idle;
    bool red_team = false;
    bool crouching = false;
    std::optional<game::weapon::WeaponType> weapon;
    bool hit_react = false;
};

class CharacterRigs {
public:
    virtual ~CharacterRigs() = default;

    // Creates the player's rig on first use.
    virtual void update_player(quarn::Scene& scene, const RigUpdate& update) = 0;
    // Removes every rig whose player is not listed.
    virtual void remove_stale_players(quarn::Scene& scene, const std::vector<game::PlayerId>& keep) = 0;
    // Takes every rig whose player is not listed living out of play; rigs
    // that can be kept for a present player's next life answer no query
    // until then. By default they are removed.
    virtual void set_aside_stale_players(quarn::Scene& scene, const std::vector<game::PlayerId>& living,
                                         const std::vector<game::PlayerId>&) {
        remove_stale_players(scene, living);
    }
    // Rigs made ahead, `per_team` of each team, out of play until a
    // player's first update takes one, so that no tick instantiates many;
    // a leaving player's rig goes back to them. None by default.
    virtual void prepare_spare_rigs(quarn::Scene&, std::size_t /*per_team*/) {}
    // How many wait unused, of the red or of the blue team.
    virtual std::size_t spare_rig_count(bool /*red*/) const { return 0; }
    // The aim twist and head look-at of every rig, after the scene update.
    virtual void apply_aim_and_look(quarn::Scene& scene) = 0;

    // None without a rig.
    virtual std::optional<float> body_yaw(game::PlayerId player) const = 0;
    virtual std::optional<game::scene_loader::ColliderHandle> collider(game::PlayerId player) const = 0;
    // Whether the player's rig in the scene, in play or set aside, is the
    // red team's model; none when the scene holds none for them.
    virtual std::optional<bool> scene_rig_is_red(game::PlayerId) const { return std::nullopt; }
    virtual SharedPose capture_pose(const quarn::Scene& scene, game::PlayerId player) = 0;
    // The same pose into a buffer the caller keeps; false without a rig.
    virtual bool capture_pose_into(const quarn::Scene& scene, game::PlayerId player, BonePose& out) = 0;
    // Nothing without a rig; a null pose keeps the bones as they are.
    virtual void set_transform_for_lag_comp(quarn::Scene& scene, game::PlayerId player, game::WorldPos position,
                                            float yaw, float pitch, const BonePose* pose) = 0;

    // False only when no ray from the origin along the unit direction can
    // hit the player's rig with its root at `root`, whatever its pose: the
    // cheap test that spares a shot rewinding rigs it cannot reach. True
    // for a player without a rig.
    virtual bool may_reach(game::PlayerId player, game::WorldPos root, glm::vec3 origin,
                           glm::vec3 direction) const = 0;

    // False only when no ray from the origin along one of the unit
    // directions can hit the player's rig posed as set_transform_for_lag_comp
    // would pose it: spares a shot posing, testing and restoring a rig its
    // pellets all miss. True by default and for a player without a rig.
    virtual bool may_hit_posed(const quarn::Scene&, game::PlayerId, game::WorldPos /*position*/, float /*yaw*/,
                               const BonePose* /*pose*/, glm::vec3 /*origin*/,
                               std::span<const glm::vec3> /*directions*/) const {
        return true;
    }

    // Every rig but the skipped player's that the ray meets within the
    // distance, one entry each, nearest first.
    virtual std::vector<PlayerHit> raycast_all_sorted(const quarn::Scene& scene, game::PlayerId skip,
                                                      game::WorldPos origin, game::WorldVec direction,
                                                      float max_distance) const = 0;
    // The same leaving out the listed players' rigs too, into a buffer the
    // caller keeps; ties keep the order raycast_all_sorted gives them.
    virtual void raycast_sorted_excluding(const quarn::Scene& scene, game::PlayerId skip,
                                          std::span<const game::PlayerId> left_out, game::WorldPos origin,
                                          game::WorldVec direction, float max_distance,
                                          std::vector<PlayerHit>& out) const = 0;
    // The "[HBBONE <tag>]" lines of one rig's hit zones where they are now;
    // nothing is built unless info lines are enabled.
    virtual void log_hitbox_bones(const quarn::Scene& scene, game::PlayerId player, std::string_view tag) const = 0;
};

std::unique_ptr<CharacterRigs> make_stand_in_rigs();
// The headless character manager's rigs: the soldier model, animated,
// hit-tested against its skinned mesh. Loading the model stops the program
// when it is missing.
std::unique_ptr<CharacterRigs> make_character_rigs(std::shared_ptr<quarn::ResourceHub> hub);

}  // namespace server
