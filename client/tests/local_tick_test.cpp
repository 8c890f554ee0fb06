// The 192 Hz local tick on a windowless client: where the tick's input comes
// from, the freezes and requests it applies, the movement step with its
// prediction record, and the input window it sends.
#include <gtest/gtest.h>

#include <cmath>

#include "client/tests/match_test_support.hpp"
#include "foundation/log/log.hpp"
#include "game/weapon/buy_codes.hpp"

namespace local_tick_test {

using client::GamePhase;
using client::HeldBind;
using client::SpectatorMode;
using game::PlayerInput;
using game::protocol::messages::ClientMessage;
using match_test_support::BoxScene;
using match_test_support::MatchFixture;
namespace ti = client::test_input;

// --- Human input --------------------------------------------------------------

TEST(LocalTick, OppositeDirectionsResolveToTheLastPressed) {
    struct Case {
        const char* what;
        bool forward, backward, left, right;
        // The direction pressed last in each pair, left/right and forward/backward. Empty means
        // that no press has been recorded.
        std::optional<HeldBind> lr, fb;
        bool want_forward, want_backward, want_left, want_right;
    };
    // With both directions of a pair held and no record, left and forward win. The last case holds
    // only one key of each pair; the recorded opposite must then be ignored, or a key that is not
    // held would act.
    const Case cases[] = {
        {"left and right, none last", false, false, true, true, {}, {}, false, false, true, false},
        {"left and right, right last", false, false, true, true, HeldBind::Right, {}, false, false, false, true},
        {"left and right, left last", false, false, true, true, HeldBind::Left, {}, false, false, true, false},
        {"both pairs, none last", true, true, false, false, {}, {}, true, false, false, false},
        {"both pairs, backward last", true, true, false, false, {}, HeldBind::Backward, false, true, false, false},
        {"one of each stays", true, false, false, true, HeldBind::Left, HeldBind::Backward, true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MatchFixture f;
        f.game.input.forward = c.forward;
        f.game.input.backward = c.backward;
        f.game.input.left = c.left;
        f.game.input.right = c.right;
        f.game.socd_lr_last = c.lr;
        f.game.socd_fb_last = c.fb;
        // The tick takes the held keys and resolves them. The test then compares last_input(), the
        // input the tick acted on, with the raw keys left in game.input.
        f.tick();
        const PlayerInput& in = f.last_input();
        EXPECT_EQ(in.forward, c.want_forward);
        EXPECT_EQ(in.backward, c.want_backward);
        EXPECT_EQ(in.left, c.want_left);
        EXPECT_EQ(in.right, c.want_right);
    }
}

TEST(LocalTick, ALatchedPressActsForOneTick) {
    MatchFixture f;
    // Only the latch is set, as for a key pressed and released between two ticks. The held state
    // never shows the press, so without the latch the jump would be lost. The second tick proves
    // that it is cleared after use.
    f.game.input_press_latch.jump = true;
    f.tick();
    EXPECT_TRUE(f.last_input().jump);
    f.tick();
    EXPECT_FALSE(f.last_input().jump);
}

TEST(LocalTick, AnOpenConsoleEmptiesTheInputButKeepsLatchedPresses) {
    MatchFixture f;
    f.game.console_open = true;
    f.game.input.forward = true;
    f.game.input.fire = true;
    f.game.input.weapon_slot = 2;
    f.game.input.mouse_delta = {30.0f, 4.0f};
    // Set through the latch, unlike the other inputs here, and therefore expected to get through
    // while the held state is emptied.
    f.game.input_press_latch.crouch = true;
    f.tick();
    const PlayerInput& in = f.last_input();
    EXPECT_FALSE(in.forward);
    EXPECT_FALSE(in.fire);
    EXPECT_FALSE(in.weapon_slot);
    EXPECT_EQ(in.mouse_delta, glm::vec2(0.0f));
    EXPECT_TRUE(in.crouch);
    // The raw movement is thrown away too. If it stayed, the view would jump by everything
    // gathered while the console was open as soon as it closed.
    EXPECT_EQ(f.game.input.mouse_delta, glm::vec2(0.0f));
}

TEST(LocalTick, TheMouseDeltaIsConsumedOnceAndWheelPulsesActOnePerTick) {
    MatchFixture f;
    f.game.input.mouse_delta = {10.0f, 0.0f};
    // Two notches of the wheel, both bound to jump. Taken together they would merge into one
    // press, so each tick takes one from the queue: ticks one and two jump, the third does not.
    f.game.wheel_pulse_queue.push_back({f.game.settings.key_jump, true});
    f.game.wheel_pulse_queue.push_back({f.game.settings.key_jump, true});
    f.tick();
    EXPECT_EQ(f.last_input().mouse_delta, glm::vec2(10.0f, 0.0f));
    EXPECT_TRUE(f.last_input().jump);
    f.tick();
    // The mouse movement was used up by the first tick. Applied again it would turn the view twice
    // for a single motion.
    EXPECT_EQ(f.last_input().mouse_delta, glm::vec2(0.0f));
    EXPECT_TRUE(f.last_input().jump);
    f.tick();
    EXPECT_FALSE(f.last_input().jump);
    EXPECT_TRUE(f.game.wheel_pulse_queue.empty());
}

// --- Scripted frames ------------------------------------------------------------

client::TestInputPlayer scripted(std::vector<ti::InputFrame> frames) {
    client::TestInputPlayer p;
    // The scenario is optional and empty at first, so it has to be created before its fields are
    // filled. The tests that use this helper also set config.test_scenario.
    p.scenario.emplace();
    p.scenario->name = "scripted";
    p.scenario->frames = std::move(frames);
    return p;
}

TEST(LocalTick, AFrameWaitingForTheBuyPhaseHoldsAndRunsItsCommandsOnceItStarts) {
    MatchFixture f;
    f.game.config.test_scenario = "scripted";
    ti::InputFrame wait;
    wait.duration_ticks = 2;
    wait.wait_for_buy_phase = true;
    wait.input.forward = true;
    wait.team_switch = game::Team::Blue;
    f.game.test_player = scripted({wait});
    f.game.game_phase = GamePhase::Warmup;
    // The frame waits, so it does not move on and its team switch does not run. The player's tick
    // counter still counts these three ticks.
    for (int i = 0; i < 3; ++i) f.tick();
    EXPECT_FALSE(f.last_input().forward);
    EXPECT_EQ(f.game.test_player->frame_index, 0u);
    EXPECT_EQ(f.game.test_player->current_tick, 3u);
    EXPECT_EQ(f.game.local_team, game::Team::Spectator);

    // The buy phase freezes movement, but the frame plays and its command runs.
    f.game.game_phase = GamePhase::BuyPhase;
    f.tick();
    EXPECT_EQ(f.game.local_team, game::Team::Blue);
    // The script's input is written into game.input before the freeze, while last_input() shows
    // what is left after it. Comparing the two shows that the frame was played and only its
    // movement was held back.
    EXPECT_EQ(f.game.input.forward, true);
    EXPECT_FALSE(f.last_input().forward);
    f.tick();
    // The two ticks of the frame's duration count from the start of the buy phase. The three ticks
    // spent waiting used none of them up.
    EXPECT_EQ(f.game.test_player->frame_index, 1u);
    f.tick();
    EXPECT_EQ(f.game.input.forward, false) << "frames exhausted give empty input";
}

TEST(LocalTick, AZeroTickStepPlaysOnceAndTheCounterStopsAfterTheLastStep) {
    MatchFixture f;
    f.game.config.test_scenario = "scripted";
    ti::InputFrame zero, two;
    // This frame sets no duration, and a duration of zero still gives it one tick. Otherwise its
    // input would never be seen.
    zero.input.jump = true;
    two.duration_ticks = 2;
    two.input.crouch = true;
    f.game.test_player = scripted({zero, two});
    std::vector<std::pair<bool, bool>> held;
    for (int i = 0; i < 5; ++i) {
        f.tick();
        held.emplace_back(f.game.input.jump, f.game.input.crouch);
    }
    // Jump on tick one, crouch on ticks two and three, then nothing. The counter ends at 1 + 2 = 3
    // although five ticks were run.
    EXPECT_EQ(held, (std::vector<std::pair<bool, bool>>{{true, false}, {false, true}, {false, true}, {false, false},
                                                         {false, false}}));
    EXPECT_EQ(f.game.test_player->current_tick, 3u);
    EXPECT_TRUE(f.game.test_player->steps_done());
}

TEST(NetLocalTick, AStepsCommandsRunOnceInOrderAndOnlyTheTeamChoiceIsUnreliable) {
    MatchFixture f;
    f.connect();
    f.game.config.test_scenario = "scripted";
    ti::InputFrame all;
    // The step lasts three ticks, so a command that ran on every tick would appear three times in
    // the list below.
    all.duration_ticks = 3;
    all.team_switch = game::Team::Red;
    all.set_ready = true;
    all.set_short_consent = false;
    all.chat = std::pair(std::string("gl hf"), true);
    f.game.test_player = scripted({all});
    // The line about the team change goes to standard output, and the capture has to be open
    // before the first tick, which prints it.
    testing::internal::CaptureStdout();
    for (int i = 0; i < 3; ++i) f.tick();
    const std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> order;
    // Picks out the four kinds of message a step can cause here. The ordinary traffic of the ticks
    // would otherwise get into the order being compared.
    const auto commanded = [](const ClientMessage& m) {
        return std::holds_alternative<ClientMessage::ChangeTeam>(m) || std::holds_alternative<ClientMessage::SetReady>(m) ||
               std::holds_alternative<ClientMessage::ShortStartConsent>(m) || std::holds_alternative<ClientMessage::Chat>(m);
    };
    for (const ClientMessage& m : f.server->receive()) {
        // A reliable message wraps the real one, so the inner message is tested and gets the
        // prefix. The team choice is expected without it.
        if (const auto* r = std::get_if<ClientMessage::Reliable>(&m)) {
            if (commanded(*r->inner))
                order.push_back(std::string("reliable ") + std::string(game::protocol::messages::name(*r->inner)));
        } else if (commanded(m)) {
            order.push_back(std::string(game::protocol::messages::name(m)));
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"ChangeTeam", "reliable SetReady", "reliable ShortStartConsent",
                                               "reliable Chat"}));
    EXPECT_EQ(f.game.local_team, game::Team::Red);
    EXPECT_TRUE(f.game.is_ready);
    EXPECT_FALSE(f.game.is_short_consent);
    // The scripted player keeps a team of its own, which must follow the game's.
    EXPECT_EQ(f.game.test_player->local_team, game::Team::Red);
    EXPECT_NE(out.find("[TICK:1] Local team changed to Red\n"), std::string::npos) << out;
}

TEST(LocalTick, WithoutAConnectionOrAnEnemyTheCommandsOnlyChangeTheState) {
    MatchFixture f;
    f.game.config.test_scenario = "scripted";
    ti::InputFrame step;
    // There is no connection and no remote player. The ready flag changes locally all the same,
    // while the two commands that need an enemy as target find none.
    step.set_ready = true;
    step.report_first_enemy = game::protocol::messages::ReportReason::Toxic;
    step.kick_vote_first_enemy = true;
    f.game.test_player = scripted({step});
    quarn::log::Capture log;
    testing::internal::CaptureStdout();
    f.tick();
    (void)testing::internal::GetCapturedStdout();
    EXPECT_TRUE(f.game.is_ready);
    EXPECT_EQ(log.count("[TEST] report_first_enemy: no remote players visible"), 1u);
    EXPECT_EQ(log.count("[TEST] kick_vote_first_enemy: no remote players visible"), 1u);
    // With no target both commands are dropped after one log line. Nothing stays pending that
    // could hit a player who appears later.
    EXPECT_FALSE(f.game.pending_scripted_report);
    EXPECT_FALSE(f.game.pending_scripted_kick_vote);
}

TEST(LocalTick, AHeldSlotKeySelectsOnEveryTick) {
    MatchFixture f;
    f.game.config.test_scenario = "scripted";
    // The pistol slot is really filled, so going back to it below is a valid state to switch away
    // from.
    f.game.player.weapons.pistol = game::weapon::Weapon(game::weapon::WeaponType::Pistol);
    f.game.player.weapons.current_slot = game::weapon::WeaponSlot::Pistol;
    ti::InputFrame knife;
    knife.duration_ticks = 3;
    knife.input.weapon_slot = 3;
    f.game.test_player = scripted({knife});
    f.tick();
    EXPECT_EQ(f.game.player.weapons.current_slot, game::weapon::WeaponSlot::Knife);
    // Puts the slot back by hand while the script still holds 3. The next tick must select the
    // knife again, so the slot follows the held value and not a change of it.
    f.game.player.weapons.current_slot = game::weapon::WeaponSlot::Pistol;
    f.tick();
    EXPECT_EQ(f.game.player.weapons.current_slot, game::weapon::WeaponSlot::Knife) << "the same value acts again";
}

TEST(LocalTick, ABuyActsOnAChangeOfTheRequestNeverOnAHeldValue) {
    const std::uint8_t rifle = *game::weapon::buy_code_of(game::weapon::WeaponType::Rifle);
    const std::uint8_t smg = *game::weapon::buy_code_of(game::weapon::WeaponType::SMG);
    MatchFixture f;
    f.connect();
    f.game.config.test_scenario = "scripted";
    std::vector<ti::InputFrame> frames;
    // The codes of six ticks are rifle, rifle, rifle, smg, none, smg. A purchase goes out on ticks
    // 1, 4 and 6: the held rifle buys once, the change to smg buys, and the empty tick in between
    // lets the same smg buy again.
    for (std::optional<std::uint8_t> code : {std::optional(rifle), std::optional(rifle), std::optional(rifle),
                                             std::optional(smg), std::optional<std::uint8_t>(), std::optional(smg)}) {
        ti::InputFrame frame;
        frame.duration_ticks = 1;
        frame.input.buy_weapon = code;
        frames.push_back(frame);
    }
    f.game.test_player = scripted(frames);
    std::vector<std::uint8_t> bought;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        f.tick();
        // Read after every tick. The expected list of three relies on each call giving only the
        // messages that are new since the last one.
        for (const auto& m : f.sent())
            if (auto* buy = std::get_if<ClientMessage::BuyWeapon>(&m)) bought.push_back(buy->weapon);
    }
    EXPECT_EQ(bought, (std::vector<std::uint8_t>{rifle, smg, smg}));
}

