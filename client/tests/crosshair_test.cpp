/*
 * Pins how crosshair styles and loadouts are read from and written to JSON, and which style a
 * weapon kind ends up with. Most cases start from what the writer emits for a default config,
 * change one thing and check whether the reader still accepts it, so the writer and the reader are
 * tested against each other. A style can arrive as an object with named keys or as an array in the
 * writer's key order, and a loadout can take the same two forms. The last test needs no JSON and
 * follows a weapon kind to its slot and from there to a config.
 */
#include <gtest/gtest.h>

#include <limits>

#include <nlohmann/json.hpp>

#include "client/settings/crosshair.hpp"

namespace crosshair_test {

using nlohmann::json;

// The default style written by the writer, as a sorted document.
json default_style_json() { return json::parse(client::write_crosshair_config(client::CrosshairConfig{}).dump()); }

// The default slot is the one place that holds a style here: rifle is null, saved is empty and the
// other slots are absent. A refusal of the loadout can therefore be traced to the style passed in.
json loadout_with_default(const json& style) {
    return json{{"default", style}, {"rifle", nullptr}, {"saved", json::array()}};
}

TEST(Crosshair, StyleKeysAndWhatAReadRefuses) {
    struct Case {
        std::string what;
        std::function<void(json&)> edit;
        bool accepted;
    };
    // The reader is strict about type and range but lenient about extra keys. Colours need exactly
    // four integers from 0 to 255, numbers are not taken from text or null, and key names and mode
    // names are case sensitive. A mode may also be an object with one key whose value is null.
    const Case cases[] = {
        {"as written", [](json&) {}, true},
        {"without gap", [](json& j) { j.erase("gap"); }, false},
        {"without color", [](json& j) { j.erase("color"); }, false},
        {"without expand_decay", [](json& j) { j.erase("expand_decay"); }, false},
        {"without the five spread keys",
         [](json& j) {
             // These five keys are optional as a group, unlike gap, color and expand_decay above,
             // so a style that lacks them still loads.
             for (auto k : {"spread_ring", "spread_ring_color", "spread_ring_thickness", "spread_ring_fade_in",
                            "center_fade_on_move"})
                 j.erase(k);
         },
         true},
        {"colour of three", [](json& j) { j["color"] = {1, 2, 3}; }, false},
        {"colour of five", [](json& j) { j["color"] = {1, 2, 3, 4, 5}; }, false},
        {"colour element 256", [](json& j) { j["color"] = {1, 2, 256, 4}; }, false},
        {"colour element -1", [](json& j) { j["color"] = {1, 2, -1, 4}; }, false},
        {"colour element 1.5", [](json& j) { j["color"] = {1, 2, 1.5, 4}; }, false},
        {"outline 1", [](json& j) { j["outline"] = 1; }, false},
        {"gap null", [](json& j) { j["gap"] = nullptr; }, false},
        {"gap text", [](json& j) { j["gap"] = "3"; }, false},
        {"dynamic lower case", [](json& j) { j["dynamic"] = "expandall"; }, false},
        {"dynamic as unit object", [](json& j) { j["dynamic"] = {{"ExpandAll", nullptr}}; }, true},
        {"dynamic object with a value", [](json& j) { j["dynamic"] = {{"ExpandAll", 1}}; }, false},
        {"dynamic object of two", [](json& j) { j["dynamic"] = {{"ExpandAll", nullptr}, {"Static", nullptr}}; }, false},
        {"unknown key", [](json& j) { j["sparkle"] = true; }, true},
        {"key in other case", [](json& j) { j["Gap"] = j["gap"]; j.erase("gap"); }, false},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh document, because the edit changes it in place and would
        // otherwise leak into the next case.
        json style = default_style_json();
        c.edit(style);
        EXPECT_EQ(client::read_crosshair_config(style).has_value(), c.accepted) << c.what;
        // One bad style refuses the whole loadout.
        EXPECT_EQ(client::read_crosshair_loadout(loadout_with_default(style)).has_value(), c.accepted) << c.what;
    }
}

TEST(Crosshair, MissingSpreadKeysAndNumberForms) {
    json style = default_style_json();
    for (auto k : {"spread_ring", "spread_ring_color", "spread_ring_thickness", "spread_ring_fade_in",
                   "center_fade_on_move"})
        style.erase(k);
    // An integer in the JSON must be taken for a float field, so 3 has to come back as 3.0f.
    style["gap"] = 3;
    style["dynamic"] = {{"ExpandAll", nullptr}};
    // 1e39 is a valid double but lies beyond the largest float, about 3.4e38. Unlike a wrong type,
    // it does not refuse the style.
    style["arm_length"] = 1e39;
    auto c = client::read_crosshair_config(style);
    ASSERT_TRUE(c) << c.error();
    EXPECT_TRUE(c->spread_ring);
    EXPECT_EQ(c->spread_ring_color, (client::Rgba8{255, 255, 255, 255}));
    EXPECT_EQ(c->spread_ring_thickness, 2.0f);
    EXPECT_EQ(c->spread_ring_fade_in, 0.0f);
    EXPECT_EQ(c->center_fade_on_move, 0.0f);
    EXPECT_EQ(c->gap, 3.0f);
    EXPECT_EQ(c->dynamic, client::DynamicMode::ExpandAll);
    // Beyond the float range: that value alone keeps its default.
    EXPECT_EQ(c->arm_length, 5.0f);

    // Written back with all 22 keys; one that is not finite as its default,
    // so the style reads back.
    c->gap = std::numeric_limits<float>::infinity();
    // JSON has no infinity, and the library dumps one as null, which the reader refuses for gap.
    // The writer has to replace it with the default 3 before the dump, or the saved style could
    // not be loaded again.
    const auto written = client::write_crosshair_config(*c);
    EXPECT_EQ(written.size(), 22u);
    EXPECT_EQ(written["gap"], 3.0);
    auto back = client::read_crosshair_config(json::parse(written.dump()));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->gap, 3.0f);
}

