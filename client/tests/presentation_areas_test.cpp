// The map's callout areas: their names, which one holds a position, the
// current place each frame and the developer wireframe of their boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "client/game_hud/hud_build.hpp"
#include "client/presentation/area_callouts.hpp"
#include "client/presentation/area_overlay.hpp"
#include "client/tests/support/presentation_frame.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/executor.hpp"
#include "engine/core/user_interfaces.hpp"
#include "engine/resource/model.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/mesh/surface.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "foundation/log/log.hpp"

namespace client {
namespace {

using areas::Area;
using game::scene_loader::AreaCallout;

// Follows callout areas from the loader's boxes to the HUD line. from_loader turns them into Area
// entries, resolve_callout picks the one holding a point, and a frame stores the result for the
// local player in current_area. AreaFrame runs such frames and finds wireframe nodes in the graph
// by name, so the overlay tests compare the scene itself with the game's handle list. The last
// tests cover a map change, a real map load and the text shown for the viewed player. Some cases
// pass box() a min above its max to get an inverted box.
quarn::BoundingBox box(glm::vec3 min, glm::vec3 max) { return quarn::BoundingBox::from_min_max(min, max); }

TEST(AreaCallouts, LoaderCalloutsBecomeSpacedNamesWithVolumes) {
    // The volume is the product of the sides, 2 * 3 * 4 = 24 for the first box. The last one has
    // an X side of 0 - 1 = -1, and its volume must come out as 0, not negative.
    const AreaCallout loader[] = {{"long_a", box({0, 0, 0}, {2, 3, 4})},
                                  {"b__site", box({0, 0, 0}, {1, 1, 1})},
                                  {"inverted", box({1, 0, 0}, {0, 1, 1})}};
    const std::vector<Area> got = areas::from_loader(loader);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], (Area{"long a", loader[0].aabb, 24.0f}));
    // Each underscore becomes its own space, so two in a row stay two spaces.
    EXPECT_EQ(got[1].callout, "b  site");
    EXPECT_EQ(got[2].volume, 0.0f);
}

TEST(AreaCallouts, TheSmallestHoldingBoxWinsAndTheEarliestOfEqualOnes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Area mid{"mid", box({0, 0, 0}, {10, 10, 10}), 1000.0f};
    const Area window{"window", box({2, 2, 2}, {3, 3, 3}), 1.0f};
    const Area twin_a{"twin a", box({20, 0, 0}, {21, 1, 1}), 1.0f};
    const Area twin_b{"twin b", box({20, 0, 0}, {21, 1, 1}), 1.0f};
    // Volume 0 would beat every other area if this box could hold a point, but no x is both at
    // least 31 and at most 30.
    const Area inverted{"inverted", box({31, 0, 0}, {30, 1, 1}), 0.0f};
    const struct {
        const char* what;
        std::vector<Area> areas;
        glm::vec3 at;
        std::optional<std::string> want;
    } cases[] = {
        {"inside the big box only", {mid, window}, {5, 5, 5}, "mid"},
        {"small inside big, big listed first", {mid, window}, {2.5f, 2.5f, 2.5f}, "window"},
        {"small inside big, small listed first", {window, mid}, {2.5f, 2.5f, 2.5f}, "window"},
        {"on a face", {mid}, {10, 5, 5}, "mid"},
        {"on a corner", {mid}, {0, 0, 0}, "mid"},
        {"equal volumes: the earlier", {twin_a, twin_b}, {20.5f, 0.5f, 0.5f}, "twin a"},
        {"equal volumes the other way", {twin_b, twin_a}, {20.5f, 0.5f, 0.5f}, "twin b"},
        {"an inverted box holds nothing", {inverted}, {30.5f, 0.5f, 0.5f}, std::nullopt},
        {"a NaN coordinate is in no box", {mid}, {nan, 5, 5}, std::nullopt},
        {"outside every box", {mid, window}, {11, 5, 5}, std::nullopt},
        {"no areas", {}, {0, 0, 0}, std::nullopt},
    };
    // The volumes in the table are set by hand, since the lookup compares the stored volume. Faces
    // count as inside: x = 10 still lies in the box from 0 to 10. A NaN fails every comparison, so
    // it lies in no box.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(areas::resolve_callout(c.at, c.areas), c.want);
    }
}

