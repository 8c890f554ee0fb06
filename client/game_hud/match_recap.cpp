// The post-match recap: awards decided here from the end-of-match lines, the
// recap panel, its timer, and the once-per-match career file update.
#include "client/game_hud/match_recap.hpp"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cmath>
#include <limits>

#include "client/game_hud/hud_helpers.hpp"
#include "client/settings/local_stats.hpp"
#include "foundation/log/log.hpp"
#include "stats/wall_clock.hpp"

namespace client::game_hud {

using game::protocol::messages::MatchStatLine;

namespace {

// Integers compare as 32-bit floats.
float f(std::uint32_t v) { return float(v); }

// One award: `value` reads a figure from a player's line, and the row qualifies when that figure
// is at least `threshold`. Figures are compared only within one award, so counts, shares and
// ratings can share the table.
struct RecapAward {
    std::string_view title;
    float (*value)(const MatchStatLine&);
    float threshold;
};

// The order is the priority, since a row that takes an early title is passed over for the later
// ones. MVP's threshold is the lowest finite float, so a negative rating can still win it. The
// Good Shot returns -1 below five kills, which fails its 0.01. Bottom Fragger negates the rating
// so that the largest value is the worst player: a rating of 0.60 gives -0.60 and qualifies
// against -0.85, while 1.10 gives -1.10 and does not.
const std::array<RecapAward, 14> RECAP_AWARDS{{
    {"MVP", [](const MatchStatLine& r) { return r.rating; }, std::numeric_limits<float>::lowest()},
    {"The Ace in a Hole", [](const MatchStatLine& r) { return r.had_ace ? 1.0f : 0.0f; }, 1.0f},
    {"The Clutch King", [](const MatchStatLine& r) { return f(r.clutch_wins); }, 1.0f},
    {"The Entry Fragger", [](const MatchStatLine& r) { return f(r.opening_kills); }, 1.0f},
    {"The Trifecta", [](const MatchStatLine& r) { return f(r.triple_kills); }, 1.0f},
    {"Top Fragger", [](const MatchStatLine& r) { return f(r.kills); }, 1.0f},
    {"The Workhorse", [](const MatchStatLine& r) { return r.adr; }, 1.0f},
    {"The Good Shot", [](const MatchStatLine& r) { return r.kills >= 5 ? r.hs_pct : -1.0f; }, 0.01f},
    {"The Tenderizer", [](const MatchStatLine& r) { return f(r.assists); }, 1.0f},
    {"The Flash", [](const MatchStatLine& r) { return f(r.enemies_flashed); }, 1.0f},
    {"The Fearless", [](const MatchStatLine& r) { return f(r.deaths); }, 1.0f},
    {"Team Flasher", [](const MatchStatLine& r) { return f(r.team_flashes); }, 1.0f},
    {"First to Die", [](const MatchStatLine& r) { return f(r.first_deaths); }, 1.0f},
    {"Bottom Fragger", [](const MatchStatLine& r) { return -r.rating; }, -0.85f},
}};

constexpr std::string_view LOG_MATCH_RECAP = "client::game_net_match";
const quarn::Color MATCH_END_PANEL = quarn::Color::rgba(8, 10, 14, 235);
const quarn::Color MATCH_END_TEXT = quarn::Color::rgba(235, 238, 245, 255);

// Text padded with blanks to `width` characters, cut to it when `cut`.
std::string pad_left_aligned(std::string_view text, std::size_t width, bool cut) {
    // Works on whole UTF-8 characters, taking each one's byte length from its lead byte, so a cut
    // in valid text does not split a multi-byte name.
    std::string out;
    std::size_t chars = 0;
    for (std::size_t b = 0; b < text.size();) {
        std::size_t n = 1;
        const auto c = std::uint8_t(text[b]);
        if (c >= 0xF0) n = 4;
        else if (c >= 0xE0) n = 3;
        else if (c >= 0xC0) n = 2;
        // Tested before the append, so exactly `width` characters are kept.
        if (cut && chars == width) break;
        // `substr` stops at the end of the text, so an incomplete last character adds only the
        // bytes that are there.
        out.append(text.substr(b, n));
        b += n;
        ++chars;
    }
    // The padding counts characters, not bytes: a three-letter name in a width of 16 gets 13
    // blanks, whatever its encoded length.
    if (chars < width) out.append(width - chars, ' ');
    return out;
}
// Pads but does not cut: a text wider than its column pushes the rest of the row to the right.
// "±CAREER" is eight bytes but seven characters, so a width of 9 puts two blanks before it.
std::string pad_right_aligned(std::string_view text, std::size_t width) {
    const std::size_t chars = char_count(text);
    return std::string(chars < width ? width - chars : 0, ' ') + std::string(text);
}

// Takes a share where 1 is the whole: 0.456 gives "46%".
std::string percent(float share) { return fmt::format("{:.0f}%", share * 100.0f); }

// Marker, name, then the columns; the title part is the caller's.
std::string recap_columns(std::string_view marker, std::string_view name, std::string_view rating,
                          std::string_view k, std::string_view d, std::string_view a, std::string_view adr,
                          std::string_view kast, std::string_view hs, std::string_view career) {
    // The header and the rows both pass through here, which keeps them lined up. The widths add up
    // to 66 characters, and the name is the one column that is cut to fit.
    return pad_left_aligned(marker, 2, false) + pad_left_aligned(name, 16, true) + pad_right_aligned(rating, 6) +
           pad_right_aligned(k, 5) + pad_right_aligned(d, 5) + pad_right_aligned(a, 5) + pad_right_aligned(adr, 6) +
           pad_right_aligned(kast, 6) + pad_right_aligned(hs, 6) + pad_right_aligned(career, 9);
}

std::string recap_row(const MatchStatLine& row, std::string_view title) {
    // The signed difference from the career rating: 1.20 against a career of 1.05 gives "+0.15". A
    // career rating of 0 or below shows a dash.
    const std::string career =
        row.career_rating > 0.0f ? fmt::format("{:+.2f}", row.rating - row.career_rating) : std::string("-");
    // The star depends on the title's exact text, so renaming MVP in the award table means
    // changing it here too.
    return recap_columns(title == "MVP" ? "★ " : "", row.name, fmt::format("{:.2f}", row.rating),
                         fmt::format("{}", row.kills), fmt::format("{}", row.deaths), fmt::format("{}", row.assists),
                         fmt::format("{:.0f}", row.adr), percent(row.kast), percent(row.hs_pct), career) +
           "  " + std::string(title) + "\n";
}

std::uint64_t unix_seconds(const Game& game) {
    const auto secs =
        std::chrono::duration_cast<std::chrono::seconds>(game.services.wall_clock->now().time_since_epoch()).count();
    // A clock set before the epoch gives 0 instead of wrapping to a huge unsigned value.
    return secs > 0 ? std::uint64_t(secs) : 0;
}

// Once per match, at the first recap frame: the local line goes into the
// career file when the match counts.
void record_career(Game& game) {
    if (!game.match_recap_active || !(game.match_recap_timer > 0.0f) || game.match_stat_rows.empty() ||
        game.stats_written_this_match)
        return;
    // Set before the checks below, so a match that does not count is also handled once, and its
    // log line is not repeated on every recap frame.
    game.stats_written_this_match = true;
    bool counts = game.server_ranked && !game.unranked_match;
    // The server list is consulted only when both flags already allow the match.
    if (counts) {
        game.official_servers.pump();
        counts = game.official_servers.is_official(game.config.server_addr);
    }
    if (!counts) {
        quarn::log::info(LOG_MATCH_RECAP, "Unranked server — match not recorded to stats.json");
        return;
    }
    std::optional<std::filesystem::path> map_file;
    if (game.current_map_path) map_file = *game.current_map_path;
    const MatchEnd match{game.config.player_name, game.my_ranks,    game.my_career, game.my_weapons,
                         game.match_stat_rows,    map_file,         game.local_team, game.recap_winner,
                         unix_seconds(game)};
    // The file is saved, and the stats panel marked for a refresh, only when the match was
    // actually recorded.
    if (!record_match_end(game.local_stats, match)) return;
    game.local_stats.save();
    game.stats_panel_dirty = true;
}

}  // namespace

std::vector<std::string_view> assign_recap_awards(std::span<const MatchStatLine> rows) {
    std::vector<std::string_view> titles(rows.size());
    for (const RecapAward& award : RECAP_AWARDS) {
        std::optional<std::size_t> best;
        float best_value = 0.0f;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!titles[i].empty()) continue;
            const float v = award.value(rows[i]);
            // A NaN fails both comparisons: it never qualifies.
            if (!(v >= award.threshold)) continue;
            // The first qualifying row is taken whatever its value, because `best_value` starts at
            // 0 and every Bottom Fragger candidate can be negative: -0.80 is taken first, then
            // -0.60 replaces it.
            if (!best || v > best_value) {
                best = i;
                best_value = v;
            }
        }
        if (best) titles[*best] = award.title;
    }
    return titles;
}

