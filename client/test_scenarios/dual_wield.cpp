/*
 * Builds input scripts for a lone player on the deterministic map and packs each with the checks
 * its run must meet. A builder starts from opening() or opening_dual(), appends the buying,
 * drawing and loading it needs, then the action under test, and closes on a long idle frame that
 * leaves time for late effects. single() turns the frames and checks into a scenario. The builders
 * share no state and return fresh values, so they can be called in any order. Within a script the
 * order matters: a gun is bought before it is drawn, and the right hand is settled before the left
 * is filled.
 */
#include "client/test_scenarios/dual_wield.hpp"

#include <string>

#include "client/test_scenarios/frame_script.hpp"

namespace client::test_scenarios::dual_wield {
namespace {

using namespace frame_script;
using Frames = std::vector<test_input::InputFrame>;
namespace a = test_input::assertion;

// Buy slots and weapon kinds by number, as the inputs carry them.
constexpr std::uint8_t BUY_BIG_PISTOL = 2, BUY_SMG = 3, BUY_RIFLE = 4, BUY_SNIPER = 5, BUY_SMOKE = 8, BUY_HE = 10;
// Kinds are a separate numbering from buy slots and slot keys, and all three are plain bytes, so
// the compiler won't catch a mix-up. The rifle is 4 to buy(), 5 to load() and 1 to slot(); the
// smoke is 8, 8 and 6.
constexpr std::uint8_t KNIFE = 0, PISTOL = 1, SMG = 3, RIFLE = 5, SMOKE = 8, HE = 10;
constexpr std::uint8_t SLOT_PRIMARY = 1, SLOT_PISTOL = 2, SLOT_KNIFE = 3, SLOT_SMOKE = 6, SLOT_HE = 7;
// 50 degrees down in one tick: the floor just ahead.
constexpr float LOOK_AT_FLOOR = 436.34998f;

// The empty role marks a scenario that has no partner. The strings and vectors are taken by value
// and moved on, so a caller that passes std::move(f) must not read f afterwards.
TestScenario single(std::string name, std::string description, Frames frames, std::vector<TestAssertion> checks) {
    return make(std::move(name), std::move(description), DETERMINISTIC_MAP, std::nullopt, std::move(frames),
                std::move(checks));
}

Frames opening() {
    Frames f;
    push_playing_start(f);
    return f;
}

// Eight frames and 95 + 618 = 713 ticks pass before the caller's first own frame. The modifier is
// up at that point, so a caller that wants the pair drawn has to hold it itself.
Frames opening_dual() {
    Frames f = opening();
    push_dual_rifle_pistol(f);
    return f;
}

// Both buttons with the pair drawn, then a pause.
Frames dual_press(std::uint32_t held, std::uint32_t pause) {
    // The modifier goes with the buttons because the pair is drawn only while it is held. The
    // pause frame releases all three, so the next repetition counts as a new press, which
    // semi-automatic guns need for another shot.
    return {idle(held).fire().secondary().mod(), idle(pause)};
}

// Drops whatever is in hand, so the caller selects the weapon first. It takes 1 + 57 + 28 = 86
// ticks and leaves the view tilted down, which keeps the dropped item in sight for the pickup that
// follows.
void drop_ahead(Frames& f) {
    // The mouse delta applies on every tick of a frame, so this one must last exactly one tick;
    // two would double the tilt to 100 degrees. The 57 idle ticks after it let the view settle
    // before the drop.
    f.push_back(idle(1).look(0.0f, LOOK_AT_FLOOR));
    f.push_back(idle(57));
    f.push_back(idle(28).drop());
}

}  // namespace

void push_playing_start(Frames& frames) {
    frames.push_back(idle(38).wait_playing());
    frames.push_back(idle(57));
}

void push_dual_rifle_pistol(Frames& frames) {
    // The rifle is drawn before the load so that it sits in the right hand when the pistol goes to
    // the left. load() takes a weapon kind, hence PISTOL and not SLOT_PISTOL.
    frames.insert(frames.end(), {idle(19).buy(BUY_RIFLE), idle(192), idle(24).slot(SLOT_PRIMARY), idle(76),
                                 idle(19).load(PISTOL), idle(288)});
}

// The first and last buys carry the same code, 4; the modifier alone sends the last one to the
// left hand. The primary check shows that the first rifle stayed where it was, and the ground
// check that the BigPistol was pushed out.
TestScenario offhand_buy_alt() {
    Frames f = opening();
    f.insert(f.end(),
             {idle(19).buy(BUY_RIFLE), idle(192), idle(24).slot(SLOT_PRIMARY), idle(76),
              idle(19).buy(BUY_BIG_PISTOL).mod(), idle(288), idle(19).buy(BUY_RIFLE).mod(), idle(288), idle(960)});
    return single(
        "offhand_buy_alt",
        "Alt+buy sends BuyWeapon{to_offhand}: a BigPistol lands in the left hand, then a second rifle replaces it "
        "(dual rifles) — the displaced BigPistol drops to the ground because the pistol slot is occupied.",
        std::move(f),
        {a::Connected{}, a::OffhandBecame{"Rifle"}, a::PrimaryIs{"Rifle"}, a::GroundGunsSeen{{"BigPistol"}}});
}

// The knife is selected first, since the point is a right hand without a gun. Two modified buys
// are needed: the first fills the primary slot, and the second has to displace that SMG for it to
// show up on the ground.
TestScenario offhand_buy_knife_out() {
    Frames f = opening();
    f.insert(f.end(), {idle(24).slot(SLOT_KNIFE), idle(76), idle(19).buy(BUY_SMG).mod(), idle(288),
                       idle(19).buy(BUY_SNIPER).mod(), idle(288), idle(960)});
    return single("offhand_buy_knife_out",
                  "Alt+buy a firearm with the knife out: no gun in the right hand means no dual, so the buy installs "
                  "into the primary slot as the main weapon instead of stranding a phantom on the knife. SMG then "
                  "Sniper leaves a single reachable Sniper primary, empty offhand, SMG on the ground.",
                  std::move(f), {a::Connected{}, a::PrimaryIs{"Sniper"}, a::GroundGunsSeen{{"SMG"}}});
}

// Selecting the pistol explicitly matters. With the knife in the right hand the modified buy would
// fill the primary slot, as in offhand_buy_knife_out, and there would be no pair to fire.
TestScenario dual_pistols_fire() {
    Frames f = opening();
    f.insert(f.end(), {idle(24).slot(SLOT_PISTOL), idle(76), idle(19).buy(BUY_BIG_PISTOL).mod(), idle(288)});
    repeat(f, 8, dual_press(28, 28));
    f.push_back(idle(1152));
    return single("dual_pistols_fire",
                  "Alt-buy a BigPistol into the left hand while the spawn Pistol stays in the right: pulsing LMB+RMB "
                  "fires both semi-auto pistols, one shot per hand per press.",
                  std::move(f), {a::Connected{}, a::OffhandBecame{"BigPistol"}, a::DualFiredBothHands{}});
}

// Eight presses of 28 ticks down and 28 up give 448 ticks of firing. Unlike dual_pistols_fire, the
// left gun comes from a load of an owned weapon instead of a modified buy.
TestScenario dual_load_offhand_fire() {
    Frames f = opening_dual();
    repeat(f, 8, dual_press(28, 28));
    f.push_back(idle(960));
    return single("dual_load_offhand_fire",
                  "LoadOffhand moves the spawn pistol into the left hand; while the pair is drawn LMB fires the "
                  "offhand and RMB fires the main, both in the same tick window.",
                  std::move(f), {a::Connected{}, a::OffhandBecame{"Pistol"}, a::DualFiredBothHands{}});
}

// KNIFE is kind 0, which load() stores in an optional, so it is a real request and not the same as
// no load. The check on the weapon fired by the left hand compares against the same 0, while the
// other one needs shots from both hands.
TestScenario offhand_knife_gun() {
    Frames f = opening();
    f.insert(f.end(), {idle(19).buy(BUY_RIFLE), idle(192), idle(24).slot(SLOT_PRIMARY), idle(76), idle(19).load(KNIFE),
                       idle(288)});
    repeat(f, 6, dual_press(28, 38));
    f.push_back(idle(960));
    return single("offhand_knife_gun",
                  "LoadOffhand(knife) grips a knife copy in the left hand: LMB swings the offhand knife (wire id 0) "
                  "while RMB fires the main rifle the same ticks.",
                  std::move(f),
                  {a::Connected{}, a::OffhandBecame{"Knife"}, a::OffhandFiredWeapon{KNIFE}, a::DualFiredBothHands{}});
}

// The fire frames leave the modifier out on purpose, because adding it would draw the pair and let
// the pistol fire. Four holds of 38 ticks leave plenty of room for the two main-hand shots that
// the check asks for.
TestScenario offhand_select_stays_single() {
    Frames f = opening_dual();
    f.insert(f.end(), {idle(24).slot(SLOT_KNIFE), idle(76), idle(24).slot(SLOT_PRIMARY), idle(76)});
    repeat(f, 4, {idle(38).fire(), idle(28)});
    f.push_back(idle(768));
    return single(
        "offhand_select_stays_single",
        "After Alt-loading the pistol into the offhand, plain-selecting knife then primary must not redraw the pair: "
        "holding LMB fires only the main rifle, the offhand pistol never fires — it is drawn solely while Alt is held.",
        std::move(f), {a::Connected{}, a::OffhandBecame{"Pistol"}, a::MinMainHandShots{2}, a::NoOffhandShots{}});
}

TestScenario drop_gun_tap() {
    Frames f = opening();
    f.insert(f.end(), {idle(28).drop(), idle(384), idle(1440)});
    return single("drop_gun_tap",
                  "Tap-G drops the held spawn pistol: server spawns a ground gun (snapshot-rendered) and the "
                  "InventoryUpdate falls the hands back to the knife.",
                  std::move(f), {a::Connected{}, a::GroundGunsSeen{{"Pistol"}}, a::AllWeaponsSwitched{{"Knife"}}});
}

// With the drop key, LMB names the left hand and RMB the right, the same sides they fire. The
// modifier goes with the first chord, while there is a pair to draw; the second needs none, as the
// left hand is empty by then. The count of two guards against one gun being seen twice.
TestScenario drop_chord_hands() {
    Frames f = opening_dual();
    f.insert(f.end(), {idle(28).fire().drop().mod(), idle(288), idle(28).secondary().drop(), idle(384), idle(672)});
    return single("drop_chord_hands",
                  "G+LMB drops the offhand pistol while dual, then G+RMB drops the main rifle — two ground guns, empty "
                  "offhand confirmed, knife fallback in hand.",
                  std::move(f),
                  {a::Connected{}, a::OffhandBecame{"None"}, a::GroundGunsSeen{{"Pistol", "Rifle"}},
                   a::MinGroundGunsAppeared{2}, a::AllWeaponsSwitched{{"Knife"}}});
}

// The SMG is bought into the primary slot, then the pistol is drawn before the load, which puts
// the pistol on the right and the SMG on the left. A plain drop takes the right-hand gun, so the
// SMG is what remains to be promoted.
TestScenario drop_main_keeps_offhand() {
    Frames f = opening();
    f.insert(f.end(), {idle(19).buy(BUY_SMG), idle(192), idle(24).slot(SLOT_PISTOL), idle(76), idle(19).load(SMG),
                       idle(288), idle(28).drop(), idle(384), idle(1152)});
    return single("drop_main_keeps_offhand",
                  "Tap-G with pistol (right) + SMG (left) drops the pistol to the ground and promotes the SMG into the "
                  "primary slot, drawn — never stranding it on the knife fallback.",
                  std::move(f),
                  {a::Connected{}, a::GroundGunsSeen{{"Pistol"}}, a::PrimaryIs{"SMG"}, a::OffhandBecame{"None"},
                   a::AllWeaponsSwitched{{"SMG"}}});
}

// The turn adds up to 8.2 * 96 = 787 units. At 0.002 rad a unit, the rate at which LOOK_AT_FLOOR
// gives 50 degrees, that is about a quarter turn. The 1152 + 288 = 1440 ticks of walking then lead
// into the kill zone, so a changed map or walking speed can break this script.
TestScenario death_drops_guns() {
    Frames f = opening();
    f.insert(f.end(), {idle(19).buy(BUY_RIFLE), idle(192), idle(96).look(8.2f, 0.0f), idle(1152).forward(),
                       idle(288).forward(), idle(480)});
    return single("death_drops_guns",
                  "A kill-zone death drops the corpse's rifle to the ground: the server-side death drop shows up in "
                  "the client's snapshot-driven ground-gun list.",
                  std::move(f), {a::Connected{}, a::Died{}, a::GroundGunsSeen{{"Rifle"}}});
}

// Use is tapped with no mouse button, which asks for the swap pickup. Adding LMB or RMB to the
// same frame picks a hand instead, as pickup_left_hand and pickup_right_hand do.
TestScenario drop_pickup_swap() {
    Frames f = opening();
    drop_ahead(f);
    f.insert(f.end(), {idle(384), idle(28).use(), idle(480), idle(960)});
    return single("drop_pickup_swap",
                  "Tap-G drops the pistol just ahead, tap-E swap-picks it back up: the ground gun despawns from the "
                  "snapshot and the pistol slot refills via InventoryUpdate.",
                  std::move(f),
                  {a::Connected{}, a::GroundGunsSeen{{"Pistol"}}, a::GroundGunGoneSeen{}, a::PistolSlotRefilled{}});
}

// The pistol is selected before drop_ahead because the drop acts on the held weapon; with the
// rifle in hand, the rifle would land on the floor. The primary check confirms that the rifle was
// left alone.
TestScenario pickup_left_hand() {
    Frames f = opening();
    f.insert(f.end(), {idle(19).buy(BUY_RIFLE), idle(192), idle(24).slot(SLOT_PISTOL), idle(76)});
    drop_ahead(f);
    f.insert(f.end(), {idle(384), idle(28).fire().use(), idle(480), idle(960)});
    return single("pickup_left_hand",
                  "With a rifle in the right hand, hold E + LMB on the dropped ground pistol to pick it into the LEFT "
                  "hand (offhand) — a genuine rifle+pistol dual; the ground gun despawns.",
                  std::move(f),
                  {a::Connected{}, a::GroundGunsSeen{{"Pistol"}}, a::GroundGunGoneSeen{}, a::OffhandBecame{"Pistol"},
                   a::PrimaryIs{"Rifle"}});
}

// The switch check lists two weapons in order: Knife is the fallback after the drop empties the
// hand, and Pistol is the selection made by the pickup. A refill that left the knife drawn would
// miss the second.
TestScenario pickup_right_hand() {
    Frames f = opening();
    drop_ahead(f);
    f.insert(f.end(), {idle(384), idle(28).secondary().use(), idle(480), idle(960)});
    return single("pickup_right_hand",
                  "Hold E + RMB on a ground pistol returns it to the pistol slot AND selects it "
                  "(hold-E-into-right-hand always selects).",
                  std::move(f),
                  {a::Connected{}, a::GroundGunsSeen{{"Pistol"}}, a::GroundGunGoneSeen{}, a::PistolSlotRefilled{},
                   a::AllWeaponsSwitched{{"Knife", "Pistol"}}});
}

// The 249 idle ticks outlast the time in which a player can't take back its own drop. No frame
// here holds use, so a refilled slot can come only from walking over the gun.
TestScenario auto_pickup_walkover() {
    Frames f = opening();
    drop_ahead(f);
    f.insert(f.end(), {idle(249), idle(192).forward(), idle(1536)});
    return single("auto_pickup_walkover",
                  std::string("Drop the spawn pistol forward, wait out the self-pickup grace, then walk onto it: the "
                              "empty pistol slot refills automatically") +
                      " " + "with no E press.",
                  std::move(f),
                  {a::Connected{}, a::GroundGunsSeen{{"Pistol"}}, a::GroundGunGoneSeen{}, a::PistolSlotRefilled{}});
}

// The HE is selected before the drop, or the spawn pistol would fall instead. A grenade goes back
// to the utility pool, so the checks watch it leave the ground and don't look at the pistol slot.
TestScenario drop_pickup_grenade() {
    Frames f = opening();
    f.insert(f.end(), {idle(19).buy(BUY_HE), idle(192), idle(24).slot(SLOT_HE), idle(76)});
    drop_ahead(f);
    f.insert(f.end(), {idle(384), idle(28).use(), idle(480), idle(768)});
    return single("drop_pickup_grenade",
                  "Tap-G drops one HE grenade to the ground (teammate pass), tap-E picks it back up: the dropped "
                  "grenade rides the snapshot-driven ground list and despawns on pickup into the utility pool.",
                  std::move(f), {a::Connected{}, a::GroundGunsSeen{{"HE"}}, a::GroundGunGoneSeen{}});
}

// The same idle wait as in auto_pickup_walkover, but a walk of 115 ticks instead of 192.
TestScenario auto_pickup_grenade() {
    Frames f = opening();
    f.insert(f.end(), {idle(19).buy(BUY_HE), idle(192), idle(24).slot(SLOT_HE), idle(76)});
    drop_ahead(f);
    f.insert(f.end(), {idle(249), idle(115).forward(), idle(1152)});
    return single("auto_pickup_grenade",
                  "G sets one HE at the feet, the self-pickup grace expires, then a short walk-onto auto-grabs it back "
                  "into the utility pool with no E press.",
                  std::move(f), {a::Connected{}, a::GroundGunsSeen{{"HE"}}, a::GroundGunGoneSeen{}});
}

// RMB fires the right-hand rifle three times first, so its magazine has room when R is tapped. The
// modifier stays down from the first shot through the 384 ticks after the tap, because R means
// toss and reload only while the pair is drawn.
TestScenario dual_toss_reload() {
    Frames f = opening_dual();
    repeat(f, 3, {idle(28).secondary().mod(), idle(38).mod()});
    f.insert(f.end(), {idle(76).mod(), idle(19).reload().mod(), idle(384).mod(), idle(768)});
    return single("dual_toss_reload",
                  "Tap-R while dual tosses the cheaper gun (pistol) to the ground and starts the rifle's reload in one "
                  "motion; the server confirms the empty offhand.",
                  std::move(f),
                  {a::Connected{}, a::OffhandBecame{"None"}, a::GroundGunsSeen{{"Pistol"}}, a::ReloadStarted{"Rifle"}});
}

// LMB does the firing here, since the left pistol is the gun to be kept and reloaded. In the chord
// frame the same button no longer just fires: together with R it names the hand to keep. The empty
// primary slot shows that the rifle really left.
TestScenario dual_toss_reload_manual() {
    Frames f = opening_dual();
    repeat(f, 3, {idle(19).fire().mod(), idle(48).mod()});
    f.insert(f.end(), {idle(76).mod(), idle(28).fire().reload().mod(), idle(384).mod(), idle(672)});
    return single("dual_toss_reload_manual",
                  "R+LMB while dual keeps the LEFT gun: the pistol is promoted home and selected, the rifle drops to "
                  "the ground, and the pistol's reload starts.",
                  std::move(f),
                  {a::Connected{}, a::AllWeaponsSwitched{{"Pistol"}}, a::GroundGunsSeen{{"Rifle"}},
                   a::OffhandBecame{"None"}, a::PrimaryIs{"None"}, a::ReloadStarted{"Pistol"}});
}

// The rifle goes to the left, so the four bursts use LMB. They spend rounds without emptying the
// gun, which matters for the last check: 30 in the magazine plus the one still chambered makes 31.
// The 384 + 672 = 1056 ticks after the tap give the reload time to finish.
TestScenario dual_reload_knife_main() {
    Frames f = opening();
    f.insert(f.end(), {idle(19).buy(BUY_RIFLE), idle(192), idle(24).slot(SLOT_KNIFE), idle(76), idle(19).load(RIFLE),
                       idle(288)});
    repeat(f, 4, {idle(38).fire().mod(), idle(28).mod()});
    f.insert(f.end(), {idle(76).mod(), idle(19).reload().mod(), idle(384).mod(), idle(672)});
    return single("dual_reload_knife_main",
                  "R with the knife in the right hand and a rifle in the left keeps the RIFLE: the knife stows, the "
                  "rifle is promoted into the primary slot, drawn, and reloading — the gun is never tossed to reload a "
                  "magazine-less knife. The predicted reload must SURVIVE the server's promote InventoryUpdate (which "
                  "carries a rest-state ledger copy) and run to completion: the tactical reload lands 31/30+1, proving "
                  "the clobber that snapped the promoted gun to instantly-fireable is gone.",
                  std::move(f),
                  {a::Connected{}, a::AllWeaponsSwitched{{"Rifle"}}, a::OffhandBecame{"None"}, a::PrimaryIs{"Rifle"},
                   a::ReloadStarted{"Rifle"}, a::AmmoCount{31}});
}

// At about 190 ticks a second (19 to 0.1 s) the 806-tick hold lasts some 4.2 s, beyond the 3.5 s
// fuse of an HE. The rifle is drawn before the load so that RMB has a gun to fire meanwhile.
TestScenario kamikaze_nade_cook() {
    Frames f = opening();
    f.insert(f.end(), {idle(19).buy(BUY_RIFLE), idle(192), idle(24).slot(SLOT_PRIMARY), idle(76), idle(19).buy(BUY_HE),
                       idle(192), idle(19).load(HE), idle(288), idle(806).fire().secondary().mod(), idle(480)});
    return single("kamikaze_nade_cook",
                  "Offhand HE cooks on held LMB PAST its fuse while RMB fires the main rifle: in-hand cook-off at the "
                  "feet — the kamikaze grip. Self-damage proves the detonation.",
                  std::move(f), {a::Connected{}, a::OffhandBecame{"None"}, a::MinMainHandShots{1}, a::Died{}});
}

// The HE is bought twice because each hand needs its own: the slot key draws one and the load
// moves the other to the left. The last frame of the list already holds RMB, so the right grenade
// starts cooking before the first hop.
TestScenario dual_he_kamikaze_bhop() {
    Frames f = opening();
    f.insert(f.end(), {idle(19).buy(BUY_HE), idle(192), idle(19).buy(BUY_HE), idle(192), idle(24).slot(SLOT_HE),
                       idle(76), idle(19).load(HE), idle(288), idle(57).forward().secondary().mod()});
    // One hop: a jump, then a run turning by d each tick; RMB and the
    // modifier throughout, LMB when asked.
    auto hop = [&f](bool lmb, float d) {
        // The chain returns a reference into a temporary, so the result is copied into a named
        // Hold here; a reference would dangle after this statement.
        Hold take_off = idle(9).forward().jump().secondary().mod();
        Hold run = idle(96).forward().secondary().look(d, 0.0f).mod();
        if (lmb) {
            take_off.fire();
            run.fire();
        }
        f.push_back(take_off);
        f.push_back(run);
    };
    hop(false, 0.8f);
    // Seven hops of 9 + 96 = 105 ticks hold LMB for 735 ticks, about 3.9 s and past the fuse; six
    // would give 630, about 3.3 s, and fall short. The sign of the turn alternates, continuing
    // from the first hop, so eight turns cancel out and the path stays roughly straight.
    for (int i = 1; i <= 7; ++i) hop(true, i % 2 == 1 ? -0.8f : 0.8f);
    f.push_back(idle(576));
    return single("dual_he_kamikaze_bhop",
                  "An HE in each hand, both cooked past their fuses while bunny-hopping — double in-hand detonation. "
                  "Self-damage proves both cooks ran to the end.",
                  std::move(f), {a::Connected{}, a::Died{}});
}

// Both buttons share one 96-tick frame and the next frame holds neither, so the two throws fall on
// the same tick. Negative y tilts the view up, against the sign of LOOK_AT_FLOOR. The lower bound
// of 0.1 rejects clouds that coincide, the upper one of 2.5 a pair that was flung apart.
TestScenario dual_smoke_throw_apart() {
    Frames f = opening();
    f.insert(f.end(), {idle(19).buy(BUY_SMOKE), idle(192), idle(19).buy(BUY_SMOKE), idle(192),
                       idle(24).slot(SLOT_SMOKE), idle(76), idle(19).load(SMOKE), idle(288),
                       idle(19).look(0.0f, -104.99999f), idle(96).fire().secondary().mod(), idle(19), idle(960)});
    return single("dual_smoke_throw_apart",
                  "A smoke in each hand, pins pulled together and released on the same tick — both clouds deploy in a "
                  "tight pair, proving simultaneous dual-grip throws don't spawn coincident and collide.",
                  std::move(f), {a::Connected{}, a::SmokesLandedSeparation{0.1f, 2.5f}});
}

}  // namespace client::test_scenarios::dual_wield