TEST(AreaWireframe, EachEdgeIsASquareBeamAroundIt) {
    // Along X the reference axis is Y; along Y it is X.
    const struct {
        glm::vec3 a, b;
        // The expected corners[0]: 0.01 off A along each of the two axes across the edge. The
        // third case is an edge of zero length, which must still give finite offsets, although
        // normalising a zero vector would give NaN.
        glm::vec3 first;
    } cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, -0.01f, 0.01f}},
        {{0, 0, 0}, {0, 1, 0}, {-0.01f, 0, -0.01f}},
        {{0, 0, 0}, {0, 0, 0}, {0.01f, 0.01f, 0}},
    };
    for (const auto& c : cases) {
        const auto corners = game_areas::beam_corners(c.a, c.b);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(corners[0][i], c.first[i], 1e-6f) << i;
        // The four around B repeat the four around A, moved by B - A.
        for (int k = 0; k < 4; ++k) {
            const glm::vec3 moved = corners[k + 4] - corners[k];
            EXPECT_NEAR(glm::length(moved - (c.b - c.a)), 0.0f, 1e-6f);
            // Offsets of 0.01 on two perpendicular axes put each corner 0.01 * sqrt(2), about
            // 0.0141, from the edge's end.
            EXPECT_NEAR(glm::length(corners[k] - c.a), 0.01f * std::sqrt(2.0f), 1e-6f);
        }
    }
    std::vector<quarn::StaticVertex> vertices;
    std::vector<quarn::TriangleDefinition> triangles;
    game_areas::append_box_wireframe(box({0, 0, 0}, {1, 2, 3}), vertices, triangles);
    // A box has 12 edges. Each beam has 8 corners and 6 faces of 2 triangles: 12 * 8 = 96 vertices
    // and 12 * 12 = 144 triangles.
    ASSERT_EQ(vertices.size(), 96u);
    ASSERT_EQ(triangles.size(), 144u);
    // The first edge runs from corner 0 to corner 1; the third beam from 2 to 3.
    EXPECT_EQ(triangles[0].indices, (std::array<std::uint32_t, 3>{0, 1, 5}));
    // The first beam's last triangle uses only vertices 4 to 7, the ring around B, so it belongs
    // to the far end cap.
    EXPECT_EQ(triangles[11].indices, (std::array<std::uint32_t, 3>{4, 7, 6}));
    // Triangle 12 opens the second beam and repeats the first one's pattern shifted by 8 vertices:
    // {0, 1, 5} becomes {8, 9, 13}.
    EXPECT_EQ(triangles[12].indices, (std::array<std::uint32_t, 3>{8, 9, 13}));
    // Vertex 16 = 2 * 8 is the third beam's first, so it sits beside box corner 2 at (1, 2, 0).
    EXPECT_NEAR(glm::length(vertices[16].position - glm::vec3(1, 2, 0)), 0.01f * std::sqrt(2.0f), 1e-6f);
    for (const auto& v : vertices) EXPECT_EQ(v.tex_coord, glm::vec2(0.0f));
}

struct AreaFrame : presentation_test::PresentationFrame, ::testing::Test {
    std::vector<quarn::PoolHandle<quarn::Node>> wireframes() {
        std::vector<quarn::PoolHandle<quarn::Node>> out;
        auto& pool = graph().pool();
        for (std::uint32_t i = 0; i < pool.record_count(); ++i) {
            const auto h = pool.handle_from_index(i);
            // An index without a live node gives a none handle, which has to be skipped before the
            // graph is indexed with it.
            if (!h.is_none() && graph()[h].base().name().view() == "AreaWireframe") out.push_back(h);
        }
        return out;
    }
};

