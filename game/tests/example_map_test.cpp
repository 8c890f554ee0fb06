// The generated example map loaded headless, as the server loads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "game/glass.hpp"
#include "game/scene_loader.hpp"
#include "game/scene_util.hpp"
#include "game/tests/map_fixture.hpp"

namespace example_map_test {

const char* const kMap = "data/maps/_tests/example_map/map_baked.glb";

struct Loaded {
    map_fixture::TempFolder registry{"example_map"};
    map_fixture::LoadedMap map;

    Loaded() {
        auto hub = map_fixture::headless_hub(registry.path());
        map.handles = game::scene_loader::load_map_into(map.scene, *hub, kMap);
        map.update();
    }
};

TEST(ExampleMapLoad, EveryRoleOfTheGeneratedMapIsThere) {
    ASSERT_TRUE(std::filesystem::exists(kMap)) << "no generated data in " << std::filesystem::current_path();
    Loaded loaded;
    const map_fixture::LoadedMap& map = loaded.map;
    const game::LoadedMapHandles& h = map.handles;

    // The later window of each wall is walked first, the depot before the
    // warehouse.
    EXPECT_EQ((std::vector<std::string>{"glass_window_breakable_depot_2", "glass_window_breakable_depot_1",
                                        "glass_window_breakable_warehouse_2", "glass_window_breakable_warehouse_1"}),
              h.glass_window_breakable_raw_names);
    EXPECT_EQ(4u, game::GlassRegistry::from_loaded_handles(h).panes.size());

    std::vector<std::string> spawns;
    for (auto s : h.spawn_nodes) spawns.push_back(map.name_of(s));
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
    ASSERT_EQ(1u, h.kill_zone_colliders.size());
    EXPECT_EQ("KillZoneCollision", map.body_of(h.kill_zone_colliders[0]));
    EXPECT_EQ("InvisibleCollision", map.body_of(h.invisible_collider));
    EXPECT_EQ(0u, h.untagged_collision_mesh_count);

    std::vector<std::string> wallbang;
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

}  // namespace example_map_test
