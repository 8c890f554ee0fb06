// The scene's ray questions that keep only the nearest hit, stop at the
// first hit that settles them or test one collider alone, on the generated
// example map with a tie and a sensor added: each gives, bit for bit, what
// the full sorted (or unsorted) list gave them before, over the kinds of
// rays a bot casts from many places, asked of the world and of colliders
// gathered around the bot.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "engine/scene/physics/nearby_colliders.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "game/scene_loader.hpp"
#include "game/scene_util.hpp"
#include "game/tests/map_fixture.hpp"

namespace scene_rays_equivalence_test {

using game::WorldPos;
using game::WorldVec;
using game::scene_loader::ColliderHandle;
using quarn::Intersection;
namespace su = game::scene_util;

const char* const kMap = "data/maps/_tests/example_map/map_baked.glb";

struct Loaded {
    map_fixture::TempFolder registry{"scene_rays_equivalence"};
    map_fixture::LoadedMap map;

    Loaded() {
        auto hub = map_fixture::headless_hub(registry.path());
        map.handles = game::scene_loader::load_map_into(map.scene, *hub, kMap);
        map.update();
    }
};

// A static cuboid collider, a sensor or not.
quarn::PoolHandle<quarn::Node> add_box(quarn::Graph& graph, glm::vec3 at, glm::vec3 half, bool sensor) {
    const quarn::Transform place = quarn::TransformBuilder().with_local_position(at).build();
    const auto body = quarn::RigidBodyBuilder(quarn::BaseBuilder().with_name("AddedBox").with_local_transform(place))
                          .with_body_type(quarn::RigidBodyType::Static)
                          .build(graph);
    const auto collider = quarn::ColliderBuilder(quarn::BaseBuilder().with_name("AddedBoxCollider"))
                              .with_shape(quarn::CuboidShape{half})
                              .with_sensor(sensor)
                              .build(graph);
    graph.link_nodes(collider, body);
    return collider;
}

// The questions as they were asked before: the world's (or the gather's)
// full list, sorted for the first non-sensor hit, unsorted for a touch.
struct Before {
    const quarn::Graph& graph;
    std::vector<Intersection> hits;

