/*
 * Defines one small struct for each kind of happening and joins them in the variant TestEvent, so
 * that a single function, record_event, can take them all. A reporting subsystem fills in a struct
 * and hands it over together with the TestInputPlayer that keeps the run's record. Many fields
 * here have a counterpart there, as a total, a latest value, a list or a flag. Kinds without data
 * are empty structs, where the type alone is the message.
 */
#pragma once
// What the client's subsystems report to a scripted test run.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <glm/vec3.hpp>

#include "engine/core/clock.hpp"
#include "game/character/character_instance.hpp"
#include "game/player_id.hpp"
#include "game/protocol/snapshot_enums.hpp"
#include "game/team.hpp"

namespace client {

// A forward declaration is enough for a reference parameter, so reporters need not pull in the
// player's header with the bot brain and scenario behind it.
struct TestInputPlayer;

namespace test_event {
// First in the variant, so a default-built TestEvent is a DamageTaken of 0. The nested namespace
// lets names such as Died and Connected exist here and among the assertions as well.
struct DamageTaken {
    float amount = 0.0f;
};
// Wall-impact and fall damage of the local player's own movement.
struct CollisionDamage {
    float amount = 0.0f;
};
struct GotKill {};
struct Died {};
struct Connected {};
// Horizontal speed, m/s.
struct SpeedSample {
    float speed = 0.0f;
};
struct PositionSample {
    glm::vec3 position{0.0f};
};
struct WeaponSwitched {
    std::string weapon;
    std::uint8_t slot = 0;
};
struct ScreenshotCaptured {
    std::string path;
};
struct RoundStarted {
    std::uint32_t round = 0;
};
struct RoundEnded {
    std::string winner;
    std::string reason;
    std::uint32_t red = 0;
    std::uint32_t blue = 0;
};
struct MatchEnded {
    std::string winner;
    std::uint32_t red = 0;
    std::uint32_t blue = 0;
};
struct Flashed {
    float intensity = 0.0f;
};
struct Assist {
    game::PlayerId victim;
    float share = 0.0f;
};
struct FlashAssist {
    game::PlayerId victim;
};
struct CookedGrenadeDroppedOnDeath {
    std::uint8_t grenade_type = 0;
    glm::vec3 position{0.0f};
};
struct SmokeDeployed {
    glm::vec3 position{0.0f};
};
struct FireZoneCreated {
    glm::vec3 position{0.0f};
};
struct FireTilesPlaced {
    std::uint32_t count = 0;
    float lowest_y = 0.0f;
    float highest_y = 0.0f;
};
struct FireDamage {
    float amount = 0.0f;
};
struct BombPlanted {
    glm::vec3 position{0.0f};
};
struct BombDefused {};
// Both points travel in one event, so the record can keep them paired in site_markers.
struct SiteMarker {
    glm::vec3 zone{0.0f};
    glm::vec3 label{0.0f};
};
struct PlayerCollisionDamage {
    float amount = 0.0f;
};
struct HeadshotKill {
    game::PlayerId victim;
};
// Both amounts are unsigned: compare them before taking a difference, since going from 1000 to 800
// gives 4294967096, not -200, as new minus old.
struct MoneyChanged {
    std::uint32_t old_amount = 0;
    std::uint32_t new_amount = 0;
};
struct KillFeed {
    std::string weapon;
    game::PlayerId killer;
    game::PlayerId victim;
    bool headshot = false;
};
struct FriendlyFireDamage {
    float amount = 0.0f;
};
struct EnvironmentalDeath {};
struct ZoomChanged {
    bool zoomed = false;
};
struct ViewmodelRenderPath {
    std::string key;
    std::string value;
};
// One remote player's pose as drawn this tick.
struct PoseObserved {
    game::PlayerId player;
    glm::vec3 position{0.0f};
    // The yaws are in degrees but the pitch is in radians. maybe_capture_pose takes the aim yaw
    // before the pitch, unlike the order here, and a swap of two floats would still compile.
    float body_yaw_deg = 0.0f;
    float aim_pitch_rad = 0.0f;
    float aim_yaw_deg = 0.0f;
    bool crouching = false;
    game::character::AnimationState anim_state = game::character::AnimationState::Idle;
    // Empty when the reporter has no time for the sample; a speed needs the instants of two
    // samples.
    std::optional<quarn::Instant> at;
};
struct ReconcileSnapCount {
    std::uint32_t count = 0;
};
struct ReconcileCorrection {
    float metres = 0.0f;
};
// Once per rendered frame, with the client clock's reading.
struct FrameTick {
    quarn::Instant now{};
};
struct RemotePlayerJoined {
    std::string name;
    std::uint32_t id = 0;
};
struct RemotePlayerLeft {
    std::string name;
    std::uint32_t id = 0;
};
struct KickTally {
    game::PlayerId target;
    // Counted in halves so that half votes stay whole numbers: 3 stands for a weight of 1.5.
    std::uint16_t weight_halves = 0;
};
struct BanAnnounce {
    std::string name;
    // The default is a real reason, so a sender that leaves it out announces CheatAimbot.
    game::protocol::messages::BanAnnounceReason reason = game::protocol::messages::BanAnnounceReason::CheatAimbot;
};
struct LocalTeamChanged {
    game::Team team = game::Team::Spectator;
};
struct SidesSwapped {
    bool swapped = false;
};
struct RagdollSpawned {
    game::PlayerId player;
    glm::vec3 position{0.0f};
};
struct RagdollDistance {
    float metres = 0.0f;
};
struct Flyby {
    std::string tier;
    float miss = 0.0f;
    bool path_clear = false;
};
struct SurfaceImpact {
    std::string material;
};
struct OffhandChanged {
    std::string weapon;
};
struct PrimaryChanged {
    std::string weapon;
};
struct PistolSlotRefilled {};
struct GroundGunAppeared {
    std::string weapon;
};
// The record keeps the names of guns that appeared but only a count of those gone.
struct GroundGunGone {
    std::string weapon;
};
// The record counts the two hands apart and lists weapon ids for the offhand alone.
struct ShotCommitted {
    bool offhand = false;
    std::uint8_t weapon_id = 0;
};
struct ReloadStarted {
    std::string weapon;
};
}  // namespace test_event

using TestEvent = std::variant<
    test_event::DamageTaken, test_event::CollisionDamage, test_event::GotKill, test_event::Died,
    test_event::Connected, test_event::SpeedSample, test_event::PositionSample, test_event::WeaponSwitched,
    test_event::ScreenshotCaptured, test_event::RoundStarted, test_event::RoundEnded, test_event::MatchEnded,
    test_event::Flashed, test_event::Assist, test_event::FlashAssist, test_event::CookedGrenadeDroppedOnDeath,
    test_event::SmokeDeployed, test_event::FireZoneCreated, test_event::FireTilesPlaced, test_event::FireDamage,
    test_event::BombPlanted, test_event::BombDefused, test_event::SiteMarker, test_event::PlayerCollisionDamage,
    test_event::HeadshotKill, test_event::MoneyChanged, test_event::KillFeed, test_event::FriendlyFireDamage,
    test_event::EnvironmentalDeath, test_event::ZoomChanged, test_event::ViewmodelRenderPath,
    test_event::PoseObserved, test_event::ReconcileSnapCount, test_event::ReconcileCorrection, test_event::FrameTick,
    test_event::RemotePlayerJoined, test_event::RemotePlayerLeft, test_event::KickTally, test_event::BanAnnounce,
    test_event::LocalTeamChanged, test_event::SidesSwapped, test_event::RagdollSpawned, test_event::RagdollDistance,
    test_event::Flyby, test_event::SurfaceImpact, test_event::OffhandChanged, test_event::PrimaryChanged,
    test_event::PistolSlotRefilled, test_event::GroundGunAppeared, test_event::GroundGunGone,
    test_event::ShotCommitted, test_event::ReloadStarted>;

// Prints the event's "[TICK:" line on standard output (most kinds) and
// updates the record.
void record_event(TestInputPlayer& player, const TestEvent& event);

}  // namespace client