std::string compose_match_recap(std::span<const MatchStatLine> rows, game::Team winner, std::uint32_t red_score,
                                std::uint32_t blue_score) {
    // Awards are decided over all rows at once, before they are split by team, so a title is given
    // once per match and not once per side.
    const std::vector<std::string_view> titles = assign_recap_awards(rows);
    const std::string_view result = winner == game::Team::Red    ? "RED WINS   "
                                    : winner == game::Team::Blue ? "BLUE WINS   "
                                                                 : "DRAW   ";
    std::string out = fmt::format("MATCH OVER  -  {}{} - {}\n\n", result, red_score, blue_score);
    out += recap_columns("", "PLAYER", "RAT", "K", "D", "A", "ADR", "KAST", "HS", "±CAREER") + "\n";
    for (const game::Team team : {game::Team::Red, game::Team::Blue}) {
        // Row numbers are sorted instead of the rows, so that `titles[i]` still belongs to
        // `rows[i]` when the lines are written.
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].team == team) order.push_back(i);
        // A side without players gets no heading.
        if (order.empty()) continue;
        out += team == game::Team::Red ? "\nRED\n" : "\nBLUE\n";
        // Insertion sort, high rating first: stable, and a NaN rating
        // compares equal to every other, so it stays where it arrived.
        for (std::size_t i = 1; i < order.size(); ++i)
            for (std::size_t j = i; j > 0 && rows[order[j - 1]].rating < rows[order[j]].rating; --j)
                std::swap(order[j - 1], order[j]);
        for (const std::size_t i : order) out += recap_row(rows[i], titles[i]);
    }
    return out;
}

