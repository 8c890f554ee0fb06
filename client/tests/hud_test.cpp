// The HUD: outlined texts and their messages, the scale, the build and its
// rebuild, and the texts, colours and overlays the refresh computes.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "client/core/game_struct.hpp"
#include "client/game_hud/hud_build.hpp"
#include "client/game_hud/match_status.hpp"
#include "client/game_hud/player_readouts.hpp"
#include "client/game_hud/screen_overlays.hpp"
#include "client/tests/game_test_support.hpp"
#include "client/ui/hud/hud_scale.hpp"
#include "client/ui/hud/hud_text.hpp"
#include "client/ui/main_menu/prettify_map_name.hpp"
#include "engine/core/user_interfaces.hpp"
#include "foundation/log/log.hpp"

namespace hud_test {

using namespace client::ui::hud;
using client::game_hud::RosterStatus;
using game::PlayerId;
using game::Team;
using game::weapon::WeaponType;

// Polling applies each message to the tree as well as returning it. Tests call this both to count
// what was sent and to bring the tree up to date before they read it.
std::vector<quarn::UiMessage> drain(quarn::UiContext& ui) {
    std::vector<quarn::UiMessage> out;
    while (auto m = ui.poll_message()) out.push_back(std::move(*m));
    return out;
}

// Reads the position set in the layout, not the place a layout pass computes.
glm::vec2 position_of(const quarn::UiContext& ui, client::WidgetHandle h) { return ui.tree().get(h)->layout.position; }

TEST(HudText, ShadowsSitAtTheirOffsetsScaledByTheFontSize) {
    struct Case {
        float font_size;
        // The scale is the font size over 22, held between 0.75 and 3: 66 / 22 gives 3, 200 / 22
        // is about 9.1 and is cut to 3, and 12 / 22 is about 0.55 and is raised to 0.75.
        float scale;
    } cases[] = {{22.0f, 1.0f}, {66.0f, 3.0f}, {200.0f, 3.0f}, {12.0f, 0.75f}};
    for (const Case& c : cases) {
        quarn::UiContext ui(glm::vec2(1280, 720));
        HudTextShadows shadows;
        const auto main = build_hud_text(ui, shadows, std::nullopt,
                                         HudTextSpec{"hi", {100, 50}, quarn::Color::rgb(255, 0, 0), c.font_size});
        const auto& [copies, scale] = shadows.at(main);
        EXPECT_EQ(scale, c.scale) << c.font_size;
        for (std::size_t i = 0; i < HUD_SHADOW_COUNT; ++i) {
            // Copy i keeps index i of the offset table, so its place is the main position plus
            // that offset times the scale.
            const glm::vec2 want = glm::vec2(100, 50) + HUD_SHADOW_OFFSETS[i] * c.scale;
            EXPECT_NEAR(position_of(ui, copies[i]).x, want.x, 1e-4f);
            EXPECT_NEAR(position_of(ui, copies[i]).y, want.y, 1e-4f);
        }
        // Drawing order: the drop shadow first, the outline, the main text last.
        const auto& children = ui.tree().get(ui.root())->children;
        ASSERT_EQ(children.size(), 18u);
        // Children are drawn in order, so later ones cover earlier ones. Index 16 is the drop
        // shadow and indices 0 to 15 are the outline; the creation order therefore differs from
        // the order in the array.
        EXPECT_EQ(children.front(), copies[16]);
        EXPECT_EQ(children[1], copies[0]);
        EXPECT_EQ(children.back(), main);
        const auto* drop = std::get_if<quarn::TextWidget>(&ui.tree().get(copies[16])->kind);
        // The drop shadow is translucent and the outline opaque.
        EXPECT_EQ(drop->color, quarn::Color::rgba(0, 0, 0, 140));
        const auto* outline = std::get_if<quarn::TextWidget>(&ui.tree().get(copies[3])->kind);
        EXPECT_EQ(outline->color, quarn::Color::rgba(0, 0, 0, 255));
    }
}

TEST(HudText, ChangesReachAllEighteenWidgetsButAPlainWidgetAlone) {
    quarn::UiContext ui(glm::vec2(1280, 720));
    HudTextShadows shadows;
    const auto main = build_hud_text(ui, shadows, std::nullopt, HudTextSpec{"a", {10, 10}, quarn::Color::WHITE, 66});
    // Added straight to the interface, so it has no entry in shadows. The setters must accept such
    // a widget too.
    const auto plain = ui.add(quarn::WidgetLayout{}, quarn::TextWidget{});

    hud_set_position(ui, shadows, main, {200, 300});
    auto moved = drain(ui);
    // One message for the main text and one for each of the 17 copies.
    ASSERT_EQ(moved.size(), 18u);
    const auto& copies = std::get<0>(shadows.at(main));
    EXPECT_EQ(position_of(ui, main), glm::vec2(200, 300));
    // A font size of 66 gives scale 3. The drop shadow's x offset of 4 becomes 12, so 200 turns
    // into 212, and the y offset of 2 of copy 4 becomes 6, so 300 turns into 306.
    EXPECT_NEAR(position_of(ui, copies[16]).x, 212.0f, 1e-4f);
    EXPECT_NEAR(position_of(ui, copies[4]).y, 306.0f, 1e-4f);

    hud_set_visibility(ui, shadows, main, false);
    EXPECT_EQ(drain(ui).size(), 18u);
    for (auto h : copies) EXPECT_FALSE(ui.tree().get(h)->layout.visible);
    EXPECT_FALSE(ui.tree().get(main)->layout.visible);

    hud_set_text(ui, shadows, main, "b");
    EXPECT_EQ(drain(ui).size(), 18u);
    EXPECT_EQ(std::get<quarn::TextWidget>(ui.tree().get(copies[7])->kind).text, "b");

    // The same text again is still sent: nothing compares.
    hud_set_text(ui, shadows, main, "b");
    EXPECT_EQ(drain(ui).size(), 18u);

    hud_set_text(ui, shadows, plain, "only");
    const auto one = drain(ui);
    // Without an entry in shadows the setter sends to the given widget and nothing else.
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].destination(), plain);
}