TEST(LocalTick, TheBuyMenuToggleIsRefusedWhilePlayingWithoutAScenario) {
    struct Case {
        bool scenario;
        GamePhase phase;
        bool open_after;
    };
    // Playing normally refuses the menu, the buy phase allows it, and a running scenario lifts the
    // refusal.
    const Case cases[] = {{false, GamePhase::Playing, false},
                          {false, GamePhase::BuyPhase, true},
                          {true, GamePhase::Playing, true}};
    for (const Case& c : cases) {
        MatchFixture f;
        if (c.scenario) f.game.config.test_scenario = "scripted";
        f.game.game_phase = c.phase;
        f.game.input.toggle_buy_menu = true;
        // Ticked twice on purpose. If a single request flipped the menu on every tick, the second
        // one would close it again.
        f.tick();
        f.tick();
        EXPECT_EQ(f.game.buy_menu_open, c.open_after) << int(c.phase) << " scenario " << c.scenario;
    }
}

TEST(LocalTick, SlotNumbersOutsideOneToEightSwitchNothing) {
    struct Case {
        std::uint8_t number;
        game::weapon::WeaponSlot slot;
    };
    // The valid number 3 is there as a control. It shows that the pistol stays for 0 and 9 because
    // the number is refused, not because switching fails in this setup.
    const Case cases[] = {{0, game::weapon::WeaponSlot::Pistol},
                          {9, game::weapon::WeaponSlot::Pistol},
                          {3, game::weapon::WeaponSlot::Knife}};
    for (const Case& c : cases) {
        MatchFixture f;
        f.game.player.weapons.pistol = game::weapon::Weapon(game::weapon::WeaponType::Pistol);
        f.game.player.weapons.current_slot = game::weapon::WeaponSlot::Pistol;
        f.game.input.weapon_slot = c.number;
        f.tick();
        EXPECT_EQ(f.game.player.weapons.current_slot, c.slot) << int(c.number);
    }
}

