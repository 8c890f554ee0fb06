// The home menu's 3D set on a real scene graph with the generated soldier:
// its seven nodes, their materials and placement, the borrowed camera and
// the lighting, and a teardown that gives everything back.
#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include "client/game_hud/hud_build.hpp"
#include "client/tests/support/fake_server.hpp"
#include "client/tests/support/menu_fixture.hpp"
#include "engine/core/built_in_resources.hpp"
#include "engine/scene/animation/animation_player.hpp"
#include "engine/scene/camera.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/light/directional_light.hpp"
#include "engine/scene/light/point_light.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/log.hpp"
#include "foundation/material/material.hpp"
#include "game/tests/soldier_fixture.hpp"

namespace menu_scene_test {

using client::GameState;
using menu_fixture::MenuClient;

// Checks the 3D set behind the home menu against a real scene graph, from building through
// teardown, and what happens to a match's leftovers when its connection drops. A pass in the
// MainMenu state builds the set and a pass in another state removes it, so the tests steer by
// changing game_state and calling pass(). The scene, the camera and the soldier model must be in
// place before the first pass. Handles are copied before a step that clears their lists, so the
// tests can still ask the graph or the widget tree about them afterwards.
struct MenuScene : ::testing::Test {
    MenuClient c;
    void SetUp() override {
        quarn::Scene scene = quarn::Scene::create();
        // The height of 101.8 is far from the menu's own camera position, so the teardown check
        // can tell a restored camera from one left where the set put it.
        c.game.camera = quarn::CameraBuilder(quarn::BaseBuilder().with_local_transform(
                                                 quarn::TransformBuilder().with_local_position({0, 101.8f, 0}).build()))
                            .build(scene.graph);
        // The camera is built before the scene moves into the engine. Its handle stays usable
        // because it refers to a place in the graph, not to an address; the local scene must not
        // be used after this.
        c.game.scene = c.executor.engine->scenes.add(std::move(scene));
        c.game.character_manager.emplace();
        c.game.character_manager->assets.model = soldier_fixture::soldier_model();
        c.game.game_state = GameState::MainMenu;
    }
    // Looks the scene up by handle on each call, so no reference into the engine's container is
    // kept between passes.
    quarn::Scene& scene() { return c.executor.engine->scenes[c.game.scene]; }
    quarn::Graph& graph() { return scene().graph; }
    const quarn::Transform& camera() { return graph()[c.game.camera].base().local_transform(); }
};

TEST_F(MenuScene, BuildsTheSetBorrowsTheCameraAndTearsItAllDown) {
    // The baseline already includes the camera. Teardown has to return to exactly this count.
    const std::size_t before = graph().pool().alive_count();
    quarn::log::Capture log;
    c.pass();
    ASSERT_TRUE(c.game.menu_scene_built);
    // The order of this list matters to the checks below: 0 to 2 are the meshes, 3 to 5 the
    // directional lights and 6 the point light. The soldier is held separately in menu_character.
    ASSERT_EQ(c.game.menu_scene_nodes.size(), 7u);
    const char* names[] = {"MenuFloor",    "MenuBackdrop", "MenuSideWall",    "MenuKeyLight",
                           "MenuFillLight", "MenuRimLight", "MenuBackdropGlow"};
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_EQ(graph()[c.game.menu_scene_nodes[i]].base().name().view(), names[i]);
    ASSERT_TRUE(c.game.menu_character.has_value());
    EXPECT_TRUE(log.contains("Built 3D home-menu scene (idle soldier)"));

    // Each mesh its own standard material in its colour, placed and scaled.
    struct Piece {
        glm::vec3 position, scale;
        quarn::Color color;
    };
    const Piece pieces[] = {{{0, -0.1f, 0}, {80, 0.2f, 80}, {45, 46, 54, 255}},
                            {{0, 6, -6}, {220, 90, 0.4f}, {22, 24, 32, 255}},
                            {{-7.5f, 6, -14}, {0.4f, 90, 90}, {30, 33, 42, 255}}};
    std::vector<quarn::MaterialResource> materials;
    for (std::size_t i = 0; i < 3; ++i) {
        const quarn::Node& node = graph()[c.game.menu_scene_nodes[i]];
        EXPECT_EQ(*node.base().local_transform().position(), pieces[i].position);
        EXPECT_EQ(*node.base().local_transform().scale(), pieces[i].scale);
        const auto* mesh = node.cast<quarn::Mesh>();
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->render_path(), quarn::RenderPath::Deferred);
        ASSERT_EQ(mesh->surfaces().size(), 1u);
        const quarn::MaterialResource& material = mesh->surfaces()[0].material.get();
        auto data = material.data();
        // The shader is the shared built-in one, compared by its id, while the materials around it
        // are separate.
        EXPECT_EQ(data->shader().resource_uuid(), quarn::built_ins::standard_shader().resource_uuid());
        EXPECT_EQ(*data->property("properties", "diffuseColor"), quarn::MaterialValue(pieces[i].color));
        // Compared with the pieces already seen, so no two share a material; with a shared one,
        // colouring the floor would also recolour a wall.
        for (const auto& other : materials) EXPECT_NE(material, other);
        materials.push_back(material);
    }
    // Directional lights turn +Y onto their direction.
    const glm::vec3 directions[] = {{-0.35f, -0.55f, -0.75f}, {0.65f, -0.2f, -0.6f}, {0.2f, -0.35f, 0.9f}};
    const float intensities[] = {32, 10, 52};
    for (std::size_t i = 0; i < 3; ++i) {
        const quarn::Node& node = graph()[c.game.menu_scene_nodes[3 + i]];
        const auto* light = node.cast<quarn::DirectionalLight>();
        ASSERT_NE(light, nullptr);
        const glm::vec3 up = *node.base().local_transform().rotation() * glm::vec3(0, 1, 0);
        // The listed directions are not unit length; the first is about 0.994 long. They are
        // normalised because a rotated unit axis can only match a unit vector.
        const glm::vec3 d = glm::normalize(directions[i]);
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(up[a], d[a], 1e-5f);
        EXPECT_FLOAT_EQ(*light->base_light.intensity, intensities[i]);
    }
    const auto* glow = graph()[c.game.menu_scene_nodes[6]].cast<quarn::PointLight>();
    ASSERT_NE(glow, nullptr);
    EXPECT_FLOAT_EQ(*glow->radius, 16.0f);
    EXPECT_EQ(*glow->base_light.color, (quarn::Color{255, 226, 190, 255}));
    EXPECT_EQ(*graph()[c.game.menu_scene_nodes[6]].base().local_transform().position(), glm::vec3(1.1f, 2.0f, -3.2f));
    // The soldier stands frozen.
    const auto* player = graph()[c.game.menu_character->animation_player].cast<quarn::AnimationPlayer>();
    ASSERT_NE(player, nullptr);
    // Speed zero on each clip holds the pose, so the soldier does not move however long the menu
    // stays open.
    for (const auto& [handle, clip] : player->animations->pairs()) {
        EXPECT_EQ(clip.speed(), 0.0f);
    }
    // Camera and light while the set exists.
    EXPECT_EQ(*camera().position(), glm::vec3(0, 1.15f, 2.7f));
    // Just w and y are compared. Their squares add up to about 0.9997, so little is left for a
    // tilt in x and z. A quaternion and its negative describe the same turn, so these checks also
    // pin the sign.
    const glm::quat look = *camera().rotation();
    EXPECT_NEAR(look.w, -0.26426598f, 1e-7f);
    EXPECT_NEAR(look.y, 0.9643183f, 1e-7f);
    EXPECT_EQ(scene().rendering_options->ambient_lighting_color, (quarn::Color{140, 148, 180, 255}));
    EXPECT_EQ(scene().rendering_options->environment_lighting_source, quarn::EnvironmentLightingSource::AmbientColor);
    // The menu's full background must be transparent while the set exists, or it would cover the
    // 3D picture.
    EXPECT_EQ(std::get<quarn::BorderWidget>(c.widget(c.game.menu_background).kind).fill.a, 0);

