// The career page: overview, progression chart, clutch bars, weapon and map
// tables, as monospaced-table texts and bars.
#include <algorithm>

#include <fmt/core.h>

#include "client/core/game_struct.hpp"
#include "client/ui/main_menu/career_dashboard.hpp"
#include "client/ui/main_menu/career_summary.hpp"
#include "client/ui/main_menu/menu_font.hpp"
#include "client/ui/main_menu/progression_chart.hpp"
#include "engine/core/user_interfaces.hpp"
#include "game/weapon/weapon_def.hpp"

namespace client {

namespace ui::main_menu {

namespace {

// Left-aligned in `width` code points, cut to them.
std::string left_cut(std::string_view text, std::size_t width) {
    std::string out;
    std::size_t points = 0;
    for (std::size_t i = 0; i < text.size() && points < width;) {
        // The lead byte tells the length of the UTF-8 sequence, so a cut never splits a character.
        // A stray continuation byte counts as one point.
        std::size_t len = 1;
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0xF0) len = 4;
        else if (b >= 0xE0) len = 3;
        else if (b >= 0xC0) len = 2;
        // substr stops at the end of the text, so a sequence that is cut short is copied as far as
        // it goes.
        out.append(text.substr(i, len));
        i += len;
        ++points;
    }
    // points never exceeds width, so the subtraction cannot wrap.
    out.append(width - points, ' ');
    return out;
}

// Labels are padded to 11 columns so that the values line up in a monospaced font.
std::string value_row(std::string_view label, const std::string& value) {
    return fmt::format("{:<11}{}\n", label, value);
}

}  // namespace

std::string career_overview_text(const LocalStats& stats, HomeRankMode mode) {
    const auto& c = stats.career;
    std::string out = "OVERVIEW\n--------\n";
    if (auto r = shown_rank(stats.ranks, mode))
        out += fmt::format("WORLD RANK #{} of {} ({})\n", r->rank, r->total, r->mode);
    else
        out += "WORLD RANK unranked (need 5)\n";
    // The last entry of the series is the rating shown; an empty series shows a dash.
    const auto series = rating_series(stats);
    out += value_row("RATING", series.empty() ? "-" : positive(series.back().first, 2));
    // The test for no matches also avoids 0 / 0.
    out += value_row("WIN RATE", c.matches != 0 ? fixed(float(c.wins) / float(c.matches) * 100.0f, 0) + "%" : "-");
    out += value_row("K/D", positive(c.kd, 2));
    out += value_row("ADR", positive(c.adr, 1));
    // kast and the three rates below are fractions, shown times 100: 0.725 becomes 72.5%. Zero
    // shows a dash.
    out += value_row("KAST", c.kast > 0.0f ? fixed(c.kast * 100.0f, 1) + "%" : "-");
    out += value_row("HS%", c.hs_pct > 0.0f ? fixed(c.hs_pct * 100.0f, 1) + "%" : "-");
    out += value_row("HEAD ACC", c.head_acc > 0.0f ? fixed(c.head_acc * 100.0f, 1) + "%" : "-");
    out += value_row("ACCURACY", c.accuracy > 0.0f ? fixed(c.accuracy * 100.0f, 1) + "%" : "-");
    out += value_row("CROSSHAIR", positive(c.crosshair_deg, 1, " deg"));
    out += value_row("PREAIM", positive(c.preaim_deg, 1, " deg"));
    out += value_row("REACTION", positive(c.reaction_ms, 0, "ms"));
    out += value_row("TTD", positive(c.ttd_ms, 0, "ms"));
    out += value_row("FLICK", positive(c.flick_deg, 1, " deg"));
    out += value_row("OPENING", fmt::format("{} / {}", c.opening_kills, c.opening_deaths));
    out += value_row("MATCHES", std::to_string(c.matches));
    return out;
}

}  // namespace ui::main_menu

