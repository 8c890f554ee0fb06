#include "tools/datagen/map/example_map.hpp"

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/quaternion.hpp>
#include <glm/gtc/constants.hpp>

#include "foundation/log/fatal.hpp"
#include "tools/datagen/geometry/shapes.hpp"
#include "tools/datagen/map/map_builder.hpp"
#include "tools/datagen/map/map_layout.hpp"
#include "tools/datagen/gltf/gltf_document.hpp"
#include "tools/datagen/map/map_probes.hpp"
#include "tools/datagen/texture/patterns.hpp"

#include <glm/gtc/constants.hpp>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>

namespace datagen {
namespace {

const glm::vec3 kCrate{1.2f, 1.2f, 1.2f};
const glm::vec3 kSmallBox{0.6f, 0.6f, 0.6f};
// Above the eye of a player jumping on the floor.
constexpr float kScreenHeight = 3.0f;

// Centre of a crate standing on a floor at height `floor`.
glm::vec3 on_floor(float x, float floor, float z, glm::vec3 size) { return {x, floor + size.y * 0.5f, z}; }

}  // namespace

// Layout (metres, y up): the red base is the west end (x < -30), the blue
// base the east end (x > 30). Three lanes join them: Long in the north
// (z > 17), Mid through the centre and Short in the south (z < -17), with two
// buildings and two solid blocks between the lanes. Site A (red zone) lies in
// the south-west next to the red base, site B (blue zone) in the north-east:
// each team defends the site on its own side in the first half. The map is
// the same after a half turn about the centre, so both sides play alike.
std::vector<std::uint8_t> build_example_map_glb() { return build_two_site_map_glb(MapLayout{}); }

std::vector<std::uint8_t> build_two_site_map_glb(const MapLayout& layout) {
    const std::string west = layout.west_building.node, east = layout.east_building.node;
    MapBuilder m;
    const int ground = m.group("Level_Ground");
    const int structures = m.group("Level_Structures");
    const int cover = m.group("Level_Cover");
    const int sites = m.group("Level_Sites");
    const int glass = m.group("Level_Glass");
    const int zones = m.group("Level_Zones");
    const int callouts = m.group("Level_Callouts");
    const int details = m.group("Level_Details");
    const int markers = m.group("Level_Markers");
    const int sky = m.group("Level_Sky");

    // Ground slabs, their top at y = 0.
    auto slab = [&](const std::string& name, float x0, float x1, float z0, float z1, Look look) {
        m.solid(ground, name, {x0, -0.5f, z0}, {x1, 0.0f, z1}, look);
    };
    auto finish = [&](Look look, const char* what) { return "material_" + tag(look) + "_" + what; };
    slab(finish(layout.base_floor, "floor_west"), -50, -30, -32, 32, layout.base_floor);
    slab(finish(layout.base_floor, "floor_east"), 30, 50, -32, 32, layout.base_floor);
    slab(finish(layout.mid_floor, "floor_mid"), -30, 30, -5, 5, layout.mid_floor);
    slab(finish(layout.long_west, "ground_long_west"), -30, 0, 17, 32, layout.long_west);
    slab(finish(layout.long_east, "ground_long_east"), 0, 30, 17, 32, layout.long_east);
    slab(finish(layout.short_west, "ground_short_west"), -30, -8, -32, -17, layout.short_west);
    slab(finish(layout.short_centre, "ground_short_centre"), -8, 8, -32, -17, layout.short_centre);
    slab(finish(layout.short_east, "ground_short_east"), 8, 30, -32, -17, layout.short_east);
    slab(finish(layout.block_ground, "ground_north_blocks"), -30, 30, 5, 17, layout.block_ground);
    slab(finish(layout.block_ground, "ground_south_blocks"), -30, 30, -17, -5, layout.block_ground);

    // Boundary: tall walls north and south, low fences with invisible walls
    // above them at the open west and east ends, and a kill zone far below
    // for anything that still leaves the map.
    m.solid(structures, "material_concrete_wall_north", {-51, -0.5f, 32}, {51, 7, 33}, Look::Concrete);
    m.solid(structures, "material_concrete_wall_south", {-51, -0.5f, -33}, {51, 7, -32}, Look::Concrete);
    m.solid(structures, "material_metal_fence_west", {-51, -0.5f, -32}, {-50, 1.2f, 32}, Look::Metal);
    m.solid(structures, "material_metal_fence_east", {50, -0.5f, -32}, {51, 1.2f, 32}, Look::Metal);
    m.solid(structures, "invisible_col_fence_west", {-51, 1.2f, -32}, {-50, 12, 32}, Look::Hidden);
    m.solid(structures, "invisible_col_fence_east", {50, 1.2f, -32}, {51, 12, 32}, Look::Hidden);
    m.solid(zones, "kill_zone_void", {-90, -25, -60}, {90, -24, 60}, Look::Volume);

    // Solid blocks between the lanes.
    m.solid(structures, "material_concrete_block_north_east", {3, 0, 5}, {30, kWallHeight, 17}, Look::Concrete);
    m.solid(structures, "material_concrete_block_south_west", {-30, 0, -17}, {-3, kWallHeight, -5}, Look::Concrete);
    m.solid(details, "shadow_blocker_block_north_east", {3.05f, 0.05f, 5.05f}, {29.95f, 4.95f, 16.95f}, Look::ShadowCaster);
    m.solid(details, "shadow_blocker_block_south_west", {-29.95f, 0.05f, -16.95f}, {-3.05f, 4.95f, -5.05f}, Look::ShadowCaster);

    // Warehouse (between Mid and Long, west of the north connector).
    {
        const float x0 = -30, x1 = -3, z0 = 5, z1 = 17, t = kWallThickness;
        m.wall(structures, "material_concrete_wall_" + west + "_south", true, x0, x1, z0, z0 + t,
               {{-20, -18, 0, kDoorHeight, ""},
                {-12.8f, -11.2f, kSillHeight, kLintelHeight, "glass_window_breakable_" + west + "_1"},
                {-8.8f, -7.2f, kSillHeight, kLintelHeight, "glass_window_breakable_" + west + "_2"}},
               Look::Concrete, glass);
        m.wall(structures, "material_concrete_wall_" + west + "_north", true, x0, x1, z1 - t, z1, {{-16, -14, 0, kDoorHeight, ""}},
               Look::Concrete, glass);
        m.wall(structures, "material_concrete_wall_" + west + "_west", false, z0 + t, z1 - t, x0, x0 + t, {}, Look::Concrete, glass);
        m.wall(structures, "material_concrete_wall_" + west + "_east", false, z0 + t, z1 - t, x1 - t, x1, {{10, 12, 0, kDoorHeight, ""}},
               Look::Concrete, glass);
        m.solid(structures, "material_metal_roof_" + west, {x0, kWallHeight, z0}, {x1, kWallHeight + 0.3f, z1}, Look::Metal);
        m.solid(structures, "material_wood_floor_" + west, {x0 + t, 0, z0 + t}, {x1 - t, 0.02f, z1 - t}, Look::Wood);
        m.solid(cover, "material_wood_partition_" + west + "_wallbang_75", {-16.05f, 0, z0 + t}, {-15.95f, 3, 11}, Look::Wood);
        m.shared_box(cover, "material_wood_crate_" + west + "_1", on_floor(-25, 0.02f, 14, kCrate), kCrate, Look::Wood);
        m.shared_box(cover, "material_wood_crate_" + west + "_2", on_floor(-8, 0.02f, 14, kCrate), kCrate, Look::Wood);
        m.solid(details, "lamp_no_col_" + west, {-17, 4.2f, 10.8f}, {-16.6f, 5.0f, 11.2f}, Look::Steel, 1.0f);
        m.solid(details, "shadow_blocker_" + west, {x0, 0.05f, z0}, {x1, kWallHeight + 0.3f, z1}, Look::ShadowCaster);
    }
    // Depot (between Mid and Short, east of the south connector): the
    // warehouse turned half round.
    {
        const float x0 = 3, x1 = 30, z0 = -17, z1 = -5, t = kWallThickness;
        m.wall(structures, "material_concrete_wall_" + east + "_north", true, x0, x1, z1 - t, z1,
               {{18, 20, 0, kDoorHeight, ""},
                {7.2f, 8.8f, kSillHeight, kLintelHeight, "glass_window_breakable_" + east + "_1"},
                {11.2f, 12.8f, kSillHeight, kLintelHeight, "glass_window_breakable_" + east + "_2"}},
               Look::Concrete, glass);
        m.wall(structures, "material_concrete_wall_" + east + "_south", true, x0, x1, z0, z0 + t, {{14, 16, 0, kDoorHeight, ""}},
               Look::Concrete, glass);
        m.wall(structures, "material_concrete_wall_" + east + "_east", false, z0 + t, z1 - t, x1 - t, x1, {}, Look::Concrete, glass);
        m.wall(structures, "material_concrete_wall_" + east + "_west", false, z0 + t, z1 - t, x0, x0 + t, {{-12, -10, 0, kDoorHeight, ""}},
               Look::Concrete, glass);
        m.solid(structures, "material_steel_roof_" + east, {x0, kWallHeight, z0}, {x1, kWallHeight + 0.3f, z1}, Look::Steel);
        m.solid(structures, "material_carpet_floor_" + east, {x0 + t, 0, z0 + t}, {x1 - t, 0.02f, z1 - t}, Look::Carpet);
        m.solid(cover, "material_metal_sheet_" + east + "_wallbang_200", {15.95f, 0, -11}, {16.05f, 3, z1 - t}, Look::Metal);
        m.shared_box(cover, "material_wood_crate_" + east + "_1", on_floor(25, 0.02f, -14, kCrate), kCrate, Look::Wood);
        m.shared_box(cover, "material_wood_crate_" + east + "_2", on_floor(8, 0.02f, -14, kCrate), kCrate, Look::Wood);
        m.solid(details, "lamp_no_col_" + east, {16.6f, 4.2f, -11.2f}, {17, 5.0f, -10.8f}, Look::Steel, 1.0f);
        m.solid(details, "shadow_blocker_" + east, {x0, 0.05f, z0}, {x1, kWallHeight + 0.3f, z1}, Look::ShadowCaster);
    }

    // Mid: a container in the centre, crates and low walls.
    m.solid(cover, "material_metal_container_mid", {-3, 0, -1.2f}, {3, 2.6f, 1.2f}, Look::Metal);
    m.solid(details, "shadow_blocker_container_mid", {-2.95f, 0.05f, -1.15f}, {2.95f, 2.55f, 1.15f}, Look::ShadowCaster);
    if (layout.stacked_mid_container) {
        m.solid(cover, "material_metal_container_mid_upper", {-3, 2.6f, -1.2f}, {3, 5.2f, 1.2f}, Look::Metal);
        m.solid(details, "shadow_blocker_container_mid_upper", {-2.95f, 2.65f, -1.15f}, {2.95f, 5.15f, 1.15f},
                Look::ShadowCaster);
    }
    m.shared_box(cover, "material_wood_crate_mid_1", on_floor(-14, 0, 2.5f, kCrate), kCrate, Look::Wood);
    m.shared_box(cover, "material_wood_crate_mid_2", on_floor(-14, 1.2f, 2.5f, kCrate), kCrate, Look::Wood);
    m.shared_box(cover, "material_wood_crate_mid_3", on_floor(14, 0, -2.5f, kCrate), kCrate, Look::Wood);
    m.shared_box(cover, "material_wood_crate_mid_4", on_floor(14, 1.2f, -2.5f, kCrate), kCrate, Look::Wood);
    m.solid(cover, "material_concrete_lowwall_mid_west", {-22, 0, -3}, {-21.6f, 1.1f, 1}, Look::Concrete);
    m.solid(cover, "material_concrete_lowwall_mid_east", {21.6f, 0, -1}, {22, 1.1f, 3}, Look::Concrete);
    // Connectors between Mid and the lanes.
    m.solid(cover, "material_cardboard_stack_north_connector_wallbang_400", {-1.5f, 0, 10.5f}, {0, 1.2f, 11.5f}, Look::Cardboard, 1.0f);
    m.solid(cover, "material_cardboard_stack_south_connector_wallbang_400", {0, 0, -11.5f}, {1.5f, 1.2f, -10.5f}, Look::Cardboard, 1.0f);

    // Long and Short.
    m.solid(cover, "material_foliage_hedge_long", {-12, 0, 22}, {-4, 1.0f, 23}, Look::Foliage);
    m.shared_box(cover, "material_wood_crate_long_1", on_floor(-20, 0, 26, kCrate), kCrate, Look::Wood);
    m.shared_box(cover, "material_wood_crate_long_2", on_floor(8, 0, 21, kCrate), kCrate, Look::Wood);
    m.solid(cover, "material_steel_pillar_long", {-1, 0, 26}, {-0.6f, 4, 26.4f}, Look::Steel, 1.0f);
    m.solid(cover, "material_foliage_hedge_short", {4, 0, -23}, {12, 1.0f, -22}, Look::Foliage);
    m.solid(cover, "material_sand_sandbags_short", {-7, 0, -25}, {-4, 0.9f, -24.2f}, Look::Sand, 1.0f);
    m.shared_box(cover, "material_wood_crate_short_1", on_floor(20, 0, -26, kCrate), kCrate, Look::Wood);
    m.shared_box(cover, "material_wood_crate_short_2", on_floor(-8, 0, -21, kCrate), kCrate, Look::Wood);
    m.solid(cover, "material_steel_pillar_short", {0.6f, 0, -26.4f}, {1, 4, -26}, Look::Steel, 1.0f);
    m.solid(details, "cable_no_col_long", {-0.02f, 4.5f, 17}, {0.02f, 4.54f, 32}, Look::Steel, 1.0f);
    // Bushes swaying in the wind along the mid lane, and a puddle with a
    // shader of its own.
    for (int i = 0; i < 3; ++i) {
        const float x = -6.0f + 6.0f * float(i);
        m.solid(details, "bush_no_col_mid_" + std::to_string(i + 1), {x - 0.5f, 0, 3.2f}, {x + 0.5f, 0.9f, 4.0f},
                Look::Swaying, 1.0f);
    }
    m.solid(details, "material_mud_shader_no_shadow_puddle", {-14, 0.005f, -3}, {-11, 0.02f, -1}, Look::Puddle, 1.0f);

    // The sun, the lamps under the lamp meshes and a spot over mid.
    {
        NodeDesc sun("Sun");
        sun.translation = {0, 40, 0};
        // -Z turned to travel down, east and a little north.
        sun.rotation = glm::rotation(glm::vec3(0, 0, -1), glm::normalize(layout.sun_direction));
        sun.extras_json = R"({"sun_angle": 0.0093})";
        m.light(details, sun, {.name = "Sun", .type = LightDesc::Type::Directional, .color = layout.sun_color,
                               .intensity = 1366.0f});
        const LightDesc lamp{.name = "", .color = layout.lamp_color, .intensity = 300.0f, .range = 9.0f};
        NodeDesc warehouse("Lamp_" + layout.west_building.callout), depot("Lamp_" + layout.east_building.callout),
            mid("Lamp_Spot_Mid");
        warehouse.translation = {-16.8f, 4.1f, 11.0f};
        depot.translation = {16.8f, 4.1f, -11.0f};
        m.light(details, warehouse, lamp);
        m.light(details, depot, lamp);
        mid.translation = {0, 4.6f, 0};
        // Pointing -Z straight down.
        mid.rotation = glm::angleAxis(-glm::half_pi<float>(), glm::vec3(1, 0, 0));
        m.light(details, mid, {.name = "", .type = LightDesc::Type::Spot, .intensity = 400.0f, .range = 10.0f,
                               .inner_cone_angle = 0.3f, .outer_cone_angle = 0.5f});
    }

    // Bases: cover near the spawns.
    m.solid(cover, "material_metal_container_west", {-40, 0, -14}, {-38, 2.6f, -8}, Look::Metal);
    m.solid(cover, "material_metal_container_east", {38, 0, 8}, {40, 2.6f, 14}, Look::Metal);
    m.shared_box(cover, "material_wood_crate_west_1", on_floor(-42, 0, 10, kCrate), kCrate, Look::Wood);
    m.shared_box(cover, "material_wood_crate_east_1", on_floor(42, 0, -10, kCrate), kCrate, Look::Wood);
    // Two staggered screens before each mouth of mid: every line between
    // the two bases' start points (|z| <= 4) meets one of them, so no one is
    // shot in spawn from the far base, while players walk round either end
    // or zigzag through the 2.2 m gap between them. Steel, not concrete:
    // the concrete colliders are one merged mesh that the recorded movement
    // run walks on, and growing it moves that run's contact normals.
    for (int side = 0; side < 2; ++side) {
        const float s = side == 0 ? 1.0f : -1.0f;  // west, then east turned half round
        const std::string base = side == 0 ? "west" : "east";
        auto screen = [&](const std::string& name, float x0, float x1, float z0, float z1) {
            const glm::vec3 a(s * x0, 0, s * z0), b(s * x1, kScreenHeight, s * z1);
            m.solid(cover, "material_steel_screen_" + base + "_" + name, glm::min(a, b), glm::max(a, b), Look::Steel);
        };
        screen("outer", -34.8f, -34.4f, -4.5f, 0.8f);
        screen("inner", -32.2f, -31.8f, -0.8f, 4.5f);
    }

    // Bomb sites: a raised deck reached by a ramp, with cover on it. Each
    // zone is a sensor box whose top stands 1.6 m above the ground, so the
    // zone test (a ray from 1.9 m above the feet down to 0.5 m below them)
    // meets it both from the ground and from the deck.
    const MeshData ramp_shape = ramp({2.5f, 0.5f, 2.0f});
    const int ramp_concrete = m.mesh("Site_Ramp", ramp_shape, Look::Concrete);
    for (int side = 0; side < 2; ++side) {
        const float s = side == 0 ? 1.0f : -1.0f;  // site B, then site A turned half round
        const std::string site = side == 0 ? "site_b" : "site_a";
        auto at = [s](float x, float y, float z) { return glm::vec3(s * x, y, s * z); };
        auto span = [&](glm::vec3 a, glm::vec3 b) { return std::pair{glm::min(at(a.x, a.y, a.z), at(b.x, b.y, b.z)), glm::max(at(a.x, a.y, a.z), at(b.x, b.y, b.z))}; };
        {
            auto [lo, hi] = span({22, 0, 21}, {30, 1, 32});
            m.solid(sites, side == 0 ? "material_wood_platform_site_b" : "material_metal_platform_site_a", lo, hi,
                    side == 0 ? Look::Wood : Look::Metal);
        }
        m.place(sites, "material_concrete_ramp_" + site, ramp_concrete, at(19.5f, 0.5f, 26),
                side == 0 ? glm::quat(1, 0, 0, 0) : glm::angleAxis(glm::pi<float>(), glm::vec3(0, 1, 0)));
        // Steps of 0.25 m risers and 1 m treads up to the deck, beside the
        // ramp: players step up them without jumping.
        for (int k = 1; k <= 3; ++k) {
            auto [lo, hi] = span({18.0f + float(k), 0, 21.5f}, {22, 0.25f * float(k), 23.5f});
            m.solid(sites, "material_concrete_steps_" + site + "_" + std::to_string(k), lo, hi, Look::Concrete);
        }
        {
            auto [lo, hi] = span({25, 1, 24}, {25.4f, 3.5f, 24.4f});
            m.solid(sites, "material_steel_beam_" + site, lo, hi, Look::Steel, 1.0f);
        }
        m.shared_box(sites, "material_wood_crate_" + site, at(28, 1.0f + kCrate.y * 0.5f, 23), kCrate, Look::Wood);
        m.shared_box(sites, "material_cardboard_box_" + site, at(24, 1.0f + kSmallBox.y * 0.5f, 30), kSmallBox, Look::Cardboard);
        {
            auto [lo, hi] = span({18, -0.2f, 19}, {30, 1.6f, 32});
            m.solid(zones, side == 0 ? "bomb_zone_blue_site_b" : "bomb_zone_red_site_a", lo, hi, Look::Volume);
        }
        {
            auto [lo, hi] = span({25, 1.0f, 26}, {27, 1.02f, 28});
            m.solid(zones, "bomb_marker_" + site, lo, hi, Look::BombTarget, 2.0f);
        }
        {  // a sign on the building wall facing the lane that leads to the site
            auto [lo, hi] = span({-18.05f, 2, 17}, {-16.05f, 3, 17.05f});
            m.solid(details, side == 0 ? "sign_no_col_long" : "sign_no_col_short", lo, hi, Look::Steel, 1.0f);
        }
    }

    // Callout volumes.
    auto area = [&](const std::string& callout, float x0, float x1, float z0, float z1) {
        m.solid(callouts, "area_" + callout, {x0, 0, z0}, {x1, 6, z1}, Look::Volume);
    };
    // The bases' callouts cover only the spawn alcoves, and Mid reaches out
    // past the lane ends: walking out of a base the line clears before it
    // names Mid. Where callouts overlap, the smaller one names the place.
    area("West_Base", -50, -40, -32, 32);
    area("East_Base", 40, 50, -32, 32);
    area("Mid", -36.5f, 36.5f, -6, 6);
    area(layout.long_callout, -30, 18, 17, 32);
    area("B_Site", 18, 30, 17, 32);
    area(layout.short_callout, -18, 30, -32, -17);
    area("A_Site", -30, -18, -32, -17);
    area(layout.west_building.callout, -30, -3, 5, 17);
    area(layout.east_building.callout, 3, 30, -17, -5);
    area("North_Connector", -3, 3, 5, 17);
    area("South_Connector", -3, 3, -17, -5);

    // Team start points: arrow markers on the floor of each base, facing the
    // other base (yaw about +y; +pi/2 faces +x).
    MeshData arrow = box({0.25f, 0.01f, 0.4f}, 1.0f);
    for (auto& p : arrow.positions) p.y += 0.01f;
    const int red_arrow = m.mesh("Start_Marker_Red", arrow, Look::MarkerRed);
    const int blue_arrow = m.mesh("Start_Marker_Blue", arrow, Look::MarkerBlue);
    const float turn[5] = {0.12f, 0.06f, 0.0f, -0.06f, -0.12f};
    for (int i = 0; i < 5; ++i) {
        const float z = -4.0f + 2.0f * static_cast<float>(i);
        const float red_yaw = glm::half_pi<float>() + turn[i];
        const float blue_yaw = -glm::half_pi<float>() - turn[i];
        m.place(markers, "spawn_red_" + std::to_string(i + 1), red_arrow, {-44, 0, z}, glm::angleAxis(red_yaw, glm::vec3(0, 1, 0)));
        m.place(markers, "spawn_blue_" + std::to_string(i + 1), blue_arrow, {44, 0, -z}, glm::angleAxis(blue_yaw, glm::vec3(0, 1, 0)));
    }

    // Reflection probes and ambience zones.
    for (const MarkerBox& b : probe_and_ambience_markers(
             {{{-51, -4, -33}, {51, 12, 33}}, {{-30, 0, 5}, {-3, 5, 17}}, {{{-30, 1, -32}, {-18, 6, -17}}, {{18, 1, 17}, {30, 6, 32}}}}))
        m.marker(markers, b);

    const MeshData dome = inner_dome(400.0f, 24, 8);
    m.place(sky, "sky_dome", m.mesh("Sky_Dome", dome, Look::Sky), {0, 0, 0});

    return m.finish();
}

}  // namespace datagen