TEST(HudScale, ClampsTheSettingAndFollowsTheScreenHeight) {
    // The setting is held between 0.5 and 2 and then multiplied by the screen height over 1080. A
    // setting of 3 on a 1080 screen therefore gives 2, and a setting of 1 on a 720 screen gives
    // two thirds.
    EXPECT_FLOAT_EQ(hud_scale(1.0f, 1080.0f), 1.0f);
    EXPECT_FLOAT_EQ(hud_scale(3.0f, 1080.0f), 2.0f);
    EXPECT_FLOAT_EQ(hud_scale(0.1f, 1080.0f), 0.5f);
    EXPECT_FLOAT_EQ(hud_scale(1.0f, 720.0f), 720.0f / 1080.0f);
    // A NaN setting has to end at the lower bound. If it passed through, each position and size
    // multiplied by the scale would become NaN as well.
    EXPECT_FLOAT_EQ(hud_scale(std::nanf(""), 1080.0f), 0.5f);
}

// Gives each test a fresh game and interface but no HUD, so tests that read widgets call
// create_hud first. The fixture is declared before the game and so is destroyed after it.
struct HudGame : ::testing::Test {
    game_test_support::GameFixture fixture;
    client::Game game;
    quarn::UiContext ui{glm::vec2(1280, 720)};
    void SetUp() override {
        client::ClientConfig config;
        config.player_name = "Alice";
        config.mac_override = "00:11:22:33:44:55";
        config.update_url = "http://127.0.0.1:9";
        game = fixture.build(config);
    }
};