    bool is_sensor(const Intersection& hit) const {
        const quarn::Node* node = graph.try_get(hit.collider);
        if (!node) return false;
        const quarn::Collider* collider = node->cast<quarn::Collider>();
        return collider && collider->is_sensor();
    }
    // False for a direction too short to normalise, as the queries take it.
    bool cast(glm::vec3 origin, glm::vec3 direction, float max, std::uint32_t filter, bool sorted,
              const quarn::NearbyColliders* nearby, std::optional<ColliderHandle> exclude = std::nullopt) {
        hits.clear();
        const float length2 = glm::dot(direction, direction);
        if (length2 < 1e-4f) return false;
        quarn::RayCastOptions options;
        options.ray_origin = origin;
        options.ray_direction = direction / std::sqrt(length2);
        options.max_len = max;
        options.groups = quarn::InteractionGroups::of(0xFFFF'FFFFu, filter);
        options.sort_results = sorted;
        if (exclude) options.exclude_collider = exclude->transmute<quarn::Node>();
        if (nearby) nearby->cast_ray(options, hits);
        else graph.physics().cast_ray(options, hits);
        return true;
    }
    std::optional<su::SceneRayHit> first(glm::vec3 origin, glm::vec3 direction, float max, std::uint32_t filter,
                                         const quarn::NearbyColliders* nearby,
                                         std::optional<ColliderHandle> exclude = std::nullopt) {
        if (!cast(origin, direction, max, filter, true, nearby, exclude)) return std::nullopt;
        for (const Intersection& hit : hits)
            if (!is_sensor(hit)) return su::SceneRayHit{hit.collider.transmute<quarn::Collider>(), hit.toi, hit.normal};
        return std::nullopt;
    }
    bool touches(glm::vec3 origin, glm::vec3 direction, float max, ColliderHandle collider,
                 const quarn::NearbyColliders* nearby) {
        if (!cast(origin, direction, max, su::kEverythingFilter, false, nearby)) return false;
        return std::any_of(hits.begin(), hits.end(), [&](const Intersection& hit) {
            return hit.collider.transmute<quarn::Collider>() == collider;
        });
    }
};

// A hit by its bits.
std::string bits_of(const std::optional<su::SceneRayHit>& hit) {
    if (!hit) return "none";
    std::string out = std::to_string(hit->collider.index) + ":" + std::to_string(hit->collider.generation);
    const auto add = [&](float f) { out += " " + std::to_string(std::bit_cast<std::uint32_t>(f)); };
    add(hit->distance);
    add(hit->normal.x);
    add(hit->normal.y);
    add(hit->normal.z);
    return out;
}

std::string describe(glm::vec3 at, glm::vec3 d, float max) {
    return "from (" + std::to_string(at.x) + ", " + std::to_string(at.y) + ", " + std::to_string(at.z) +
           ") along (" + std::to_string(d.x) + ", " + std::to_string(d.y) + ", " + std::to_string(d.z) + ") for " +
           std::to_string(max);
}

TEST(SceneRayEquivalence, NearestAnyAndOneColliderQueriesAnswerAsTheSortedListsDid) {
    ASSERT_TRUE(std::filesystem::exists(kMap)) << "no generated data in " << std::filesystem::current_path();
    Loaded loaded;
    map_fixture::LoadedMap& map = loaded.map;
    quarn::Graph& graph = map.scene.graph;
    const game::LoadedMapHandles& h = map.handles;
    ASSERT_FALSE(h.spawn_nodes.empty());
    ASSERT_FALSE(h.kill_zone_colliders.empty());
    const glm::vec3 spawn = graph[h.spawn_nodes.front()].base().global_position();

    // Ahead of the first spawn (+z): a sensor, then two solid boxes exactly
    // on top of each other, so that rays meet the sensor first and then two
    // hits that tie.
    const auto sensor = add_box(graph, spawn + glm::vec3(0.0f, 1.2f, 1.6f), {1.5f, 1.2f, 0.2f}, true);
    const auto tie_a = add_box(graph, spawn + glm::vec3(0.0f, 1.2f, 3.2f), {1.5f, 1.2f, 0.2f}, false);
    const auto tie_b = add_box(graph, spawn + glm::vec3(0.0f, 1.2f, 3.2f), {1.5f, 1.2f, 0.2f}, false);
    map.update();

    Before before{graph, {}};
    // Places: every spawn, and a grid over the map set on the ground below.
    std::vector<glm::vec3> places;
    for (const auto node : h.spawn_nodes) places.push_back(graph[node].base().global_position());
    for (float x = -44.0f; x <= 44.0f; x += 11.0f) {
        for (float z = -44.0f; z <= 44.0f; z += 11.0f) {
            const auto ground = before.first({x, 30.0f, z}, {0, -1, 0}, 60.0f, su::kSceneRayFilter, nullptr);
            if (ground) places.emplace_back(x, 30.0f - ground->distance, z);
        }
    }
    ASSERT_GT(places.size(), 20u);

    const std::vector<ColliderHandle> zones = {h.kill_zone_colliders.front(), h.bomb_zone_red_collider,
                                               h.bomb_zone_blue_collider, sensor.transmute<quarn::Collider>(),
                                               tie_b.transmute<quarn::Collider>()};
    const ColliderHandle glass = h.glass_window_breakable_collider_handles.empty()
                                     ? ColliderHandle{}
                                     : h.glass_window_breakable_collider_handles.front();

    int rays = 0, found = 0, missed = 0, ties = 0, sensor_first = 0, touched = 0, untouched = 0, hidden = 0,
        seen = 0, bounds = 0;
    // The nearest hit, of the world and of the gather, against the sorted
    // lists', and the any-hit forms against its presence.
    const auto nearest = [&](const quarn::NearbyColliders& nearby, glm::vec3 o, glm::vec3 d, float max) {
        const std::string what = describe(o, d, max);
        ++rays;
        const auto want = before.first(o, d, max, su::kSceneRayFilter, nullptr);
        if (before.hits.size() >= 2 && before.hits[0].toi == before.hits[1].toi) ++ties;
        if (!before.hits.empty() && before.is_sensor(before.hits[0]) && want) ++sensor_first;
        (want ? found : missed) += 1;
        EXPECT_EQ(bits_of(want), bits_of(su::raycast_scene_and_get_hit_details(graph, WorldPos(o), WorldVec(d), max)))
            << "world " << what;
        EXPECT_EQ(bits_of(before.first(o, d, max, su::kSceneRayFilter, &nearby)), bits_of(want)) << what;
        EXPECT_EQ(bits_of(want),
                  bits_of(su::raycast_scene_and_get_hit_details(graph, nearby, WorldPos(o), WorldVec(d), max)))
            << "gathered " << what;
        EXPECT_EQ(want.has_value(), su::raycast_scene_blocked(graph, WorldPos(o), WorldVec(d), max)) << what;
        EXPECT_EQ(want.has_value(), su::raycast_scene_blocked(graph, nearby, WorldPos(o), WorldVec(d), max)) << what;
        // A player's view of the world, the glass left out or not.
        for (const std::optional<ColliderHandle> exclude : {std::optional<ColliderHandle>{}, std::optional(glass)}) {
            const auto player = before.first(o, d, max, su::kPlayerCollisionFilter, nullptr, exclude);
            EXPECT_EQ(bits_of(player), bits_of(su::raycast_scene_and_get_hit_details_for_player_collision(
                                           graph, WorldPos(o), WorldVec(d), max, exclude)))
                << "player " << what;
            EXPECT_EQ(bits_of(player), bits_of(su::raycast_scene_and_get_hit_details_for_player_collision(
                                           graph, nearby, WorldPos(o), WorldVec(d), max, exclude)))
                << "gathered player " << what;
        }
        return want;
    };
    // Whether the ray touches each zone and each collider it meets, sensors
    // included, against the unsorted list.
    const auto touches = [&](const quarn::NearbyColliders& nearby, glm::vec3 o, glm::vec3 d, float max) {
        std::vector<ColliderHandle> asked = zones;
        before.cast(o, d, max, su::kEverythingFilter, false, nullptr);
        for (const Intersection& hit : before.hits) asked.push_back(hit.collider.transmute<quarn::Collider>());
        for (const ColliderHandle c : asked) {
            const bool want = before.touches(o, d, max, c, nullptr);
            (want ? touched : untouched) += 1;
            EXPECT_EQ(want, su::raycast_scene_hits_collider(graph, WorldPos(o), WorldVec(d), max, c))
                << describe(o, d, max) << " " << map.body_of(c);
            EXPECT_EQ(want, su::raycast_scene_hits_collider(graph, nearby, WorldPos(o), WorldVec(d), max, c))
                << "gathered " << describe(o, d, max) << " " << map.body_of(c);
        }
    };
    // A sight line: the first hit nearer than distance - 0.1, and than the
    // hit's own distance and the floats either side of it.
    const auto sight = [&](glm::vec3 eye, glm::vec3 target) {
        const float distance = glm::length(target - eye);
        if (distance < 0.01f) return;
        const glm::vec3 d = (target - eye) / distance;
        const auto want = before.first(eye, d, distance, su::kSceneRayFilter, nullptr);
        std::vector<float> limits{distance - 0.1f};
        if (want) {
            limits.push_back(want->distance);
            limits.push_back(std::nextafter(want->distance, 1e9f));
            limits.push_back(std::nextafter(want->distance, -1e9f));
            bounds += 3;
        }
        for (const float limit : limits) {
            const bool blocked = want && want->distance < limit;
            if (limit == distance - 0.1f) (blocked ? hidden : seen) += 1;
            EXPECT_EQ(blocked, su::raycast_scene_hit_nearer_than(graph, WorldPos(eye), WorldVec(d), distance, limit))
                << describe(eye, d, distance) << " nearer than " << limit;
        }
    };

    quarn::NearbyColliders nearby;
    for (const glm::vec3 feet : places) {
        SCOPED_TRACE("feet " + describe(feet, {}, 0));
        nearby.gather(graph.physics(), feet - glm::vec3(10.1f, 3.5f, 10.1f), feet + glm::vec3(10.1f, 4.8f, 10.1f));
        for (int i = 0; i < 16; ++i) {
            const float a = 0.3f - glm::radians(22.5f * float(i));
            const glm::vec3 dir(std::sin(a), 0.0f, std::cos(a));
            // Walls at the knee and the eye, and a ray leaving the gather.
            for (const float height : {1.0f, 1.7f, 1.1f}) nearest(nearby, feet + glm::vec3(0, height, 0), dir, 10.0f);
            nearest(nearby, feet + glm::vec3(0, 1.0f, 0), dir, 30.0f);
            // Ledge steps.
            float floor = feet.y;
            for (const float along : {0.4f, 0.8f, 1.2f, 1.6f, 2.0f}) {
                const glm::vec3 at = feet + dir * along;
                const auto hit = nearest(nearby, {at.x, floor + 1.0f, at.z}, {0, -1, 0}, 2.5f);
                if (!hit) break;
                floor = floor + 1.0f - hit->distance;
            }
            // The danger ring: a drop and the zones.
            const glm::vec3 point = feet + dir * 1.5f;
            nearest(nearby, {point.x, feet.y + 0.5f, point.z}, {0, -1, 0}, 2.5f);
            touches(nearby, {point.x, feet.y + 1.9f, point.z}, {0, -1, 0}, 2.1f);
            // Across the zones and the added boxes.
            touches(nearby, feet + glm::vec3(0, 1.0f, 0), dir, 10.0f);
        }
        touches(nearby, feet + glm::vec3(0, 1.9f, 0), {0, -1, 0}, 2.4f);
        nearest(nearby, feet + glm::vec3(0, 1.7f, 0), {0, 1, 0}, 3.0f);
        // Directions too short to normalise.
        nearest(nearby, feet + glm::vec3(0, 1.0f, 0), {0, 0, 0.009f}, 10.0f);
        touches(nearby, feet + glm::vec3(0, 1.0f, 0), {0, 0, 0.009f}, 10.0f);
        // Sight lines to every other place, at a standing and a crouching eye.
        for (const glm::vec3 other : places) {
            sight(feet + glm::vec3(0, 1.7f, 0), other + glm::vec3(0, 1.2f, 0));
            sight(feet + glm::vec3(0, 1.1f, 0), other + glm::vec3(0, 1.2f, 0));
        }
    }
    // Through the sensor to the tie, from the spawn and beside it.
    nearby.gather(graph.physics(), spawn - glm::vec3(10.1f, 3.5f, 10.1f), spawn + glm::vec3(10.1f, 4.8f, 10.1f));
    for (float dx = -1.2f; dx <= 1.2f; dx += 0.3f) {
        for (const float height : {0.5f, 1.0f, 1.7f}) {
            const glm::vec3 o = spawn + glm::vec3(dx, height, 0.0f);
            const auto hit = nearest(nearby, o, {0, 0, 1}, 10.0f);
            ASSERT_TRUE(hit) << describe(o, {0, 0, 1}, 10.0f);
            EXPECT_TRUE(hit->collider == tie_a.transmute<quarn::Collider>() ||
                        hit->collider == tie_b.transmute<quarn::Collider>())
                << describe(o, {0, 0, 1}, 10.0f);
            touches(nearby, o, {0, 0, 1}, 10.0f);
            sight(o, spawn + glm::vec3(dx, height, 8.0f));
        }
    }

    // Every kind of answer was met.
    EXPECT_GT(rays, 5000);
    EXPECT_GT(found, 0);
    EXPECT_GT(missed, 0);
    EXPECT_GT(ties, 0);
    EXPECT_GT(sensor_first, 0);
    EXPECT_GT(touched, 0);
    EXPECT_GT(untouched, 0);
    EXPECT_GT(hidden, 0);
    EXPECT_GT(seen, 0);
    EXPECT_GT(bounds, 0);
}

}  // namespace scene_rays_equivalence_test
