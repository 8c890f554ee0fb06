/*
 * Checks that buy codes 2 to 10 and their weapon kinds map to each other in both directions, and
 * that other codes and kinds give nullopt.
 */
#include "game/weapon/buy_codes.hpp"

#include <gtest/gtest.h>

namespace game::weapon {
namespace {

TEST(BuyCodes, TableBothWays) {
    struct Case {
        std::uint8_t code;
        WeaponType kind;
    };
    const Case cases[] = {
        {2, WeaponType::BigPistol}, {3, WeaponType::SMG},       {4, WeaponType::Rifle},
        {5, WeaponType::Sniper},    {6, WeaponType::Shotgun},   {7, WeaponType::Flashbang},
        {8, WeaponType::Smoke},     {9, WeaponType::Molotov},   {10, WeaponType::HE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kind_of_buy_code(c.code), c.kind) << int(c.code);
        EXPECT_EQ(buy_code_of(c.kind), c.code) << int(c.code);
    }
    // 1 and 11 sit just outside the valid range and 0 and 255 are the ends of the byte, so a bound
    // that is off by one shows here.
    for (std::uint8_t code : {0, 1, 11, 255}) EXPECT_EQ(kind_of_buy_code(code), std::nullopt) << int(code);
    for (WeaponType kind : {WeaponType::Knife, WeaponType::Pistol, WeaponType::Bomb})
        EXPECT_EQ(buy_code_of(kind), std::nullopt);
}

}  // namespace
}  // namespace game::weapon
