#pragma once
// Chat votes called with slash commands, and the weighted kick-vote tally of
// the scoreboard marks.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "game/game_state.hpp"
#include "game/player_id.hpp"

namespace server {

namespace vote_kind {
struct Kick {
    game::PlayerId target;
    // As the player table had it when the vote was called.
    std::string name;
};
struct RestartRound {};
struct EndMatch {};
}  // namespace vote_kind

using VoteKindBase = std::variant<vote_kind::Kick, vote_kind::RestartRound, vote_kind::EndMatch>;

struct VoteKind : VoteKindBase {
    using VoteKindBase::VoteKindBase;
    using Kick = vote_kind::Kick;
    using RestartRound = vote_kind::RestartRound;
    using EndMatch = vote_kind::EndMatch;

    // "kick <name>", "restart round" or "end match".
    std::string description() const;
};

// The running chat vote. Voters are never taken out: one who leaves still
// counts.
struct VoteState {
    VoteKind kind;
    std::set<game::PlayerId> yes_voters;
    std::set<game::PlayerId> no_voters;
    float seconds_left = 30.0f;
};

struct KickVoteTally {
    std::uint16_t votes = 0;
    std::uint16_t needed = 0;
    bool kicks() const { return votes >= needed; }
};

// Teammates of the target weigh 2, opponents 1, anyone else nothing; the
// need is the target's team size rounded up to even.
KickVoteTally kick_vote_tally(const game::game_state::GameState& state, game::PlayerId target,
                              const std::set<game::PlayerId>& voters);

}  // namespace server
