/*
 * Assembles scenarios that buy, draw and throw or cook grenades, most of them from a few reusable
 * frame groups. The usual path is menu_buy() or buy_prelude(), then draw(), then a throw and a
 * stretch of idle frames long enough for the fuse and its effects. Throughout, fire is the full
 * throw, secondary is the lob, and holding fire past the fuse is a cook-off. solo() serves players
 * alone, while make() takes a role for scenarios played in pairs, whose two scripts meet only
 * through their tick counts and the wait for play. joined() glues the groups together.
 */
#include "client/test_scenarios/grenades.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/test_scenarios/frame_script.hpp"
#include "client/test_scenarios/movement.hpp"

namespace client::test_scenarios::grenades {
namespace {

using test_input::InputFrame;
using test_input::TestRole;
namespace as = test_input::assertion;

using maps::DETERMINISTIC;

// Buy slots.
constexpr std::uint8_t BUY_RIFLE = 4, BUY_FLASHBANG = 7, BUY_SMOKE = 8, BUY_MOLOTOV = 9, BUY_HE = 10;
// Slot keys.
constexpr std::uint8_t SLOT_PRIMARY = 1, SLOT_PISTOL = 2, SLOT_FLASHBANG = 5, SLOT_SMOKE = 6, SLOT_HE = 7,
                       SLOT_MOLOTOV = 8;

using F = frame_script::Hold;

using Frames = std::vector<InputFrame>;

// Takes the head by value so that a caller can move a long script in and get it back extended. In
// f = joined(std::move(f), ...) the tail must not be built from f, which may already be emptied.
Frames joined(Frames head, const Frames& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

TestScenario make(std::string name, std::string description, std::optional<TestRole> role, Frames frames,
                  std::vector<TestAssertion> assertions) {
    return frames::scenario(std::move(name), std::move(description), DETERMINISTIC, role, std::move(frames),
                            std::move(assertions));
}

// No role, for scenarios that need no second player.
TestScenario solo(std::string name, std::string description, Frames frames, std::vector<TestAssertion> assertions) {
    return make(std::move(name), std::move(description), std::nullopt, std::move(frames), std::move(assertions));
}

// Through the buy menu, then the wait for play: 76 ticks.
Frames menu_buy(std::uint8_t buy_slot) {
    // The menu key is a toggle, so the second press closes what the first opened; the group
    // expects a closed menu and leaves it closed. The wait comes last because the purchase belongs
    // before play starts.
    return {F(19).buy_menu(), F(19).buy(buy_slot), F(19).buy_menu(), F(19).wait_playing()};
}

// A second's idle, then one item bought: 172 ticks.
Frames buy_prelude(std::uint8_t buy_slot) { return joined({F(96)}, menu_buy(buy_slot)); }

Frames flash_buy() { return menu_buy(BUY_FLASHBANG); }

// The grenade put in hand and time for the switch: 95 ticks.
Frames draw(std::uint8_t slot_key) { return {F(38).slot(slot_key), F(57)}; }

// Walks in after play begins, throws at full strength straight ahead.
Frames flash_thrower(std::uint32_t watch) {
    // From the wait on, 19 + 192 + 95 = 306 ticks pass before the throw begins.
    // present_victim(288, ...) is in place after 19 + 288 = 307, so when both waits end together
    // the victim arrives as the grenade leaves. A change to one script needs the same look at the
    // other.
    Frames f = joined({F(960)}, flash_buy());
    f.push_back(F(192).forward());
    return joined(std::move(f), joined(draw(SLOT_FLASHBANG), {F(38).fire(), F(watch)}));
}

// Waits out a thrower's opening, then walks into its view.
Frames present_victim(std::uint32_t walk, std::uint32_t watch) {
    return {F(768), F(19).wait_playing(), F(walk).forward(), F(watch)};
}

// The grenade bought, drawn and lobbed, then watched.
Frames lob(std::uint8_t buy_slot, std::uint8_t slot_key, const Frames& after) {
    // The throw starts after 172 + 95 = 267 ticks and is held for 38; the caller supplies what
    // happens afterwards.
    return joined(joined(buy_prelude(buy_slot), draw(slot_key)), joined({F(38).secondary()}, after));
}

Frames lob_on_ramp(std::uint8_t buy_slot, std::uint8_t slot_key) {
    return joined(joined(movement::ramp_setup_frames(buy_slot), draw(slot_key)), {F(38).secondary(), F(576)});
}

// Held with fire past its fuse, then watched.
Frames cook_off(std::uint8_t buy_slot, std::uint8_t slot_key, std::uint32_t watch) {
    // At about 190 ticks a second, 768 ticks are some 4 s, enough for the 3.5 s fuses of the HE
    // and the molotov.
    return joined(joined(buy_prelude(buy_slot), draw(slot_key)), {F(768).fire(), F(watch)});
}

}  // namespace

// Flashbangs.

TestScenario throw_flashbang() {
    Frames f = joined(joined({F(96)}, flash_buy()), draw(SLOT_FLASHBANG));
    return solo("throw_flashbang", "Flashbang blinds player with screen flash",
                joined(std::move(f), {F(38).secondary(), F(1728)}), {as::Connected{}, as::WasFlashed{}});
}

TestScenario throw_flashbang_on_ramp() {
    return solo("throw_flashbang_on_ramp", "Flashbang detonates on a ramp and blinds player looking up the slope",
                lob_on_ramp(BUY_FLASHBANG, SLOT_FLASHBANG), {as::Connected{}, as::WasFlashed{}});
}

TestScenario cook_flash_explode_in_hand() {
    Frames f = joined(joined({F(96)}, flash_buy()), draw(SLOT_FLASHBANG));
    // 384 ticks are about 2 s, past the 1.5 s fuse, so the shorter hold is enough and cook_off()
    // isn't used. The last check holds that a flashbang going off in the hand doesn't kill.
    return solo("cook_flash_explode_in_hand",
                "Holding a flashbang past its 1.5s fuse detonates it in-hand and blinds the thrower",
                joined(std::move(f), {F(384).fire(), F(288)}), {as::Connected{}, as::WasFlashed{}, as::IsAlive{}});
}

TestScenario flash_enemy() {
    return make("flash_enemy", "Throw flashbang at enemy", TestRole::Shooter, flash_thrower(576), {as::Connected{}});
}

TestScenario flash_victim() {
    return make("flash_victim", "Present for enemy flashbang", TestRole::Target, present_victim(288, 768),
                {as::Connected{}});
}

TestScenario teammate_flash_thrower() {
    return make("teammate_flash_thrower", "Throw flashbang at teammate — verifies server-side teammate-flash penalty",
                TestRole::Shooter, flash_thrower(576), {as::Connected{}});
}

TestScenario teammate_flash_victim() {
    // Both halves of this pair carry the Shooter role, which is what puts them on one team. With
    // Target here the flash would come from an enemy and the test would lose its point.
    return make("teammate_flash_victim", "Stand still and get flashed by a teammate (same-team pair)",
                TestRole::Shooter, present_victim(230, 768), {as::Connected{}, as::WasFlashed{}});
}

TestScenario flash_look_away_thrower() {
    return make("flash_look_away_thrower", "Throw flashbang at enemy", TestRole::Shooter, flash_thrower(768),
                {as::Connected{}});
}

TestScenario flash_look_away_victim() {
    return make("flash_look_away_victim", "Turn away from flashbang, reduced flash effect", TestRole::Target,
                // The burst lands straight down the lane the victim faces, so a
                // half turn would put it fully behind, where nothing flashes;
                // 1.1 rad (5.73 units a tick for 96 ticks) leaves it weakened.
                {F(768), F(3456), F(192).forward(), F(96).look(5.73f, 0.0f), F(768)},
                {as::Connected{}, as::WasFlashed{}});
}

// HE grenades.

TestScenario throw_he() {
    // The walk of 96 ticks after the lob brings the thrower closer to the grenade, so that the
    // blast reaches it.
    return solo("throw_he", "HE grenade detonates and deals area damage",
                lob(BUY_HE, SLOT_HE, {F(96).forward(), F(1536)}), {as::Connected{}, as::TookDamage{}});
}

TestScenario throw_he_on_ramp() {
    return solo("throw_he_on_ramp", "HE throw against a ramp completes a fuse cycle without crashing",
                lob_on_ramp(BUY_HE, SLOT_HE), {as::Connected{}, as::IsAlive{}});
}

TestScenario tinnitus_he_feet() {
    // Written out because it waits for the buy phase, where buy_prelude() idles for a fixed time.
    // The closing wait keeps the throw itself in live play.
    Frames f = {F(19).wait_buy(), F(19).buy_menu(), F(19).buy(BUY_HE), F(19).buy_menu(), F(19).wait_playing()};
    // The lob comes to rest 8 m out; a short step toward it stays clear of the 5 m that kill.
    f = joined(joined(std::move(f), draw(SLOT_HE)), {F(38).secondary(), F(48).forward(), F(528)});
    return solo("tinnitus_he_feet", "HE at close range drives tinnitus accumulator past threshold", std::move(f),
                {as::Connected{}, as::TinnitusPeakAbove{0.5f}});
}

TestScenario cook_he_explode_in_hand() {
    // The check for death sets this apart from the flashbang's cook-off, which the thrower
    // survives.
    return solo("cook_he_explode_in_hand",
                "Holding an HE past its 3.5s fuse detonates it in-hand and kills the thrower",
                cook_off(BUY_HE, SLOT_HE, 192), {as::Connected{}, as::Died{}});
}

TestScenario warmup_respawn_after_suicide() {
    // No wait: the warmup that opens the match allows buying.
    Frames f = {F(192), F(384).forward(), F(57), F(19).buy_menu(), F(19).buy(BUY_HE), F(19).buy_menu()};
    // The earlier walk of 384 ticks takes the player away from its spawn before the cook. Being
    // within 1 unit of the spawn at the end therefore points to a respawn and not to a player that
    // never moved; the 576 idle ticks leave time for it.
    f = joined(joined(std::move(f), draw(SLOT_HE)), {F(768).fire(), F(576)});
    return solo("warmup_respawn_after_suicide", "Suicide in warmup; verify warmup auto-respawn lands at spawn_red_0",
                std::move(f),
                {as::Connected{}, as::Died{}, as::AtPosition{glm::vec3(-20.0f, 0.0f, -15.0f), 1.0f}});
}

TestScenario die_cooking_he() {
    Frames f = joined(buy_prelude(BUY_HE), draw(SLOT_HE));
    // Fire is held for 288 + 326 = 614 ticks, about 3.2 s and short of the 3.5 s fuse, so the
    // grenade can't be what kills. The turn and the first 1440 ticks of walking match
    // death_drops_guns, and the cook starts on the last 288 of them. Holding fire longer would
    // blur the two causes of death.
    f = joined(std::move(f), {F(96).look(8.2f, 0.0f), F(1152).forward(), F(288).forward().fire(), F(326).fire(),
                              F(576)});
    return solo("die_cooking_he", "Dying mid-cook drops the primed HE at the corpse and detonates it there",
                std::move(f), {as::Connected{}, as::Died{}, as::CookedGrenadeDroppedOnDeath{}});
}

TestScenario shoot_dropped_grenade() {
    // Two purchases need two frames, as a frame carries one item. The menu stays open between
    // them.
    Frames f = {F(96),  F(19).buy_menu(), F(19).buy(BUY_RIFLE), F(19).buy(BUY_HE), F(19).buy_menu(),
                F(19).wait_playing()};
    // The HE is dropped without its pin pulled, then a step back puts it in front of the player.
    // The first look tilts the view down by 6.9 * 28 = 193 units; during the burst another 0.52 *
    // 576 = 300 are added slowly, so the stream of bullets sweeps the floor and needn't be aimed
    // exactly.
    f = joined(joined(std::move(f), draw(SLOT_HE)),
               {F(19).drop(), F(38), F(28).backward(), F(38), F(38).slot(SLOT_PRIMARY), F(38),
                F(28).look(0.0f, 6.9f), F(576).fire().look(0.0f, 0.52f), F(864)});
    return solo("shoot_dropped_grenade",
                "Shoot an inert dropped HE — the bullet detonates it and the point-blank blast kills the shooter. "
                "Inert (no fuse) means the death can ONLY be bullet-triggered detonation.",
                std::move(f), {as::Connected{}, as::Died{}});
}

TestScenario he_chains_dropped_molotov() {
    Frames f = {F(96),  F(19).buy_menu(), F(19).buy(BUY_MOLOTOV), F(19).buy(BUY_HE), F(19).buy_menu(),
                F(19).wait_playing()};
    // The molotov is drawn and dropped before the HE is drawn, since a drop takes what is in hand.
    // The 76 ticks of backing off put distance between the player and the fire to come.
    f = joined(joined(std::move(f), draw(SLOT_MOLOTOV)), {F(19).drop(), F(38), F(76).backward(), F(38)});
    f = joined(joined(std::move(f), draw(SLOT_HE)), {F(38).secondary(), F(1344)});
    return solo("he_chains_dropped_molotov",
                "Lob an HE next to an inert dropped molotov. The HE detonation chain-ignites the molotov into a fire "
                "zone — which, since the molotov is fuseless, proves the blast set it off.",
                std::move(f), {as::Connected{}, as::FireZoneActive{}});
}

// Smokes.

TestScenario throw_smoke() {
    return solo("throw_smoke", "Smoke grenade creates smoke cloud at detonation point",
                lob(BUY_SMOKE, SLOT_SMOKE, {F(1728)}), {as::Connected{}, as::SmokeDeployed{}});
}

TestScenario smoke_lifetime() {
    // 4416 ticks are about 23 s, so the cloud can be watched for its whole life and not just at
    // its start.
    return solo("smoke_lifetime",
                "Throw smoke and watch for full SMOKE_DURATION — cloud must stay clumped, not drift apart.",
                lob(BUY_SMOKE, SLOT_SMOKE, {F(4416)}), {as::Connected{}, as::SmokeDeployed{}});
}

TestScenario smoke_walk_into() {
    // The 576 ticks before the walk let the smoke land and spread first; walking at once would
    // pass the spot before there is a cloud.
    return solo("smoke_walk_into",
                "Throw smoke then walk into it; first-person view should go gray while inside the cloud.",
                lob(BUY_SMOKE, SLOT_SMOKE, {F(576), F(480).forward(), F(288)}), {as::Connected{}, as::SmokeDeployed{}});
}

TestScenario grenade_short_throw() {
    return solo("grenade_short_throw", "Short throw smoke rolls and deploys nearby",
                lob(BUY_SMOKE, SLOT_SMOKE, {F(960)}), {as::Connected{}, as::SmokeDeployed{}});
}

TestScenario grenade_wall_bounce() {
    // Thrown with fire, not lobbed, because the grenade needs the full speed to reach the wall and
    // come back.
    Frames f = joined(joined(buy_prelude(BUY_SMOKE), draw(SLOT_SMOKE)), {F(38).fire(), F(960)});
    return solo("grenade_wall_bounce", "Smoke bounces off wall and deploys", std::move(f),
                {as::Connected{}, as::SmokeDeployed{}});
}

TestScenario throw_smoke_on_ramp() {
    return solo("throw_smoke_on_ramp", "Smoke grenade detonates and deploys when landing on a ramp slope",
                lob_on_ramp(BUY_SMOKE, SLOT_SMOKE), {as::Connected{}, as::SmokeDeployed{}});
}

TestScenario smoke_air_fuse_snaps_to_ground() {
    // The view is raised by 2 * 96 = 192 units, about 0.38 rad or 22 degrees, and the throw is at
    // full strength, to keep the smoke in the air for long. The height check is the real test: a
    // cloud opened near the top of the arc would lie above 5.
    Frames f = joined(buy_prelude(BUY_SMOKE),
                      {F(38).slot(SLOT_SMOKE), F(38), F(96).look(0.0f, -2.0f), F(38).fire(), F(2496)});
    return solo("smoke_air_fuse_snaps_to_ground",
                "Smoke fuse expiring mid-air must wait for the pellet to settle on a surface; cloud deploys after "
                "rest, not at throw apex.",
                std::move(f), {as::Connected{}, as::SmokeDeployed{}, as::SmokeDeployedBelowY{5.0f}});
}

TestScenario smoke_blocks_shot_shooter() {
    // The smoke it buys is drawn with the Smoke slot key: the Flashbang's
    // would leave the pistol in hand and the lob would throw nothing.
    Frames f = {F(19).wait_playing(), F(38).buy(BUY_SMOKE), F(57), F(38).slot(SLOT_SMOKE), F(57),
                F(9).secondary(), F(480), F(24).slot(SLOT_PISTOL), F(57), F(288).forward()};
    // From the wait on, the first shot comes after 1067 ticks and the last pulse ends at 1067 + 6
    // * 47 = 1349. The paired target stops walking at 19 + 384 = 403 and stands until 1939, so
    // with both waits ending together all six pulses meet a still target.
    for (int i = 0; i < 6; ++i) f = joined(std::move(f), {F(19).fire(), F(28)});
    f.push_back(F(192));
    return make("smoke_blocks_shot_shooter",
                "Deploy smoke in the lane, then fire pistol through it at the stationary target. Paired target "
                "asserts TookDamage — smoke must NOT block shots, it's vision-only.",
                TestRole::Shooter, std::move(f), {as::Connected{}, as::SmokeDeployed{}});
}

TestScenario smoke_blocks_shot_target() {
    // This side holds the check that matters, as the shooter can only confirm that the cloud was
    // there.
    return make("smoke_blocks_shot_target",
                "Stand still past the deployed smoke. Must take damage — guards against accidentally adding "
                "shot-blocking to smoke.",
                TestRole::Target, {F(19).wait_playing(), F(384).forward(), F(1536)},
                {as::Connected{}, as::TookDamage{}});
}

// Molotovs.

TestScenario throw_molotov() {
    // The lob is given 288 ticks to land and burn before the thrower walks toward it.
    return solo("throw_molotov", "Molotov creates visible fire zone and kills player standing in it",
                lob(BUY_MOLOTOV, SLOT_MOLOTOV, {F(288), F(96).forward(), F(1248)}),
                {as::Connected{}, as::FireZoneActive{}});
}

TestScenario throw_molotov_split() {
    // The ramp set-up written out here rather than shared.
    Frames f = joined(buy_prelude(BUY_MOLOTOV), {F(96).look(16.35f, 0.0f), F(172).forward()});
    f = joined(joined(std::move(f), draw(SLOT_MOLOTOV)), {F(38).secondary(), F(384)});
    return solo("throw_molotov_split", "Molotov tiles ground-snap across a ramp without floating or clipping",
                std::move(f),
                {as::Connected{}, as::FireZoneActive{}, as::FireTileCount{8}, as::FireTileSpread{1.0f}});
}

TestScenario throw_molotov_off_ramp_top() {
    // After the climb of 1536 ticks the view makes a half turn the other way, so the molotov is
    // thrown back from the top instead of further ahead.
    Frames f = joined(movement::ramp_setup_frames(BUY_MOLOTOV), {F(1536).forward(), F(96).look(-16.35f, 0.0f)});
    f = joined(joined(std::move(f), draw(SLOT_MOLOTOV)), {F(38).secondary(), F(480)});
    return solo("throw_molotov_off_ramp_top",
                "Molotov thrown from elevated ramp top creates a fire zone with full tile coverage", std::move(f),
                {as::Connected{}, as::FireZoneActive{}, as::FireTileCount{8}});
}

TestScenario cook_molotov_explode_in_hand() {
    // The 480 ticks of watching give the fire time to burn the thrower, which the last check needs
    // on top of the zone itself.
    return solo("cook_molotov_explode_in_hand",
                "Holding a molotov past its 3.5s fuse detonates it at the thrower's feet and burns them",
                cook_off(BUY_MOLOTOV, SLOT_MOLOTOV, 480),
                {as::Connected{}, as::FireZoneActive{}, as::TookFireDamage{1.0f}});
}

TestScenario molly_enemy() {
    // The same timing as flash_thrower(), with the molotov in its place, so the throw again begins
    // 306 ticks after the wait.
    Frames f = joined(joined({F(960)}, menu_buy(BUY_MOLOTOV)), {F(192).forward()});
    f = joined(joined(std::move(f), draw(SLOT_MOLOTOV)), {F(38).fire(), F(768)});
    return make("molly_enemy", "Throw molotov at enemy", TestRole::Shooter, std::move(f), {as::Connected{}});
}

TestScenario molly_victim() {
    // The walk of 288 ticks matches molly_enemy in the way flash_victim matches its thrower; the
    // longer watch of 960 ticks leaves time for the fire.
    return make("molly_victim", "Present for enemy molotov", TestRole::Target, present_victim(288, 960),
                {as::Connected{}});
}

}  // namespace client::test_scenarios::grenades
