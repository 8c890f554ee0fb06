// A match as a session makes it, then DISCONNECT through the menu keys: the
// real server in-process on the example map, our client set up by the
// plugin's own start-up and a second player beside us, lock-step on the
// server's fake clock over UDP on 127.0.0.1. Once the connection is gone,
// nothing of the match (map, other players with their rigs, outlines and
// name tags, effects, zone outlines) may be left in sight: every node of the
// scene is checked, no sound of it plays on, and the frame drawn from the
// game's camera is the home set's own.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/core/game_struct.hpp"
#include "client/tests/game_test_support.hpp"
#include "client/tests/support/fake_window.hpp"
#include "client/tests/support/hosted_match.hpp"
#include "client/tests/support/loopback_client.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/executor.hpp"
#include "engine/core/renderer.hpp"
#include "engine/core/user_interfaces.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/sound/listener.hpp"
#include "engine/scene/sound/sound.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "graphics_gl/tests/support/gl_harness.hpp"
#include "server/tests/support/match_fixture.hpp"
#include "server/tests/support/test_server.hpp"

namespace dropped_match_test {

using client::GameState;
using game::protocol::messages::RoundState;
using loopback_support::kDt;
using loopback_support::kStep;
using NodeHandle = quarn::PoolHandle<quarn::Node>;

using hosted_match::PluginClient;

// Both signed on, then a second of play with us firing, so that the other's
// rig, outline and tag and our shots' effects are in the scene.
struct HostedMatch : hosted_match::HostedMatch {
    void play() {
        sign_on();
        if (::testing::Test::HasFatalFailure()) return;
        for (int i = 0; i < 192; ++i) {
            us->game.input = {};
            us->game.input.fire = i % 48 < 4;
            step();
        }
        us->game.input = {};
    }
    // Escape, then DISCONNECT pressed twice, as the player does; then a few
    // steps of the menu.
    void disconnect() {
        us->press(quarn::KeyCode::Escape);
        ASSERT_EQ(us->game.game_state, GameState::MainMenu);
        us->press(quarn::KeyCode::ArrowDown);
        ASSERT_EQ(us->game.main_menu_selection, client::MainMenuOption::Disconnect);
        us->press(quarn::KeyCode::Enter);
        us->press(quarn::KeyCode::Enter);
        ASSERT_FALSE(us->game.network.has_value());
        for (int i = 0; i < 4; ++i) step();
    }
};

// The nodes in the subtrees of `tops`.
std::set<NodeHandle> subtrees(const quarn::Graph& graph, const std::vector<NodeHandle>& tops) {
    std::set<NodeHandle> out;
    std::vector<NodeHandle> stack = tops;
    while (!stack.empty()) {
        const NodeHandle h = stack.back();
        stack.pop_back();
        const quarn::Node* node = graph.try_get(h);
        if (!node || !out.insert(h).second) continue;
        stack.insert(stack.end(), node->base().children().begin(), node->base().children().end());
    }
    return out;
}

// Every node in sight (visible and enabled down from the root) that is not
// the home set, the soldier, the root, the camera or the listener under it.
std::vector<std::string> in_sight_but_not_home(client::Game& game, const quarn::Graph& graph) {
    std::vector<NodeHandle> home = game.menu_scene_nodes;
    if (game.menu_character) {
        home.push_back(game.menu_character->root);
        home.push_back(game.menu_character->collider_body);
    }
    const std::set<NodeHandle> allowed = subtrees(graph, home);
    std::vector<std::string> out;
    for (auto [handle, node] : graph.pool().pairs()) {
        const quarn::Base& base = node.base();
        if (!base.global_visibility() || !base.is_globally_enabled()) continue;
        if (allowed.contains(handle) || handle == graph.root() || handle == game.camera) continue;
        if (base.parent() == game.camera && node.cast<quarn::sound::Listener>()) continue;
        out.push_back(fmt::format("{} (parent {})", base.name().view(),
                                  graph.try_get(base.parent()) ? graph[base.parent()].base().name().view() : "-"));
    }
    return out;
}

// The sounds that could be heard: enabled down from the root, outside the
// home set. `lasting` leaves out one-shots (a shot's report), which live as
// long as the audio device takes to play them on the real clock.
std::vector<std::string> heard_but_not_home(client::Game& game, const quarn::Graph& graph, bool lasting = false) {
    std::vector<NodeHandle> home = game.menu_scene_nodes;
    if (game.menu_character) home.push_back(game.menu_character->root);
    const std::set<NodeHandle> allowed = subtrees(graph, home);
    std::vector<std::string> out;
    for (auto [handle, node] : graph.pool().pairs()) {
        const auto* sound = node.cast<quarn::sound::Sound>();
        if (sound && node.base().is_globally_enabled() && !allowed.contains(handle) && !(lasting && sound->play_once()))
            out.push_back(std::string(node.base().name().view()));
    }
    return out;
}

TEST(NetDroppedMatch, NothingOfTheMatchIsInSightAfterDisconnect) {
    HostedMatch m;
    m.play();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    client::Game& g = m.us->game;
    // What a match has on screen, outside the map's root.
    ASSERT_FALSE(g.remote_players.empty());
    ASSERT_TRUE(g.character_manager && !g.character_manager->characters.empty());
    ASSERT_FALSE(g.player_outlines.empty());
    ASSERT_FALSE(g.nameplate_sprites.empty());
    ASSERT_FALSE(g.spawn_markers.empty());
    ASSERT_TRUE(g.hud_created);
    const std::vector<std::string> seen_in_play = in_sight_but_not_home(g, m.us->graph());
    ASSERT_FALSE(seen_in_play.empty());
    // The map's ambient loops.
    const std::vector<std::string> heard_in_play = heard_but_not_home(g, m.us->graph(), true);
    ASSERT_FALSE(heard_in_play.empty());

    m.disconnect();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_EQ(g.game_state, GameState::MainMenu);
    ASSERT_TRUE(g.menu_scene_built);
    EXPECT_TRUE(g.map_loaded) << "the map stays loaded for a rejoin";
    // The other player is gone with the session, with every piece of it.
    EXPECT_TRUE(g.remote_players.empty());
    EXPECT_TRUE(g.character_manager->characters.empty());
    EXPECT_TRUE(g.player_outlines.empty());
    EXPECT_TRUE(g.nameplate_sprites.empty());
    EXPECT_FALSE(g.hud_created);
    const std::vector<std::string> seen = in_sight_but_not_home(g, m.us->graph());
    EXPECT_TRUE(seen.empty()) << seen.size() << " nodes of the match in sight, first " << seen.front();
    const std::vector<std::string> heard = heard_but_not_home(g, m.us->graph());
    EXPECT_TRUE(heard.empty()) << heard.size() << " sounds of the match heard, first " << heard.front();
    // The camera stands where the set is seen from, frame after frame.
    const quarn::Transform& eye = m.us->graph()[g.camera].base().local_transform();
    EXPECT_EQ(*eye.position(), glm::vec3(0.0f, 1.15f, 2.7f));

    // Leaving the home menu shows the map again for the next join.
    g.game_state = GameState::ServerBrowser;
    m.step();
    EXPECT_FALSE(g.menu_scene_built);
    EXPECT_TRUE(m.us->graph()[g.map_root].base().global_visibility());
    EXPECT_EQ(heard_but_not_home(g, m.us->graph(), true), heard_in_play);
}

// The frame the game's camera draws after DISCONNECT, against the one a
// client that never connected draws of its home menu: the same pixels.
TEST(GlDroppedMatch, TheFrameAfterDisconnectIsTheHomeSetAlone) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    HostedMatch m;
    m.play();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    m.disconnect();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_TRUE(m.us->game.menu_scene_built);