TEST_F(HudGame, MissingFontWarnsAndBuildsWithTheDefault) {
    // The capture has to exist before the build, since the messages checked below are logged
    // during it.
    quarn::log::Capture log;
    client::game_hud::create_hud(game, ui);
    // Only the start of the message is compared, as the reason after the colon comes from the
    // failed read.
    EXPECT_TRUE(log.contains("Failed to read HUD font data/fonts/DejaVuSansMono-Bold.ttf: "));
    EXPECT_FALSE(game.hud_font.has_value());
    const auto& text = std::get<quarn::TextWidget>(ui.tree().get(game.health_text)->kind);
    // The texts are built with an empty font handle, and the build still runs to its end, as the
    // last message shows.
    EXPECT_TRUE(text.font.is_none());
    EXPECT_TRUE(log.contains("HUD created ("));
}

TEST_F(HudGame, ARebuildMakesAsManyWidgetsAndKeepsTheFont) {
    std::filesystem::create_directories("data/fonts");
    // The font path is relative to the working directory. copy_file throws if the system font is
    // not installed or the target already exists, so the test needs both that font and a clean
    // directory.
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
                               "data/fonts/DejaVuSansMono-Bold.ttf");
    quarn::log::Capture log;
    client::game_hud::create_hud(game, ui);
    ASSERT_TRUE(game.hud_font.has_value());
    EXPECT_TRUE(log.contains("Loaded HUD font: data/fonts/DejaVuSansMono-Bold.ttf"));
    const std::size_t count = game.hud_handles.size();
    EXPECT_EQ(log.count(fmt::format("HUD created ({} widgets)", count)), 1u);
    // With the file gone, a second read would log a warning. The checks at the end can thus tell
    // that the rebuild takes the font kept in game.hud_font.
    std::filesystem::remove("data/fonts/DejaVuSansMono-Bold.ttf");

    client::game_hud::tear_down_hud(game, ui);
    // The handles and the shadow map are cleared within the call itself, but the widgets leave the
    // tree only when the queued messages are drained.
    EXPECT_TRUE(game.health_text.is_none());
    EXPECT_TRUE(game.hud_text_shadows.empty());
    drain(ui);
    EXPECT_EQ(ui.tree().get(ui.root())->children.size(), 0u);
    client::game_hud::create_hud(game, ui);
    // The same count means that the teardown left no old handles in the list and the rebuild
    // skipped no widget.
    EXPECT_EQ(game.hud_handles.size(), count);
    EXPECT_EQ(log.count(fmt::format("HUD created ({} widgets)", count)), 2u);
    // Two builds but one load: the font outlives the teardown.
    EXPECT_EQ(log.count("Loaded HUD font"), 1u);
    EXPECT_FALSE(log.contains("Failed to read HUD font"));
}

