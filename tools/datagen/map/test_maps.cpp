#include "tools/datagen/map/test_maps.hpp"

#include <glm/gtc/constants.hpp>

#include <array>
#include <cmath>
#include <string>

#include "foundation/texture/jpeg_encode.hpp"
#include "tools/datagen/map/map_builder.hpp"

namespace datagen {
namespace {

constexpr float kEast = glm::half_pi<float>();  // yaw that faces +x
constexpr float kWest = -glm::half_pi<float>();

glm::quat yaw_turn(float yaw) { return glm::angleAxis(yaw, glm::vec3(0, 1, 0)); }

// The groups every test map has, and what its maps are made of.
struct TestMap {
    MapBuilder m;
    int ground = m.group("Level_Ground");
    int structures = m.group("Level_Structures");
    int zones = m.group("Level_Zones");
    int markers = m.group("Level_Markers");
    int details = m.group("Level_Details");
    int red_arrow = -1;
    int blue_arrow = -1;

    TestMap() {
        MeshData arrow = box({0.25f, 0.01f, 0.4f}, 1.0f);
        for (auto& p : arrow.positions) p.y += 0.01f;
        red_arrow = m.mesh("Start_Marker_Red", arrow, Look::MarkerRed);
        blue_arrow = m.mesh("Start_Marker_Blue", arrow, Look::MarkerBlue);
    }

    // Start points in the order given: the server hands out the first free
    // one of a team, so the first of each team is where a lone client starts.
    void spawn(const std::string& name, glm::vec3 at, float yaw) {
        const bool red = name.find("red") != std::string::npos;
        m.place(markers, name, red ? red_arrow : blue_arrow, at, yaw_turn(yaw));
    }

    // A floor slab whose top is at `top`.
    void floor(const std::string& name, float x0, float x1, float z0, float z1, float top = 0.0f,
               Look look = Look::Concrete) {
        m.solid(ground, name, {x0, top - 0.5f, z0}, {x1, top, z1}, look);
    }

    void wall(const std::string& name, glm::vec3 lo, glm::vec3 hi, Look look = Look::Concrete) {
        m.solid(structures, name, lo, hi, look);
    }

    void sun(glm::vec3 direction) {
        NodeDesc sun("Sun");
        sun.translation = {0, 40, 0};
        sun.rotation = glm::rotation(glm::vec3(0, 0, -1), glm::normalize(direction));
        sun.extras_json = R"({"sun_angle": 0.0093})";
        m.light(details, sun, {.name = "Sun", .type = LightDesc::Type::Directional, .color = {1.0f, 0.95f, 0.88f},
                               .intensity = 1366.0f, .range = std::nullopt});
    }

    void point_light(const std::string& name, glm::vec3 at, glm::vec3 colour, float intensity, float range) {
        NodeDesc n(name);
        n.translation = at;
        m.light(details, n, {.name = name, .color = colour, .intensity = intensity, .range = range});
    }

