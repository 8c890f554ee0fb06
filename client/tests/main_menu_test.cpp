// The menu widget tree and the shared menu text: placement at 1280 x 720,
// the main menu's rows and labels, the fitting of long lists, the background
// per screen, and the main menu's keys and clicks.
#include <gtest/gtest.h>

#include <fmt/core.h>

#include <algorithm>

#include "client/tests/support/fake_server.hpp"
#include "client/tests/support/menu_fixture.hpp"
#include "client/ui/main_menu/menu_lines.hpp"
#include "foundation/log/log.hpp"
#include "foundation/ui/text_layout.hpp"

namespace main_menu_test {

using client::GameState;
using client::MainMenuOption;
using client::MenuAction;
using client::MenuLine;
using client::UpdateStatus;
using menu_fixture::MenuClient;
namespace mm = client::ui::main_menu;
using O = MainMenuOption;

// Only the byte count varies between callers. The version has to stay "v2", because the expected
// label of the update row spells it out.
client::Manifest manifest(std::uint64_t bytes) {
    client::Manifest m;
    m.version = "v2";
    m.hash = "abc";
    m.bytes = bytes;
    return m;
}

TEST(MainMenuTree, PlacesAndSizesAt1280x720AndListsOnlyItsOwnWidgets) {
    MenuClient c;
    // Added before the menu is built, so the tree already holds a widget the menu does not own.
    // The count of zero below proves that menu_handles is filled from what the build adds and not
    // from everything in the tree.
    const auto foreign = c.ui().add(quarn::WidgetLayout{}, quarn::CanvasWidget{});
    // The capture has to exist before build_tree, since the "Menu UI created" message is logged
    // during that call.
    quarn::log::Capture log;
    c.build_tree();
    struct Case {
        const char* name;
        client::WidgetHandle handle;
        glm::vec2 at;
        float font;
    };
    // The expected positions are absolute pixels for a 1280 x 720 screen, so they hold only for
    // the size MenuClient uses when none is given.
    for (const Case& k : {Case{"title", c.game.menu_title, {460, 144}, 72}, Case{"version", c.game.menu_version, {1180, 690}, 14},
                          Case{"menu text", c.game.menu_text, {560, 324}, 22}, Case{"summary", c.game.menu_stats_text, {64, 108}, 14},
                          Case{"toggle", c.game.menu_rank_toggle, {64, 432}, 14}}) {
        SCOPED_TRACE(k.name);
        EXPECT_FLOAT_EQ(c.widget(k.handle).bounds.x, k.at.x);
        EXPECT_FLOAT_EQ(c.widget(k.handle).bounds.y, k.at.y);
        EXPECT_FLOAT_EQ(c.text(k.handle).font_size, k.font);
    }
    EXPECT_EQ(c.text(c.game.menu_title).text, "TARVEX");
    EXPECT_EQ(c.text(c.game.menu_title).color, (quarn::Color{255, 80, 80, 255}));
    EXPECT_EQ(c.widget(c.game.menu_background).bounds.width, 1280.0f);
    EXPECT_EQ(std::count(c.game.menu_handles.begin(), c.game.menu_handles.end(), foreign), 0);
    EXPECT_EQ(c.game.menu_handles.front(), c.game.menu_background);
    EXPECT_TRUE(log.contains(fmt::format("Menu UI created ({} widgets)", c.game.menu_handles.size())));
    // The size the tree was built for is kept with the game, next to the handles.
    EXPECT_EQ(c.game.menu_built_size, glm::vec2(1280, 720));
}

TEST(MainMenuTree, MainMenuShowsTenLinesWithActionsOnTheFourRows) {
    MenuClient c;
    c.build_tree();
    c.game.game_state = GameState::MainMenu;
    c.game.main_menu_selection = O::Settings;
    c.refresh();
    EXPECT_EQ(c.game.menu_display_text,
              " PLAY\n\n CAREER STATS\n\n> SETTINGS\n\n QUIT\n\n\n[Up/Down] Navigate [Enter] Select");
    const std::vector<std::optional<MenuAction>> expected{O::Play, {}, O::CareerStats, {}, O::Settings, {},
                                                          O::Quit, {}, {}, {}};
    // The actions run parallel to the shown lines, with an empty entry for a blank line or the
    // hint. A click is resolved by line index, so a missing entry would shift the rows after it.
    EXPECT_EQ(c.game.menu_line_actions, expected);
    EXPECT_EQ(c.text(c.game.menu_text).text, c.game.menu_display_text);
    EXPECT_FLOAT_EQ(c.text(c.game.menu_text).font_size, 22.0f);
}

TEST(MainMenuLines, RowsAndLabelsFollowConnectionUpdateAndConfirmation) {
    struct Case {
        const char* name;
        bool connected;
        UpdateStatus status;
        std::optional<client::Manifest> manifest;
        std::optional<O> confirm;
        std::vector<std::string> rows;
        std::string hint;
    };
    const std::string nav = "[Up/Down] Navigate [Enter] Select";
    // The numbers pin down the label formats: 123'456'789 bytes reads 123 MB, so a megabyte is a
    // million bytes, and 0.456 reads 46%, so the percentage is rounded and not cut off. A failed
    // update keeps its row only while a manifest is known, and a connected client shows no update
    // row even with one available. A pending confirmation changes both the label of its row and
    // the hint.
    const Case cases[] = {
        {"idle", false, UpdateStatus::Idle{}, {}, {}, {"PLAY", "CAREER STATS", "SETTINGS", "QUIT"}, nav},
        {"available", false, UpdateStatus::Available{}, manifest(123'456'789), {},
         {"UPDATE AVAILABLE — v2 (123 MB)", "PLAY", "CAREER STATS", "SETTINGS", "QUIT"}, nav},
        {"downloading", false, UpdateStatus::Downloading{0.456f}, manifest(1), {},
         {"DOWNLOADING UPDATE — 46%", "PLAY", "CAREER STATS", "SETTINGS", "QUIT"}, nav},
        {"failed with manifest", false, UpdateStatus::Failed{"e"}, manifest(1), O::Quit,
         {"UPDATE FAILED: e — RETRY", "PLAY", "CAREER STATS", "SETTINGS", "QUIT — ARE YOU SURE?"},
         "[Enter] Confirm [ESC] Cancel"},
        {"failed without manifest", false, UpdateStatus::Failed{"e"}, {}, {}, {"PLAY", "CAREER STATS", "SETTINGS", "QUIT"},
         nav},
        {"connected", true, UpdateStatus::Available{}, manifest(1), O::Disconnect,
         {"RESUME GAME", "DISCONNECT — ARE YOU SURE?", "CAREER STATS", "SETTINGS", "QUIT"},
         "[Enter] Confirm [ESC] Cancel"},
        {"connected, nothing pending", true, UpdateStatus::Idle{}, {}, {},
         {"RESUME GAME", "DISCONNECT", "CAREER STATS", "SETTINGS", "QUIT"},
         "[Up/Down] Navigate [Enter] Select [ESC] Resume"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        client::Updater updater;
        updater.status = k.status;
        updater.available = k.manifest;
        // Quit is passed as the selection in every case because it is the last row of each list,
        // which lets the loop below work out the marked row from the index alone.
        const auto lines = mm::main_menu_lines({k.connected, O::Quit, k.confirm, &updater, std::nullopt});
        // Two lines per row, the row and its blank, plus a blank line and the hint. With five rows
        // that is 12 lines. This is an ASSERT because the loop indexes lines by 2 * i.
        ASSERT_EQ(lines.size(), 2 * k.rows.size() + 2);
        for (std::size_t i = 0; i < k.rows.size(); ++i) {
            const bool selected = i + 1 == k.rows.size();
            EXPECT_EQ(lines[2 * i].text, (selected ? "> " : " ") + k.rows[i]);
            EXPECT_TRUE(lines[2 * i].action.has_value());
        }
        EXPECT_EQ(lines.back().text, k.hint);
    }
}

TEST(MenuLinesLayout, LongSettingsListsScrollAroundTheSelectionAndMultiLineTextsSplit) {
    std::vector<MenuLine> ninety;
    // Even rows carry an action and odd rows carry none, so the scrolling has to count lines and
    // not actions. A selected_line in the cases below must be even, or no row would match the
    // selection.
    for (int i = 0; i < 90; ++i) ninety.push_back({i % 2 ? std::nullopt : std::optional<MenuAction>(MenuAction{client::SettingsOption(i)}), fmt::format("row {}", i)});
    struct Case {
        const char* name;
        int selected_line;
        bool pending;
        std::string first, last;
        std::size_t shown;
    };
    for (const Case& k : {Case{"middle", 44, false, " ▲ more above", " ▼ more below", 23},
                          Case{"top", 0, false, "row 0", " ▼ more below", 22},
                          Case{"confirmation pending", 44, true, " ▲ more above", "row 89", 22}}) {
        SCOPED_TRACE(k.name);
        const auto out = mm::publish_menu_lines(
            ninety, {GameState::SettingsMenu, 720.0f, MenuAction{client::SettingsOption(k.selected_line)}, k.pending});
        const auto split = [&] {
            std::vector<std::string> v;
            std::size_t at = 0;
            // Empty pieces are kept, and the text after the last newline is added once the loop
            // ends, so n newlines give n + 1 pieces. That makes the size comparable with the
            // number of actions.
            for (std::size_t nl; (nl = out.text.find('\n', at)) != std::string::npos; at = nl + 1)
                v.push_back(out.text.substr(at, nl - at));
            v.push_back(out.text.substr(at));
            return v;
        }();
        ASSERT_EQ(split.size(), k.shown);
        // The markers count as lines here too: each has an entry in actions, which keeps the
        // indices in step with the text.
        EXPECT_EQ(out.actions.size(), k.shown);
        EXPECT_EQ(split.front(), k.first);
        EXPECT_EQ(split.back(), k.last);
        EXPECT_FLOAT_EQ(out.font_size, 22.0f);
        // Only this case has ten rows above the selection with more still hidden, so it alone
        // fixes where the window starts: 44 - 10 = 34, right after the upper marker.
        if (std::string(k.name) == "middle") {
            EXPECT_EQ(split[1], "row 34");
        }
    }

    // A three-line notice stays three shown lines, so the rows below keep
    // their own actions; control characters are dropped.
    const auto out = mm::publish_menu_lines(
        {{MenuAction{O::Play}, "lost\nthe\x07 link"}, {MenuAction{O::Settings}, " SETTINGS"}},
        {GameState::MainMenu, 720.0f, std::nullopt, false});
    EXPECT_EQ(out.text, "lost\nthe link\n SETTINGS");
    // The notice's action stays on its first shown line and the second gets an empty entry, so
    // Settings moves from index 1 to index 2 along with its text.
    const std::vector<std::optional<MenuAction>> actions{O::Play, {}, MenuAction{O::Settings}};
    EXPECT_EQ(out.actions, actions);
    // Forty lines at 720 px: 376 / 52 is below the floor of 10.
    EXPECT_FLOAT_EQ(mm::publish_menu_lines(std::vector<MenuLine>(40), {GameState::MainMenu, 720.0f, {}, false}).font_size,
                    10.0f);
}

TEST(MainMenuTree, BackgroundAlphaFollowsCareerPageConnectionAndBackdrop) {
    // Declared outside the loop so that it outlives each client that connects to it.
    client_test_support::FakeServer server;
    struct Case {
        const char* name;
        bool career, connected, scene;
        std::uint8_t alpha;
    };
    // The career page case also has the backdrop built, and the result is 240 and not 0, so an
    // open career page takes precedence over the backdrop. The connected case has no backdrop and
    // gives 180 where the unconnected one gives 255.
    for (const Case& k : {Case{"career page", true, false, true, 240}, Case{"backdrop", false, false, true, 0},
                          Case{"no backdrop", false, false, false, 255}, Case{"connected", false, true, false, 180}}) {
        SCOPED_TRACE(k.name);
        // A new client for each case, so no flag, connection or fill carries over from the case
        // before.
        MenuClient c;
        c.build_tree();
        c.game.game_state = GameState::MainMenu;
        c.game.stats_page_open = k.career;
        c.game.menu_scene_built = k.scene;
        if (k.connected) {
            client::ConnectRequest request;
            request.server_address = server.address();
            c.game.network = client::NetworkClient::connect(request, c.fixture.clock).value();
        }
        c.refresh();
        EXPECT_EQ(std::get<quarn::BorderWidget>(c.widget(c.game.menu_background).kind).fill,
                  (quarn::Color{15, 15, 25, k.alpha}));
        // The career page takes the place of the title and the menu text: they are hidden exactly
        // when the dashboard widgets are shown.
        EXPECT_EQ(c.widget(c.game.menu_text).layout.visible, !k.career);
        EXPECT_EQ(c.widget(c.game.menu_title).layout.visible, !k.career);
        for (auto h : c.game.menu_dashboard) EXPECT_EQ(c.widget(h).layout.visible, k.career);
    }
}

// Keys and clicks on the main menu.
struct MainMenuInput : ::testing::Test {
    MenuClient c;
    // Static because record_exit is a static function without a fixture object to write to. The
    // list is thus shared by all tests of the fixture, which is why SetUp empties it.
    static inline std::vector<int> exits;
    static void record_exit(int status) { exits.push_back(status); }
    void SetUp() override {
        exits.clear();
        // With this in place quitting only records the status and returns, so a test can go on to
        // check the state after a quit.
        c.game.services.exit = &record_exit;
        c.game.game_state = GameState::MainMenu;
        c.build_tree();
    }
    // The two calls for a key together make one press. The tests rely on the pair acting once: a
    // single Enter on Quit arms it and must not also confirm it.
    void press(std::initializer_list<quarn::KeyCode> keys) {
        for (auto k : keys) {
            c.game.route_menu_key_input(k, false);
            c.game.route_menu_key_input(k, true);
        }
    }
    // The game's connection to the fake server, once it has sent its first datagram.
    void connect_to(client_test_support::FakeServer& server) {
        client::ConnectRequest request;
        request.server_address = server.address();
        c.game.network = client::NetworkClient::connect(request, c.fixture.clock).value();
        (void)server.receive_for(1);
    }
    // Counts only what arrives from this call's receive, so it belongs after the action that
    // should have sent the message.
    static std::size_t disconnects(client_test_support::FakeServer& server) {
        return client_test_support::FakeServer::count<game::protocol::messages::ClientMessage::Disconnect>(
            server.receive_for(1));
    }
};

TEST_F(MainMenuInput, ArrowsWrapAndAStrayedSelectionCountsAsTheFirstRow) {
    using K = quarn::KeyCode;
    struct Case {
        O from;
        K key;
        O to;
    };
    // Unconnected and without an update the rows are Play, Career Stats, Settings and Quit. Resume
    // is not among them, so it is treated as Play: down leads to Career Stats, and up wraps round
    // to Quit.
    for (const Case& k : {Case{O::Play, K::ArrowUp, O::Quit}, Case{O::Quit, K::ArrowDown, O::Play},
                          Case{O::Resume, K::ArrowDown, O::CareerStats}, Case{O::Resume, K::ArrowUp, O::Quit}}) {
        c.game.main_menu_selection = k.from;
        // Armed again for each case, so every move has a pending confirmation to clear.
        c.game.main_menu_confirm = O::Quit;
        press({k.key});
        EXPECT_EQ(c.game.main_menu_selection, k.to);
        EXPECT_FALSE(c.game.main_menu_confirm);
    }
}

TEST_F(MainMenuInput, QuitTakesTwoPressesInARow) {
    using K = quarn::KeyCode;
    c.game.main_menu_selection = O::Quit;
    // The first Enter arms Quit, moving down wraps to Play and disarms it, moving up returns to
    // Quit, and the last Enter only arms it again. Two presses with a move between them therefore
    // never exit.
    press({K::Enter, K::ArrowDown, K::ArrowUp, K::Enter});
    EXPECT_TRUE(exits.empty());
    EXPECT_EQ(c.game.main_menu_confirm, O::Quit);
    // Escape takes back the confirmation and nothing more: the state stays on the main menu.
    press({K::Escape});
    EXPECT_FALSE(c.game.main_menu_confirm);
    EXPECT_EQ(c.game.game_state, GameState::MainMenu);
    testing::internal::CaptureStderr();
    // Enter arms and Space confirms, which shows that both keys activate a row and that the two
    // presses need not be the same key.
    press({K::Enter, K::Space});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[EXIT] main-menu Quit\n");
    EXPECT_EQ(exits, std::vector<int>{0});
}

TEST_F(MainMenuInput, DisconnectOnTheSecondPressDropsTheConnection) {
    using K = quarn::KeyCode;
    client_test_support::FakeServer server;
    connect_to(server);
    c.game.main_menu_selection = O::Disconnect;
    // Stands for a movement key held down at the moment of disconnecting. It must be cleared, or
    // the input would carry over past the end of the connection.
    c.game.input.forward = true;
    press({K::Enter});
    EXPECT_TRUE(c.game.network);
    press({K::Enter});
    EXPECT_FALSE(c.game.network);
    // The Disconnect row exists only while connected, so the selection has to move to a row that
    // is still there.
    EXPECT_EQ(c.game.main_menu_selection, O::Play);
    EXPECT_FALSE(c.game.input.forward);
    EXPECT_EQ(disconnects(server), 1u);
}

TEST_F(MainMenuInput, QuittingAMatchTellsTheServer) {
    using K = quarn::KeyCode;
    client_test_support::FakeServer server;
    connect_to(server);
    c.game.main_menu_selection = O::Quit;
    testing::internal::CaptureStderr();
    press({K::Enter, K::Enter});
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(exits, std::vector<int>{0});
    // The client is still alive at this point, so the message was sent by quitting and not by the
    // destruction of the fixture.
    EXPECT_EQ(disconnects(server), 1u);
}

TEST_F(MainMenuInput, UpdateRetriesAnInstallOrACheckFromFailed) {
    using K = quarn::KeyCode;
    c.game.main_menu_selection = O::Update;
    // No manifest is set yet, so there is nothing to install and Enter starts a new check, whose
    // result is to come through rx.
    c.game.updater.status = UpdateStatus::Failed{"e"};
    press({K::Enter});
    EXPECT_EQ(c.game.updater.status, UpdateStatus::Checking{});
    EXPECT_TRUE(c.game.updater.rx.has_value());
    // With a manifest known the install starts again (this build has no
    // signing key, so it fails at once without fetching anything).
    c.game.updater.status = UpdateStatus::Failed{"e"};
    c.game.updater.available = manifest(1);
    press({K::Enter});
    EXPECT_EQ(c.game.updater.status, (UpdateStatus::Downloading{0.0f}));
    // While an install is under way the row does nothing, so a second press cannot start another
    // one.
    c.game.updater.status = UpdateStatus::Installing{};
    press({K::Enter});
    EXPECT_EQ(c.game.updater.status, UpdateStatus::Installing{});
}

TEST_F(MainMenuInput, CareerPageOpensFromItsRowAndAnyClickOrBackKeyClosesIt) {
    using K = quarn::KeyCode;
    c.game.main_menu_selection = O::CareerStats;
    press({K::Enter});
    EXPECT_TRUE(c.game.stats_page_open);
    EXPECT_TRUE(c.game.stats_panel_dirty);
    // A key that is not a back key leaves the page open.
    press({K::ArrowDown});
    EXPECT_TRUE(c.game.stats_page_open);
    press({K::Backspace});
    EXPECT_FALSE(c.game.stats_page_open);
    press({K::Enter});
    // No cursor position is set first, because the page closes on a click wherever it lands.
    c.game.menu_click_at_cursor(c.ui());
    EXPECT_FALSE(c.game.stats_page_open);
}

TEST_F(MainMenuInput, ClicksPickTheLineUnderTheCursorWithItsMargins) {
    c.game.main_menu_selection = O::Play;
    // The refresh lays out the text for the current rows. The line positions read below come from
    // that layout.
    c.refresh();
    const auto& lines = c.ui().tree().formatted_text(c.game.menu_text)->lines;
    const auto& box = c.widget(c.game.menu_text).bounds;
    // Line 6 is QUIT, line 4 SETTINGS.
    const float quit_y = box.y + lines[6].y + 1.0f;
    struct Case {
        const char* name;
        float x, y;
        std::optional<MenuAction> picked;
    };
    // The area of a row is not symmetric: 15 px to the left of the text is already outside, while
    // 100 px past the end of the row still counts. A blank line lies within the text but has no
    // action, so it picks nothing.
    for (const Case& k : {Case{"15 px left of the text", box.x - 15.0f, quit_y, std::nullopt},
                          Case{"100 px right of the row's end", box.x + lines[6].width + 100.0f, quit_y, O::Quit},
                          Case{"on a blank line", box.x + 5.0f, box.y + lines[5].y + 1.0f, std::nullopt},
                          Case{"below the text", box.x + 5.0f, box.y + lines.back().y + 200.0f, std::nullopt}}) {
        SCOPED_TRACE(k.name);
        c.game.cursor_screen_pos = {k.x, k.y};
        EXPECT_EQ(c.game.menu_action_under_cursor(c.ui()), k.picked);
    }
    // A click selects and acts: the first arms Quit, the second quits.
    c.game.cursor_screen_pos = {box.x + 5.0f, quit_y};
    // One click does what moving to the row and pressing Enter would do: the selection goes from
    // Play to Quit and the confirmation is armed in the same step.
    c.game.menu_click_at_cursor(c.ui());
    EXPECT_EQ(c.game.main_menu_selection, O::Quit);
    EXPECT_EQ(c.game.main_menu_confirm, O::Quit);
    testing::internal::CaptureStderr();
    c.game.menu_click_at_cursor(c.ui());
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(exits, std::vector<int>{0});
    // Clicks wait while a display change awaits its answer.
    c.game.pending_display_change = client::PendingDisplayChange{};
    // Aimed at the SETTINGS row, so a click that got through would have something to act on.
    c.game.cursor_screen_pos = {box.x + 5.0f, box.y + lines[4].y + 1.0f};
    c.game.menu_click_at_cursor(c.ui());
    EXPECT_EQ(c.game.game_state, GameState::MainMenu);
}

TEST_F(MainMenuInput, AWrappedLineMapsToItsLogicalLine) {
    // A narrow wrapping text in place of the menu text.
    quarn::TextWidget narrow;
    narrow.wrap = true;
    narrow.font_size = 22.0f;
    narrow.text = "x\nvery long words wrap here\ny";
    // The column is 90 px wide, too narrow for the middle line at this font size, so that line
    // breaks while "x" and "y" each stay whole.
    c.game.menu_text = c.ui().add(quarn::WidgetLayout{{100.0f, 100.0f}, 90.0f, 0.0f, true}, narrow);
    c.game.menu_display_text = narrow.text;
    // One action per logical line, three in all, although the layout has more lines than that.
    c.game.menu_line_actions = {MenuAction{O::Play}, MenuAction{O::Settings}, MenuAction{O::Quit}};
    c.settle();
    const auto& lines = c.ui().tree().formatted_text(c.game.menu_text)->lines;
    ASSERT_GT(lines.size(), 3u);
    c.game.cursor_screen_pos = {105.0f, 100.0f + lines[2].y + 1.0f};
    EXPECT_EQ(c.game.menu_action_under_cursor(c.ui()), std::optional<MenuAction>(O::Settings));
    c.game.cursor_screen_pos = {105.0f, 100.0f + lines.back().y + 1.0f};
    EXPECT_EQ(c.game.menu_action_under_cursor(c.ui()), std::optional<MenuAction>(O::Quit));
}

TEST_F(MainMenuInput, RankToggleStepsTheModeAndSavesIt) {
    using M = client::HomeRankMode;
    const auto& box = c.widget(c.game.menu_rank_toggle).bounds;
    c.game.cursor_screen_pos = {box.x + 1.0f, box.y + 1.0f};
    // The mode starts at Auto. With no competitive rank the first click goes to Competitive, and
    // from there the clicks alternate without returning to Auto.
    for (M expected : {M::Competitive, M::Casual, M::Competitive}) {
        // Reset before each click, so every step has to mark the panel dirty by itself.
        c.game.stats_panel_dirty = false;
        c.game.menu_click_at_cursor(c.ui());
        EXPECT_EQ(c.game.settings.home_rank_mode, expected);
        EXPECT_TRUE(c.game.stats_panel_dirty);
    }
    EXPECT_TRUE(std::filesystem::exists("settings.json"));
    c.game.settings.home_rank_mode = M::Auto;
    // With a competitive rank present, a click from Auto goes to Casual, where without one it went
    // to Competitive. What Auto steps to thus depends on the local stats.
    c.game.local_stats.ranks.comp.rank = 4;
    c.game.menu_click_at_cursor(c.ui());
    EXPECT_EQ(c.game.settings.home_rank_mode, M::Casual);
}

// Where the rank toggle is hidden its place is empty screen: a click there
// through the event routing changes no setting.
TEST(MainMenuRankToggle, AClickWhereItIsHiddenChangesNothing) {
    using M = client::HomeRankMode;
    struct Case {
        const char* name;
        GameState state;
        bool career;
        M after;
    };
    // The first case is the control: the toggle is shown there, and the same two events do change
    // the mode. In the others the mode must stay at Auto, either because no match has been played
    // or because another screen is open.
    for (const Case& k : {Case{"home with a career", GameState::MainMenu, true, M::Competitive},
                          Case{"home before any match", GameState::MainMenu, false, M::Auto},
                          Case{"settings menu", GameState::SettingsMenu, true, M::Auto},
                          Case{"server browser", GameState::ServerBrowser, true, M::Auto}}) {
        SCOPED_TRACE(k.name);
        MenuClient c;
        c.game.game_state = k.state;
        if (k.career) c.game.local_stats.career.matches = 3;
        c.pass();
        c.pass();
        const auto& box = c.widget(c.game.menu_rank_toggle).bounds;
        const quarn::OsEvent moved{quarn::WindowEvent{quarn::WindowEvent::CursorMoved{box.x + 2.0, box.y + 2.0}}};
        const quarn::OsEvent click{quarn::WindowEvent{
            quarn::WindowEvent::MouseInput{quarn::MouseButton::Left, 0, quarn::ElementState::Pressed}}};
        // The move has to come first, since the click event carries no position and acts where the
        // cursor was last reported.
        c.game.route_os_event(moved, c.window, &c.ui());
        c.game.route_os_event(click, c.window, &c.ui());
        EXPECT_EQ(c.game.settings.home_rank_mode, k.after);
        EXPECT_EQ(c.game.game_state, k.state);
    }
}

TEST(MonitorCycle, StepsThroughTheCurrentAndEachCachedMonitor) {
    struct Case {
        std::size_t cached;
        std::optional<std::uint32_t> from;
        std::int32_t delta;
        std::optional<std::uint32_t> to;
    };
    // The choices form a ring of the current monitor, stored as no index, followed by the cached
    // ones. With two cached the order is none, 0, 1, so one step back from none gives 1. With
    // three cached the ring has four places, and five steps back from place 0 end at place 3,
    // which is index 2. With none cached any index leads to none, and the out-of-range index 7
    // comes back into range even for a step of 0.
    for (const Case& k : {Case{2, std::nullopt, -1, 1u}, Case{2, 1u, 1, std::nullopt}, Case{2, 0u, 1, 1u},
                          Case{0, 3u, 1, std::nullopt}, Case{2, 7u, 0, 1u}, Case{3, std::nullopt, -5, 2u}}) {
        client::Game game;
        game.monitors_cache.resize(k.cached);
        game.settings.monitor_index = k.from;
        game.cycle_monitor_index(k.delta);
        EXPECT_EQ(game.settings.monitor_index, k.to) << k.cached << " " << k.delta;
    }
}

// A refusal longer than the column the menu's rows stand in breaks inside
// it, in the home menu a refusal lands on and in the browser, and a click
// on a row below the broken lines still picks that row.
TEST(MenuText, ALongRefusalWrapsInsideItsColumn) {
    const std::string refusal =
        "client_id '0123456789abcdef0123456789abcdef' is already in use by another active client. Two processes are "
        "sharing the same client_id \u2014 each client must have a unique id.";
    struct Case {
        const char* name;
        glm::vec2 screen;
        GameState state;
        // The column's right edge, in units of the screen's height / 720.
        float right_from_centre;
        std::string row_start;
        MenuAction row;
    };
    const Case cases[] = {
        {"browser at 1280x720", {1280.0f, 720.0f}, GameState::ServerBrowser, 300.0f, "> [ ",
         MenuAction{client::ServerBrowserOption::direct_connect()}},
        {"browser at 1920x1080", {1920.0f, 1080.0f}, GameState::ServerBrowser, 300.0f, "> [ ",
         MenuAction{client::ServerBrowserOption::direct_connect()}},
        {"home menu at 1280x720", {1280.0f, 720.0f}, GameState::MainMenu, 0.0f, "> PLAY", MenuAction{O::Play}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        MenuClient c(k.screen);
        c.build_tree();
        // The refusal is handled with the browser as the state in every case, and the screen under
        // test is set afterwards, so the cases differ only in where the text is shown.
        c.game.game_state = GameState::ServerBrowser;
        c.game.handle_connect_rejected(refusal);
        c.game.game_state = k.state;
        c.refresh();
        // The scale is 1 at a height of 720 and 1.5 at 1080. The browser column's right edge is
        // therefore 640 + 300 = 940 px on the small screen and 960 + 450 = 1410 px on the large
        // one. The home menu ignores right_from_centre and ends 20 px before the screen's edge, at
        // 1260.
        const float s = k.screen.y / 720.0f;
        const float right = k.state == GameState::ServerBrowser ? 0.5f * k.screen.x + k.right_from_centre * s
                                                                : k.screen.x - 20.0f * s;
        const auto* layout = c.ui().tree().formatted_text(c.game.menu_text);
        ASSERT_NE(layout, nullptr);
        const auto& box = c.widget(c.game.menu_text).bounds;
        // first_char counts characters and not bytes. The refusal contains a dash that takes three
        // bytes in UTF-8, so indexing the raw string would be two bytes off on the lines after it.
        const std::vector<char32_t> scalars = quarn::decode_utf8(c.game.menu_display_text);
        const std::size_t logical = std::size_t(std::count(scalars.begin(), scalars.end(), U'\n')) + 1;
        // The layout must have at least two lines more than the text has newlines to account for,
        // so the refusal has to break more than once.
        EXPECT_GT(layout->lines.size(), logical + 1) << "the refusal took one line";
        std::optional<std::size_t> row_line;
        for (std::size_t l = 0; l < layout->lines.size(); ++l) {
            const auto& line = layout->lines[l];
            // Half a pixel of tolerance absorbs rounding in the measured widths.
            EXPECT_LE(box.x + line.x + line.width, right + 0.5f) << "line " << l;
            const std::u32string_view rest(scalars.data() + line.first_char, scalars.size() - line.first_char);
            const std::vector<char32_t> start = quarn::decode_utf8(k.row_start);
            // Keeps the first laid-out line that begins with the row's text. Its index already
            // includes the broken lines of the refusal, so the click below is aimed at where the
            // row really stands.
            if (!row_line && rest.starts_with(std::u32string_view(start.data(), start.size()))) row_line = l;
        }
        ASSERT_TRUE(row_line.has_value());
        c.game.cursor_screen_pos = {box.x + 5.0f, box.y + layout->lines[*row_line].y + 1.0f};
        EXPECT_EQ(c.game.menu_action_under_cursor(c.ui()), k.row);
    }
}

}  // namespace main_menu_test
