#pragma once
// A match on the shared server with a fresh statistics record: players with
// client ids of their own, placed where a test puts them, and deaths
// scripted at chosen ticks.
#include <string>

#include "server/tests/support/match_fixture.hpp"

namespace server_test_support {

class StatsTest : public MatchTest {
protected:
    using KillType = game::protocol::messages::KillType;

    void SetUp() override {
        MatchTest::SetUp();
        gs().stats_recorder = server::StatsRecorder{};
        gs().moderation = server::ModerationLedgers{};
        gs().store_waits.clear();
        gs().combat = server::CombatLedgers{};
        gs().game_state.tick = 1000;
    }

    // A player on the team with the client id "<cid>" padded to 16 digits,
    // standing at the position.
    PlayerId add(game::Team team, const std::string& cid, glm::vec3 at = glm::vec3(0.0f)) {
        const PlayerId id = join(team);
        gs().clients.at(id).client_id = client_id(cid);
        gs().server_players.at(id).state.position = at;
        gs().game_state.get_player(id)->is_alive = true;
        return id;
    }
    static std::string client_id(const std::string& cid) { return cid + std::string(16 - cid.size(), '0'); }

    // Live play of a fresh record.
    void go_live(RoundState phase = RoundState::Playing) {
        gs().match.phase = phase;
        gs().stats_maybe_open_match();
    }

    void die(PlayerId victim, std::optional<PlayerId> killer, std::uint64_t tick,
             KillType kind = KillType::Weapon{5, false}) {
        gs().game_state.tick = tick;
        gs().game_state.get_player(victim)->is_alive = false;
        std::uint8_t weapon = 0;
        if (const auto* w = std::get_if<KillType::Weapon>(&kind)) weapon = w->weapon_id;
        gs().stats_note_death(victim, killer, kind, weapon);
    }

    server::RoundAccum& round(PlayerId id) { return *gs().stats_round_accum_of(id); }
    server::AimAccum& aim(PlayerId id) { return *gs().stats_aim_accum_of(id); }
    server::MatchAccum& accum(const std::string& cid) { return gs().stats_recorder.accums.at(client_id(cid)); }
};

}  // namespace server_test_support
