// The scoreboard on a 1920 x 1080 interface (HUD scale 1): its placement,
// rows, marks and visibility, the row buttons and the mouse on them, the
// player card and the console panel.
#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "client/game_hud/console_panel.hpp"
#include "client/game_hud/hud_build.hpp"
#include "client/game_hud/scoreboard.hpp"
#include "client/tests/match_test_support.hpp"
#include "client/tests/support/fake_window.hpp"
#include "game/tuning.hpp"
#include "engine/core/renderer.hpp"
#include "engine/core/user_interfaces.hpp"
#include "foundation/platform/file.hpp"
#include "foundation/ui/font_atlas.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "foundation/texture/texture.hpp"
#include "graphics_gl/tests/support/gl_harness.hpp"

namespace scoreboard_test {

namespace hud = client::game_hud;
using game::PlayerId;
using game::Team;
using quarn::Color;
using quarn::ElementState;
using quarn::OsEvent;
using quarn::WindowEvent;

// Checks the scoreboard, its row buttons, the player card and the console panel by running the
// real HUD functions on a game filled in by hand. Board builds the widgets once; a test then
// changes game fields, calls frame() to refresh and lay out, and reads position, text and colour
// back through widget handles. Mouse tests send window events through the game's own routing,
// which relies on the hit areas left by the last frame(). The closing test renders the board with
// OpenGL and compares its pixels with rows drawn separately.
constexpr float PX = 420.0f, PY = 210.0f, CX = 440.0f;

quarn::OsEvent cursor(double x, double y) { return {WindowEvent{WindowEvent::CursorMoved{x, y}}}; }
quarn::OsEvent left(bool pressed) {
    return {WindowEvent{WindowEvent::MouseInput{quarn::MouseButton::Left, 0,
                                                pressed ? ElementState::Pressed : ElementState::Released}}};
}
quarn::OsEvent wheel(float y) { return {WindowEvent{WindowEvent::MouseWheel{{quarn::MouseScrollDelta::Lines{0.0f, y}}}}}; }

// Sets the sort keys and the name only; id, money, ping, ranks and career keep their defaults
// until a test fills them.
hud::Row row(std::string name, float score, std::uint32_t kills, std::uint32_t deaths) {
    hud::Row r;
    r.name = std::move(name);
    r.score = score;
    r.kills = kills;
    r.deaths = deaths;
    return r;
}

// A match fixture with a 1920 x 1080 interface and the local player "me" (id 1) on the red team.
// The window is handed to the HUD only when with_window is set, so most tests run without cursor
// grabbing.
struct Board : match_test_support::MatchFixture {
    quarn::UiContext ui{glm::vec2(1920.0f, 1080.0f)};
    client_test_support::FakeWindow window;
    bool with_window = false;

