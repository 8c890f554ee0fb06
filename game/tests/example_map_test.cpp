// The generated example map loaded headless, as the server loads it.
#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "game/game_state.hpp"
#include "game/glass.hpp"
#include "game/player.hpp"
#include "game/scene_loader.hpp"
#include "game/scene_util.hpp"
#include "game/tests/map_fixture.hpp"

namespace example_map_test {

const char* const kMap = "data/maps/_tests/example_map/map_baked.glb";
const char* const kHarbor = "data/maps/harbor/map_baked.glb";

// Owns the temporary folder for the registry together with the map loaded through it. The folder
// is declared first, so it exists before the constructor body uses its path and is destroyed after
// the map.
struct Loaded {
    map_fixture::TempFolder registry{"example_map"};
    map_fixture::LoadedMap map;

    explicit Loaded(const char* path = kMap) {
        auto hub = map_fixture::headless_hub(registry.path());
        map.handles = game::scene_loader::load_map_into(map.scene, *hub, path);
        map.update();
    }
};

TEST(ExampleMapLoad, EveryRoleOfTheGeneratedMapIsThere) {
    // The map path is relative, so the result depends on the working directory, which the failure
    // text prints. Asserting here ends the test before the loader gets a path that does not exist.
    ASSERT_TRUE(std::filesystem::exists(kMap)) << "no generated data in " << std::filesystem::current_path();
    Loaded loaded;
    const map_fixture::LoadedMap& map = loaded.map;
    const game::LoadedMapHandles& h = map.handles;

    // The later window of each wall is walked first, the depot before the
    // warehouse.
    EXPECT_EQ((std::vector<std::string>{"glass_window_breakable_depot_2", "glass_window_breakable_depot_1",
                                        "glass_window_breakable_warehouse_2", "glass_window_breakable_warehouse_1"}),
              h.glass_window_breakable_raw_names);
    // Building the registry stops on lists of unequal length and on boxes too thick for a pane, so
    // reaching a count of four also shows that the windows have usable shapes.
    EXPECT_EQ(4u, game::GlassRegistry::from_loaded_handles(h).panes.size());

    std::vector<std::string> spawns;
    for (auto s : h.spawn_nodes) spawns.push_back(map.name_of(s));
    // Sorted because only the set of names matters here, unlike the window names above, which are
    // compared in the order the loader lists them.
    std::sort(spawns.begin(), spawns.end());
    EXPECT_EQ((std::vector<std::string>{"spawn_blue_1", "spawn_blue_2", "spawn_blue_3", "spawn_blue_4", "spawn_blue_5",
                                        "spawn_red_1", "spawn_red_2", "spawn_red_3", "spawn_red_4", "spawn_red_5"}),
              spawns);

    std::vector<std::string> callouts;
    for (const auto& a : h.area_callouts) callouts.push_back(a.callout);
    std::sort(callouts.begin(), callouts.end());
    EXPECT_EQ((std::vector<std::string>{"A_Site", "B_Site", "Depot", "East_Base", "Long", "Mid", "North_Connector",
                                        "Short", "South_Connector", "Warehouse", "West_Base"}),
              callouts);

    EXPECT_EQ("BombZoneRedCollision", map.body_of(h.bomb_zone_red_collider));
    EXPECT_EQ("BombZoneBlueCollision", map.body_of(h.bomb_zone_blue_collider));
    // The count is asserted, not just expected, because the next line indexes the first element.
    ASSERT_EQ(1u, h.kill_zone_colliders.size());
    EXPECT_EQ("KillZoneCollision", map.body_of(h.kill_zone_colliders[0]));
    EXPECT_EQ("InvisibleCollision", map.body_of(h.invisible_collider));
    EXPECT_EQ(0u, h.untagged_collision_mesh_count);

    std::vector<std::string> wallbang;
    // The names keep the order of the static bodies and are not sorted, so the comparison below
    // also fixes the order in which the loader lists them.
    for (auto b : h.static_bodies)
        if (map.name_of(b).starts_with("Wallbang_")) wallbang.push_back(map.name_of(b));
    EXPECT_EQ((std::vector<std::string>{"Wallbang_wood_75", "Wallbang_metal_200", "Wallbang_cardboard_400"}), wallbang);
    EXPECT_EQ(3u, h.wallbang_softness.size());

    // Standing on either site deck (1 m up) is standing in its zone; the
    // middle of the map is in neither.
    struct Spot {
        game::WorldPos at;
        bool red, blue;
    };
    // The x values -29, 29 and 0 differ, so the streamed x alone tells which spot failed. Each
    // spot is tested against both zones, which also catches a zone that reaches too far.
    const Spot spots[] = {{{-29, 1, -30}, true, false}, {{29, 1, 30}, false, true}, {{0, 0, 3}, false, false}};
    for (const Spot& s : spots) {
        EXPECT_EQ(s.red,
                  game::scene_util::check_if_position_on_zone_collider(map.graph(), s.at, h.bomb_zone_red_collider))
            << s.at.x;
        EXPECT_EQ(s.blue,
                  game::scene_util::check_if_position_on_zone_collider(map.graph(), s.at, h.bomb_zone_blue_collider))
            << s.at.x;
    }
}

// Both shipped maps as the server loads them: from no start point does an
// eye, crouched or standing, see an eye on any start point of the other team,
// so no round opens on a shot from base to base.
TEST(ShippedMapSpawns, NoStartPointsEyeSeesAnEyeOfTheOtherTeamsStartPoints) {
    // Crouched, a bot's (0.1 m under the player's) and standing.
    const float eyes[] = {game::player::player_height(1.0f), game::player::STANDING_HEIGHT - 0.1f,
                          game::player::STANDING_HEIGHT};
    for (const char* path : {kMap, kHarbor}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(std::filesystem::exists(path)) << "no generated data in " << std::filesystem::current_path();
        // The same file is read twice: here for the geometry that can block a ray, and below
        // through GameState for the start points it derives from the node names.
        const Loaded loaded(path);
        const auto spawns = game::game_state::GameState::new_with_map(path);
        // With either list empty the loops below would run no checks and the test would pass
        // without having tested anything.
        ASSERT_FALSE(spawns.red_spawns.empty());
        ASSERT_FALSE(spawns.blue_spawns.empty());
        for (const auto& red : spawns.red_spawns)
            for (const auto& blue : spawns.blue_spawns)
                for (float red_eye : eyes)
                    for (float blue_eye : eyes) {
                        const glm::vec3 from = glm::vec3(red.position) + glm::vec3(0, red_eye, 0);
                        const glm::vec3 to = glm::vec3(blue.position) + glm::vec3(0, blue_eye, 0);
                        // The direction is a unit vector and the ray ends at the other eye, so a
                        // wall behind the blue player does not count as cover. Three eye heights a
                        // side make nine rays per pair of start points; five points against five
                        // would be 225 rays.
                        EXPECT_TRUE(game::scene_util::raycast_scene_blocked(
                            loaded.map.graph(), game::WorldPos(from), game::WorldVec(glm::normalize(to - from)),
                            glm::distance(from, to)))
                            << "red (" << red.position.x << ", " << red.position.z << ") at " << red_eye
                            << " m sees blue (" << blue.position.x << ", " << blue.position.z << ") at " << blue_eye
                            << " m";
                    }
    }
}

}  // namespace example_map_test