    void marker_box(const std::string& name, glm::vec3 lo, glm::vec3 hi) {
        m.marker(markers, {name, (lo + hi) * 0.5f, (hi - lo) * 0.5f});
    }
};

// The surface tags of the impact panels, nearest the far end first: the
// order the impact run turns through them.
constexpr std::array<const char*, 13> kPanelTags = {"concrete", "dirt",  "wood", "glass", "metal",   "steel",    "tile",
                                                    "carpet",   "sand", "mud",  "grass", "foliage", "cardboard"};

Look look_of_tag(std::string_view tag) {
    if (tag == "concrete") return Look::Concrete;
    if (tag == "dirt") return Look::Dirt;
    if (tag == "wood") return Look::Wood;
    if (tag == "glass") return Look::Glass;
    if (tag == "metal") return Look::Metal;
    if (tag == "steel") return Look::Steel;
    if (tag == "tile") return Look::Tile;
    if (tag == "carpet") return Look::Carpet;
    if (tag == "sand") return Look::Sand;
    if (tag == "mud") return Look::Mud;
    if (tag == "grass") return Look::Grass;
    if (tag == "foliage") return Look::Foliage;
    return Look::Cardboard;
}

}  // namespace

// Layout (metres, y up). The lane: spawn_red_0 at (-20, 0, -15) facing +x,
// spawn_red_1 2 m behind it, spawn_blue_0 at (36, 0, -15) facing back, with
// nothing standing between them. Around the lane, each where a run's walk
// from spawn_red_0 takes it:
// - behind the red spawns (-x): the impact panels, 2 m to -z of the spawn
//   line 6 to 18 m back, and a ramp (+z of the panels' sight lines) up to a
//   5 m platform that ends at the west wall;
// - backward and right (-x, +z): a free-standing inside corner;
// - left (-z): the ambience zones along z = -30, a low ceiling at the end of
//   an 18 m walk, and the penetrable panel at (0, 1.5, -40) with a backstop
//   behind it where the blue target's diagonal walk ends;
// - right (+z): the north edge 38 m on, over a kill zone; at x = 4 a pit 10 m
//   deep with a floor;
// - ahead: the wall at x = 44; south-east of the lane a second 10 m drop that
//   ends over a kill zone; between x = 6.5 and 16.5 a rail 1.1 m to -z of the
//   lane.
std::vector<std::uint8_t> build_test_deterministic_glb() {
    TestMap t;
    MapBuilder& m = t.m;

    t.spawn("spawn_red_0", {-20, 0, -15}, kEast);
    t.spawn("spawn_red_1", {-22, 0, -15}, kEast);
    t.spawn("spawn_red_2", {-20, 0, -11}, kEast);
    t.spawn("spawn_red_3", {-22, 0, -11}, kEast);
    t.spawn("spawn_blue_0", {36, 0, -15}, kWest);
    t.spawn("spawn_blue_1", {38, 0, -15}, kWest);
    t.spawn("spawn_blue_2", {36, 0, -11}, kWest);
    t.spawn("spawn_blue_3", {38, 0, -11}, kWest);

    // Ground at y = 0 around two holes: the fall pit (x -5..15, z 5..23) and
    // the south-east drop (x 24..45, z < -30).
    t.floor("material_concrete_floor_west", -66, -5, -46, 23);
    t.floor("material_concrete_floor_centre", -5, 15, -46, 5);
    t.floor("material_concrete_floor_east", 15, 24, -46, 23);
    t.floor("material_concrete_floor_north_east", 24, 45, -30, 23);

    // Boundaries: west and south walls, the wall across the lane at x = 44;
    // the north edge (z = 23) is open over a kill zone.
    t.wall("material_concrete_boundary_west", {-66.5f, -0.5f, -46.5f}, {-66, 8, 23});
    t.wall("material_concrete_boundary_south", {-66.5f, -10.5f, -46.5f}, {45, 4, -46});
    t.wall("material_concrete_lane_end_east", {44, 0, -30}, {45, 4, 23});
    m.solid(t.zones, "kill_zone_north_edge", {-70, -6, 23.5f}, {50, -2, 60}, Look::Volume);
    m.solid(t.zones, "kill_zone_void", {-90, -40, -90}, {90, -39, 90}, Look::Volume);

    // The fall pit: a 10 m drop onto a floor, walled in.
    t.floor("material_dirt_pit_floor", -5, 15, 5, 23, -10, Look::Dirt);
    t.wall("material_concrete_pit_wall_west", {-5.5f, -10.5f, 4.5f}, {-5, 0, 23.5f});
    t.wall("material_concrete_pit_wall_east", {15, -10.5f, 4.5f}, {15.5f, 0, 23.5f});
    t.wall("material_concrete_pit_wall_south", {-5, -10.5f, 4.5f}, {15, 0, 5});
    t.wall("material_concrete_pit_wall_north", {-5, -10.5f, 23}, {15, 0, 23.5f});

    // The south-east drop: a 10 m ledge at z = -30, a floor below up to
    // x = 42 and a kill zone past it.
    t.floor("material_sand_drop_floor", 24, 42, -46, -30, -10, Look::Sand);
    t.wall("material_concrete_drop_ledge", {24, -10.5f, -30.5f}, {45, 0, -30});
    t.wall("material_concrete_drop_wall_west", {23.5f, -10.5f, -46}, {24, 0, -30});
    m.solid(t.zones, "kill_zone_drop_east", {42.5f, -16, -50}, {60, -12, -30.5f}, Look::Volume);

    // Impact panels: panel i stands 2 m to -z of the spawn line, 18 - i m
    // behind spawn_red_0. Each reaches only 4 cm towards the line, less
    // than the sight lines to the farther panels pass it by, and runs 0.3 m
    // back so that a slightly wide shot still lands on it.
    for (std::size_t i = 0; i < kPanelTags.size(); ++i) {
        const float x = -20.0f - (18.0f - static_cast<float>(i));
        const std::string tag = kPanelTags[i];
        t.m.solid(t.structures, "material_" + tag + "_impact_panel", {x - 0.3f, 0, -18.5f}, {x + 0.05f, 2.8f, -16.96f},
                  look_of_tag(tag), 1.0f);
    }

    // The ramp behind the spawns, clear of the panels' sight lines (+z of
    // z = -15.6), rising from x = -24 to a 5 m platform that the west wall
    // ends.
    {
        const MeshData ramp_shape = ramp({10.0f, 2.5f, 1.5f});
        // The wedge rises along +x; a half turn makes it rise towards -x.
        m.shape(t.structures, "material_concrete_ramp_west", ramp_shape, Look::Concrete, {-34, 2.5f, -14.1f},
                yaw_turn(glm::pi<float>()));
        t.wall("material_concrete_ramp_platform", {-66, 0, -15.6f}, {-44, 5, -3.6f});
    }

    // The inside corner: its faces at x = -34.98 and z = -0.02 hold a player
    // (radius 0.4) at (-34.58, -0.42).
    t.wall("material_concrete_corner_west", {-35.38f, 0, -4}, {-34.98f, 3, 0.38f});
    t.wall("material_concrete_corner_north", {-34.98f, 0, -0.02f}, {-31, 3, 0.38f});

    // A rail beside the lane, on the blue start's right, 2 m high so that no
    // hop steps onto it: the hopping player who starts there sways to its
    // right, and the rail's end turns it back onto the lane before it meets
    // the walker from the red start, around x = 8.
    t.wall("material_concrete_lane_rail", {6.5f, 0, -16.4f}, {16.5f, 2.0f, -16.1f});

    // A low ceiling 2 m up over the end of the walk to the left (which ends
    // near z = -30) and the flight of a jump taken there.
    t.wall("material_concrete_low_ceiling", {-23, 2.0f, -40}, {-17, 2.3f, -28});

    // The penetrable panel, and behind it the backstop: a wall and a knee-high
    // stop that hold the blue target's walk on the shooter's sight line.
    t.wall("material_wood_range_panel_wallbang_100", {-3, 0, -40.05f}, {3, 3, -39.95f}, Look::Wood);
    t.wall("material_concrete_range_back", {1.0f, 0, -43.0f}, {16, 3, -42.46f});
    t.wall("material_concrete_range_stop", {1.0f, 0, -42.8f}, {1.6f, 0.8f, -41.5f});

    // Bomb zones: the blue one over the east half of the lane, where the
    // planter's walk ends and the defusers walk; the red one off the lane.
    m.solid(t.zones, "bomb_zone_blue_site_b", {26, -0.2f, -21}, {42, 1.6f, -9}, Look::Volume);
    m.solid(t.zones, "bomb_marker_site_b", {33, 0, -16}, {35, 0.02f, -14}, Look::BombTarget, 2.0f);
    m.solid(t.zones, "bomb_zone_red_site_a", {-44, -0.2f, 8}, {-32, 1.6f, 20}, Look::Volume);
    m.solid(t.zones, "bomb_marker_site_a", {-39, 0, 13}, {-37, 0.02f, 15}, Look::BombTarget, 2.0f);

    // Ambience: the wind everywhere; birds, a room and a fireplace
    // overlapping along z = -30, each around one stop of the walk.
    t.marker_box("ambience_-18_default_outdoor_wind", {-67, -12, -47}, {46, 12, 24});
    t.marker_box("ambience_-12_soft_forest_birds", {-18, 0, -34}, {-9, 5, -26});
    t.marker_box("ambience_-12_soft_indoor_room", {-11, 0, -34}, {-2, 5, -26});
    t.marker_box("ambience_-12_soft_fire_fireplace", {-4, 0, -34}, {5, 5, -26});

    // The material grid ahead and right of the spawn, no collision: rows of
    // plastic, metal and rough paint, smooth to rough from west to east.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 5; ++col) {
            MaterialDesc d;
            d.name = "Grid_R" + std::to_string(row) + "_C" + std::to_string(col);
            d.base_color = row == 1 ? glm::vec4(0.95f, 0.78f, 0.35f, 1) : row == 0 ? glm::vec4(0.8f, 0.1f, 0.1f, 1)
                                                                                    : glm::vec4(0.2f, 0.4f, 0.8f, 1);
            d.metallic = row == 1 ? 1.0f : 0.0f;
            d.roughness = 0.1f + 0.2f * static_cast<float>(col);
            const glm::vec3 c{-8.0f + 2.0f * static_cast<float>(col), 0.6f + 1.2f * static_cast<float>(row), -8.0f};
            m.solid_custom(t.details, "showcase_no_col_r" + std::to_string(row) + "_c" + std::to_string(col),
                           c - glm::vec3(0.4f), c + glm::vec3(0.4f), d);
        }