    // With a font file, the HUD's font (read before the fixture leaves the
    // run's folder).
    explicit Board(const std::filesystem::path& font = {}) {
        if (!font.empty()) {
            if (auto bytes = quarn::read_file(font)) {
                auto asset = quarn::FontAsset::from_bytes(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
                if (asset) game.hud_font = quarn::ResourceHandle<quarn::FontAsset>::new_embedded(std::move(*asset));
            }
        }
        game.config.player_name = "me";
        game.my_player_id = PlayerId{1};
        game.local_team = Team::Red;
        hud::build_scoreboard(game, pass());
        apply();
    }
    hud::HudPass pass() { return hud::HudPass{ui, 1.0f, {1920.0f, 1080.0f}, 0.016f, with_window ? &window : nullptr}; }
    // Widget changes are queued as messages, so they must be drained before the layout is updated.
    // Reading a position or visibility before this step would give the previous state.
    void apply() {
        while (ui.poll_message()) {
        }
        ui.tree().update_layout();
    }
    // Runs the three updates in a fixed order: visibility, rows, then the card, which looks up
    // what lies under the cursor. Header bounds are measured by the layout at the end, so a hover
    // test needs one earlier frame() first.
    void frame() {
        const hud::HudPass p = pass();
        hud::update_scoreboard_visibility(game, p);
        hud::update_scoreboard_rows(game, p);
        hud::update_player_card(game, p);
        apply();
    }
    // Registers a player under the id and gives it the client id "cid" plus that number. Voice
    // overrides and the kick list are keyed by the client id, while reports and kick tallies use
    // the player id.
    void peer(std::uint32_t id, std::string name, Team team, float score = 0.0f, bool alive = true) {
        game::protocol::messages::NetworkPlayer p;
        p.id = PlayerId{id};
        p.name = std::move(name);
        p.team = team;
        p.score = score;
        p.is_alive = alive;
        game.remote_players[PlayerId{id}] = p;
        game.peer_client_ids[PlayerId{id}] = "cid" + std::to_string(id);
    }
    const quarn::Widget& w(client::WidgetHandle h) const { return *ui.tree().get(h); }
    // std::get throws if the handle belongs to another kind of widget, so a wrong handle fails the
    // test instead of returning an empty text.
    std::string text(client::WidgetHandle h) const { return std::get<quarn::TextWidget>(w(h).kind).text; }
    Color fill(client::WidgetHandle h) const { return std::get<quarn::BorderWidget>(w(h).kind).fill; }
    Color ink(client::WidgetHandle h) const { return std::get<quarn::TextWidget>(w(h).kind).color; }
    std::size_t shown(const std::array<client::WidgetHandle, 10>& slots) const {
        return std::size_t(std::count_if(slots.begin(), slots.end(), [&](auto h) { return w(h).layout.visible; }));
    }
    void send(const OsEvent& e) { game.route_os_event(e, nullptr, nullptr); }
    // The button events carry no coordinates, so the cursor has to be moved first.
    void click(float x, float y) {
        send(cursor(x, y));
        send(left(true));
        send(left(false));
    }
    // Null means the player has no override at all, which differs from an override holding default
    // values. The pointer refers into the settings map and must not be kept once that entry is
    // erased.
    const client::PlayerVoiceOverride* override_of(std::uint32_t id) const {
        const auto o = game.settings.voice_player_overrides.find("cid" + std::to_string(id));
        return o == game.settings.voice_player_overrides.end() ? nullptr : &o->second;
    }
};

// --- Layout and visibility ------------------------------------------------------

TEST(HudScoreboard, TheBlueSectionFollowsAllRedRowsAndThePanelGrowsDownOnly) {
    // The blue bar sits 190 below the panel top plus 20 for each red player, including those past
    // the ten shown: 12 reds give 190 + 240 = 430. The panel ends 70 below the bar plus 20 per
    // blue player, with room for at least one: 5v5 gives 290 + 70 + 100 = 460, and 0v0 gives 190 +
    // 70 + 20 = 280.
    struct Case {
        int red, blue;
        float bar, panel;
        std::size_t red_shown;
    } cases[] = {{5, 5, 290, 460, 5}, {0, 0, 190, 280, 0}, {0, 3, 190, 320, 0}, {12, 0, 430, 520, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.red << "v" << c.blue);
        Board f;
        // As a spectator the local player takes no row, so the row counts are those of the peers
        // alone.
        f.game.local_team = Team::Spectator;
        for (int i = 0; i < c.red; ++i) f.peer(10 + i, "r" + std::to_string(i), Team::Red);
        for (int i = 0; i < c.blue; ++i) f.peer(40 + i, "b" + std::to_string(i), Team::Blue);
        f.game.tab_held = true;
        f.frame();
        EXPECT_EQ(f.w(f.game.scoreboard_blue_team_bar).layout.position, glm::vec2(CX, PY + c.bar));
        EXPECT_EQ(f.w(f.game.scoreboard_blue_team_label).layout.position, glm::vec2(PX + 32, PY + c.bar));
        EXPECT_EQ(f.w(f.game.scoreboard_blue_col_header).layout.position, glm::vec2(CX + 18, PY + c.bar + 28));
        EXPECT_EQ(f.w(f.game.scoreboard_panel).layout.position, glm::vec2(PX, PY));
        EXPECT_EQ(f.w(f.game.scoreboard_panel).layout.height, c.panel);
        EXPECT_EQ(f.w(f.game.scoreboard_spectators_line).layout.position.y, PY + 626);
        EXPECT_EQ(f.shown(f.game.scoreboard_red_row_texts), c.red_shown);
        if (c.blue > 0) {
            EXPECT_EQ(f.w(f.game.scoreboard_blue_row_bgs[0]).layout.position, glm::vec2(CX, PY + c.bar + 50));
        }
    }
}

TEST(HudScoreboard, TheKeyReleasesTheCursorWhileHeldAndTheRecapShowsItWithoutATable) {
    Board f;
    f.with_window = true;
    f.game.cursor_grabbed = true;
    f.game.tab_held = true;
    f.frame();
    EXPECT_TRUE(f.game.tab_cursor_unlocked);
    EXPECT_EQ(f.window.grabs, std::vector{quarn::CursorGrabMode::None});
    EXPECT_EQ(f.window.cursor_visible, std::vector{true});
    EXPECT_TRUE(f.w(f.game.scoreboard_panel).layout.visible);
    // A second frame with the key still held must not call the window again; the cursor mode is
    // changed only when the state flips.
    f.frame();
    EXPECT_EQ(f.window.grabs.size(), 1u);

    f.game.tab_held = false;
    f.frame();
    EXPECT_FALSE(f.game.tab_cursor_unlocked);
    EXPECT_EQ(f.window.grabs.back(), quarn::CursorGrabMode::Locked);
    EXPECT_EQ(f.window.cursor_visible.back(), false);
    EXPECT_FALSE(f.w(f.game.scoreboard_panel).layout.visible);
    // The hit areas are emptied along with the panel, otherwise a hidden board would still catch
    // clicks.
    EXPECT_TRUE(f.game.scoreboard_row_hits.empty());

    // The recap: its final scores, and hidden once it has a statistics table.
    f.game.match_recap_active = true;
    // The live score differs from the recap's final one, so the label shows which of the two was
    // read.
    f.game.red_score = 3;
    f.game.recap_final_red = 16;
    f.frame();
    EXPECT_TRUE(f.w(f.game.scoreboard_panel).layout.visible);
    EXPECT_EQ(f.text(f.game.scoreboard_red_score), "16");
    // A single statistics row is enough to hide the board during the recap.
    f.game.match_stat_rows.resize(1);
    f.frame();
    EXPECT_FALSE(f.w(f.game.scoreboard_panel).layout.visible);

    Board p;
    // With this setting the visibility update raises tab_held by itself; no key event is sent.
    p.game.config.permanent_scoreboard = true;
    p.frame();
    EXPECT_TRUE(p.game.tab_held);
    EXPECT_TRUE(p.w(p.game.scoreboard_panel).layout.visible);
}

TEST(HudScoreboard, ObserversTeamLabelsAndRowColours) {
    Board f;
    f.game.tab_held = true;
    // Observers are listed in byte order, not alphabetically: 'Z' (90) comes before 'a' (97), so
    // "Zed" precedes "amy" although it was added later.
    f.peer(5, "amy", Team::Spectator);
    f.peer(6, "Zed", Team::Spectator);
    f.peer(7, "dead", Team::Red, 9.0f, false);
    f.peer(8, "alive", Team::Red, 5.0f);
    f.peer(9, "followed", Team::Red, 1.0f);
    f.game.player.state.health = game::Hp(100.0f);
    f.game.my_score = 7.0f;
    f.game.round_attacker_team = Team::Red;
    f.game.spectator_mode = client::SpectatorMode::FollowPlayer;
    f.game.spectated_player_id = PlayerId{9};
    f.frame();
    EXPECT_EQ(f.text(f.game.scoreboard_spectators_line), "OBSERVERS · Zed, amy");
    EXPECT_EQ(f.text(f.game.scoreboard_red_team_label), "RED TEAM · 3 · C4");
    EXPECT_EQ(f.text(f.game.scoreboard_blue_team_label), "BLUE TEAM · 0");
    // Sorted by score: dead 9, me 7, alive 5, followed 1.
    const auto& texts = f.game.scoreboard_red_row_texts;
    EXPECT_EQ(f.ink(texts[0]), Color::rgba(120, 120, 125, 255));
    EXPECT_EQ(f.ink(texts[1]), Color::rgba(180, 220, 255, 255));
    EXPECT_EQ(f.ink(texts[2]), Color::rgba(235, 235, 240, 255));
    EXPECT_EQ(f.ink(texts[3]), Color::rgba(200, 230, 255, 255));
    // The followed player's row has its own fill in place of the stripe. Other rows alternate by
    // index: row 2 takes the lighter even stripe and row 1 the darker odd one.
    EXPECT_EQ(f.fill(f.game.scoreboard_red_row_bgs[3]), Color::rgba(52, 76, 112, 220));
    EXPECT_EQ(f.fill(f.game.scoreboard_red_row_bgs[2]), Color::rgba(38, 42, 56, 180));
    EXPECT_EQ(f.fill(f.game.scoreboard_red_row_bgs[1]), Color::rgba(28, 31, 43, 180));
    EXPECT_NE(f.text(texts[1]).find("me (you)"), std::string::npos);
    EXPECT_NE(f.text(texts[3]).find("◉ followed"), std::string::npos);

    // The local row is never hit; the others from the top.
    ASSERT_EQ(f.game.scoreboard_row_hits.size(), 3u);
    // Red rows start 162 below the panel top and are 20 high. The local player is second by score,
    // so its row begins at 182 and this point lies 5 pixels inside it.
    f.game.cursor_screen_pos = {CX + 5, PY + 162 + 20 + 5};
    EXPECT_FALSE(f.game.scoreboard_hit_test().has_value());
    f.game.cursor_screen_pos = {CX + 5, PY + 162 + 5};
    EXPECT_EQ(f.game.scoreboard_hit_test(), PlayerId{7});
}

TEST(HudScoreboard, AnEleventhPlayerIsNeitherShownNorHit) {
    Board f;
    f.game.local_team = Team::Spectator;
    f.game.tab_held = true;
    // Scores fall from 20 to 10, so the player with id 30 sorts last and is the one left out.
    for (int i = 0; i < 11; ++i) f.peer(20 + i, "b" + std::to_string(i), Team::Blue, float(20 - i));
    f.frame();
    EXPECT_EQ(f.shown(f.game.scoreboard_blue_row_texts), 10u);
    EXPECT_EQ(f.shown(f.game.scoreboard_blue_kick_btns), 10u);
    EXPECT_EQ(f.game.scoreboard_row_hits.size(), 10u);
    EXPECT_EQ(f.game.scoreboard_kick_hits.size(), 10u);
    // Without red players the blue bar is at 190 and its rows start 50 lower, so an eleventh row
    // would begin at 210 + 190 + 50 + 200 = 650. The hit list must stop at ten as well, or a click
    // on blank space would act on a player nobody can see.
    const float eleventh = PY + 190 + 50 + 10 * 20 + 5;
    f.game.cursor_screen_pos = {CX + 5, eleventh};
    EXPECT_FALSE(f.game.scoreboard_hit_test().has_value());
}

// --- Rows ---------------------------------------------------------------------------

TEST(HudScoreboardRows, SortByScoreKillsDeathsThenNameBytes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<hud::Row> rows;
        std::vector<std::string> order;
    } cases[] = {
        {"score", {row("a", 1, 9, 0), row("b", 2, 0, 9)}, {"b", "a"}},
        {"kills", {row("a", 2, 1, 0), row("b", 2, 3, 0)}, {"b", "a"}},
        {"deaths", {row("a", 2, 3, 4), row("b", 2, 3, 1)}, {"b", "a"}},
        {"name bytes", {row("amy", 2, 3, 1), row("Zed", 2, 3, 1)}, {"Zed", "amy"}},
        {"NaN equals", {row("a", 5, 1, 0), row("b", nan, 3, 0)}, {"b", "a"}},
        {"NaN first", {row("b", nan, 1, 0), row("a", 5, 3, 0)}, {"a", "b"}},
        {"stable", {row("x", 1, 1, 1), row("x", 1, 1, 1), row("y", 3, 0, 0)}, {"y", "x", "x"}},
    };
    for (auto& c : cases) {
        for (std::size_t i = 0; i < c.rows.size(); ++i) c.rows[i].id = PlayerId{std::uint32_t(i)};
        hud::sort_scoreboard_rows(c.rows);
        std::vector<std::string> names;
        for (const auto& r : c.rows) names.push_back(r.name);
        EXPECT_EQ(names, c.order) << c.what;
    }
    // Equal rows must keep their input order, or tied players could swap places between refreshes.
    // The names alone cannot show this, so one twin is marked local: "y" moves to the front and
    // the marked row must land at index 1, still ahead of its twin.
    std::vector<hud::Row> twins{row("x", 1, 1, 1), row("x", 1, 1, 1), row("y", 3, 0, 0)};
    twins[0].is_local = true;
    hud::sort_scoreboard_rows(twins);
    EXPECT_TRUE(twins[1].is_local);
}

TEST(HudScoreboardRows, NameCellTagsAndTheirCut) {
    Board f;
    f.peer(2, "Bob", Team::Blue);
    struct Case {
        const char* what;
        std::string name;
        std::optional<client::PlayerVoiceOverride> voice;
        bool reported, carrier;
        std::string cell;
    } cases[] = {
        {"18 characters", "abcdefghijklmnopqr", std::nullopt, false, false, "abcdefghijklmnopqr"},
        {"19 characters", "abcdefghijklmnopqrs", std::nullopt, false, false, "abcdefghijklmno..."},
        {"empty", "", std::nullopt, false, false, "???"},
        {"1.0004", "Bob", client::PlayerVoiceOverride{false, 1.0004f}, false, false, "Bob"},
        {"1.002", "Bob", client::PlayerVoiceOverride{false, 1.002f}, false, false, "Bob [100% voice volume]"},
        {"muted", "Bob", client::PlayerVoiceOverride{true, 0.5f}, false, false, "Bob [MUTED]"},
        {"all tags", "Bob", client::PlayerVoiceOverride{false, 0.5f}, true, true,
         "Bob [50% voice volume] [reported] [C4]"},
    };
    for (const Case& c : cases) {
        // Each case starts without an override, since one left by the previous case would add its
        // tag. Report state and bomb carrier are overwritten on each pass for the same reason.
        f.game.settings.voice_player_overrides.clear();
        if (c.voice) f.game.settings.voice_player_overrides["cid2"] = *c.voice;
        f.game.reported_players[PlayerId{2}] = c.reported ? 2 : 0;
        f.game.local_team = Team::Blue;
        f.game.bomb_carrier = c.carrier ? std::optional(PlayerId{2}) : std::nullopt;
        f.game.bomb_carrier_team = Team::Blue;
        hud::Row r = row(c.name, 0, 0, 0);
        r.id = PlayerId{2};
        EXPECT_EQ(hud::name_cell(f.game, r), c.cell) << c.what;
    }
    // The whole cell is cut at 24 characters, the tags first.
    hud::Row r = row("Bob", 0, 0, 0);
    r.id = PlayerId{2};
    // The state of the last case still applies, so the full cell would carry all three tags. "Bob
    // " is 4 characters and "[50% voice volume]" is 18, which leaves two of the 24 for " [". The
    // substring starts at 2 to skip the voice mark column.
    const std::string line = hud::row_line(r, hud::name_cell(f.game, r), "—");
    EXPECT_EQ(line.substr(2, 24), "Bob [50% voice volume] [");
}

TEST(HudScoreboardRows, TheLineKeepsEveryColumnWithOrWithoutTheVoiceMark) {
    hud::Row r = row("Ann", 12.5f, 3, 2);
    r.assists = 1;
    r.money = 4750;
    r.ping_ms = 35;
    const std::string silent = hud::row_line(r, "Ann", "50.1%");
    r.speaking = true;
    const std::string speaking = hud::row_line(r, "Ann", "50.1%");
    // Width is counted in characters, not bytes. The voice mark is one character but three bytes
    // in UTF-8, so the prefix is 4 bytes long when speaking and 2 when silent, and the rest of the
    // two lines is compared from those offsets.
    EXPECT_EQ(hud::char_count(silent), 85u);
    EXPECT_EQ(hud::char_count(speaking), 85u);
    EXPECT_EQ(speaking.substr(0, 4), "● ");
    EXPECT_EQ(silent.substr(2), speaking.substr(4));
    EXPECT_EQ(silent, "  Ann                       12.50    3    1    0    0    0    2    $4750   35ms 50.1%");
    EXPECT_EQ(hud::column_header_line(),
              "  PLAYER                    SCORE    K    A   FA   EF   TF    D        $   PING SKILL");
    // Unknown money and ping print "--" padded to the width of their columns, so the columns after
    // them stay in place.
    r.money.reset();
    r.ping_ms.reset();
    EXPECT_NE(hud::row_line(r, "Ann", "—").find("   --     --     —"), std::string::npos);
}

TEST(HudScoreboardRows, SkillPercentiles) {
    struct Case {
        std::uint32_t rank, local_total;
        const char* want;
    } cases[] = {{0, 1000, "—"}, {1, 1000, "100%"}, {2, 1000, "99.9%"}, {500, 1000, "50.1%"}, {5, 3, "20.0%"}};
    for (const Case& c : cases) EXPECT_EQ(hud::skill_percentile(c.rank, c.local_total), c.want) << c.rank;
}

TEST(HudScoreboardRows, TeammateSwatchesByAscendingIdInCompetitiveOnly) {
    Board f;
    f.game.mode = game::GameMode::Comp;
    hud::ScoreboardRows rows;
    // Added out of order on purpose of the check: sorted, the ids are 3, 7, 12, 20, 25, 30. The
    // five colours go out in that order and start again, so id 30 shares the first colour with id
    // 3.
    for (std::uint32_t id : {7u, 3u, 12u, 30u, 20u, 25u}) {
        hud::Row r;
        r.id = PlayerId{id};
        rows.red.push_back(r);
    }
    rows.blue.push_back(rows.red[0]);
    rows.blue[0].id = PlayerId{99};
    const auto& C = hud::TEAMMATE_SWATCH_COLORS;
    auto colours = hud::teammate_swatches(f.game, rows);
    EXPECT_EQ(colours.at(PlayerId{3}), C[0]);
    EXPECT_EQ(colours.at(PlayerId{7}), C[1]);
    EXPECT_EQ(colours.at(PlayerId{12}), C[2]);
    EXPECT_EQ(colours.at(PlayerId{30}), C[0]);  // the sixth
    EXPECT_FALSE(colours.contains(PlayerId{99}));
    f.game.local_team = Team::Spectator;
    // A spectator has no own team, so both sides get swatches, and blue is numbered separately:
    // its only player takes the first colour.
    EXPECT_EQ(hud::teammate_swatches(f.game, rows).at(PlayerId{99}), C[0]);
    f.game.mode = game::GameMode::Casual;
    EXPECT_TRUE(hud::teammate_swatches(f.game, rows).empty());
}

// --- Row actions --------------------------------------------------------------------

// Bob (id 2) is the first red row after the local player (score 0): row 1.
struct Actions : Board {
    // The vertical middle of row 1: 162 to the first row, 20 for the local row above, and 10 for
    // half a row.
    static constexpr float ROW_Y = PY + 162 + 20 + 10;
    Actions() {
        game.game_state = client::GameState::Playing;
        game.tab_held = true;
        game.my_score = 10.0f;
        peer(2, "Bob", Team::Red);
        frame();
    }
    // Buttons start 815 right of the table's left edge at a pitch of 55, and the click lands 5
    // pixels inside. Index 0 is mute, 1 reports cheating and 3 is kick, whose left edge is 815 +
    // 165 = 980.
    float button_x(int b) const { return CX + 815 + 55 * float(b) + 5; }
};

TEST(HudRowActions, DragsOnARowSetTheVolumeAndSaveOnTheRelease) {
    struct Case {
        float dy;
        std::optional<float> volume;
        bool muted;
    } cases[] = {{-30, 1.3f, false}, {-3, std::nullopt, true}, {250, 0.0f, false}, {-150, 2.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dy);
        Actions f;
        f.send(cursor(CX + 100, Actions::ROW_Y));
        f.send(left(true));
        ASSERT_TRUE(f.game.voice_drag);
        f.send(cursor(CX + 100, Actions::ROW_Y + c.dy));
        // Nothing is written while the button is down; the file appears on release, so a long drag
        // costs one save and not one per cursor event.
        EXPECT_FALSE(std::filesystem::exists("settings.json"));
        f.send(left(false));
        EXPECT_TRUE(std::filesystem::exists("settings.json"));
        const auto* o = f.override_of(2);
        EXPECT_EQ(o && o->muted, c.muted);
        if (c.volume) {
            ASSERT_NE(o, nullptr);
            EXPECT_FLOAT_EQ(o->volume, *c.volume);
        }
        // Saved once: the next cursor move writes nothing.
        std::filesystem::remove("settings.json");
        f.send(cursor(CX + 100, Actions::ROW_Y + 40));
        EXPECT_FALSE(std::filesystem::exists("settings.json"));
    }
}

TEST(HudRowActions, ADragEndsWhenTheScoreboardHides) {
    Actions f;
    f.send(cursor(CX + 100, Actions::ROW_Y));
    f.send(left(true));
    f.send(cursor(CX + 100, Actions::ROW_Y - 30));
    // The button is still down here. Hiding the board must end the drag and save the volume, since
    // the row it belongs to is no longer there to receive the release.
    f.game.tab_held = false;
    f.frame();
    EXPECT_FALSE(f.game.voice_drag);
    EXPECT_TRUE(std::filesystem::exists("settings.json"));
    EXPECT_FLOAT_EQ(f.override_of(2)->volume, 1.3f);
}

TEST(HudRowActions, WheelNotchesStepTheVolumeAndDropTheOverrideAtOne) {
    Actions f;
    f.send(cursor(CX + 100, Actions::ROW_Y));
    for (float want : {1.1f, 1.2f, 1.3f}) {
        f.send(wheel(1.0f));
        EXPECT_FLOAT_EQ(f.override_of(2)->volume, want);
    }
    // From 1.1 one notch down reaches 1, where the whole override is erased instead of being
    // stored as a default. The next notch starts from the implied 1 and creates a new override at
    // 0.9.
    f.game.settings.voice_player_overrides["cid2"].volume = 1.1f;
    f.send(wheel(-1.0f));
    EXPECT_EQ(f.override_of(2), nullptr);
    f.send(wheel(-1.0f));
    EXPECT_FLOAT_EQ(f.override_of(2)->volume, 0.9f);
    // Over the local row the wheel goes to the binds.
    f.send(cursor(CX + 100, Actions::ROW_Y - 20));
    f.send(wheel(1.0f));
    EXPECT_FLOAT_EQ(f.override_of(2)->volume, 0.9f);
}

TEST(HudRowActions, ButtonsFollowTheirStateAndClicksReachTheirActions) {
    Actions f;
    // A connected server is needed to observe the report; mute and kick are checked through local
    // settings and widget colours.
    f.connect();
    // No buttons on the local row; four on Bob's.
    EXPECT_FALSE(f.w(f.game.scoreboard_red_mute_btns[0]).layout.visible);
    EXPECT_TRUE(f.w(f.game.scoreboard_red_kick_btns[1]).layout.visible);
    EXPECT_EQ(f.w(f.game.scoreboard_red_kick_btns[1]).layout.position, glm::vec2(CX + 980, Actions::ROW_Y - 10 + 2.5f));

    f.click(f.button_x(0), Actions::ROW_Y);
    f.frame();
    EXPECT_EQ(f.fill(f.game.scoreboard_red_mute_btns[1]), Color::rgba(170, 55, 55, 245));
    EXPECT_NE(f.text(f.game.scoreboard_red_row_texts[1]).find("Bob [MUTED]"), std::string::npos);
    // Unmuting leaves an override with default values, so the entry is removed and the pointer is
    // null again.
    f.click(f.button_x(0), Actions::ROW_Y);
    f.frame();
    EXPECT_EQ(f.fill(f.game.scoreboard_red_mute_btns[1]), Color::rgba(48, 54, 66, 235));
    EXPECT_EQ(f.override_of(2), nullptr);

    f.click(f.button_x(1), Actions::ROW_Y);
    using game::protocol::messages::ClientMessage;
    const ClientMessage report(
        ClientMessage::ReportPlayer{PlayerId{2}, game::protocol::messages::ReportReason::Cheating, true});
    bool filed = false;
    for (const ClientMessage& m : f.server->receive_for(1)) {
        // The report may arrive bare or wrapped in a Reliable message, so the wrapper is opened
        // before comparing.
        const auto* reliable = std::get_if<ClientMessage::Reliable>(&m);
        filed = filed || (reliable ? *reliable->inner : m) == report;
    }
    EXPECT_TRUE(filed);
    // The report state is set by hand here, so the button colour is checked without depending on a
    // reply from the server. Only the cheating button lights up; the toxic one keeps its resting
    // colour.
    f.game.reported_players[PlayerId{2}] = 1;
    f.click(f.button_x(3), Actions::ROW_Y);
    f.frame();
    EXPECT_EQ(f.fill(f.game.scoreboard_red_cheat_btns[1]), Color::rgba(215, 150, 55, 245));
    EXPECT_EQ(f.fill(f.game.scoreboard_red_toxic_btns[1]), Color::rgba(58, 36, 36, 235));
    EXPECT_TRUE(f.game.settings.kick_list.contains("cid2"));
    EXPECT_EQ(f.fill(f.game.scoreboard_red_kick_btns[1]), Color::rgba(225, 70, 45, 250));
    // Presses on buttons lie inside a row too, so they must be taken by the button before the row
    // can start a volume drag.
    EXPECT_FALSE(f.game.voice_drag);
}

TEST(HudRowActions, KickLabelsCountHalfVotes) {
    Actions f;
    struct Case {
        std::uint16_t votes, needed;
        const char* label;
    } cases[] = {{5, 8, "2.5/4"}, {3, 8, "1.5/4"}, {4, 7, "2/3.5"}, {0, 8, "KICK"}};
    for (const Case& c : cases) {
        f.game.kick_tallies[PlayerId{2}] = {c.votes, c.needed};
        f.frame();
        EXPECT_EQ(f.text(f.game.scoreboard_red_kick_texts[1]), c.label);
    }
}

// --- Player card ----------------------------------------------------------------------

game::protocol::messages::CareerCard career(std::uint32_t matches) {
    game::protocol::messages::CareerCard c;
    c.matches = matches;
    c.wins = matches / 2;
    c.hours = 12.3f;
    c.reaction_ms = 240.0f;
    c.accuracy = 0.2f;
    c.adr = 80.0f;
    c.kd = 1.1f;
    return c;
}

TEST(HudPlayerCard, RankNames) {
    struct Case {
        std::uint32_t rank, total;
        const char* name;
    } cases[] = {{1, 1000, "Grandmaster"}, {26, 1000, "Master"}, {1000, 1000, "Wood"}, {5, 3, "Bronze"}};
    for (const Case& c : cases) EXPECT_EQ(hud::rank_name(c.rank, c.total), c.name) << c.rank;

    hud::Row r = row("Ann", 0, 0, 0);
    r.ranks.casual = {5, 3};
    r.career = career(10);
    const std::string card = hud::player_card_text(r, game::GameMode::Casual, std::nullopt);
    EXPECT_NE(card.find("Rank #5 of 5 · Bronze (Casual)"), std::string::npos) << card;
}

TEST(HudPlayerCard, RolesComeFromTheOtherListedPlayers) {
    hud::ScoreboardRows rows;
    auto add = [&](std::uint32_t id, game::protocol::messages::CareerCard c) {
        hud::Row r;
        r.id = PlayerId{id};
        r.career = c;
        rows.red.push_back(r);
    };
    // One qualified player: every score is 0.
    add(1, career(20));
    add(2, career(4));
    EXPECT_EQ(hud::role_pass(rows).at(PlayerId{1}), game::roles::Role::AllRound);
    // Among three, the one who trades most is the Trader; 4 matches never judged.
    auto trader = career(20);
    trader.trade_kills_pr = 0.9f;
    trader.smg_share = 0.3f;
    trader.big_pistol_share = 0.3f;
    trader.bait_share = 0.3f;
    add(3, trader);
    add(4, career(30));
    auto quiet = career(4);
    quiet.trade_kills_pr = 5.0f;
    // This blue entry repeats id 2 and has the highest trade rate of all, 5.0 against 0.9. With 4
    // matches it stays out of the comparison: id 3 remains the Trader and id 2 falls back to
    // AllRound.
    rows.blue.push_back(rows.red[1]);
    rows.blue[0].career = quiet;
    const auto roles = hud::role_pass(rows);
    EXPECT_EQ(roles.at(PlayerId{3}), game::roles::Role::Trader);
    EXPECT_EQ(roles.at(PlayerId{2}), game::roles::Role::AllRound);

    hud::Row r = rows.red[2];
    r.name = "Tess";
    // Statistics that career() leaves unset print a dash, apart from the duel count, which reads
    // "0-0". All three shares were set to 0.3, yet the role line names just smg and baiter.
    const std::string card = hud::player_card_text(r, game::GameMode::Comp, roles.at(PlayerId{3}));
    EXPECT_EQ(card,
              "Tess\n"
              "Rank unranked (Competitive)\n"
              "20 matches · 50% win · 12.3h\n"
              "Role  Trader (smg, baiter)\n"
              "Trades by killing whoever just killed a teammate\n"
              "\n"
              "──  Aim  ──\n"
              "Preaim  —       React   240ms\n"
              "TTD     —       Flick   —\n"
              "Acc     20%     Spray   —\n"
              "HeadAcc —       HS      —\n"
              "\n"
              "──  Impact  ──\n"
              "ADR     80      KAST    —\n"
              "K/D     1.10    OD      0-0\n"
              "Clutch  —");
}

TEST(HudPlayerCard, NoMatchesGiveThreeLines) {
    // No career is set, so the card stops after the rank line and the role passed in does not
    // appear.
    hud::Row r = row("New", 0, 0, 0);
    r.ranks.comp = {2, 1000};
    EXPECT_EQ(hud::player_card_text(r, game::GameMode::Comp, game::roles::Role::Entry),
              "New\nRank #2 of 1000 · Grandmaster (Competitive)\nNo ranked matches yet");
}

TEST(HudPlayerCard, TheBoxStaysOnTheScreen) {
    const hud::ScoreboardGeometry g = hud::scoreboard_geometry(1.0f, {1920, 1080});
    struct Case {
        glm::vec2 cursor, position;
    } cases[] = {{{100, 100}, {114, 118}}, {{1900, 1070}, {1920 - 58, 1080 - 58}}, {{-50, -50}, {0, 0}}};
    for (const Case& c : cases) {
        const hud::TooltipBox box = hud::tooltip_box("abcd\nab", 10.0f, g, c.cursor, {1920, 1080});
        EXPECT_EQ(box.size, glm::vec2(58, 58));
        EXPECT_EQ(box.position, c.position);
    }
}

TEST(HudPlayerCard, HoverShowsTheCardOverTheSkillCellAndTheTooltipOverAHeader) {
    Board f;
    f.game.tab_held = true;
    f.peer(2, "Bob", Team::Red, 50.0f);
    f.frame();  // lays the header out
    // The header is 85 characters of a fixed-width line, so its measured width gives the width of
    // one character and turns a column number into a pixel position. The guard below catches a
    // header that was never laid out, which would put each probe at the same x.
    const float char_w = f.w(f.game.scoreboard_red_col_header).bounds.width / 85.0f;
    ASSERT_GT(char_w, 0.1f);
    const float x0 = CX + 18;

    // Characters 80 to 84 are the SKILL column, so this is the left end of Bob's skill cell; his
    // 50 points put him in the first row.
    f.game.cursor_screen_pos = {x0 + 80 * char_w, PY + 162 + 5};
    f.frame();
    EXPECT_TRUE(f.w(f.game.scoreboard_tooltip).layout.visible);
    EXPECT_EQ(f.text(f.game.scoreboard_tooltip).substr(0, 4), "Bob\n");
    EXPECT_TRUE(f.w(f.game.scoreboard_tooltip_bg).layout.visible);

    // Character 35 is in the blank padding before the "K", which shows that the whole column width
    // triggers the tooltip and not just the letter.
    f.game.cursor_screen_pos = {x0 + 35 * char_w, PY + 150};
    f.frame();
    EXPECT_EQ(f.text(f.game.scoreboard_tooltip), "Kills");

    // Character 70 lies in the money column, where a row has neither card nor tooltip, so text and
    // background must both be hidden again.
    f.game.cursor_screen_pos = {x0 + 70 * char_w, PY + 162 + 5};
    f.frame();
    EXPECT_FALSE(f.w(f.game.scoreboard_tooltip).layout.visible);
    EXPECT_FALSE(f.w(f.game.scoreboard_tooltip_bg).layout.visible);
}

// --- Console panel -------------------------------------------------------------------

TEST(HudConsolePanel, OutputKeepsTheNewest24Lines) {
    std::vector<std::string> log;
    for (int i = 1; i <= 30; ++i) log.push_back("l" + std::to_string(i));
    const std::string text = hud::console_output_text(log);
    // Of 30 lines the first six are dropped, so the output starts at l7. A log shorter than the
    // limit is returned whole, without padding.
    EXPECT_EQ(text.substr(0, 6), "l7\nl8\n");
    EXPECT_EQ(text.substr(text.size() - 3), "l30");
    EXPECT_EQ(hud::console_output_text(std::span(log).first(2)), "l1\nl2");
}

TEST(HudConsolePanel, SuggestionsShowValuesAndHelpWithTheHighlightClamped) {
    client::Game game;
    game.settings.master_volume = 0.25f;
    const auto names = game.console_suggestions("cl_v");
    ASSERT_EQ(names, (std::vector<std::string>{"cl_voice_enemy_volume", "cl_voice_teammate_volume", "cl_volume"}));
    EXPECT_EQ(hud::console_suggestion_lines(names, 0, game.settings),
              "> cl_voice_enemy_volume 1   enemy voice-leak volume\n"
              "  cl_voice_teammate_volume 1   teammate voice volume\n"
              "  cl_volume 0.25   master volume");
    game.settings.master_volume = 2.5f;
    // Index 7 is past the three suggestions, so the highlight falls on the last one. The list can
    // shrink while the user types, and an old index must still mark a valid line.
    const std::string clamped = hud::console_suggestion_lines(names, 7, game.settings);
    EXPECT_EQ(clamped.substr(clamped.rfind('\n') + 1), "> cl_volume 2.5   master volume");
    // A command has no value, so only its help follows the name. The tuning variable's value is
    // left unchecked and its description is read from the tuning table, so changing either there
    // does not break this test.
    const std::string mixed =
        hud::console_suggestion_lines(std::vector<std::string>{"help", "snd_occlusion_lpf_base"}, 1, game.settings);
    EXPECT_EQ(mixed.substr(0, mixed.find('\n')), "  help   command summary");
    EXPECT_EQ(mixed.substr(mixed.find('\n') + 1, 25), "> snd_occlusion_lpf_base ");
    const std::string help(game::tuning::find("snd_occlusion_lpf_base")->description);
    EXPECT_EQ(mixed.substr(mixed.size() - help.size() - 3), "   " + help);
}

TEST(HudConsolePanel, WidgetsFollowTheConsoleAndTheInput) {
    Board f;
    hud::build_console(f.game, f.pass());
    f.apply();
    auto refresh = [&] {
        hud::update_console(f.game, f.pass());
        f.apply();
    };
    struct Case {
        bool open;
        const char* input;
        bool box;
    } cases[] = {{true, "", false}, {true, "cl_vol", true}, {true, "cl_volume 2", false}, {true, "zzz", false},
                 {false, "cl_vol", false}};
    for (const Case& c : cases) {
        f.game.console_open = c.open;
        f.game.console_input = c.input;
        refresh();
        SCOPED_TRACE(c.input);
        EXPECT_EQ(f.w(f.game.console_display_panel).layout.visible, c.open);
        EXPECT_EQ(f.w(f.game.console_input_text).layout.visible, c.open);
        EXPECT_EQ(f.w(f.game.console_suggest_panel).layout.visible, c.box);
        if (c.open) {
            EXPECT_EQ(f.text(f.game.console_input_text), std::string("] ") + c.input + "_");
        }
    }
}

// --- Drawn on llvmpipe ----------------------------------------------------------------

namespace gl_scoreboard_test {

using namespace quarn;

constexpr int W = 1920;
constexpr int H = 1080;

struct Drawn {
    std::vector<std::uint8_t> pixels;
    // Top-down RGBA at (x, y).
    const std::uint8_t* at(int x, int y) const { return &pixels[(std::size_t(H - 1 - y) * W + std::size_t(x)) * 4]; }
};

// Renders one interface into a fresh target with a black background and returns its pixels, or
// nothing if rendering or reading back fails. Both sides of the comparison go through here, so
// they share the same renderer setup.
std::optional<Drawn> draw(const std::shared_ptr<GraphicsBackend>& backend, UiContext& ui) {
    ResourceHub hub{AsyncTaskPool::create(1).value()};
    auto renderer = Renderer::new_(backend, PhysicalSize{std::uint32_t(W), std::uint32_t(H)}, hub).value();
    auto target = ResourceHandle<TextureAsset>::new_embedded(TextureAsset::new_render_target(W, H));
    while (ui.poll_message()) {
    }
    ui.update(glm::vec2(W, H), 0.0f);
    renderer->uniform_memory_allocator.clear();
    if (!renderer->render_ui(UiRenderRequest{ui, hub, target, Rgba8{0, 0, 0, 255}})) return std::nullopt;
    auto pixels =
        renderer->ui_target_frame_buffers.at(target.untyped().identity_hash())->read_pixels(ReadTarget::Color, 0);
    if (!pixels) return std::nullopt;
    return Drawn{std::move(*pixels)};
}

// Ten red players drawn as rows: each band left of the buttons equals the
// expected player's line drawn alone over the panel, in score order, with
// the local and the dead rows in their colours.
TEST(GlHudScoreboard, TenRedPlayersGiveTenBandsInScoreOrder) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    // The run's folder (bin), before the fixture moves into its own.
    const std::filesystem::path bin = std::filesystem::current_path();
    const std::filesystem::path artifacts = bin / "test-artifacts" / "hud";
    scoreboard_test::Board f(bin / client::game_hud::HUD_FONT_PATH);
    f.game.tab_held = true;
    f.game.my_score = 6.5f;
    f.game.player.state.health = game::Hp(100.0f);
    // Nine peers plus the local player fill the ten rows. The score 4 peer is the dead one, and
    // the local 6.5 falls between 7 and 5, so the order also covers both special colours.
    const int scores[] = {3, 9, 1, 7, 5, 8, 2, 4, 10};
    for (int i = 0; i < 9; ++i)
        f.peer(10 + std::uint32_t(i), "p" + std::to_string(scores[i]), Team::Red, float(scores[i]), scores[i] != 4);
    f.frame();
    const auto full = draw(backend, f.ui);
    ASSERT_TRUE(full);

