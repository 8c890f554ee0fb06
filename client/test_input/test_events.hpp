#pragma once
// Events of the sign-on a scripted test run records.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include <glm/vec3.hpp>

#include "game/player_id.hpp"
#include "game/team.hpp"

namespace client {

struct TestInputPlayer;

namespace test_event {
struct ConnectAccepted {};
struct TeamAssigned {
    game::Team team;
};
struct PlayerJoined {
    std::string name;
    game::PlayerId id;
};
// Events of the match the local tick and the snapshots report.
struct LocalTeamChanged {
    game::Team team;
};
struct PlayerLeft {
    std::string name;
    game::PlayerId id;
};
struct DamageTaken {
    float amount = 0.0f;
};
struct Died {};
struct Kill {};
struct TeamSwitch {
    game::Team team;
};
struct ZoomChanged {
    bool zoomed = false;
};
// Once per match update.
struct Frame {};
struct Screenshot {
    std::string path;
};
// Events of the server's messages: round and match flow, economy, bomb,
// votes and notices. Names are the debug names the log line shows.
struct NewRound {
    std::uint32_t round = 0;
};
struct RoundStart {
    std::uint32_t round = 0;
};
struct RoundEnd {
    std::string winner;
    std::string reason;
    std::uint32_t red = 0;
    std::uint32_t blue = 0;
};
struct HalfTime {
    bool sides_swapped = false;
};
struct MatchEnd {
    std::string winner;
    std::uint32_t red = 0;
    std::uint32_t blue = 0;
};
struct Money {
    std::int64_t previous = 0;
    std::uint32_t current = 0;
};
// The kind's debug name, "None" without one.
struct OffhandChanged {
    std::string kind;
};
struct PrimaryChanged {
    std::string kind;
};
struct PistolRefilled {};
struct WeaponOnGround {
    std::string kind;
};
struct BombPlanted {
    glm::vec3 position{0.0f};
};
struct BombDefused {};
struct KickTally {
    game::PlayerId target;
    std::uint16_t votes = 0;
};
struct ShotFired {
    std::uint8_t hand = 0;
    std::uint8_t weapon = 0;
};
struct ReloadStarted {
    std::string kind;
};
struct BanAnnounce {
    std::string name;
    std::string reason;
};
// Events of the combat messages.
struct PlayerCollisionDamage {
    float amount = 0.0f;
};
// A death without a killer, or by the victim's own hand.
struct EnvironmentalDeath {};
struct Assist {
    std::string victim;
    float share = 0.0f;
};
struct FlashAssist {
    std::string victim;
};
struct CookedGrenadeDropped {
    std::uint8_t grenade_type = 0;
    glm::vec3 position{0.0f};
};
struct Flashed {
    float intensity = 0.0f;
};
// The weapon's debug name and its slot counted from 1.
struct WeaponSwitch {
    std::string weapon;
    std::uint32_t slot = 0;
};
// A label and the render path's name.
struct ViewmodelRenderPath {
    std::string label;
    std::string render_path;
};
// A bullet fly-by: "whiz" or "crack", the miss in metres, whether the
// round's path to the listener was clear.
struct Flyby {
    std::string tier;
    float miss = 0.0f;
    bool path_clear = false;
};
// A bullet hit the world; the material's lower-case name.
struct SurfaceImpact {
    std::string material;
};
// A weapon came to lie on the ground, or left it; the kind's debug name.
struct GroundGunAppeared {
    std::string kind;
};
struct GroundGunGone {
    std::string kind;
};
// A smoke grenade went off.
struct SmokeDeployed {
    glm::vec3 at{0.0f};
};
// A molotov's (or an HE grenade's) burst point.
struct FireZoneCreated {
    glm::vec3 at{0.0f};
};
// A molotov's tiles: how many, the lowest and highest ground under them.
struct FireTilesPlaced {
    std::size_t count = 0;
    float lowest = 0.0f;
    float highest = 0.0f;
};
// The local player stands in the flames.
struct FireDamage {
    int value = 0;
};
}  // namespace test_event

using TestEvent = std::variant<test_event::ConnectAccepted, test_event::TeamAssigned, test_event::PlayerJoined,
                               test_event::LocalTeamChanged, test_event::PlayerLeft, test_event::DamageTaken,
                               test_event::Died, test_event::Kill, test_event::TeamSwitch, test_event::ZoomChanged,
                               test_event::Frame, test_event::Screenshot, test_event::NewRound,
                               test_event::RoundStart, test_event::RoundEnd, test_event::HalfTime,
                               test_event::MatchEnd, test_event::Money, test_event::OffhandChanged,
                               test_event::PrimaryChanged, test_event::PistolRefilled, test_event::WeaponOnGround,
                               test_event::BombPlanted, test_event::BombDefused, test_event::KickTally,
                               test_event::BanAnnounce, test_event::ShotFired, test_event::ReloadStarted,
                               test_event::PlayerCollisionDamage, test_event::EnvironmentalDeath,
                               test_event::Assist, test_event::FlashAssist, test_event::CookedGrenadeDropped,
                               test_event::Flashed, test_event::WeaponSwitch,
                               test_event::ViewmodelRenderPath, test_event::Flyby, test_event::SurfaceImpact,
                               test_event::GroundGunAppeared, test_event::GroundGunGone,
                               test_event::SmokeDeployed, test_event::FireZoneCreated,
                               test_event::FireTilesPlaced, test_event::FireDamage>;

// Logs a tick-stamped line for the event and updates the scenario's counters.
void record_event(TestInputPlayer& player, const TestEvent& event);

}  // namespace client
