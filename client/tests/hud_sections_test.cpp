// The kill feed, the chat display and the voice speaker panel: what they
// compose from the client's queues, and the widgets they leave after the
// queued messages are applied.
#include <gtest/gtest.h>

#include "client/game_hud/hud_sections.hpp"
#include "client/tests/match_test_support.hpp"
#include "engine/core/user_interfaces.hpp"
#include "foundation/log/log.hpp"

namespace hud_sections_test {

namespace hud = client::game_hud;
using client::KillFeedEntry;
using game::PlayerId;
using quarn::Color;

// RED marks the killer's name and BLUE the victim's in the entries that kill() builds, so the
// colour of a run tells which half of a line it covers.
const Color RED = Color::rgb(220, 80, 80);
const Color BLUE = Color::rgb(100, 150, 255);

// "killer [weapon] victim" with the names coloured.
KillFeedEntry kill(const std::string& killer, const std::string& victim, float left = 10.0f) {
    KillFeedEntry e;
    e.text = killer + " ▶ " + victim;
    // Spans count characters, not bytes. The separator " ▶ " is three characters but five bytes,
    // hence the k + 3: for "Zoë" and "Ann" k is 3, so the spans are 0 to 3 and 6 to 9, with the
    // end exclusive.
    const std::uint32_t k = hud::char_count(killer);
    e.spans = {{0u, k, RED}, {k + 3, k + 3 + hud::char_count(victim), BLUE}};
    e.time_remaining = left;
    return e;
}

// The scalars [start, end) of UTF-8 text.
std::string scalars(const std::string& text, std::uint32_t start, std::uint32_t end) {
    std::string out;
    std::uint32_t i = 0;
    // b walks the bytes while i counts the characters. Each step jumps over one whole UTF-8
    // sequence, so b stands on a lead byte at every turn as long as the text is well formed.
    for (std::size_t b = 0; b < text.size();) {
        std::size_t n = 1;
        // Plain char may be signed, in which case bytes from 0x80 up would be negative and fail
        // all the comparisons below.
        const auto c = std::uint8_t(text[b]);
        // The largest bound has to come first, because a four-byte lead such as 0xF0 also passes
        // the tests for three and two bytes.
        if (c >= 0xF0) n = 4;
        else if (c >= 0xE0) n = 3;
        else if (c >= 0xC0) n = 2;
        if (i >= start && i < end) out += text.substr(b, n);
        b += n;
        ++i;
    }
    return out;
}

// Holds a client record and a user interface that starts without HUD widgets. A test builds the
// section it needs, sets fields of game, calls the update and then apply() before it reads any
// widget.
struct Hud : match_test_support::MatchFixture {
    quarn::UiContext ui{glm::vec2(1280.0f, 720.0f)};
    // The HUD functions only queue their changes. Polling a message also carries it out on the
    // tree, so the returned messages can be dropped here.
    void apply() {
        while (ui.poll_message()) {
        }
    }
    const quarn::Widget& widget(client::WidgetHandle h) const {
        const quarn::Widget* w = ui.tree().get(h.transmute<quarn::Widget>());
        EXPECT_NE(w, nullptr);
        return *w;
    }
    // std::get throws if the handle belongs to another kind of widget, so a wrong handle ends the
    // test instead of giving false text.
    const quarn::TextWidget& text(client::WidgetHandle h) const { return std::get<quarn::TextWidget>(widget(h).kind); }
    // The outlined text's 17 copies.
    std::array<client::WidgetHandle, 17> shadows(client::WidgetHandle h) const {
        // The map holds the copies together with their scale, and index 0 picks the copies. at()
        // throws for a text that was not built with an outline.
        return std::get<0>(game.hud_text_shadows.at(h));
    }
};

// --- Kill feed ------------------------------------------------------------------

TEST(HudKillFeed, SevenKillsShowTheFiveNewestNewestOnTop) {
    std::vector<KillFeedEntry> entries;
    // The newest kill stands at the front of the list, so the loop counts down to put k7 first and
    // k1 last.
    for (int i = 7; i >= 1; --i) entries.push_back(kill("k" + std::to_string(i), "v" + std::to_string(i)));
    const hud::KillFeedText feed = hud::compose_kill_feed(entries);
    EXPECT_EQ(feed.text, "k7 ▶ v7\nk6 ▶ v6\nk5 ▶ v5\nk4 ▶ v4\nk3 ▶ v3");
    // Five lines with a killer and a victim run each. The two oldest kills must leave neither text
    // nor runs behind.
    ASSERT_EQ(feed.runs.size(), 10u);
    for (std::size_t i = 0; i < feed.runs.size(); ++i) {
        const std::string name = scalars(feed.text, feed.runs[i].start, feed.runs[i].end);
        EXPECT_EQ(name, (i % 2 ? "v" : "k") + std::to_string(7 - int(i / 2))) << i;
    }
}

TEST(HudKillFeed, ExpiryDropsEntriesAtZeroAndSpansFollowTheirNames) {
    // Names with multi-byte letters make the test fail if any offset is counted in bytes.
    std::vector<KillFeedEntry> entries{kill("Zoë", "Ярослав", 1.0f), kill("Łukasz", "Émilie", 5.0f),
                                       kill("Bob", "Ann", 10.0f)};
    hud::age_kill_feed(entries, 0.5f);
    ASSERT_EQ(entries.size(), 3u);

    // The top line expires: the spans of the lines below move up with them.
    hud::age_kill_feed(entries, 0.5f);
    // The first entry had 1.0 s, and two steps of 0.5 s bring it to exactly zero, which already
    // counts as expired.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "Łukasz ▶ Émilie");
    const hud::KillFeedText feed = hud::compose_kill_feed(entries);
    ASSERT_EQ(feed.runs.size(), 4u);
    // "Łukasz ▶ Émilie" is 15 characters long, so its victim run is 9 to 15. After the line break
    // "Bob" takes 16 to 19 and "Ann" 22 to 25.
    EXPECT_EQ(scalars(feed.text, feed.runs[1].start, feed.runs[1].end), "Émilie");
    EXPECT_EQ(scalars(feed.text, feed.runs[2].start, feed.runs[2].end), "Bob");
    EXPECT_EQ(scalars(feed.text, feed.runs[3].start, feed.runs[3].end), "Ann");
    EXPECT_EQ(feed.runs[3].color, BLUE);

    // A frame of 10 s or more takes a fresh entry in that frame.
    hud::age_kill_feed(entries, 10.0f);
    // The two entries had 4 s and 9 s left, so both go in one step.
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(hud::compose_kill_feed(entries).text, "");
}

TEST(HudKillFeed, TheRunsReachTheMainTextAloneAndTheTextAllEighteen) {
    Hud f;
    f.game.kill_feed_entries = {kill("Zoë", "Ann")};
    hud::build_kill_feed(f.game, f.ui, 720.0f / 1080.0f);
    hud::update_kill_feed(f.game, f.ui, 0.016f);
    f.apply();
    const auto& main = f.text(f.game.kill_feed_text);
    EXPECT_EQ(main.text, "Zoë ▶ Ann");
    EXPECT_EQ(main.alignment, quarn::HorizontalAlignment::Right);
    EXPECT_EQ(main.color, Color::WHITE);
    ASSERT_EQ(main.runs.size(), 2u);
    EXPECT_EQ(main.runs[1], (quarn::TextRun{6, 9, BLUE}));
    // The copies form the outline and must keep their own colour, so they get the text without the
    // coloured runs.
    for (client::WidgetHandle shadow : f.shadows(f.game.kill_feed_text)) {
        EXPECT_EQ(f.text(shadow).text, "Zoë ▶ Ann");
        EXPECT_TRUE(f.text(shadow).runs.empty());
    }
    // One update both sends the text and ages the entries by the frame time.
    EXPECT_NEAR(f.game.kill_feed_entries[0].time_remaining, 10.0f - 0.016f, 1e-6f);
}

// --- Chat -------------------------------------------------------------------------

TEST(HudChat, LinesReadSenderOrStarAndTheInputLineShowsTheCursor) {
    const std::vector<hud::ChatLine> lines{{"Ann", "rush b — now…", 9.0f},
                                           {"", "Reported Bob · cheating", 6.0f},
                                           {"Cy", "ok", 3.0f}};
    EXPECT_EQ(hud::compose_chat_display(lines), "Ann: rush b — now…\n* Reported Bob · cheating\nCy: ok");
    // Seven lines are cut to five. They are all alike, so this checks the count and not which
    // lines stay.
    std::vector<hud::ChatLine> many(7, {"x", "y", 5.0f});
    EXPECT_EQ(hud::compose_chat_display(many), "x: y\nx: y\nx: y\nx: y\nx: y");

    struct Case {
        bool team;
        const char* buffer;
        const char* want;
    };
    // The cursor follows directly after the typed text, also when that is empty or ends in a
    // multi-byte character.
    const Case cases[] = {{true, "go b", "Say (TEAM): go b_"}, {false, "", "Say: _"}, {false, "€", "Say: €_"}};
    for (const Case& c : cases) EXPECT_EQ(hud::chat_input_line(c.team, c.buffer), c.want);
}

TEST(HudChat, ThePanelShowsWhileLinesRemainAndTheInputWhileTyping) {
    Hud f;
    const float s = 720.0f / 1080.0f;
    hud::build_chat(f.game, f.ui, s);
    f.game.chat_messages = {{"", "Bob joined", 0.5f}};
    f.game.chat_input_active = true;
    f.game.chat_input_team = true;
    f.game.chat_input_buffer = "go b";
    hud::update_chat(f.game, f.ui, 0.25f);
    f.apply();
    EXPECT_TRUE(f.widget(f.game.chat_display_panel).layout.visible);
    EXPECT_EQ(f.text(f.game.chat_display_text).text, "* Bob joined");
    // The chat lines use the text widget's own shadow, while the input line below has the 17
    // outline copies.
    EXPECT_TRUE(f.text(f.game.chat_display_text).shadow.has_value());
    EXPECT_TRUE(f.widget(f.game.chat_input_text).layout.visible);
    EXPECT_EQ(f.text(f.game.chat_input_text).text, "Say (TEAM): go b_");
    for (client::WidgetHandle shadow : f.shadows(f.game.chat_input_text)) {
        // The copies are separate widgets, so showing or hiding the input line has to reach each
        // of them, or a black outline would stay on the screen.
        EXPECT_TRUE(f.widget(shadow).layout.visible);
        EXPECT_EQ(f.text(shadow).text, "Say (TEAM): go b_");
    }

    // The line expires; the input line stays while typing, then goes.
    hud::update_chat(f.game, f.ui, 0.25f);
    f.apply();
    EXPECT_TRUE(f.game.chat_messages.empty());
    EXPECT_FALSE(f.widget(f.game.chat_display_panel).layout.visible);
    EXPECT_TRUE(f.widget(f.game.chat_input_text).layout.visible);
    f.game.chat_input_active = false;
    hud::update_chat(f.game, f.ui, 0.25f);
    f.apply();
    EXPECT_FALSE(f.widget(f.game.chat_input_text).layout.visible);
    for (client::WidgetHandle shadow : f.shadows(f.game.chat_input_text)) EXPECT_FALSE(f.widget(shadow).layout.visible);
}

// --- Voice panel ----------------------------------------------------------------------

TEST(HudVoicePanel, ListsSpeakersByNameOrIdAndHidesWithoutThem) {
    Hud f;
    game::protocol::messages::NetworkPlayer ann;
    ann.name = "Ann";
    // Only player 3 gets a record. Player 12 has none, which forces the fallback to the id in the
    // text below.
    f.game.remote_players[PlayerId{3}] = ann;
    quarn::log::Capture log;
    hud::build_voice_speaker_panel(f.game, f.ui, 1.0f);
    EXPECT_TRUE(log.contains("[voice] HUD speaker indicator panel="));
    f.apply();
    EXPECT_FALSE(f.widget(f.game.voice_speakers_panel).layout.visible);

    const PlayerId talking[] = {PlayerId{3}, PlayerId{12}};
    hud::refresh_voice_speaker_panel(f.game, f.ui, talking);
    f.apply();
    EXPECT_TRUE(f.widget(f.game.voice_speakers_panel).layout.visible);
    EXPECT_EQ(f.text(f.game.voice_speakers_text).text, "● Ann\n● player 12");
    EXPECT_EQ(f.text(f.game.voice_speakers_text).color, Color::rgb(120, 235, 140));

    // One line: about one 16 px line plus 10 px of margin high.
    hud::refresh_voice_speaker_panel(f.game, f.ui, std::span(talking, 1));
    f.apply();
    // apply() only carries out messages. The actual size is known after a layout pass.
    f.ui.tree().update_layout();
    const auto size = f.ui.tree().actual_size(f.game.voice_speakers_panel.transmute<quarn::Widget>());
    ASSERT_TRUE(size.has_value());
    // The bounds are 24 and 35.6 px. Two lines of 16 px plus the margin would need at least 42, so
    // the panel must have shrunk from the two speakers before.
    EXPECT_GT(size->y, 16.0f + 10.0f - 2.0f);
    EXPECT_LT(size->y, 16.0f * 1.6f + 10.0f);

    hud::refresh_voice_speaker_panel(f.game, f.ui, {});
    f.apply();
    EXPECT_FALSE(f.widget(f.game.voice_speakers_panel).layout.visible);

    // Before the HUD exists the refresh leaves everything alone.
    Hud bare;
    hud::refresh_voice_speaker_panel(bare.game, bare.ui, talking);
    // No panel was built for this record, so an empty queue shows that the refresh sent nothing.
    EXPECT_FALSE(bare.ui.poll_message().has_value());
}

}  // namespace hud_sections_test