    // The expected order, written out: score 10 first, the local 6.5 after 7.
    const std::vector<std::string> order{"p10", "p9", "p8", "p7", "me", "p5", "p4", "p3", "p2", "p1"};
    const auto rows = hud::build_scoreboard_rows(f.game).red;
    ASSERT_EQ(rows.size(), 10u);
    // Top-down for a person to look at.
    std::vector<std::uint8_t> image(full->pixels.size());
    // at(0, y) points to the start of a row counted from the top, so copying row by row turns the
    // image the right way up for the PNG.
    for (int y = 0; y < H; ++y) std::memcpy(&image[std::size_t(y) * W * 4], full->at(0, y), std::size_t(W) * 4);
    std::filesystem::create_directories(artifacts);
    EXPECT_NE(stbi_write_png((artifacts / "scoreboard.png").c_str(), W, H, 4, image.data(), W * 4), 0);

    for (std::size_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(order[i]);
        const hud::Row& r = rows[i];
        EXPECT_EQ(r.name, order[i]);
        const Color colour = r.name == "p4"   ? Color::rgba(120, 120, 125, 255)
                             : r.name == "me" ? Color::rgba(180, 220, 255, 255)
                                              : Color::rgba(235, 235, 240, 255);
        const float y = PY + 162 + float(i) * 20;
        UiContext alone{glm::vec2(W, H)};
        BorderWidget panel;
        panel.fill = Color::rgba(18, 20, 28, 240);
        // The live panel is shorter than this 660, but only the row bands are compared. The panel
        // must still lie underneath, because the band fills are translucent and blend with it.
        alone.add(WidgetLayout{{PX, PY}, 1080, 660}, panel);
        BorderWidget band;
        band.fill = i % 2 ? Color::rgba(28, 31, 43, 180) : Color::rgba(38, 42, 56, 180);
        alone.add(WidgetLayout{{CX, y}, 1040, 20}, band);
        TextWidget line;
        // If the font file could not be loaded, the board and this line both stay on the default
        // font and remain comparable.
        if (f.game.hud_font) line.font = *f.game.hud_font;
        line.text = hud::row_line(r, hud::name_cell(f.game, r), "—");
        line.font_size = 14;
        line.color = colour;
        alone.add(WidgetLayout{{CX + 18, y + 2}, 0, 0}, line);
        const auto single = draw(backend, alone);
        ASSERT_TRUE(single);
        // Text pixels: those well apart from the band's own fill at its left edge.
        const std::uint8_t fill = full->at(int(CX) + 2, int(y) + 1)[0];
        int differ = 0, inked = 0;
        for (int py = int(y); py < int(y) + 20; ++py)
            for (int px = int(CX); px < int(CX) + 815; ++px) {
                if (std::memcmp(full->at(px, py), single->at(px, py), 4) != 0) ++differ;
                if (std::abs(int(full->at(px, py)[0]) - int(fill)) > 40) ++inked;
            }
        EXPECT_EQ(differ, 0);
        // Two bands without text would also match exactly, so a minimum of pixels that differ from
        // the fill by more than 40 in red proves that text was drawn.
        EXPECT_GT(inked, 50) << "no text drawn in the band";
    }
}

}  // namespace gl_scoreboard_test

}  // namespace scoreboard_test
