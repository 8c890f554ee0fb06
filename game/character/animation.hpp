#pragma once
// The rig's two-layer blend machine: every clip plays at once and 34 weight
// parameters say how much of each shows. Locomotion drives the whole body,
// the upper-body layer everything above the lower spine.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "game/character/character_instance.hpp"

namespace game::character::animation {

struct ClipParameter {
    std::string_view clip;
    std::string_view parameter;
};

// In blend order; index i is locomotion weight i of the rig.
inline constexpr std::array<ClipParameter, kLocoClipCount> kLocoClips = {{
    {"Idle_Loop", "LocoGroundIdleW"},
    {"Jog_Fwd_Loop", "LocoGroundFwdW"},
    {"Jog_Fwd_R_Loop", "LocoGroundFwdRW"},
    {"Jog_Right_Loop", "LocoGroundRightW"},
    {"Jog_Bwd_R_Loop", "LocoGroundBwdRW"},
    {"Jog_Bwd_Loop", "LocoGroundBwdW"},
    {"Jog_Bwd_L_Loop", "LocoGroundBwdLW"},
    {"Jog_Left_Loop", "LocoGroundLeftW"},
    {"Jog_Fwd_L_Loop", "LocoGroundFwdLW"},
    {"Walk_Loop", "LocoGroundFwdWalkW"},
    {"Sprint_Loop", "LocoGroundFwdSprintW"},
    {"Crouch_Idle_Loop", "LocoCrouchIdleW"},
    {"Crouch_Fwd_Loop", "LocoCrouchFwdW"},
    {"Crouch_Fwd_R_Loop", "LocoCrouchFwdRW"},
    {"Crouch_Right_Loop", "LocoCrouchRightW"},
    {"Crouch_Bwd_R_Loop", "LocoCrouchBwdRW"},
    {"Crouch_Bwd_Loop", "LocoCrouchBwdW"},
    {"Crouch_Bwd_L_Loop", "LocoCrouchBwdLW"},
    {"Crouch_Left_Loop", "LocoCrouchLeftW"},
    {"Crouch_Fwd_L_Loop", "LocoCrouchFwdLW"},
    {"Jump_Start", "LocoJumpingW"},
    {"Jump_Loop", "LocoFallingW"},
    {"Jump_Land", "LocoLandingW"},
    {"Death01", "LocoDeadW"},
    {"Fixing_Kneeling", "LocoKneelingW"},
}};

inline constexpr std::array<ClipParameter, 9> kUpperBodyClips = {{
    {"Pistol_Idle_Loop", "AimNeutralW"},
    {"Pistol_Aim_Up", "AimUpW"},
    {"Pistol_Aim_Down", "AimDownW"},
    {"Sword_Idle", "KnifeW"},
    {"Pistol_Reload", "ReloadW"},
    {"Pistol_Shoot", "ShootW"},
    {"Punch_Cross", "ThrowW"},
    {"Sword_Attack_Standing", "KnifeAttackW"},
    {"Hit_Chest", "HitReactW"},
}};

inline constexpr std::string_view kMachineName = "CharacterABSM";
inline constexpr std::string_view kIdleClip = "Idle_Loop";

using ClipMap = std::unordered_map<std::string, ClipHandle>;

// Every clip of the animation player by name (the first of equal names);
// empty when the handle names no animation player.
ClipMap clip_map(const quarn::Graph& graph, NodeHandle animation_player);

// Builds the machine over the player's clips and links its node under the
// rig root. None without an animation player, and none with a warning when
// the clips lack "Idle_Loop".
std::optional<NodeHandle> build_absm(quarn::Graph& graph, NodeHandle root, NodeHandle animation_player,
                                     const ClipMap& clips);

}  // namespace game::character::animation