    t.sun({0.45f, -0.8f, 0.4f});
    m.place(t.details, "sky_dome", m.mesh("Sky_Dome", inner_dome(400.0f, 24, 8), Look::Sky), {0, 0, 0});
    return m.finish();
}

// The Shooter (spawn_red_0) and the Target (spawn_blue_0) face each other
// 8 m apart; each team's second start stands 4 m behind its first, facing
// it. Behind the Target 14 m of open floor up to the wall at x = 18; a wall
// along -z.
std::vector<std::uint8_t> build_test_netcode_glb() {
    TestMap t;
    t.spawn("spawn_red_0", {-4, 0, 0}, kEast);
    t.spawn("spawn_red_1", {-8, 0, 0}, kWest);
    t.spawn("spawn_blue_0", {4, 0, 0}, kWest);
    t.spawn("spawn_blue_1", {8, 0, 0}, kEast);
    t.floor("material_concrete_floor", -30, 18, -8, 12);
    t.wall("material_concrete_wall_east", {18, 0, -9}, {19, 5, 13});
    t.wall("material_concrete_wall_west", {-31, 0, -9}, {-30, 5, 13});
    t.wall("material_concrete_wall_south", {-30, 0, -9}, {18, 5, -8});
    t.wall("material_concrete_wall_north", {-30, 0, 12}, {18, 5, 13});
    t.m.solid(t.zones, "kill_zone_void", {-60, -40, -40}, {60, -39, 40}, Look::Volume);
    t.sun({0.45f, -0.8f, 0.4f});
    return t.m.finish();
}

