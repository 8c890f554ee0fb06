// The scoreboard's rows: built from the local statistics and the
// replicated players, sorted, written as fixed-width lines into the row
// slots, with the team labels, the blue section's placement and the row hits.
#include <algorithm>
#include <cmath>

#include <fmt/core.h>

#include "client/game_hud/hud_helpers.hpp"
#include "client/game_hud/match_status.hpp"
#include "client/game_hud/scoreboard.hpp"

namespace client::game_hud {

using quarn::Color;
using game::PlayerId;
using game::Team;

namespace {

// The id of the local row as long as my_player_id is empty, since Row::id is not optional. It is
// the largest 32-bit value.
constexpr std::uint32_t UNKNOWN_ID = 4294967295u;

// -1 when a goes first, 1 when b does, 0 when equal.
int compare_rows(const Row& a, const Row& b) {
    // The score decides just when both are numbers and differ. Otherwise the kills do: a row with
    // score 12 and 3 kills goes behind one with a NaN score and 5 kills.
    if (!std::isnan(a.score) && !std::isnan(b.score) && a.score != b.score) return a.score > b.score ? -1 : 1;
    if (a.kills != b.kills) return a.kills > b.kills ? -1 : 1;
    if (a.deaths != b.deaths) return a.deaths < b.deaths ? -1 : 1;
    const int c = a.name.compare(b.name);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Sorts the half-open range from lo to hi. scratch must be at least as long as rows, because both
// are addressed with the same indices.
void merge_sort(std::vector<Row>& rows, std::vector<Row>& scratch, std::size_t lo, std::size_t hi) {
    // Ranges of zero or one row are already sorted, which also ends the recursion and covers an
    // empty team.
    if (hi - lo < 2) return;
    const std::size_t mid = lo + (hi - lo) / 2;
    merge_sort(rows, scratch, lo, mid);
    merge_sort(rows, scratch, mid, hi);
    std::size_t i = lo, j = mid, k = lo;
    // The left run wins ties, which keeps equal rows in insertion order.
    while (i < mid && j < hi) scratch[k++] = std::move(compare_rows(rows[j], rows[i]) < 0 ? rows[j++] : rows[i++]);
    while (i < mid) scratch[k++] = std::move(rows[i++]);
    while (j < hi) scratch[k++] = std::move(rows[j++]);
    // The merged run moves back into rows, because the merge one level up reads its two halves
    // from there.
    for (std::size_t m = lo; m < hi; ++m) rows[m] = std::move(scratch[m]);
}

// Everything that is not competitive shares the casual rank.
const game::protocol::messages::ModeRank& rank_for(const game::protocol::messages::PlayerRanks& ranks,
                                                   game::GameMode mode) {
    return mode == game::GameMode::Comp ? ranks.comp : ranks.casual;
}

std::string money_cell(const Row& r) { return r.money ? fmt::format("${}", *r.money) : "--"; }
std::string ping_cell(const Row& r) { return r.ping_ms ? fmt::format("{}ms", *r.ping_ms) : "--"; }

// The ready mark of the competitive warmup.
std::string ready_mark(const Game& game, bool ready, bool consent) {
    // Outside the competitive warmup there is no mark at all. Within it, a ready player gets the
    // tick at once unless the roster is short; then the tick also needs his consent, and the dot
    // shows that it is pending.
    if (game.mode != game::GameMode::Comp || game.game_phase != GamePhase::Warmup) return {};
    if (!ready) return " ";
    if (std::holds_alternative<RosterStatus::Short>(comp_roster_status(game).value)) return consent ? "✓ " : "· ";
    return "✓ ";
}

std::string bomb_tag(const Game& game, PlayerId id) {
    // The carrier is named just to his own team: a bomb carried by the other side gives no tag, so
    // the scoreboard does not reveal it.
    const bool carrier = game.bomb_carrier && *game.bomb_carrier == id && game.bomb_carrier_team &&
                         *game.bomb_carrier_team == game.local_team;
    return carrier ? " [C4]" : "";
}

bool followed(const Game& game, PlayerId id) {
    return game.spectator_mode == SpectatorMode::FollowPlayer && game.spectated_player_id &&
           *game.spectated_player_id == id;
}

}  // namespace

const std::array<ScoreboardColumn, 11> SCOREBOARD_COLUMNS{{
    {2, 26, "Player name"},
    {26, 33, "Score — value-weighted match contribution"},
    {33, 38, "Kills"},
    {38, 43, "Assists"},
    {43, 48, "Flash assists — enemy killed while blinded by your flash"},
    {48, 53, "Enemies flashed"},
    {53, 58, "Teammates flashed"},
    {58, 63, "Deaths"},
    {63, 72, "Money"},
    {72, 79, "Ping — network latency"},
    {79, 85, "Skill percentile — 100% = best player in the world"},
}};

// Goes from player id to client id and from there to the settings, which are keyed by client id.
// The result is a copy, so changing it does not change the stored override.
std::optional<PlayerVoiceOverride> voice_override(const Game& game, PlayerId id) {
    const auto client_id = game.peer_client_ids.find(id);
    if (client_id == game.peer_client_ids.end()) return std::nullopt;
    const auto o = game.settings.voice_player_overrides.find(client_id->second);
    if (o == game.settings.voice_player_overrides.end()) return std::nullopt;
    return o->second;
}

// The scratch rows are allocated once for the whole sort and shared by all levels of the
// recursion.
void sort_scoreboard_rows(std::vector<Row>& rows) {
    std::vector<Row> scratch(rows.size());
    merge_sort(rows, scratch, 0, rows.size());
}

// Sorts everyone into red, blue or observers. The local player comes from the game's own fields
// and the others from remote_players; optional values that are not known stay empty and print as
// "--".
ScoreboardRows build_scoreboard_rows(const Game& game) {
    ScoreboardRows out;
    auto list_of = [&](Team team) -> std::vector<Row>* {
        if (team == Team::Red) return &out.red;
        if (team == Team::Blue) return &out.blue;
        // A null list means that the player is on neither team; the callers below then add his
        // name to the observers.
        return nullptr;
    };
    if (auto* list = list_of(game.local_team)) {
        Row r;
        r.name = game.config.player_name;
        r.money = game.player.weapons.money;
        r.ping_ms = game.current_ping_ms;
        r.ranks = game.my_ranks;
        r.id = game.my_player_id.value_or(PlayerId{UNKNOWN_ID});
        r.score = game.my_score;
        r.kills = game.my_kills;
        r.assists = game.my_assists;
        r.flash_assists = game.my_flash_assists;
        r.team_flashes = game.my_team_flashes;
        r.enemies_flashed = game.my_enemies_flashed;
        r.deaths = game.my_deaths;
        r.career = game.my_career;
        // Health below one full point counts as dead: 0.7 greys the row, while 1.0 does not.
        r.alive = game.player.state.health.get() >= 1.0f;
        r.is_local = true;
        // The local player's mark follows the push-to-talk key, whereas the others' marks come
        // from the voice decoder.
        r.speaking = game.ptt_held;
        list->push_back(std::move(r));
    } else {
        out.observers.push_back(game.config.player_name);
    }
    // Asked once before the loop, so all rows are judged at the same moment.
    const auto speakers = game.voice_decoder.active_team_speakers(game.services.clock->now());
    for (const auto& [id, p] : game.remote_players) {
        auto* list = list_of(p.team);
        if (!list) {
            out.observers.push_back(p.name);
            continue;
        }
        Row r;
        r.name = p.name;
        if (const auto m = game.peer_money.find(id); m != game.peer_money.end()) r.money = m->second;
        // A ping of 0 counts as not measured and leaves the cell as "--" rather than "0ms".
        if (p.ping_ms != 0) r.ping_ms = p.ping_ms;
        r.ranks = p.ranks;
        r.id = id;
        r.score = p.score;
        r.kills = p.kills;
        r.assists = p.assists;
        r.flash_assists = p.flash_assists;
        r.team_flashes = p.team_flashes;
        r.enemies_flashed = p.enemies_flashed;
        r.deaths = p.deaths;
        if (const auto c = game.peer_careers.find(id); c != game.peer_careers.end()) r.career = c->second;
        r.alive = p.is_alive;
        r.speaking = std::find(speakers.begin(), speakers.end(), id) != speakers.end();
        list->push_back(std::move(r));
    }
    sort_scoreboard_rows(out.red);
    sort_scoreboard_rows(out.blue);
    return out;
}

std::string display_name(std::string_view name) {
    // The result has at most 18 characters: a name of 18 stays whole, one of 19 becomes 15
    // characters and three dots.
    if (name.empty()) return "???";
    if (char_count(name) > 18) return first_chars(name, 15) + "...";
    return std::string(name);
}

// Builds the cell from left to right: ready mark, follow mark, name, then the tags. row_line keeps
// the first 24 characters, so with a long name the tags at the end are the first to be cut.
std::string name_cell(const Game& game, const Row& row) {
    if (row.is_local)
        return ready_mark(game, game.is_ready, game.is_short_consent) + display_name(row.name) + " (you)" +
               bomb_tag(game, row.id);
    std::string cell = ready_mark(game, game.peer_ready.contains(row.id), game.peer_short_consent.contains(row.id));
    if (followed(game, row.id)) cell += "◉ ";
    cell += display_name(row.name);
    if (const auto o = voice_override(game, row.id)) {
        // Mute wins over volume, as the volume of a muted player makes no difference. A volume
        // within 0.001 of 1 counts as unchanged; 0.75 gives " [75% voice volume]".
        if (o->muted) {
            cell += " [MUTED]";
        } else if (std::fabs(o->volume - 1.0f) > 0.001f) {
            cell += fmt::format(" [{}% voice volume]", std::int64_t(std::round(o->volume * 100.0f)));
        }
    }
    // An entry whose bits are all zero counts as no report.
    if (const auto r = game.reported_players.find(row.id); r != game.reported_players.end() && r->second != 0)
        cell += " [reported]";
    return cell + bomb_tag(game, row.id);
}

std::string skill_percentile(std::uint32_t rank, std::uint32_t local_total) {
    // Rank 0 means unranked and rank 1 is the top. Handling both here also keeps a zero total out
    // of the division below.
    if (rank == 0) return "—";
    if (rank == 1) return "100%";
    // A rank above the known total raises the total to the rank, so the share stays positive: rank
    // 50 with a total of 40 gives 1 of 50, "2.0%".
    const double total = double(std::max(rank, local_total));
    // Rank 2 of 10 gives (10 - 2 + 1) * 100 / 10, "90.0%". Rank 2 of 100000 would be 99.999 and
    // round up to 100.0, so the cap at 99.9 keeps 100% for rank 1.
    const double p = std::min((total - double(rank) + 1.0) * 100.0 / total, 99.9);
    return fmt::format("{:.1f}%", p);
}

// The widths add up as 2 + 24 + 7 + 6 * 5 + 9 + 7 + 6 = 85. They must agree with
// column_header_line and the spans in SCOREBOARD_COLUMNS, or headings and tooltips no longer match
// the cells.
std::string row_line(const Row& row, std::string_view cell, std::string_view skill) {
    std::string line = row.speaking ? "● " : "  ";
    // Cutting before padding makes the cell exactly 24 characters wide for short and long names
    // alike.
    line += pad_right(first_chars(cell, 24), 24);
    line += pad_left(fmt::format("{:.2f}", row.score), 7);
    // Enemies flashed come before teammates flashed, as in the header's EF and TF, although Row
    // declares the two the other way round.
    for (std::uint32_t v : {row.kills, row.assists, row.flash_assists, row.enemies_flashed, row.team_flashes, row.deaths})
        line += pad_left(fmt::format("{}", v), 5);
    line += pad_left(money_cell(row), 9);
    line += pad_left(ping_cell(row), 7);
    line += pad_left(skill, 6);
    return line;
}

std::string column_header_line() {
    std::string line = "  " + pad_right("PLAYER", 24) + pad_left("SCORE", 7);
    for (const char* h : {"K", "A", "FA", "EF", "TF", "D"}) line += pad_left(h, 5);
    return line + pad_left("$", 9) + pad_left("PING", 7) + pad_left("SKILL", 6);
}

// Colours follow the order of the ids, not of the rows, so a player keeps his colour when the
// score order changes. Ids 7, 3 and 9 get the second, first and third colour.
std::unordered_map<PlayerId, Color> teammate_swatches(const Game& game, const ScoreboardRows& rows) {
    std::unordered_map<PlayerId, Color> out;
    if (game.mode != game::GameMode::Comp) return out;
    auto number = [&](const std::vector<Row>& list) {
        std::vector<PlayerId> ids;
        for (const Row& r : list) ids.push_back(r.id);
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        // From the sixth id on the five colours repeat.
        for (std::size_t i = 0; i < ids.size(); ++i) out[ids[i]] = TEAMMATE_SWATCH_COLORS[i % 5];
    };
    // A spectator numbers the two teams independently.
    if (game.local_team != Team::Blue) number(rows.red);
    if (game.local_team != Team::Red) number(rows.blue);
    return out;
}

// Stacks the blue section below the red rows. With scale 1, py 30 and five players on both sides,
// the bar is at 192 + 100 + 28 = 320, the rows start at 370, and the panel is 370 + 100 + 20 - 30
// = 460 high.
BluePlacement blue_placement(const ScoreboardGeometry& g, std::size_t n_red, std::size_t n_blue) {
    BluePlacement b;
    b.bar_top = g.red_rows_top() + float(n_red) * g.rh + 28 * g.s;
    b.rows_top = b.bar_top + 50 * g.s;
    // An empty blue team still reserves one row, and one more row height is left below the last
    // line.
    const float height = b.rows_top + float(std::max<std::size_t>(n_blue, 1)) * g.rh + g.rh - g.py;
    b.panel_height = std::isnan(height) ? 260 * g.s : std::max(260 * g.s, height);
    return b;
}

std::string team_label(const Game& game, Team team, const std::vector<Row>& rows) {
    // The number in the label is the living players, not the size of the team.
    const auto alive = std::count_if(rows.begin(), rows.end(), [](const Row& r) { return r.alive; });
    const bool attacking = game.round_attacker_team && *game.round_attacker_team == team;
    return fmt::format("{} TEAM · {}{}", team == Team::Red ? "RED" : "BLUE", alive, attacking ? " · C4" : "");
}

namespace {

// Holds references into Game for one half, so one fill_slots serves both teams.
struct SlotArrays {
    const std::array<WidgetHandle, 10>& bgs;
    const std::array<WidgetHandle, 10>& swatches;
    const std::array<WidgetHandle, 10>& texts;
};

// Writes one half's rows into its slots. Position, colour, text and visibility are all set anew,
// because after a sort or a team change a slot may hold a different player. Rows after the tenth
// have no slot.
void fill_slots(Game& game, const HudPass& pass, const ScoreboardGeometry& g, const std::vector<Row>& rows,
                float rows_top, SlotArrays slots, const std::unordered_map<PlayerId, Color>& swatches) {
    const float s = g.s;
    for (std::size_t v = 0; v < 10; ++v) {
        if (v >= rows.size()) {
            for (WidgetHandle h : {slots.bgs[v], slots.swatches[v], slots.texts[v]}) set_plain_visible(pass, h, false);
            continue;
        }
        const Row& row = rows[v];
        const float y = rows_top + float(v) * g.rh;
        const bool follow = followed(game, row.id);
        auto place = [&](WidgetHandle h, glm::vec2 at) {
            if (!h.is_none()) pass.ui.send_message(quarn::UiMessage(h, quarn::UiMessageData::DesiredPosition{at}));
        };
        place(slots.bgs[v], {g.cx, y});
        set_background(pass, slots.bgs[v],
                       follow ? Color::rgba(52, 76, 112, 220)
                              : (v % 2 ? Color::rgba(28, 31, 43, 180) : Color::rgba(38, 42, 56, 180)));
        set_plain_visible(pass, slots.bgs[v], true);

        place(slots.swatches[v], {g.cx + 4 * s, y + (g.rh - 10 * s) / 2});
        const auto swatch = swatches.find(row.id);
        // The colour is set just for a player who has one; otherwise the swatch is hidden and its
        // old colour does not matter.
        if (swatch != swatches.end()) set_background(pass, slots.swatches[v], swatch->second);
        set_plain_visible(pass, slots.swatches[v], swatch != swatches.end());

        // The first match wins: a followed player stays highlighted even when dead, and the local
        // player turns grey when he dies.
        const Color text_color = follow        ? Color::rgba(200, 230, 255, 255)
                                 : !row.alive  ? Color::rgba(120, 120, 125, 255)
                                 : row.is_local ? Color::rgba(180, 220, 255, 255)
                                                : Color::rgba(235, 235, 240, 255);
        place(slots.texts[v], {g.cx + 18 * s, y + 2 * s});
        // The percentile combines this row's rank with the total from the local player's ranks,
        // both for the current mode.
        set_text(game, pass, slots.texts[v],
                 row_line(row, name_cell(game, row),
                          skill_percentile(rank_for(row.ranks, game.mode).rank, rank_for(game.my_ranks, game.mode).total)));
        set_color(pass, slots.texts[v], text_color);
        set_plain_visible(pass, slots.texts[v], true);
    }
}

// Where the shown rows and their buttons take clicks, drawn or not.
void record_scoreboard_hits(Game& game, const ScoreboardGeometry& g, const ScoreboardRows& rows, float blue_rows_top) {
    const float s = g.s;
    const std::pair<const std::vector<Row>*, float> halves[] = {{&rows.red, g.red_rows_top()},
                                                                {&rows.blue, blue_rows_top}};
    // The lists are appended to below, so without clearing them old rectangles would pile up and
    // still answer for players who have moved.
    game.scoreboard_row_hits.clear();
    for (const auto& [list, top] : halves)
        for (std::size_t v = 0; v < std::min<std::size_t>(list->size(), 10); ++v)
            if (!(*list)[v].is_local)
                game.scoreboard_row_hits.emplace_back((*list)[v].id, g.cx, top + float(v) * g.rh, 1040 * s, g.rh);

    game.scoreboard_mute_hits.clear();
    game.scoreboard_report_hits.clear();
    game.scoreboard_kick_hits.clear();
    for (const auto& [list, top] : halves) {
        for (std::size_t v = 0; v < std::min<std::size_t>(list->size(), 10); ++v) {
            // The local row has no buttons and cannot be picked, so it leaves a gap in the lists
            // but still takes up its line.
            if ((*list)[v].is_local) continue;
            const game::PlayerId id = (*list)[v].id;
            // Position and size repeat what update_row_buttons draws. The buttons lie inside the
            // row's own rectangle, ending at 1030 of 1040 units, so a point on a button also hits
            // the row.
            const float y = top + float(v) * g.rh + (g.rh - 15 * s) / 2;
            const float w = 50 * s, h = 15 * s;
            auto x = [&](int b) { return g.cx + (815 + 55 * float(b)) * s; };
            game.scoreboard_mute_hits.emplace_back(id, x(0), y, w, h);
            game.scoreboard_report_hits.emplace_back(id, std::uint8_t(1), x(1), y, w, h);
            game.scoreboard_report_hits.emplace_back(id, std::uint8_t(2), x(2), y, w, h);
            game.scoreboard_kick_hits.emplace_back(id, x(3), y, w, h);
        }
    }
}

}  // namespace

void update_scoreboard_rows(Game& game, const HudPass& pass) {
    // An absent panel means that the scoreboard has not been built; returning here also covers the
    // unguarded height message below.
    if (game.scoreboard_panel.is_none() || !scoreboard_shown(game)) return;
    const ScoreboardGeometry g = scoreboard_geometry(pass.s, pass.screen);
    // One snapshot of the rows feeds the banner, labels, slots, buttons and hits, so they agree on
    // who is in which line.
    const ScoreboardRows rows = build_scoreboard_rows(game);
    update_scoreboard_banner(game, pass, rows);

    set_text(game, pass, game.scoreboard_red_team_label, team_label(game, Team::Red, rows.red));
    set_text(game, pass, game.scoreboard_blue_team_label, team_label(game, Team::Blue, rows.blue));
    // Needed before anything blue is placed, as the section moves down with the number of red
    // rows.
    const BluePlacement blue = blue_placement(g, rows.red.size(), rows.blue.size());
    if (!game.scoreboard_blue_team_bar.is_none())
        pass.ui.send_message(quarn::UiMessage(game.scoreboard_blue_team_bar,
                                              quarn::UiMessageData::DesiredPosition{{g.cx, blue.bar_top}}));
    // Texts made through hud_text move with hud_set_position and the shadow table, while the bar
    // above is a plain border and takes a position message.
    if (!game.scoreboard_blue_team_label.is_none())
        ui::hud::hud_set_position(pass.ui, game.hud_text_shadows, game.scoreboard_blue_team_label,
                                  {g.px + 32 * g.s, blue.bar_top});
    if (!game.scoreboard_blue_col_header.is_none())
        ui::hud::hud_set_position(pass.ui, game.hud_text_shadows, game.scoreboard_blue_col_header,
                                  {g.cx + 18 * g.s, blue.bar_top + 28 * g.s});
    // Just the height changes; the top edge stays, so the panel grows downwards.
    pass.ui.send_message(quarn::UiMessage(game.scoreboard_panel, quarn::UiMessageData::Height{blue.panel_height}));

    const auto swatches = teammate_swatches(game, rows);
    fill_slots(game, pass, g, rows.red, g.red_rows_top(),
               {game.scoreboard_red_row_bgs, game.scoreboard_red_row_swatches, game.scoreboard_red_row_texts},
               swatches);
    fill_slots(game, pass, g, rows.blue, blue.rows_top,
               {game.scoreboard_blue_row_bgs, game.scoreboard_blue_row_swatches, game.scoreboard_blue_row_texts},
               swatches);

    update_row_buttons(game, pass, rows.red, true, g.red_rows_top());
    update_row_buttons(game, pass, rows.blue, false, blue.rows_top);
    record_scoreboard_hits(game, g, rows, blue.rows_top);
}

// Refreshes the click rectangles without touching a widget. It uses the same geometry, rows and
// placement as update_scoreboard_rows, so clicks land where the rows would be drawn.
void advance_scoreboard_rows(Game& game, const HudPass& pass) {
    if (game.scoreboard_panel.is_none() || !scoreboard_shown(game)) return;
    const ScoreboardGeometry g = scoreboard_geometry(pass.s, pass.screen);
    const ScoreboardRows rows = build_scoreboard_rows(game);
    record_scoreboard_hits(game, g, rows, blue_placement(g, rows.red.size(), rows.blue.size()).rows_top);
}

}  // namespace client::game_hud

namespace client::game_struct {

// Returns the player whose row is under the cursor. A hidden scoreboard has an empty list and
// gives none.
std::optional<PlayerId> Game::scoreboard_hit_test() const {
    const auto [x, y] = cursor_screen_pos;
    // Left and top edges belong to the rectangle, right and bottom do not, so a cursor on the line
    // between two rows hits just the lower one.
    for (const auto& [id, hx, hy, w, h] : scoreboard_row_hits)
        if (hx <= x && x < hx + w && hy <= y && y < hy + h) return id;
    return std::nullopt;
}

}  // namespace client::game_struct
