#pragma once
// The HUD's view of the match as texts: the roster check, the banner with its
// objective suffix and colour, the team-accept prompt, the map vote list and
// the scoreboard's one-line match description.
#include <cstdint>
#include <string>
#include <variant>

#include "foundation/math/color.hpp"

namespace client::game_struct {
class Game;
}

namespace client::game_hud {

using Game = client::game_struct::Game;

struct RosterStatus {
    // Both teams hold exactly team_size players.
    struct Full {
        bool operator==(const Full&) const = default;
    };
    // Both teams equal, non-empty and below team_size: the per-team count.
    struct Short {
        std::uint32_t per_team = 0;
        bool operator==(const Short&) const = default;
    };
    struct Need {
        std::string text;
        bool operator==(const Need&) const = default;
    };
    std::variant<Full, Short, Need> value;
    bool operator==(const RosterStatus&) const = default;
};

RosterStatus comp_roster_status(const Game& game);
std::string plant_obligation_suffix(const Game& game);

struct BannerLine {
    std::string text;
    quarn::Color color;
};
BannerLine phase_banner(const Game& game);
std::string team_accept_prompt(const Game& game);
// After the timer was counted down.
std::string map_vote_block(const Game& game);
std::string scoreboard_phase_line(const Game& game);

// The folder a map file lies in, else the path's stem; empty for none.
std::string map_folder_name(const std::string& path);

}  // namespace client::game_hud