// A 20 m square room. The start faces +x from (0, 0, 4); test_red hangs
// 2.2 m up about 9.6 m away to the back left, big_cube (5 m tall) stands
// between the walk ahead and that light, and the low sun from the east
// throws the cube's shadow towards the back left. A 5 cm shelf with end
// caps on the west wall.
std::vector<std::uint8_t> build_test_render_glb() {
    TestMap t;
    MapBuilder& m = t.m;
    t.spawn("spawn_red_0", {0, 0, 4}, kEast);
    t.spawn("spawn_blue_0", {0, 0, 4}, kEast);
    t.spawn("spawn_red_1", {-4, 0, 8}, kEast);
    t.spawn("spawn_blue_1", {4, 0, -8}, kWest);
    t.floor("material_concrete_floor", -10, 10, -10, 10);
    // Walls low enough for the sun to reach the start over them; the west
    // one, away from the sun, stands above a jump from the shelf's caps.
    t.wall("material_concrete_wall_east", {10, 0, -10.4f}, {10.4f, 2.5f, 10.4f});
    t.wall("material_concrete_wall_west", {-10.4f, 0, -10.4f}, {-10, 4.0f, 10.4f});
    t.wall("material_concrete_wall_south", {-10, 0, -10.4f}, {10, 2.5f, -10});
    t.wall("material_concrete_wall_north", {-10, 0, 10}, {10, 2.5f, 10.4f});
    // A cap far longer than it is tall along the top of the north wall.
    t.wall("material_steel_wall_cap_north", {-10.4f, 2.5f, 9.95f}, {10.4f, 2.58f, 10.45f}, Look::Steel);
    t.wall("material_concrete_big_cube", {1.5f, 0, -0.2f}, {4.5f, 5, 2.8f});
    t.wall("material_wood_thin_shelf", {-10, 0.9f, -7}, {-9.2f, 0.95f, 0}, Look::Wood);
    t.wall("material_wood_shelf_cap_south", {-10, 0, -7.05f}, {-9.2f, 1.8f, -7}, Look::Wood);
    t.wall("material_wood_shelf_cap_north", {-10, 0, 0}, {-9.2f, 1.8f, 0.05f}, Look::Wood);
    m.shape(t.structures, "material_metal_cylinder", cylinder({0, 0, 0}, {0, 3, 0}, 0.6f, 16), Look::Metal, {5, 0, 7});
    t.wall("material_concrete_arch_left", {-6.5f, 0, 7.5f}, {-6, 3, 8});
    t.wall("material_concrete_arch_right", {-4, 0, 7.5f}, {-3.5f, 3, 8});
    t.wall("material_concrete_arch_top", {-6.5f, 3, 7.5f}, {-3.5f, 3.5f, 8});
    t.wall("material_wood_cube_small", {6, 0, -7}, {6.6f, 0.6f, -6.4f}, Look::Wood);
    t.wall("material_metal_cube_medium", {7, 0, -7.5f}, {8.2f, 1.2f, -6.3f}, Look::Metal);
    t.wall("material_tile_cube_tall", {5.5f, 0, -5.5f}, {6.3f, 2.4f, -4.7f}, Look::Tile);
    t.point_light("test_red", {-7.13f, 2.2f, -2.39f}, {1, 0.05f, 0.05f}, 300.0f, 8.0f);
    t.point_light("test_blue", {7, 2.5f, -3}, {0.1f, 0.2f, 1}, 200.0f, 6.0f);
    t.m.solid(t.zones, "kill_zone_void", {-40, -40, -40}, {40, -39, 40}, Look::Volume);
    // 20 degrees up from the east-north-east: the cube's shadow reaches
    // (-6.8, 0, -3.6).
    t.sun({-0.841f, -0.342f, -0.419f});
    return m.finish();
}

