#pragma once
// Events of the sign-on a scripted test run records.
#include <string>
#include <variant>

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
}  // namespace test_event

using TestEvent = std::variant<test_event::ConnectAccepted, test_event::TeamAssigned, test_event::PlayerJoined,
                               test_event::LocalTeamChanged, test_event::PlayerLeft, test_event::DamageTaken,
                               test_event::Died, test_event::Kill, test_event::TeamSwitch, test_event::ZoomChanged,
                               test_event::Frame, test_event::Screenshot>;

// Logs a tick-stamped line for the event and updates the scenario's counters.
void record_event(TestInputPlayer& player, const TestEvent& event);

}  // namespace client