TEST_F(AreaFrame, TheCalloutIsLookedUpAboveTheFeet) {
    // The lookup point is 0.9 above the feet and the box spans y 0.8 to 3. Feet at 0 give 0.9 and
    // at 2.0 give 2.9, both inside; -0.2 gives 0.7 and 2.2 gives 3.1, both outside.
    game.areas = {Area{"catwalk", box({-1, 0.8f, -1}, {1, 3, 1}), 8.8f}};
    const struct {
        float feet_y;
        std::optional<std::string> want;
    } cases[] = {{0.0f, "catwalk"}, {-0.2f, std::nullopt}, {2.0f, "catwalk"}, {2.2f, std::nullopt}};
    for (const auto& c : cases) {
        // A leftover value makes the outside cases fail if the frame merely leaves the field alone
        // instead of clearing it.
        game.current_area = "stale";
        game.player.state.position = game::WorldPos(0.0f, c.feet_y, 0.0f);
        frame();
        EXPECT_EQ(game.current_area, c.want) << c.feet_y;
    }
}

TEST_F(AreaFrame, TheOverlayIsBuiltOnceAndTornDownOnce) {
    quarn::log::Capture log;
    game.settings.area_color = {10, 20, 30, 40};
    game.area_overlay_visible = true;
    frame();  // No areas: nothing is built and nothing logged, frame after frame.
    frame();
    EXPECT_TRUE(wireframes().empty());
    EXPECT_FALSE(log.contains("Area overlay"));

    // The overlay is already switched on, so areas arriving later are enough for the next frame to
    // build it.
    game.areas = areas::from_loader(std::vector<AreaCallout>{
        {"a", box({0, 0, 0}, {1, 1, 1})}, {"b", box({2, 0, 0}, {3, 1, 1})}, {"c", box({4, 0, 0}, {6, 2, 1})}});
    frame();
    frame();
    EXPECT_EQ(log.count("Area overlay built: 3 wireframe(s) at color [10,20,30,40]"), 1u);
    const auto built = wireframes();
    ASSERT_EQ(built.size(), 3u);
    // Also compares the order: the stored handles must match the nodes as found by rising pool
    // index.
    EXPECT_EQ(game.area_overlay_handles, built);
    for (const auto h : built) {
        const auto& mesh = *graph()[h].cast<quarn::Mesh>();
        ASSERT_EQ(mesh.surfaces().size(), 1u);
        const auto data = mesh.surfaces()[0].data->data();
        EXPECT_EQ(data->vertex_buffer().vertex_count(), 96u);
        EXPECT_EQ(data->geometry_buffer().size(), 144u);
        EXPECT_EQ(graph()[h].base().parent(), graph().root());
    }

    // One node already gone (removed elsewhere) does not stop the teardown.
    graph().remove_node(built[1]);
    game.area_overlay_visible = false;
    frame();
    // A second hidden frame, so that the count below shows the teardown is logged once and not per
    // frame.
    frame();
    EXPECT_TRUE(wireframes().empty());
    EXPECT_TRUE(game.area_overlay_handles.empty());
    EXPECT_EQ(log.count("Area overlay torn down"), 1u);
}

TEST_F(AreaFrame, ANewMapRemovesTheOverlayAndForgetsThePlace) {
    game.areas = areas::from_loader(std::vector<AreaCallout>{{"old", box({-5, -5, -5}, {5, 5, 5})}});
    game.area_overlay_visible = true;
    frame();
    ASSERT_EQ(wireframes().size(), 1u);
    ASSERT_EQ(game.current_area, "old");

    const std::vector<AreaCallout> next{{"new_place", box({0, 0, 0}, {1, 1, 1})}};
    // No frame runs after this call, so the call itself must remove the nodes and clear the place.
    // It also switches the overlay off, and the new names go through the same underscore
    // replacement.
    game_areas::take_map_areas(game, graph(), next);
    EXPECT_TRUE(wireframes().empty());
    EXPECT_TRUE(game.area_overlay_handles.empty());
    EXPECT_FALSE(game.area_overlay_visible);
    EXPECT_EQ(game.current_area, std::nullopt);
    ASSERT_EQ(game.areas.size(), 1u);
    EXPECT_EQ(game.areas[0].callout, "new place");
}

