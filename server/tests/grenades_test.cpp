/*
 * Follows grenades on the server from cook and throw to detonation, and checks what a refused
 * request, a death and a new round do to them. Tests set up players through the fixture, call
 * handlers on gs() and compare the ordnance records, the physics bodies and the messages received.
 * age_cooks() and update_grenades() advance time by one tick of 1/192 s, so durations appear as
 * numbers of calls. update_grenades() does not move the bodies; the last test runs scene.update()
 * for that, while others set velocities by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/built_in_resources.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "foundation/log/log.hpp"
#include "foundation/material/material.hpp"
#include "game/scene_loader.hpp"
#include "game/time_units.hpp"
#include "server/tests/support/ordnance_fixture.hpp"

namespace grenades_test {

using game::Team;
using game::WorldPos;
using game::protocol::messages::Hitbox;
using game::protocol::messages::RoundState;
using game::protocol::messages::ServerMessage;
using game::weapon::WeaponType;
using server::PlayerId;

constexpr WorldPos OPEN{-40.0f, 0.0f, 0.0f};
constexpr std::uint8_t tag(WeaponType t) { return static_cast<std::uint8_t>(t); }

class Grenades : public server_test_support::OrdnanceTest {
protected:
    // Cooks for the number of ticks, then throws with full strength.
    void cook_and_throw(PlayerId id, WeaponType kind, int cook_ticks) {
        if (cook_ticks > 0) gs().handle_start_cook_grenade(id, tag(kind));
        // One call is one tick, so 192 of them take a second off the fuse. With 0 ticks no cook is
        // started at all.
        for (int i = 0; i < cook_ticks; ++i) gs().age_cooks();
        gs().handle_throw_grenade(id, tag(kind), 1.0f, 7, 0);
    }
    // A map slab as the loader builds one: a mesh box and its static triangle
    // collider.
    static std::pair<quarn::PoolHandle<quarn::Node>, quarn::PoolHandle<quarn::Node>> slab(glm::vec3 lo, glm::vec3 hi) {
        quarn::Graph& graph = gs().scene.graph;
        std::vector<quarn::Surface> surfaces;
        surfaces.emplace_back(
            quarn::SurfaceResource::new_embedded(quarn::SurfaceData::make_cube(glm::scale(glm::mat4(1.0f), hi - lo))),
            quarn::MaterialResource::new_embedded(
                quarn::MaterialAsset(quarn::built_ins::standard_shader().resource.typed<quarn::ShaderAsset>())));
        // The size is in the mesh data and the place is in the node, at the midpoint: heights 3
        // and 3.01 give a centre at 3.005.
        const auto mesh = quarn::MeshBuilder(quarn::BaseBuilder().with_name("invisible_col_slab").with_local_transform(
                                                 quarn::TransformBuilder().with_local_position((lo + hi) * 0.5f).build()))
                              .with_surfaces(std::move(surfaces))
                              .build(graph);
        // The new node's place must be in the global transforms before the collider is built from
        // the mesh, or the two could end up apart.
        graph.update_global_transform_recursively(graph.root());
        const auto built = game::scene_loader::build_static_collider(graph, {"SlabBody", "SlabCollider", {mesh}});
        // Mesh and collider body are separate nodes, and the caller has to remove both.
        return {mesh, built.body};
    }
};

TEST_F(Grenades, ACookShortensTheFuseAndACookedOutGrenadeGoesOffAtTheFeetNextStep) {
    // A full fuse is 3.5 s for the HE and 1.5 s for the flash. Cooking the flash for 192 ticks
    // leaves 1.5 - 1.0 = 0.5 s. 307 ticks are about 1.6 s, longer than the fuse, so the remainder
    // is held at 0 and the grenade counts as cooked out.
    const struct {
        const char* name;
        WeaponType kind;
        int cook_ticks;
        float fuse;
        bool cooked_out;
    } cases[] = {
        {"HE, no cook", WeaponType::HE, 0, 3.5f, false},
        {"flash cooked 1.0 s", WeaponType::Flashbang, 192, 0.5f, false},
        {"flash cooked 1.6 s", WeaponType::Flashbang, 307, 0.0f, true},
        {"smoke cooked 1.6 s", WeaponType::Smoke, 307, 0.0f, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const PlayerId p = join(Team::Red);
        place(p, OPEN, 0.0f, -0.3f);
        give(p, k.kind);
        cook_and_throw(p, k.kind, k.cook_ticks);

        const auto thrown = got_of<ServerMessage::GrenadeThrown>(p);
        ASSERT_EQ(thrown.size(), 1u);
        EXPECT_NEAR(thrown[0].fuse_remaining, k.fuse, 1e-3f);
        EXPECT_EQ(gs().server_players.at(p).inventory.count_of_type(k.kind), 0u);
        EXPECT_TRUE(gs().ordnance.cooks.empty());
        ASSERT_EQ(gs().ordnance.grenades.size(), 1u);
        EXPECT_EQ(gs().ordnance.grenades[0].cooked_out, k.cooked_out);
        // The eye is 1.7 m up; a cooked-out grenade starts at the feet.
        EXPECT_NEAR(thrown[0].origin.y, k.cooked_out ? 0.0f : 1.7f, 1e-4f);

        // Still flying fast, yet a cooked-out grenade goes off on the next step.
        gs().update_grenades();
        EXPECT_EQ(got_of<ServerMessage::GrenadeDetonated>(p).size(), k.cooked_out ? 1u : 0u);
        EXPECT_EQ(gs().ordnance.grenades.empty(), k.cooked_out);
        clear_world();
        server().forget_participants();
    }
}

TEST_F(Grenades, AnUncookedHEGoesOffAfterThreeAndAHalfSecondsAndLosesItsBody) {
    const PlayerId p = join(Team::Red);
    place(p, OPEN);
    const std::uint32_t id = launch(p, WeaponType::HE, glm::vec3(-40.0f, 0.05f, 5.0f), glm::vec3(0.0f), 3.5f);
    // Copied now, because the record goes away with the detonation and the graph is asked about
    // the body afterwards.
    const auto handle = gs().ordnance.grenades[0].body;
    int steps = 0;
    // got_of does not use up the messages, so the one that ends the loop can be read again below.
    // The step limit stops a test in which nothing goes off.
    while (got_of<ServerMessage::GrenadeDetonated>(p).empty() && steps < 1000) {
        gs().update_grenades();
        ++steps;
    }
    // 3.5 s * 192 is 672 steps. One step of slack allows for rounding as the float fuse is counted
    // down.
    EXPECT_NEAR(steps, 672, 1);
    EXPECT_EQ(got_of<ServerMessage::GrenadeDetonated>(p)[0].grenade_id, id);
    EXPECT_FALSE(gs().scene.graph.is_valid_handle(handle));
    EXPECT_TRUE(gs().ordnance.grenades.empty());
}

TEST_F(Grenades, RefusedCooksAndThrowsChangeNothing) {
    const struct {
        const char* name;
        int cooks;  // accepted StartCookGrenade messages sent first
        std::uint8_t kind;
        // 9 is the table's own sign for sending no throw. A 2 is really sent and must be refused,
        // although handle_drop_weapon takes a 2 as the main hand.
        std::uint8_t hand;
        float strength;
        bool dead;
        RoundState phase;
        const char* warning;
    } cases[] = {
        {"third cook with two owned", 3, tag(WeaponType::HE), 9, 1.0f, false, RoundState::Playing,
         "started cook #3 of HE but owns 2; dropping"},
        {"hand 2", 1, tag(WeaponType::HE), 2, 1.0f, false, RoundState::Playing, ""},
        {"not a number", 1, tag(WeaponType::HE), 0, std::nanf(""), false, RoundState::Playing, "not a number"},
        {"a dead player's throw", 0, tag(WeaponType::HE), 0, 1.0f, true, RoundState::Playing, ""},
        {"match over", 0, tag(WeaponType::HE), 0, 1.0f, false, RoundState::MatchEnd, ""},
        {"invalid type", 0, 11, 0, 1.0f, false, RoundState::Playing, "sent invalid grenade_type 11"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // reset_match at the end of the turn has to undo this, or MatchEnd would carry over into
        // the next case.
        gs().match.phase = k.phase;
        const PlayerId p = join(Team::Red);
        place(p, OPEN);
        give(p, WeaponType::HE, 2);
        quarn::log::Capture capture;
        for (int i = 0; i < k.cooks; ++i) gs().handle_start_cook_grenade(p, k.kind);
        const auto cooks = gs().ordnance.cooks;
        if (k.dead) kill(p);
        // Copied after the kill, so that the comparison covers the throw alone.
        const auto inventory = gs().server_players.at(p).inventory;
        forget_received();
        if (k.hand != 9) gs().handle_throw_grenade(p, k.kind, k.strength, 0, k.hand);

        EXPECT_EQ(gs().ordnance.cooks.size(), k.dead ? 0u : cooks.size());
        // Cooks are capped by the grenades owned: three requests with two HE leave min(3, 2) = 2.
        // at(p) needs an entry, hence the check for an empty map.
        if (!k.dead && !cooks.empty()) { EXPECT_EQ(gs().ordnance.cooks.at(p).size(), std::min(k.cooks, 2)); }
        EXPECT_EQ(gs().server_players.at(p).inventory, inventory);
        EXPECT_TRUE(got_of<ServerMessage::GrenadeThrown>(p).empty());
        if (*k.warning) { EXPECT_TRUE(capture.contains(k.warning)); }
        server().forget_participants();
        reset_match(game::GameMode::Comp);
    }
}

TEST_F(Grenades, AFlyingGrenadeStrikesEachEnemyOnceAndNeverItsThrower) {
    // The height picks the hitbox: 1.58 above the feet is the head, for 25 damage, and 1.33 the
    // chest, for 5. The thrower case uses the head height too, where a strike would surely show in
    // the health.
    const struct {
        const char* name;
        float height;
        bool thrower_in_path;
        float damage;
        Hitbox hitbox;
    } cases[] = {
        {"head", 1.58f, false, 25.0f, Hitbox::Head},
        {"chest", 1.33f, false, 5.0f, Hitbox::Chest},
        {"thrower", 1.58f, true, 0.0f, Hitbox::Head},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const PlayerId thrower = join(Team::Red);
        const PlayerId enemy = join(Team::Blue);
        place(thrower, WorldPos(-45.0f, 0.0f, 0.0f));
        // Facing the grenade, which comes along +x.
        place(enemy, WorldPos(-40.0f, 0.0f, 10.0f), -std::numbers::pi_v<float> / 2.0f);
        const PlayerId target = k.thrower_in_path ? thrower : enemy;
        const glm::vec3 feet = gs().game_state.get_player(target)->position;
        launch(thrower, WeaponType::Flashbang, feet + glm::vec3(-0.25f, k.height, 0.0f), glm::vec3(10.0f, 0.0f, 0.0f), 1.5f);
        gs().update_grenades();
        gs().update_grenades();  // the body has not moved: a second step must not strike again

        const auto damaged = got_of<ServerMessage::PlayerDamaged>(enemy);
        if (k.damage > 0.0f) {
            ASSERT_EQ(damaged.size(), 1u);
            EXPECT_EQ(damaged[0].victim, enemy);
            EXPECT_EQ(damaged[0].attacker, thrower);
            EXPECT_FLOAT_EQ(damaged[0].damage, k.damage);
            EXPECT_EQ(damaged[0].hitbox, k.hitbox);
        } else {
            EXPECT_TRUE(damaged.empty());
            EXPECT_FLOAT_EQ(health(thrower), 100.0f);
        }
        clear_world();
        server().forget_participants();
    }
}

TEST_F(Grenades, AGrenadeRollingSlowerThanTheRestThresholdStopsAtOnce) {
    const PlayerId p = join(Team::Red);
    place(p, WorldPos(-45.0f, 0.0f, 20.0f));
    // The threshold lies between the two speeds. The slow grenade is set to exactly 0, not just
    // braked, while the fast one may lose a little but stays above 1.9.
    const struct {
        float speed;
        bool stops;
    } cases[] = {{0.2f, true}, {2.0f, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.speed);
        launch(p, WeaponType::HE, glm::vec3(-40.0f, 0.05f, 0.0f), glm::vec3(k.speed, 0.0f, 0.0f), 3.5f);
        gs().update_grenades();
        const glm::vec3 v = body(gs().ordnance.grenades.back().body).lin_vel();
        if (k.stops) {
            EXPECT_EQ(v.x, 0.0f);
        } else {
            EXPECT_GT(v.x, 1.9f);
            EXPECT_LT(v.x, k.speed);
        }
        clear_world();
    }
}

TEST_F(Grenades, ADyingCookerDropsEveryCookAsALiveGrenadeWithConsecutiveIds) {
    const PlayerId p = join(Team::Red);
    place(p, OPEN);
    give(p, WeaponType::HE);
    give(p, WeaponType::Flashbang);
    gs().handle_start_cook_grenade(p, tag(WeaponType::HE));
    // These 96 ticks are 0.5 s and pass before the flash is started. The HE is left with 3.5 - 0.5
    // = 3.0 s and the flash keeps its full 1.5 s.
    for (int i = 0; i < 96; ++i) gs().age_cooks();
    gs().handle_start_cook_grenade(p, tag(WeaponType::Flashbang));
    // Read before the death uses up ids. The cooks drop in the order they were started, so the HE
    // gets this id and the flash the next.
    const std::uint32_t next = gs().ordnance.next_grenade_id;
    kill(p);

    const auto dropped = got_of<ServerMessage::CookedGrenadeDropped>(p);
    ASSERT_EQ(dropped.size(), 2u);
    EXPECT_EQ(dropped[0].grenade_type, tag(WeaponType::HE));
    EXPECT_EQ(dropped[0].grenade_id, next);
    EXPECT_NEAR(dropped[0].fuse_remaining, 3.0f, 1e-3f);
    EXPECT_EQ(dropped[1].grenade_type, tag(WeaponType::Flashbang));
    EXPECT_EQ(dropped[1].grenade_id, next + 1);
    EXPECT_FLOAT_EQ(dropped[1].fuse_remaining, 1.5f);
    EXPECT_EQ(gs().ordnance.grenades.size(), 2u);
    EXPECT_TRUE(gs().ordnance.cooks.empty());
    // The dead keep what they did not cook, and cannot throw it.
    gs().handle_throw_grenade(p, tag(WeaponType::HE), 1.0f, 0, 0);
    EXPECT_TRUE(got_of<ServerMessage::GrenadeThrown>(p).empty());
}

TEST_F(Grenades, SnapshotsCarryEveryLiveGrenadeThenTheLooseBomb) {
    const PlayerId p = join(Team::Red);
    place(p, OPEN);
    const std::uint32_t a = launch(p, WeaponType::Smoke, glm::vec3(-40.0f, 1.0f, 0.0f), glm::vec3(1.0f, 0.0f, 0.0f), 1.5f);
    gs().lay_loose_bomb(p, glm::vec3(-41.0f, 1.0f, 0.0f), glm::vec3(0.0f));
    const auto records = gs().collect_in_flight_grenades();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].id, a);
    EXPECT_EQ(records[0].grenade_type, tag(WeaponType::Smoke));
    EXPECT_NEAR(records[0].position.x, -40.0f, 1e-4f);
    // The loose bomb shares the list with the grenades under an id with all 32 bits set, and its
    // type tells it apart.
    EXPECT_EQ(records[1].id, 0xFFFF'FFFFu);
    EXPECT_EQ(records[1].grenade_type, tag(WeaponType::Bomb));
}

TEST_F(Grenades, ASmokeWhoseFuseRanOutWaitsUntilItSlowsBelowHalfAMetreASecond) {
    const PlayerId p = join(Team::Red);
    place(p, WorldPos(-45.0f, 0.0f, 20.0f));
    // The fuse is shorter than one tick, about 0.0052 s, so it runs out on the first step. From
    // then on the speed of 2 alone holds the smoke back.
    launch(p, WeaponType::Smoke, glm::vec3(-40.0f, 3.0f, 0.0f), glm::vec3(0.0f, 0.0f, 2.0f), 0.001f);
    for (int i = 0; i < 3; ++i) gs().update_grenades();
    EXPECT_TRUE(got_of<ServerMessage::GrenadeDetonated>(p).empty());
    ASSERT_EQ(gs().ordnance.grenades.size(), 1u);
    EXPECT_EQ(gs().ordnance.grenades[0].fuse, 0.0f);
    body(gs().ordnance.grenades[0].body).set_lin_vel(glm::vec3(0.0f, 0.0f, 0.45f));
    gs().update_grenades();
    EXPECT_EQ(got_of<ServerMessage::GrenadeDetonated>(p).size(), 1u);
}

TEST_F(Grenades, ASharpTurnCountsOneBounceAtMostEveryFifteenHundredths) {
    const PlayerId p = join(Team::Red);
    place(p, WorldPos(-45.0f, 0.0f, 20.0f));
    launch(p, WeaponType::HE, glm::vec3(-40.0f, 3.0f, 0.0f), glm::vec3(5.0f, 0.0f, 0.0f), 3.5f);
    // The reference stays valid because no grenade is added or removed below: the 34 steps in all
    // are far short of the 3.5 s fuse.
    auto& g = gs().ordnance.grenades[0];
    const struct {
        glm::vec3 velocity;
        std::uint8_t bounces_after;
    } steps[] = {
        {{5.0f, 0.0f, 0.0f}, 0},   // straight on
        {{-5.0f, 0.0f, 0.0f}, 1},  // turned back: a bounce
        {{5.0f, 0.0f, 0.0f}, 1},   // again, but within the cool-down
        {{4.0f, 3.0f, 0.0f}, 1},   // a turn of under 60 degrees is no bounce
    };
    for (const auto& k : steps) {
        // A step compares this velocity with the one stored at the step before, so a bounce can be
        // made without a wall. From (5, 0, 0) to (4, 3, 0) the cosine is 20 / 25 = 0.8, a turn of
        // about 37 degrees.
        body(g.body).set_lin_vel(k.velocity);
        gs().update_grenades();
        EXPECT_EQ(g.bounce_count, k.bounces_after);
    }
    // 29 steps are about 0.151 s, which outlasts the 0.15 s cool-down even without the two steps
    // already taken since the bounce.
    for (int i = 0; i < 29; ++i) gs().update_grenades();
    // Stored by hand, so that the next step sees a full turn back whatever the steps above left
    // here.
    g.last_velocity = glm::vec3(5.0f, 0.0f, 0.0f);
    body(g.body).set_lin_vel(glm::vec3(-5.0f, 0.0f, 0.0f));
    gs().update_grenades();
    EXPECT_EQ(g.bounce_count, 2);
}

TEST_F(Grenades, ANewRoundRemovesEveryBodyAndRecordOfTheLastOne) {
    // The one Blue player, and Blue attacks, so the last check knows who must be given the bomb.
    const PlayerId p = join(Team::Blue);
    join(Team::Red);
    place(p, OPEN);
    give(p, WeaponType::HE);
    gs().handle_start_cook_grenade(p, tag(WeaponType::HE));
    launch(p, WeaponType::Smoke, glm::vec3(-40.0f, 1.0f, 3.0f), glm::vec3(0.0f), 1.5f);
    gs().lay_loose_bomb(p, glm::vec3(-41.0f, 1.0f, 0.0f), glm::vec3(0.0f));
    gs().spawn_dropped_weapon(game::weapon::Weapon(WeaponType::Rifle), WorldPos(-42.0f, 1.0f, 0.0f), game::WorldVec{}, p);
    // Resolves a detonation directly, without a flight, to have a fire zone that the new round
    // must remove.
    gs().resolve_and_broadcast_grenade_detonation(p, WeaponType::Molotov, 1, WorldPos(-40.0f, 0.2f, 20.0f));
    // The handles are copied while the records exist, to show later that the bodies left the graph
    // and not just the lists.
    const auto grenade = gs().ordnance.grenades[0].body;
    const auto bomb = gs().ordnance.dropped_bomb->body;
    const auto rifle = gs().ordnance.dropped_weapons[0].body;
    ASSERT_FALSE(gs().ordnance.fire_zones.empty());

    gs().initialize_new_round_and_spawn_players();
    EXPECT_TRUE(gs().ordnance.grenades.empty());
    EXPECT_TRUE(gs().ordnance.cooks.empty());
    EXPECT_FALSE(gs().ordnance.dropped_bomb.has_value());
    EXPECT_TRUE(gs().ordnance.fire_zones.empty());
    EXPECT_TRUE(gs().ordnance.dropped_weapons.empty());
    for (const auto h : {grenade, bomb, rifle}) EXPECT_FALSE(gs().scene.graph.is_valid_handle(h));
    // With the loose bomb gone, the attackers get theirs.
    EXPECT_EQ(gs().ordnance.bomb_carrier, p);
}

// A throw at full speed into the east fence's invisible wall, and fast
// drops onto a floor thinner than the grenade: each stays on the near side
// for the whole flight and comes back off the surface it met.
TEST_F(Grenades, AFastGrenadeNeverPassesAnInvisibleWallOrAThinFloor) {
    // The floor is 0.01 thick, while a grenade at speed 25 covers 25 / 192 = 0.13 in a tick and
    // could skip over it between two positions. The fence cases build no slab, as that wall
    // belongs to the map.
    const struct {
        const char* name;
        WeaponType kind;
        bool thrown;              // by the player, else launched as given
        glm::vec3 at, velocity;   // of a launch
        std::optional<std::pair<glm::vec3, glm::vec3>> floor;
        int axis;                 // the axis the surface faces along
        float surface;            // its near side on that axis
        float side;               // +1: the grenade stays above, -1: below
    } cases[] = {
        {"HE thrown east at the fence", WeaponType::HE, true, {}, {}, std::nullopt, 0, 50.0f, -1.0f},
        {"flash thrown east at the fence", WeaponType::Flashbang, true, {}, {}, std::nullopt, 0, 50.0f, -1.0f},
        {"HE dropped fast onto a thin floor", WeaponType::HE, false, {-40, 6, 8}, {0, -25, 0},
         std::pair{glm::vec3(-46, 3, 2), glm::vec3(-34, 3.01f, 14)}, 1, 3.01f, 1.0f},
        {"smoke dropped fast onto a thin floor", WeaponType::Smoke, false, {-40, 6, 8}, {3, -30, 0},
         std::pair{glm::vec3(-46, 3, 2), glm::vec3(-34, 3.01f, 14)}, 1, 3.01f, 1.0f},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const PlayerId p = join(Team::Red);
        std::optional<std::pair<quarn::PoolHandle<quarn::Node>, quarn::PoolHandle<quarn::Node>>> floor;
        if (k.floor) floor = slab(k.floor->first, k.floor->second);
        if (k.thrown) {
            place(p, WorldPos(47.0f, 0.0f, 0.0f), std::numbers::pi_v<float> / 2.0f);
            give(p, k.kind);
            cook_and_throw(p, k.kind, 0);
        } else {
            place(p, WorldPos(-45.0f, 0.0f, -20.0f));
            launch(p, k.kind, k.at, k.velocity, 3.5f);
        }
        ASSERT_EQ(gs().ordnance.grenades.size(), 1u);
        const auto h = gs().ordnance.grenades[0].body;
        bool turned = false;
        // One second of flight, shorter than the flash's 1.5 s fuse, so the body still exists on
        // the last tick.
        for (int tick = 0; tick < 192; ++tick) {
            gs().scene.update(quarn::GraphUpdateSwitches{});
            gs().update_grenades();
            const glm::vec3 at = glm::vec3(gs().scene.graph.global_transform_no_scale(h)[3]);
            // The product is positive on the near side. For the fence at 50 with side -1, x = 49.9
            // gives 0.1 and passes, while x = 50.2 gives -0.2 and fails. The negated comparison
            // also catches a position that is not a number.
            if (!(k.side * (at[k.axis] - k.surface) > 0.0f)) {
                ADD_FAILURE() << "through the surface on tick " << tick << " at " << at.x << " " << at.y << " " << at.z;
                break;
            }
            // Remembers whether the grenade ever moved away from the surface; without this, one
            // that stopped short of it would pass.
            turned = turned || k.side * body(h).lin_vel()[k.axis] > 0.0f;
        }
        EXPECT_TRUE(turned);
        clear_world();
        // The test added these nodes to the shared graph, so it removes them itself, or later
        // grenades could land on the slab.
        if (floor) {
            gs().scene.graph.remove_node(floor->first);
            gs().scene.graph.remove_node(floor->second);
        }
        server().forget_participants();
    }
}

}  // namespace grenades_test
