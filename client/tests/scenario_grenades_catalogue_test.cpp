// The kill, ragdoll and grenade families as registered: each row's place,
// map, role, length and payload, and the shared ramp set-up they open with.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/test_scenarios/grenades.hpp"
#include "client/test_scenarios/movement.hpp"
#include "client/tests/support/scenario_catalogue.hpp"

namespace scenario_grenades_catalogue_test {

using client::TestScenario;
using client::test_input::TestRole;
using scenario_catalogue::CatalogueRow;

namespace grenades = client::test_scenarios::grenades;

// Both maps are paths relative to the working folder. They are spelled out here instead of being
// taken from the scenario headers, so a scenario that moves to another map no longer matches its
// row.
constexpr std::string_view DET = "data/maps/_tests/test_deterministic/map_baked.glb";
constexpr std::string_view NET = "data/maps/_tests/test_netcode/map.glb";
constexpr auto SHOOTER = TestRole::Shooter;
constexpr auto TARGET = TestRole::Target;
// Typed as std::nullopt_t so that it converts to an empty optional role; it marks the scripts that
// are registered as neither shooter nor target.
constexpr std::nullopt_t NONE = std::nullopt;

// Fields are filled by position: place, name, map, role, length in ticks, payload, then a flag
// that is false throughout. The place is written out, so grouping the rows by theme does not
// affect it. At 192 ticks a second the shortest length, 1920, is 10 s. Rows 281 and 283 share a
// payload, as do 78 and 183, so the payload does not take in name or place, and a deliberate
// change to frames that such a pair has in common means updating both rows. Both teammate_flash
// rows are shooters, while flash_enemy and flash_victim take opposite roles.
const CatalogueRow kRows[] = {
    // Kills, ragdolls and the spectator killers.
    {105, "ragdoll_launch", NET, SHOOTER, 2309, 0x10ac3e9f0fd94252ull, false},
    {106, "ragdoll_victim", NET, TARGET, 3092, 0x0c415a3316ea8bbcull, false},
    {107, "ragdoll_sniper", NET, SHOOTER, 2519, 0x3f5edd52d66d7ff0ull, false},
    {108, "ragdoll_he", NET, SHOOTER, 2250, 0x667605e0d883833bull, false},
    {109, "ragdoll_wall_thwack", NET, SHOOTER, 3019, 0x044ab1d2709ab0c9ull, false},
    {110, "ragdoll_wall_thwack_target", NET, TARGET, 3091, 0x2425dc19c741792eull, false},
    {174, "knife_kill_attacker", DET, SHOOTER, 2885, 0x9366f41af8380d4aull, false},
    {175, "knife_kill_target", DET, TARGET, 2515, 0x9103596ab4a56ebdull, false},
    {177, "headshot_kill_shooter", DET, SHOOTER, 1920, 0x1dfd4dd6f17f973ull, false},
    {178, "headshot_kill_target", DET, TARGET, 2419, 0xa67611ae6e7ba2dfull, false},
    {179, "kill_reward_shooter", DET, SHOOTER, 2068, 0x160cdaf9d818b39eull, false},
    {180, "kill_reward_target", DET, TARGET, 2419, 0x867a3b17cf43fd85ull, false},
    {185, "damage_assist_victim_of_kill", DET, TARGET, 2205, 0x3900f86c6077cda0ull, false},
    {188, "no_respawn_killer", DET, SHOOTER, 2644, 0xedd7cb39af5d698full, false},
    {191, "fall_death", DET, NONE, 2784, 0x7b4d5c36f73eaeb5ull, false},
    {192, "wall_death", DET, NONE, 3649, 0xb34fd699142fb158ull, false},
    {281, "spec_hud_follow_killer", DET, SHOOTER, 2010, 0x031db1026f130831ull, false},
    {283, "spec_hud_freeroam_killer", DET, SHOOTER, 2010, 0x031db1026f130831ull, false},
    // Flashbangs.
    {78, "flash_enemy", DET, SHOOTER, 1937, 0x834b8d3ee8e3a976ull, false},
    {79, "flash_victim", DET, TARGET, 1920, 0x20aa937ee0cf1f9dull, false},
    {133, "throw_flashbang", DET, NONE, 2033, 0xb464ba44391ccec0ull, false},
    {141, "throw_flashbang_on_ramp", DET, NONE, 1920, 0x6698fe907af39e6bull, false},
    {149, "cook_flash_explode_in_hand", DET, NONE, 1920, 0xdcf060bdf6d433e4ull, false},
    {183, "teammate_flash_thrower", DET, SHOOTER, 1937, 0x834b8d3ee8e3a976ull, false},
    {184, "teammate_flash_victim", DET, SHOOTER, 1920, 0x45d2715bd5cab62dull, false},
    {207, "flash_look_away_victim", DET, TARGET, 5280, 0xe88bcac90d23f1daull, false},
    {208, "flash_look_away_thrower", DET, SHOOTER, 2129, 0xa3727489b509f5dfull, false},
    // HE grenades.
    {41, "warmup_respawn_after_suicide", DET, NONE, 2129, 0xccb61b8573dcae9full, false},
    {142, "throw_he_on_ramp", DET, NONE, 1920, 0xb2859e495dd2861cull, false},
    {144, "throw_he", DET, NONE, 1937, 0x510f7be835adbae2ull, false},
    {145, "shoot_dropped_grenade", DET, NONE, 1953, 0x563c2013c4e7a0daull, false},
    {146, "he_chains_dropped_molotov", DET, NONE, 1934, 0x6c0126b2580ec362ull, false},
    {147, "cook_he_explode_in_hand", DET, NONE, 1920, 0xae19bb9fb3a346bfull, false},
    {148, "die_cooking_he", DET, NONE, 2705, 0xf29ab0a443afec0eull, false},
    {151, "tinnitus_he_feet", DET, NONE, 1920, 0x6f9ef6f60e9f25d7ull, false},
    // Smokes.
    {134, "throw_smoke", DET, NONE, 2033, 0x9e82584eb77614b7ull, false},
    {135, "smoke_lifetime", DET, NONE, 4721, 0x3a111ce4781504daull, false},
    {136, "smoke_walk_into", DET, NONE, 1920, 0xa7beb7b0164bc8e3ull, false},
    {139, "throw_smoke_on_ramp", DET, NONE, 1920, 0xe9dec94d73d2c936ull, false},
    {140, "smoke_air_fuse_snaps_to_ground", DET, NONE, 2878, 0x944b3b5849a6b6e3ull, false},
    {205, "grenade_wall_bounce", DET, NONE, 1920, 0x79e3e3c213a94f23ull, false},
    {206, "grenade_short_throw", DET, NONE, 1920, 0x84fd0ff1bc14a6adull, false},
    {268, "smoke_blocks_shot_shooter", DET, SHOOTER, 1920, 0x68631e4c8781a033ull, false},
    {269, "smoke_blocks_shot_target", DET, TARGET, 1939, 0xb05fadb322066069ull, false},
    // Molotovs.
    {80, "molly_enemy", DET, SHOOTER, 2129, 0x6cf593fa3bc23006ull, false},
    {81, "molly_victim", DET, TARGET, 2035, 0xaabe019e31ee598cull, false},
    {137, "throw_molotov", DET, NONE, 1937, 0xc214ba0d673a81c0ull, false},
    {138, "throw_molotov_split", DET, NONE, 1920, 0x41e6bb8c7e911171ull, false},
    {143, "throw_molotov_off_ramp_top", DET, NONE, 2685, 0x56047782e5aab2b0ull, false},
    {150, "cook_molotov_explode_in_hand", DET, NONE, 1920, 0x69c7caf8410e507bull, false},
};

// The loop walks this table and not the registered scenarios, so a new grenade scenario is covered
// by this test only once it has a row above.
TEST(GrenadeCatalogue, EveryRowBuildsItsScenarioAtItsPlace) {
    for (const CatalogueRow& r : kRows) scenario_catalogue::expect_row(r);
}

// Renders the leading frames as text, so two scripts can be compared with plain vector equality
// and a mismatch prints readable frames. The second bound stops at the end of a short list: five
// frames with a count of 7 give five strings, which then differ in size from a full set-up.
std::vector<std::string> frame_texts(const std::vector<client::test_input::InputFrame>& frames, std::size_t count) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count && i < frames.size(); ++i) out.push_back(client::debug_text(frames[i], false));
    return out;
}