TEST(AreaMapLoad, TheExampleMapsCalloutsComeWithItsLoad) {
    namespace fs = std::filesystem;
    game_test_support::GameFixture fixture;
    fs::create_directory("data");
    // Links the entries one by one into a real data folder, so the relative map path below
    // resolves from the current directory.
    for (const auto& entry : fs::directory_iterator(fs::path(CLIENT_APP_PATH).parent_path() / "data"))
        fs::create_directory_symlink(entry.path(), "data" / entry.path().filename());
    quarn::Executor executor = quarn::Executor::from_params(nullptr, quarn::GraphicsContextParams{});
    const std::string path = "data/maps/_tests/example_map/map_baked.glb";
    ClientConfig config;
    config.map_path = path;
    Game game = fixture.build(config);
    game.scene = executor.engine->scenes.add(quarn::Scene::create());
    quarn::Graph& graph = executor.engine->scenes[game.scene].graph;
    // The last map's overlay and place go with the load.
    game.area_overlay_visible = true;
    // A plain pivot serves as the old overlay: the teardown goes by the stored handles, not by
    // node name or type.
    game.area_overlay_handles = {quarn::PivotBuilder(quarn::BaseBuilder()).build(graph)};
    game.current_area = "old";
    game.pending_map_load = executor.engine->resource_manager->request<quarn::Model>(path);
    // Blocks until the model has loaded, so that finishing the load has a completed request to
    // work with.
    game.pending_map_load->wait();
    game.finish_map_load_for_client(executor.engine->scenes, *executor.engine->resource_manager, path);

    EXPECT_FALSE(game.area_overlay_visible);
    EXPECT_TRUE(game.area_overlay_handles.empty());
    EXPECT_EQ(game.current_area, std::nullopt);
    std::vector<std::string> names;
    for (const Area& a : game.areas) names.push_back(a.callout);
    EXPECT_NE(std::find(names.begin(), names.end(), "West Base"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "B Site"), names.end());
    EXPECT_EQ(areas::resolve_callout({0, 0.9f, 0}, game.areas), "Mid");
}

TEST(AreaHudLine, TheViewedPlayersPlaceIsShown) {
    game_test_support::GameFixture fixture;
    Game game = fixture.build(ClientConfig{});
    quarn::UiContext ui{glm::vec2(1280, 720)};
    game_hud::create_hud(game, ui);
    // Followed from feet at y 0, the point is 0.9 and inside the box's 0.5 to 3; from 2.5 it is
    // 3.4 and above it.
    game.areas = areas::from_loader(std::vector<AreaCallout>{{"long_a", box({9, 0.5f, 9}, {11, 3, 11})}});
    game.remote_players[game::PlayerId{7}].position = game::WorldPos(10.0f, 0.0f, 10.0f);
    game.remote_players[game::PlayerId{7}].health = 100.0f;
    game.remote_players[game::PlayerId{7}].is_alive = true;
    const auto shown = [&] {
        game_hud::update_hud_content(game, ui, 0.016f);
        // The new text reaches the widget through the UI's message queue, so the queue must be
        // drained before the widget is read.
        while (ui.poll_message()) {
        }
        return std::get<quarn::TextWidget>(ui.tree().get(game.area_callout_text)->kind).text;
    };
    // The local player: the step's current place.
    game.player.state.is_alive = true;
    // No area is called "mid", so this text can only come from current_area and not from a fresh
    // lookup.
    game.current_area = "mid";
    EXPECT_EQ(shown(), "mid");
    // A followed player: looked up 0.9 m above his feet.
    game.player.state.is_alive = false;
    game.spectator_mode = SpectatorMode::FollowPlayer;
    game.spectated_player_id = game::PlayerId{7};
    // current_area still says "mid", so this shows that the followed player's own position is
    // used.
    EXPECT_EQ(shown(), "long a");
    game.remote_players[game::PlayerId{7}].position = game::WorldPos(10.0f, 2.5f, 10.0f);
    // Outside every area the line turns empty instead of keeping the last name.
    EXPECT_EQ(shown(), "");
}

}  // namespace
}  // namespace client
