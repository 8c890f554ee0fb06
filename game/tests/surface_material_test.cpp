/*
 * Checks how the names of scene nodes and meshes carry game data: a surface material given by a
 * prefix word, a wallbang softness given by a number, and a numeric suffix that is stripped off. A
 * name without a tag gives an empty optional, while a malformed softness stops with a fatal
 * message. These messages are compared in full, so any rewording has to be made here too.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "foundation/log/fatal.hpp"
#include "game/scene_loader.hpp"
#include "game/surface_material.hpp"

namespace surface_material_test {

using game::SurfaceMaterial;

// The stop text of parsing the name, or empty.
std::string softness_stop(const std::string& name) {
    // Must be alive before the parse call: while it is in scope a fatal stop arrives as
    // FatalError, which the catch below turns into text.
    quarn::ScopedFatalThrow throws;
    try {
        game::scene_loader::parse_wallbang_softness(name);
    } catch (const quarn::FatalError& e) {
        return e.what();
    }
    // Reached when parsing didn't stop, so a bad name that is accepted shows up as an empty string
    // against the expected message.
    return {};
}

TEST(SurfaceMaterialTag, ReadsThePrefixWordOfTheWholeLowerCasedName) {
    struct Case {
        const char* name;
        std::optional<SurfaceMaterial> tag;
    };
    // The tag must open the name, so box_material_wood has none. The word after the prefix has to
    // match whole: wood is a tag and woods isn't, and a double underscore leaves an empty word.
    // What follows the tag word is ignored, including a softness.
    const Case cases[] = {
        {"material_wood_box.001", SurfaceMaterial::Wood},
        {"Material_METAL", SurfaceMaterial::Metal},
        {"material_grass.002", SurfaceMaterial::Grass},
        {"MATERIAL_CARPET_rug", SurfaceMaterial::Carpet},
        {"material_Carpet", SurfaceMaterial::Carpet},
        {"material_mud", SurfaceMaterial::Mud},
        {"material_cardboard_stack_wallbang_400", SurfaceMaterial::Cardboard},
        {"material_concrete", SurfaceMaterial::Concrete},
        {"material_", std::nullopt},
        {"materia", std::nullopt},
        {"material_woods_box", std::nullopt},
        {"material__box", std::nullopt},
        {"box_material_wood", std::nullopt},
        {"material_wööd", std::nullopt},
        // Non-ASCII capitals fold too, and only the tag word must be known.
        {"MATERIAL_TILE_ÄRMEL", SurfaceMaterial::Tile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.tag, game::surface_material::tag_from_node_name(c.name));
    }
}

TEST(SurfaceMaterialTag, NamesFollowTheTagOrder) {
    std::string joined;
    for (SurfaceMaterial tag : game::surface_material::all_tags())
        joined += std::string(game::surface_material::tag_name(tag)) + " ";
    // The joined text pins the names, their order and their number at once.
    EXPECT_EQ("concrete dirt wood glass metal steel tile carpet sand mud grass foliage cardboard ", joined);
    // Cardboard is the last of 13 tags counted from 0; with the text above, this ties the list to
    // the enum values.
    EXPECT_EQ(12, static_cast<int>(SurfaceMaterial::Cardboard));
}

TEST(SurfaceMaterialSoftness, ReadsTheFirstTokenAfterStrippingTheSuffix) {
    struct Case {
        const char* name;
        std::optional<std::uint16_t> softness;
    };
    // The number runs from after wallbang_ to the next underscore or the end, once a suffix such
    // as .001 is gone. Leading zeros and a plus sign are allowed, and the first of two markers
    // wins. Without the trailing underscore, wallbang is an ordinary word.
    const Case cases[] = {
        {"Wallbang_400", 400},
        {"wallbang_0400", 400},
        {"wallbang_9999", 9999},
        {"wallbang_+15", 15},
        {"wall_wallbang_50_wood", 50},
        {"wallbang_50.001", 50},
        {"material_wood_door_wallbang_50", 50},
        {"wallbang_30_wallbang_60", 30},
        {"material_wood_box", std::nullopt},
        {"wallbang", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.softness, game::scene_loader::parse_wallbang_softness(c.name));
    }
}

TEST(SurfaceMaterialSoftness, MalformedTokensStopWithTheirMessages) {
    // Starts with the closing quote because each case puts the mesh name in front of it.
    const std::string empty_tail =
        "' has empty softness token after 'wallbang_'. Use 'wallbang_<N>' anywhere in the mesh name, where N is "
        "1-9999 (e.g. wallbang_50, wallbang_15, wallbang_400).";
    const std::string common =
        ". Common values: 15 (concrete), 30 (brick), 50 (wood door), 75 (drywall), 100 (plywood), 200 (sheet metal), "
        "400 (cardboard / curtain).";
    struct Case {
        const char* name;
        std::string text;
    };
    // 10000 fits in 16 bits and fails the range check, while 70000 is above 65535 and already
    // fails as a number, so their texts differ. For wallbang_0.002 the suffix goes first, leaving
    // 0. Messages quote the mesh name as given but the token in lower case, so Wallbang_X reports
    // 'x'.
    const Case cases[] = {
        {"wallbang__15", "FATAL: wallbang mesh 'wallbang__15" + empty_tail},
        {"Door_Wallbang_", "FATAL: wallbang mesh 'Door_Wallbang_" + empty_tail},
        {"wallbang_10000", "FATAL: wallbang mesh 'wallbang_10000': softness 10000 out of range [1, 9999]."},
        {"wallbang_0.002", "FATAL: wallbang mesh 'wallbang_0.002': softness 0 out of range [1, 9999]."},
        {"wallbang_70000",
         "FATAL: wallbang mesh 'wallbang_70000': could not parse '70000' as integer softness 1-9999: number too large "
         "to fit in target type" +
             common},
        {"wallbang_-15",
         "FATAL: wallbang mesh 'wallbang_-15': could not parse '-15' as integer softness 1-9999: invalid digit found "
         "in string" +
             common},
        {"Wallbang_X",
         "FATAL: wallbang mesh 'Wallbang_X': could not parse 'x' as integer softness 1-9999: invalid "
         "digit found in string" +
             common},
        {"wallbang_+",
         "FATAL: wallbang mesh 'wallbang_+': could not parse '+' as integer softness 1-9999: invalid "
         "digit found in string" +
             common},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, softness_stop(c.name));
    }
}

TEST(SurfaceMaterialSuffix, OnlyATrailingDotAndDigitsGo) {
    // One suffix goes per call, so a.1.2 becomes a.1. A dot without digits, or with a letter after
    // them, stays. A name that is nothing but a suffix becomes empty.
    const std::pair<const char*, const char*> cases[] = {
        {"area_Long_A.001", "area_Long_A"},
        {"box.2", "box"},
        {"door.5b", "door.5b"},
        {"name.", "name."},
        {"a.1.2", "a.1"},
        {"plain", "plain"},
        {".7", ""},
    };
    for (auto [name, stripped] : cases) EXPECT_EQ(stripped, game::scene_loader::strip_blender_suffix(name)) << name;
}

}  // namespace surface_material_test
