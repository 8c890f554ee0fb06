// The bot brain's state, perception and strategy.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "client/tests/bot_test_support.hpp"

namespace bot_brain_test {

using namespace bot_test_support;
using client::BotAction;
using client::BotBrain;
namespace roll = client::bot_roll;

// Smoothstep with its input clamped to 0..1, used to write the expected engage scores as formulas.
// At 8/13 = 0.615 it gives 0.379 * 1.769 = 0.670.
float smooth(float x) {
    const float y = std::clamp(x, 0.0f, 1.0f);
    return y * y * (3.0f - 2.0f * y);
}

// Returns the score of the first entry for `a`. The -1 for a missing action differs from a score
// of 0, so a case that expects 0.0 still fails when the action was not built at all.
float score_of(const client::ActionScores& scores, BotAction a) {
    for (const auto& [action, score] : scores)
        if (action == a) return score;
    return -1.0f;
}

// The first seed whose fixed or tick rolls satisfy `pred`.
std::uint64_t seed_where(const std::function<bool(std::uint64_t)>& pred) {
    // The search starts at 1, so a returned 0 can only mean that no seed matched.
    for (std::uint64_t s = 1; s < 100000; ++s)
        if (pred(s)) return s;
    // ADD_FAILURE marks the test as failed but lets it run on, so the caller continues with seed
    // 0. The fatal gtest macros need a function that returns void and cannot be used here.
    ADD_FAILURE() << "no seed found";
    return 0;
}

// Gives the brain values that a reset would visibly change, runs one think while dead, then checks
// which were cleared and which were kept.
TEST(BotBrainLife, DeathResetsTheLifeAndKeepsThePersonality) {
    World w;
    BotBrain b = living_brain(11);
    b.current_action = BotAction::Engage;
    b.buy_queue = {4, 7};
    b.buy_planned = true;
    b.grenade_phase = client::grenade_phase::Aiming{glm::vec3(1.0f), 3, true};
    b.damage_sources.push_back({glm::vec3(1.0f), 1990});
    b.target_id = PlayerId{3};
    b.map_vote_cast_this_match = true;
    b.strafe_phase = client::strafe_phase::Standing{9, true};
    b.standing_elapsed_ticks = 40;
    const float skill = b.skill;
    w.ctx.alive = false;

    const game::PlayerInput in = b.think(w.ctx);

    // A dead bot still goes through think, but what comes back is the default input with no key
    // held.
    EXPECT_TRUE(same_input(game::PlayerInput{}, in));
    EXPECT_EQ(BotAction::Wander, b.current_action);
    EXPECT_TRUE(b.buy_queue.empty());
    EXPECT_FALSE(b.buy_planned);
    EXPECT_TRUE(std::holds_alternative<client::grenade_phase::Idle>(b.grenade_phase));
    EXPECT_TRUE(b.damage_sources.empty());
    // One above the tick of 2000 from which the brain starts, so the new life is dated to the tick
    // after the think that saw the death.
    EXPECT_EQ(2001u, b.life_started_tick);
    EXPECT_EQ(0u, b.standing_elapsed_ticks);
    // Survivors of a death.
    EXPECT_EQ(PlayerId{3}, b.target_id);
    EXPECT_TRUE(b.map_vote_cast_this_match);
    EXPECT_EQ(skill, b.skill);
    EXPECT_EQ((client::StrafePhase{client::strafe_phase::Standing{9, true}}), b.strafe_phase);
    // A fresh grenade offset within ±2.5 m, drawn from the new tick.
    EXPECT_LE(std::abs(b.grenade_target_offset.x), 2.5f);
    EXPECT_LE(std::abs(b.grenade_target_offset.z), 2.5f);
    // Only x and z are rolled. The height stays untouched, so the offset moves the aim point
    // across the ground.
    EXPECT_EQ(0.0f, b.grenade_target_offset.y);
    const glm::vec3 first = b.grenade_target_offset;
    // The bot is still dead, so the reset runs again and draws from a later tick. Equal offsets
    // would mean that the roll does not depend on the tick.
    b.think(w.ctx);
    EXPECT_NE(first, b.grenade_target_offset);
}

// An enemy is noticed only if the context reports it visible and its bearing lies inside the cone.
// The limit falls between 49 and 50 degrees to either side.
TEST(BotBrainPerception, ViewConeSeesAt49DegreesNotAt50) {
    struct Case {
        float bearing_deg;
        bool visible;
        bool seen;
    };
    // Both signs are tried because a bearing compared without its absolute value would pass on one
    // side only. The last case is dead ahead but not visible, so the angle alone must not be
    // enough.
    for (const Case c : {Case{49.0f, true, true}, Case{-49.0f, true, true}, Case{50.0f, true, false},
                         Case{-50.0f, true, false}, Case{0.0f, false, false}}) {
        World w;
        w.add(2, Team::Blue, at_bearing(c.bearing_deg, 10.0f), c.visible);
        // A new brain for each case, since enemies seen in an earlier case would otherwise still
        // be remembered.
        BotBrain b = living_brain();
        b.think(w.ctx);
        EXPECT_EQ(c.seen, b.seen_enemies.contains(PlayerId{2})) << c.bearing_deg;
        // `target_id` is optional and an empty one equals no id, so this also covers the cases
        // that must end without a target.
        EXPECT_EQ(c.seen, b.target_id == PlayerId{2}) << c.bearing_deg;
    }
}

// Both players are visible and well inside the cone, so only the check of their team can keep them
// from becoming targets.
TEST(BotBrainPerception, TeammatesAndSpectatorsAreNeverTargets) {
    World w;
    w.add(2, Team::Red, at_bearing(0.0f, 5.0f), true);
    w.add(3, Team::Spectator, at_bearing(5.0f, 5.0f), true);
    BotBrain b = living_brain();
    b.think(w.ctx);
    EXPECT_FALSE(b.target_id);
    EXPECT_TRUE(b.seen_enemies.empty());
}

TEST(BotBrainPerception, FreshRespawnAddsASecondToTheReaction) {
    // Measures the reaction timer given to a newly noticed enemy. Both runs use the same brain and
    // differ only in whether the enemy was dead during the first perceive, so subtracting them
    // leaves just the respawn's share.
    const auto reaction = [](bool respawned_just_now) {
        World w;
        NetworkPlayer& enemy = w.add(2, Team::Blue, at_bearing(10.0f, 12.0f), false);
        BotBrain b = living_brain();
        enemy.is_alive = !respawned_just_now;
        // The enemy is hidden here, so no target is taken yet. This pass only lets the brain
        // record whether the enemy was alive, without which the next one could not see a respawn.
        b.perceive(w.ctx);
        enemy.is_alive = true;
        w.ctx.visible_players[PlayerId{2}] = true;
        b.perceive(w.ctx);
        EXPECT_EQ(PlayerId{2}, b.target_id);
        return b.reaction_timer;
    };
    EXPECT_NEAR(1.0f, reaction(true) - reaction(false), 1e-5f);
}

TEST(BotBrainPerception, RespawnOlderThanOneAndAHalfSecondsAddsNothing) {
    World w;
    NetworkPlayer& enemy = w.add(2, Team::Blue, at_bearing(10.0f, 12.0f), false);
    enemy.is_alive = false;
    BotBrain b = living_brain();
    b.perceive(w.ctx);
    enemy.is_alive = true;
    b.perceive(w.ctx);
    // 288 ticks are 1.5 s at 192 ticks per second. A respawn of exactly this age already counts as
    // old.
    b.tick += 288;
    w.ctx.visible_players[PlayerId{2}] = true;
    b.perceive(w.ctx);
    // The enemy is first noticed in this last perceive, and the timer starts from the brain's own
    // base without the extra second.
    EXPECT_NEAR(b.reaction_base - 0.08f, b.reaction_timer, 1e-6f);
}

TEST(BotBrainPerception, LastKnownPositionIsForgottenAfterThreeSeconds) {
    World w;
    w.add(2, Team::Blue, at_bearing(0.0f, 20.0f), true);
    BotBrain b = living_brain();
    // The target has to be acquired first, because `target_visible` speaks of a target the brain
    // already holds. Only the second perceive, with the flag set, stores a last known position.
    w.ctx.target_visible = false;
    b.perceive(w.ctx);
    ASSERT_EQ(PlayerId{2}, b.target_id);
    w.ctx.target_visible = true;
    b.perceive(w.ctx);
    ASSERT_TRUE(b.last_known_target_pos);
    // Out of sight from now on.
    w.ctx.target_visible = false;
    w.ctx.visible_players[PlayerId{2}] = false;
    // 570 ticks are 2.97 s and the ten that follow make 3.02 s. Staying clear of the exact 576th
    // tick keeps rounding in the summed tick lengths from deciding the test.
    for (int i = 0; i < 570; ++i) b.perceive(w.ctx);
    EXPECT_TRUE(b.last_known_target_pos);
    for (int i = 0; i < 10; ++i) b.perceive(w.ctx);
    EXPECT_FALSE(b.last_known_target_pos);
}

TEST(BotBrainPerception, LosingSightMidFireHesitates) {
    World w;
    w.add(2, Team::Blue, at_bearing(0.0f, 20.0f), true);
    BotBrain b = living_brain();
    b.perceive(w.ctx);
    w.ctx.target_visible = true;
    b.perceive(w.ctx);
    // Set by hand, because perceive alone produces no input and so never makes the bot fire.
    b.was_firing_last_tick = true;
    w.ctx.target_visible = false;
    b.perceive(w.ctx);
    // The full 0.16 s must still be there. One tick is about 0.005 s, far more than this
    // comparison tolerates, so the call that starts the timer does not also count it down.
    EXPECT_FLOAT_EQ(0.16f, b.hesitation_timer_sec);
}

TEST(BotBrainPerception, SightingsAndDangerSpotsAreForgotten) {
    struct Case {
        std::uint64_t sighting_age;
        std::uint64_t danger_age;
        bool sighting_kept;
        bool danger_kept;
    };
    // At 192 ticks per second a sighting lasts 768 ticks, or 4 s, and a danger spot 3456 ticks, or
    // 18 s. Both limits are inclusive: the entry goes one tick later.
    for (const Case c : {Case{768, 3456, true, true}, Case{769, 3457, false, false}}) {
        World w;
        BotBrain b = living_brain();
        // The ticks are unsigned, so the clock must be past 3457. Subtracting that age from the
        // usual starting tick of 2000 would wrap round to a huge value.
        b.tick = 10000;
        b.sightings[PlayerId{4}] = client::SightingEntry{{glm::vec3(1.0f), b.tick - c.sighting_age}, std::nullopt};
        b.damage_sources.push_back({glm::vec3(30.0f, 0.0f, 0.0f), b.tick - c.danger_age});
        b.think(w.ctx);
        EXPECT_EQ(c.sighting_kept, b.sightings.contains(PlayerId{4})) << c.sighting_age;
        EXPECT_EQ(c.danger_kept, !b.damage_sources.empty()) << c.danger_age;
    }
}

TEST(BotBrainPerception, HeardSoundsOfEnemiesBecomeSightings) {
    World w;
    w.add(2, Team::Blue, at_bearing(180.0f, 15.0f), false);
    w.add(3, Team::Red, at_bearing(180.0f, 15.0f), false);
    // Three equal gunshots from behind the bot: one by an enemy, one by a teammate and one by id
    // 9, which is not among the players. Only the enemy's may become a sighting.
    w.ctx.heard_sounds.push_back({PlayerId{2}, glm::vec3(1, 0, -15), 0.5f, client::SoundEventKind::Gunshot});
    w.ctx.heard_sounds.push_back({PlayerId{3}, glm::vec3(1, 0, -15), 0.5f, client::SoundEventKind::Gunshot});
    w.ctx.heard_sounds.push_back({PlayerId{9}, glm::vec3(1, 0, -15), 0.5f, client::SoundEventKind::Gunshot});
    BotBrain b = living_brain();
    b.think(w.ctx);
    ASSERT_EQ(1u, b.sightings.size());
    const auto& heard = b.sightings.at(PlayerId{2});
    EXPECT_EQ(client::SoundEventKind::Gunshot, heard.heard);
    // The age is turned back into a tick: 0.5 s * 192 = 96 ticks before now. The sighting
    // therefore expires by when the sound was made, not by when it was processed.
    EXPECT_EQ(2000u - 96u, heard.sighting.tick_observed);
    // The sound lies sqrt(1 + 15 * 15) = 15.03 m away, between the two radii. A sighting that was
    // only heard counts as a threat too.
    EXPECT_TRUE(b.threat_within(w.ctx, 16.0f));
    EXPECT_FALSE(b.threat_within(w.ctx, 14.0f));
}

TEST(BotBrainDamage, FlinchHasAHalfSecondCooldown) {
    struct Case {
        int ticks_between;
        bool flinches_again;
    };
    // Half a second is 96 ticks. The cases take one tick to either side and leave the exact limit
    // open.
    for (const Case c : {Case{50, false}, Case{95, false}, Case{97, true}}) {
        World w;
        BotBrain b = living_brain();
        b.record_damage(PlayerId{2}, glm::vec3(0, 0, 10));
        EXPECT_FLOAT_EQ(0.22f, b.flinch_timer_sec);
        for (int i = 0; i < c.ticks_between; ++i) b.think(w.ctx);
        b.record_damage(PlayerId{2}, glm::vec3(0, 0, 10));
        // The timer runs down during think, and only a new flinch sets it back to the constant, so
        // comparing for exact equality tells the two apart.
        EXPECT_EQ(c.flinches_again, b.flinch_timer_sec == 0.22f) << c.ticks_between;
    }
}

TEST(BotBrainDamage, DangerSpotsKeepFourRefreshingNearOnes) {
    struct Case {
        glm::vec3 fifth;
        std::size_t expected_first_x;  // x of the oldest spot kept
    };
    // The first four spots lie at x = 0, 10, 20 and 30. A hit at 100 is near none of them, so the
    // spot at 0 makes room and 10 becomes the oldest. A hit at (22, 0, 2) is 2.83 m from the one
    // at 20 and refreshes it, so 0 stays in front.
    for (const Case c : {Case{glm::vec3(100, 0, 0), 10}, Case{glm::vec3(22, 0, 2), 0}}) {
        BotBrain b = living_brain();
        for (int i = 0; i < 4; ++i) {
            b.record_damage(PlayerId{2}, glm::vec3(10.0f * float(i), 0, 0));
            // Each spot gets its own tick, so that the oldest and the newest are unambiguous.
            b.tick += 1;
        }
        // A kill confirmation is left pending here to show that taking damage cancels it.
        b.kill_confirm_timer_sec = 0.3f;
        b.record_damage(PlayerId{2}, c.fifth);
        ASSERT_EQ(4u, b.damage_sources.size());
        EXPECT_EQ(float(c.expected_first_x), b.damage_sources.front().pos.x);
        // Looks for the newest entry rather than reading the last one, so the check holds wherever
        // a refreshed spot sits in the list.
        EXPECT_EQ(b.tick, std::max_element(b.damage_sources.begin(), b.damage_sources.end(),
                                           [](const auto& l, const auto& r) { return l.tick_observed < r.tick_observed; })
                              ->tick_observed);
        EXPECT_EQ(0.0f, b.kill_confirm_timer_sec);
    }
}

// Reads the score table directly, before any choice is made, so neither stickiness nor the
// runner-up roll can affect the numbers.
TEST(BotBrainStrategy, ScoresOfTheListedSituations) {
    struct Case {
        const char* name;
        std::function<void(World&, BotBrain&)> setup;
        BotAction action;
        float expected;
    };
    const float target_height = 1.55f;
    const Case cases[] = {
        {"rifle engage at 10 m",
         [&](World& w, BotBrain& b) {
             // The enemy stands 1.55 below the bot and the aim offset adds 1.55, so the distance
             // is exactly 10. The score is then 2 * (1 - 0.670) + 0.9 = 1.56.
             w.add(2, Team::Blue, glm::vec3(0, -target_height, 10), true);
             b.target_id = PlayerId{2};
             w.ctx.target_visible = true;
         },
         BotAction::Engage, 2.0f * (1.0f - smooth(8.0f / 13.0f)) + 0.9f},
        {"shotgun engage at 11 m",
         [&](World& w, BotBrain& b) {
             // At 11 m the two curves give 2 * (1 - 0.774) = 0.452 and (1 - 0.5) * 0.4 = 0.2. With
             // the 0.5 on top the score is 1.15, below the rifle's 1.56 at 10 m.
             w.add(2, Team::Blue, glm::vec3(0, -target_height, 11), true);
             b.target_id = PlayerId{2};
             w.ctx.target_visible = true;
             w.ctx.weapon_type = game::weapon::WeaponType::Shotgun;
         },
         BotAction::Engage, 2.0f * (1.0f - smooth(9.0f / 13.0f)) + (1.0f - smooth(3.0f / 6.0f)) * 0.4f + 0.5f},
        {"empty magazine with reserve",
         [](World& w, BotBrain&) { w.ctx.magazine_ammo = 0; }, BotAction::Reload, 1.3f},
        {"empty magazine while reloading", [](World& w, BotBrain&) {
             w.ctx.magazine_ammo = 0;
             w.ctx.reloading = true;
         },
         BotAction::Reload, 0.0f},
        {"empty magazine without reserve", [](World& w, BotBrain&) {
             w.ctx.magazine_ammo = 0;
             w.ctx.reserve_ammo = 0;
         },
         BotAction::Reload, 0.0f},
        {"bomb dropped", [](World& w, BotBrain&) {
             w.ctx.round_live = true;
             w.ctx.bomb_dropped = true;
         },
         BotAction::PickUpBomb, 2.4f},
        {"planting in the zone with one man up", [](World& w, BotBrain&) {
             // The teammate count includes the bot itself, so 2 against 1 is a lead of one.
             w.ctx.round_live = true;
             w.ctx.carrying_bomb = true;
             w.ctx.in_bomb_zone = true;
             w.ctx.plant_targets = {glm::vec3(0.0f)};
             w.ctx.alive_teammates = 2;
             w.ctx.alive_enemies = 1;
         },
         BotAction::Plant, 2.4f},
        {"defusing next to the bomb", [](World& w, BotBrain&) {
             w.ctx.round_live = true;
             w.ctx.bomb_planted = true;
             w.ctx.planted_by_team = Team::Blue;
             w.ctx.bomb_position = glm::vec3(1, 0, 0);
             w.ctx.bomb_time_left = 35.0f;
         },
         BotAction::Defuse, 2.6f},
        {"own team's bomb is not defused", [](World& w, BotBrain&) {
             w.ctx.round_live = true;
             w.ctx.bomb_planted = true;
             w.ctx.planted_by_team = Team::Red;
         },
         BotAction::Defuse, 0.0f},
        {"chase a target out of sight", [](World& w, BotBrain& b) {
             w.add(2, Team::Blue, glm::vec3(0, 0, 10), false);
             b.target_id = PlayerId{2};
         },
         BotAction::Chase, 0.3f},
    };
    for (const Case& c : cases) {
        World w;
        BotBrain b = living_brain();
        b.aim_height_offset = target_height;
        c.setup(w, b);
        EXPECT_NEAR(c.expected, score_of(b.action_scores(w.ctx), c.action), 1e-5f) << c.name;
    }
}

TEST(BotBrainStrategy, AHazardAlwaysMeansFlight) {
    World w;
    w.add(2, Team::Blue, glm::vec3(0, 0, 5), true);
    // Strong rivals are set up on purpose: a visible enemy at 5 m and an empty magazine. The
    // hazard has only half strength and must still win.
    w.ctx.target_visible = true;
    w.ctx.magazine_ammo = 0;
    w.ctx.hazard = client::HazardEscape{glm::vec3(1, 0, 0), 0.5f};
    BotBrain b = living_brain();
    b.target_id = PlayerId{2};
    EXPECT_EQ(BotAction::FleeHazard, b.evaluate_actions(w.ctx));
}

// Chase (built second) and the flash throw (third) tie at 0.6: the first
// built wins unless the tick's roll picks the runner-up.
TEST(BotBrainStrategy, TiesKeepTheBuildOrderAndOneInTenPicksTheSecond) {
    World w;
    w.add(2, Team::Blue, glm::vec3(0, 0, 12), false);
    w.ctx.owns_flashbang = true;
    // Builds the same brain for any tick. The last grenade always lies 6000 ticks back, so the
    // throw's score does not change from tick to tick and only the roll does.
    const auto setup = [&](std::uint64_t tick) {
        BotBrain b = living_brain();
        b.tick = tick;
        b.aggression = 0.5f;
        b.target_id = PlayerId{2};
        b.last_known_target_pos = glm::vec3(0, 1.55f, 12);
        b.los_lost_timer = 1.0f;
        b.last_grenade_tick = tick - 6000;
        return b;
    };
    const auto scores = setup(20000).action_scores(w.ctx);
    // The comparison is exact on purpose. The smallest difference between the two scores would
    // decide the order by itself, and the tie would no longer be tested.
    ASSERT_EQ(score_of(scores, BotAction::Chase), score_of(scores, BotAction::ThrowFlash));
    ASSERT_FLOAT_EQ(0.6f, score_of(scores, BotAction::Chase));

    int second_picks = 0;
    for (std::uint64_t tick = 20000; tick < 21000; ++tick) {
        BotBrain b = setup(tick);
        // Draws the same roll as the brain, which works because a roll depends only on the tick
        // and the channel.
        const bool low_roll = roll::roll(tick, roll::SUBOPTIMAL_PICK) < 0.1f;
        const BotAction picked = b.evaluate_actions(w.ctx);
        EXPECT_EQ(low_roll ? BotAction::ThrowFlash : BotAction::Chase, picked) << tick;
        second_picks += low_roll ? 1 : 0;
    }
    // A thousand rolls at one in ten should give about 100. The wide bounds only make sure that
    // both outcomes really occurred.
    EXPECT_GT(second_picks, 50);
    EXPECT_LT(second_picks, 150);
}

TEST(BotBrainStrategy, TheCurrentActionIsStickyAboveAThreshold) {
    World w;
    w.add(2, Team::Blue, glm::vec3(0, 0, 12), false);
    w.ctx.owns_flashbang = true;
    BotBrain b = living_brain();
    // A roll of at least 0.1 rules out the runner-up pick as the reason for the flash throw. A
    // tick above 6000 keeps the unsigned subtraction below from wrapping.
    b.tick = seed_where([](std::uint64_t t) { return roll::roll(t, roll::SUBOPTIMAL_PICK) >= 0.1f && t > 6000; });
    b.aggression = 0.5f;
    b.target_id = PlayerId{2};
    b.last_known_target_pos = glm::vec3(0, 1.55f, 12);
    b.los_lost_timer = 1.0f;
    b.last_grenade_tick = b.tick - 6000;
    // With the same tie and this roll the first built action, Chase, would win. Only the
    // preference for the action in progress can turn the choice.
    b.current_action = BotAction::ThrowFlash;
    EXPECT_EQ(BotAction::ThrowFlash, b.evaluate_actions(w.ctx));
}

TEST(BotBrainStrategy, CommitmentHoldsTheChoiceUntilItRunsOut) {
    World w;
    w.ctx.round_live = true;
    BotBrain b = living_brain();
    b.update_action(w.ctx);
    ASSERT_EQ(BotAction::Wander, b.current_action);
    EXPECT_FLOAT_EQ(0.6f, b.action_commitment_timer);
    w.ctx.bomb_dropped = true;
    // The 0.6 s commitment is 115.2 ticks long. After 114 updates the better action must still
    // wait, and two more carry the timer past its end.
    for (int i = 0; i < 114; ++i) b.update_action(w.ctx);
    EXPECT_EQ(BotAction::Wander, b.current_action);
    for (int i = 0; i < 2; ++i) b.update_action(w.ctx);
    EXPECT_EQ(BotAction::PickUpBomb, b.current_action);
    EXPECT_FLOAT_EQ(3.0f, b.action_commitment_timer);
    // An objective that became pointless ends the commitment at once.
    w.ctx.bomb_dropped = false;
    w.ctx.carrying_bomb = true;
    // A single update is enough, although nearly all of the 3 s commitment is left.
    b.update_action(w.ctx);
    EXPECT_NE(BotAction::PickUpBomb, b.current_action);
}

TEST(BotBrainPurchases, GunBandsByMoneyAndRolls) {
    struct Case {
        const char* name;
        std::uint32_t money;
        std::function<bool(float r1, float r2, float r3)> rolls;
        std::function<bool(const std::vector<std::uint8_t>&)> expect;
    };
    // Checks only the front of the queue, where the gun stands, because utility may follow it. The
    // test for an empty queue comes first since front() on an empty vector is undefined.
    const auto first_is = [](std::uint8_t slot) {
        return [slot](const std::vector<std::uint8_t>& q) { return !q.empty() && q.front() == slot; };
    };
    const Case cases[] = {
        {"sniper", 16000, [](float r1, float r2, float) { return r1 < 0.8f && r2 < 0.25f; }, first_is(5)},
        {"rifle when the fixed roll says no", 16000, [](float, float r2, float) { return r2 >= 0.25f; }, first_is(4)},
        {"rifle when the tick roll says no", 16000, [](float r1, float, float) { return r1 >= 0.8f; }, first_is(4)},
        {"smg", 2000, [](float r1, float, float r3) { return r1 < 0.4f && r3 >= 0.4f; }, first_is(3)},
        {"shotgun", 2000, [](float r1, float, float r3) { return r1 >= 0.4f && r1 < 0.67f && r3 >= 0.4f; },
         first_is(6)},
        {"saving round", 2000, [](float r1, float, float) { return r1 >= 0.67f; },
         [](const std::vector<std::uint8_t>& q) { return q.empty(); }},
        {"big pistol", 1000, [](float r1, float, float) { return r1 < 0.5f; }, first_is(2)},
        {"no gun but utility", 1000, [](float r1, float, float) { return r1 >= 0.5f; },
         [](const std::vector<std::uint8_t>& q) {
             // all_of is true for an empty queue, so the emptiness check is what demands that
             // something is bought.
             return !q.empty() && std::all_of(q.begin(), q.end(), [](std::uint8_t s) { return s >= 7 && s <= 10; });
         }},
    };
    for (const Case& c : cases) {
        // Finds a brain whose rolls fall into the wanted band. The first roll mixes the starting
        // tick 2000 with the seed and so varies over time, while the other two depend on the seed
        // alone.
        const std::uint64_t seed = seed_where([&](std::uint64_t s) {
            return c.rolls(roll::roll(2000 + s, roll::BUY_R1), roll::roll(s, roll::BUY_R2), roll::roll(s, roll::BUY_R3));
        });
        World w;
        w.ctx.buy_phase = true;
        w.ctx.has_primary = false;
        w.ctx.money = c.money;
        BotBrain planner = living_brain(seed);
        planner.buy_cooldown_ticks = 1;  // plan without sending
        planner.buy_step(w.ctx);
        EXPECT_TRUE(c.expect(planner.buy_queue)) << c.name;
    }
}

TEST(BotBrainPurchases, UtilitySpendsWhatIsLeftInRotation) {
    World w;
    w.ctx.buy_phase = true;
    w.ctx.money = 16000;
    w.ctx.owns_smoke = true;
    BotBrain b = living_brain(6);  // rotation starts at 6 mod 4 = 2: molotov
    b.buy_cooldown_ticks = 1;
    b.buy_step(w.ctx);
    // From molotov the rotation runs through slots 9, 10, 7 and 8. Slot 8 is the smoke, which the
    // bot already owns, so three remain.
    EXPECT_EQ((std::vector<std::uint8_t>{9, 10, 7}), b.buy_queue);
}

TEST(BotBrainPurchases, PurchasesGoOutSeventeenTicksApart) {
    World w;
    w.ctx.buy_phase = true;
    w.ctx.money = 16000;
    BotBrain b = living_brain(6);
    std::vector<std::uint64_t> sent;
    for (std::uint64_t i = 0; i < 100; ++i) {
        const game::PlayerInput in = b.think(w.ctx);
        // Records the index of each think that sent a purchase. A hundred thinks leave ample room
        // for four of them 17 ticks apart.
        if (in.buy_weapon) sent.push_back(i);
        EXPECT_FALSE(in.forward);
    }
    ASSERT_EQ(4u, sent.size());
    for (std::size_t i = 1; i < sent.size(); ++i) EXPECT_EQ(17u, sent[i] - sent[i - 1]);
    EXPECT_TRUE(b.bought_this_round);
}

TEST(BotBrainPurchases, WarmUpLetsTheBotMoveOnceTheQueueIsDone) {
    World w;
    w.ctx.buy_phase = true;
    w.ctx.buy_phase_can_move = true;
    w.ctx.round_live = false;
    // Owning all four grenades leaves nothing to buy, so the queue is done within the first think
    // and the bot may walk in that same tick.
    w.ctx.owns_flashbang = w.ctx.owns_smoke = w.ctx.owns_molotov = w.ctx.owns_he = true;
    BotBrain b = living_brain();
    EXPECT_TRUE(b.think(w.ctx).forward);
}

}  // namespace bot_brain_test
