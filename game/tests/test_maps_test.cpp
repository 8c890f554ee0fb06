// The generated maps of the scripted runs, loaded as the server loads them
// and held against what those runs need of them: start points, clear sight
// lines, zones, and the walks themselves replayed through the shared player
// tick on the loaded map.
#include <gtest/gtest.h>

#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/scene/mesh/mesh.hpp"
#include "game/game_state.hpp"
#include "game/scene_util.hpp"
#include "game/simulate.hpp"
#include "game/surface_material.hpp"
#include "game/tests/map_fixture.hpp"

namespace test_maps_test {

using game::PlayerInput;
using game::PlayerState;
using game::game_state::SpawnPoint;

// A scripted run turns the view by this many radians per look unit.
constexpr float kLook = 0.002f;
// The speed factor of the knife and pistol every spawn carries.
constexpr float kSpawnLoad = 0.998f;
// The eye of a standing player above the feet.
constexpr float kEye = 1.7f;

const std::string kDir = "data/maps/_tests/";
const std::string kDeterministic = kDir + "test_deterministic/map_baked.glb";
const std::string kNetcode = kDir + "test_netcode/map.glb";
const std::string kRender = kDir + "test_render/map_baked.glb";
const std::string kReverb = kDir + "test_reverb/map.glb";
const std::string kNav = kDir + "nav_gauntlet/map_baked.glb";
const std::string kColorBox = kDir + "color_box_room/map.glb";
const std::string kStep = kDir + "test_step_0375/map.glb";
const std::string kStairs = kDir + "stairs_climb/map_baked.glb";
const std::string kExample = kDir + "example_map/map_baked.glb";

// ---- Input scripts -------------------------------------------------------

struct Frame {
    PlayerInput input;
    int ticks = 0;
};
using Script = std::vector<Frame>;

// `held` names the keys joined by '+' ("forward+right"), or "idle".
Frame frame(std::string_view held, int ticks, glm::vec2 look = {0, 0}) {
    Frame f;
    f.ticks = ticks;
    f.input.mouse_delta = look;
    auto has = [&](std::string_view key) { return held.find(key) != std::string_view::npos; };
    f.input.forward = has("forward");
    f.input.backward = has("backward");
    f.input.left = has("left");
    f.input.right = has("right");
    f.input.jump = has("jump");
    f.input.crouch = has("crouch");
    f.input.walk = has("walk");
    return f;
}

Script operator+(Script a, const Script& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Script repeat(int n, const Script& group) {
    Script out;
    for (int i = 0; i < n; ++i) out = out + group;
    return out;
}

// ---- Loaded maps ---------------------------------------------------------

struct Map {
    map_fixture::TempFolder registry{"test_maps"};
    map_fixture::LoadedMap loaded;
    game::game_state::GameState spawns;

    const quarn::Graph& graph() const { return loaded.graph(); }
    const game::LoadedMapHandles& handles() const { return loaded.handles; }

    quarn::BoundingBox box(std::string_view name) const {
        const auto h = loaded.find(name);
        const quarn::Node* node = loaded.scene.graph.try_get(h);
        if (!node || !node->cast<quarn::Mesh>()) {
            ADD_FAILURE() << "no mesh named " << name;
            return {};
        }
        return node->cast<quarn::Mesh>()->world_bounding_box();
    }
    glm::mat4 transform(std::string_view name) const {
        const quarn::Node* node = loaded.scene.graph.try_get(loaded.find(name));
        if (!node) {
            ADD_FAILURE() << "no node named " << name;
            return glm::mat4(1.0f);
        }
        return node->base().global_transform();
    }
    std::optional<game::scene_util::SceneRayHit> ray(glm::vec3 from, glm::vec3 direction, float length) const {
        return game::scene_util::raycast_scene_and_get_hit_details(graph(), game::WorldPos(from),
                                                                   game::WorldVec(glm::normalize(direction)), length);
    }
    // Whether the segment between two points meets no solid surface.
    bool clear(glm::vec3 a, glm::vec3 b) const { return !ray(a, b - a, glm::distance(a, b)); }
    bool in_zone(glm::vec3 feet, game::scene_loader::ColliderHandle zone) const {
        return game::scene_util::check_if_position_on_zone_collider(graph(), game::WorldPos(feet), zone);
    }
};

// Each map is loaded once per test process.
const Map& load(const std::string& path) {
    static std::map<std::string, std::unique_ptr<Map>> cache;
    auto& slot = cache[path];
    if (!slot) {
        EXPECT_TRUE(std::filesystem::exists(path)) << "no generated data in " << std::filesystem::current_path();
        slot = std::make_unique<Map>();
        auto hub = map_fixture::headless_hub(slot->registry.path());
        slot->loaded.handles = game::scene_loader::load_map_into(slot->loaded.scene, *hub, path);
        slot->loaded.update();
        slot->spawns = game::game_state::GameState::new_with_map(path);
    }
    return *slot;
}

PlayerState standing_at(const SpawnPoint& s) {
    PlayerState p;
    p.position = s.position;
    p.yaw = s.yaw;
    return p;
}

glm::vec3 feet(const PlayerState& s) { return glm::vec3(s.position); }
glm::vec3 eye(const PlayerState& s) { return feet(s) + glm::vec3(0, kEye, 0); }
glm::vec3 facing(float yaw) { return {std::sin(yaw), 0.0f, std::cos(yaw)}; }
float horizontal_speed(const PlayerState& s) { return std::hypot(s.velocity.x, s.velocity.z); }
float horizontal_distance(glm::vec3 a, glm::vec3 b) { return std::hypot(a.x - b.x, a.z - b.z); }

// What a replay saw, tick by tick (state after each tick).
struct Replay {
    std::vector<PlayerState> states;
    // Tick (1-based) of the first landing damage, and its amount.
    std::optional<int> landing_tick;
    float landing_damage = 0.0f;
    // Tick at which a kill zone caught the player; the replay stops there.
    std::optional<int> killed_tick;

    const PlayerState& last() const { return states.back(); }
    float max_speed() const {
        float m = 0;
        for (const auto& s : states) m = std::max(m, horizontal_speed(s));
        return m;
    }
    float max_height() const {
        float m = -1e9f;
        for (const auto& s : states) m = std::max(m, s.position.y);
        return m;
    }
};

// The server's kill-zone probe: down from 1.9 m above the feet, 2.1 m long.
bool in_kill_zone(const Map& map, const PlayerState& s) {
    for (const auto zone : map.handles().kill_zone_colliders)
        if (game::scene_util::raycast_scene_hits_collider(map.graph(), game::WorldPos(feet(s) + glm::vec3(0, 1.9f, 0)),
                                                          game::WorldVec{0, -1, 0}, 2.1f, zone))
            return true;
    return false;
}

Replay replay(const Map& map, PlayerState s, const Script& script, float load = kSpawnLoad) {
    Replay r;
    int tick = 0;
    for (const Frame& f : script)
        for (int i = 0; i < f.ticks; ++i) {
            ++tick;
            const float damage =
                game::simulate::execute_player_simulation_tick(s, f.input, map.graph(), kLook, false, load, {});
            r.states.push_back(s);
            if (damage > 0 && !r.landing_tick) {
                r.landing_tick = tick;
                r.landing_damage = damage;
            }
            if (in_kill_zone(map, s)) {
                r.killed_tick = tick;
                return r;
            }
        }
    return r;
}

// ---- Every map -----------------------------------------------------------

struct MapRow {
    std::string path;
    // Both plant zones, as the bomb runs need.
    bool bomb_zones;
};

TEST(TestMapLoad, EveryMapLoadsWithTaggedSurfacesStartsForBothTeamsAndAKillZone) {
    const MapRow rows[] = {{kDeterministic, true}, {kNetcode, false}, {kRender, false}, {kReverb, false},
                           {kNav, false},          {kColorBox, false}, {kStep, false},  {kStairs, false}};
    for (const MapRow& row : rows) {
        SCOPED_TRACE(row.path);
        const Map& map = load(row.path);
        const game::LoadedMapHandles& h = map.handles();
        EXPECT_EQ(0u, h.untagged_collision_mesh_count);
        EXPECT_FALSE(h.kill_zone_colliders.empty());
        EXPECT_FALSE(map.spawns.red_spawns.empty());
        EXPECT_FALSE(map.spawns.blue_spawns.empty());
        EXPECT_EQ(row.bomb_zones, !h.bomb_zone_red_meshes.empty());
        if (row.bomb_zones) {
            EXPECT_FALSE(h.bomb_zone_blue_meshes.empty());
        }
        // A lone client starts standing on a floor.
        for (const auto* team : {&map.spawns.red_spawns, &map.spawns.blue_spawns}) {
            const glm::vec3 at(team->front().position);
            const auto floor = map.ray(at + glm::vec3(0, 0.5f, 0), {0, -1, 0}, 1.0f);
            ASSERT_TRUE(floor.has_value());
            EXPECT_NEAR(0.5f, floor->distance, 0.01f);
        }
    }
}

TEST(TestMapLoad, TheNetcodeMapKeepsEveryMeshItsLoaderWouldDrop) {
    const Map& map = load(kNetcode);
    for (const auto& [h, node] : map.loaded.scene.graph.pool().pairs()) {
        std::string name(node.base().name().view());
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        for (const char* word : {"speed", "surf", "stair", "test_wall", "testwall"})
            EXPECT_EQ(std::string::npos, name.find(word)) << name;
    }
}

// ---- test_deterministic --------------------------------------------------

struct Lane {
    const Map& map = load(kDeterministic);
    const SpawnPoint red0 = map.spawns.red_spawns.at(0);
    const SpawnPoint red1 = map.spawns.red_spawns.at(1);
    const SpawnPoint blue0 = map.spawns.blue_spawns.at(0);
};

TEST(DeterministicMap, SpawnsFaceEachOtherDownAClearLane) {
    Lane lane;
    EXPECT_EQ(glm::vec3(-20, 0, -15), glm::vec3(lane.red0.position));
    EXPECT_NEAR(glm::half_pi<float>(), lane.red0.yaw, 1e-6f);
    // The second red start stands 2 m behind the first, in line.
    EXPECT_LT(glm::distance(glm::vec3(lane.red0.position) - 2.0f * facing(lane.red0.yaw), glm::vec3(lane.red1.position)),
              1e-4f);
    EXPECT_NEAR(lane.red0.yaw, lane.red1.yaw, 1e-6f);
    EXPECT_LT(glm::distance(glm::vec3(36, 0, -15), glm::vec3(lane.blue0.position)), 1.0f);
    const glm::vec3 a(lane.red0.position), b(lane.blue0.position);
    EXPECT_NEAR(56.0f, glm::distance(a, b), 1.0f);
    EXPECT_GT(glm::dot(facing(lane.blue0.yaw), glm::normalize(a - b)), 0.9999f);
    for (float h : {0.3f, 1.0f, kEye})
        EXPECT_TRUE(lane.map.clear(a + glm::vec3(0, h, 0), b + glm::vec3(0, h, 0))) << "blocked at " << h;
}

// Panel i is aimed at with yaw -(pi/2 + atan(2 / (18 - i))), held as these
// single-precision values; a shot a milliradian either side lands too.
TEST(DeterministicMap, EachImpactPanelIsTheFirstSurfaceOnItsAimLine) {
    struct Panel {
        const char* tag;
        float yaw;
    };
    const Panel panels[] = {{"concrete", -1.6814536f}, {"dirt", -1.6879051f},   {"wood", -1.6951513f},
                            {"glass", -1.7033478f},    {"metal", -1.7126933f},  {"steel", -1.7234457f},
                            {"tile", -1.7359450f},     {"carpet", -1.7506498f}, {"sand", -1.7681919f},
                            {"mud", -1.7894653f},      {"grass", -1.8157750f},  {"foliage", -1.8490959f},
                            {"cardboard", -1.8925469f}};
    Lane lane;
    const game::LoadedMapHandles& h = lane.map.handles();
    // Shot rays pass breakable panes by, so the glass panel is plain glass.
    EXPECT_TRUE(h.glass_window_breakable_collider_handles.empty());
    const glm::vec3 from = glm::vec3(lane.red0.position) + glm::vec3(0, kEye, 0);
    for (const Panel& p : panels)
        for (float off : {-0.001f, 0.0f, 0.001f}) {
            SCOPED_TRACE(std::string(p.tag) + " off " + std::to_string(off));
            const auto hit = lane.map.ray(from, facing(p.yaw + off), 40.0f);
            ASSERT_TRUE(hit.has_value());
            ASSERT_TRUE(h.collider_materials.contains(hit->collider));
            EXPECT_EQ(p.tag, game::surface_material::tag_name(h.collider_materials.at(hit->collider)));
        }
}

TEST(DeterministicMap, BombZonesHoldTheirMarkersThePlantAndTheDefusersWalks) {
    Lane lane;
    const Map& map = lane.map;
    const auto blue = map.handles().bomb_zone_blue_collider;
    const auto red = map.handles().bomb_zone_red_collider;
    for (const auto& [marker, zone] : {std::pair{"bomb_marker_site_b", blue}, std::pair{"bomb_marker_site_a", red}}) {
        const quarn::BoundingBox b = map.box(marker);
        EXPECT_TRUE(map.in_zone((b.min + b.max) * 0.5f, zone)) << marker;
    }
    // The planter walks 10 s down the lane and steps left; the defusers walk
    // in from the blue start.
    const Replay plant = replay(map, standing_at(lane.red0),
                                {frame("idle", 19 + 24 + 48), frame("forward", 1920), frame("left", 57, {-0.02f, 0})});
    EXPECT_TRUE(map.in_zone(feet(plant.last()), blue)) << feet(plant.last()).x;
    const Replay defuse = replay(map, standing_at(lane.blue0),
                                 {frame("idle", 2880 + 48), frame("forward", 211), frame("right", 44)});
    const Replay defuse_walking = replay(map, standing_at(lane.blue0),
                                         {frame("idle", 19 + 48), frame("forward", 163), frame("right", 67)});
    for (const Replay* r : {&defuse, &defuse_walking}) EXPECT_TRUE(map.in_zone(feet(r->last()), blue));
}

// Around the first red start the floor is level and open: every move key,
// and the diagonal, reaches the run speed on its sixth tick and runs on for
// 441 ticks without meeting a wall; a jump lands on the 139th tick after
// take-off.
TEST(DeterministicMap, TheFirstRedStartStandsOnLevelOpenFloor) {
    Lane lane;
    for (const char* keys : {"forward", "backward", "left", "right", "forward+right"}) {
        SCOPED_TRACE(keys);
        const Replay r = replay(lane.map, standing_at(lane.red0), {frame(keys, 441)});
        EXPECT_NEAR(5.988f, horizontal_speed(r.states.at(5)), 1e-3f);
        for (std::size_t i = 0; i < r.states.size(); ++i) {
            const PlayerState& s = r.states[i];
            ASSERT_TRUE(s.is_grounded) << i;
            ASSERT_TRUE(s.wall_contact_normals.empty()) << i;
            // Level for the first 3 m; backward, the ramp begins 4 m on.
            if (i < 96) {
                ASSERT_NEAR(0.0f, s.position.y, 1e-3f) << i;
            }
        }
    }
    const Replay jump = replay(lane.map, standing_at(lane.red0), {frame("jump", 24), frame("idle", 384)});
    ASSERT_FALSE(jump.states.front().is_grounded);
    const auto landing = std::find_if(jump.states.begin(), jump.states.end(), [](const auto& s) { return s.is_grounded; });
    ASSERT_NE(jump.states.end(), landing);
    // Grounded after tick 139 (take-off on tick 1): tick 140, the 139th
    // after take-off, is the first simulated on the ground.
    EXPECT_EQ(138, landing - jump.states.begin());
}

TEST(DeterministicMap, WalkedPairsMeetFaceToFaceAndTheFlyBysPassInsideTheirTiers) {
    Lane lane;
    // Kill pairs: the shooter walks 384 ticks, the target 480 or 576.
    const Replay shooter = replay(lane.map, standing_at(lane.red0), {frame("forward", 384)});
    for (int target_walk : {480, 576}) {
        const Replay target = replay(lane.map, standing_at(lane.blue0), {frame("forward", target_walk)});
        EXPECT_TRUE(lane.map.clear(eye(shooter.last()), eye(target.last()))) << target_walk;
        EXPECT_GT(glm::dot(facing(shooter.last().yaw), glm::normalize(feet(target.last()) - feet(shooter.last()))),
                  0.999f);
    }
    // Hitbox pairs: after 672 ticks each they stand about 14 m apart, and the
    // chest shooter's 0.02 rad pitch down still aims at the chest.
    const Replay hit_shooter = replay(lane.map, standing_at(lane.red0), {frame("forward", 672)});
    const Replay hit_target = replay(lane.map, standing_at(lane.blue0), {frame("forward", 672)});
    const float gap = horizontal_distance(feet(hit_shooter.last()), feet(hit_target.last()));
    EXPECT_TRUE(lane.map.clear(eye(hit_shooter.last()), eye(hit_target.last())));
    const float aim = kEye - gap * std::tan(10 * kLook);
    EXPECT_GT(aim, 1.3f);
    EXPECT_LT(aim, 1.5f);
    // Fly-bys: after the approaches the pair stands about 32 m apart; the
    // crack turn (17 units) misses by less than 1.2 m, the whiz turn (52)
    // by more than that and less than 3.5 m.
    const Replay flyby_shooter =
        replay(lane.map, standing_at(lane.red0),
               {frame("idle", 576 + 38 + 38 + 28 + 48), frame("forward", 384), frame("idle", 38)});
    const Replay flyby_target = replay(lane.map, standing_at(lane.blue0),
                                       {frame("idle", 576 + 105), frame("forward", 384), frame("idle", 855)});
    const float apart = glm::distance(feet(flyby_shooter.last()), feet(flyby_target.last()));
    EXPECT_NEAR(32.0f, apart, 1.0f);
    EXPECT_LT(apart * std::sin(17 * kLook), 1.2f);
    EXPECT_GT(apart * std::sin(52 * kLook), 1.2f);
    EXPECT_LT(apart * std::sin(52 * kLook), 3.5f);
}

// The collision pair: the hopper from the blue start sways to its right
// and the rail there turns it back, so whichever of the two starts a few
// ticks later, they first come within the server's 2 m impact reach nearly
// head-on, closing above the 10 m/s an impact needs.
TEST(DeterministicMap, TheCollisionPairMeetsHeadOnWhicheverStartsFirst) {
    Lane lane;
    Script hopper = {frame("forward", 96)};
    for (int i = 0; i < 15; ++i)
        hopper = hopper + Script{frame("forward+jump", 9), frame("forward", 133, {i % 2 == 0 ? 0.8f : -0.8f, 0}),
                                 frame("forward+jump", 9)};
    const Replay fast = replay(lane.map, standing_at(lane.blue0), hopper);
    EXPECT_GT(fast.max_speed(), 6.0f);
    constexpr int kLead = 16;
    for (int lag : {-kLead, -8, 0, 8, kLead}) {
        SCOPED_TRACE("walker starts " + std::to_string(lag) + " ticks after the hopper");
        const Replay slow = replay(lane.map, standing_at(lane.red0), {frame("idle", kLead + lag), frame("forward", 1152)});
        std::optional<float> closing;
        for (std::size_t t = 0; t < fast.states.size() && !closing; ++t) {
            const PlayerState& a = fast.states[t];
            const PlayerState& b = slow.states.at(t + kLead);
            const float d = horizontal_distance(feet(a), feet(b));
            if (d > 2.0f) continue;
            const glm::vec2 n = glm::vec2(b.position.x - a.position.x, b.position.z - a.position.z) / d;
            closing = glm::dot(n, glm::vec2(a.velocity.x, a.velocity.z)) - glm::dot(n, glm::vec2(b.velocity.x, b.velocity.z));
        }
        ASSERT_TRUE(closing) << "they never come within 2 m";
        EXPECT_GT(*closing, 11.5f);
    }
}

TEST(DeterministicMap, TheWallbangTargetEndsBehindThePanelOnTheShootersSightLine) {
    Lane lane;
    const Map& map = lane.map;
    const Replay target = replay(map, standing_at(lane.blue0), {frame("idle", 38), frame("forward+right", 1632)});
    // The shooter turns 443 units left from the first red start.
    const glm::vec3 from = glm::vec3(lane.red0.position) + glm::vec3(0, kEye, 0);
    const glm::vec3 dir = facing(lane.red0.yaw + 443 * kLook);
    const auto walk = game::scene_util::raycast_scene_walk_wallbangs(map.graph(), game::WorldPos(from),
                                                                     game::WorldVec(dir), 100.0f,
                                                                     map.handles().wallbang_softness, 0.55f);
    ASSERT_EQ(1u, walk.entries.size());
    const auto panel = walk.entries[0];
    EXPECT_EQ(100, map.handles().wallbang_softness.at(panel.collider));
    const glm::vec3 at_panel = from + dir * panel.distance;
    EXPECT_LT(horizontal_distance(at_panel, {0, 0, -40}), 1.0f);
    const glm::vec3 t = feet(target.last());
    const float along = glm::dot(t - from, dir);
    EXPECT_GT(along, panel.distance);
    EXPECT_LT(horizontal_distance(from + dir * along, t), 0.3f) << t.x << ", " << t.z;
    // The chest is in the panel's shadow with nothing else in the way.
    ASSERT_TRUE(walk.stop_hit.has_value());
    EXPECT_GT(walk.stop_hit->distance, along);
}

TEST(DeterministicMap, AmbienceZonesOverlapAlongTheBlendWalkWithWindAtTheSpawn) {
    Lane lane;
    const Map& map = lane.map;
    auto inside = [](const quarn::BoundingBox& b, glm::vec3 p) {
        p.y += 1.0f;
        return glm::all(glm::greaterThanEqual(p, b.min)) && glm::all(glm::lessThanEqual(p, b.max));
    };
    const quarn::BoundingBox wind = map.box("ambience_-18_default_outdoor_wind");
    EXPECT_TRUE(inside(wind, glm::vec3(lane.red0.position)));
    const char* stops[] = {"ambience_-12_soft_forest_birds", "ambience_-12_soft_indoor_room",
                           "ambience_-12_soft_fire_fireplace"};
    // The walk: left, then three times forward past a landmark and back,
    // then on; each landmark is where the first forward of its round ends.
    Script walk = {frame("idle", 19), frame("left", 480)};
    std::vector<std::size_t> landmarks;
    for (int round = 0; round < 3; ++round) {
        walk.push_back(frame("forward", 211));
        int ticks = 0;
        for (const Frame& f : walk) ticks += f.ticks;
        landmarks.push_back(std::size_t(ticks) - 1);
        walk = walk + Script{frame("backward", 96), frame("forward", 115), frame("idle", 48)};
    }
    walk = walk + Script{frame("forward", 288), frame("idle", 144)};
    const Replay r = replay(map, standing_at(lane.red0), walk);
    ASSERT_FALSE(r.killed_tick.has_value());
    for (int k = 0; k < 3; ++k) {
        const glm::vec3 p = feet(r.states.at(landmarks[k]));
        EXPECT_TRUE(inside(map.box(stops[k]), p)) << stops[k] << " at " << p.x << ", " << p.z;
        EXPECT_TRUE(inside(wind, p));
        // Overlapping: the next zone already reaches back to this one.
        if (k < 2) {
            EXPECT_LT(map.box(stops[k + 1]).min.x, map.box(stops[k]).max.x);
        }
    }
}

// Movement-only scripts of the runs on this map, replayed from the first
// red start, each with what its run needs of the map.
struct WalkRow {
    const char* name;
    Script script;
    std::function<void(const Replay&)> check;
};

TEST(DeterministicMap, ReplayedWalksMeetTheGeometryTheirRunsNeed) {
    Lane lane;
    const glm::vec3 corner(-34.58f, 0, -0.42f);
    Script jitter = {frame("backward+right", 1536)};
    for (int i = 0; i < 62; ++i) jitter.push_back(frame("backward+right", 7, {i % 2 == 0 ? 15.0f : -15.0f, 0}));
    jitter.push_back(frame("idle", 192));
    const Script ramp_setup = {frame("idle", 96 + 19 + 19 + 19 + 19), frame("idle", 96, {16.35f, 0}),
                               frame("forward", 172)};
    const Script hops = repeat(4, {frame("forward+jump", 9), frame("forward", 133)});

    const WalkRow rows[] = {
        {"corner_wedge", {frame("backward+right", 1536), frame("backward+right", 384), frame("idle", 192)},
         [&](const Replay& r) {
             EXPECT_LT(glm::distance(feet(r.last()), corner), 2.0f);
             EXPECT_TRUE(r.last().is_grounded);
             EXPECT_FALSE(r.landing_tick);
         }},
        {"corner_turn_jitter", jitter,
         [&](const Replay& r) {
             EXPECT_LT(glm::distance(feet(r.last()), corner), 2.0f);
             EXPECT_TRUE(r.last().is_grounded);
         }},
        {"wall_graze_speed", {frame("forward", 2496), frame("forward", 1, {100, 0}), frame("forward", 960)},
         [&](const Replay& r) {
             // The wall across the lane stops the run, then the slide along
             // it stays below the run speed.
             EXPECT_LT(horizontal_speed(r.states.at(2495)), 0.5f);
             EXPECT_LT(r.max_speed(), 6.12f);
             EXPECT_GT(r.last().position.z - r.states.at(2495).position.z, 3.0f);
         }},
        {"collision_damage_threshold", {frame("forward", 1497), frame("idle", 480)},
         [&](const Replay& r) {
             EXPECT_FALSE(r.landing_tick);
             EXPECT_FALSE(r.killed_tick);
         }},
        {"fall_damage",
         {frame("idle", 576), frame("forward", 768), frame("idle", 96, {8.2f, 0}), frame("forward", 1152),
          frame("idle", 384)},
         [&](const Replay& r) {
             ASSERT_TRUE(r.landing_tick);
             EXPECT_GT(r.landing_damage, 0.0f);
             EXPECT_FALSE(r.killed_tick);
         }},
        {"fall_death", {frame("idle", 96, {8.2f, 0}), frame("forward", 1920), frame("idle", 768)},
         [&](const Replay& r) {
             // The kill zone past the north edge is reached after 1152 to
             // 1440 ticks of walking.
             ASSERT_TRUE(r.killed_tick);
             EXPECT_GE(*r.killed_tick - 96, 1152);
             EXPECT_LE(*r.killed_tick - 96, 1440);
         }},
        {"wall_death",
         Script{frame("idle", 96, {-1.57f, 0}), frame("forward", 384), frame("forward", 1536),
                frame("idle", 96, {-1.57f, 0})} +
             hops + Script{frame("forward+jump", 9), frame("forward", 576), frame("idle", 384)},
         [&](const Replay& r) {
             // Over a drop that hurts on landing, then into a kill zone.
             ASSERT_TRUE(r.landing_tick);
             ASSERT_TRUE(r.killed_tick);
             EXPECT_LT(*r.landing_tick, *r.killed_tick);
         }},
        {"ramp_setup", ramp_setup,
         [&](const Replay& r) {
             EXPECT_GT(r.last().position.y, 0.05f);
             EXPECT_LT(r.last().position.x, lane.red0.position.x);
         }},
        {"ramp_top", ramp_setup + Script{frame("forward", 1536)},
         [&](const Replay& r) {
             EXPECT_NEAR(5.0f, r.last().position.y, 0.05f);
             EXPECT_FALSE(r.killed_tick);
         }},
        {"ceiling_collision",
         Script{frame("idle", 96, {-8.2f, 0}), frame("forward", 576)} +
             repeat(3, {frame("jump", 24), frame("idle", 134)}),
         [&](const Replay& r) {
             EXPECT_LT(r.max_height(), 0.6f);
             EXPECT_TRUE(std::any_of(r.states.begin(), r.states.end(), [](const auto& s) { return !s.is_grounded; }));
         }},
    };
    for (const WalkRow& row : rows) {
        SCOPED_TRACE(row.name);
        const Replay r = replay(lane.map, standing_at(lane.red0), row.script);
        ASSERT_FALSE(r.states.empty());
        row.check(r);
    }
}

// ---- test_netcode ----------------------------------------------------------

TEST(NetcodeMap, ShooterAndTargetFacePointBlankWithRoomAndAWallBehindTheTarget) {
    const Map& map = load(kNetcode);
    const SpawnPoint shooter = map.spawns.red_spawns.at(0), target = map.spawns.blue_spawns.at(0);
    const glm::vec3 s(shooter.position), t(target.position);
    EXPECT_LE(glm::distance(s, t), 8.0f);
    EXPECT_GT(glm::dot(facing(shooter.yaw), glm::normalize(t - s)), 0.9999f);
    EXPECT_GT(glm::dot(facing(target.yaw), glm::normalize(s - t)), 0.9999f);
    EXPECT_TRUE(map.clear(s + glm::vec3(0, kEye, 0), t + glm::vec3(0, kEye, 0)));
    // Behind the target: at least 7 m free, then a wall on +x within 18 m.
    const glm::vec3 away = glm::normalize(t - s);
    EXPECT_GT(away.x, 0.999f);
    for (float h : {0.3f, 1.0f, kEye}) EXPECT_FALSE(map.ray(t + glm::vec3(0, h, 0), away, 7.0f)) << h;
    const auto wall = map.ray(t + glm::vec3(0, 1.0f, 0), {1, 0, 0}, 18.0f);
    ASSERT_TRUE(wall.has_value());
    // The target backing away 576 ticks ends against it.
    const Replay back = replay(map, standing_at(target), {frame("backward", 576)});
    EXPECT_NEAR(wall->distance - 0.4f, horizontal_distance(feet(back.last()), t), 0.1f);
    // A quarter turn left faces the wall on -z.
    const auto side = map.ray(s + glm::vec3(0, kEye, 0), facing(shooter.yaw + 785.39813f * kLook), 30.0f);
    ASSERT_TRUE(side.has_value());
    EXPECT_GT(side->normal.z, 0.99f);
}

TEST(NetcodeMap, TeammatesStandOnEachOthersLineAfterAHalfTurn) {
    const Map& map = load(kNetcode);
    for (const auto* team : {&map.spawns.red_spawns, &map.spawns.blue_spawns}) {
        ASSERT_GE(team->size(), 2u);
        // Whichever of the two walks, its half turn points it at the other.
        for (const auto& [walker, pedestal] : {std::pair{team->at(0), team->at(1)}, std::pair{team->at(1), team->at(0)}}) {
            const glm::vec3 w(walker.position), p(pedestal.position);
            EXPECT_LT(glm::distance(w, p), 5.0f);
            EXPECT_GT(glm::dot(facing(walker.yaw + glm::pi<float>()), glm::normalize(p - w)), 0.9999f);
            EXPECT_TRUE(map.clear(w + glm::vec3(0, 1, 0), p + glm::vec3(0, 1, 0)));
        }
    }
}

TEST(NetcodeMap, MirrorPairsTurnedRoundAndBackingOffNeitherMeetNorHitAWall) {
    const Map& map = load(kNetcode);
    // The look and c-tap pairs back off 96 ticks each, the reload pair 115
    // and 76.
    for (const auto& [red_back, blue_back] : {std::pair{96, 96}, std::pair{115, 76}}) {
        auto turn_and_back = [](int back) {
            return Script{frame("idle", 19), frame("idle", 1, {-1570.7963f, 0}), frame("backward", back)};
        };
        const Replay a = replay(map, standing_at(map.spawns.red_spawns.at(0)), turn_and_back(red_back));
        const Replay b = replay(map, standing_at(map.spawns.blue_spawns.at(0)), turn_and_back(blue_back));
        EXPECT_GT(horizontal_distance(feet(a.last()), feet(b.last())), 1.6f) << red_back;
        for (const Replay* r : {&a, &b}) {
            EXPECT_TRUE(r->last().wall_contact_normals.empty());
            EXPECT_GT(horizontal_speed(r->states.at(r->states.size() - 2)), 5.0f);
        }
    }
}

// ---- The small maps --------------------------------------------------------

TEST(SmallTestMaps, TheStepAndTheStairsAreClimbedAndLeftWhereTheRunsEnd) {
    {
        const Map& map = load(kStep);
        const Replay r = replay(map, standing_at(map.spawns.red_spawns.at(0)),
                                {frame("idle", 96), frame("forward", 576), frame("idle", 1344)});
        EXPECT_LT(glm::distance(feet(r.last()), glm::vec3(3, 0.375f, 0)), 3.0f);
        EXPECT_NEAR(0.375f, r.last().position.y, 0.01f);
    }
    const Map& map = load(kStairs);
    const Replay r = replay(map, standing_at(map.spawns.red_spawns.at(0)),
                            {frame("idle", 96), frame("forward", 672), frame("idle", 192), frame("backward", 960),
                             frame("idle", 384)});
    EXPECT_LT(glm::distance(feet(r.last()), glm::vec3(-12, 0, 0)), 6.0f);
    EXPECT_NEAR(0.0f, r.last().position.y, 0.01f);
    // The staircase itself, sampled by rays down its middle: six risers of at
    // most 0.5 m, the treads between them narrower than 0.8 m.
    std::vector<std::pair<float, float>> rises;  // x, new height
    float level = 0.0f;
    for (float x = -2.0f; x < 12.0f; x += 0.01f) {
        const auto hit = map.ray({x, 5, 0}, {0, -1, 0}, 10.0f);
        ASSERT_TRUE(hit.has_value());
        const float y = 5.0f - hit->distance;
        if (y > level + 0.01f) {
            EXPECT_LE(y - level, 0.5f) << x;
            rises.emplace_back(x, y);
        }
        level = y;
    }
    ASSERT_EQ(6u, rises.size());
    for (std::size_t i = 1; i < rises.size(); ++i) EXPECT_LT(rises[i].first - rises[i - 1].first, 0.8f);
    EXPECT_NEAR(r.max_height(), rises.back().second, 0.01f);
}

TEST(SmallTestMaps, TheRenderRoomPutsTheRedLightTheCubeAndItsShadowOnTheScriptedWalks) {
    const Map& map = load(kRender);
    const SpawnPoint start = map.spawns.red_spawns.at(0);
    EXPECT_NEAR(glm::half_pi<float>(), start.yaw, 1e-6f);
    const glm::vec3 light(map.transform("test_red")[3]);
    EXPECT_NEAR(10.0f, horizontal_distance(light, glm::vec3(start.position)), 1.0f);
    const glm::vec3 sun_travel = glm::normalize(glm::vec3(map.transform("Sun") * glm::vec4(0, 0, -1, 0)));
    const Frame to_light_turn = frame("idle", 60, {-20.083334f, 0});
    const Replay under = replay(map, standing_at(start), {frame("idle", 96), to_light_turn, frame("forward", 307)});
    EXPECT_LT(horizontal_distance(feet(under.last()), light), 0.75f);
    const float gun = under.last().position.y + 1.4f;
    EXPECT_GE(light.y - gun, 0.5f);
    EXPECT_LE(light.y - gun, 1.0f);
    const Replay near = replay(map, standing_at(start), {frame("idle", 96), to_light_turn, frame("forward", 192)});
    EXPECT_TRUE(map.clear(eye(near.last()), light));
    const Replay blocked = replay(map, standing_at(start), {frame("idle", 96), frame("forward", 268)});
    const auto cube = map.box("material_concrete_big_cube");
    EXPECT_FALSE(map.clear(eye(blocked.last()), light));
    EXPECT_GT(blocked.last().position.x, cube.max.x);
    // In the cube's sun shadow: the way to the sun is blocked there, and
    // open at the start.
    const Replay shade = replay(map, standing_at(start),
                                {frame("idle", 96), frame("idle", 60, {-19.166666f, 0}), frame("forward", 326)});
    EXPECT_TRUE(map.ray(feet(shade.last()) + glm::vec3(0, 1.2f, 0), -sun_travel, 60.0f).has_value());
    EXPECT_FALSE(map.ray(eye(standing_at(start)), -sun_travel, 60.0f).has_value());
    // The shelf run stays inside the room.
    Script shelf = {frame("idle", 96), frame("idle", 96, {-13, 0}), frame("forward", 460)};
    shelf = shelf + repeat(4, {frame("forward+left+jump", 24), frame("forward+left", 48), frame("forward+left+jump", 24),
                               frame("forward+left", 48), frame("forward+right+jump", 24), frame("forward+right", 48),
                               frame("forward+right+jump", 24), frame("forward+right", 48)});
    const Replay run = replay(map, standing_at(start), shelf);
    for (const auto& s : run.states) ASSERT_LT(horizontal_distance(feet(s), glm::vec3(start.position)), 25.0f);
}

TEST(SmallTestMaps, TheReverbTourStopsInRoomsOfGrowingSizeThenOutdoors) {
    const Map& map = load(kReverb);
    const Frame volley_and_reload = frame("idle", 266 + 480);
    const Script tour = {frame("idle", 576), volley_and_reload, frame("forward", 249), frame("idle", 153),
                         volley_and_reload,  frame("forward", 326), frame("idle", 153), volley_and_reload,
                         frame("forward", 595), frame("idle", 153), volley_and_reload, frame("left", 345),
                         frame("idle", 115), volley_and_reload, frame("right", 672), frame("idle", 115),
                         volley_and_reload, frame("left", 345), frame("idle", 96), frame("forward", 864),
                         frame("idle", 153)};
    const Replay r = replay(map, standing_at(map.spawns.blue_spawns.at(0)), tour);
    // Where each volley starts.
    std::vector<glm::vec3> stops;
    int tick = 0;
    for (const Frame& f : tour) {
        if (f.ticks == 746) stops.push_back(feet(r.states.at(std::size_t(tick) - 1)));
        tick += f.ticks;
    }
    stops.push_back(feet(r.last()));
    ASSERT_EQ(7u, stops.size());
    // Room size from the stop: across and up.
    auto size = [&](glm::vec3 p) {
        const glm::vec3 at = p + glm::vec3(0, 1.2f, 0);
        const auto up = map.ray(at, {0, 1, 0}, 50), l = map.ray(at, {0, 0, -1}, 50), rr = map.ray(at, {0, 0, 1}, 50);
        return up && l && rr ? (l->distance + rr->distance) * up->distance : 1e9f;
    };
    for (int i = 1; i < 4; ++i) EXPECT_GT(size(stops[i]), 1.5f * size(stops[i - 1])) << i;
    EXPECT_LT(size(stops[3]), 1e9f);
    // At the large room's walls, then out under the sky.
    EXPECT_TRUE(map.ray(stops[4] + glm::vec3(0, 1, 0), {0, 0, -1}, 1.0f).has_value());
    EXPECT_TRUE(map.ray(stops[5] + glm::vec3(0, 1, 0), {0, 0, 1}, 1.0f).has_value());
    EXPECT_FALSE(map.ray(stops[6] + glm::vec3(0, 1, 0), {0, 1, 0}, 100.0f).has_value());
}

TEST(SmallTestMaps, TheGauntletsGatesStandOnItsFloorsAlongAWalkableCourse) {
    const Map& map = load(kNav);
    struct Gate {
        const char* label;
        glm::vec3 pos;
    };
    const Gate gates[] = {{"through_doorway", {8.0f, 0.0f, 0.4f}}, {"stair_top", {18.0f, 1.26f, 0.4f}},
                          {"high_platform", {22.5f, 2.2f, 0.0f}}};
    for (const Gate& g : gates) {
        SCOPED_TRACE(g.label);
        const auto floor = map.ray(g.pos + glm::vec3(0, 1, 0), {0, -1, 0}, 2.0f);
        ASSERT_TRUE(floor.has_value());
        EXPECT_NEAR(1.0f, floor->distance, 0.02f);
    }
    // Past the doorway, every rise of the floor is a step (at most
    // 0.5 m) except one, onto the box, within a jump (about 1.05 m).
    int jumps = 0;
    float level = 0.0f;
    for (float x = gates[0].pos.x + 0.3f; x <= gates[2].pos.x; x += 0.01f) {
        const auto hit = map.ray({x, 4, 0.4f}, {0, -1, 0}, 5.0f);
        ASSERT_TRUE(hit.has_value());
        const float y = 4.0f - hit->distance;
        EXPECT_LT(y - level, 1.05f) << x;
        jumps += y - level > 0.5f;
        level = y;
    }
    EXPECT_EQ(1, jumps);
    const glm::vec3 start = glm::vec3(map.spawns.red_spawns.at(0).position);
    for (float h : {0.3f, 1.0f, 1.8f})
        EXPECT_TRUE(map.clear(start + glm::vec3(0, h, 0), gates[0].pos + glm::vec3(1, h, 0))) << h;
    EXPECT_TRUE(map.in_zone(gates[2].pos, map.handles().bomb_zone_blue_collider));
}

// A walker a little off the doorway's centre line goes straight through:
// the movement's side sweeps start 0.42 m aside and ahead of the body, so a
// narrow doorway throws it back off the jambs.
TEST(SmallTestMaps, TheGauntletsDoorwayLetsAnOffCentreWalkerThrough) {
    const Map& map = load(kNav);
    for (float dz : {-0.15f, 0.0f, 0.15f}) {
        SCOPED_TRACE(dz);
        SpawnPoint start = map.spawns.red_spawns.at(0);
        start.position.z += dz;
        const Replay r = replay(map, standing_at(start), {frame("forward", 384)});
        EXPECT_GT(feet(r.last()).x, 10.0f);
        EXPECT_NEAR(0.4f + dz, feet(r.last()).z, 0.05f);
    }
}

TEST(SmallTestMaps, TheColourBoxRoomHasItsProbeAndFaces) {
    const Map& map = load(kColorBox);
    const quarn::BoundingBox probe = map.box("hdri_default");
    const glm::vec3 start(map.spawns.blue_spawns.at(0).position);
    EXPECT_TRUE(glm::all(glm::lessThan(probe.min, start + glm::vec3(0, 0.1f, 0))));
    EXPECT_TRUE(glm::all(glm::greaterThan(probe.max, start)));
    for (const char* face : {"posx", "negx", "posy", "negy", "posz", "negz"})
        EXPECT_GT(std::filesystem::file_size(kDir + "color_box_room/hdris/default_" + face + ".jpg"), 0u) << face;
}

// The example map's spawn alcove: the area line names it at the start,
// clears on leaving it and then names Mid.
TEST(SmallTestMaps, TheAreasWalkLeavesTheBaseAlcoveThroughAGapIntoMid) {
    const Map& map = load(kExample);
    const Replay r = replay(map, standing_at(map.spawns.red_spawns.at(0)), {frame("idle", 192), frame("forward", 1152)});
    const auto& areas = map.handles().area_callouts;
    auto place = [&](glm::vec3 p) -> std::string {
        p.y += 0.9f;
        const game::scene_loader::AreaCallout* best = nullptr;
        auto volume = [](const quarn::BoundingBox& b) {
            const glm::vec3 s = b.max - b.min;
            return s.x * s.y * s.z;
        };
        for (const auto& a : areas)
            if (glm::all(glm::greaterThanEqual(p, a.aabb.min)) && glm::all(glm::lessThanEqual(p, a.aabb.max)) &&
                (!best || volume(a.aabb) < volume(best->aabb)))
                best = &a;
        return best ? best->callout : "";
    };
    std::vector<std::string> seen;
    for (const auto& s : r.states)
        if (seen.empty() || seen.back() != place(feet(s))) seen.push_back(place(feet(s)));
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ((std::vector<std::string>{"West_Base", "", "Mid"}), std::vector<std::string>(seen.begin(), seen.begin() + 3));
}

}  // namespace test_maps_test
