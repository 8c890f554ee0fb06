// HUD contents that come out of the per-frame presentation: the voice panel
// fed by relayed voice frames, the pick-up prompt over a weapon on the
// ground. The HUD is built and refreshed as the match update does it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <vector>

#include "client/audio/voice_encoder.hpp"
#include "client/core/ui_access.hpp"
#include "client/game_hud/hud_build.hpp"
#include "client/tests/support/presentation_frame.hpp"
#include "engine/core/user_interfaces.hpp"
#include "foundation/log/log.hpp"

namespace hud_frame_test {

using namespace std::chrono_literals;
using game::PlayerId;
using game::protocol::messages::ServerMessage;
using game::protocol::messages::VoiceChannel;

struct HudFrame : presentation_test::PresentationFrame, ::testing::Test {
    client::VoiceEncoder encoder = client::VoiceEncoder::create();
    std::map<std::uint32_t, std::uint32_t> next_seq;

    HudFrame() { client::game_hud::create_hud(game, ui()); }

    quarn::UiContext& ui() { return client::ui_access::first_user_interface(session.executor.engine->user_interfaces); }
    // One presentation frame and the HUD refresh after it, then the UI's
    // messages applied.
    void hud_frame(std::chrono::milliseconds step = 16ms) {
        session.fixture.clock.time += step;
        frame(float(step.count()) / 1000.0f);
        client::game_hud::update_hud_content(game, ui(), float(step.count()) / 1000.0f);
        while (ui().poll_message()) {
        }
    }
    const quarn::Widget& widget(client::WidgetHandle h) { return *ui().tree().get(h.transmute<quarn::Widget>()); }
    const std::string& text(client::WidgetHandle h) { return std::get<quarn::TextWidget>(widget(h).kind).text; }
    bool panel_shown() { return widget(game.voice_speakers_panel).layout.visible; }

    void add_player(std::uint32_t id, const char* name, game::Team team) {
        game::protocol::messages::NetworkPlayer p;
        p.name = name;
        p.team = team;
        game.remote_players[PlayerId{id}] = p;
    }
    // A 20 ms frame of `speaker` as the server relays it.
    void relay_voice(std::uint32_t speaker, const VoiceChannel& channel) {
        const std::vector<std::int16_t> pcm(960, 2500);
        const auto packet = encoder.encode(pcm);
        ASSERT_TRUE(packet.has_value());
        session.server.send(ServerMessage(ServerMessage::VoiceFrame{
            PlayerId{speaker}, channel, next_seq[speaker]++, std::vector<std::uint8_t>(packet->begin(), packet->end())}));
        session.pump();
    }
};

TEST_F(HudFrame, TalkersFramesShowTheirRowsUntilTheyFallSilent) {
    add_player(3, "Bob", game::Team::Red);
    add_player(5, "Cid", game::Team::Red);
    add_player(8, "Eve", game::Team::Blue);
    VoiceChannel::Spatial near;
    near.position.x = 2.0f;
    quarn::log::Capture log;
    hud_frame();
    EXPECT_FALSE(panel_shown());

    // Two teammates on the team channel, an enemy heard positionally, and a
    // talker whose record has not arrived.
    relay_voice(3, VoiceChannel{VoiceChannel::Team{}});
    relay_voice(8, VoiceChannel{near});
    hud_frame();
    ASSERT_TRUE(panel_shown());
    EXPECT_EQ(text(game.voice_speakers_text), "● Bob");
    relay_voice(5, VoiceChannel{VoiceChannel::Team{}});
    relay_voice(42, VoiceChannel{VoiceChannel::Team{}});
    hud_frame();
    const std::string& lines = text(game.voice_speakers_text);
    EXPECT_NE(lines.find("● Bob"), std::string::npos) << lines;
    EXPECT_NE(lines.find("● Cid"), std::string::npos) << lines;
    EXPECT_NE(lines.find("● player 42"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("Eve"), std::string::npos) << lines;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2);
    EXPECT_TRUE(log.contains("[voice] HUD: active speakers = ["));

    // Bob keeps talking; the others stop. Their rows go once 300 ms pass.
    for (int i = 0; i < 16; ++i) {
        relay_voice(3, VoiceChannel{VoiceChannel::Team{}});
        hud_frame(20ms);
    }
    EXPECT_TRUE(panel_shown());
    EXPECT_EQ(text(game.voice_speakers_text), "● Bob");
    EXPECT_FALSE(log.contains("[voice] HUD: no active speakers"));

    // Silence: still shown just inside the 300 ms since Bob's last frame,
    // hidden after, and the line is written once.
    hud_frame(270ms);
    EXPECT_TRUE(panel_shown());
    hud_frame(20ms);
    EXPECT_FALSE(panel_shown());
    hud_frame();
    EXPECT_FALSE(panel_shown());
    EXPECT_EQ(log.count("[voice] HUD: no active speakers"), 1u);
    EXPECT_TRUE(game.voice_hud_last_active.empty());
}

// A bot's window nobody sees leaves the panel as it was while the talk is
// still taken in; seen again, its next frame shows who is talking.
TEST_F(HudFrame, AnUnseenWindowShowsTheTalkersOnlyWhenSeenAgain) {
    add_player(3, "Bob", game::Team::Red);
    game.unseen_window = true;
    hud_frame();
    for (int i = 0; i < 3; ++i) {
        relay_voice(3, VoiceChannel{VoiceChannel::Team{}});
        hud_frame(20ms);
    }
    EXPECT_FALSE(panel_shown());
    EXPECT_TRUE(game.voice_hud_last_active.empty());
    game.unseen_window = false;
    hud_frame(20ms);
    EXPECT_TRUE(panel_shown());
    EXPECT_EQ(text(game.voice_speakers_text), "● Bob");
}

TEST_F(HudFrame, StandingOverADroppedWeaponShowsItsPromptWithItsRounds) {
    // Looking down at a point a metre ahead, at the floor.
    game.player.state.position = game::WorldPos(0.0f, 0.0f, 0.0f);
    game.player.state.yaw = 0.0f;
    game.player.state.pitch = std::atan2(1.6f, 1.0f);
    const glm::vec3 ahead(0.0f, 0.0f, 1.0f);
    const auto dropped = [&](std::uint32_t id, game::weapon::WeaponType kind, glm::vec3 at, std::uint16_t ammo,
                             std::uint16_t reserve) {
        game::protocol::messages::NetworkDroppedWeapon w;
        w.id = id;
        w.weapon_type = std::uint8_t(kind);
        w.position = game::WorldPos(at);
        w.ammo = ammo;
        w.reserve = reserve;
        return w;
    };
    struct Case {
        const char* what;
        std::vector<game::protocol::messages::NetworkDroppedWeapon> ground;
        std::string prompt;
    };
    const Case cases[] = {
        {"a rifle at the feet, ahead",
         {dropped(11, game::weapon::WeaponType::Rifle, ahead + glm::vec3(0, 0.1f, 0), 17, 60)},
         "[E] pick up Rifle 17/60 (hold E + LMB: left hand, RMB: right hand)"},
        {"a smoke grenade names no rounds",
         {dropped(12, game::weapon::WeaponType::Smoke, ahead + glm::vec3(0, 0.1f, 0), 1, 0)},
         "[E] pick up Smoke"},
        {"a rifle behind the player", {dropped(13, game::weapon::WeaponType::Rifle, -ahead, 30, 90)}, ""},
        {"nothing on the ground", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        game.latest_dropped_weapons = c.ground;
        hud_frame();
        EXPECT_EQ(text(game.pickup_prompt_text), c.prompt);
    }
}

}  // namespace hud_frame_test
