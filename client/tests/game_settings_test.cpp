/*
 * Checks how client settings turn into JSON and back. Most tests start from what the writer gives
 * for the default settings, so writer and reader are tested against each other. The reader is fed
 * a copy cut down to the required keys, with one edit per case, and also the whole record as a
 * plain array. The writer's key order is compared with a literal table, and that same order gives
 * the array positions their meaning. Mouse button texts and the debug form are checked on their
 * own.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "client/settings/game_settings.hpp"

namespace game_settings_test {

using nlohmann::json;

// Going through text turns the writer's ordered result into plain json and gives each number the
// type it would have when read from a file.
json written_defaults() { return json::parse(client::write_game_settings(client::GameSettings::make_default()).dump()); }

// Builds the smallest object the reader accepts. Optional keys are absent, so a test that adds one
// sees only its own edit. A required key that the writer stopped writing would make at() throw
// here instead of passing unnoticed.
json required_only() {
    const json all = written_defaults();
    json j = json::object();
    for (auto k : {"mouse_sensitivity", "invert_y", "fov", "resolution", "master_volume", "crosshair", "player_name",
                   "recent_servers", "favorite_servers"})
        j[k] = all.at(k);
    return j;
}

TEST(GameSettings, RequiredKeysOnlyGiveEveryDefault) {
    auto s = client::read_game_settings(required_only());
    ASSERT_TRUE(s) << s.error();
    // The id is absent from the input, so the reader has to supply one. Only its form can be
    // checked, and it is then copied into the expected record so that the comparison covers the
    // other fields.
    EXPECT_TRUE(client::GameSettings::is_valid_client_id(s->client_id));
    client::GameSettings expected = client::GameSettings::make_default();
    expected.client_id = s->client_id;
    EXPECT_EQ(*s, expected);
    // Literal values pin these defaults. The comparison above would still pass if the reader's
    // defaults and make_default changed together.
    EXPECT_EQ(s->key_net_overlay, "F4");
    EXPECT_EQ(s->key_area_overlay, "F3");
    EXPECT_EQ(s->favorite_servers,
              (std::vector<client::ServerEntry>{{"127.0.0.1:27015", std::string("Velmor's server")}}));
}

TEST(GameSettings, ReaderAcceptsAndRefuses) {
    // One edit of the minimal object and its expected outcome. The error text is a fragment to
    // look for, not the whole message.
    struct Case {
        std::string what;
        std::function<void(json&)> edit;
        std::string error;  // empty: accepted
        // Looks at the accepted settings. Left null when being accepted is all that matters.
        std::function<bool(const client::GameSettings&)> check = nullptr;
    };
    // Some rules are easy to miss. With crosshair and fov both gone, fov is reported, as it comes
    // first in the record. Whole-number fields refuse 800.0 and 8e2 although both equal 800,
    // because JSON parses them as floating point. fps_cap ends at 4294967295, the largest unsigned
    // 32-bit value. Numbers beyond float range, such as 1e39, are not errors but give the field's
    // default. Null is accepted for monitor_index and refused for master_volume.
    const Case cases[] = {
        {"no master_volume", [](json& j) { j.erase("master_volume"); }, "missing field `master_volume`"},
        {"no two required keys", [](json& j) { j.erase("crosshair"); j.erase("fov"); }, "missing field `fov`"},
        {"no mouse_dpi", [](json& j) { j.erase("mouse_dpi"); }, "", [](auto& s) { return s.mouse_dpi == 800; }},
        {"mouse_dpi 800.5", [](json& j) { j["mouse_dpi"] = 800.5; }, "mouse_dpi"},
        {"mouse_dpi 800.0", [](json& j) { j["mouse_dpi"] = json::parse("800.0"); }, "mouse_dpi"},
        {"mouse_dpi 8e2", [](json& j) { j["mouse_dpi"] = json::parse("8e2"); }, "mouse_dpi"},
        {"mouse_dpi -1", [](json& j) { j["mouse_dpi"] = -1; }, "mouse_dpi"},
        {"fps_cap 2^32", [](json& j) { j["fps_cap"] = json::parse("4294967296"); }, "fps_cap"},
        {"fps_cap 2^32-1", [](json& j) { j["fps_cap"] = json::parse("4294967295"); }, "",
         [](auto& s) { return s.fps_cap == 4294967295u; }},
        {"fov integer", [](json& j) { j["fov"] = 90; }, "", [](auto& s) { return s.fov.value == 90.0f; }},
        {"fov text", [](json& j) { j["fov"] = "90"; }, "fov"},
        {"fov beyond float range", [](json& j) { j["fov"] = -1e39; }, "",
         [](auto& s) { return s.fov.value == 90.0f; }},
        {"volume beyond float range", [](json& j) { j["master_volume"] = 1e39; }, "",
         [](auto& s) { return s.master_volume == 0.5f; }},
        {"master_volume null", [](json& j) { j["master_volume"] = nullptr; }, "master_volume"},
        {"vsync lower case", [](json& j) { j["vsync"] = "off"; }, "unknown variant `off`"},
        {"vsync unit object", [](json& j) { j["vsync"] = {{"Adaptive", nullptr}}; }, "",
         [](auto& s) { return s.vsync == client::VsyncMode::Adaptive; }},
        {"window_mode number", [](json& j) { j["window_mode"] = 1; }, "window_mode"},
        {"resolution of three", [](json& j) { j["resolution"] = {1, 2, 3}; }, "resolution"},
        {"resolution of one", [](json& j) { j["resolution"] = {1}; }, "resolution"},
        {"colour element 256", [](json& j) { j["ally_outline_color"] = {256, 0, 0}; }, "ally_outline_color"},
        {"area colour of three", [](json& j) { j["area_color"] = {1, 2, 3}; }, "area_color"},
        {"monitor_index null", [](json& j) { j["monitor_index"] = nullptr; }, "",
         [](auto& s) { return !s.monitor_index; }},
        {"monitor_index 2", [](json& j) { j["monitor_index"] = 2; }, "", [](auto& s) { return s.monitor_index == 2u; }},
        {"monitor_index -1", [](json& j) { j["monitor_index"] = -1; }, "monitor_index"},
        {"unknown key", [](json& j) { j["colour_blind"] = true; }, "", nullptr},
        {"server entry without name", [](json& j) { j["recent_servers"] = {{{"address", "h:1"}}}; }, "",
         [](auto& s) { return s.recent_servers == std::vector<client::ServerEntry>{{"h:1", std::nullopt}}; }},
        {"server entry positional", [](json& j) { j["recent_servers"] = json::array({json::array({"h:1", "Home"}), json::array({"h:2"})}); }, "",
         [](auto& s) {
             // Entries written as arrays are read by position, address first and then name. The
             // one-element entry leaves the name unset.
             return s.recent_servers ==
                    std::vector<client::ServerEntry>{{"h:1", std::string("Home")}, {"h:2", std::nullopt}};
         }},
        {"server entry without address", [](json& j) { j["favorite_servers"] = {{{"name", "x"}}}; }, "missing field `address`"},
        {"voice override empty object",
         [](json& j) { j["voice_player_overrides"] = {{"0123456789abcdef", json::object()}}; }, "",
         [](auto& s) {
             // An empty object is a complete override: each field falls back to its own default,
             // false and 1.0.
             return s.voice_player_overrides.at("0123456789abcdef") == client::PlayerVoiceOverride{false, 1.0f};
         }},
        {"voice override positional", [](json& j) { j["voice_player_overrides"] = {{"0123456789abcdef", json::array({true})}}; }, "",
         [](auto& s) {
             // The single element fills the first field, and the second keeps its default of 1.0.
             return s.voice_player_overrides.at("0123456789abcdef") == client::PlayerVoiceOverride{true, 1.0f};
         }},
        {"kick list repeats", [](json& j) { j["kick_list"] = {"a", "b", "a"}; }, "",
         [](auto& s) { return s.kick_list == std::set<std::string>{"a", "b"}; }},
        {"kick list number", [](json& j) { j["kick_list"] = {1}; }, "kick_list"},
        {"client id kept as written", [](json& j) { j["client_id"] = "ABC-def"; }, "",
         [](auto& s) { return s.client_id == "ABC-def"; }},
        {"bind any text", [](json& j) { j["key_jump"] = "MouseWheelUp"; }, "",
         [](auto& s) { return s.key_jump == "MouseWheelUp"; }},
        {"root a number", [](json& j) { j = 3; }, "expected struct GameSettings"},
    };
    for (const Case& c : cases) {
        // A fresh object per case keeps one edit from leaking into the next.
        json j = required_only();
        c.edit(j);
        auto s = client::read_game_settings(j);
        if (c.error.empty()) {
            // Stops the whole test on failure, since the settings below could not be read from an
            // error. The streamed s.error() is evaluated only when the assertion fails.
            ASSERT_TRUE(s) << c.what << ": " << s.error();
            // Calling an empty std::function would throw.
            if (c.check) {
                EXPECT_TRUE(c.check(*s)) << c.what;
            }
        } else {
            ASSERT_FALSE(s) << c.what;
            // The case name in the message tells which row failed.
            EXPECT_NE(s.error().find(c.error), std::string::npos) << c.what << ": " << s.error();
        }
    }
}

TEST(GameSettings, WriterPutsAll85KeysInOrder) {
    client::GameSettings s = client::GameSettings::make_default();
    // A server without a name shows that the writer puts null there.
    s.recent_servers.push_back({"h:1", std::nullopt});
    // JSON has no infinity, and the library would print it as null, which the reader refuses for
    // this field. The writer therefore has to replace it.
    s.master_volume = std::numeric_limits<float>::infinity();
    const auto written = client::write_game_settings(s);
    std::vector<std::string> keys;
    // Keys are taken from the writer's result directly. Plain json sorts its keys, so a detour
    // through it would lose the order under test.
    for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
    const std::vector<std::string> table = {
        "mouse_sensitivity", "mouse_dpi", "invert_y", "fov", "resolution", "window_mode", "home_rank_mode",
        "monitor_index", "fps_cap", "vsync", "fxaa", "world_saturation", "world_brightness", "player_saturation",
        "player_brightness", "ally_outline_enabled", "enemy_outline_enabled", "ally_outline_color",
        "enemy_outline_color", "outline_thickness_3d", "viewmodel_offset_right_cm", "viewmodel_offset_up_cm",
        "viewmodel_offset_forward_cm", "viewmodel_tilt_degrees", "viewmodel_muzzle_lift_degrees", "master_volume",
        "combat_volume", "explosion_volume", "ambience_volume", "movement_volume", "ui_volume", "tinnitus_volume",
        "reverb_volume", "crosshair", "hud_scale", "area_color", "player_name", "recent_servers", "favorite_servers",
        "client_id", "key_forward", "key_backward", "key_left", "key_right", "key_jump", "key_crouch", "key_walk",
        "key_reload", "key_inspect", "key_buy_menu", "key_chat", "key_team_chat", "key_scoreboard", "key_primary",
        "key_pistol", "key_knife", "key_flashbang", "key_smoke", "key_he", "key_molotov", "key_bomb",
        "key_quick_switch", "key_drop", "key_interact", "key_offhand_modifier", "key_ready", "key_team_switch",
        "key_net_overlay", "key_area_overlay", "key_combat_overlay", "key_perf_overlay", "key_player_overlay",
        "key_server_overlay", "key_input_overlay", "key_ptt", "voice_input_device", "audio_output_device",
        "voice_input_gain", "voice_auto_level", "voice_level_target_dbfs", "voice_level_halflife_s",
        "voice_teammate_volume", "voice_enemy_volume", "voice_player_overrides", "kick_list"};
    // The positional test below relies on the same count, so a field added to the record needs
    // changes in both places.
    ASSERT_EQ(table.size(), 85u);
    EXPECT_EQ(keys, table);
    EXPECT_EQ(written["key_net_overlay"], "F4");
    EXPECT_EQ(written["key_area_overlay"], "F3");
    // Not finite: the default, so the file reads back whole.
    EXPECT_EQ(written["master_volume"], 0.5);
    // An unset value is written as null, not left out, which keeps the number of keys fixed.
    EXPECT_TRUE(written["monitor_index"].is_null());
    EXPECT_TRUE(written["recent_servers"][0]["name"].is_null());
    EXPECT_EQ(written["vsync"], "Off");
    EXPECT_EQ(written["fov"], 90.0);
    // Compares the printed text because a float widened to double would show its rounding: 0.02f
    // would come out as 0.019999999552965164.
    EXPECT_EQ(written["outline_thickness_3d"].dump(), "0.02");
    EXPECT_EQ(written["viewmodel_muzzle_lift_degrees"].dump(), "-2.9");
    auto back = client::read_game_settings(json::parse(written.dump()));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->master_volume, 0.5f);
}

// An array must reach at least the last required field. That is favorite_servers at index 38, so
// 39 elements are enough and 38 are not. More than 85 are refused too.
TEST(GameSettings, PositionalRecord) {
    const auto written = client::write_game_settings(client::GameSettings::make_default());
    std::vector<json> values;
    // Iteration follows the written key order, so values[i] belongs to the i-th field.
    for (const auto& v : written) values.push_back(json::parse(v.dump()));
    struct Case {
        std::size_t length;
        bool accepted;
    };
    for (const Case c : {Case{85, true}, Case{39, true}, Case{38, false}, Case{86, false}}) {
        json array = json::array();
        // Only the length of 86 gets past the real values, and its extra element is a plain 0.
        for (std::size_t i = 0; i < c.length; ++i) array.push_back(i < 85 ? values[i] : json(0));
        auto s = client::read_game_settings(array);
        ASSERT_EQ(s.has_value(), c.accepted) << c.length;
        if (!s) {
            // Too short and too long give the same message, which names the full length.
            EXPECT_NE(s.error().find("struct GameSettings with 85 elements"), std::string::npos) << s.error();
        }
        if (s) {
            // At length 39 the array ends just before client_id, so the reader must supply a valid
            // one.
            EXPECT_TRUE(client::GameSettings::is_valid_client_id(s->client_id)) << c.length;
        }
    }
}

TEST(GameSettings, MouseButtonBindTexts) {
    using Kind = client::MouseButton::Kind;
    // The named buttons have fixed texts, while Other appends its number. 0 and 65535 are the ends
    // of the unsigned 16-bit range.
    const std::pair<client::MouseButton, std::string> cases[] = {
        {{Kind::Left}, "MouseLeft"},         {{Kind::Right}, "MouseRight"},     {{Kind::Middle}, "MouseMiddle"},
        {{Kind::Back}, "MouseBack"},         {{Kind::Forward}, "MouseForward"}, {{Kind::Other, 12}, "MouseButton12"},
        {{Kind::Other, 0}, "MouseButton0"}, {{Kind::Other, 65535}, "MouseButton65535"},
    };
    for (const auto& [button, text] : cases) EXPECT_EQ(client::convert_mouse_button_to_string(button), text);
}

TEST(GameSettings, DebugFormHidesTheIdentity) {
    const client::GameSettings s = client::GameSettings::make_default();
    const std::string text = client::debug_string(s);
    // The prefix fixes the field order and the number style: a float keeps its decimal part, an
    // integer has none.
    EXPECT_TRUE(text.starts_with("GameSettings { mouse_sensitivity: 2.0, mouse_dpi: 800, ")) << text;
    EXPECT_NE(text.find("client_id: \"<hidden>\""), std::string::npos);
    // The real id must not appear in any other field either. An empty id would fail this check,
    // because an empty text is found at position 0.
    EXPECT_EQ(text.find(s.client_id), std::string::npos);
    EXPECT_NE(text.find("vsync: Off"), std::string::npos);
    EXPECT_NE(text.find("monitor_index: None"), std::string::npos);
}

}  // namespace game_settings_test
