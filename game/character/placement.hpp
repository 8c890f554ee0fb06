#pragma once
// The rig's collision body and its team colour: the numbers other code
// shares with the placement, collider and tint operations of
// CharacterInstance.
#include <cstdint>
#include <optional>

#include "foundation/math/color.hpp"

namespace game::character::placement {

inline constexpr const char* kBodyName = "CharacterCollisionBody";
inline constexpr const char* kCapsuleName = "CharacterCapsule";
inline constexpr float kCapsuleRadius = 0.4f;
inline constexpr float kStandingCapsuleTop = 1.8f;
inline constexpr float kCrouchingCapsuleTop = 1.2f;
// Player capsules are bit 2; they ignore ragdoll limbs (bit 1).
inline constexpr std::uint32_t kCapsuleMemberships = 0x4;
inline constexpr std::uint32_t kCapsuleFilter = 0xFFFF'FFFD;

inline constexpr quarn::Color kRedTeam = quarn::Color::rgb(220, 50, 50);
inline constexpr quarn::Color kBlueTeam = quarn::Color::rgb(50, 80, 220);

// How open the space above the head is, 0 (touching) to 1 (8 m or more),
// from the distance to the first thing above; none: open sky.
float openness(std::optional<float> ceiling_distance);

// The team colour shaded by openness, saturation and brightness.
quarn::Color team_tint(bool red_team, float openness, float saturation, float brightness);

}  // namespace game::character::placement
