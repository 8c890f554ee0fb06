// The netcode family: each row as its table builds it, the mirror pairs and
// the duel's one long press of fire.
#include <gtest/gtest.h>

#include <numbers>

#include "client/test_scenarios/netcode.hpp"
#include "client/tests/support/scenario_catalogue.hpp"

namespace scenario_netcode_catalogue_test {

namespace netcode = client::test_scenarios::netcode;
using client::TestRole;
using scenario_catalogue::CatalogueRow;

constexpr std::string_view DETERMINISTIC = "data/maps/_tests/test_deterministic/map_baked.glb";
constexpr std::string_view NETCODE = "data/maps/_tests/test_netcode/map.glb";

TEST(NetcodeCatalogue, EveryRowBuildsItsTable) {
    // Rows 211 and 212 share a digest, as do 215 and 216, although their names and roles differ:
    // the two sides of a mirror pair are fed the same input. The c-tap rows 213 and 214 have
    // different scripts and so a digest each.
    const CatalogueRow rows[] = {
        {211, "netcode_look_a", NETCODE, TestRole::Shooter, 1977, 0x8f31669cc6b87170ull, false},
        {212, "netcode_look_b", NETCODE, TestRole::Target, 1977, 0x8f31669cc6b87170ull, false},
        {213, "netcode_ctap_strafer", NETCODE, TestRole::Shooter, 1920, 0xa54652308645edd8ull, false},
        {214, "netcode_ctap_observer", NETCODE, TestRole::Target, 1940, 0x4b1a9352416fdff1ull, false},
        {215, "netcode_strafe_duel_red", NETCODE, TestRole::Shooter, 1944, 0x8beadb3d5ed6d028ull, false},
        {216, "netcode_strafe_duel_blue", NETCODE, TestRole::Target, 1944, 0x8beadb3d5ed6d028ull, false},
        {217, "netcode_idle_reconcile", DETERMINISTIC, std::nullopt, 1977, 0x7a62cee5c502dc85ull, false},
    };
    for (const CatalogueRow& r : rows) scenario_catalogue::expect_row(r);
}

TEST(NetcodeCatalogue, MirrorsRunTheSameFramesAndChecks) {
    struct Pair {
        client::TestScenario (*first)();
        client::TestScenario (*mirror)();
        std::size_t frames;
    };
    // The 31 frames of the duel are 6 before the flips, 24 flips and 1 after, the same sum the
    // last test asserts.
    const Pair pairs[] = {{&netcode::netcode_look_a, &netcode::netcode_look_b, 9},
                         {&netcode::netcode_strafe_duel_red, &netcode::netcode_strafe_duel_blue, 31}};
    for (const Pair& p : pairs) {
        // Each call builds a scenario of its own, so the fields of `a` can be overwritten below
        // without touching another test.
        client::TestScenario a = p.first(), b = p.mirror();
        EXPECT_EQ(a.frames.size(), p.frames) << a.name;
        // The roles have to be checked before `a` takes over those of `b`, since afterwards a
        // wrong role would no longer show.
        EXPECT_EQ(a.role, TestRole::Shooter);
        EXPECT_EQ(b.role, TestRole::Target);
        // With name, description and role made equal, a difference left in the two texts comes
        // from some other field.
        a.name = b.name;
        a.description = b.description;
        a.role = b.role;
        EXPECT_EQ(client::debug_text(a, false), client::debug_text(b, false));
    }
}

// A half turn is pi in one tick; the c-tap pair faces each other with it.
TEST(NetcodeCatalogue, FacingThePartnerIsOneHalfTurn) {
    for (auto make : {&netcode::netcode_look_a, &netcode::netcode_ctap_strafer, &netcode::netcode_ctap_observer}) {
        const client::TestScenario s = make();
        // Guards the reads of frames 0 and 1. A failure here ends the whole test, so the scenarios
        // after it in the list are not looked at.
        ASSERT_GE(s.frames.size(), 2u);
        EXPECT_TRUE(s.frames[0].wait_for_playing_phase) << s.name;
        EXPECT_EQ(s.frames[1].duration_ticks, 1u) << s.name;
        // At 0.002 radians per unit, pi takes about 1570.8 units. The delta is negative, hence the
        // minus sign, and the frame lasts a single tick, so it is applied once.
        EXPECT_NEAR(-s.frames[1].input.mouse_delta.x * 0.002, std::numbers::pi, 1e-6) << s.name;
    }
}

// Fire never goes up across the 24 flips while the strafe key changes every
// 48 ticks.
TEST(NetcodeCatalogue, TheDuelHoldsFireThroughEveryFlip) {
    const client::TestScenario s = netcode::netcode_strafe_duel_red();
    const std::size_t first_flip = 6;
    ASSERT_EQ(s.frames.size(), first_flip + 24 + 1);
    for (std::size_t i = 0; i < 24; ++i) {
        const auto& f = s.frames[first_flip + i];
        EXPECT_TRUE(f.input.fire) << i;
        EXPECT_EQ(f.duration_ticks, 48u);
        // Even flips hold left and odd ones right; checking both keys also rules out a flip with
        // both or neither held.
        EXPECT_EQ(f.input.left, i % 2 == 0) << i;
        EXPECT_EQ(f.input.right, i % 2 == 1) << i;
    }
    // The frames on either side of the flips have fire up, which bounds the press: it starts with
    // the first flip and lasts 24 times 48, or 1152 ticks.
    EXPECT_FALSE(s.frames[first_flip - 1].input.fire);
    EXPECT_FALSE(s.frames.back().input.fire);
}

}  // namespace scenario_netcode_catalogue_test
