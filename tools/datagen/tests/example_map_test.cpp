// The default map read the way the game reads maps: node roles by name, the
// two spawn readers, bomb sites, glass panes and surface tags.
#include "tools/datagen/tests/glb_reader.hpp"

#include <gtest/gtest.h>

#include <glm/gtc/constants.hpp>

#include <cmath>
#include <map>
#include <optional>
#include <set>

namespace datagen::test {
namespace example_map_test {

const char* const kFile = "maps/_tests/example_map/map_baked.glb";

enum class Role {
    None, KillZone, Glass, BombZoneRed, BombZoneBlue, BombMarker, InvisibleCollision, SkyDome, Area,
    NoCollision, Collision,
};

bool has(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// The loader's precedence for meshes (the netcode-map rule does not apply).
Role mesh_role(const std::string& name) {
    const std::string n = lower(name);
    if (has(n, "kill_zone") || has(n, "killzone")) return Role::KillZone;
    if (has(n, "glass_window_breakable") && !has(n, "shadow_blocker_")) return Role::Glass;
    if (has(n, "bomb_zone_red")) return Role::BombZoneRed;
    if (has(n, "bomb_zone_blue")) return Role::BombZoneBlue;
    if (has(n, "bomb_marker")) return Role::BombMarker;
    if (has(n, "invisible_col")) return Role::InvisibleCollision;
    if (has(n, "sky_dome")) return Role::SkyDome;
    if (has(n, "area_")) return Role::Area;
    if (has(n, "shadow_blocker_") || has(n, "ambience_") || has(n, "hdri_") || has(n, "spawn")) return Role::None;
    if (has(n, "no_col")) return has(n, "shader_") ? Role::None : Role::NoCollision;
    return Role::Collision;
}

bool is_spawn(const std::string& name) { return has(lower(name), "spawn") && !has(lower(name), "area_"); }

// Surface tag: "material_" then a known word ending at "_" or ".".
std::optional<std::string> surface_tag(const std::string& name) {
    static const std::set<std::string> tags = {"concrete", "dirt", "wood",  "glass",   "metal",   "steel",    "tile",
                                               "carpet",   "sand", "mud",   "grass",   "foliage", "cardboard"};
    const std::string n = lower(name);
    if (n.rfind("material_", 0) != 0) return std::nullopt;
    std::string word = n.substr(9);
    word = word.substr(0, word.find('_'));
    word = word.substr(0, word.find('.'));
    if (!tags.count(word)) return std::nullopt;
    return word;
}

// Wallbang softness token; 0 when the name has none, -1 when it is invalid.
int wallbang_softness(const std::string& name) {
    const std::string n = lower(name);
    const auto at = n.find("wallbang_");
    if (at == std::string::npos) return 0;
    const std::string token = n.substr(at + 9, n.find('_', at + 9) - (at + 9));
    if (token.empty() || token.find_first_not_of("0123456789") != std::string::npos || token.size() > 5) return -1;
    const int v = std::stoi(token);
    return v >= 1 && v <= 9999 ? v : -1;
}

struct Box {
    glm::vec3 lo{1e9f}, hi{-1e9f};
    bool contains(glm::vec3 p, float margin = 0.0f) const {
        return glm::all(glm::greaterThanEqual(p, lo - margin)) && glm::all(glm::lessThanEqual(p, hi + margin));
    }
};

// World bounds of a mesh node.
Box world_box(const tinygltf::Model& m, const std::vector<glm::mat4>& world, int node) {
    Box b;
    for (const auto& p : m.meshes.at(m.nodes.at(node).mesh).primitives)
        for (const auto& v : read_vec3(m, p.attributes.at("POSITION"))) {
            const glm::vec3 w = glm::vec3(world[node] * glm::vec4(v, 1.0f));
            b.lo = glm::min(b.lo, w);
            b.hi = glm::max(b.hi, w);
        }
    return b;
}

struct MapView {
    const tinygltf::Model& m;
    std::vector<glm::mat4> world;
    std::map<Role, std::vector<int>> meshes;
    std::vector<int> spawns;

    MapView() : m(data_file(kFile)), world(world_transforms(m)) {
        for (std::size_t i = 0; i < m.nodes.size(); ++i) {
            const auto& n = m.nodes[i];
            if (is_spawn(n.name)) spawns.push_back(static_cast<int>(i));
            if (n.mesh >= 0) meshes[mesh_role(n.name)].push_back(static_cast<int>(i));
        }
    }
    const std::vector<int>& role(Role r) { return meshes[r]; }
    std::string name(int node) const { return m.nodes.at(node).name; }
};

TEST(ExampleMap, HoldsEveryNodeKindTheLoaderClassifies) {
    MapView v;
    EXPECT_EQ(v.role(Role::KillZone).size(), 1u);
    EXPECT_EQ(v.role(Role::BombZoneRed).size(), 1u);
    EXPECT_EQ(v.role(Role::BombZoneBlue).size(), 1u);
    EXPECT_GE(v.role(Role::BombMarker).size(), 2u);
    EXPECT_GE(v.role(Role::Glass).size(), 2u);
    EXPECT_GE(v.role(Role::InvisibleCollision).size(), 1u);
    EXPECT_EQ(v.role(Role::SkyDome).size(), 1u);
    EXPECT_GE(v.role(Role::Area).size(), 2u);
    EXPECT_GE(v.role(Role::NoCollision).size(), 1u);
    EXPECT_GE(v.role(Role::Collision).size(), 20u);
    int shadow_blockers = 0;
    for (const auto& n : v.m.nodes)
        if (n.mesh >= 0 && has(n.name, "shadow_blocker_")) ++shadow_blockers;
    EXPECT_GE(shadow_blockers, 1);

    // The two spawn readers disagree on these combinations; the map avoids them.
    for (const auto& n : v.m.nodes) {
        const std::string l = lower(n.name);
        if (!has(l, "area_")) continue;
        EXPECT_FALSE(has(l, "spawn") || has(l, "red") || has(l, "blue")) << n.name;
    }
    // Callouts: the text after "area_", never empty.
    for (int a : v.role(Role::Area)) {
        const std::string n = v.name(a);
        EXPECT_GT(n.size(), lower(n).find("area_") + 5) << n;
    }
}

TEST(ExampleMap, CollisionMeshesCarrySurfaceTagsAndValidWallbangTokens) {
    MapView v;
    std::set<std::string> tags;
    int wallbang = 0;
    for (int node : v.role(Role::Collision)) {
        const auto tag = surface_tag(v.name(node));
        EXPECT_TRUE(tag.has_value()) << "untagged collision mesh " << v.name(node);
        if (tag) tags.insert(*tag);
        const int softness = wallbang_softness(v.name(node));
        EXPECT_GE(softness, 0) << v.name(node);
        if (softness > 0) ++wallbang;
    }
    EXPECT_GE(tags.size(), 10u);
    EXPECT_GE(wallbang, 2);
}

// Heading of a node as the server reads it (world rotation applied to +z) and
// as the client reads it (from the local rotation quaternion).
float server_yaw(const glm::mat4& world) {
    glm::mat3 r(world);
    for (int c = 0; c < 3; ++c) r[c] = glm::normalize(r[c]);
    const glm::vec3 f = r * glm::vec3(0, 0, 1);
    return std::atan2(f.x, f.z);
}

float client_yaw(const tinygltf::Node& n) {
    if (n.rotation.size() != 4) return 0.0f;
    const double x = n.rotation[0], y = n.rotation[1], z = n.rotation[2], w = n.rotation[3];
    return static_cast<float>(std::atan2(2.0 * (x * z + y * w), 1.0 - 2.0 * (x * x + y * y)));
}

TEST(ExampleMap, BothTeamsSpawnOnTheFloorOfTheirBaseFacingTheOtherBase) {
    MapView v;
    std::vector<glm::vec3> red, blue;
    std::vector<int> floors;
    for (int node : v.role(Role::Collision))
        if (has(v.name(node), "floor") || has(v.name(node), "ground")) floors.push_back(node);
    for (int s : v.spawns) {
        const std::string l = lower(v.name(s));
        SCOPED_TRACE(v.name(s));
        const glm::vec3 at = origin_of(v.world[s]);
        EXPECT_GE(at.y, -50.0f);
        EXPECT_LT(at.y, 200.0f);
        const float yaw = server_yaw(v.world[s]);
        EXPECT_NEAR(client_yaw(v.m.nodes[s]), yaw, 1e-4f);
        // The client replaces a yaw this close to zero by its own default.
        EXPECT_GE(std::abs(yaw), 0.01f);
        // Standing on a floor: some floor's top is at the spawn's height there.
        bool on_floor = false;
        for (int f : floors) {
            const Box b = world_box(v.m, v.world, f);
            on_floor |= at.x >= b.lo.x && at.x <= b.hi.x && at.z >= b.lo.z && at.z <= b.hi.z && std::abs(b.hi.y - at.y) < 0.05f;
        }
        EXPECT_TRUE(on_floor);
        if (has(l, "red")) {
            red.push_back(at);
            EXPECT_GT(std::sin(yaw), 0.9f) << "red starts in the west and faces east";
        } else {
            ASSERT_TRUE(has(l, "blue"));
            blue.push_back(at);
            EXPECT_LT(std::sin(yaw), -0.9f);
        }
    }
    EXPECT_GE(red.size(), 3u);
    EXPECT_GE(blue.size(), 3u);
    for (const auto* team : {&red, &blue})
        for (std::size_t i = 0; i < team->size(); ++i)
            for (std::size_t j = i + 1; j < team->size(); ++j)
                EXPECT_GE(glm::distance(glm::vec2((*team)[i].x, (*team)[i].z), glm::vec2((*team)[j].x, (*team)[j].z)), 1.2f);
    ASSERT_FALSE(red.empty());
    ASSERT_FALSE(blue.empty());
    EXPECT_GT(glm::distance(red[0], blue[0]), 60.0f);
}

TEST(ExampleMap, EachTeamsBombZoneLiesOnItsSideWithAMarkerInside) {
    MapView v;
    for (Role zone : {Role::BombZoneRed, Role::BombZoneBlue}) {
        ASSERT_EQ(v.role(zone).size(), 1u);
        const Box b = world_box(v.m, v.world, v.role(zone)[0]);
        SCOPED_TRACE(v.name(v.role(zone)[0]));
        // The red team defends the red zone in the first half: it lies in
        // the west, on the red spawns' side.
        const float centre_x = (b.lo.x + b.hi.x) * 0.5f;
        if (zone == Role::BombZoneRed) {
            EXPECT_LT(centre_x, -10.0f);
        } else {
            EXPECT_GT(centre_x, 10.0f);
        }
        // The zone test casts from 1.9 m above the feet to 0.5 m below them:
        // the box's top must be crossed from the ground and from 1 m decks.
        EXPECT_LT(b.hi.y, 1.9f);
        EXPECT_GT(b.hi.y, 1.0f + 0.0f);
        EXPECT_LE(b.lo.y, 0.0f);
        EXPECT_GT((b.hi.x - b.lo.x) * (b.hi.z - b.lo.z), 50.0f);
        int markers = 0;
        for (int mk : v.role(Role::BombMarker)) {
            const Box mb = world_box(v.m, v.world, mk);
            if (b.contains((mb.lo + mb.hi) * 0.5f)) ++markers;
        }
        EXPECT_EQ(markers, 1);
    }
}

TEST(ExampleMap, GlassPanesAreThinAxisAlignedBoxes) {
    MapView v;
    for (int pane : v.role(Role::Glass)) {
        SCOPED_TRACE(v.name(pane));
        const auto& n = v.m.nodes[pane];
        EXPECT_TRUE(n.rotation.empty() && n.scale.empty() && n.matrix.empty());
        const Box b = world_box(v.m, v.world, pane);
        glm::vec3 half = (b.hi - b.lo) * 0.5f;
        const float thickness = 2.0f * std::min({half.x, half.y, half.z});
        const float longest = std::max({half.x, half.y, half.z});
        EXPECT_LT(thickness, 0.5f * longest);
        EXPECT_GT(longest, 0.4f);
        // Every corner of the mesh lies on its bounding box's corners.
        for (const auto& p : v.m.meshes.at(n.mesh).primitives)
            for (const auto& c : read_vec3(v.m, p.attributes.at("POSITION"))) {
                const glm::vec3 w = glm::vec3(v.world[pane] * glm::vec4(c, 1.0f));
                for (int k = 0; k < 3; ++k)
                    EXPECT_TRUE(std::abs(w[k] - b.lo[k]) < 1e-4f || std::abs(w[k] - b.hi[k]) < 1e-4f);
            }
    }
}

}  // namespace
}  // namespace datagen::test
