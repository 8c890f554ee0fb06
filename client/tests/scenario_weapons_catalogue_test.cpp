// The weapon, off-hand, paired-damage and remote-view scenarios as the
// registry builds them: position, map, role, length, the exact frames and
// checks, and whether start-up refuses them for being short.
#include <gtest/gtest.h>

#include "client/tests/support/scenario_catalogue.hpp"

namespace scenario_weapons_catalogue_test {

using client::TestRole;
using scenario_catalogue::CatalogueRow;

// The rows name their map by one of these two paths, so a moved or renamed map is corrected here
// once instead of row by row. Both are views of string literals, which live for the whole run, so
// rows can hold them without owning the text.
constexpr std::string_view kDeterministic = "data/maps/_tests/test_deterministic/map_baked.glb";
// Used by the remote_reload, weapon_3p and remote_tracers pairs, positions 89, 90 and 111 to 114.
// The other rows name the deterministic map.
constexpr std::string_view kNetcode = "data/maps/_tests/test_netcode/map.glb";

// Each row is a complete expectation for one registry entry, and the comparing is left to
// expect_row, so this test holds data and a loop. A deliberate change to a script's frames,
// checks, role or map has to be matched by a change to its row, or the test reports the
// difference.
TEST(WeaponScenarioCatalogue, EveryRowBuildsItsScript) {
    // Columns follow the order position, name, map, role, length, a 64-bit value for the script's
    // content, and the start-up refusal. The first row reads: position 20, primary_trade_in,
    // deterministic map, no role, length 1981, not refused. Rows run in ascending position with
    // gaps, such as 20 to 45, because the positions are those of the whole registry. An entry
    // added ahead of a row therefore moves the numbers of the rows after it. std::nullopt marks a
    // script without a role, while two-client scripts come as separate rows, such as 76 and 77,
    // each with its own length.
    const CatalogueRow rows[] = {
        {20, "primary_trade_in", kDeterministic, std::nullopt, 1981, 0x1ab344adeed4babcull, false},
        {45, "cannot_fire_empty", kDeterministic, std::nullopt, 1920, 0xba223fb6180e3cffull, false},
        {46, "dual_load_offhand_fire", kDeterministic, std::nullopt, 2121, 0x80aaba13e7653d7cull, false},
        {47, "offhand_select_stays_single", kDeterministic, std::nullopt, 1945, 0xdb615aeecfcf9d2bull, false},
        {48, "dual_pistols_fire", kDeterministic, std::nullopt, 2102, 0x215204fc94c8923aull, false},
        {49, "drop_gun_tap", kDeterministic, std::nullopt, 1947, 0xe8282bdaf921baa8ull, false},
        {50, "drop_pickup_swap", kDeterministic, std::nullopt, 2033, 0x9c3f4f6c431a2e6cull, false},
        {51, "drop_pickup_grenade", kDeterministic, std::nullopt, 2152, 0xe0ada6d81b9e2a7full, false},
        {52, "auto_pickup_walkover", kDeterministic, std::nullopt, 2158, 0xe5d2d389d0fcfb5dull, false},
        {53, "auto_pickup_grenade", kDeterministic, std::nullopt, 2008, 0x4d788785941b28f9ull, false},
        {54, "dual_toss_reload", kDeterministic, std::nullopt, 2158, 0xfa946fd13af8bde3ull, false},
        {55, "offhand_buy_alt", kDeterministic, std::nullopt, 1980, 0x2397d14772394726ull, false},
        {56, "offhand_buy_knife_out", kDeterministic, std::nullopt, 1920, 0xe47a0d17f224c0a8ull, false},
        {57, "drop_chord_hands", kDeterministic, std::nullopt, 2113, 0x24ffac15cb064f55ull, false},
        {58, "drop_main_keeps_offhand", kDeterministic, std::nullopt, 2277, 0x982a3ac16598a16cull, false},
        {59, "pickup_left_hand", kDeterministic, std::nullopt, 2344, 0x86f1711105245772ull, false},
        {60, "pickup_right_hand", kDeterministic, std::nullopt, 2033, 0x15641904aff0011bull, false},
        {61, "dual_toss_reload_manual", kDeterministic, std::nullopt, 2074, 0x92b9abf1f619e773ull, false},
        {62, "dual_reload_knife_main", kDeterministic, std::nullopt, 2128, 0x3c8c517570d34d81ull, false},
        {63, "offhand_knife_gun", kDeterministic, std::nullopt, 2069, 0x6b614c940c0866feull, false},
        {64, "kamikaze_nade_cook", kDeterministic, std::nullopt, 2210, 0xf8a0bfa959742a9aull, false},
        {65, "dual_he_kamikaze_bhop", kDeterministic, std::nullopt, 2397, 0x96af62d05ece26caull, false},
        {66, "dual_smoke_throw_apart", kDeterministic, std::nullopt, 2018, 0x640857b426212ac9ull, false},
        {67, "death_drops_guns", kDeterministic, std::nullopt, 2322, 0xa9bbfdf4b2299b67ull, false},
        {68, "collision_damage_threshold", kDeterministic, std::nullopt, 1977, 0xd1f13a92ccb22eccull, false},
        {75, "shoot_target", kDeterministic, TestRole::Shooter, 2205, 0xb23d6146adc3cbc4ull, false},
        {76, "headshot_shooter", kDeterministic, TestRole::Shooter, 2019, 0xf65b10be2e9a36f7ull, false},
        {77, "headshot_target", kDeterministic, TestRole::Target, 1920, 0xda509b02be3669b4ull, false},
        {88, "reload_weapon", kDeterministic, std::nullopt, 1992, 0x4b194a4a2fca1fb5ull, false},
        {89, "remote_reload_reloader", kNetcode, TestRole::Shooter, 1937, 0xde7bd59b3eac3442ull, false},
        {90, "remote_reload_observer", kNetcode, TestRole::Target, 2208, 0xe043a6ced8d15d83ull, false},
        {91, "fall_damage", kDeterministic, std::nullopt, 2976, 0x490a5ebf53726b68ull, false},
        {93, "target_stand_still", kDeterministic, TestRole::Target, 2205, 0x9966ffda45564879ull, false},
        {94, "wallbang_test_shooter", kDeterministic, TestRole::Shooter, 2532, 0x6cb49de4b878048cull, false},
        {95, "wallbang_test_target", kDeterministic, TestRole::Target, 2342, 0x877ff8c134d15641ull, false},
        {103, "shotgun_reload_per_shell", kDeterministic, std::nullopt, 1920, 0x8e375200142a7943ull, false},
        {111, "weapon_3p_cycle", kNetcode, TestRole::Shooter, 2990, 0x6ea3d47e70aafaa7ull, false},
        {112, "weapon_3p_observer", kNetcode, TestRole::Target, 4819, 0x295e4d7dc3867507ull, false},
        {113, "remote_tracers_shooter", kNetcode, TestRole::Shooter, 5134, 0x40298e8aa7dc5dd8ull, false},
        {114, "remote_tracers_observer", kNetcode, TestRole::Target, 7315, 0x67c0d13e253b0fd4ull, false},
        {115, "hitbox_leg_shot_shooter", kDeterministic, TestRole::Shooter, 2170, 0xbb5262e35292a69dull, false},
        {116, "hitbox_leg_shot_target", kDeterministic, TestRole::Target, 2015, 0xf080fdaf0ab02c2bull, false},
        {117, "weapon_switch", kDeterministic, std::nullopt, 2016, 0x8e14057f67c8cebdull, false},
        {130, "gun_skins", kDeterministic, std::nullopt, 1965, 0x4fbf64bb4f7e8cb4ull, false},
        {132, "all_weapons", kDeterministic, std::nullopt, 1993, 0x760bffa752e7664cull, false},
        {165, "sniper_zoom", kDeterministic, std::nullopt, 1920, 0xe5bf618b803b0dccull, false},
        {166, "automatic_fire", kDeterministic, std::nullopt, 1920, 0xa3b83178449883cbull, false},
        {172, "elimination_win_shooter", kDeterministic, TestRole::Shooter, 1920, 0x333e3dda52454542ull, false},
        {173, "elimination_win_target", kDeterministic, TestRole::Target, 2419, 0xa67611ae6e7ba2dfull, false},
        {181, "friendly_fire_shooter", kDeterministic, TestRole::Shooter, 2051, 0x7202030d7af6446cull, false},
        {182, "friendly_fire_target", kDeterministic, TestRole::Shooter, 2323, 0x3bdee6347452e3ebull, false},
        {186, "damage_assist_finisher", kDeterministic, TestRole::Shooter, 1920, 0x6914013590fa0a4dull, false},
        {209, "heavy_weapon_speed_cap", kDeterministic, std::nullopt, 1920, 0x7c9e1fbbf877aec7ull, false},
        {210, "knife_speed_uncapped", kDeterministic, std::nullopt, 1920, 0xb4892fb432370abcull, false},
        {219, "faultnet_latency_150_shooter", kDeterministic, TestRole::Shooter, 1980, 0x325ba5135610231aull, false},
        {220, "faultnet_latency_150_target", kDeterministic, TestRole::Target, 1920, 0x6fef3240139d497eull, false},
        {262, "hitbox_chest_shooter", kDeterministic, TestRole::Shooter, 2003, 0xb23187ce4c5267ffull, false},
        {263, "hitbox_chest_target", kDeterministic, TestRole::Target, 1939, 0xe9d264ee9cc1494ull, false},
        {264, "hitbox_stomach_shooter", kDeterministic, TestRole::Shooter, 1920, 0xa07a32a2e1a9c18cull, false},
        {265, "hitbox_stomach_target", kDeterministic, TestRole::Target, 1920, 0x5593fe19c386353aull, false},
        {266, "hitbox_arm_shooter", kDeterministic, TestRole::Shooter, 1920, 0x3cbc68590c947b14ull, false},
        {267, "hitbox_arm_target", kDeterministic, TestRole::Target, 1920, 0x845aa15e5cc72bd8ull, false},
        {270, "ttk_rifle_body_shooter", kDeterministic, TestRole::Shooter, 1920, 0x4a724b98e41d4e54ull, false},
        {271, "ttk_rifle_body_target", kDeterministic, TestRole::Target, 1920, 0x62e41da5d98364adull, false},
        {272, "ttk_pistol_body_shooter", kDeterministic, TestRole::Shooter, 1920, 0x432df04e99a747efull, false},
        {273, "ttk_pistol_body_target", kDeterministic, TestRole::Target, 1920, 0x62e41da5d98364adull, false},    };
    // The rows are independent and go in table order. A fatal assertion inside a called function
    // leaves that function and not this loop, so a mismatch in one row does not hide the rows
    // after it.
    for (const CatalogueRow& r : rows) scenario_catalogue::expect_row(r);
}

// Descriptions are shown to people as they stand, wrong figures included.
TEST(WeaponScenarioCatalogue, DescriptionsKeepTheirWording) {
    // A registry name and the full text expected for it. Both are views of literals, so the table
    // owns no memory.
    struct Case {
        // The key given to find_scenario. It has to match a registered name, and a renamed
        // scenario stops the test at the null check below.
        std::string_view name;
        // Compared whole and byte for byte, so a change in punctuation or spacing counts as a
        // change of wording.
        std::string_view description;
    };
    // Characters outside ASCII are spelled as UTF-8 bytes: E2 89 A5 is the greater-or-equal sign
    // and E2 80 94 the em dash. A hex escape takes in as many hex digits as follow it, so the
    // space after \xA5 matters: without it the digit 2 would become part of the escape. Adjacent
    // literals join with nothing between them, which is why the first description's opening line
    // ends in a space.
    const Case cases[] = {
        {"auto_pickup_walkover",
         "Drop the spawn pistol forward, wait out the self-pickup grace, then walk onto it: the empty pistol slot "
         "refills automatically with no E press."},
        {"ttk_pistol_body_shooter",
         "Default Pistol (50 dmg). Should need \xE2\x89\xA5 2 body hits to kill. Paired target asserts Died."},
        {"damage_assist_finisher", "Solo kill \xE2\x80\x94 verifies resolver credits kill only, never self-assist"},
        {"wallbang_test_shooter", "Rifles a target through a wallbang_100 panel at game (0, 1.5, -40)"},
    };
    // The name is streamed into each assertion because the loop shares the same source lines among
    // its cases, and the line number alone would not tell which scenario failed.
    for (const Case& c : cases) {
        // The lookup goes through the registry by name and not by position, so this test is
        // unaffected when entries move.
        const client::ScenarioEntry* e = client::test_scenarios::find_scenario(c.name);
        // Fatal, because the pointer is dereferenced next. It leaves the test, so the cases after
        // a missing name are not run.
        ASSERT_NE(e, nullptr) << c.name;
        // The entry holds a maker and not a finished scenario. Calling an empty one would crash
        // the test program, so it is checked first.
        ASSERT_NE(e->make, nullptr) << c.name;
        // The scenario is built here, and the temporary lasts until the end of the comparison, so
        // its description can be read in place. A mismatch is not fatal and the remaining cases
        // still run.
        EXPECT_EQ(e->make().description, c.description) << c.name;
    }
}

}  // namespace scenario_weapons_catalogue_test
