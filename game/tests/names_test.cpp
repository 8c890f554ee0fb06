/*
 * Pins down three text and geometry rules of the protocol with tables of inputs and exact results:
 * cleaning a player name, deciding whether a defuser is near enough and turned to the bomb, and
 * building kill feed lines. The feed tests append text step by step to one message and then check
 * that the recorded ranges still point at the names. The tests share no state, so the cases can be
 * reordered or extended freely.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "game/protocol/names.hpp"

namespace game::protocol::messages {
namespace names_test {

TEST(PlayerNames, SanitizeKeepsTheAllowedAsciiCutsAndTrims) {
    struct Case {
        std::string in;
        std::string out;
    };
    // In the first case the four accented letters and the exclamation marks go, which leaves "
    // ncd Bob "; trimming then gives "ncd Bob". A name with nothing left becomes "Player". Inner
    // spaces stay as they are, even two in a row.
    Case cases[] = {
        {"  \u00dcn\u00efc\u00f8d\u00e9 Bob!! ", "ncd Bob"},
        {std::string(40, 'a'), std::string(32, 'a')},
        {std::string(40, ' '), "Player"},
        {"", "Player"},
        {"\U0001F600!?", "Player"},
        {"a\tb", "ab"},
        {"x - y_z", "x - y_z"},
        {"A  B", "A  B"},
        // The cut comes before the trim: leading spaces count toward 32.
        {std::string(30, ' ') + "abcdef", "ab"},
        {"0123456789", "0123456789"},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_player_name(c.in), c.out) << '"' << c.in << '"';
}

TEST(DefuseGeometry, ReachAndFacing) {
    const float pi = std::numbers::pi_v<float>;
    struct Case {
        const char* what;
        WorldPos defuser;
        float yaw;
        WorldPos bomb;
        bool within;
    };
    // Both limits are strict: exactly 1.5 m is too far, and exactly sideways is not facing.
    // Distance is measured in three dimensions, so 1.4 up and 0.6 ahead gives sqrt(1.96 + 0.36),
    // about 1.52, and fails. Straight above the bomb there is no horizontal direction to compare,
    // so yaw is ignored.
    Case cases[] = {
        {"1.49 m ahead", {0, 0, 0}, 0.0f, {0, 0, 1.49f}, true},
        {"1.5 m ahead", {0, 0, 0}, 0.0f, {0, 0, 1.5f}, false},
        {"1.0 m behind", {0, 0, 0}, 0.0f, {0, 0, -1.0f}, false},
        {"exactly to the side", {0, 0, 0}, 0.0f, {1.0f, 0, 0}, false},
        {"yaw turns towards +x", {0, 0, 0}, pi / 2, {1.0f, 0, 0}, true},
        {"on the bomb, facing away", {2.0f, 1.0f, 3.0f}, pi, {2.0f, 0.0f, 3.0f}, true},
        {"height counts toward reach", {0, 1.4f, 0}, 0.0f, {0, 0, 0.6f}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_within_defuse_geometry(c.defuser, c.yaw, c.bomb), c.within) << c.what;
}

TEST(KillFeed, RangesCountCharactersNotBytes) {
    KillFeedMessage m;
    push_killer_head(m, std::string("Ann"), "", {"Bo", "Cy"}, std::string("Di"));
    EXPECT_EQ(m.text, "Ann + Bo + Cy + Di (flash)");
    // Ranges are half-open and leave out the " + " separators: "Ann" ends at 3, so "Bo" starts at
    // 6. The "(flash)" mark lies outside the last range.
    EXPECT_EQ(m.killer_ranges, (std::vector<CharRange>{{0, 3}, {6, 8}, {11, 13}, {16, 18}}));
    EXPECT_TRUE(m.victim_ranges.empty());

    KillFeedMessage unicode;
    // "Zoë" is three characters but four bytes in UTF-8, so a byte count would put the victim at 7
    // instead of 6.
    unicode.killer_name("Zo\u00eb");
    unicode.text += " > ";
    unicode.victim_name("\u00c5sa");
    EXPECT_EQ(unicode.killer_ranges, (std::vector<CharRange>{{0, 3}}));
    EXPECT_EQ(unicode.victim_ranges, (std::vector<CharRange>{{6, 9}}));

    KillFeedMessage team_kill;
    push_killer_head(team_kill, std::string("\u00d8ystein"), " (Team kill)", {}, std::nullopt);
    EXPECT_EQ(team_kill.text, "\u00d8ystein (Team kill)");
    EXPECT_EQ(team_kill.killer_ranges, (std::vector<CharRange>{{0, 7}}));

    KillFeedMessage nobody;
    // Without a killer the head is just "?" and the suffix; the assistants and the flasher are
    // left out, and no range is recorded.
    push_killer_head(nobody, std::nullopt, " (Team kill)", {"Bo"}, std::string("Di"));
    EXPECT_EQ(nobody.text, "? (Team kill)");
    EXPECT_TRUE(nobody.killer_ranges.empty());
}

TEST(KillFeed, WeaponTextOfEveryKillType) {
    struct Case {
        KillType kill;
        const char* text;
    };
    // An index outside the known weapons or grenades gives "?" rather than failing, and a headshot
    // still adds its " HS".
    Case cases[] = {
        {KillType::Weapon{5, true}, "Rifle HS"},
        {KillType::Weapon{0, false}, "Knife"},
        {KillType::Weapon{11, false}, "Bomb"},
        {KillType::Weapon{200, false}, "?"},
        {KillType::Weapon{12, true}, "? HS"},
        {KillType::Grenade{10}, "HE Grenade"},
        {KillType::Grenade{7}, "Flashbang"},
        {KillType::Grenade{255}, "?"},
        {KillType::PlayerCollision{}, "Collision"},
        {KillType::Bomb{}, "Bomb"},
        {KillType::FallDamage{}, "Fall"},
        {KillType::WallCollision{}, "Wall"},
        {KillType::KillZone{}, "KillZone"},
        {KillType::TeamSwitch{}, "TeamSwitch"},
        {KillType::Disconnect{}, "Disconnect"},
        {KillType::Unknown{}, "Unknown"},
    };
    for (const auto& c : cases) EXPECT_EQ(get_kill_type_weapon_name(c.kill), c.text) << c.text;
}

}  // namespace
}  // namespace game::protocol::messages