TEST_F(HudGame, BannerTextsAndColours) {
    game.my_player_id = PlayerId{1};
    struct Case {
        const char* name;
        client::GamePhase phase;
        float timer;
        Team local;
        // An empty attacker means that no side has the bomb this round, and an empty carrier that
        // nobody holds it.
        std::optional<Team> attacker, carrier;
        bool planted;
        float bomb_timer;
        std::uint32_t players;
        std::string text;
        quarn::Color color;
    } cases[] = {
        {"attackers hold the bomb", client::GamePhase::Playing, 65.9f, Team::Red, Team::Red, Team::Red, false, 0, 10,
         "ROUND 7 01:05 \xC2\xB7 PLANT BOMB", quarn::Color::rgb(255, 180, 70)},
        {"defenders", client::GamePhase::Playing, 5.0f, Team::Blue, Team::Red, Team::Blue, false, 0, 10,
         "ROUND 7 00:05 \xC2\xB7 HIDE OR PLANT BOMB", quarn::Color::rgb(80, 220, 80)},
        {"planted", client::GamePhase::Playing, 5.0f, Team::Red, Team::Red, Team::Red, true, 0.2f, 10,
         "DETONATION IN 1", quarn::Color::WHITE},
        {"warmup alone", client::GamePhase::Warmup, 5.0f, Team::Red, std::nullopt, std::nullopt, false, 0, 1,
         "WAITING FOR PLAYERS...", quarn::Color::WHITE},
        {"spectator buy phase", client::GamePhase::BuyPhase, 9.5f, Team::Spectator, Team::Blue, Team::Blue, false, 0,
         10, "BUY PHASE 9 \xC2\xB7 BLUE HAS C4", quarn::Color::WHITE},
        {"spectator round end", client::GamePhase::RoundEnd, 3.0f, Team::Spectator, Team::Blue, std::nullopt, false, 0,
         10, "ROUND END 3 \xC2\xB7 BLUE HAS C4", quarn::Color::WHITE},
        {"attackers lost it", client::GamePhase::BuyPhase, -2.0f, Team::Red, Team::Red, std::nullopt, false, 0, 10,
         "BUY PHASE 0 \xC2\xB7 RECOVER BOMB", quarn::Color::rgb(255, 180, 70)},
    };
    // The same game serves all cases, so each field that a case varies is set again here, or a
    // value from the case before would leak into the next.
    for (const Case& c : cases) {
        game.game_phase = c.phase;
        // The phase timer drops fractions and stops at zero: 65.9 reads 01:05, 9.5 reads 9 and -2
        // reads 0.
        game.phase_timer = c.timer;
        game.round_number = 7;
        game.local_team = c.local;
        // Spectators are told the attacking team, not the carrier: in the round end case the
        // carrier is empty and the text still says BLUE HAS C4.
        game.round_attacker_team = c.attacker;
        // Players get a text that depends on both teams. Attackers holding the bomb are told to
        // plant it and attackers without it to recover it, while defenders who carry it may hide
        // or plant it.
        game.bomb_carrier_team = c.carrier;
        game.bomb_state.planted = c.planted;
        // The bomb timer rounds up, unlike the phase timer: 0.2 s left reads 1, so the countdown
        // does not show 0 before the time is over.
        game.bomb_state.timer = c.bomb_timer;
        game.total_players = c.players;
        const auto banner = client::game_hud::phase_banner(game);
        EXPECT_EQ(banner.text, c.text) << c.name;
        EXPECT_EQ(banner.color, c.color) << c.name;
    }
}

TEST_F(HudGame, RosterStatusAndPrompts) {
    game.mode = game::GameMode::Comp;
    game.team_size = 5;
    game.my_player_id = PlayerId{1};
    // Fills the teams to the given sizes. The local player counts as one of red, so teams(5, 4)
    // adds four red and four blue records and makes nine players in all.
    auto teams = [&](std::uint32_t red, std::uint32_t blue) {
        // The earlier records must go first, or players of a larger line-up would still be counted
        // after a smaller one is set.
        game.remote_players.clear();
        game.local_team = Team::Red;
        // Ids start at 2 because 1 is the local player.
        std::uint32_t id = 2;
        for (std::uint32_t i = 1; i < red; ++i, ++id) game.remote_players[PlayerId{id}].team = Team::Red;
        for (std::uint32_t i = 0; i < blue; ++i, ++id) game.remote_players[PlayerId{id}].team = Team::Blue;
    };
    teams(4, 4);
    // Equal teams below full size can offer a short match, with the size of one team as the value.
    // Uneven teams get a text that says what is needed.
    EXPECT_EQ(client::game_hud::comp_roster_status(game), (RosterStatus{RosterStatus::Short{4}}));
    teams(5, 4);
    EXPECT_EQ(client::game_hud::comp_roster_status(game),
              (RosterStatus{RosterStatus::Need{"need 5v5 \xE2\x80\x94 teams are 5v4 (9/10 players)"}}));
    teams(5, 5);
    EXPECT_EQ(client::game_hud::comp_roster_status(game), (RosterStatus{RosterStatus::Full{}}));
    game.ready_players = 3;
    game.total_players = 10;
    EXPECT_EQ(client::game_hud::team_accept_prompt(game), "Press F1 to accept teams\nAccepted: 3/10");
    game.observer = true;
    // An observer cannot accept, so the key hint is left out, but its line break stays and the
    // count remains on the second line.
    EXPECT_EQ(client::game_hud::team_accept_prompt(game), "\nAccepted: 3/10");
    teams(4, 4);
    game.observer = false;
    // With consent to a short start the prompt takes its size from the teams, here 4v4, and adds a
    // second count. The 3 accepted players are still those set above.
    game.is_short_consent = true;
    game.short_consent_players = 2;
    game.total_players = 8;
    EXPECT_EQ(client::game_hud::team_accept_prompt(game),
              "WAITING FOR PLAYERS\nSTART 4v4 ACCEPTED \xE2\x80\x94 UNRANKED\nAccepted: 3/8 \xC2\xB7 short-start: 2/8");

    game.game_phase = client::GamePhase::Warmup;
    game.total_players = 1;
    const std::string line = client::game_hud::scoreboard_phase_line(game);
    EXPECT_TRUE(line.ends_with(" \xC2\xB7 WAITING FOR PLAYERS")) << line;
}

