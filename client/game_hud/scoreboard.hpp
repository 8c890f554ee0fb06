#pragma once
// The scoreboard's model: its geometry, the per-frame rows with their line,
// order and marks, the blue section's placement, the row buttons' labels and
// the player card's text. The widgets are filled by scoreboard.cpp,
// scoreboard_rows.cpp, row_actions.cpp and player_card.cpp.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "client/game_hud/hud_sections.hpp"
#include "client/settings/game_settings.hpp"
#include "foundation/math/color.hpp"
#include "game/game_mode.hpp"
#include "game/player_id.hpp"
#include "game/roles.hpp"
#include "game/stats_records.hpp"

namespace client::game_hud {

// Pixel geometry from the HUD scale and the screen; py is the panel's top,
// which its height changes never move.
struct ScoreboardGeometry {
    float s = 1.0f;
    float px = 0.0f;
    float py = 0.0f;
    float cx = 0.0f;
    float rh = 20.0f;
    float red_rows_top() const { return py + 162.0f * s; }
    float red_header_top() const { return py + 140.0f * s; }
};
ScoreboardGeometry scoreboard_geometry(float s, glm::vec2 screen);

struct Row {
    std::string name;
    std::optional<std::uint32_t> money;
    std::optional<std::uint32_t> ping_ms;
    game::protocol::messages::PlayerRanks ranks;
    game::PlayerId id;
    float score = 0.0f;
    std::uint32_t kills = 0;
    std::uint32_t assists = 0;
    std::uint32_t flash_assists = 0;
    std::uint32_t team_flashes = 0;
    std::uint32_t enemies_flashed = 0;
    std::uint32_t deaths = 0;
    game::protocol::messages::CareerCard career;
    bool alive = false;
    bool is_local = false;
    bool speaking = false;
};

struct ScoreboardRows {
    std::vector<Row> red;
    std::vector<Row> blue;
    std::vector<std::string> observers;
};

// Text cut or padded by Unicode scalars, not bytes.
std::string first_chars(std::string_view utf8, std::size_t n);
std::string pad_right(std::string_view utf8, std::size_t width);
std::string pad_left(std::string_view utf8, std::size_t width);

// The player's voice override by his client id; none without either.
std::optional<PlayerVoiceOverride> voice_override(const Game& game, game::PlayerId id);

// The scoreboard counts as held while the key is down, or in the recap
// when it has no statistics table.
bool scoreboard_shown(const Game& game);

// Built from the local statistics and the replicated players, each team
// sorted.
ScoreboardRows build_scoreboard_rows(const Game& game);
// Score descending (a NaN score equals any other), kills descending,
// deaths ascending, name by bytes; a stable merge sort, because the NaN
// rule is no strict weak order.
void sort_scoreboard_rows(std::vector<Row>& rows);

// The banner scores and the observers line (scoreboard.cpp), and the row
// action buttons of one half with their hit lists (row_actions.cpp).
void update_scoreboard_banner(Game& game, const HudPass& pass, const ScoreboardRows& rows);
void update_row_buttons(Game& game, const HudPass& pass, const std::vector<Row>& rows, bool red, float rows_top);

// "OBSERVERS · a, b" sorted by bytes, or empty.
std::string observers_line(std::vector<std::string> names);
// "???" for an empty name; more than 18 characters: the first 15 and "...".
std::string display_name(std::string_view name);
std::string name_cell(const Game& game, const Row& row);
// "—", "100%", or the percentile against the larger of the rank and the
// local player's own total, at most 99.9.
std::string skill_percentile(std::uint32_t rank, std::uint32_t local_total);
// The 85-character row line: lead-in, name cell and the eleven columns.
std::string row_line(const Row& row, std::string_view name_cell, std::string_view skill);
std::string column_header_line();

// Character spans [a, b) of the columns after the lead-in, with tooltips.
struct ScoreboardColumn {
    std::uint32_t start;
    std::uint32_t end;
    std::string_view tooltip;
};
extern const std::array<ScoreboardColumn, 11> SCOREBOARD_COLUMNS;

inline constexpr std::array<quarn::Color, 5> TEAMMATE_SWATCH_COLORS{
    quarn::Color::rgb(255, 196, 42), quarn::Color::rgb(181, 62, 255), quarn::Color::rgb(107, 197, 66),
    quarn::Color::rgb(74, 149, 255), quarn::Color::rgb(255, 140, 0)};
// The swatch colour of each coloured player; empty outside competitive.
std::unordered_map<game::PlayerId, quarn::Color> teammate_swatches(const Game& game, const ScoreboardRows& rows);

struct BluePlacement {
    float bar_top = 0.0f;
    float rows_top = 0.0f;
    float panel_height = 0.0f;
};
BluePlacement blue_placement(const ScoreboardGeometry& g, std::size_t n_red, std::size_t n_blue);

// "RED TEAM · 3 · C4".
std::string team_label(const Game& game, game::Team team, const std::vector<Row>& rows);

// The KICK button's label: "KICK", or the tally in whole and half votes.
std::string kick_label(const Game& game, game::PlayerId player);

// --- Player card ---------------------------------------------------------------

std::string_view rank_name(std::uint32_t rank, std::uint32_t total);
std::string two_column_line(std::string_view label_a, std::string_view value_a, std::string_view label_b,
                            std::string_view value_b);
std::unordered_map<game::PlayerId, game::roles::Role> role_pass(const ScoreboardRows& rows);
std::string player_card_text(const Row& row, game::GameMode mode, std::optional<game::roles::Role> role);

// Where a tooltip box of the given lines goes for the cursor, with the
// scoreboard's character width.
struct TooltipBox {
    glm::vec2 position{0.0f};
    glm::vec2 size{0.0f};
};
TooltipBox tooltip_box(std::string_view text, float char_width, const ScoreboardGeometry& g, glm::vec2 cursor,
                       glm::vec2 screen);

}  // namespace client::game_hud
