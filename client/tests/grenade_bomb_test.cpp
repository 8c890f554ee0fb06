// Grenades cooked and thrown from either hand, the bomb's windup and throw,
// and planting and defusing, through the local tick.
#include <gtest/gtest.h>

#include <fmt/core.h>
#include <glm/geometric.hpp>

#include "client/tests/match_test_support.hpp"
#include "game/time_units.hpp"
#include "game/tuning.hpp"

namespace grenade_bomb_test {

using game::PlayerInput;
using game::weapon::Weapon;
using game::weapon::WeaponSlot;
using game::weapon::WeaponType;
using game::protocol::messages::ClientMessage;
using match_test_support::BoxScene;
using match_test_support::MatchFixture;

// Sets up a player with chosen weapons, holds or releases buttons over a number of ticks, and
// checks the local game state together with the messages the fake server received. Reading those
// messages takes them out, so a later read shows just what followed. Most checks go through the
// tick; the throw, bomb zone and defuse position rules are also called directly, where a test
// needs exact input. A cook or windup ends with a tick in which neither button is held.
template <class M>
std::vector<M> of_kind(const std::vector<ClientMessage>& sent) {
    std::vector<M> out;
    for (const ClientMessage& m : sent)
        if (const M* x = std::get_if<M>(&m)) out.push_back(*x);
    return out;
}

// The bomb has its own way into the inventory, while grenades join the utility list. Selecting the
// slot afterwards puts the weapon in hand, which the cooking, planting and carrying checks rely
// on.
void hold_utility(client::Game& g, WeaponType kind) {
    if (kind == WeaponType::Bomb) {
        g.player.weapons.give_bomb();
    } else {
        g.player.weapons.utility.push_back(Weapon(kind));
    }
    g.player.weapons.current_slot = game::weapon::slot_of(kind);
}

// Ticks with the human's buttons held.
void hold_buttons(MatchFixture& f, bool fire, bool secondary, int ticks, const quarn::Graph* graph = nullptr) {
    // The buttons keep these values after the call, so a test has to release them with a further
    // call.
    f.game.input.fire = fire;
    f.game.input.secondary_fire = secondary;
    for (int i = 0; i < ticks; ++i) f.tick(graph);
}

// The second case shows that the secondary button counts even when it joins late: ten ticks of
// fire alone, then ten of both, give the medium strength and not the hard one.
TEST(Grenades, TheButtonsHeldOverTheCookChooseTheStrength) {
    namespace g = game::grenade;
    struct Case {
        const char* what;
        std::vector<std::pair<bool, bool>> holds;  // 10 ticks each
        float strength;
    };
    const Case cases[] = {
        {"fire only", {{true, false}}, g::GRENADE_THROW_STRENGTH_HARD_T.value()},
        {"fire, then both", {{true, false}, {true, true}}, g::GRENADE_THROW_STRENGTH_MEDIUM_T.value()},
        {"secondary only", {{false, true}}, g::GRENADE_THROW_STRENGTH_SOFT_T.value()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MatchFixture f;
        f.connect();
        f.game.my_player_id = game::PlayerId{3};
        f.game.player.weapons.primary = Weapon(WeaponType::Rifle);
        hold_utility(f.game, WeaponType::HE);
        for (const auto& [fire, secondary] : c.holds) hold_buttons(f, fire, secondary, 10);
        // One tick with both buttons up is the release that throws.
        hold_buttons(f, false, false, 1);
        const auto sent = f.sent();
        // However many ticks the cook lasts, its start is sent once.
        ASSERT_EQ(of_kind<ClientMessage::StartCookGrenade>(sent).size(), 1u);
        const auto throws = of_kind<ClientMessage::ThrowGrenade>(sent);
        ASSERT_EQ(throws.size(), 1u);
        EXPECT_EQ(throws[0].grenade_type, 10);
        EXPECT_EQ(throws[0].strength, c.strength);
        EXPECT_EQ(throws[0].hand, 0);
        EXPECT_FALSE(f.game.cooking_grenade);
        EXPECT_EQ(f.game.player.weapons.count_of_type(WeaponType::HE), 0u);
        // With the only grenade gone, the hand goes back to the rifle given above.
        EXPECT_EQ(f.game.player.weapons.current_slot, WeaponSlot::Primary);
        ASSERT_EQ(f.game.grenades.size(), 1u);
        // The grenade made by the local throw carries no id.
        EXPECT_FALSE(f.game.grenades[0].id);
    }
}

// The button is never released here, so the throw comes from the fuse running out.
TEST(Grenades, HeldPastItsFuseAGrenadeCooksOffAtTheFeet) {
    BoxScene s;
    MatchFixture f;
    f.connect();
    hold_utility(f.game, WeaponType::HE);
    f.game.player.state.position = game::WorldPos{1.0f, 0.0f, 2.0f};
    // Read as it goes: four seconds of input batches would overflow the
    // fake server's socket buffer.
    std::vector<ClientMessage> sent;
    // At 192 ticks a second, 16 rounds of 48 ticks make 768 ticks, or four seconds.
    for (int quarter = 0; quarter < 16; ++quarter) {
        hold_buttons(f, true, false, 48, s.graph());
        for (ClientMessage& m : f.sent()) sent.push_back(std::move(m));
    }
    const auto throws = of_kind<ClientMessage::ThrowGrenade>(sent);
    // Fire stays down after the grenade has gone off, and still no second throw follows.
    ASSERT_EQ(throws.size(), 1u);
    // A cook-off is sent as a throw of strength 0, and the grenade starts with no fuse and no
    // speed.
    EXPECT_EQ(throws[0].strength, 0.0f);
    ASSERT_EQ(f.game.grenades.size(), 1u);
    const auto& p = f.game.grenades[0].physics;
    EXPECT_EQ(p.fuse_timer, 0.0f);
    EXPECT_EQ(p.velocity, glm::vec3(0.0f));
    const glm::vec3 feet = f.game.player.state.position;
    EXPECT_NEAR(glm::length(p.position - feet), 0.18f, 1e-3f) << "the feet, one hand aside";
    // No primary or pistol was given, so the knife is what remains.
    EXPECT_EQ(f.game.player.weapons.current_slot, WeaponSlot::Knife);
}

// One second is 192 ticks, so half a second left means a fuse of 1.5 seconds. The tolerance of two
// ticks covers the ticks in which the cook starts and ends. No connection is made, and the throw
// still happens locally.
TEST(Grenades, ASmokeReleasedAfterOneSecondFliesWithHalfASecondLeft) {
    MatchFixture f;
    hold_utility(f.game, WeaponType::Smoke);
    hold_buttons(f, true, false, 192);
    hold_buttons(f, false, false, 1);
    ASSERT_EQ(f.game.grenades.size(), 1u);
    EXPECT_NEAR(f.game.grenades[0].physics.fuse_timer, 0.5f, 2.0f * game::time_units::TICK_DT);
}

TEST(Grenades, ConsecutiveThrowsNumberOnAndJitterWithinBounds) {
    MatchFixture f;
    f.connect();
    f.game.my_player_id = game::PlayerId{9};
    // Starting from a number other than 0 shows that the count goes on from the stored value: 41
    // and then 42.
    f.game.grenade_throw_seq = 41;
    const glm::vec3 look(0.0f, 0.0f, 1.0f);
    const float bias = game::grenade::GRENADE_THROW_UPWARD_BIAS_T.value();
    // The aim without jitter is the look direction tilted up by the bias and brought back to
    // length 1.
    const glm::vec3 unjittered = glm::normalize(look + glm::vec3(0.0f, bias, 0.0f));
    std::vector<glm::vec3> aims;
    for (int i = 0; i < 2; ++i) {
        f.game.execute_grenade_throw(WeaponType::Flashbang, {0.0f, 1.7f, 0.0f}, look, 1.0f, 1.5f, 0);
        aims.push_back(glm::normalize(f.game.grenades.back().physics.velocity));
    }
    const auto throws = of_kind<ClientMessage::ThrowGrenade>(f.sent());
    ASSERT_EQ(throws.size(), 2u);
    EXPECT_EQ(throws[0].throw_seq, 41u);
    EXPECT_EQ(throws[1].throw_seq, 42u);
    // The two throws have equal arguments, so the aims can differ by the jitter alone.
    EXPECT_NE(aims[0], aims[1]);
    // The bound is 0.0038 * 1.5 = 0.0057, measured between the tips of two unit vectors, which at
    // this size is close to the angle in radians.
    for (const glm::vec3& aim : aims) EXPECT_LE(glm::length(aim - unjittered), 0.0038f * 1.5f);
}

TEST(Grenades, AThrowInheritsThePlayersVelocityHalvedUpwardsAndScaledByStrength) {
    for (const float strength : {1.0f, 0.54f}) {
        SCOPED_TRACE(strength);
        MatchFixture f;
        auto throw_with = [&](glm::vec3 velocity) {
            // The same sequence number for both throws gives them the same jitter, which then
            // cancels in the subtraction below.
            f.game.grenade_throw_seq = 0;
            f.game.player.state.velocity = velocity;
            f.game.execute_grenade_throw(WeaponType::HE, {0.0f, 1.7f, 0.0f}, {0.0f, 0.0f, 1.0f}, strength, 3.5f, 1);
            return f.game.grenades.back().physics.velocity;
        };
        const glm::vec3 moving = throw_with({2.0f, 4.0f, -3.0f});
        const glm::vec3 still = throw_with(glm::vec3(0.0f));
        // Taking away the throw made at rest leaves the inherited part. For the velocity (2, 4,
        // -3) at strength 0.54 that is (1.08, 1.08, -1.62): the upward 4 is halved to 2 before the
        // strength is applied.
        const glm::vec3 inherited = moving - still;
        EXPECT_NEAR(inherited.x, 2.0f * strength, 1e-4f);
        EXPECT_NEAR(inherited.y, 2.0f * strength, 1e-4f);
        EXPECT_NEAR(inherited.z, -3.0f * strength, 1e-4f);
    }
}

// Fire alone gives the hard strength in the main hand; here the same button must give the soft
// one.
TEST(Grenades, TheOffHandCooksOnFireAndAlwaysThrowsSoft) {
    MatchFixture f;
    f.connect();
    f.game.player.weapons.offhand = Weapon(WeaponType::Flashbang);
    // The modifier stays set through the release, so the fire button belongs to the off hand for
    // the whole cook.
    f.game.offhand_modifier_held = true;
    hold_buttons(f, true, false, 20);
    ASSERT_TRUE(f.game.offhand_cook);
    hold_buttons(f, false, false, 1);
    const auto throws = of_kind<ClientMessage::ThrowGrenade>(f.sent());
    ASSERT_EQ(throws.size(), 1u);
    EXPECT_EQ(throws[0].hand, 1);
    EXPECT_EQ(throws[0].strength, game::grenade::GRENADE_THROW_STRENGTH_SOFT_T.value());
    EXPECT_FALSE(f.game.player.weapons.offhand);
    // The fire press was used up by the cook and must not leave a shot waiting.
    EXPECT_FALSE(f.game.pending_offhand_shot);
}

TEST(Bomb, TheWindupLastsWhileAButtonIsHeldAndTheReleaseThrowsFiveTimes) {
    MatchFixture f;
    f.connect();
    f.game.player.weapons.pistol = Weapon(WeaponType::Pistol);
    hold_utility(f.game, WeaponType::Bomb);
    hold_buttons(f, true, false, 5);
    // Fire goes up in the same tick as the secondary button goes down. No tick has both up, so the
    // windup goes on and nothing is thrown yet.
    hold_buttons(f, false, true, 5);
    ASSERT_TRUE(f.game.cooking_grenade);
    EXPECT_EQ(f.game.cooking_grenade->grenade_type, WeaponType::Bomb);
    EXPECT_TRUE(of_kind<ClientMessage::ThrowBomb>(f.sent()).empty());
    hold_buttons(f, false, false, 1);
    // One release sends the throw message five times, while the bomb leaves the inventory once.
    EXPECT_EQ(of_kind<ClientMessage::ThrowBomb>(f.sent()).size(), 5u);
    EXPECT_FALSE(f.game.cooking_grenade);
    EXPECT_EQ(f.game.player.weapons.count_of_type(WeaponType::Bomb), 0u);
    EXPECT_EQ(f.game.player.weapons.current_slot, WeaponSlot::Pistol);
    EXPECT_TRUE(f.game.grenades.empty()) << "the server simulates the bomb";
}

// Red attacks the blue site: a sensor box around the origin.
struct SiteScene {
    BoxScene s;
    MatchFixture f;
    SiteScene() {
        f.connect();
        f.game.local_team = game::Team::Red;
        // Only the blue collider is set, so a team that attacks the other site finds no zone in
        // this scene.
        f.game.bomb_zone_blue_collider = s.add_box({0.0f, 0.5f, 0.0f}, {3.0f, 0.5f, 3.0f}, true);
        hold_utility(f.game, WeaponType::Bomb);
    }
};

TEST(Bomb, FireInTheZonePlantsEveryTickAndLeavingTheZoneSendsNothing) {
    SiteScene site;
    MatchFixture& f = site.f;
    // The start message is repeated in each tick: three ticks, three messages.
    hold_buttons(f, true, false, 3, site.s.graph());
    EXPECT_TRUE(f.game.is_planting);
    EXPECT_FALSE(f.game.cooking_grenade) << "fire plants instead of winding up";
    auto sent = f.sent();
    EXPECT_EQ(of_kind<ClientMessage::StartPlant>(sent).size(), 3u);
    // Ten units along x is well outside the box, with fire still held. Planting is neither
    // repeated nor cancelled there, and the flag stays set.
    f.game.player.state.position = game::WorldPos{10.0f, 0.0f, 0.0f};
    hold_buttons(f, true, false, 3, site.s.graph());
    sent = f.sent();
    EXPECT_TRUE(of_kind<ClientMessage::StartPlant>(sent).empty());
    EXPECT_TRUE(of_kind<ClientMessage::CancelPlant>(sent).empty());
    EXPECT_TRUE(f.game.is_planting);
    f.game.player.state.position = game::WorldPos{0.0f, 0.0f, 0.0f};
    // Back in the zone, the first tick sends one more start, and the release in the next tick
    // sends the single cancel.
    hold_buttons(f, true, false, 1, site.s.graph());
    hold_buttons(f, false, false, 1, site.s.graph());
    sent = f.sent();
    EXPECT_EQ(of_kind<ClientMessage::StartPlant>(sent).size(), 1u);
    EXPECT_EQ(of_kind<ClientMessage::CancelPlant>(sent).size(), 1u);
    EXPECT_FALSE(f.game.is_planting);
}

// Red attacks the blue site until the sides are swapped, and Blue attacks it afterwards. A
// spectator stands in the box and is still not in a zone.
TEST(Bomb, TheZoneBelongsToTheSideTheTeamAttacks) {
    struct Case {
        game::Team team;
        bool swapped, in_zone;
    };
    const Case cases[] = {
        {game::Team::Red, false, true},
        {game::Team::Red, true, false},
        {game::Team::Blue, false, false},
        {game::Team::Blue, true, true},
        {game::Team::Spectator, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} swapped {}", int(c.team), c.swapped));
        SiteScene site;
        site.f.game.local_team = c.team;
        site.f.game.sides_swapped = c.swapped;
        EXPECT_EQ(site.f.game.check_if_in_bomb_zone(*site.s.graph(), glm::vec3(0.0f)), c.in_zone);
    }
}

TEST(Bomb, TheDefusePositionNeedsReachAndTheBombInFront) {
    struct Case {
        const char* what;
        glm::vec3 bomb;
        float yaw;
        std::optional<game::Team> planter;
        bool carrying;
        bool in_position;
    };
    // At yaw 0 the player faces along positive z, and 3.1 radians is nearly a half turn. The pair
    // at 1.49 and 1.5 shows that the reach is strictly less than 1.5. Right on the bomb there is
    // no horizontal direction to compare, so facing away does not matter.
    const Case cases[] = {
        {"on the bomb, facing away", {0.0f, 0.3f, 0.0f}, 3.1f, game::Team::Red, false, true},
        {"1.49 m ahead", {0.0f, 0.0f, 1.49f}, 0.0f, game::Team::Red, false, true},
        {"1.49 m behind", {0.0f, 0.0f, -1.49f}, 0.0f, game::Team::Red, false, false},
        {"1.5 m ahead", {0.0f, 0.0f, 1.5f}, 0.0f, game::Team::Red, false, false},
        {"own team's bomb", {0.0f, 0.0f, 1.0f}, 0.0f, game::Team::Blue, false, false},
        {"bomb in hand", {0.0f, 0.0f, 1.0f}, 0.0f, game::Team::Red, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MatchFixture f;
        f.game.local_team = game::Team::Blue;
        f.game.bomb_state.planted = true;
        f.game.bomb_state.planted_by_team = c.planter;
        f.game.bomb_state.position = game::WorldPos(c.bomb);
        f.game.player.state.yaw = c.yaw;
        // Having the bomb in hand rules out defusing even when distance, facing and team all fit.
        if (c.carrying) hold_utility(f.game, WeaponType::Bomb);
        EXPECT_EQ(f.game.is_in_defuse_position(), c.in_position);
    }
}

TEST(Bomb, DefusingSendsEveryTickAndCancelsForAnyReason) {
    BoxScene s;
    MatchFixture f;
    f.connect();
    f.game.local_team = game::Team::Blue;
    f.game.bomb_state.planted = true;
    f.game.bomb_state.planted_by_team = game::Team::Red;
    // One unit ahead at yaw 0, within reach and in front.
    f.game.bomb_state.position = game::WorldPos{0.0f, 0.0f, 1.0f};
    f.game.player.weapons.primary = Weapon(WeaponType::Rifle);
    f.game.player.weapons.current_slot = WeaponSlot::Primary;
    hold_buttons(f, true, false, 4, s.graph());
    EXPECT_TRUE(f.game.is_defusing);
    EXPECT_FALSE(f.game.pending_shot) << "fire is the defuse key there";
    // The rifle is in hand and fire was held for four ticks, so a full count of 30 shows that no
    // shot was taken.
    EXPECT_EQ(f.game.player.weapons.current_weapon().ammo, 30u);
    // Turning puts the bomb behind the player while fire is still held. The fifth tick therefore
    // sends the cancel in place of another start, which gives four starts and one cancel.
    f.game.player.state.yaw = 3.1f;
    hold_buttons(f, true, false, 1, s.graph());
    const auto sent = f.sent();
    EXPECT_EQ(of_kind<ClientMessage::StartDefuse>(sent).size(), 4u);
    EXPECT_EQ(of_kind<ClientMessage::CancelDefuse>(sent).size(), 1u);
    EXPECT_FALSE(f.game.is_defusing);
}

}  // namespace grenade_bomb_test