TEST(Crosshair, PositionalStyleLengths) {
    // The writer's result is walked by position below, so its iteration order must be the order
    // the reader expects in an array.
    const auto values = client::write_crosshair_config(client::CrosshairConfig{});
    for (std::size_t n : {16u, 17u, 18u, 22u, 23u}) {
        json array = json::array();
        for (std::size_t i = 0; i < n; ++i) {
            // Indexes 0 to 21 take the writer's values, each dumped and parsed again into a plain
            // json value. At length 23 the last entry is a filler, because there is no 23rd field.
            array.push_back(i < 22 ? json::parse(std::next(values.begin(), std::ptrdiff_t(i))->dump()) : json(1));
        }
        // The five spread fields come last and may be cut off, which gives 22 - 5 = 17 as the
        // shortest accepted length. Lengths 17 and 18 must still equal the default config, so the
        // missing tail is filled with defaults.
        const bool accepted = n >= 17 && n <= 22;
        auto c = client::read_crosshair_config(array);
        EXPECT_EQ(c.has_value(), accepted) << n << " entries";
        if (c) {
            EXPECT_EQ(*c, client::CrosshairConfig{}) << n << " entries";
        }
    }
}

TEST(Crosshair, LoadoutShapes) {
    const json style = default_style_json();
    struct Case {
        std::string what;
        json loadout;
        bool accepted;
    };
    // The braces matter: a list made up of pairs that begin with a string becomes an object, any
    // other list an array. The saved entries use json::array and json::object explicitly so that a
    // two-element entry is not turned into an object by accident. The positional form runs
    // default, rifle, pistol, sniper, knife, saved, and needs exactly six entries.
    const Case cases[] = {
        {"no saved", json{{"default", style}}, false},
        {"no default", json{{"saved", json::array()}}, false},
        {"empty saved, slots missing", json{{"default", style}, {"saved", json::array()}}, true},
        {"saved entry of three", json{{"default", style}, {"saved", json::array({json::array({"a", style, 1})})}}, false},
        {"saved name a number", json{{"default", style}, {"saved", json::array({json::array({1, style})})}}, false},
        {"saved entry an object", json{{"default", style}, {"saved", json::array({json::object({{"a", style}})})}}, false},
        {"rifle text", json{{"default", style}, {"rifle", "x"}, {"saved", json::array()}}, false},
        {"unknown key", json{{"default", style}, {"scope", 1}, {"saved", json::array()}}, true},
        {"positional six", json{style, nullptr, style, nullptr, nullptr, json::array()}, true},
        {"positional five", json{style, nullptr, nullptr, nullptr, nullptr}, false},
        {"positional seven", json{style, nullptr, nullptr, nullptr, nullptr, json::array(), 1}, false},
        {"a number", json(3), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(client::read_crosshair_loadout(c.loadout).has_value(), c.accepted) << c.what;
    }
}

TEST(Crosshair, LoadoutRoundTripKeepsSavedInOrder) {
    client::CrosshairLoadout l;
    client::CrosshairConfig green;
    green.color = {0, 255, 0, 128};
    green.dynamic = client::DynamicMode::ExpandOnMove;
    l.pistol = green;
    // The name b appears twice and one name is empty. Both must survive, so saved styles have to
    // stay a list in order and cannot be keyed by name.
    l.saved = {{"b", green}, {"", client::CrosshairConfig{}}, {"b", client::CrosshairConfig{}}};
    const auto written = client::write_crosshair_loadout(l);
    std::vector<std::string> keys;
    for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"default", "rifle", "pistol", "sniper", "knife", "saved"}));
    EXPECT_TRUE(written["rifle"].is_null());
    // The dump and parse give the reader a document with sorted keys, so the object form must be
    // read by name and not by position.
    auto back = client::read_crosshair_loadout(json::parse(written.dump()));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, l);
}