TEST(LocalTick, TheBuyPhaseFreezesMovementAndFireUnlessSpectating) {
    for (const SpectatorMode mode : {SpectatorMode::None, SpectatorMode::FreeRoam}) {
        MatchFixture f;
        f.game.game_phase = GamePhase::BuyPhase;
        f.game.spectator_mode = mode;
        // Everything is held at once. The freeze must clear movement and fire but leave the mouse
        // movement, so the player can still look around.
        f.game.input.forward = f.game.input.jump = f.game.input.crouch = f.game.input.fire = true;
        f.game.input.mouse_delta = {5.0f, 0.0f};
        f.tick();
        // A spectator in free flight moves the camera with the same keys, so the freeze must not
        // apply to that mode.
        const bool frozen = mode == SpectatorMode::None;
        EXPECT_EQ(f.last_input().forward, !frozen);
        EXPECT_EQ(f.last_input().jump, !frozen);
        EXPECT_EQ(f.last_input().fire, !frozen);
        EXPECT_EQ(f.last_input().mouse_delta.x, 5.0f) << "looking is never frozen";
    }
}

TEST(LocalTick, DefusingFreezesOnlyWhenFacingTheBombWithinReach) {
    struct Case {
        const char* what;
        float yaw;
        glm::vec3 bomb;
        bool frozen;
    };
    // The player stands at the origin, and yaw 0 looks along +z. A bomb 1 m ahead is in reach and
    // one at 1.6 m is not. With the bomb directly above or below there is no horizontal direction
    // to compare, so the freeze applies even with a yaw that faces away.
    const Case cases[] = {
        {"facing it, 1 m", 0.0f, {0.0f, 0.0f, 1.0f}, true},
        {"back to it", 3.14159f, {0.0f, 0.0f, 1.0f}, false},
        {"right above it", 3.14159f, {0.0f, 0.5f, 0.0f}, true},
        {"too far", 0.0f, {0.0f, 0.0f, 1.6f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoxScene s;
        MatchFixture f;
        // The player has to be on the other team than the one that planted, and hold fire, for the
        // defuse to start.
        f.game.local_team = game::Team::Blue;
        f.game.bomb_state.planted = true;
        f.game.bomb_state.planted_by_team = game::Team::Red;
        f.game.bomb_state.position = c.bomb;
        f.game.player.state.yaw = c.yaw;
        f.game.player.state.velocity = {3.0f, 0.0f, 0.0f};
        f.game.input.fire = true;
        f.game.input.forward = true;
        f.tick(s.graph());
        // The freeze does two things: it forces a crouch that was never pressed and clears the
        // forward key that was. Checking both tells it apart from input that was merely emptied.
        EXPECT_EQ(f.last_input().crouch, c.frozen);
        EXPECT_EQ(f.last_input().forward, !c.frozen);
    }
}

TEST(LocalTick, PlantingFreezesOnlyInsideTheAttackedZone) {
    for (const bool inside : {true, false}) {
        BoxScene s;
        // Either around the player or 10 units off along x. Everything else is equal, so the
        // position of the zone alone decides.
        const auto zone = s.add_box({inside ? 0.0f : 10.0f, 1.0f, 0.0f}, {2.0f, 1.0f, 2.0f}, true);
        MatchFixture f;
        f.game.local_team = game::Team::Red;
        f.game.bomb_zone_blue_collider = zone;
        // Planting needs more than the place: the bomb must be carried and in hand, the zone must
        // belong to the other team, and fire must be held.
        f.game.player.weapons.utility.push_back(game::weapon::Weapon(game::weapon::WeaponType::Bomb));
        f.game.player.weapons.current_slot = game::weapon::WeaponSlot::Bomb;
        f.game.input.fire = true;
        f.game.input.forward = true;
        f.tick(s.graph());
        // As with defusing, the plant forces a crouch and stops the walk. Outside the zone the
        // same keys keep their normal effect.
        EXPECT_EQ(f.last_input().crouch, inside);
        EXPECT_EQ(f.last_input().forward, !inside);
    }
}

TEST(LocalTick, AZoomPressScopesOnlyASniper) {
    for (const auto kind : {game::weapon::WeaponType::Sniper, game::weapon::WeaponType::Rifle}) {
        MatchFixture f;
        f.connect();
        f.game.player.weapons.primary = game::weapon::Weapon(kind);
        f.game.player.weapons.current_slot = game::weapon::WeaponSlot::Primary;
        // Stays held across both ticks below. Were it to act on every tick, the sniper's scope
        // would open and close again, and the sound would go out twice.
        f.game.input.zoom = true;
        f.tick();
        f.tick();
        const bool sniper = kind == game::weapon::WeaponType::Sniper;
        EXPECT_EQ(f.game.is_zoomed, sniper);
        EXPECT_EQ(f.game.pending_zoom_sound, sniper);
        // Counts the zoom sounds alone, since the list of sent messages also holds whatever else
        // the two ticks produced.
        std::size_t zoom_sounds = 0;
        for (const auto& m : f.sent())
            if (auto* p = std::get_if<ClientMessage::PlaySound>(&m))
                zoom_sounds += p->sound == game::protocol::messages::PlayerSoundType::Zoom;
        EXPECT_EQ(zoom_sounds, sniper ? 1u : 0u);
    }
}

// --- Movement and the prediction record ------------------------------------------

TEST(LocalTick, TheRecordKeepsTheSensitivityOfTheStep) {
    struct Case {
        const char* what;
        bool scenario;
        bool zoomed;
        float mouse_sensitivity;
        float want;
    };
    // The scoped factor 0.3 multiplies either base. Outside a scenario the base is the setting
    // times 0.00038397245, so 2.0 gives about 0.000768. In a scenario it is a fixed 0.002 and the
    // setting has no effect, which keeps scripted turns independent of the player's options.
    const Case cases[] = {
        {"settings", false, false, 2.0f, 2.0f * 0.00038397245f},
        {"scoped", false, true, 2.0f, 2.0f * 0.00038397245f * 0.3f},
        {"scripted ignores settings", true, false, 2.0f, 0.002f},
        {"scripted and scoped", true, true, 2.0f, 0.002f * 0.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MatchFixture f;
        if (c.scenario) f.game.config.test_scenario = "x";
        f.game.is_zoomed = c.zoomed;
        f.game.settings.mouse_sensitivity = c.mouse_sensitivity;
        f.tick();
        // Read from the newest record, so it is the value this step really used. A later change of
        // the setting or of the scope does not apply to it.
        EXPECT_FLOAT_EQ(f.game.predicted_states.back().effective_sensitivity, c.want);
    }
}

TEST(LocalTick, WithoutASceneThePlayerMovesWithoutCollisions) {
    MatchFixture f;
    f.game.player.state.position = {0.0f, 5.0f, 0.0f};
    // Starts 5 units up and marked as airborne, so that gravity acts from the first tick.
    f.game.player.state.is_grounded = false;
    f.game.input.forward = true;
    // Half a second of ticks, run without passing a scene. The player must still walk forward and
    // fall, and take no damage from it.
    for (int i = 0; i < 96; ++i) f.tick();
    EXPECT_GT(f.game.player.state.position.z, 0.1f);
    EXPECT_LT(f.game.player.state.position.y, 5.0f);
    EXPECT_EQ(f.game.player.state.health.get(), 100.0f);
    // Each tick adds exactly one record, and the newest carries the current game tick.
    EXPECT_EQ(f.game.predicted_states.size(), 96u);
    EXPECT_EQ(f.game.predicted_states.back().client_tick, f.game.game_tick);
}

TEST(LocalTick, TheHistoryHoldsTheLast512TicksAndTheClockAdvancesByWholeTicks) {
    MatchFixture f;
    const auto start = *f.game.last_physics_time;
    // Three ticks more than the history holds. Records 1 to 3 are dropped from the front, which
    // leaves 4 to 515.
    for (int i = 0; i < 515; ++i) f.tick();
    ASSERT_EQ(f.game.predicted_states.size(), 512u);
    EXPECT_EQ(f.game.predicted_states.front().client_tick, 4u);
    EXPECT_EQ(f.game.predicted_states.back().client_tick, 515u);
    // One tick is 1/192 s cut to whole nanoseconds, 5,208,333. The physics clock moves on by that
    // fixed amount for each tick and not by measured time, so the sum is exact.
    EXPECT_EQ(*f.game.last_physics_time - start, 515 * std::chrono::nanoseconds(5'208'333));
}

// --- The input window ----------------------------------------------------------------

std::vector<ClientMessage::InputBatch> batches(const std::vector<ClientMessage>& sent) {
    // Takes only batches sent directly. One wrapped in a reliable message would not be found here.
    std::vector<ClientMessage::InputBatch> out;
    for (const auto& m : sent)
        if (auto* b = std::get_if<ClientMessage::InputBatch>(&m)) out.push_back(*b);
    return out;
}

TEST(NetLocalTick, EachTickSendsTheLast16FramesWithAShotInExactlyOneFrame) {
    MatchFixture f;
    f.connect();
    f.game.input.mouse_delta = {3.0f, 1.0f};
    std::vector<ClientMessage::InputBatch> all;
    for (int i = 1; i <= 20; ++i) {
        // The shot is queued before the third tick and so belongs to frame 3. That frame is then
        // sent again in batches 3 to 18, each time with its shot, and no other frame may carry it.
        if (i == 3) f.game.pending_shot = game::protocol::messages::ShotRequest{};
        f.tick();
        // A tick uses up the movement, so it is set again for the next one. Every frame then
        // really had mouse input, and the zeros checked below are not just an idle mouse.
        f.game.input.mouse_delta = {3.0f, 1.0f};
        for (auto& b : batches(f.sent())) all.push_back(std::move(b));
    }
    ASSERT_EQ(all.size(), 20u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& frames = all[i].frames;
        // The window grows by one frame per tick up to 16 and then slides: batch 20 holds frames 5
        // to 20. A lost packet is thus made good by any of the following ones that still contain
        // its frames.
        ASSERT_EQ(frames.size(), std::min<std::size_t>(i + 1, 16));
        EXPECT_EQ(frames.back().client_tick.value, i + 1);
        for (std::size_t k = 1; k < frames.size(); ++k)
            EXPECT_EQ(frames[k].client_tick.value, frames[k - 1].client_tick.value + 1);
        for (const auto& frame : frames) {
            EXPECT_EQ(frame.mouse_dx, 0.0f);
            EXPECT_EQ(frame.mouse_dy, 0.0f);
            EXPECT_EQ(frame.shot.has_value(), frame.client_tick.value == 3);
        }
        EXPECT_FALSE(all[i].spectate);
    }
    // Putting the shot into its frame consumes the request, otherwise every later frame would fire
    // again.
    EXPECT_FALSE(f.game.pending_shot);
}

TEST(NetLocalTick, AnObserverSendsItsCameraAndNoFrames) {
    using Target = game::protocol::messages::SpectateTarget;
    struct Case {
        SpectatorMode mode;
        std::optional<game::PlayerId> followed;
        std::optional<Target> want;
    };
    // Free flight sends the camera's position, and following sends the player's id. Following
    // nobody and the death camera have no target, so the field stays empty, but the batch itself
    // still goes out.
    const Case cases[] = {
        {SpectatorMode::FreeRoam, {}, Target{Target::FreeRoam{game::WorldPos{1.0f, 2.0f, 3.0f}}}},
        {SpectatorMode::FollowPlayer, game::PlayerId{7}, Target{Target::FollowPlayer{game::PlayerId{7}}}},
        {SpectatorMode::FollowPlayer, {}, {}},
        {SpectatorMode::DeathCam, {}, {}},
    };
    for (const Case& c : cases) {
        MatchFixture f;
        f.connect();
        f.game.observer = true;
        // The camera as set here, not as the director would pick it.
        f.game.director_auto = false;
        f.game.spectator_mode = c.mode;
        f.game.spectated_player_id = c.followed;
        // Set in every case, so the modes other than free flight also prove that this position is
        // not sent by mistake.
        f.game.free_cam_position = {1.0f, 2.0f, 3.0f};
        f.tick();
        const auto sent = batches(f.sent());
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_TRUE(sent[0].frames.empty());
        EXPECT_EQ(sent[0].spectate, c.want) << int(c.mode);
        // The frame is still stored locally although the batch carries none, so only the sending
        // differs for an observer.
        EXPECT_EQ(f.game.input_backup_ring.size(), 1u);
    }
}

}  // namespace local_tick_test