TEST_F(HudGame, MapVoteListsKeysVotesMarksAndTheRematch) {
    game.current_map_path = "data/maps/old_yard/map.glb";
    // Ten maps are needed to reach the last key: entries 1 to 9 use their own digit and the tenth
    // uses 0.
    for (int i = 0; i < 10; ++i) game.map_vote_maps.push_back(fmt::format("data/maps/map_{}/map.glb", i));
    // The entry with the path of the current map is listed as a re-match instead of by its name.
    // Index 3 appears under key 4.
    game.map_vote_maps[3] = "data/maps/old_yard/map.glb";
    // Only two counts for ten maps. The maps beyond the end of the list must read 0 votes.
    game.map_vote_votes = {2, 1};
    // Votes are stored as indices from zero, so 1 marks the second line, the one with key 2.
    game.my_map_vote.insert(1);
    // Whole seconds are shown, so 12.4 reads 12s.
    game.map_vote_timer = 12.4f;
    const std::string block = client::game_hud::map_vote_block(game);
    EXPECT_TRUE(block.starts_with("\nMAP VOTE (12s)\n\n [1] Map 0 (2 votes)\n [2] Map 1 (1 votes) <\n")) << block;
    EXPECT_NE(block.find(" [4] Re-match (0 votes)\n"), std::string::npos);
    EXPECT_NE(block.find(" [0] Map 9 (0 votes)\n"), std::string::npos);
    EXPECT_TRUE(block.ends_with("\nPress a key for every map you'd play"));
}

// A player who joins straight in (no server browser first) has the list
// arrive during the match: the HUD itself must take it, or an official
// ranked match reads UNRANKED until the recap.
TEST_F(HudGame, ScoreboardTakesTheOfficialListThatArrivesDuringTheMatch) {
    client::game_hud::create_hud(game, ui);
    // The server counts as official when this address is in the list, so it has to match the
    // string sent below.
    game.config.server_addr = "203.0.113.7:27015";
    game.server_ranked = true;
    game.game_phase = client::GamePhase::Playing;
    // The sending end stays with the test, which can then let the list arrive between two
    // refreshes.
    auto [tx, rx] = quarn::channel<std::vector<std::string>>();
    game.official_servers.rx = std::move(rx);
    game.official_servers.requested = true;
    auto phase_line = [&] {
        // The refresh picks up a waiting list and queues the new text, and draining then puts it
        // into the widget. All three steps are needed before the text can be read.
        client::game_hud::update_hud_content(game, ui, 0.016f);
        drain(ui);
        return std::get<quarn::TextWidget>(ui.tree().get(game.scoreboard_phase)->kind).text;
    };
    // server_ranked is already set, yet the line says UNRANKED as long as the address is not known
    // to be official.
    EXPECT_NE(phase_line().find("UNRANKED"), std::string::npos);
    ASSERT_TRUE(tx.send({"203.0.113.7:27015"}).has_value());
    EXPECT_EQ(phase_line().find("UNRANKED"), std::string::npos);
    // The list is kept in the game and not only used for this one refresh.
    EXPECT_EQ(game.official_servers.addresses, std::vector<std::string>{"203.0.113.7:27015"});
}