// A row of rooms along +x, tiny to large, joined by doors on z = 0, then
// open ground. The listener starts in the tiny room, the partner in the
// large one.
std::vector<std::uint8_t> build_test_reverb_glb() {
    TestMap t;
    t.spawn("spawn_blue_0", {0, 0, 0}, kEast);
    t.spawn("spawn_red_0", {40, 0, 6}, kWest);
    struct Room {
        const char* name;
        float x0, x1, half_width, height;
    };
    constexpr Room rooms[] = {
        {"tiny", -1.5f, 2.0f, 1.5f, 2.5f},
        {"small", 2.3f, 11.0f, 3.0f, 3.5f},
        {"medium", 11.3f, 24.0f, 5.0f, 5.0f},
        {"large", 24.3f, 49.0f, 11.0f, 9.0f},
    };
    constexpr float kWall = 0.3f, kDoor = 1.2f, kDoorTop = 2.2f;
    t.floor("material_concrete_floor_rooms", -2, 49.3f, -11.3f, 11.3f);
    t.floor("material_dirt_floor_outdoors", 49.3f, 90, -25, 25, 0, Look::Dirt);
    // A wall across x from `x0` to `x1`, as wide and as tall as given, with a
    // door in the middle when asked.
    auto cross_wall = [&](const std::string& name, float x0, float x1, float half_width, float height, bool door) {
        if (!door) {
            t.wall(name, {x0, 0, -half_width}, {x1, height, half_width});
            return;
        }
        t.wall(name + "_south", {x0, 0, -half_width}, {x1, height, -kDoor});
        t.wall(name + "_north", {x0, 0, kDoor}, {x1, height, half_width});
        t.wall(name + "_lintel", {x0, kDoorTop, -kDoor}, {x1, height, kDoor});
    };
    cross_wall("material_concrete_wall_tiny_west", rooms[0].x0 - kWall, rooms[0].x0, rooms[0].half_width + kWall,
               rooms[0].height, false);
    for (std::size_t i = 0; i < std::size(rooms); ++i) {
        const Room& r = rooms[i];
        const std::string base = std::string("material_concrete_wall_") + r.name;
        t.wall(base + "_south", {r.x0, 0, -r.half_width - kWall}, {r.x1, r.height, -r.half_width});
        t.wall(base + "_north", {r.x0, 0, r.half_width}, {r.x1, r.height, r.half_width + kWall});
        t.wall("material_concrete_ceiling_" + std::string(r.name), {r.x0 - kWall, r.height, -r.half_width - kWall},
               {r.x1 + kWall, r.height + kWall, r.half_width + kWall});
        // The wall to the next room (or outdoors) takes the larger of the two.
        const float half = i + 1 < std::size(rooms) ? rooms[i + 1].half_width + kWall : r.half_width + kWall;
        const float height = i + 1 < std::size(rooms) ? rooms[i + 1].height : r.height;
        cross_wall(base + "_east", r.x1, r.x1 + kWall, half, height, true);
    }
    t.m.solid(t.zones, "kill_zone_void", {-60, -40, -60}, {120, -39, 60}, Look::Volume);
    t.sun({0.45f, -0.8f, 0.4f});
    return t.m.finish();
}

