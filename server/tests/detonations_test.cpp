/*
 * Sets off grenades, fires and blasts on a running server, then checks both the messages the
 * players got and the state left behind. A test joins players, places them by hand and calls the
 * detonation code directly, so a throw or a flight is rarely part of it. The thrower often doubles
 * as the observer: it stands more than 80 m from the blast and its received messages are read back
 * with got_of. Table-driven tests clear players or bodies after each case, because a leftover
 * victim or grenade would join in the next blast.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "server/tests/support/ordnance_fixture.hpp"

namespace detonations_test {

using game::Team;
using game::WorldPos;
using game::protocol::messages::ServerMessage;
using game::weapon::Weapon;
using game::weapon::WeaponType;
using server::PlayerId;
using server::UtilityRef;

// Messages carry the weapon type as a plain byte, so expected messages are built with this cast.
constexpr std::uint8_t tag(WeaponType t) { return static_cast<std::uint8_t>(t); }

class Detonations : public server_test_support::OrdnanceTest {};

// At 10 m the damage is 25.25, a quarter of the full 101. A straight line down to zero at 15 m
// would leave a third, 33.67, so the falloff is steeper than linear. Both wall cases share one
// victim and one wall; only the distance of the blast changes, from 4 m (no damage) to 1.9 m (all
// 101).
TEST_F(Detonations, AnHEHurtsByDistanceUnlessAWallBeyondTwoMetresCoversTheEye) {
    const struct {
        const char* name;
        WorldPos victim;
        glm::vec3 blast;
        // Zero also means that no PlayerDamaged message may be sent, not even one that carries 0.
        float damage;  // 0: no damage at all
    } cases[] = {
        {"at the feet", {-40.0f, 0.1f, 0.0f}, {-40.0f, 0.1f, 0.0f}, 101.0f},
        {"10 m", {-40.0f, 0.1f, 0.0f}, {-40.0f, 0.1f, 10.0f}, 25.25f},
        {"15 m", {-40.0f, 0.1f, 0.0f}, {-40.0f, 0.1f, 15.0f}, 0.0f},
        // The warehouse's west wall stands between x -30 and -29.6.
        {"behind a wall 4 m away", {-29.0f, 0.1f, 11.0f}, {-33.0f, 0.1f, 11.0f}, 0.0f},
        {"through a wall 1.9 m away", {-29.0f, 0.1f, 11.0f}, {-30.9f, 0.1f, 11.0f}, 101.0f},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const PlayerId thrower = join(Team::Blue);
        const PlayerId victim = join(Team::Red);
        // The thrower is far outside the 15 m reach, so it takes no damage itself and the single
        // PlayerDamaged expected below must be the victim's.
        place(thrower, WorldPos(45.0f, 0.0f, 20.0f));
        place(victim, k.victim);
        gs().resolve_and_broadcast_grenade_detonation(thrower, WeaponType::HE, 77, WorldPos(k.blast));

        const auto damaged = got_of<ServerMessage::PlayerDamaged>(thrower);
        if (k.damage > 0.0f) {
            ASSERT_EQ(damaged.size(), 1u);
            EXPECT_EQ(damaged[0].victim, victim);
            EXPECT_EQ(damaged[0].attacker, thrower);
            EXPECT_NEAR(damaged[0].damage, k.damage, 1e-3f);
        } else {
            EXPECT_TRUE(damaged.empty());
        }
        // The detonation is announced in every case, whether or not somebody was hurt.
        const auto detonated = got_of<ServerMessage::GrenadeDetonated>(thrower);
        ASSERT_EQ(detonated.size(), 1u);
        EXPECT_EQ(detonated[0], (ServerMessage::GrenadeDetonated{tag(WeaponType::HE), 77, WorldPos(k.blast), thrower}));
        // Both players of this case go before the next one joins its own pair; otherwise the old
        // victim could be hit as well and the count of one would fail.
        server().forget_participants();
    }
}

// Being flashed and being credited are separate. At 19 m ahead the victim gets a PlayerFlashed of
// 0.3, yet the flasher's counters and score stay at zero because 0.3 is under the 0.6 limit. A
// full flash from 2 m behind earns 1 point for an enemy and costs half a point for a team-mate.
// The victim is Red in each case, so flasher_team alone decides which of the two applies.
TEST_F(Detonations, AFlashBlindsByFacingAndDistanceAndScoresItsThrowerAtPointSixOrMore) {
    // The victim looks along +x down an open line, from the west base into
    // the long lane (the screens before mid stand in the line at z = 4).
    const WorldPos at{-45.0f, 0.0f, 25.0f};
    // Blasts are placed relative to the eye, 1.7 m above the feet, so that they lie exactly on the
    // line of sight and the distance is the value of ahead.
    const glm::vec3 eye = glm::vec3(at) + glm::vec3(0.0f, 1.7f, 0.0f);
    const struct {
        const char* name;
        float ahead;  // metres along the view; negative is behind
        Team flasher_team;
        float intensity;  // 0: not flashed
        std::uint32_t enemies_flashed, team_flashes;
        float score;
    } cases[] = {
        {"19 m ahead", 19.0f, Team::Blue, 0.3f, 0, 0, 0.0f},
        {"4 m behind", -4.0f, Team::Blue, 0.0f, 0, 0, 0.0f},
        {"2 m behind, enemy", -2.0f, Team::Blue, 1.0f, 1, 0, 1.0f},
        {"2 m behind, team-mate", -2.0f, Team::Red, 1.0f, 0, 1, -0.5f},
        {"60 m ahead", 60.0f, Team::Blue, 0.0f, 0, 0, 0.0f},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const PlayerId flasher = join(k.flasher_team);
        const PlayerId victim = join(Team::Red);
        kill(flasher);  // out of the way, but still credited
        // A yaw of half pi turns the view to +x, the axis along which ahead is measured.
        place(victim, at, std::numbers::pi_v<float> / 2.0f);
        gs().resolve_and_broadcast_grenade_detonation(flasher, WeaponType::Flashbang, 5,
                                                      WorldPos(eye + glm::vec3(k.ahead, 0.0f, 0.0f)));

        const auto flashed = got_of<ServerMessage::PlayerFlashed>(victim);
        if (k.intensity > 0.0f) {
            ASSERT_EQ(flashed.size(), 1u);
            EXPECT_EQ(flashed[0].victim, victim);
            EXPECT_EQ(flashed[0].flasher, flasher);
            EXPECT_NEAR(flashed[0].intensity, k.intensity, 1e-4f);
            // Duration grows with intensity: 0.3 gives 1.5 s and 1.0 gives the full 5 s.
            EXPECT_NEAR(flashed[0].duration, 5.0f * k.intensity, 1e-3f);
            // The server also remembers who blinded the victim, in a ledger keyed by the victim.
            EXPECT_EQ(gs().combat.flashes.at(victim).flasher, flasher);
        } else {
            EXPECT_TRUE(flashed.empty());
        }
        const auto& row = *gs().game_state.get_player(flasher);
        EXPECT_EQ(row.enemies_flashed, k.enemies_flashed);
        EXPECT_EQ(row.team_flashes, k.team_flashes);
        EXPECT_FLOAT_EQ(row.score, k.score);
        server().forget_participants();
        // The flash ledger is not part of the players' rows, so it is reset separately to keep one
        // case's flash out of the next.
        gs().combat = server::CombatLedgers{};
    }
}

// The zone is driven by calling tick_fire_zones by hand. The first 96 ticks are half a second at
// 192 ticks per second and must be enough to set off the HE lying 1 m from the centre; the next
// 1400 carry the zone past its end.
TEST_F(Detonations, AMolotovZoneBurnsFourteenTimesAndSetsOffAnHELyingInIt) {
    const PlayerId owner = join(Team::Blue);
    const PlayerId victim = join(Team::Red);
    place(owner, WorldPos(45.0f, 0.0f, 20.0f));
    place(victim, WorldPos(-40.0f, 0.0f, 20.0f));
    // Fourteen burns of 21 come to 294 damage, and the HE adds its own, so a victim with normal
    // health would die long before the last burn and the count would fall short.
    gs().game_state.get_player(victim)->health = 10000.0f;
    gs().spawn_dropped_weapon(Weapon(WeaponType::HE), WorldPos(-40.0f, 0.05f, 21.0f), game::WorldVec{}, owner);
    // A new drop is appended to the list, so its id is read from the back straight after spawning.
    const std::uint32_t he = gs().ordnance.dropped_weapons.back().id;

    gs().resolve_and_broadcast_grenade_detonation(owner, WeaponType::Molotov, 3, WorldPos(-40.0f, 0.2f, 20.0f));
    ASSERT_EQ(gs().ordnance.fire_zones.size(), 1u);
    EXPECT_FALSE(gs().ordnance.fire_zones[0].tiles.empty());
    EXPECT_LE(gs().ordnance.fire_zones[0].tiles.size(), 24u);
    EXPECT_EQ(gs().collect_fire_zones()[0].thrower, owner);

    for (int i = 0; i < 96; ++i) gs().tick_fire_zones();
    const auto detonated = got_of<ServerMessage::GrenadeDetonated>(owner);
    ASSERT_EQ(detonated.size(), 2u);
    // Entry 0 is the molotov itself. The position is copied from the received message, so this
    // compares the type, the id and the thrower only.
    EXPECT_EQ(detonated[1], (ServerMessage::GrenadeDetonated{tag(WeaponType::HE), he, detonated[1].position, owner}));
    EXPECT_TRUE(gs().ordnance.dropped_weapons.empty());

    // Together with the first loop this makes 1496 ticks, about 7.8 seconds, after which the zone
    // must be gone.
    for (int i = 0; i < 1400; ++i) gs().tick_fire_zones();
    // The exact match on 21 counts burns alone and leaves out the hit from the HE, which went off
    // close to the victim. Comparing floats with == works here because 21 is exactly
    // representable.
    int burns = 0;
    for (const auto& d : got_of<ServerMessage::PlayerDamaged>(owner))
        if (d.victim == victim && d.damage == 21.0f) ++burns;
    EXPECT_EQ(burns, 14);
    EXPECT_TRUE(gs().ordnance.fire_zones.empty());
}

// Only the first grenade has a fuse that ends now. The second has 3.5 s left and the molotov
// merely lies on the ground, so both can go off in this single update only through the chain. They
// belonged to the other player, yet the starter is named as thrower of all three and as owner of
// the fire.
TEST_F(Detonations, AnHEChainSetsOffEachGrenadeNearbyOnceCreditedToItsStarter) {
    const PlayerId starter = join(Team::Blue);
    const PlayerId other = join(Team::Red);
    place(starter, WorldPos(45.0f, 0.0f, 20.0f));
    place(other, WorldPos(45.0f, 0.0f, -20.0f));
    const std::uint32_t first = launch(starter, WeaponType::HE, glm::vec3(-40.0f, 0.05f, 0.0f), glm::vec3(0.0f), 0.0f);
    const std::uint32_t second = launch(other, WeaponType::HE, glm::vec3(-40.0f, 0.05f, 5.0f), glm::vec3(0.0f), 3.5f);
    gs().spawn_dropped_weapon(Weapon(WeaponType::Molotov), WorldPos(-40.0f, 0.05f, -4.0f), game::WorldVec{}, other);
    const std::uint32_t molotov = gs().ordnance.dropped_weapons.back().id;

    gs().update_grenades();  // the first one's fuse runs out
    const auto detonated = got_of<ServerMessage::GrenadeDetonated>(starter);
    ASSERT_EQ(detonated.size(), 3u);
    EXPECT_EQ(detonated[0].grenade_id, first);
    // Last in, first out: the molotov on the ground was listed after the live grenade.
    EXPECT_EQ(detonated[1].grenade_type, tag(WeaponType::Molotov));
    EXPECT_EQ(detonated[1].grenade_id, molotov);
    EXPECT_EQ(detonated[2].grenade_id, second);
    for (const auto& d : detonated) EXPECT_EQ(d.thrower, starter);
    ASSERT_EQ(gs().ordnance.fire_zones.size(), 1u);
    EXPECT_EQ(gs().ordnance.fire_zones[0].owner, starter);
    EXPECT_TRUE(gs().ordnance.grenades.empty());
    EXPECT_TRUE(gs().ordnance.dropped_weapons.empty());

    // A request for a grenade already gone is skipped without a trace.
    forget_received();
    // The id still names the second grenade, which the chain has already used up. A chain can list
    // a grenade that something else sets off first, so a stale reference must end quietly, without
    // a second detonation message.
    gs().detonate_utilities({{UtilityRef{UtilityRef::Where::InFlight, second}, starter}});
    EXPECT_TRUE(got_of<ServerMessage::GrenadeDetonated>(starter).empty());
}

// The second member of each pair is the tick at which the cloud ends. At tick 20000 the one ending
// at 19999 is removed and the one ending at 20001 stays, so the list holds two again once the new
// smoke is added. A minute is 60 * 192 = 11520 ticks, which puts the new end at 31520.
TEST_F(Detonations, ASmokeIsRecordedForAMinuteAndExpiredCloudsAreDropped) {
    const PlayerId p = join(Team::Red);
    gs().game_state.tick = 20000;
    gs().active_smokes = {{WorldPos(1.0f, 0.0f, 0.0f), 19999}, {WorldPos(2.0f, 0.0f, 0.0f), 20001}};
    gs().resolve_and_broadcast_grenade_detonation(p, WeaponType::Smoke, 4, WorldPos(3.0f, 0.0f, 0.0f));
    ASSERT_EQ(gs().active_smokes.size(), 2u);
    EXPECT_EQ(gs().active_smokes[0].second, 20001u);
    EXPECT_EQ(gs().active_smokes[1], std::make_pair(WorldPos(3.0f, 0.0f, 0.0f), std::uint64_t{20000 + 11520}));
}

// The expected speed is (1 - distance / 15) * 12 / weight. At 5 m this is 8 divided by the weight
// in kg, at 3 m it is 9.6 divided by it, and at 15 m nothing. Bodies start at rest, so the
// velocity read afterwards is the push alone.
TEST_F(Detonations, ABlastPushesBodiesAwayInverselyToTheirWeightWithinItsRadius) {
    const PlayerId p = join(Team::Red);
    place(p, WorldPos(-45.0f, 0.0f, 20.0f));
    const glm::vec3 centre{-40.0f, 0.05f, 0.0f};
    const struct {
        WeaponType kind;
        float distance;
        bool on_ground;
    } cases[] = {
        {WeaponType::Flashbang, 5.0f, false},
        {WeaponType::HE, 5.0f, false},
        {WeaponType::Molotov, 15.0f, false},
        {WeaponType::Rifle, 3.0f, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(game::weapon::debug_name(k.kind));
        const glm::vec3 at = centre + glm::vec3(k.distance, 0.0f, 0.0f);
        quarn::PoolHandle<quarn::Node> handle;
        // Grenades in flight and weapons on the ground are kept in separate lists, each with its
        // own blast function, so the rifle takes another path than the rest.
        if (k.on_ground) {
            gs().spawn_dropped_weapon(Weapon(k.kind), WorldPos(at), game::WorldVec{}, p);
            handle = gs().ordnance.dropped_weapons.back().body;
            gs().apply_blast_to_dropped_weapons(centre, 15.0f, 12.0f);
        } else {
            launch(p, k.kind, at, glm::vec3(0.0f), 3.5f);
            handle = gs().ordnance.grenades.back().body;
            gs().apply_blast_to_grenades(centre, 15.0f, 12.0f);
        }
        const glm::vec3 v = body(handle).lin_vel();
        const float expected = k.distance < 15.0f ? (1.0f - k.distance / 15.0f) * 12.0f /
                                                        game::weapon::weapon_def(k.kind).weight_kg
                                                  : 0.0f;
        EXPECT_NEAR(glm::length(v), expected, 1e-3f);
        if (expected > 0.0f) {
            // Away from the centre, lifted to at least 0.4 before normalising.
            EXPECT_GT(v.x, 0.0f);
            // The body is level with the centre, so its direction is (1, 0, 0) before the lift and
            // (1, 0.4, 0) after it. That vector is sqrt(1.16) long, which makes the vertical share
            // about 0.371.
            EXPECT_NEAR(v.y / glm::length(v), 0.4f / std::sqrt(1.16f), 1e-4f);
        }
        clear_world();
    }
}

TEST_F(Detonations, ABlastBreaksTheIntactPanesWithinItsRadius) {
    const PlayerId p = join(Team::Red);
    auto& panes = gs().glass.panes;
    // South of the warehouse's windows, far from the depot's.
    const glm::vec3 centre{-12.0f, 1.5f, 2.0f};
    std::vector<std::uint16_t> expected;
    for (const auto& pane : panes)
        if (glm::distance(pane.origin, centre) <= 15.0f) expected.push_back(pane.id);
    // These two guards keep the test meaningful: some panes must be in reach and some must be out
    // of it.
    ASSERT_FALSE(expected.empty());
    ASSERT_LT(expected.size(), panes.size());

    gs().shatter_glass_in_blast_radius(centre, 15.0f, 5.0f, 3);
    const auto breaks = got_of<ServerMessage::GlassBreak>(p);
    ASSERT_EQ(breaks.size(), expected.size());
    // Breaks are announced in the order of the pane list, so they match expected index by index.
    for (std::size_t i = 0; i < breaks.size(); ++i) {
        const auto& pane = *std::find_if(panes.begin(), panes.end(),
                                         [&](const game::GlassPane& g) { return g.id == breaks[i].pane_id; });
        EXPECT_EQ(breaks[i].pane_id, expected[i]);
        EXPECT_FALSE(pane.alive);
        // The collider has to leave the scene along with the pane, or an invisible obstacle would
        // stay in the frame.
        EXPECT_FALSE(gs().scene.graph.try_get(pane.collider_handle.transmute<quarn::Node>()));
        EXPECT_LE(std::abs(breaks[i].impact_local_xy[0]), pane.half_extents.x);
        EXPECT_LE(std::abs(breaks[i].impact_local_xy[1]), pane.half_extents.y);
        EXPECT_NEAR(glm::length(glm::vec3(breaks[i].impact_velocity)), 5.0f, 1e-4f);
        // The seed is computed in 32-bit unsigned arithmetic and wraps: 3 * 2654435761 becomes
        // 3668339987, so a pane with id 7 gets 3668339994.
        EXPECT_EQ(breaks[i].seed, static_cast<std::uint32_t>(pane.id + 3u * 2654435761u));
    }
    // Broken panes stay broken: a second blast breaks nothing more.
    forget_received();
    gs().shatter_glass_in_blast_radius(centre, 15.0f, 5.0f, 4);
    EXPECT_TRUE(got_of<ServerMessage::GlassBreak>(p).empty());
    // Puts the broken panes back. The collider is rebuilt before alive is set, since alive is what
    // tells which panes need one.
    for (auto& pane : panes) {
        if (!pane.alive) game::glass::rebuild_pane_collider(gs().scene, pane);
        pane.alive = true;
    }
}

}  // namespace detonations_test
