// The local fire gate and the shot it predicts: which hand a button fires,
// the release latches, dry fire, the per-frame seed, the effects queued for
// the presentation and the request that rides the input window.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "client/tests/match_test_support.hpp"
#include "game/time_units.hpp"
#include "game/weapon/spread.hpp"

namespace fire_gate_test {

using game::PlayerInput;
using game::weapon::Weapon;
using game::weapon::WeaponSlot;
using game::weapon::WeaponType;
using game::protocol::messages::ClientMessage;
using game::protocol::messages::PlayerSoundType;
using match_test_support::BoxScene;
using match_test_support::MatchFixture;

// Puts a client game into a known weapon state, drives its fire logic and checks what comes out.
// The tests enter at three depths: attempt_weapon_fire for one hand, run_fire_steps with a set of
// buttons, and whole ticks, fed by input state or by OS events. The first two leave their results
// in the game's pending_ fields, while a tick moves the shot into the input batches that sent()
// returns. Tests that read sent() connect first. Those that run the steps directly must count the
// dry fire cooldown down by this tick length themselves.
constexpr float kDt = game::time_units::TICK_DT;

PlayerInput buttons(bool fire, bool secondary) {
    PlayerInput in;
    in.fire = fire;
    in.secondary_fire = secondary;
    return in;
}

// Puts a new weapon into its slot and selects it. A pistol or primary replaces the one before,
// while utility is appended, so a second call adds another item. Settings made on the weapon must
// come after this call.
void hold(client::Game& g, WeaponType kind) {
    auto& inv = g.player.weapons;
    if (game::weapon::slot_of(kind) == WeaponSlot::Pistol) inv.pistol = Weapon(kind);
    if (game::weapon::slot_of(kind) == WeaponSlot::Primary) inv.primary = Weapon(kind);
    if (game::weapon::is_utility(kind)) inv.utility.push_back(Weapon(kind));
    inv.current_slot = game::weapon::slot_of(kind);
}

std::size_t dry_fires(const std::vector<ClientMessage>& sent) {
    std::size_t n = 0;
    // The comparison adds 1 for each dry fire and 0 for other sounds, so shots and swings do not
    // count.
    for (const auto& m : sent)
        if (const auto* s = std::get_if<ClientMessage::PlaySound>(&m)) n += s->sound == PlayerSoundType::DryFire;
    return n;
}

TEST(FireGate, WithTwoWeaponsTheRightButtonFiresTheMainHandAndTheLeftTheOffHand) {
    struct Case {
        const char* what;
        bool dual, fire, secondary;
        // The weapon id expected in each hand's request, or empty for no shot: 1 is the pistol and
        // 0 the knife, so an off_shot of 0 is a slash and not a missing value.
        std::optional<std::uint8_t> main_shot, off_shot;
    };
    // Pistol in the main hand, knife in the off hand.
    const Case cases[] = {
        {"dual, left button", true, true, false, {}, 0},
        {"dual, right button", true, false, true, 1, {}},
        {"dual, both", true, true, true, 1, 0},
        {"single, left button", false, true, false, 1, {}},
        {"single, right button alone", false, false, true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MatchFixture f;
        hold(f.game, WeaponType::Pistol);
        if (c.dual) {
            f.game.player.weapons.offhand = Weapon(WeaponType::Knife);
            // Having an off-hand weapon is not the same as holding it; both fields are set for the
            // dual rows.
            f.game.player.weapons.offhand_held = true;
        }
        f.game.run_fire_steps(buttons(c.fire, c.secondary), nullptr);
        // Reduces a request to its weapon id and keeps "no shot" as an empty optional, so both
        // outcomes compare with the table directly.
        auto weapon_of = [](const std::optional<game::protocol::messages::ShotRequest>& s) {
            return s ? std::optional(s->weapon_id) : std::nullopt;
        };
        EXPECT_EQ(weapon_of(f.game.pending_shot), c.main_shot);
        EXPECT_EQ(weapon_of(f.game.pending_offhand_shot), c.off_shot);
        if (f.game.pending_offhand_shot) {
            EXPECT_EQ(f.game.pending_offhand_shot->hand, 1);
        }
    }
}

TEST(FireGate, NothingFiresWhileTheGateIsClosed) {
    struct Case {
        const char* what;
        std::function<void(client::Game&)> set;
    };
    // Each row closes the gate in one way on an otherwise ready rifle, so a shot that slips
    // through points at the check that let it pass.
    const Case cases[] = {
        {"dead", [](client::Game& g) { g.player.state.is_alive = false; }},
        {"fire suppressed", [](client::Game& g) { g.fire_suppress_frames = 2; }},
        {"drop key held", [](client::Game& g) { g.input.drop_key = true; }},
        {"release required", [](client::Game& g) { g.fire_release_required = true; }},
        {"in defuse position",
         [](client::Game& g) {
             g.local_team = game::Team::Blue;
             // The bomb has to be planted, by the other team and close to the player, for this row
             // to count as a defuse position.
             g.bomb_state.planted = true;
             g.bomb_state.planted_by_team = game::Team::Red;
             g.bomb_state.position = game::WorldPos{0.0f, 0.0f, 1.0f};
         }},
        {"switching", [](client::Game& g) { g.player.weapons.current_weapon_mut().switch_cooldown = 0.1f; }},
        {"reloading", [](client::Game& g) { g.player.weapons.current_weapon_mut().is_reloading = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MatchFixture f;
        hold(f.game, WeaponType::Rifle);
        // Runs after hold, because the switching and reloading rows write to the current weapon,
        // which hold would replace with a new one.
        c.set(f.game);
        // No button is pressed here, and the sniper test below fires the same way, so only the
        // row's own condition can stop this shot.
        f.game.attempt_weapon_fire(nullptr, 0);
        EXPECT_FALSE(f.game.pending_shot);
        EXPECT_EQ(f.game.player.weapons.current_weapon().ammo, 30u);
        // A closed gate is not an empty magazine: it must stay silent as well as keep its ammo.
        EXPECT_FALSE(f.game.pending_dryfire_sound);
    }
}

TEST(FireGate, ASemiAutomaticFiresOncePerPressAndClicksOnceWhenEmpty) {
    MatchFixture f;
    f.connect();
    hold(f.game, WeaponType::Pistol);
    Weapon& w = f.game.player.weapons.current_weapon_mut();
    // One round makes the first tick fire and leaves the rest of the held second with an empty
    // pistol.
    w.ammo = 1;
    for (int i = 0; i < 192; ++i) {
        f.game.run_fire_steps(buttons(true, false), nullptr);
        f.game.run_reload_steps();
        f.game.dryfire_cooldown -= kDt;  // as the sound step counts it down
    }
    EXPECT_EQ(w.ammo, 0u);
    // The shot set the latch and the button never came up, so it must still be set a second later.
    EXPECT_TRUE(f.game.fire_release_required);
    EXPECT_FALSE(f.game.pending_dryfire_sound) << "held since the shot: no click";
    // A new press clicks once, then waits for the next release.
    f.game.fire_release_required = false;
    // Another full second, in which a click every quarter second would sound four times; the latch
    // must hold it to one.
    for (int i = 0; i < 192; ++i) {
        f.game.run_fire_steps(buttons(true, false), nullptr);
        f.game.dryfire_cooldown -= kDt;
    }
    EXPECT_EQ(f.game.pending_dryfire_sound, WeaponType::Pistol);
    // The pending field only names a weapon and cannot show repeats, so the clicks are counted
    // from the messages sent.
    EXPECT_EQ(dry_fires(f.sent()), 1u);
}

TEST(FireGate, AnEmptyAutomaticClicksEveryQuarterSecondWhileHeld) {
    MatchFixture f;
    f.connect();
    hold(f.game, WeaponType::Rifle);
    f.game.player.weapons.current_weapon_mut().ammo = 0;
    // 0.6 s: clicks at 0, 0.25 and 0.5 s.
    for (int i = 0; i < 115; ++i) {
        // 115 ticks at 192 a second make just under 0.6 s, which ends before a fourth click would
        // be due at 0.75 s.
        f.game.run_fire_steps(buttons(true, false), nullptr);
        f.game.dryfire_cooldown -= kDt;
    }
    EXPECT_EQ(dry_fires(f.sent()), 3u);
    // An automatic must not latch on an empty magazine, or the click could not repeat while the
    // button is held.
    EXPECT_FALSE(f.game.fire_release_required);
}

TEST(FireGate, TheKnifeSlashesWithoutFlashShellOrDryFire) {
    BoxScene s;
    MatchFixture f;
    f.connect();
    const auto wall = s.add_box({0.0f, 1.5f, 1.5f}, {1.0f, 1.0f, 0.1f});
    // The surface table is keyed by collider handles, so the box's handle is converted before its
    // material is entered.
    f.game.surface_colliders[wall.transmute<quarn::Collider>()] = game::SurfaceMaterial::Wood;
    // hold is not called, so the weapon the fixture starts with swings; the id of 0 checked below
    // is the knife's.
    f.game.run_fire_steps(buttons(true, false), s.graph());
    ASSERT_TRUE(f.game.pending_shot);
    EXPECT_EQ(f.game.pending_shot->weapon_id, 0);
    EXPECT_FALSE(f.game.pending_muzzle_flash);
    EXPECT_TRUE(f.game.pending_shells.empty());
    EXPECT_TRUE(f.game.pending_tracers.empty());
    ASSERT_EQ(f.game.pending_knife_wall_hits.size(), 1u);
    // The box is centred at z = 1.5 and reaches 0.1 to each side, so the slash meets its near face
    // at 1.4.
    EXPECT_NEAR(f.game.pending_knife_wall_hits[0].z, 1.4f, 1e-3f);
    EXPECT_TRUE(f.game.viewmodel.slash_active);
    EXPECT_TRUE(f.game.fire_release_required);
    bool swing = false;
    for (const auto& m : f.sent())
        if (const auto* p = std::get_if<ClientMessage::PlaySound>(&m)) swing |= p->sound == PlayerSoundType::KnifeSwing;
    EXPECT_TRUE(swing);
}

TEST(FireGate, AZoomedSniperShotStartsTheUnscopeTimer) {
    MatchFixture f;
    hold(f.game, WeaponType::Sniper);
    f.game.is_zoomed = true;
    // Emptied first, so that the 0.0 found afterwards can only come from the shot; an empty
    // optional does not equal 0.0.
    f.game.sniper_unscope_timer.reset();
    f.game.attempt_weapon_fire(nullptr, 0);
    EXPECT_EQ(f.game.sniper_unscope_timer, 0.0f);
    ASSERT_TRUE(f.game.pending_weapon_sound);
    EXPECT_EQ(std::get<0>(*f.game.pending_weapon_sound), "data/sounds/weapons/sniper_a1.ogg");
    ASSERT_TRUE(f.game.pending_muzzle_flash);
    EXPECT_EQ(std::get<2>(*f.game.pending_muzzle_flash), (client::FlashParams{1.9f, 1.15f, 0.053f}));
}

TEST(FireGate, TheSeedChangesPerFrameNotPerTickAndFlipsForTheOffHand) {
    MatchFixture f;
    hold(f.game, WeaponType::Pistol);
    f.game.player.weapons.offhand = Weapon(WeaponType::Pistol);
    f.game.player.weapons.offhand_held = true;
    // Just above 32 bits: the seed keeps the low half of the frame number, so 0x100000005 gives 5.
    f.game.frame_count = 0x1'0000'0005ull;
    auto fire = [&](std::uint8_t hand) {
        // Clears what the previous shot left behind, the release latches and the hand's cooldown,
        // so each call fires and returns a fresh request's seed.
        f.game.fire_release_required = f.game.rmb_release_required = false;
        f.game.player.weapons.hand_weapon_mut(hand).fire_cooldown = 0.0f;
        f.game.input = buttons(true, true);
        f.game.attempt_weapon_fire(nullptr, hand);
        return (hand == 0 ? f.game.pending_shot : f.game.pending_offhand_shot)->shot_seed;
    };
    EXPECT_EQ(fire(0), 5u);
    EXPECT_EQ(fire(0), 5u) << "a second tick of the same frame";
    // Both hands can fire in one frame, and the flip gives them different seeds although the frame
    // number is the same.
    EXPECT_EQ(fire(1), 5u ^ game::weapon::spread::OFFHAND_SEED_FLIP);
    f.game.frame_count += 1;
    EXPECT_EQ(fire(0), 6u);
}

TEST(FireGate, AShotgunDrawsATracerForEveryEvenPelletAndMarksTheWallSparsely) {
    BoxScene s;
    MatchFixture f;
    // Wide enough to catch the spread, with its near face at z = 2.9, where the impacts are
    // expected.
    const auto wall = s.add_box({0.0f, 1.7f, 3.0f}, {8.0f, 8.0f, 0.1f});
    f.game.surface_colliders[wall.transmute<quarn::Collider>()] = game::SurfaceMaterial::Metal;
    hold(f.game, WeaponType::Shotgun);
    f.game.attempt_weapon_fire(s.graph(), 0);
    const std::size_t pellets = game::weapon::spread::shotgun_pellet_count();
    ASSERT_GT(pellets, 2u);
    // Pellets 0, 2, 4 and so on leave a tracer, which is half the count rounded up: 8 pellets give
    // 4 and 9 give 5.
    EXPECT_EQ(f.game.pending_tracers.size(), (pellets + 1) / 2);
    EXPECT_LT(f.game.pending_impact_particles.size(), pellets);
    for (const auto& [at, zero, material, normal] : f.game.pending_impact_particles) {
        EXPECT_NEAR(at.z, 2.9f, 0.1f);
        EXPECT_EQ(material, game::SurfaceMaterial::Metal);
    }
    ASSERT_TRUE(f.game.pending_shot);
    EXPECT_EQ(f.game.pending_shot->direction, glm::vec3(0.0f, 0.0f, 1.0f)) << "the request carries no spread";
}

// Through the whole tick: the request rides the window of the last 16 frames.
TEST(FireGate, AShotTravelsInSixteenInputBatches) {
    MatchFixture f;
    f.connect();
    hold(f.game, WeaponType::Rifle);
    f.game.input.fire = true;
    f.tick();
    f.game.input.fire = false;
    // With the firing tick this makes 21 ticks, more than the window of 16, so the shot has time
    // to drop out and the count must stop.
    for (int i = 0; i < 20; ++i) f.tick();
    std::size_t carrying = 0;
    for (const auto& m : f.sent())
        if (const auto* b = std::get_if<ClientMessage::InputBatch>(&m))
            for (const auto& frame : b->frames) carrying += frame.shot.has_value();
    EXPECT_EQ(carrying, 16u);
    EXPECT_EQ(f.game.player.weapons.current_weapon().ammo, 29u);
    // Sending the request 16 times must still cost one round and count as one shot.
    EXPECT_EQ(f.game.session_shots_fired, 1u);
}

}  // namespace fire_gate_test

namespace fire_gate_click_test {

using fire_gate_test::hold;
using game::weapon::WeaponType;
using game::protocol::messages::ClientMessage;
using match_test_support::MatchFixture;
using quarn::ElementState;
using quarn::KeyCode;
using quarn::OsEvent;
using quarn::WindowEvent;

OsEvent left_button(bool pressed) {
    return {WindowEvent{WindowEvent::MouseInput{quarn::MouseButton::Left, 0,
                                                pressed ? ElementState::Pressed : ElementState::Released}}};
}
OsEvent keyboard(KeyCode k, bool pressed) {
    return {WindowEvent{WindowEvent::KeyboardInput{quarn::PhysicalKey::code(k),
                                                   pressed ? ElementState::Pressed : ElementState::Released,
                                                   std::nullopt, false}}};
}

// Events go through the game's own routing instead of straight into its input state, so presses
// and releases are handled as they are in play.
void send(MatchFixture& f, const OsEvent& e) { f.game.route_os_event(e, nullptr, nullptr); }

// The ticks of the shots the server was told of since the last look: each
// one rides up to 16 batches, so a shot counts once by its tick.
void note_shots(MatchFixture& f, std::set<std::uint64_t>& ticks) {
    // Adds to the caller's set, so repeated looks build up one list, and a tick already noted in
    // an earlier batch changes nothing.
    for (const auto& m : f.sent())
        if (const auto* b = std::get_if<ClientMessage::InputBatch>(&m))
            for (const auto& frame : b->frames)
                if (frame.shot) ticks.insert(frame.client_tick.value);
}
std::size_t shots_sent(MatchFixture& f) {
    std::set<std::uint64_t> ticks;
    note_shots(f, ticks);
    return ticks.size();
}

// A press and its release in one event batch, before any tick saw the
// button down: each click is one shot, whatever the weapon's trigger.
TEST(FireGate, EveryClickBetweenTwoTicksFiresOneShot) {
    for (const WeaponType kind : {WeaponType::Pistol, WeaponType::Rifle, WeaponType::Sniper}) {
        SCOPED_TRACE(game::weapon::debug_name(kind));
        MatchFixture f;
        f.connect();
        hold(f.game, kind);
        const auto ammo = f.game.player.weapons.current_weapon().ammo;
        std::set<std::uint64_t> shots;
        for (int click = 0; click < 5; ++click) {
            send(f, left_button(true));
            // When the next tick runs the button is already up, so the press has to be remembered,
            // or the click would be lost.
            send(f, left_button(false));
            // Two seconds between clicks: every weapon is ready again; the
            // batches are read on the way so that the socket never fills.
            for (int i = 0; i < 384; ++i) {
                f.tick();
                // Looks after every 16th tick, 24 times per click; the last look falls on the
                // final tick, so no batch is left unread.
                if (i % 16 == 15) note_shots(f, shots);
            }
        }
        EXPECT_EQ(shots.size(), 5u);
        EXPECT_EQ(f.game.session_shots_fired, 5u);
        EXPECT_EQ(f.game.player.weapons.current_weapon().ammo, ammo - 5);
        // The release came with the click, so no latch may be left to swallow the next one.
        EXPECT_FALSE(f.game.fire_release_required);
    }
}

// A chord key let go where the match does not see it (dead, in the menu)
// must not turn the next life's clicks into chords.
TEST(FireGate, AChordKeyReleasedWhileDeadOrPausedLeavesTheNextClicksShooting) {
    struct Case {
        const char* what;
        KeyCode key;
        // Plain function pointers, so the rows below can use only lambdas that capture nothing and
        // reach the match through their argument.
        void (*away)(MatchFixture&);  // between the key's press and its release
        void (*back)(MatchFixture&);
    };
    const Case cases[] = {
        {"interact held through a death", KeyCode::KeyE,
         [](MatchFixture& f) {
             f.game.player.state.is_alive = false;
             f.game.spectator_mode = client::SpectatorMode::DeathCam;
         },
         [](MatchFixture& f) {
             f.game.player.state.is_alive = true;
             f.game.spectator_mode = client::SpectatorMode::None;
         }},
        {"drop held through a death", KeyCode::KeyG,
         [](MatchFixture& f) {
             f.game.player.state.is_alive = false;
             f.game.spectator_mode = client::SpectatorMode::FollowPlayer;
         },
         [](MatchFixture& f) {
             f.game.player.state.is_alive = true;
             f.game.spectator_mode = client::SpectatorMode::None;
         }},
        {"reload held while dual into the menu", KeyCode::KeyR,
         [](MatchFixture& f) {
             // Takes the off-hand weapon away while the key is still down, so by the time of the
             // release the player is no longer dual.
             f.game.player.weapons.offhand.reset();
             f.game.player.weapons.offhand_held = false;
             send(f, keyboard(KeyCode::Escape, true));
             ASSERT_EQ(f.game.game_state, client::GameState::MainMenu);
         },
         [](MatchFixture& f) { f.game.game_state = client::GameState::Playing; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        MatchFixture f;
        f.connect();
        // The keys are bound here, so the table does not depend on the default settings.
        f.game.settings.key_interact = "KeyE";
        f.game.settings.key_drop = "KeyG";
        f.game.settings.key_reload = "KeyR";
        hold(f.game, WeaponType::Rifle);
        f.game.player.weapons.offhand = game::weapon::Weapon(WeaponType::Pistol);
        // Only the reload row starts with two weapons; the others lose the pistol again just
        // below, so their left click belongs to the rifle.
        f.game.player.weapons.offhand_held = k.key == KeyCode::KeyR;
        if (k.key != KeyCode::KeyR) f.game.player.weapons.offhand.reset();
        send(f, keyboard(k.key, true));
        // A tick between the steps lets the match see the key go down first, then the player's
        // absence, then the return.
        f.tick();
        k.away(f);
        send(f, keyboard(k.key, false));
        f.tick();
        k.back(f);
        f.tick();
        send(f, left_button(true));
        send(f, left_button(false));
        // Enough ticks for the shot to pass through its whole window; shots_sent still counts it
        // once, by its tick.
        for (int i = 0; i < 20; ++i) f.tick();
        // If the key still counted as held, the click would be taken for a chord and no shot would
        // be sent.
        EXPECT_EQ(shots_sent(f), 1u);
    }
}

}  // namespace fire_gate_click_test