TEST(HudReadouts, Texts) {
    using namespace client::game_hud;
    EXPECT_EQ(health_readout(-5.0f), "0");
    EXPECT_EQ(health_readout(37.9f), "37");
    EXPECT_EQ(health_readout(std::nanf("")), "0");
    // 3e9 does not fit in an int, and converting such a float directly is undefined behaviour, so
    // the readout stops at the largest int. Fractions are dropped, and negative values and NaN
    // give 0.
    EXPECT_EQ(health_readout(3e9f), "2147483647");
    EXPECT_EQ(ammo_readout(WeaponType::Knife, 1, 2), "");
    EXPECT_EQ(ammo_readout(WeaponType::Bomb, 1, 2), "");
    // The hand letters and the bar are added here. The readout itself is just "12 / 24".
    EXPECT_EQ("L " + ammo_readout(WeaponType::Pistol, 12, 24) + " | R " + ammo_readout(WeaponType::Rifle, 30, 90),
              "L 12 / 24 | R 30 / 90");
    // The weight is shown only when it slows the player: a factor of 1 gives an empty text, while
    // 0.93 gives 93% for the same 4.6 kg.
    EXPECT_EQ(weight_readout(4.6f, 1.0f), "");
    EXPECT_EQ(weight_readout(4.6f, 0.93f), "4.6 kg SPD 93%");
    // A count of zero is left out and a count of one is shown without a number, so 2, 0, 1, 0
    // reads "FL x2 MO".
    EXPECT_EQ(utility_readout(2, 0, 1, 0), "FL x2 MO");
    EXPECT_EQ(utility_readout(2, 0, 0, 1), "FL x2 HE");
    EXPECT_EQ(utility_readout(0, 0, 0, 0), "");
    // A grenade is picked up without ammunition figures or a choice of hand, so the numbers passed
    // here do not show.
    EXPECT_EQ(pickup_prompt(WeaponType::Smoke, 1, 0), "[E] pick up Smoke");
    EXPECT_EQ(pickup_prompt(WeaponType::Rifle, 30, 90),
              "[E] pick up Rifle 30/90 (hold E + LMB: left hand, RMB: right hand)");
    EXPECT_EQ(weapon_display_name(WeaponType::HE), "HE Grenade");
}

TEST(HudOverlays, FlashCurve) {
    using client::game_hud::flash_intensity;
    // Peak 1: five seconds in all.
    auto at = [](float elapsed) { return flash_intensity(1.0f, 5.0f - elapsed); };
    EXPECT_EQ(at(0.0f), 0.0f);
    EXPECT_EQ(at(0.11f), 0.0f);
    // The rise starts at 0.12 s and takes about 0.02 s, so 0.13 s is halfway and 0.15 s is already
    // at the peak.
    EXPECT_NEAR(at(0.13f), 0.5f, 1e-3f);
    EXPECT_EQ(at(0.15f), 1.0f);
    EXPECT_EQ(at(0.12f + 2.9f), 1.0f);
    // After the delay of 0.12 s, 4.88 s remain. The peak holds for 60% of them, 2.928 s, and the
    // fade takes the other 1.952 s, so 0.976 s into the fade the value is half.
    EXPECT_NEAR(at(0.12f + 2.928f + 0.976f), 0.5f, 1e-3f);
    // No peak or no time left means no flash, whatever the other value is.
    EXPECT_EQ(flash_intensity(0.0f, 3.0f), 0.0f);
    EXPECT_EQ(flash_intensity(1.0f, 0.0f), 0.0f);
}

