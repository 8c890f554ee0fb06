#pragma once
// The third-person rigs of all players in one scene. The client keeps one
// with cosmetics for drawing; the server keeps a headless one for hit tests,
// capturing every rig's pose each tick and rewinding rigs to a captured pose
// for a lag-compensated shot.
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "game/character/assets.hpp"
#include "game/character/character_instance.hpp"
#include "game/character/pose_sample.hpp"

namespace game::character {

struct CharacterUpdate {
    PlayerId player_id;
    // Feet; the rig root and the collision body stand here.
    WorldPos position;
    float yaw = 0.0f;
    float pitch = 0.0f;
    // Only x and z are used.
    WorldVec velocity;
    // Since this rig's previous update; never negative.
    float dt = 0.0f;
    float tint_saturation = 1.0f;
    float tint_brightness = 1.0f;
    std::optional<WeaponType> weapon;
    std::optional<WeaponType> offhand_weapon;
    AnimationState animation = AnimationState::Idle;
    // Read only when the rig is created.
    bool is_red_team = false;
    bool is_crouching = false;
    // A rising edge starts a hit reaction.
    bool was_damaged = false;
    bool carries_bomb = false;
    // False where nobody sees the rig: the body still follows the player,
    // the model's move and its shade wait for a frame that shows them.
    bool presented = true;
};

class CharacterManager {
public:
    // Loads the character assets (a missing model stops the program); the
    // rigs carry no weapons, off-hand models or back bomb.
    static CharacterManager new_headless(quarn::ResourceHub& hub);
    // The client's: rigs carry what their players hold.
    static CharacterManager new_with_cosmetics(quarn::ResourceHub& hub);

    // Creates the player's rig on first sight, else turns, moves, crouches,
    // animates, arms and tints it. Only a manager with cosmetics arms and
    // shades its rigs.
    void update_player(quarn::Scene& scene, quarn::ResourceHub& hub, const CharacterUpdate& update);
    // Despawns every rig whose player is not in `keep`, set-aside ones too.
    void remove_stale_players(quarn::Scene& scene, std::span<const PlayerId> keep);
    // Takes every rig whose player is not in `living` out of play. A
    // headless manager keeps the rig of a player still `present`: disabled
    // (no collider, no animation), out of `characters` so that no query
    // sees it, and back as it was spawned on the player's next update with
    // the same team. Every other rig is despawned, so the kept ones are
    // bounded by the players present.
    void set_aside_stale_players(quarn::Scene& scene, std::span<const PlayerId> living,
                                 std::span<const PlayerId> present);

    // Makes headless rigs of each team, out of play as set-aside ones are,
    // until `per_team` of each wait: a player's first rig is then taken from
    // them instead of being instantiated in the tick it is needed. Rigs of
    // players who leave go back to them while fewer than that wait.
    void prepare_spares(quarn::Scene& scene, std::size_t per_team);
    // How many wait unused, of the red and of the blue team.
    std::size_t spare_count(bool red) const;

    // The rig's node poses; none for an unknown player. The first capture
    // fixes the rig's node list for its life.
    PoseSample capture_pose(const quarn::Graph& graph, PlayerId player);
    // The same into a buffer the caller reuses; false for an unknown player.
    bool capture_pose_into(const quarn::Graph& graph, PlayerId player, std::vector<PoseBoneSample>& out);
    // Puts the rig at a position, body yaw and pitch and, with a sample, its
    // nodes back to the sampled pose (over the common length), and brings the
    // rig's global transforms up to date at once.
    void set_transform_for_lag_comp(quarn::Scene& scene, PlayerId player, WorldPos position, float yaw, float pitch,
                                    const PoseSample& sample);
    // The same with the bones given in place; none keeps them.
    void set_transform_for_lag_comp(quarn::Scene& scene, PlayerId player, WorldPos position, float yaw, float pitch,
                                    std::span<const PoseBoneSample> bones);

    // Spine twist and look-at toward every living rig's aim.
    static void apply_aim_twist_all(CharacterMap& rigs, quarn::Graph& graph);
    static void apply_look_at_all(CharacterMap& rigs, quarn::Graph& graph);
    // Both on rigs the animation has posed since their last walk, leaving
    // every rig's globals current: the whole rig walked after its twist (the
    // mesh boxes follow the twisted bones), the look-at's bones after it.
    static void apply_aim_and_look(CharacterMap& rigs, quarn::Graph& graph);

    // What a shot is tested against: server rigs leave out the weapon node.
    MeshScope mesh_scope() const { return cosmetics ? MeshScope::Everything : MeshScope::SkipWeapon; }

    // What a headless rig held right after it was spawned.
    struct Birth;

    CharacterAssets assets;
    CharacterMap characters;
    // Rigs out of play, kept for their players' next life.
    CharacterMap set_aside;
    // Of every headless rig, live or set aside.
    std::unordered_map<PlayerId, std::shared_ptr<const Birth>> births;
    bool cosmetics = false;
    // Whether the rigs' meshes keep world boxes; a manager made headless
    // has nothing that draws them.
    bool mesh_bounds = true;
    // Set by a caller that runs apply_aim_and_look after every scene update:
    // that pass walks each rig, so the scene update need not walk a moved
    // one first, and the rig's nodes stay where they were until then.
    bool aim_pass_follows = false;

private:
    struct Spare {
        CharacterInstance rig;
        std::shared_ptr<const Birth> birth;
    };

    CharacterInstance spawn_or_revive(quarn::Scene& scene, const CharacterUpdate& update);
    CharacterInstance spawn(quarn::Scene& scene, WorldPos position, bool red) const;
    std::optional<CharacterInstance> take_spare(quarn::Graph& graph, PlayerId player, bool red);
    void despawn(PlayerId player, CharacterInstance rig, quarn::Graph& graph);

    std::vector<Spare> spares_;
    std::size_t spares_per_team_ = 0;
};

// The body yaw after one update: it follows the aim at |diff| x 12 + 8 rad/s,
// at most 16, over at most 1/60 s (a NaN dt counts as 1/60, a NaN rate as 16).
float turn_body_yaw(float body_yaw, float aim_yaw, float dt);

}  // namespace game::character