void update_match_recap(Game& game, const HudPass& pass) {
    // Holding the scoreboard key hides the panel only; the timer below keeps running.
    const bool visible = game.match_recap_active && !game.match_stat_rows.empty() && !game.tab_held;
    set_plain_visible(pass, game.match_end_panel, visible);
    set_visible(game, pass, game.match_end_text, visible);
    if (visible && !game.match_end_text.is_none()) {
        set_text(game, pass, game.match_end_text,
                 compose_match_recap(game.match_stat_rows, game.recap_winner, game.recap_final_red,
                                     game.recap_final_blue));
        fit_panel_to_text(pass, game.match_end_panel, game.match_end_text);
    }

    // Comes after the drawing, so the frame in which the timer runs out still shows the recap and
    // the next one hides it.
    advance_match_recap(game, pass.dt);
}

void advance_match_recap(Game& game, float dt) {
    if (game.match_recap_active) {
        game.match_recap_timer -= dt;
        // Written as a negation so that a NaN timer ends the recap instead of keeping it up for
        // good.
        if (!(game.match_recap_timer > 0.0f)) {
            game.match_recap_active = false;
            game.match_recap_timer = 0.0f;
            // The live round and scores can be cleared here because the recap text is composed
            // from its own `recap_final_red` and `recap_final_blue`.
            game.round_number = 0;
            game.red_score = 0;
            game.blue_score = 0;
        }
    } else {
        // Cleared only while no recap is active: one recap is handled once, and the next starts
        // with the flag down.
        game.stats_written_this_match = false;
    }
    // Called in both branches; `record_career` itself returns unless a recap is active with time
    // left.
    record_career(game);
}

void build_match_end_panel(Game& game, const HudPass& pass) {
    const float s = pass.s;
    // Half of the 980 width is 490, which centres the panel across the screen. The text sits 24
    // units inside it, hence its width of 932, and `update_match_recap` later fits the panel's
    // height to the text.
    const glm::vec2 at{pass.screen.x / 2 - 490 * s, pass.screen.y / 2 - 260 * s};
    game.match_end_panel = border(pass, at, {980 * s, 480 * s}, MATCH_END_PANEL, false);
    game.match_end_text = hud_text(game, pass,
                                   ui::hud::HudTextSpec{"", at + glm::vec2(24 * s), MATCH_END_TEXT, 16 * s,
                                                        {932 * s, 0}, false, false, quarn::HorizontalAlignment::Left});
}

}  // namespace client::game_hud