// A corridor along +x through a doorway at x = 8, six steps up to a landing
// 1.26 m high at x = 18, then a box 2.2 m high to jump onto, where the
// plant zone is.
std::vector<std::uint8_t> build_nav_gauntlet_glb() {
    TestMap t;
    MapBuilder& m = t.m;
    t.spawn("spawn_red_0", {0, 0, 0.4f}, kEast);
    t.spawn("spawn_blue_0", {24, 2.2f, 0.4f}, kWest);
    t.floor("material_concrete_floor", -3, 26, -1.6f, 2.4f);
    t.wall("material_concrete_wall_south", {-3, 0, -2.0f}, {26, 4.5f, -1.6f});
    t.wall("material_concrete_wall_north", {-3, 0, 2.4f}, {26, 4.5f, 2.8f});
    t.wall("material_concrete_wall_west", {-3.4f, 0, -1.6f}, {-3, 4.5f, 2.4f});
    t.wall("material_concrete_wall_east", {25, 0, -1.6f}, {25.4f, 4.5f, 2.4f});
    // The doorway: 2.4 m wide around z = 0.4, 2.2 m high. The movement's
    // side sweeps reach 0.82 m to each side ahead of the body, so a narrower
    // one throws a walker back off its jambs.
    t.wall("material_concrete_doorway_south", {7.8f, 0, -1.6f}, {8.2f, 4.5f, -0.8f});
    t.wall("material_concrete_doorway_north", {7.8f, 0, 1.6f}, {8.2f, 4.5f, 2.4f});
    t.wall("material_concrete_doorway_lintel", {7.8f, 2.2f, -0.8f}, {8.2f, 4.5f, 1.6f});
    for (int k = 1; k <= 6; ++k)
        t.wall("material_concrete_stair_" + std::to_string(k), {11.0f + float(k), 0, -1.6f},
               {21, 0.21f * float(k), 2.4f});
    t.wall("material_wood_box_high", {21, 0, -1.6f}, {25, 2.2f, 2.4f}, Look::Wood);
    m.solid(t.zones, "bomb_zone_blue_high_platform", {21, 2.0f, -1.6f}, {25, 3.8f, 2.4f}, Look::Volume);
    m.solid(t.zones, "bomb_marker_high_platform", {22.5f, 2.2f, -0.5f}, {24, 2.22f, 1.0f}, Look::BombTarget, 2.0f);
    m.solid(t.zones, "kill_zone_void", {-40, -40, -40}, {60, -39, 40}, Look::Volume);
    t.sun({0.45f, -0.8f, 0.4f});
    return m.finish();
}

namespace {

struct FaceColour {
    const char* face;
    glm::vec3 colour;
};

// Each cube direction's colour: the room's wall that way and the probe face.
constexpr std::array<FaceColour, 6> kFaceColours = {{{"posx", {1.0f, 0.0f, 0.0f}},
                                                     {"negx", {0.0f, 1.0f, 1.0f}},
                                                     {"posy", {0.0f, 1.0f, 0.0f}},
                                                     {"negy", {1.0f, 0.0f, 1.0f}},
                                                     {"posz", {0.0f, 0.0f, 1.0f}},
                                                     {"negz", {1.0f, 1.0f, 0.0f}}}};

glm::vec3 face_colour(std::string_view face) {
    for (const FaceColour& f : kFaceColours)
        if (face == f.face) return f.colour;
    quarn::invariant_failed("a colour-box face is one of the six cube faces: {}", face);
}

}  // namespace