// Builds a cloud with a lifetime of 10 s. An age of 5 puts it in mid-life, where the tests below
// see its full density.
client::SmokeCloud cloud(glm::vec3 at, float age, std::optional<quarn::Color> tint, float radius = 1.0f) {
    client::SmokeCloud c;
    c.position = at;
    c.lifetime = 10.0f;
    c.age = age;
    c.overlay_tint = tint;
    c.overlay_radius = radius;
    return c;
}

TEST(HudOverlays, TheDensestSmokeDecides) {
    const glm::vec3 eye(0.0f, 1.0f, 0.0f);
    // The third cloud has by far the largest radius but no tint, so it must not be chosen. Of the
    // other two, the one straight below the eye outweighs the one 1.5 to the side.
    std::vector<client::SmokeCloud> clouds{
        cloud({1.5f, 0.0f, 0.0f}, 5.0f, quarn::Color::rgb(10, 20, 30)),
        cloud({0.0f, 0.0f, 0.0f}, 5.0f, quarn::Color::rgb(40, 50, 60)),
        cloud({0.0f, 0.0f, 0.0f}, 5.0f, std::nullopt, 9.0f),
    };
    auto tint = client::game_hud::smoke_tint(clouds, eye);
    ASSERT_TRUE(tint);
    EXPECT_EQ(tint->color, quarn::Color::rgb(40, 50, 60));
    EXPECT_FLOAT_EQ(tint->value, 1.0f);
    // Of equal values the first wins.
    clouds[0].position = glm::vec3(0.0f);
    // The first two clouds now give the same value, so a later cloud has to be denser, not just
    // equal, to take over.
    EXPECT_EQ(client::game_hud::smoke_tint(clouds, eye)->color, quarn::Color::rgb(10, 20, 30));
    // Just spread: fades in over half a second.
    clouds = {cloud({0.0f, 0.0f, 0.0f}, 0.1f, quarn::Color::rgb(1, 2, 3))};
    // An age of 0.1 s over the half second gives 0.2.
    EXPECT_NEAR(client::game_hud::smoke_tint(clouds, eye)->value, 0.2f, 1e-5f);
    // Out of reach.
    EXPECT_FALSE(client::game_hud::smoke_tint(clouds, glm::vec3(0.0f, 1.0f, 1.75f)));
}

TEST_F(HudGame, SmokeAroundTheEyeTintsTheOverlayAndThinSmokeHidesIt) {
    client::game_hud::create_hud(game, ui);
    // The death camera's position serves as the eye, so the test needs no player to place the
    // view.
    game.spectator_mode = client::SpectatorMode::DeathCam;
    game.death_cam_position = glm::vec3(0.0f, 1.0f, 0.0f);
    struct Case {
        const char* name;
        float age;
        bool shown;
        std::uint8_t alpha;
    } cases[] = {{"dense", 5.0f, true, 255}, {"spreading", 0.2f, true, 102}, {"barely there", 0.002f, false, 0}};
    // The alpha is the density times 255. An age of 0.2 s gives 0.4 and so 102, while 0.002 s
    // gives 0.004, about 1, which is too thin to show.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        game.smoke_clouds = {cloud({0.0f, 0.0f, 0.0f}, c.age, quarn::Color::rgb(18, 18, 18))};
        // The frame time does not age the clouds here: 0.016 s more would turn the 102 of the
        // second case into 110.
        client::game_hud::update_hud_content(game, ui, 0.016f);
        drain(ui);
        const quarn::Widget* overlay = ui.tree().get(game.smoke_overlay);
        EXPECT_EQ(overlay->layout.visible, c.shown);
        // The fill of a hidden overlay is not checked, so the alpha of the last case has no
        // effect.
        if (c.shown) {
            EXPECT_EQ(std::get<quarn::BorderWidget>(overlay->kind).fill, quarn::Color::rgba(18, 18, 18, c.alpha));
        }
    }
}