    // Into the settings menu: everything goes, camera and light come back.
    const auto nodes = c.game.menu_scene_nodes;
    c.game.game_state = GameState::SettingsMenu;
    c.pass();
    EXPECT_FALSE(c.game.menu_scene_built);
    EXPECT_FALSE(c.game.menu_character.has_value());
    for (auto h : nodes) EXPECT_FALSE(graph().is_valid_handle(h));
    // The total also covers the soldier's nodes, which are not among the seven handles checked
    // above.
    EXPECT_EQ(graph().pool().alive_count(), before);
    EXPECT_EQ(*camera().position(), glm::vec3(0, 101.8f, 0));
    EXPECT_EQ(*camera().rotation(), glm::quat(1, 0, 0, 0));
    EXPECT_EQ(scene().rendering_options->ambient_lighting_color, (quarn::Color{150, 150, 155, 255}));
    EXPECT_EQ(scene().rendering_options->environment_lighting_brightness, 1.0f);
    EXPECT_TRUE(log.contains("Tore down 3D home-menu scene"));

    // Back to the main menu: a fresh set; a node removed by someone else is
    // skipped at teardown.
    c.game.game_state = GameState::MainMenu;
    c.pass();
    ASSERT_TRUE(c.game.menu_scene_built);
    // The second set must have new handles, so one kept from the first set cannot be mistaken for
    // a live node.
    EXPECT_NE(c.game.menu_scene_nodes, nodes);
    // The floor goes behind the menu's back, so its handle in the list is stale when the teardown
    // reaches it. The count below must still come out even.
    graph().remove_node(c.game.menu_scene_nodes[0]);
    c.game.game_state = GameState::ServerBrowser;
    c.pass();
    EXPECT_EQ(graph().pool().alive_count(), before);
}