namespace game_struct {

using ui::main_menu::fixed;
using ui::main_menu::left_cut;

std::string Game::format_weapon_table(const std::vector<WeaponCareer>& weapons) {
    std::string out = "WEAPON USAGE\n------------\n";
    if (weapons.empty()) return out + "No weapon data yet.";
    // 64-bit, so that no sum of 32-bit counters wraps.
    std::uint64_t total = 0;
    for (const WeaponCareer& w : weapons) total += w.kills;
    // With no kills at all the divisor is 1, so each share is 0% and not NaN.
    total = std::max<std::uint64_t>(total, 1);
    std::vector<WeaponCareer> sorted = weapons;
    // Sorts a copy, as the argument is const. Being stable, it keeps weapons with equal kills in
    // their given order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.kills > b.kills; });
    // The widths must match the row format below, where the percent sign takes one column: 5 here
    // is 4 plus the sign there.
    out += fmt::format("{:<10}{:>5}{:>7}{:>8}{:>6}\n", "WEAPON", "USE%", "KILLS", "DMG", "HS%");
    // Only nine rows are shown, but total counts every weapon, so the shares shown may add up to
    // less than 100%.
    for (std::size_t i = 0; i < sorted.size() && i < 9; ++i) {
        const WeaponCareer& w = sorted[i];
        // The range test comes before the lookup, so an unknown id shows "?" and never reaches
        // weapon_def.
        const std::string_view name =
            w.weapon_id < game::weapon::WEAPON_TYPE_COUNT
                ? game::weapon::weapon_def(game::weapon::WeaponType(w.weapon_id)).name
                : std::string_view("?");
        // Doubles keep large kill counts exact before the division; 30 of 120 gives 25.
        const float use = float(double(w.kills) / double(total) * 100.0);
        const float head = w.kills == 0 ? 0.0f : float(w.headshots) / float(w.kills) * 100.0f;
        out += fmt::format("{}{:>4}%{:>7}{:>8}{:>5}%\n", left_cut(name, 10), fixed(use, 0), w.kills, fixed(w.damage, 0),
                           fixed(head, 0));
    }
    return out;
}

std::string Game::format_map_cards(const std::vector<MapStat>& maps) {
    std::string out = "MAP PERFORMANCE\n---------------\n";
    if (maps.empty()) return out + "No map data yet.";
    std::vector<MapStat> sorted = maps;
    // Most played first, with ties in their given order; only the first eight are printed.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.matches > b.matches; });
    // As in the weapon table, a percent column is one wider here than its number in the rows.
    out += fmt::format("{:<12}{:>3}{:>6}{:>6}{:>6}{:>7}\n", "MAP", "N", "WR", "K/D", "HS%", "ADR");
    for (std::size_t i = 0; i < sorted.size() && i < 8; ++i) {
        const MapStat& m = sorted[i];
        const float n = float(m.matches);
        const float wr = m.matches == 0 ? 0.0f : float(m.wins) / n * 100.0f;
        // Deaths count as at least 1, so 10 kills without a death show 10.00.
        const float kd = float(m.kills) / float(std::max<std::uint32_t>(m.deaths, 1));
        // hs_sum and adr_sum add up one value per match, so dividing by the matches gives a plain
        // mean: an adr_sum of 240 over 3 matches is 80. Every match weighs the same, however long
        // it was.
        const float hs = m.matches == 0 ? 0.0f : m.hs_sum / n * 100.0f;
        const float adr = m.matches == 0 ? 0.0f : m.adr_sum / n;
        out += fmt::format("{}{:>3}{:>5}%{:>6}{:>5}%{:>7}\n", left_cut(m.map, 12), m.matches, fixed(wr, 0), fixed(kd, 2),
                           fixed(hs, 0), fixed(adr, 1));
    }
    return out;
}

// W and H place the parts as fractions of the page, while s scales font sizes and small offsets.
// Each widget made here is appended to menu_dashboard, which is not cleared first, so the caller
// must empty it before building again.
void Game::build_career_dashboard(quarn::UiContext& ui, float W, float H, float s) {
    const ui::main_menu::MenuFont font = ui::main_menu::career_font(*this);
    const auto label = [&](std::string text, float x, float y, float size, quarn::Color color) {
        quarn::TextWidget widget;
        widget.text = std::move(text);
        widget.font_size = size * s;
        widget.color = color;
        if (font) widget.font = *font;
        // Zero width and height leave the text's size automatic.
        menu_dashboard.push_back(ui.add(quarn::WidgetLayout{{x, y}, 0.0f, 0.0f, true}, std::move(widget)));
    };
    const auto bar = [&](float x, float y, float w, float h, quarn::Color color) {
        quarn::BorderWidget border;
        border.fill = color;
        menu_dashboard.push_back(ui.add(quarn::WidgetLayout{{x, y}, w, h, true}, border));
    };
    const quarn::Color heading{120, 190, 150, 255}, dim{180, 180, 190, 255}, body{235, 235, 240, 255};

    label("CAREER STATS", 0.5f * W - 110.0f * s, 0.035f * H, 34.0f, {255, 90, 90, 255});
    label("[Esc] Back", 0.05f * W, 0.04f * H, 14.0f, dim);
    label(ui::main_menu::career_overview_text(local_stats, settings.home_rank_mode), 0.05f * W, 0.12f * H, 15.0f,
          body);
    label("SKILL PROGRESSION", 0.4f * W - 44.0f * s, 0.11f * H, 14.0f, heading);
    // The chart is handed the same menu_dashboard list and its own rectangle, followed by the page
    // size and scale.
    ui::main_menu::build_progression_chart(ui::main_menu::rating_series(local_stats), ui, menu_dashboard,
                                           {0.4f * W, 0.16f * H, 0.32f * W, 0.2f * H, W, H, s});
    label("CLUTCHES", 0.4f * W - 44.0f * s, 0.47f * H, 14.0f, heading);
    const auto& career = local_stats.career;
    // Row i stands for 1v(i + 1), so both clutch arrays need at least five entries.
    for (std::size_t i = 0; i < 5; ++i) {
        // Rows are 0.036 H apart and bars 0.022 H high, leaving 0.014 H between them.
        const float y = 0.51f * H + float(i) * 0.036f * H;
        const std::uint32_t won = career.clutch_won_by[i], attempts = career.clutch_att_by[i];
        label(fmt::format("1v{}", i + 1), 0.4f * W - 44.0f * s, y - 2.0f * s, 13.0f, dim);
        // The dark track is added before the fill so that the fill lies over it.
        bar(0.455f * W, y, 0.16f * W, 0.022f * H, {50, 50, 62, 255});
        // Without attempts there is no fill and no division by zero.
        if (attempts > 0) {
            // The limit of 1 keeps the fill within the track even if more wins than attempts are
            // recorded.
            const float share = std::min(float(won) / float(attempts), 1.0f);
            // At least one pixel wide, so attempts without a win still differ from no attempts. At
            // W = 1000, 2 of 4 won gives 80 of the track's 160 pixels.
            bar(0.455f * W, y, std::max(share * 0.16f * W, 1.0f), 0.022f * H, {80, 210, 130, 255});
        }
        // 0.615 W is the track's right end, 0.455 + 0.16; move the three together.
        label(fmt::format("{}/{}", won, attempts), 0.615f * W + 8.0f * s, y - 2.0f * s, 13.0f, dim);
    }
    label(format_weapon_table(local_stats.weapons), 0.74f * W, 0.12f * H, 13.0f, body);
    label(format_map_cards(local_stats.maps), 0.05f * W, 0.6f * H, 13.0f, body);
}

}  // namespace game_struct

}  // namespace client
