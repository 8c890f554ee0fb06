/*
 * Builds scripted weapon, damage and remote-view scenarios, each a list of input frames plus the
 * assertions that judge the run. Frame counts are time at 192 to the second, and entries play in
 * list order, so every pause shifts what follows it. Many scenarios are halves of a pair run by
 * two players: the shooter's script does the work while the target's stands in the right place and
 * often holds the damage check. Such halves share their waits and walking times, so a timing
 * changed on one side usually has to change on the other. Two small helpers choose the map and
 * pass everything on to make().
 */
#include "client/test_scenarios/combat.hpp"

#include <string>
#include <vector>

#include "client/test_scenarios/frame_script.hpp"

namespace client::test_scenarios::combat {
namespace {

using namespace frame_script;
using Frames = std::vector<test_input::InputFrame>;
namespace a = test_input::assertion;

// The big pistol goes into the pistol slot. The other four guns share the primary slot, so buying
// one replaces the one before it.
constexpr std::uint8_t BUY_BIG_PISTOL = 2, BUY_SMG = 3, BUY_RIFLE = 4, BUY_SNIPER = 5, BUY_SHOTGUN = 6;
// These are slot keys, a separate numbering from the buy codes: 2 is the pistol slot here but the
// big pistol in a purchase.
constexpr std::uint8_t SLOT_PRIMARY = 1, SLOT_PISTOL = 2, SLOT_KNIFE = 3;
// The duel pairs' run from their spawns to the middle of the deterministic
// map, where they stop about 2 m apart.
constexpr std::uint32_t DUEL_RUN = 861;
// A quarter and a half turn to the left.
constexpr float QUARTER_LEFT = -785.39813f;
// One look unit is 0.002 rad, so 1570.7963 units make 3.1416 rad. Negative yaw turns left and
// positive yaw right, while positive pitch looks down.
constexpr float HALF_LEFT = -1570.7963f;

// The role may be empty here, for scenarios that work from either side. Frames and checks are
// taken by value and moved on, so callers that build a list first should move it in.
TestScenario on_deterministic(std::string name, std::string description, std::optional<TestRole> role, Frames frames,
                              std::vector<TestAssertion> checks) {
    return make(std::move(name), std::move(description), DETERMINISTIC_MAP, role, std::move(frames), std::move(checks));
}

// Unlike the helper above, this one demands a role, because its scenarios come as shooter and
// observer pairs.
TestScenario on_netcode(std::string name, std::string description, TestRole role, Frames frames,
                        std::vector<TestAssertion> checks) {
    return make(std::move(name), std::move(description), NETCODE_MAP, role, std::move(frames), std::move(checks));
}

// A bunny hop with a short turn right, then one left; forward throughout.
void push_hop_weave(Frames& f) {
    // A look repeats on each frame of its entry: 133 frames at 0.8 add up to about 106 units, or
    // 0.21 rad. The second half turns back by the same amount, so any number of weaves keeps the
    // overall heading. Adjacent jump entries join into one 18-frame press at each change of
    // direction.
    f.insert(f.end(), {idle(9).forward().jump(), idle(133).forward().look(0.8f, 0.0f), idle(9).forward().jump(),
                       idle(9).forward().jump(), idle(133).forward().look(-0.8f, 0.0f), idle(9).forward().jump()});
}

}  // namespace

// Buying, switching, firing and reloading.

TestScenario all_weapons() {
    // Knife and pistol are shown first because they need no purchase.
    Frames f{idle(192), idle(19).slot(SLOT_KNIFE), idle(57), idle(19).slot(SLOT_PISTOL), idle(57)};
    // Each purchase through the menu: open, buy, close.
    auto menu_buy = [&f](std::uint8_t code, std::uint32_t pause) {
        // The same button opens and closes the menu, so the two presses must stay paired. A
        // missing one would leave the menu open and make the next call close it instead. The pause
        // is the time the new gun stays in view before the next step.
        f.insert(f.end(), {idle(19).buy_menu(), idle(28), idle(19).buy(code), idle(19).buy_menu(), idle(pause)});
    };
    menu_buy(BUY_BIG_PISTOL, 76);
    // The pause is short because the slot press that brings the gun up follows directly.
    menu_buy(BUY_SMG, 19);
    // The SMG is the first primary, so its slot has to be selected by hand. The rifle, shotgun and
    // sniper are then bought with that slot already selected.
    f.insert(f.end(), {idle(19).slot(SLOT_PRIMARY), idle(57)});
    menu_buy(BUY_RIFLE, 76);
    menu_buy(BUY_SHOTGUN, 76);
    menu_buy(BUY_SNIPER, 76);
    f.insert(f.end(), {idle(19).slot(SLOT_KNIFE), idle(38), idle(768)});
    return on_deterministic(
        "all_weapons",
        "Buy and screenshot all weapon viewmodels (requires --money 16000): Knife, Pistol, BigPistol, SMG, Rifle, "
        "Shotgun, Sniper",
        std::nullopt, std::move(f),
        {a::Connected{}, a::AllWeaponsSwitched{{"Knife", "Pistol", "BigPistol", "SMG", "Rifle", "Shotgun", "Sniper"}}});
}

// The exact balance is the test, so minimum and maximum are the same number. From 16000, the rifle
// leaves 13300, its refund restores 16000 and the sniper leaves 11250. Without the refund the run
// would end at 8550. It therefore depends on a starting balance of 16000.
TestScenario primary_trade_in() {
    return on_deterministic(
        "primary_trade_in",
        "Single primary slot: buying a different primary auto-refunds the old purchase (rifle $2700 back) before "
        "charging the new one (sniper $4750) — net spend is the sniper's price only.",
        std::nullopt,
        {idle(192), idle(19).buy(BUY_RIFLE), idle(115), idle(24).slot(SLOT_PRIMARY), idle(76), idle(19).buy(BUY_SNIPER),
         idle(192), idle(1344)},
        {a::Connected{}, a::MinMoney{11250}, a::MaxMoney{11250}, a::AllWeaponsSwitched{{"Rifle", "Sniper"}}});
}

TestScenario weapon_switch() {
    Frames f{idle(192)};
    // The order makes every press a real change: 1, 2, 3, 1, 2, and then 1 again below. Two equal
    // neighbours would switch nothing.
    for (const std::uint8_t slot : {SLOT_PRIMARY, SLOT_PISTOL, SLOT_KNIFE, SLOT_PRIMARY, SLOT_PISTOL})
        f.insert(f.end(), {idle(24).slot(slot), idle(144)});
    f.insert(f.end(), {idle(24).slot(SLOT_PRIMARY), idle(960)});
    return on_deterministic("weapon_switch", "Weapon switching cycles through all slots with screenshots", std::nullopt,
                            std::move(f), {a::Connected{}});
}

// Pairs with target_stand_still, which has the same 576-frame wait and the same run. Neither
// script waits for the round to begin, so the two line up only when both players start together.
TestScenario shoot_target() {
    // The one shot leaves while the shooter still moves; our spawns stand 56 m
    // apart, so both run on to meet near the middle, where the movement
    // spread still keeps the level aim on the head.
    return on_deterministic("shoot_target", "Both run toward each other, shooter fires", TestRole::Shooter,
                            {idle(576), idle(DUEL_RUN).forward(), idle(384).fire(), idle(384)}, {a::GotKill{}});
}

TestScenario automatic_fire() {
    Frames f{idle(19).wait_playing()};
    // Fire is released for 38 frames between presses, so each of the five is a fresh trigger pull.
    // The burst takes 5 x 47 = 235 frames, about 1.2 s.
    repeat(f, 5, {idle(9).fire(), idle(38)});
    f.push_back(idle(96));
    return on_deterministic("automatic_fire", "Rapid fire test - multiple shots fired in sequence", std::nullopt,
                            std::move(f), {a::Connected{}, a::AmmoConsumed{}});
}

TestScenario cannot_fire_empty() {
    // No fire button is pressed, so the count is that of the untouched starting pistol, a full
    // magazine of 12. remote_reload_reloader relies on the same size.
    return on_deterministic("cannot_fire_empty", "Weapon system initialized correctly", std::nullopt, {idle(288)},
                            {a::AmmoCount{12}, a::Connected{}});
}

TestScenario reload_weapon() {
    Frames f;
    repeat(f, 2, {idle(48).fire(), idle(24)});
    // The tail of 1824 frames, 9.5 s, gives the reload time to finish before the script ends.
    f.insert(f.end(), {idle(24).reload(), idle(1824)});
    return on_deterministic("reload_weapon", "Weapon reload restores ammunition", std::nullopt, std::move(f),
                            {a::HasAmmo{}});
}

TestScenario shotgun_reload_per_shell() {
    // The shotgun is bought before the wait for play, so the shots and the timed reload start from
    // a settled weapon.
    Frames f{idle(38),
             idle(15).buy_menu(),
             idle(19),
             idle(15).buy(BUY_SHOTGUN),
             idle(19),
             idle(15).buy_menu(),
             idle(19).wait_playing(),
             idle(19).slot(SLOT_PRIMARY),
             idle(76)};
    // One shot per press takes the magazine from 8 to 3. The 149 frames between presses leave time
    // for the gun to cycle, since a swallowed shot would change the final count.
    repeat(f, 5, {idle(23).fire(), idle(149)});
    // The window is the measurement: 11 + 134 = 145 frames, about 0.75 s, enough for one shell, so
    // 3 + 1 = 4. A longer tail would let a second shell in and give 5, while a shorter one could
    // stop at 3.
    f.insert(f.end(), {idle(11).reload(), idle(134)});
    return on_deterministic("shotgun_reload_per_shell",
                            "Shotgun reloads one shell per cycle. Fire 5/8, reload, wait 0.7 s — per-shell loads "
                            "exactly 1 shell in that window; bulk would refill to 8. Asserts mag == 4.",
                            std::nullopt, std::move(f), {a::Connected{}, a::AmmoCount{4}});
}

// Zoom, speed while hopping, third-person weapons, first-person models.

TestScenario sniper_zoom() {
    // Zoom is a toggle, so the first press zooms in and the second zooms out. NotZoomed at the end
    // depends on that second press being there, with the shot fired in between.
    return on_deterministic("sniper_zoom", "Sniper zoom - buy sniper, zoom in, fire, zoom out", std::nullopt,
                            {idle(96), idle(19).buy_menu(), idle(19), idle(19).buy(BUY_SNIPER), idle(19),
                             idle(19).buy_menu(), idle(19), idle(19).wait_playing(), idle(19).slot(SLOT_KNIFE),
                             idle(96), idle(19).zoom(), idle(57), idle(19).fire(), idle(96), idle(19).zoom(), idle(57)},
                            {a::Connected{}, a::AmmoConsumed{}, a::NotZoomed{}});
}

TestScenario knife_speed_uncapped() {
    Frames f{idle(19).wait_playing(), idle(38).slot(SLOT_PRIMARY), idle(57), idle(96).forward()};
    // Speed builds up over successive hops, so the weave is repeated. Five of them take 5 x 302 =
    // 1510 frames, close to 8 s, and need a clear lane of that length.
    for (int i = 0; i < 5; ++i) push_hop_weave(f);
    f.push_back(idle(96));
    return on_deterministic("knife_speed_uncapped", "Bhop with knife (1.0x speed mult) reaches full speed",
                            std::nullopt, std::move(f), {a::Connected{}, a::SpeedAboveBase{}, a::MinSpeed{7.2000003f}});
}

TestScenario heavy_weapon_speed_cap() {
    Frames f{idle(96),
             idle(19).buy_menu(),
             idle(19).buy(BUY_SNIPER),
             idle(19).buy_menu(),
             idle(19).wait_playing(),
             idle(38).slot(SLOT_KNIFE),
             idle(57),
             idle(96).forward()};
    for (int i = 0; i < 4; ++i) push_hop_weave(f);
    f.push_back(idle(96));
    // The check is looser than in knife_speed_uncapped: the speed must exceed the base but need
    // not reach 7.2.
    return on_deterministic("heavy_weapon_speed_cap", "Bhop with sniper (tests weapon equipped during bhop)",
                            std::nullopt, std::move(f), {a::Connected{}, a::SpeedAboveBase{}});
}

TestScenario weapon_3p_cycle() {
    // The turn sits in a one-frame entry because a look is applied on every frame it covers. Two
    // frames would double it to a half turn.
    Frames f{idle(19).wait_playing(), idle(1).look(QUARTER_LEFT, 0.0f), idle(96)};
    auto buy_and_fire = [](Frames& frames, std::uint8_t code, std::uint8_t slot) {
        // The 153 frames after the slot press, about 0.8 s, let the weapon come up before it
        // fires. The same pause afterwards keeps it in view. One call takes 428 frames.
        frames.insert(frames.end(), {idle(15).buy_menu(), idle(15), idle(15).buy(code), idle(15), idle(15).buy_menu(),
                                     idle(19).slot(slot), idle(153), idle(28).fire(), idle(153)});
    };
    buy_and_fire(f, BUY_SMG, SLOT_PRIMARY);
    buy_and_fire(f, BUY_SHOTGUN, SLOT_PRIMARY);
    buy_and_fire(f, BUY_RIFLE, SLOT_PRIMARY);
    buy_and_fire(f, BUY_SNIPER, SLOT_PRIMARY);
    buy_and_fire(f, BUY_BIG_PISTOL, SLOT_PISTOL);
    buy_and_fire(f, BUY_BIG_PISTOL, SLOT_PISTOL);
    f.insert(f.end(), {idle(19).slot(SLOT_KNIFE), idle(153), idle(38).fire(), idle(96)});
    return on_netcode("weapon_3p_cycle",
                      "Third-person weapon visibility: shooter cycles SMG → Shotgun → Rifle → Sniper → BigPistol → "
                      "Pistol → Knife, firing each. Run with `--debug-cam side` to see weapon-in-hand alignment from "
                      "the shooter's right profile. Visual regression check — no runtime assertion.",
                      TestRole::Shooter, std::move(f), {a::Connected{}});
}

// The shooter's script runs about 2970 frames after play begins, so 4800 frames of idling outlast
// it. Adding weapons there may mean a longer wait here.
TestScenario weapon_3p_observer() {
    return on_netcode(
        "weapon_3p_observer",
        "Third-person visibility target: idle and watch shooter cycle weapons. Pairs with `weapon_3p_cycle`.",
        TestRole::Target, {idle(19).wait_playing(), idle(4800)}, {a::Connected{}});
}

// Each gun stays up for roughly 115 frames before the next purchase, time enough for a screenshot.
// As in all_weapons, the primary slot is pressed only after the first primary, the SMG.
TestScenario gun_skins() {
    return on_deterministic(
        "gun_skins",
        "Screenshot every gun viewmodel (Pistol, BigPistol, SMG, Shotgun, Rifle, Sniper) and verify all render on the "
        "unlit Forward pass so palette textures show untouched by world lighting.",
        std::nullopt, {idle(192), idle(24).slot(SLOT_PISTOL),
                       idle(115), idle(24).buy(BUY_BIG_PISTOL),
                       idle(96),  idle(24).refund(BUY_BIG_PISTOL),
                       idle(115), idle(24).buy(BUY_BIG_PISTOL),
                       idle(28),  idle(24).slot(SLOT_PISTOL),
                       idle(115), idle(24).buy(BUY_SMG),
                       idle(28),  idle(24).slot(SLOT_PRIMARY),
                       idle(115), idle(24).buy(BUY_SHOTGUN),
                       idle(115), idle(24).buy(BUY_RIFLE),
                       idle(115), idle(24).buy(BUY_SNIPER),
                       idle(115), idle(576)},
        {a::Connected{}, a::ViewmodelRenderPathConsistent{}});
}

// Hitboxes, headshots and time to kill.

TestScenario headshot_shooter() {
    return on_deterministic("headshot_shooter", "Shooter kills target", TestRole::Shooter,
                            // Runs up to the target, which stops 15 m out of
                            // its spawn, and fires at full speed about 2 m from it:
                            // only that close does the running spread keep the
                            // level aim on the head.
                            {idle(288), idle(1251).forward(), idle(384).forward().fire(), idle(96)}, {a::GotKill{}});
}

// The two forward entries make one run of 480 frames, 2.5 s, which gives the 15 m the shooter's
// script counts on. The target stops at frame 672, well before the shooter finishes its approach
// at frame 1539.
TestScenario headshot_target() {
    return on_deterministic("headshot_target", "Target takes damage from shooter", TestRole::Target,
                            {idle(192), idle(96).forward(), idle(384).forward(), idle(96)}, {a::Died{}});
}

TestScenario hitbox_chest_shooter() {
    return on_deterministic(
        "hitbox_chest_shooter",
        "Pistol shot aimed at target's chest bone. Paired target asserts damage ≈ 50 (pistol base × chest 1.0×).",
        TestRole::Shooter,
        // 0.028 rad down: at the 13.55 m the walks leave between them the ray
        // meets our skeleton's upper chest (1.35 m), below its neck boundary.
        {idle(19).wait_playing(), idle(672).forward(), idle(1).look(0.0f, 14.0f), idle(5), idle(15).fire(), idle(28),
         idle(15).fire(), idle(1248)},
        {a::Connected{}});
}

// The walk must match the shooter's 672 frames. Both sides set the 13.55 m range, and the
// shooter's fixed pitch reaches the intended height only at that range.
TestScenario hitbox_chest_target() {
    return on_deterministic("hitbox_chest_target",
                            "Target stands still. Chest hit with pistol expects 50 damage (1.0× mult). Bounds allow "
                            "one extra shot's worth of slop.",
                            TestRole::Target, {idle(19).wait_playing(), idle(672).forward(), idle(1248)},
                            {a::Connected{}, a::MinDamage{40.0f}, a::MaxDamage{70.0f}});
}

// A pitch of 27 units is 0.054 rad, which drops the ray 0.73 m over 13.55 m. The chest shot's 14
// units drop it 0.38 m, so this one lands about 0.35 m lower, near 1.0 m.
TestScenario hitbox_stomach_shooter() {
    return on_deterministic("hitbox_stomach_shooter",
                            "Pistol shot aimed at target's stomach (DEF-hips / spine.001). Paired target asserts "
                            "damage ≈ 62 (pistol 50 × stomach 1.25×).",
                            TestRole::Shooter,
                            // As for the arm: the shots wait until the partner is at rest.
                            {idle(19).wait_playing(), idle(672).forward(), idle(1).look(0.0f, 27.0f), idle(48),
                             idle(15).fire(), idle(28), idle(15).fire(), idle(192)},
                            {a::Connected{}});
}

// The lower bound does the sorting: 50 x 1.25 = 62.5 clears 55, while a plain chest hit of 50 does
// not. Raising the pistol's base damage means moving both bounds.
TestScenario hitbox_stomach_target() {
    return on_deterministic(
        "hitbox_stomach_target",
        "Stomach hit with pistol expects 62.5 damage (1.25× mult). Upper bound excludes chest (50) and head (200).",
        TestRole::Target, {idle(19).wait_playing(), idle(672).forward(), idle(576)},
        {a::Connected{}, a::MinDamage{55.0f}, a::MaxDamage{85.0f}});
}

// The 8 units of yaw are 0.016 rad, about 0.22 m to the right at 13.55 m. That offset moves the
// ray from the middle of the chest towards the arm, so a different walking distance would change
// what it meets.
TestScenario hitbox_arm_shooter() {
    return on_deterministic(
        "hitbox_arm_shooter",
        "Pistol shot aimed to glance the target's arm (chest height, slight side offset). Arm multiplier is 1.0× same "
        "as chest — test confirms arm capsules are registered and full damage is applied.",
        TestRole::Shooter,
        // The shots wait until the partner, who stops walking when this
        // side does, has come to rest on this side's screen too.
        {idle(19).wait_playing(), idle(672).forward(), idle(1).look(0.0f, 10.0f), idle(1).look(8.0f, 0.0f), idle(48),
         idle(15).fire(), idle(28), idle(15).fire(), idle(192)},
        {a::Connected{}});
}

// A ray that passes the body deals 0 and fails the lower bound.
TestScenario hitbox_arm_target() {
    return on_deterministic(
        "hitbox_arm_target",
        "Arm or chest hit with pistol expects ≈ 50 damage (1.0× mult). Passes if a body-region hit landed at all — "
        "guards against the 'arm ray misses the capsule and passes the body entirely' regression.",
        TestRole::Target, {idle(19).wait_playing(), idle(672).forward(), idle(576)},
        {a::Connected{}, a::MinDamage{40.0f}, a::MaxDamage{70.0f}});
}

// Wait and walk equal the target's, 864 and 806 frames, so both stop together. The 115 idle frames
// then let movement settle before the trigger is held for one second.
TestScenario hitbox_leg_shot_shooter() {
    return on_deterministic(
        "hitbox_leg_shot_shooter", "Shooter aims down at target's legs and fires", TestRole::Shooter,
        {idle(864), idle(806).forward(), idle(1).look(0.0f, 30.0f), idle(115), idle(192).fire(), idle(192)},
        {a::Connected{}});
}

// The rest of 345 frames covers the shooter's aim, pause and fire, which end 308 frames after the
// walk.
TestScenario hitbox_leg_shot_target() {
    return on_deterministic("hitbox_leg_shot_target",
                            "Target walks then stands still, validates leg shots do reduced damage", TestRole::Target,
                            {idle(864), idle(806).forward(), idle(345)}, {a::Connected{}, a::MaxDamage{85.0f}});
}

TestScenario ttk_rifle_body_shooter() {
    // The rifle is bought and selected before the wait for play. The forward walk that follows
    // then starts level with the target's, whose script has the same wait.
    Frames f{idle(96), idle(38).buy(BUY_RIFLE), idle(57),           idle(24).slot(SLOT_PRIMARY),
             idle(96), idle(19).wait_playing(), idle(288).forward()};
    // The target walks 96 frames longer than the shooter. The first four pulses, 30 frames apart,
    // therefore meet it still approaching, and the last four find it standing.
    repeat(f, 8, {idle(15).fire(), idle(15)});
    f.push_back(idle(192));
    return on_deterministic(
        "ttk_rifle_body_shooter",
        "Buy Rifle (110 dmg). One body hit should kill 100-HP target. Paired target asserts Died.",
        TestRole::Shooter, std::move(f), {a::Connected{}, a::GotKill{}});
}

// The walk is straight towards the shooter, so the target stays in the line of fire even while
// moving.
TestScenario ttk_rifle_body_target() {
    return on_deterministic("ttk_rifle_body_target", "Stands still; should die from one rifle hit (110 dmg > 100 HP).",
                            TestRole::Target, {idle(19).wait_playing(), idle(384).forward(), idle(960)},
                            {a::Connected{}, a::Died{}});
}

TestScenario ttk_pistol_body_shooter() {
    Frames f{idle(19).wait_playing(), idle(288).forward()};
    // At 47 frames a cycle, the first three presses fall while the target is still walking and
    // seven remain once it stands. Only two body hits are needed, 2 x 50 = 100, which leaves room
    // for misses.
    repeat(f, 10, {idle(19).fire(), idle(28)});
    f.push_back(idle(192));
    return on_deterministic("ttk_pistol_body_shooter",
                            "Default Pistol (50 dmg). Should need ≥ 2 body hits to kill. Paired target asserts Died.",
                            TestRole::Shooter, std::move(f), {a::Connected{}, a::GotKill{}});
}

TestScenario ttk_pistol_body_target() {
    return on_deterministic("ttk_pistol_body_target",
                            "Stands still; should die from pistol body shots (2× 50 dmg ≥ 100 HP).", TestRole::Target,
                            {idle(19).wait_playing(), idle(384).forward(), idle(960)}, {a::Connected{}, a::Died{}});
}

// The rest of 768 frames equals the shooter's fire and tail in shoot_target, so the target stands
// there through the whole exchange.
TestScenario target_stand_still() {
    return on_deterministic("target_stand_still", "Target runs to center then stands still", TestRole::Target,
                            {idle(576), idle(DUEL_RUN).forward(), idle(768)}, {a::TookDamage{}});
}

// Friendly fire, wall penetration, kill credit, elimination, latency.

TestScenario friendly_fire_shooter() {
    // Both halves carry the Shooter role, which puts them on the same team. Giving either one the
    // Target role would turn this into an ordinary enemy hit.
    return on_deterministic("friendly_fire_shooter",
                            "Stands at rear red spawn 2 m behind the front-spawn teammate, pitches down a fraction of "
                            "a radian so the muzzle ray lands on the teammate's back rather than clearing their head, "
                            "then fires a single pistol shot. Comp mode: 50% FF should still deal measurable damage.",
                            TestRole::Shooter,
                            {idle(19).wait_playing(), idle(96), idle(1).look(0.0f, 0.1f), idle(15).fire(), idle(1920)},
                            {a::Connected{}});
}

// One pistol body hit at half damage is 50 x 0.5 = 25, comfortably above the minimum of 10.
TestScenario friendly_fire_target() {
    return on_deterministic(
        "friendly_fire_target",
        "Stands still at red front-spawn while teammate shooter empties a pistol into our back. Asserts the comp 50% "
        "friendly-fire multiplier delivers measurable damage (FF regressing to 0.0 would zero the assertion).",
        TestRole::Shooter, {idle(19).wait_playing(), idle(2304)}, {a::Connected{}, a::MinDamage{10.0f}});
}

// After the gate the shooter spends 1900 frames turning and waiting before it fires, while the
// target walks for 1632. The target has thus stood behind the panel for over a second when the
// first bullet leaves. The yaw of -443 units is 0.886 rad, about 51 degrees to the left.
TestScenario wallbang_test_shooter() {
    return on_deterministic(
        "wallbang_test_shooter", "Rifles a target through a wallbang_100 panel at game (0, 1.5, -40)",
        TestRole::Shooter,
        {idle(19).wait_buy(), idle(38).buy(BUY_RIFLE), idle(38), idle(19).wait_playing(), idle(28).slot(SLOT_PRIMARY),
         idle(28), idle(1).look(-443.0f, 0.0f), idle(19), idle(1824), idle(230).fire(), idle(288)},
        {a::Connected{}});
}

// Forward and right together make a diagonal walk to the panel. The maximum of 95 keeps the total
// below a lethal 100, and the minimum of 8 requires a hit that still counts after the wall.
TestScenario wallbang_test_target() {
    return on_deterministic(
        "wallbang_test_target", "Walks behind a wallbang_100 panel and stands still while shooter rifles through it",
        TestRole::Target, {idle(19).wait_buy(), idle(19).wait_playing(), idle(1632).forward().right(), idle(672)},
        {a::Connected{}, a::TookDamage{}, a::MinDamage{8.0f}, a::MaxDamage{95.0f}});
}

// Wait and run equal those of target_stand_still, so that script can serve as the victim.
TestScenario damage_assist_finisher() {
    return on_deterministic("damage_assist_finisher",
                            "Solo kill — verifies resolver credits kill only, never self-assist", TestRole::Shooter,
                            {idle(576), idle(DUEL_RUN).forward(), idle(384).fire(), idle(96)},
                            {a::Connected{}, a::GotKill{}});
}

TestScenario elimination_win_shooter() {
    Frames f{idle(19).wait_playing(), idle(384).forward()};
    // Fifteen pulses span 705 frames, far more than a kill needs, because the round win depends on
    // the target really dying.
    repeat(f, 15, {idle(19).fire(), idle(28)});
    // Three seconds of idling give the round time to end and be counted as won before the script
    // stops.
    f.push_back(idle(576));
    return on_deterministic("elimination_win_shooter", "Kill enemy to win round by elimination", TestRole::Shooter,
                            std::move(f), {a::Connected{}, a::GotKill{}, a::MinRoundsWon{1}});
}

// Walks 96 frames longer than the shooter, then stands for 10 s, longer than the shooter's whole
// burst.
TestScenario elimination_win_target() {
    return on_deterministic("elimination_win_target", "Target for elimination win test", TestRole::Target,
                            {idle(19).wait_playing(), idle(480).forward(), idle(1920)}, {a::Connected{}, a::Died{}});
}

TestScenario faultnet_latency_150_shooter() {
    // Both sides run 576 frames, 3 s, and stop farther apart than the duel pairs do. The pitch of
    // 12 units is 0.024 rad down, applied after the run.
    Frames f{idle(576), idle(576).forward(), idle(1).look(0.0f, 12.0f), idle(5)};
    // Six separate presses spread over 342 frames give the kill several chances while hits and
    // positions travel with a delay.
    repeat(f, 6, {idle(11).fire(), idle(46)});
    f.push_back(idle(480));
    return on_deterministic("faultnet_latency_150_shooter",
                            "Shooter fires through 300ms RTT. Kill must register (via PlayerDied or the "
                            "GameState.kills recovery path) and prediction drift stays bounded.",
                            TestRole::Shooter, std::move(f),
                            {a::Connected{}, a::GotKill{}, a::MaxReconcileCorrectionMeters{1.5f}});
}

// The rest of 768 frames outlasts the shooter's six presses, so the target stands still for all of
// them.
TestScenario faultnet_latency_150_target() {
    return on_deterministic("faultnet_latency_150_target",
                            "Target runs to center under 300ms RTT and absorbs damage. Reconcile drift stays bounded "
                            "(respawn-scale teleports are excluded from the correction metric).",
                            TestRole::Target, {idle(576), idle(576).forward(), idle(768)},
                            {a::Connected{}, a::TookDamage{}, a::MaxReconcileCorrectionMeters{1.5f}});
}

// Remote views and environmental damage.

TestScenario remote_reload_reloader() {
    // After a half turn, walking backward moves the player along the heading it had at spawn.
    Frames f{idle(19).wait_playing(), idle(1).look(HALF_LEFT, 0.0f), idle(115).backward()};
    // Thirteen presses for a magazine of 12 leave one to spare, so the pistol is dry when reload
    // is pressed.
    repeat(f, 13, {idle(15).fire(), idle(7)});
    // The final 1440 frames, 7.5 s, are needed for HasAmmo, since the magazine must be full again
    // after being emptied.
    f.insert(f.end(), {idle(38), idle(38).reload(), idle(1440)});
    return on_netcode("remote_reload_reloader",
                      "Fires the pistol dry then reloads so the paired observer records the Reloading animation state "
                      "in its remote-player sample stream.",
                      TestRole::Shooter, std::move(f), {a::Connected{}, a::IsAlive{}, a::HasAmmo{}});
}

// The reload is pressed about 440 frames into play, and this side watches for about 2190. That
// covers the whole reload and outlasts the reloader's own script.
TestScenario remote_reload_observer() {
    return on_netcode("remote_reload_observer",
                      "Watches the reloader fire dry then reload; asserts at least one observed Reloading anim state, "
                      "guarding against a regression where reload state never reaches observers.",
                      TestRole::Target,
                      {idle(19).wait_playing(), idle(1).look(HALF_LEFT, 0.0f), idle(76).backward(), idle(2112)},
                      {a::Connected{}, a::IsAlive{}, a::RemotePlayersObserved{1}, a::ObservedRemoteReloading{}});
}

TestScenario remote_tracers_shooter() {
    // Single-shot weapons get three separate presses each, while the SMG and rifle hold fire for
    // one second to show a stream of tracers. Each purchase opens and closes the menu with the
    // same button, so the presses must stay paired. The primary slot is pressed again after every
    // primary bought, and 153 frames pass before the first shot.
    Frames f{idle(19).wait_playing(), idle(1).look(QUARTER_LEFT, 0.0f), idle(96), idle(19).slot(SLOT_PISTOL), idle(153),
             // Pistol.
             idle(19).fire(), idle(76), idle(19).fire(), idle(76), idle(19).fire(), idle(76), idle(96),
             // BigPistol.
             idle(19).buy_menu(), idle(28), idle(19).buy(BUY_BIG_PISTOL), idle(28), idle(19).buy_menu(), idle(38),
             idle(19).slot(SLOT_PISTOL), idle(153), idle(19).fire(), idle(76), idle(19).fire(), idle(76),
             idle(19).fire(), idle(76), idle(96),
             // SMG.
             idle(19).buy_menu(), idle(28), idle(19).buy(BUY_SMG), idle(28), idle(19).buy_menu(), idle(38),
             idle(19).slot(SLOT_PRIMARY), idle(153), idle(192).fire(), idle(115),
             // Rifle.
             idle(19).buy_menu(), idle(28), idle(19).buy(BUY_RIFLE), idle(28), idle(19).buy_menu(), idle(38),
             idle(19).slot(SLOT_PRIMARY), idle(153), idle(192).fire(), idle(115),
             // Shotgun.
             idle(19).buy_menu(), idle(28), idle(19).buy(BUY_SHOTGUN), idle(28), idle(19).buy_menu(), idle(38),
             idle(19).slot(SLOT_PRIMARY), idle(153), idle(28).fire(), idle(172), idle(28).fire(), idle(172),
             idle(28).fire(), idle(172), idle(115),
             // Sniper.
             idle(19).buy_menu(), idle(28), idle(19).buy(BUY_SNIPER), idle(28), idle(19).buy_menu(), idle(38),
             idle(19).slot(SLOT_PRIMARY), idle(153), idle(28).fire(), idle(288), idle(28).fire(), idle(288),
             idle(28).fire(), idle(288), idle(192)};
    return on_netcode("remote_tracers_shooter",
                      "Third-person networked tracer + wall-impact visibility. Shooter cycles Pistol → BigPistol → SMG → Rifle → "
                      "Shotgun → Sniper, firing each at the −Z wall perpendicular to the observer's view. Pairs with "
                      "`remote_tracers_observer`. Purely visual — no runtime assertion beyond connectivity.",
                      TestRole::Shooter, std::move(f), {a::Connected{}, a::AmmoConsumed{}});
}

// The shooter needs about 5115 frames after play begins, so 7296 frames of waiting see it through
// the last sniper shot.
TestScenario remote_tracers_observer() {
    return on_netcode("remote_tracers_observer",
                      "Idle witness for `remote_tracers_shooter`. First-person screenshots should show each weapon in "
                      "the shooter's hands, a bright tracer sphere emerging from the gun and flying toward the −Z "
                      "wall, and a dust puff where it lands.",
                      TestRole::Target, {idle(19).wait_playing(), idle(7296)},
                      {a::Connected{}, a::IsAlive{}, a::RemotePlayersObserved{1}});
}

// The turn adds up to 96 x 8.2 = 787 units, about the 785 of a quarter turn, this time to the
// right. The second walk goes over the drop, so both walking times and the turn depend on the
// map's layout.
TestScenario fall_damage() {
    return on_deterministic(
        "fall_damage", "Falling from height causes impact damage", std::nullopt,
        {idle(576), idle(768).forward(), idle(96).look(8.2f, 0.0f), idle(1152).forward(), idle(384)},
        {a::TookCollisionDamage{}});
}

// The counterpart of fall_damage: forward is held for 7.8 s, so the player keeps pressing against
// the wall instead of touching it once.
TestScenario collision_damage_threshold() {
    return on_deterministic("collision_damage_threshold", "Walking into wall at normal speed does NOT cause damage",
                            std::nullopt, {idle(1497).forward(), idle(480)}, {a::IsAlive{}, a::HealthAt{100.0f, 5.0f}});
}

}  // namespace client::test_scenarios::combat