// A match dropped by the menu or by a silent server leaves the menu with no
// HUD widget of it, the set over a hidden (still loaded) map, and the map
// back in sight once the set goes.
struct DroppedMatch {
    MenuClient c;
    // Same preparation as the fixture above, but as a plain object, so each case in the loop can
    // start from a fresh client and scene.
    DroppedMatch() {
        quarn::Scene scene = quarn::Scene::create();
        c.game.camera = quarn::CameraBuilder(quarn::BaseBuilder()).build(scene.graph);
        c.game.scene = c.executor.engine->scenes.add(std::move(scene));
        c.game.character_manager.emplace();
        c.game.character_manager->assets.model = soldier_fixture::soldier_model();
    }
    quarn::Graph& graph() { return c.executor.engine->scenes[c.game.scene].graph; }
};

TEST(MenuSceneDrop, ADroppedConnectionTakesTheHudAndHidesTheMapUnderTheSet) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing: all they touch
        // is reached through the argument.
        void (*drop)(DroppedMatch&);
    };
    const Case cases[] = {
        {"DISCONNECT in the menu",
         [](DroppedMatch& t) {
             // The menu is opened over a running match: the state changes while the connection is
             // still up, and the drop comes from the key presses.
             t.c.game.game_state = GameState::MainMenu;
             t.c.game.main_menu_selection = client::MainMenuOption::Disconnect;
             for (int press = 0; press < 2; ++press) t.c.game.route_menu_key_input(quarn::KeyCode::Enter, true);
         }},
        {"server silent past the time-out",
         [](DroppedMatch& t) {
             // Moves the fixture's clock on instead of waiting. It works because the connection
             // below is made with this same clock, and the server has sent nothing in between.
             t.c.fixture.clock.time += std::chrono::seconds(6);
             auto context = t.c.context();
             ASSERT_TRUE(t.c.game.run_timeout_phase(context));
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        DroppedMatch t;
        client::Game& g = t.c.game;
        const auto map = quarn::PivotBuilder(quarn::BaseBuilder().with_name("map")).build(t.graph());
        g.map_root = map;
        client_test_support::FakeServer server;
        client::ConnectRequest request;
        request.server_address = server.address();
        request.player_name = "Alice";
        // value() throws if the connection cannot be made, so the case stops here and does not go
        // on without a network.
        g.network = client::NetworkClient::connect(request, t.c.fixture.clock).value();
        g.game_state = GameState::Playing;
        client::game_hud::create_hud(g, t.c.ui());
        // The HUD is built by a direct call and not by a pass, so the flag is set by hand to
        // match.
        g.hud_created = true;
        // A fire still burning when the connection goes.
        client::FireZone fire;
        fire.tiles.push_back(client::FireTile{});
        fire.tiles.back().handle = quarn::PivotBuilder(quarn::BaseBuilder().with_name("flame")).build(t.graph());
        // The handle is copied out before the zone is moved into the game's list, and it is still
        // needed once that list has been emptied.
        const auto flame = fire.tiles.back().handle;
        g.fire_zones.push_back(std::move(fire));
        t.c.settle();
        const std::vector<client::WidgetHandle> hud = g.hud_handles;
        // Without this the loop over the old handles below could pass by having nothing to check.
        ASSERT_FALSE(hud.empty());

        k.drop(t);
        // The connection is gone and the state changed as soon as the drop returns, before a menu
        // pass has run. The pass that follows then builds the set.
        ASSERT_FALSE(g.network);
        EXPECT_EQ(g.game_state, GameState::MainMenu);
        t.c.pass();
        EXPECT_FALSE(g.hud_created);
        for (client::WidgetHandle h : hud) EXPECT_EQ(t.c.ui().tree().get(h), nullptr);
        EXPECT_TRUE(g.hud_handles.empty());
        EXPECT_TRUE(g.fire_zones.empty());
        // Emptying the list of zones is not enough: the flame's node must leave the graph too, or
        // it would go on burning behind the menu.
        EXPECT_FALSE(t.graph().is_valid_handle(flame));
        ASSERT_TRUE(g.menu_scene_built);
        // The map has to survive as a node and merely be hidden, since the last step expects the
        // same handle to become visible again.
        ASSERT_TRUE(t.graph().is_valid_handle(map));
        EXPECT_FALSE(t.graph()[map].base().visibility());

        // Leaving the main menu takes the set down, and that same pass must show the map again.
        g.game_state = GameState::ServerBrowser;
        t.c.pass();
        EXPECT_FALSE(g.menu_scene_built);
        EXPECT_TRUE(t.graph()[map].base().visibility());
    }
}

}  // namespace menu_scene_test