TEST(Crosshair, SlotOfEveryWeaponKind) {
    using client::CrosshairSlot;
    using game::weapon::WeaponType;
    const std::pair<WeaponType, CrosshairSlot> cases[] = {
        {WeaponType::Knife, CrosshairSlot::Knife},       {WeaponType::Pistol, CrosshairSlot::Pistol},
        {WeaponType::BigPistol, CrosshairSlot::Pistol},  {WeaponType::SMG, CrosshairSlot::Default},
        {WeaponType::Shotgun, CrosshairSlot::Default},   {WeaponType::Rifle, CrosshairSlot::Rifle},
        {WeaponType::Sniper, CrosshairSlot::Sniper},     {WeaponType::Flashbang, CrosshairSlot::Default},
        {WeaponType::Smoke, CrosshairSlot::Default},     {WeaponType::Molotov, CrosshairSlot::Default},
        {WeaponType::HE, CrosshairSlot::Default},        {WeaponType::Bomb, CrosshairSlot::Default},
    };
    // The four slots get gaps 11 to 14 while the default style keeps 3, so the gap alone tells
    // which config was returned. BigPistol maps to Pistol and must give 12, while SMG maps to
    // Default and must give 3.
    client::CrosshairLoadout all;
    auto styled = [](float gap) {
        client::CrosshairConfig c;
        c.gap = gap;
        return c;
    };
    all.rifle = styled(11);
    all.pistol = styled(12);
    all.sniper = styled(13);
    all.knife = styled(14);
    const client::CrosshairLoadout none;
    for (const auto& [kind, slot] : cases) {
        EXPECT_EQ(client::for_weapon(kind), slot) << int(kind);
        const float expected_gap = slot == CrosshairSlot::Rifle    ? 11
                                   : slot == CrosshairSlot::Pistol ? 12
                                   : slot == CrosshairSlot::Sniper ? 13
                                   : slot == CrosshairSlot::Knife  ? 14
                                                                   : 3;
        EXPECT_EQ(all.config_for_slot(slot).gap, expected_gap) << int(kind);
        // Addresses are compared, not values: an empty slot must return a reference to the
        // loadout's own default_style, not to an equal copy.
        EXPECT_EQ(&none.config_for_slot(slot), &none.default_style) << int(kind);
    }
}

}  // namespace crosshair_test