// A 10 m cube room with one flat colour per side and a probe over it whose
// faces carry the same colours, so each view direction has a known colour.
std::vector<std::uint8_t> build_color_box_room_glb() {
    TestMap t;
    t.spawn("spawn_red_0", {0, 0, 0}, kEast);
    t.spawn("spawn_blue_0", {0, 0, 0}, kEast);
    auto side = [&](const char* name, const char* face, glm::vec3 lo, glm::vec3 hi) {
        MaterialDesc d;
        d.name = std::string("Box_") + face;
        d.base_color = glm::vec4(face_colour(face), 1.0f);
        d.roughness = 1.0f;
        t.m.solid_custom(t.structures, name, lo, hi, d);
    };
    side("material_concrete_box_floor", "negy", {-5, -0.5f, -5}, {5, 0, 5});
    side("material_concrete_box_ceiling", "posy", {-5, 6, -5}, {5, 6.5f, 5});
    side("material_concrete_box_east", "posx", {5, 0, -5}, {5.5f, 6, 5});
    side("material_concrete_box_west", "negx", {-5.5f, 0, -5}, {-5, 6, 5});
    side("material_concrete_box_north", "posz", {-5, 0, 5}, {5, 6, 5.5f});
    side("material_concrete_box_south", "negz", {-5, 0, -5.5f}, {5, 6, -5});
    t.marker_box("hdri_default", {-5, 0, -5}, {5, 6, 5});
    t.m.solid(t.zones, "kill_zone_void", {-40, -40, -40}, {40, -39, 40}, Look::Volume);
    return t.m.finish();
}

std::vector<std::uint8_t> build_color_box_face_jpg(std::string_view face) {
    constexpr std::uint32_t kSize = 64;
    const glm::vec3 c = face_colour(face);
    std::vector<std::uint8_t> rgb(std::size_t(kSize) * kSize * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = std::uint8_t(std::lround(c[i % 3] * 255.0f));
    auto bytes = quarn::encode_jpeg_rgb(rgb, kSize, kSize, 90);
    if (!bytes) quarn::invariant_failed("colour-box face {}: {}", face, bytes.error());
    return std::move(*bytes);
}

// A room with a 0.375 m step 1.5 m ahead of the start; its top runs to a
// wall, where a walk onto it comes to rest.
std::vector<std::uint8_t> build_test_step_0375_glb() {
    TestMap t;
    t.spawn("spawn_red_0", {0, 0, 0}, kEast);
    t.spawn("spawn_blue_0", {-2, 0, 2}, kEast);
    t.floor("material_concrete_floor", -4, 5, -3, 3);
    t.wall("material_concrete_step", {1.5f, 0, -3}, {4.6f, 0.375f, 3});
    t.wall("material_concrete_wall_east", {4.6f, 0, -3.4f}, {5, 3, 3.4f});
    t.wall("material_concrete_wall_west", {-4.4f, 0, -3.4f}, {-4, 3, 3.4f});
    t.wall("material_concrete_wall_south", {-4, 0, -3.4f}, {4.6f, 3, -3});
    t.wall("material_concrete_wall_north", {-4, 0, 3}, {4.6f, 3, 3.4f});
    t.m.solid(t.zones, "kill_zone_void", {-40, -40, -40}, {40, -39, 40}, Look::Volume);
    t.sun({0.45f, -0.8f, 0.4f});
    return t.m.finish();
}

// Six steps of 0.3 m risers and 0.6 m treads from x = 0 up to a landing
// that ends at a wall; behind the start the floor runs back to a wall at
// x = -14.
std::vector<std::uint8_t> build_stairs_climb_glb() {
    TestMap t;
    t.spawn("spawn_red_0", {-3, 0, 0}, kEast);
    t.spawn("spawn_blue_0", {-6, 0, 1}, kEast);
    t.floor("material_concrete_floor", -14, 12, -2, 2);
    for (int k = 1; k <= 6; ++k)
        t.wall("material_concrete_stair_" + std::to_string(k), {0.6f * float(k - 1), 0, -2}, {12, 0.3f * float(k), 2});
    t.wall("material_concrete_wall_east", {12, 0, -2.4f}, {12.4f, 4, 2.4f});
    t.wall("material_concrete_wall_west", {-14.4f, 0, -2.4f}, {-14, 4, 2.4f});
    t.wall("material_concrete_wall_south", {-14, 0, -2.4f}, {12, 4, -2});
    t.wall("material_concrete_wall_north", {-14, 0, 2}, {12, 4, 2.4f});
    t.m.solid(t.zones, "kill_zone_void", {-40, -40, -40}, {40, -39, 40}, Look::Volume);
    t.sun({0.45f, -0.8f, 0.4f});
    return t.m.finish();
}

}  // namespace datagen
