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
}  // namespace test_event

using TestEvent = std::variant<test_event::ConnectAccepted, test_event::TeamAssigned, test_event::PlayerJoined>;

// Logs a tick-stamped line for the event and updates the scenario's counters.
void record_event(TestInputPlayer& player, const TestEvent& event);

}  // namespace client