// The ramp throws open with the shared set-up for their own buy slot; the
// split molotov writes the same seven frames out itself.
TEST(GrenadeCatalogue, RampThrowsOpenWithTheRampSetUpForTheirItem) {
    struct Case {
        TestScenario (*make)();
        std::uint8_t buy_slot;
    };
    // Slot 7 goes with the flashbang, 8 with the smoke, 9 with the molotov and 10 with the HE.
    // Slot 9 stands twice because both molotov scripts must open alike, whichever way their frames
    // are produced.
    const Case cases[] = {
        {grenades::throw_flashbang_on_ramp, 7}, {grenades::throw_he_on_ramp, 10},
        {grenades::throw_smoke_on_ramp, 8},     {grenades::throw_molotov_off_ramp_top, 9},
        {grenades::throw_molotov_split, 9},
    };
    for (const Case& c : cases) {
        const TestScenario s = c.make();
        // All cases run in one test body, so the scenario's name is what tells a failing case from
        // the others.
        SCOPED_TRACE(s.name);
        const auto setup = client::test_scenarios::movement::ramp_setup_frames(c.buy_slot);
        // Checked before the comparison because frame_texts cuts both sides to 7: if the set-up
        // grew to 9 frames, its last two would go uncompared and the test would still pass. A
        // failure here ends the whole test, leaving later cases unrun.
        ASSERT_EQ(setup.size(), 7u);
        // Only the opening is compared. What a script does from its eighth frame on is held by its
        // length and payload in kRows.
        EXPECT_EQ(frame_texts(s.frames, 7), frame_texts(setup, 7));
    }
}

}  // namespace scenario_grenades_catalogue_test