TEST_F(HudGame, SpectatingLineAndTeammateColours) {
    client::game_hud::create_hud(game, ui);
    // Drains first so that the text of the latest refresh is read, and returns a copy, which later
    // refreshes leave unchanged.
    auto text_of = [&](client::WidgetHandle h) {
        drain(ui);
        return std::get<quarn::TextWidget>(ui.tree().get(h)->kind);
    };
    game.mode = game::GameMode::Comp;
    game.my_player_id = PlayerId{3};
    game.local_team = Team::Red;
    game.remote_players[PlayerId{7}].team = Team::Red;
    game.remote_players[PlayerId{7}].name = "Bob";
    game.remote_players[PlayerId{12}].team = Team::Red;
    game.remote_players[PlayerId{12}].name = "Cy";
    game.spectator_mode = client::SpectatorMode::FollowPlayer;
    game.spectated_player_id = PlayerId{12};
    client::game_hud::update_hud_content(game, ui, 0.016f);
    auto colour = text_of(game.you_color_text);
    EXPECT_EQ(colour.text, "green");
    EXPECT_EQ(colour.color, quarn::Color::rgb(107, 197, 66));
    EXPECT_EQ(text_of(game.spec_info_text).text, "SPECTATING: Cy");
    EXPECT_TRUE(ui.tree().get(game.spec_info_text)->layout.visible);

    // No record has this id. The line stays visible without a name, and the colour text is hidden,
    // although the local player is still on a team: it follows the spectated player.
    game.spectated_player_id = PlayerId{40};
    client::game_hud::update_hud_content(game, ui, 0.016f);
    EXPECT_EQ(text_of(game.spec_info_text).text, "SPECTATING:");
    EXPECT_FALSE(ui.tree().get(game.you_color_text)->layout.visible);

    game.spectator_mode = client::SpectatorMode::FreeRoam;
    game.observer = true;
    game.director_auto = true;
    client::game_hud::update_hud_content(game, ui, 0.016f);
    EXPECT_EQ(text_of(game.spec_info_text).text, "[AUTO] \xE2\x96\xB6 waiting for players\xE2\x80\xA6");
    // director_auto is still set, so the [AUTO] line depends on being an observer as well.
    game.observer = false;
    client::game_hud::update_hud_content(game, ui, 0.016f);
    EXPECT_EQ(text_of(game.spec_info_text).text, "FREE CAM");

    // Without a spectator mode the line disappears, and in a casual match there is no teammate
    // colour either.
    game.spectator_mode = client::SpectatorMode::None;
    game.mode = game::GameMode::Casual;
    client::game_hud::update_hud_content(game, ui, 0.016f);
    drain(ui);
    EXPECT_FALSE(ui.tree().get(game.you_color_text)->layout.visible);
    EXPECT_FALSE(ui.tree().get(game.spec_info_text)->layout.visible);
}

TEST(PrettifyMapName, Table) {
    using client::ui::main_menu::prettify_map_name;
    // The ending "_baked" is removed, underscores become spaces and the first character is put in
    // upper case.
    EXPECT_EQ(prettify_map_name("harbor_two_baked"), "Harbor two");
    EXPECT_EQ(prettify_map_name("old_yard"), "Old yard");
    EXPECT_EQ(prettify_map_name("_baked"), "");
    EXPECT_EQ(prettify_map_name("arena"), "Arena");
    // The underscore turns into a space and is then the first character, so the x stays small.
    EXPECT_EQ(prettify_map_name("_x"), " x");
    // Only the first character changes, and capitals further on are kept.
    EXPECT_EQ(prettify_map_name("Map_One"), "Map One");
    // The upper case of ß is the two letters SS, so the name grows. The literal is split because
    // the hex escape would otherwise take in the letters a and d.
    EXPECT_EQ(prettify_map_name("\xC3\x9F" "ad"), "SSad");
}

}  // namespace hud_test