    PluginClient fresh(m.srv->clock, std::nullopt, "Alice", game::Team::Red, 3);
    for (int i = 0; i < 5; ++i) fresh.update();
    ASSERT_TRUE(fresh.game.menu_scene_built);

    constexpr std::uint32_t kSide = 96;
    const auto draw = [&](PluginClient& c) {
        quarn::ResourceHub& hub = *c.executor.engine->resource_manager;
        auto renderer = quarn::Renderer::new_(backend, quarn::PhysicalSize{kSide, kSide}, hub);
        EXPECT_TRUE(renderer.has_value());
        if (!renderer) return std::vector<std::uint8_t>{};
        quarn::ObjectPool<quarn::UiContext> no_ui;
        std::vector<std::uint8_t> pixels;
        // Two frames, so that what the first one uploads is in the second.
        for (int frame = 0; frame < 2; ++frame) {
            auto drawn = (*renderer)->render_frame(c.executor.engine->scenes, 0.0f, no_ui, hub);
            EXPECT_TRUE(drawn.has_value()) << drawn.error().to_string();
        }
        return (*renderer)
            ->scene_render_data(c.game.scene)
            ->scene_data.ldr_scene_frame_buffer->read_pixels(quarn::ReadTarget::Color, 0)
            .value();
    };
    const std::vector<std::uint8_t> home = draw(fresh);
    const std::vector<std::uint8_t> after = draw(*m.us);
    ASSERT_EQ(home.size(), std::size_t(kSide) * kSide * 4);
    ASSERT_EQ(after.size(), home.size());
    int differ = 0, first = -1;
    for (std::size_t i = 0; i < home.size(); i += 4)
        for (std::size_t k = 0; k < 3; ++k)
            if (std::abs(int(home[i + k]) - int(after[i + k])) > 2) {
                if (first < 0) first = int(i / 4);
                ++differ;
                break;
            }
    // A handful of pixels at the soldier's edges may differ: each client's
    // rig took its frozen pose after its own number of updates.
    EXPECT_LE(differ, int(kSide * kSide / 100)) << "first at pixel " << first << ": home (" << int(home[std::size_t(first) * 4]) << ", "
                         << int(home[std::size_t(first) * 4 + 1]) << ", " << int(home[std::size_t(first) * 4 + 2])
                         << "), after (" << int(after[std::size_t(first) * 4]) << ", "
                         << int(after[std::size_t(first) * 4 + 1]) << ", " << int(after[std::size_t(first) * 4 + 2])
                         << ")";
}

}  // namespace dropped_match_test
