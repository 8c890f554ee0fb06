// The scoreboard's tooltip: a column's meaning over its header, or a
// player's card (rank, career, role and statistics) over his skill cell.
#include <algorithm>
#include <cmath>

#include <fmt/core.h>

#include "client/game_hud/hud_helpers.hpp"
#include "client/game_hud/scoreboard.hpp"

namespace client::game_hud {

using game::roles::Role;
using quarn::Color;

namespace {

// Byte offset at which character n (counted from 0) starts, or the full size if the text has
// fewer. For "é1" and n = 1 the first byte raises count to 1, the second is skipped as a
// continuation, and the loop stops at offset 2.
std::size_t scalar_end(std::string_view utf8, std::size_t n) {
    std::size_t b = 0;
    for (std::size_t count = 0; b < utf8.size(); ++b) {
        // UTF-8 continuation bytes have the top bits 10, so any other byte starts a new character.
        if ((std::uint8_t(utf8[b]) & 0xC0) != 0x80) {
            if (count == n) break;
            ++count;
        }
    }
    return b;
}

// "—" for values that are not above 0 (NaN included).
std::string shown_if_positive(float v, std::string text) { return v > 0.0f ? std::move(text) : "—"; }
// The test is on the raw value and not the rounded text, so 0.04 still prints as "0.0°" while 0
// prints the dash.
std::string angle(float v) { return shown_if_positive(v, fmt::format("{:.1f}°", v)); }
std::string millis(float v) { return shown_if_positive(v, fmt::format("{:.0f}ms", v)); }
std::string percent_or_dash(float v) { return shown_if_positive(v, fmt::format("{:.0f}%", v * 100.0f)); }

// Picks the largest share of at least 0.25 and adds the bait tag from 0.3 on. Shares 0.3, 0.4 and
// 0.2 with bait 0.35 give " (smg, baiter)". The leading space lets the caller append the result
// directly to the role name; with no tag the result is empty, without stray brackets.
std::string weapon_tags(const game::protocol::messages::CareerCard& c) {
    std::vector<std::string> tags;
    const std::pair<const char*, float> shares[] = {
        {"big pistol", c.big_pistol_share}, {"smg", c.smg_share}, {"shotgun", c.shotgun_share}};
    const char* best = nullptr;
    float best_share = 0.0f;
    for (const auto& [tag, share] : shares) {
        // Equal shares go to the later weapon.
        if (share >= 0.25f && (!best || share >= best_share)) {
            best = tag;
            best_share = share;
        }
    }
    std::string out;
    if (best) out = best;
    if (c.bait_share >= 0.3f) out += out.empty() ? "baiter" : ", baiter";
    return out.empty() ? out : " (" + out + ")";
}

}  // namespace

// Cuts on a character boundary, so a multi-byte character is never split.
std::string first_chars(std::string_view utf8, std::size_t n) { return std::string(utf8.substr(0, scalar_end(utf8, n))); }

// Pads by char_count rather than size(), because "°" and "—" take several bytes and would
// otherwise shift the next column. Text already wider than the column is returned whole, not cut.
std::string pad_right(std::string_view utf8, std::size_t width) {
    std::string out(utf8);
    for (std::size_t n = char_count(utf8); n < width; ++n) out += ' ';
    return out;
}

std::string pad_left(std::string_view utf8, std::size_t width) {
    // The comparison has to come before the subtraction: both are unsigned, and width - n would
    // wrap to a huge count for an over-long text.
    const std::size_t n = char_count(utf8);
    return std::string(n < width ? width - n : 0, ' ') + std::string(utf8);
}

// Turns a rank into the percentage of the field at or below it. Of 200 players, rank 2 gives 199 *
// 100 / 200 = 99.5, Grandmaster, and rank 3 gives 99, Master. Raising the total to at least the
// rank keeps the result positive when the total is smaller. Rank and total must not both be 0, as
// that divides by zero; player_card_text calls this only for a non-zero rank.
std::string_view rank_name(std::uint32_t rank, std::uint32_t total) {
    const double t = double(std::max(total, rank));
    const double p = (t - double(rank) + 1.0) * 100.0 / t;
    if (p >= 99.5) return "Grandmaster";
    if (p >= 97.5) return "Master";
    if (p >= 90) return "Diamond";
    if (p >= 75) return "Platinum";
    if (p >= 50) return "Gold";
    if (p >= 25) return "Silver";
    if (p >= 15) return "Bronze";
    if (p >= 5) return "Iron";
    return "Wood";
}

std::string two_column_line(std::string_view label_a, std::string_view value_a, std::string_view label_b,
                            std::string_view value_b) {
    // Four fields of 8 make a 32-character line. The padding after the last value is then dropped,
    // since tooltip_box would count it towards the box width.
    std::string line = pad_right(label_a, 8) + pad_right(value_a, 8) + pad_right(label_b, 8) + pad_right(value_b, 8);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// Both halves go into a single assign_roles call, so the roles are worked out over the whole match
// and not per team.
std::unordered_map<game::PlayerId, Role> role_pass(const ScoreboardRows& rows) {
    std::vector<std::pair<game::PlayerId, game::protocol::messages::CareerCard>> players;
    for (const auto* half : {&rows.red, &rows.blue})
        for (const Row& r : *half) players.emplace_back(r.id, r.career);
    return game::roles::assign_roles(players);
}

std::string player_card_text(const Row& row, game::GameMode mode, std::optional<Role> role) {
    const bool comp = mode == game::GameMode::Comp;
    const auto& rank = comp ? row.ranks.comp : row.ranks.casual;
    std::string rank_part = "unranked";
    // Rank 0 stands for no rank in this mode.
    if (rank.rank != 0) {
        // Keeps the text consistent when the total is smaller than the rank: rank 5 with total 3
        // reads "#5 of 5".
        const std::uint32_t total = std::max(rank.total, rank.rank);
        rank_part = fmt::format("#{} of {} · {}", rank.rank, total, rank_name(rank.rank, rank.total));
    }
    const auto& c = row.career;
    std::vector<std::string> lines{row.name, fmt::format("Rank {} ({})", rank_part, comp ? "Competitive" : "Casual")};
    // This branch also guards the win rate below, which divides by the match count.
    if (c.matches == 0) {
        lines.push_back("No ranked matches yet");
    } else {
        lines.push_back(fmt::format("{} matches · {:.0f}% win · {:.1f}h", c.matches,
                                    double(c.wins) / double(c.matches) * 100.0, c.hours));
        // A player the role pass returned nothing for is shown as an all-rounder.
        const Role r = role.value_or(Role::AllRound);
        lines.push_back(fmt::format("Role  {}{}", game::roles::display_name(r), weapon_tags(c)));
        lines.emplace_back(game::roles::description(r));
        lines.emplace_back();
        lines.emplace_back("──  Aim  ──");
        lines.push_back(two_column_line("Preaim", angle(c.preaim_deg), "React", millis(c.reaction_ms)));
        lines.push_back(two_column_line("TTD", millis(c.ttd_ms), "Flick", angle(c.flick_deg)));
        lines.push_back(two_column_line("Acc", percent_or_dash(c.accuracy), "Spray", percent_or_dash(c.spray_acc)));
        lines.push_back(two_column_line("HeadAcc", percent_or_dash(c.head_acc), "HS", percent_or_dash(c.hs_pct)));
        lines.emplace_back();
        lines.emplace_back("──  Impact  ──");
        lines.push_back(two_column_line("ADR", shown_if_positive(c.adr, fmt::format("{:.0f}", c.adr)), "KAST",
                                        percent_or_dash(c.kast)));
        lines.push_back(two_column_line("K/D", shown_if_positive(c.kd, fmt::format("{:.2f}", c.kd)), "OD",
                                        fmt::format("{}-{}", c.opening_kills, c.opening_deaths)));
        // Zero attempts must be caught before the division. With 3 wins in 4 attempts the text is
        // "75% (3/4)", which is 9 characters and would overrun an 8-wide value column, so it gets
        // a line of its own.
        const std::string clutch =
            c.clutch_attempts == 0
                ? "—"
                : fmt::format("{:.0f}% ({}/{})", double(c.clutch_wins) / double(c.clutch_attempts) * 100.0,
                              c.clutch_wins, c.clutch_attempts);
        lines.push_back(pad_right("Clutch", 8) + clutch);
    }
    std::string out;
    // The break goes before each line but the first. A trailing one would be counted by
    // tooltip_box as an extra empty line.
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    return out;
}

// Sizes the box from the longest line and the line count, assuming every character is char_width
// wide. "ab" over "abcd" gives 4 characters and 2 lines, plus the padding on both sides.
TooltipBox tooltip_box(std::string_view text, float char_width, const ScoreboardGeometry& g, glm::vec2 cursor,
                       glm::vec2 screen) {
    std::size_t longest = 0, count = 0;
    // With <= an empty text still counts as one line. After the last line, end is the text size
    // and start moves one past it, which ends the loop.
    for (std::size_t start = 0; start <= text.size(); ++count) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        longest = std::max<std::size_t>(longest, char_count(text.substr(start, end - start)));
        start = end + 1;
    }
    const float pad = 9 * g.s;
    TooltipBox box;
    box.size = {float(longest) * char_width + 2 * pad, float(count) * g.rh + 2 * pad};
    // The upper limit is applied first and 0 last, so a box larger than the screen is pinned to
    // the left and top edges and its beginning stays visible.
    box.position.x = std::max(0.0f, std::min(cursor.x + 14 * g.s, screen.x - box.size.x));
    box.position.y = std::max(0.0f, std::min(cursor.y + 18 * g.s, screen.y - box.size.y));
    return box;
}

void update_player_card(Game& game, const HudPass& pass) {
    if (game.scoreboard_panel.is_none() || game.scoreboard_red_col_header.is_none() || !scoreboard_shown(game)) return;
    const ScoreboardGeometry g = scoreboard_geometry(pass.s, pass.screen);
    const quarn::Widget* header = pass.ui.tree().get(game.scoreboard_red_col_header);
    // The character width is measured from the header widget's bounds, so hit testing follows the
    // font as laid out. A missing header gives 0 and ends the update at the next check.
    const float w = header ? header->bounds.width / float(char_count(column_header_line())) : 0.0f;
    // Written as !(w > 0.1f) so that NaN is rejected too; every column position below is a
    // multiple of this width.
    if (!std::isfinite(w) || !(w > 0.1f)) return;

    const ScoreboardRows rows = build_scoreboard_rows(game);
    const BluePlacement blue = blue_placement(g, rows.red.size(), rows.blue.size());
    const float x = std::get<0>(game.cursor_screen_pos), y = std::get<1>(game.cursor_screen_pos);
    const float x0 = g.cx + 18 * g.s;
    // Spans are half-open, so on the border of two adjoining columns only the right one matches.
    auto in_span = [&](std::uint32_t a, std::uint32_t b) { return x0 + float(a) * w <= x && x < x0 + float(b) * w; };

    std::optional<std::string> tip;
    const bool over_header = (g.red_header_top() <= y && y < g.red_rows_top()) ||
                             (blue.bar_top + 28 * g.s <= y && y < blue.rows_top);
    if (over_header) {
        for (const ScoreboardColumn& c : SCOREBOARD_COLUMNS)
            if (in_span(c.start, c.end)) tip = std::string(c.tooltip);
    }
    // The skill cell covers character columns 79 to 84. At a width of 7 that is from x0 + 553 up
    // to, but not including, x0 + 595.
    if (!tip && in_span(79, 85)) {
        const std::pair<const std::vector<Row>*, float> halves[] = {{&rows.red, g.red_rows_top()},
                                                                    {&rows.blue, blue.rows_top}};
        for (const auto& [list, top] : halves) {
            // Only the shown slots: a row beyond the tenth has no cell to hover.
            for (std::size_t i = 0; i < std::min<std::size_t>(list->size(), 10) && !tip; ++i) {
                const float row_top = top + float(i) * g.rh;
                if (row_top <= y && y < row_top + g.rh) {
                    // Roles are computed only once a row is hit, yet over all rows, because
                    // assign_roles takes the full player list.
                    const auto roles = role_pass(rows);
                    const auto role = roles.find((*list)[i].id);
                    tip = player_card_text((*list)[i], game.mode,
                                           role == roles.end() ? std::nullopt : std::optional<Role>(role->second));
                }
            }
            if (tip) break;
        }
    }
    if (!tip) {
        set_plain_visible(pass, game.scoreboard_tooltip_bg, false);
        set_visible(game, pass, game.scoreboard_tooltip, false);
        return;
    }
    // The measured header width serves as the tooltip's character width too, so both texts need
    // the same font metrics for the box to fit.
    const TooltipBox box = tooltip_box(*tip, w, g, {x, y}, pass.screen);
    if (!game.scoreboard_tooltip_bg.is_none()) {
        pass.ui.send_message(
            quarn::UiMessage(game.scoreboard_tooltip_bg, quarn::UiMessageData::DesiredPosition{box.position}));
        set_width(pass, game.scoreboard_tooltip_bg, box.size.x);
        pass.ui.send_message(quarn::UiMessage(game.scoreboard_tooltip_bg, quarn::UiMessageData::Height{box.size.y}));
        set_plain_visible(pass, game.scoreboard_tooltip_bg, true);
    }
    if (!game.scoreboard_tooltip.is_none()) {
        set_text(game, pass, game.scoreboard_tooltip, *tip);
        // The inset must equal the padding of 9 * g.s used in tooltip_box, or the text sits
        // off-centre in its background.
        ui::hud::hud_set_position(pass.ui, game.hud_text_shadows, game.scoreboard_tooltip,
                                  box.position + glm::vec2(9 * g.s));
        set_visible(game, pass, game.scoreboard_tooltip, true);
    }
}

}  // namespace client::game_hud
