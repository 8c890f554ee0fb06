// Key edges and hand actions of the local player, and the reload that they
// start and the tick completes: what each sends, what it predicts.
#include <gtest/gtest.h>

#include "client/tests/match_test_support.hpp"
#include "game/time_units.hpp"

namespace hand_actions_test {

using game::weapon::Weapon;
using game::weapon::WeaponSlot;
using game::weapon::WeaponType;
using game::protocol::messages::ClientMessage;
using match_test_support::MatchFixture;
namespace ti = client::test_input;

// Picks one message type out of the sent list and keeps the sending order. Matches are copied into
// a vector of their own, so a caller may pass the temporary returned by f.sent() and keep the
// result. No match gives an empty vector, which is how the tests below show that nothing was sent.
template <class M>
std::vector<M> of_kind(const std::vector<ClientMessage>& sent) {
    std::vector<M> out;
    for (const ClientMessage& m : sent)
        if (const M* x = std::get_if<M>(&m)) out.push_back(*x);
    return out;
}

// Main hand of `main` (or only the knife), optionally a held off-hand gun.
void arm(client::Game& g, std::optional<WeaponType> main, std::optional<WeaponType> off = std::nullopt) {
    // Writes the inventory directly, with no buy or pickup message, so what a test later finds in
    // f.sent() does not come from here. With `main` empty, current_slot keeps the fixture's value.
    auto& inv = g.player.weapons;
    if (main) {
        const Weapon w(*main);
        // The storage depends on the type: utility is a list, while pistol and primary hold one
        // gun apiece. A knife needs no storing and only moves current_slot.
        if (game::weapon::is_utility(*main)) {
            inv.utility.push_back(w);
        } else if (game::weapon::slot_of(*main) == WeaponSlot::Pistol) {
            inv.pistol = w;
        } else if (*main != WeaponType::Knife) {
            inv.primary = w;
        }
        inv.current_slot = game::weapon::slot_of(*main);
    }
    // The off-hand gun sits outside the slots, so current_slot still names the main gun. The tests
    // for dual-wielding rely on both fields being set together.
    if (off) {
        inv.offhand = Weapon(*off);
        inv.offhand_held = true;
    }
}

TEST(HandActions, DropKeyAndItsChords) {
    // `hands` is the full list of expected DropWeapon hands, 0 for the main hand and 1 for the off
    // hand. `select` is the slot the game should remember to select after the drop, and it is
    // empty when the main gun stays or nothing takes over.
    struct Case {
        const char* what;
        std::optional<WeaponType> main, off;
        std::optional<bool> click;  // a click during the hold: primary?
        std::vector<std::uint8_t> hands;
        std::optional<WeaponSlot> select;
    };
    // The remembered slot is that of the surviving off-hand gun, not of the one dropped. With a
    // pistol in the main hand and an SMG in the off hand, hand 0 goes and Primary is remembered,
    // because an SMG belongs there. With a rifle and a pistol, the secondary click drops hand 0
    // and remembers Pistol.
    const Case cases[] = {
        {"plain drop of a rifle", WeaponType::Rifle, {}, {}, {0}, {}},
        {"the pistol goes, the off-hand SMG takes over", WeaponType::Pistol, WeaponType::SMG, {}, {0}, WeaponSlot::Primary},
        {"primary click while dual drops the left gun only", WeaponType::Rifle, WeaponType::Pistol, true, {1}, {}},
        {"secondary click while dual drops the main gun", WeaponType::Rifle, WeaponType::Pistol, false, {0},
         WeaponSlot::Pistol},
        {"knife", {}, {}, {}, {}, {}},
        {"bomb", WeaponType::Bomb, {}, {}, {}, {}},
        {"a grenade", WeaponType::Smoke, {}, {}, {0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MatchFixture f;
        f.connect();
        arm(f.game, c.main, c.off);
        f.game.on_drop_key_edge(true);
        if (c.click) {
            // True means that the chord used up the click.
            EXPECT_TRUE(f.game.handle_chord_click(*c.click));
        }
        f.game.on_drop_key_edge(false);
        // Collected only after the release, and compared as a whole list. If the release dropped a
        // gun again after a click had already done so, the list would have two entries and the
        // case would fail.
        std::vector<std::uint8_t> hands;
        for (const auto& d : of_kind<ClientMessage::DropWeapon>(f.sent())) hands.push_back(d.hand);
        EXPECT_EQ(hands, c.hands);
        EXPECT_EQ(f.game.pending_drop_select, c.select);
    }
}

// Being dead stops the drop but not the handling of the click: while the drop key is held,
// handle_chord_click still returns true. The message check comes after the release, so it covers
// both the click and the key going up.
TEST(HandActions, ADeadPlayerDropsNothingButTheChordIsStillTaken) {
    MatchFixture f;
    f.connect();
    arm(f.game, WeaponType::Rifle);
    f.game.player.state.is_alive = false;
    f.game.on_drop_key_edge(true);
    EXPECT_TRUE(f.game.handle_chord_click(true));
    f.game.on_drop_key_edge(false);
    EXPECT_TRUE(of_kind<ClientMessage::DropWeapon>(f.sent()).empty());
}

// A scripted hold of the use key with a click in the middle, through the
// tick: the click picks up into its hand, the release picks up nothing more.
TEST(HandActions, AUseChordPicksUpIntoTheClickedHandAndTheReleaseDoesNothingMore) {
    // The two passes differ only in the button pressed, so a swapped hand mapping fails in both of
    // them.
    for (const bool primary : {true, false}) {
        SCOPED_TRACE(primary ? "primary" : "secondary");
        MatchFixture f;
        f.connect();
        f.game.config.test_scenario = "scripted";
        client::TestInputPlayer p;
        ti::InputFrame hold, click, release;
        // One tick per frame makes the three f.tick() calls below play exactly hold, click and
        // release. The use key stays down in the click frame, which puts the click inside the
        // hold. The release frame keeps its default input, so the key goes up there.
        hold.duration_ticks = click.duration_ticks = release.duration_ticks = 1;
        hold.input.use_key = click.input.use_key = true;
        (primary ? click.input.fire : click.input.secondary_fire) = true;
        p.scenario.emplace().frames = {hold, click, release};
        f.game.test_player = std::move(p);
        // Set by hand instead of through update_pickup_target, so the test needs no gun placed
        // within reach. The same number must come back as drop_id.
        f.game.pickup_target = 7;
        for (int i = 0; i < 3; ++i) f.tick();
        const auto pickups = of_kind<ClientMessage::PickupWeapon>(f.sent());
        // Exactly one request proves that the release added none. It is an ASSERT because
        // pickups[0] is read next.
        ASSERT_EQ(pickups.size(), 1u);
        EXPECT_EQ(pickups[0].drop_id, 7u);
        // Mode 1 asks for the left hand (primary click) and 2 for the right (secondary click). The
        // next test also covers 0, the use key without a click.
        EXPECT_EQ(pickups[0].mode, primary ? 1 : 2);
    }
}

// A gun asked for into its own slot while that slot is in hand swaps the
// gun held, which the server draws as soon as it takes the request: the
// hand stops firing from the request on. Into the left hand, or into
// another slot (selected once the server confirms), nothing is drawn yet.
TEST(HandActions, APickUpIntoTheSlotInHandDrawsAtTheRequest) {
    // `held` and `ground` decide whether the slots match, and `click` chooses the hand. `drawn` is
    // expected only when the gun goes to the right hand and both types share a slot. A held rifle
    // and an SMG on the ground are both primaries, so the use key draws; a held pistol and a rifle
    // on the ground are not, so nothing is drawn yet.
    const struct {
        const char* what;
        WeaponType held, ground;
        std::optional<bool> click;  // a click during the hold: primary?
        std::uint8_t mode;
        bool drawn;
    } cases[] = {
        {"the use key, the same slot", WeaponType::Rifle, WeaponType::SMG, {}, 0, true},
        {"the right-hand chord, the same slot", WeaponType::SMG, WeaponType::Shotgun, false, 2, true},
        {"the left-hand chord", WeaponType::Rifle, WeaponType::SMG, true, 1, false},
        {"the use key, another slot", WeaponType::Pistol, WeaponType::Rifle, {}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MatchFixture f;
        f.connect();
        arm(f.game, c.held);
        f.game.config.test_scenario = "scripted";
        client::TestInputPlayer p;
        ti::InputFrame hold, click, release;
        hold.duration_ticks = click.duration_ticks = release.duration_ticks = 1;
        hold.input.use_key = click.input.use_key = true;
        // Without a click the second frame only makes the hold one tick longer, and the request
        // goes out with mode 0.
        if (c.click) (*c.click ? click.input.fire : click.input.secondary_fire) = true;
        p.scenario.emplace().frames = {hold, click, release};
        f.game.test_player = std::move(p);
        f.game.pickup_target = 7;
        // The id must equal pickup_target. This entry is what ties the target to a weapon type,
        // and so to the slot that is compared with the one in hand.
        auto& gun = f.game.latest_dropped_weapons.emplace_back();
        gun.id = 7;
        gun.weapon_type = static_cast<std::uint8_t>(c.ground);
        for (int i = 0; i < 3; ++i) f.tick();
        const auto pickups = of_kind<ClientMessage::PickupWeapon>(f.sent());
        ASSERT_EQ(pickups.size(), 1u);
        EXPECT_EQ(pickups[0].mode, c.mode);
        const Weapon& held = f.game.player.weapons.current_weapon();
        // The request predicts only the draw time. The gun in hand keeps its type, since the swap
        // itself is left to the server.
        EXPECT_EQ(held.type(), c.held);
        // A positive switch_cooldown is what keeps the hand from firing. It is compared with zero
        // and not with an exact time, because ticks may already have run it down a little.
        EXPECT_EQ(held.switch_cooldown > 0.0f, c.drawn) << held.switch_cooldown;
    }
}

TEST(HandActions, TheReloadKeyStartsAPredictedReloadOnlyWhenOneCanRun) {
    // `timer` is the reload time expected right after the key press. Empty means that the key must
    // change nothing, queue no sound and send no StartReload.
    struct Case {
        const char* what;
        WeaponType kind;
        std::uint32_t ammo, reserve;
        bool chambered, reloading;
        std::optional<float> timer;
    };
    // A chambered round selects the shorter reload, 2.5 against 3.0 for the rifle. A rifle at 30
    // is refused even though a reload can end at 31 (see
    // AMagazineFillsWithTheChamberedRoundOnTop), because the extra round does not count as room in
    // the magazine.
    const Case cases[] = {
        {"rifle with a round chambered: tactical", WeaponType::Rifle, 10, 90, true, false, 2.5f},
        {"rifle run dry: full reload", WeaponType::Rifle, 0, 90, false, false, 3.0f},
        {"full magazine (the chamber does not count)", WeaponType::Rifle, 30, 90, true, false, {}},
        {"no reserve", WeaponType::Pistol, 3, 0, true, false, {}},
        {"already reloading", WeaponType::Pistol, 3, 20, true, true, {}},
        {"knife", WeaponType::Knife, 0, 0, true, false, {}},
        {"grenade", WeaponType::HE, 0, 5, true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MatchFixture f;
        f.connect();
        arm(f.game, c.kind);
        // A reference into the game's own inventory, so the checks after the key edges read the
        // predicted state and not a copy.
        Weapon& w = f.game.player.weapons.current_weapon_mut();
        w.ammo = c.ammo;
        w.reserve = c.reserve;
        w.chamber_loaded = c.chambered;
        w.is_reloading = c.reloading;
        // A reload already under way gets a timer of 1.0, unlike either full duration in the
        // table. Finding 1.0 again later shows that the key did not restart it.
        w.reload_timer = c.reloading ? 1.0f : 0.0f;
        f.game.game_tick = 4321;
        f.game.on_reload_key_edge(true);
        f.game.on_reload_key_edge(false);
        // Taken once, because both the StartReload and the PlaySound checks read the same list.
        const auto sent = f.sent();
        const auto starts = of_kind<ClientMessage::StartReload>(sent);
        if (!c.timer) {
            EXPECT_TRUE(starts.empty());
            EXPECT_EQ(w.reload_timer, c.reloading ? 1.0f : 0.0f);
            EXPECT_TRUE(f.game.pending_delayed_2d_sounds.empty());
            continue;
        }
        EXPECT_TRUE(w.is_reloading);
        // Exact equality works because no tick has run since the key press, so nothing has been
        // subtracted from the timer.
        EXPECT_EQ(w.reload_timer, *c.timer);
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].weapon_id, static_cast<std::uint8_t>(c.kind));
        EXPECT_EQ(starts[0].keep_hand, 0);
        EXPECT_EQ(starts[0].client_tick.value, 4321u) << "the server counts the reload from the tick it began on";
        // The rifle's three sounds are queued locally at the start with their delays, while a
        // single PlaySound message goes to the server for the whole sequence.
        EXPECT_EQ(f.game.pending_delayed_2d_sounds.size(), 3u);
        EXPECT_EQ(of_kind<ClientMessage::PlaySound>(sent).size(), 1u);
    }
}

// Dual-wielding, a tap of the reload key keeps the pricier gun; a click
// during the hold chooses the hand instead.
TEST(HandActions, ADualReloadTossesOneGunAndReloadsTheOther) {
    // `keep` is the hand that stays, 0 for main and 1 for off. `kept` and `slot` say which gun
    // must be in hand afterwards and where. The click names the gun to keep, whereas in the drop
    // chord above it names the gun to drop: a primary click here saves the left gun, and there it
    // throws it away.
    struct Case {
        const char* what;
        WeaponType main, off;
        std::optional<bool> click;
        std::uint8_t keep;
        WeaponType kept;
        WeaponSlot slot;
    };
    // An off-hand gun that is kept moves into the slot of its own type. With a pistol in the main
    // hand and a rifle in the off hand, a tap keeps hand 1: the pistol goes, the rifle becomes the
    // primary and current_slot changes from Pistol to Primary.
    const Case cases[] = {
        {"tap: the rifle outprices the pistol", WeaponType::Rifle, WeaponType::Pistol, {}, 0, WeaponType::Rifle,
         WeaponSlot::Primary},
        {"tap: the off-hand rifle outprices the main pistol", WeaponType::Pistol, WeaponType::Rifle, {}, 1,
         WeaponType::Rifle, WeaponSlot::Primary},
        {"tap: an off-hand knife is no gun", WeaponType::Pistol, WeaponType::Knife, {}, 0, WeaponType::Pistol,
         WeaponSlot::Pistol},
        {"primary click keeps the left gun", WeaponType::Rifle, WeaponType::BigPistol, true, 1, WeaponType::BigPistol,
         WeaponSlot::Pistol},
        {"secondary click keeps the right gun", WeaponType::Pistol, WeaponType::Rifle, false, 0, WeaponType::Pistol,
         WeaponSlot::Pistol},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MatchFixture f;
        f.connect();
        arm(f.game, c.main, c.off);
        // One round in both hands leaves room in whichever gun is kept, so no case is refused for
        // a full magazine.
        f.game.player.weapons.current_weapon_mut().ammo = 1;
        f.game.player.weapons.offhand->ammo = 1;
        f.game.game_tick = 987;
        f.game.on_reload_key_edge(true);
        // Holds false right after the press, which differs from being empty: a hold is on and no
        // click has been given. The release must empty it again, or a later click would still be
        // taken as part of a chord.
        EXPECT_EQ(f.game.reload_chord, std::optional(false));
        if (c.click) {
            EXPECT_TRUE(f.game.handle_chord_click(*c.click));
        }
        f.game.on_reload_key_edge(false);
        EXPECT_FALSE(f.game.reload_chord);
        const auto& inv = f.game.player.weapons;
        // Empty whichever gun was kept: the off-hand gun is either tossed or moved into its slot.
        EXPECT_FALSE(inv.offhand);
        EXPECT_EQ(inv.current_slot, c.slot);
        EXPECT_EQ(inv.current_weapon().type(), c.kept);
        EXPECT_TRUE(inv.current_weapon().is_reloading);
        EXPECT_EQ(inv.count_of_type(c.main), c.keep == 1 ? 0u : 1u) << "the main gun goes only when the off hand is kept";
        const auto starts = of_kind<ClientMessage::StartReload>(f.sent());
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].weapon_id, static_cast<std::uint8_t>(c.kept));
        // The server needs the hand as well as the weapon id, since it has to toss the same gun as
        // the client did.
        EXPECT_EQ(starts[0].keep_hand, c.keep);
        EXPECT_EQ(starts[0].client_tick.value, 987u);
    }
}

TEST(HandActions, LoadingTheOffHandNamesTheSlotsWeaponType) {
    // `armed` gives the player a BigPistol, a Sniper and the bomb. `sent` is the expected
    // weapon_id, empty when no request may go out.
    struct Case {
        WeaponSlot slot;
        bool armed;
        std::optional<std::uint8_t> sent;
    };
    // The gun slots send the type they hold, 2 for the BigPistol and 6 for the Sniper, and send
    // nothing when they are empty. The knife and grenade slots send a fixed type even though the
    // test gave the player none. The bomb row is armed on purpose, so its refusal comes from the
    // slot and not from a missing bomb.
    const Case cases[] = {
        {WeaponSlot::Pistol, true, 2},     {WeaponSlot::Pistol, false, {}}, {WeaponSlot::Primary, true, 6},
        {WeaponSlot::Primary, false, {}},  {WeaponSlot::Knife, false, 0},   {WeaponSlot::HE, false, 10},
        {WeaponSlot::Molotov, false, 9},   {WeaponSlot::Bomb, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(game::weapon::debug_name(c.slot));
        MatchFixture f;
        f.connect();
        if (c.armed) {
            f.game.player.weapons.pistol = Weapon(WeaponType::BigPistol);
            f.game.player.weapons.primary = Weapon(WeaponType::Sniper);
            f.game.player.weapons.give_bomb();
        }
        f.game.request_load_offhand(c.slot);
        const auto loads = of_kind<ClientMessage::LoadOffhand>(f.sent());
        if (!c.sent) {
            EXPECT_TRUE(loads.empty());
        } else {
            ASSERT_EQ(loads.size(), 1u);
            EXPECT_EQ(loads[0].weapon_id, *c.sent);
        }
    }
}

TEST(HandActions, ThePickupTargetIsTheNearestToTheLookWithinReach) {
    struct Case {
        const char* what;
        std::vector<glm::vec3> guns;  // ids 1, 2, ...
        bool alive;
        std::optional<std::uint32_t> target;
    };
    // Standing at the origin looking along +z; the eye is at 1.7 m.
    const Case cases[] = {
        {"ahead and low", {{0.0f, 0.9f, 2.0f}}, true, 1},
        {"2.5 m away", {{0.0f, 0.0f, 2.5f}}, true, {}},
        {"45 degrees off (dot 0.71)", {{1.0f, 1.7f, 1.0f}}, true, {}},
        {"the straighter of two", {{0.6f, 0.9f, 2.0f}, {0.1f, 0.9f, 2.0f}}, true, 2},
        {"a tie keeps the first", {{0.0f, 0.9f, 2.0f}, {0.0f, 0.9f, 2.0f}}, true, 1},
        {"dead", {{0.0f, 0.9f, 2.0f}}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MatchFixture f;
        // A stale target that no gun in the table has. The rows expecting none pass only if
        // update_pickup_target clears it.
        f.game.pickup_target = 99;
        f.game.player.state.is_alive = c.alive;
        std::uint32_t id = 1;
        // Ids follow the list order from 1, so a target of 2 means the second gun of the row.
        for (const glm::vec3& at : c.guns) f.game.ground_guns.push_back({.id = id++, .weapon_type = WeaponType::Pistol, .position = at});
        f.game.update_pickup_target();
        EXPECT_EQ(f.game.pickup_target, c.target);
    }
}

// --- The reload sequence on the tick ------------------------------------------

void tick_until_reloaded(client::Game& g, int limit = 192 * 5) {
    // Calls run_reload_steps directly and not the whole tick, so nothing but the reload steps
    // advances. The limit of 960 steps keeps a reload that never completes from hanging the test;
    // the caller then sees is_reloading still set.
    for (int i = 0; i < limit && g.player.weapons.current_weapon().is_reloading; ++i) g.run_reload_steps();
}

TEST(ReloadSequence, AMagazineFillsWithTheChamberedRoundOnTop) {
    struct Case {
        const char* what;
        std::uint32_t ammo;
        bool chambered;
        std::uint32_t reserve, want_ammo, want_reserve;
    };
    // The magazine holds 30 and a chambered round adds one. From 10 chambered, the goal is 31, so
    // 21 rounds leave the reserve: 90 - 21 = 69. Run dry, the goal is 30 and 60 remain. With only
    // 5 in reserve the gun ends at 10 + 5 = 15.
    const Case cases[] = {
        {"ten left, chambered", 10, true, 90, 31, 69},
        {"run dry", 0, false, 90, 30, 60},
        {"the reserve runs short", 10, true, 5, 15, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MatchFixture f;
        arm(f.game, WeaponType::Rifle);
        Weapon& w = f.game.player.weapons.current_weapon_mut();
        w.ammo = c.ammo;
        w.chamber_loaded = c.chambered;
        w.reserve = c.reserve;
        // The press alone starts the reload when there is one gun. Only dual-wielding waits for
        // the release, to leave time for a click.
        f.game.on_reload_key_edge(true);
        tick_until_reloaded(f.game);
        EXPECT_FALSE(w.is_reloading);
        EXPECT_EQ(w.ammo, c.want_ammo);
        EXPECT_EQ(w.reserve, c.want_reserve);
        // Also true for the row that began with an empty chamber: completing the reload loads it.
        EXPECT_TRUE(w.chamber_loaded);
        // run_reload_steps does not empty this queue, so its size counts what was queued since the
        // press. Three means that completing the reload queued nothing again.
        EXPECT_EQ(f.game.pending_delayed_2d_sounds.size(), 3u) << "played once";
    }
}

TEST(ReloadSequence, EachFurtherShotgunShellPlaysItsStepsAgain) {
    struct Case {
        const char* what;
        std::uint32_t reserve, want_ammo, want_sounds;
    };
    // The shotgun loads one shell per round of the sequence, with two sounds each time. From 6
    // with 5 in reserve it loads two shells, reaching 8 with 4 sounds; with 1 in reserve it stops
    // at 7 with 2.
    const Case cases[] = {
        {"two missing, reserve 5", 5, 8, 4},
        {"the reserve runs out after one", 1, 7, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MatchFixture f;
        f.connect();
        arm(f.game, WeaponType::Shotgun);
        Weapon& w = f.game.player.weapons.current_weapon_mut();
        w.ammo = 6;
        w.reserve = c.reserve;
        f.game.on_reload_key_edge(true);
        // The first shell's sounds are queued at the press, before any step has run. Later shells
        // add theirs from within run_reload_steps.
        EXPECT_EQ(f.game.pending_delayed_2d_sounds.size(), 2u);
        tick_until_reloaded(f.game);
        EXPECT_EQ(w.ammo, c.want_ammo);
        EXPECT_EQ(f.game.pending_delayed_2d_sounds.size(), c.want_sounds);
        EXPECT_EQ(std::get<1>(f.game.pending_delayed_2d_sounds.back()), "data/sounds/weapons/shotgun_b_pump.ogg");
        // One message per shell, hence half the number of sounds.
        EXPECT_EQ(of_kind<ClientMessage::PlaySound>(f.sent()).size(), c.want_sounds / 2);
    }
}

TEST(ReloadSequence, TimersRunOnEveryCarriedWeaponAndMayEndBelowZero) {
    MatchFixture f;
    auto& inv = f.game.player.weapons;
    inv.pistol = Weapon(WeaponType::Pistol);
    inv.primary = Weapon(WeaponType::Rifle);
    inv.offhand = Weapon(WeaponType::SMG);
    inv.utility.push_back(Weapon(WeaponType::HE));
    inv.current_slot = WeaponSlot::Primary;
    const float dt = game::time_units::TICK_DT;
    // The pointers are taken after the inventory is filled, because a later push_back could move
    // the utility list and leave &inv.utility[0] dangling. The list covers the knife, both guns in
    // slots, the off hand and a grenade, though only the primary is in hand.
    for (Weapon* w : {&inv.knife, &*inv.pistol, &*inv.primary, &*inv.offhand, &inv.utility[0]}) {
        // Half a tick is left, so one step of a full tick ends at 0.5 - 1 = -0.5 ticks. A clamp at
        // zero would lose that overshoot and fail the checks below.
        w->fire_cooldown = 0.5f * dt;
        w->switch_cooldown = 0.5f * dt;
    }
    f.game.run_reload_steps();
    for (const Weapon* w : {&inv.knife, &*inv.pistol, &*inv.primary, &*inv.offhand, &inv.utility[0]}) {
        SCOPED_TRACE(game::weapon::debug_name(w->type()));
        EXPECT_FLOAT_EQ(w->fire_cooldown, -0.5f * dt);
        EXPECT_FLOAT_EQ(w->switch_cooldown, -0.5f * dt);
    }
}

TEST(ReloadSequence, KindsWithoutStepsQueueAndSendNothing) {
    for (const WeaponType kind : {WeaponType::Knife, WeaponType::Smoke, WeaponType::Bomb}) {
        SCOPED_TRACE(game::weapon::debug_name(kind));
        MatchFixture f;
        f.connect();
        // Called directly, because the reload key already refuses a knife or a grenade and would
        // never reach this function. The fixture is connected first, so an empty f.sent() is not
        // merely due to having no connection.
        f.game.queue_reload_sequence(kind);
        EXPECT_TRUE(f.game.pending_delayed_2d_sounds.empty());
        EXPECT_TRUE(f.sent().empty());
    }
}

}  // namespace hand_actions_test
