/*
 * Feeds hand-made files to GameSettings::load and compares three things: the record returned, the
 * lines logged for settings, and what is left on disk. Most tests start from custom_settings, turn
 * it into JSON with file_text and damage one part through an edit callback. Many then load the
 * same path again, because whatever load or save wrote must read back equal and without another
 * repair. A log Capture has to exist before the load it watches, so a second one is opened for the
 * second load. The last tests turn to save itself: file mode, errors, a writer killed part-way and
 * several processes writing at once.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/ranges.h>

#include <functional>
#include <limits>

#include <nlohmann/json.hpp>

#include "client/settings/game_settings.hpp"
#include "client/tests/client_test_support.hpp"
#include "foundation/log/log.hpp"

namespace settings_file_test {

using client_test_support::read_text;
using client_test_support::TempDir;
using client_test_support::write_text;
using nlohmann::json;
using quarn::log::Level;

// Both ids have 32 hex digits and pass is_valid_client_id. They must stay valid, because load
// replaces an invalid own id and drops overrides and kick entries under invalid keys, which would
// break every comparison with custom_settings.
const std::string ID = "00112233445566778899aabbccddeeff";
const std::string OTHER_ID = "ffeeddccbbaa99887766554433221100";

// "<level> <message>" of the settings records, in order.
std::vector<std::string> settings_lines(const quarn::log::Capture& capture) {
    std::vector<std::string> out;
    for (const auto& r : capture.records()) {
        // Records from other targets are skipped, so the tests can compare the whole list exactly.
        if (r.target != "client::settings") continue;
        // Any level other than Info and Warn comes out as "error".
        const char* level = r.level == Level::Info ? "info" : r.level == Level::Warn ? "warn" : "error";
        out.push_back(std::string(level) + " " + r.message);
    }
    return out;
}

// A record that differs from the defaults in many keys, with a fixed id.
client::GameSettings custom_settings() {
    // With the fixed id two calls give equal records, so tests can call this again for the
    // expected value instead of keeping a copy.
    client::GameSettings s = client::GameSettings::make_default();
    s.client_id = ID;
    s.mouse_sensitivity = 1.25f;
    s.fps_cap = 240;
    s.fxaa = false;
    s.vsync = client::VsyncMode::On;
    s.monitor_index = 1;
    s.fov.value = 100.5f;
    s.resolution = {2560, 1440};
    s.ally_outline_color = {1, 2, 3};
    s.player_name = "Ana";
    s.recent_servers = {{"10.0.0.1:27015", std::nullopt}};
    s.crosshair.default_style.gap = 7.0f;
    s.crosshair.saved = {{"wide", client::CrosshairConfig{}}};
    s.voice_player_overrides[OTHER_ID] = {true, 0.5f};
    s.kick_list = {OTHER_ID};
    s.voice_input_device = "alsa_input.usb";
    return s;
}

// Going through nlohmann::json sorts the keys by name, so this text does not have the key order
// that save writes. Tests of the saved layout therefore use save itself. An empty edit function is
// allowed and leaves the record as it is.
std::string file_text(const client::GameSettings& s, const std::function<void(json&)>& edit = nullptr) {
    json j = json::parse(client::write_game_settings(s).dump());
    if (edit) edit(j);
    return j.dump(2);
}

TEST(SettingsFile, LoadOfMissingOrUnusableFiles) {
    struct Case {
        std::string what;
        std::optional<std::string> content;  // none: no file
        std::vector<std::string> lines;      // "%" stands for the file's path; a trailing "*" matches any rest
        // True where the content could not be read as UTF-8 or parsed as JSON. A file that parses
        // but has a number or text at its root is reset without a backup.
        bool backed_up;
    };
    const Case cases[] = {
        {"no file", std::nullopt, {"info Saved settings to %"}, false},
        {"empty", "", {"warn Failed to parse settings.json: *", "info Saved settings to %"}, true},
        {"byte-order mark", "\xEF\xBB\xBF" + file_text(custom_settings()),
         {"warn Failed to parse settings.json: *", "info Saved settings to %"}, true},
        {"not UTF-8", "{\"player_name\": \"\xff\xfe\"}",
         {"warn Failed to read settings file: *", "info Saved settings to %"}, true},
        {"overlong UTF-8", "{\"player_name\": \"\xc0\xaf\"}",
         {"warn Failed to read settings file: *", "info Saved settings to %"}, true},
        {"root a number", "3",
         {"warn settings.json schema drift: preserved 0 field(s), reset 1: <root not an object>",
          "info Saved settings to %"},
         false},
        {"root a text", "\"x\"",
         {"warn settings.json schema drift: preserved 0 field(s), reset 1: <root not an object>",
          "info Saved settings to %"},
         false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const auto path = dir / "settings.json";
        if (c.content) write_text(path, *c.content);
        quarn::log::Capture capture;
        const client::GameSettings s = client::GameSettings::load(path);
        const auto lines = settings_lines(capture);
        // The sizes are checked first, and fatally, because the loop below indexes both lists with
        // the same i.
        ASSERT_EQ(lines.size(), c.lines.size()) << c.what << ": " << fmt::format("{}", fmt::join(lines, " | "));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::string expected = c.lines[i];
            if (auto at = expected.find('%'); at != std::string::npos) expected.replace(at, 1, path.string());
            if (expected.ends_with('*')) {
                EXPECT_TRUE(lines[i].starts_with(expected.substr(0, expected.size() - 1))) << c.what << ": " << lines[i];
            } else {
                EXPECT_EQ(lines[i], expected) << c.what;
            }
        }
        // The id is made during the load and cannot be known in advance, so the expected defaults
        // borrow the loaded one. Its form is checked separately.
        client::GameSettings expected = client::GameSettings::make_default();
        expected.client_id = s.client_id;
        EXPECT_EQ(s, expected) << c.what;
        EXPECT_TRUE(client::GameSettings::is_valid_client_id(s.client_id)) << c.what;
        // Written back: the next load reads it silently with the same id.
        quarn::log::Capture again;
        EXPECT_EQ(client::GameSettings::load(path), s) << c.what;
        EXPECT_EQ(settings_lines(again), std::vector<std::string>{"info Loaded settings from " + path.string()})
            << c.what;
        const auto backup = dir / "settings.json.bak";
        EXPECT_EQ(std::filesystem::exists(backup), c.backed_up) << c.what;
        if (c.backed_up) {
            // The backup holds the original bytes unchanged, including the ones that are not valid
            // UTF-8.
            EXPECT_EQ(read_text(backup), *c.content) << c.what;
        }
    }
}

TEST(SettingsFile, ValidFileLoadsAndIsLeftAlone) {
    TempDir dir;
    const auto path = dir / "settings.json";
    // An unknown key alone is no reason to repair: the file loads without a warning and is not
    // rewritten, so the key survives. It is dropped only once something else forces a repair, as
    // DriftListsKeysInByteOrderAndDropsUnknownOnes shows.
    const std::string text = file_text(custom_settings(), [](json& j) { j["zz_future_key"] = 1; });
    write_text(path, text);
    quarn::log::Capture capture;
    EXPECT_EQ(client::GameSettings::load(path), custom_settings());
    EXPECT_EQ(settings_lines(capture), std::vector<std::string>{"info Loaded settings from " + path.string()});
    EXPECT_EQ(read_text(path), text);
}

// One bad key resets only itself; the file's other keys count as preserved.
TEST(SettingsFile, RepairResetsOnlyTheBadKey) {
    struct Case {
        std::string key;
        json bad;
    };
    // A complete crosshair apart from one missing field. Repair works on top-level keys, so the
    // whole crosshair goes back to its default, including the gap of 7 and the saved style.
    json no_gap = json::parse(client::write_crosshair_loadout(client::CrosshairLoadout{}).dump());
    no_gap["default"].erase("gap");
    // One row for each kind of value. In nlohmann's list syntax {1, 2} becomes an array, while
    // {{"a", 1}}, a list of pairs that start with a text, becomes an object.
    const Case cases[] = {
        {"master_volume", nullptr},            // float
        {"fps_cap", -5},                       // u32
        {"fxaa", 1},                           // bool
        {"vsync", "on"},                       // enumeration
        {"ally_outline_color", {1, 2}},        // colour
        {"resolution", {1920}},                // size pair
        {"monitor_index", -1},                 // optional
        {"recent_servers", {3}},               // list
        {"voice_player_overrides", {1, 2}},    // map
        {"kick_list", {{"a", 1}}},             // set
        {"crosshair", no_gap},                 // crosshair, reset whole
        {"fov", "wide"},                       // degrees
        {"player_name", 5},                    // text
        {"client_id", 7},                      // identity
    };
    const client::GameSettings custom = custom_settings();
    const json defaults = json::parse(client::write_game_settings(client::GameSettings::make_default()).dump());
    for (const Case& c : cases) {
        TempDir dir;
        const auto path = dir / "settings.json";
        write_text(path, file_text(custom, [&](json& j) { j[c.key] = c.bad; }));
        quarn::log::Capture capture;
        const client::GameSettings loaded = client::GameSettings::load(path);

        // The expected record is built in JSON too: the custom values with the default put in for
        // the one bad key, then read back. That way the loop needs no code per field type.
        json expected_json = json::parse(client::write_game_settings(custom).dump());
        expected_json[c.key] = defaults[c.key];
        client::GameSettings expected = *client::read_game_settings(expected_json);
        // The replacement id is new, so it differs from the one in defaults. The test checks that
        // it is not the custom id and then takes it over for the comparison.
        if (c.key == "client_id") {
            EXPECT_NE(loaded.client_id, ID);
            expected.client_id = loaded.client_id;
        }
        EXPECT_EQ(loaded, expected) << c.key;
        const auto lines = settings_lines(capture);
        ASSERT_FALSE(lines.empty()) << c.key;
        // A full file has 85 keys, so one bad key leaves 84 preserved. Adding a setting changes
        // this number here and in the other tests that expect 84.
        EXPECT_EQ(lines.front(), "warn settings.json schema drift: preserved 84 field(s), reset 1: " + c.key + "(type)");
        EXPECT_EQ(lines.back(), "info Saved settings to " + path.string()) << c.key;
        EXPECT_EQ(client::GameSettings::load(path), loaded) << c.key;
    }
}

// A hand-edited number beyond the float range: that value alone takes its
// default, and the saved styles and the rest of the file outlive a save and
// the next start.
TEST(SettingsFile, ANumberBeyondTheFloatRangeTakesItsDefaultAndKeepsTheStyles) {
    struct Case {
        std::string what;
        std::function<void(json&)> edit;
        std::function<void(client::GameSettings&)> expect;  // the custom record as it should load
        std::string field;
    };
    const client::CrosshairConfig plain;
    // The largest 32-bit float is about 3.4e38. 1e39 and 1e300 are still valid JSON and finite as
    // doubles, so they parse, and they fail only when narrowed to float.
    const Case cases[] = {
        {"default style gap", [](json& j) { j["crosshair"]["default"]["gap"] = 1e39; },
         [&](client::GameSettings& s) { s.crosshair.default_style.gap = plain.gap; }, "gap"},
        {"saved style arm, negative", [](json& j) { j["crosshair"]["saved"][1][1]["arm_length"] = -1e39; },
         [&](client::GameSettings& s) { s.crosshair.saved[1].second.arm_length = plain.arm_length; }, "arm_length"},
        {"rifle style ring", [](json& j) { j["crosshair"]["rifle"]["ring_radius"] = 1e300; },
         [&](client::GameSettings& s) { s.crosshair.rifle->ring_radius = plain.ring_radius; }, "ring_radius"},
        {"a setting's float", [](json& j) { j["hud_scale"] = 1e39; },
         [](client::GameSettings& s) { s.hud_scale = 1.0f; }, "hud_scale"},
        {"an angle", [](json& j) { j["fov"] = -1e39; }, [](client::GameSettings& s) { s.fov.value = 90.0f; }, "fov"},
    };
    client::GameSettings custom = custom_settings();
    // Becomes the second saved style, which the edit above reaches as ["saved"][1][1]: entry 1,
    // then the style half of its name and style pair.
    custom.crosshair.saved.emplace_back("tight", client::CrosshairConfig{});
    custom.crosshair.saved.back().second.arm_length = 9.5f;
    custom.crosshair.rifle = client::CrosshairConfig{};
    custom.crosshair.rifle->ring_radius = 4.0f;
    // Like the arm length and ring radius above, a value other than the default, so that falling
    // back to 1.0 shows in the comparison.
    custom.hud_scale = 1.5f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto path = dir / "settings.json";
        write_text(path, file_text(custom, c.edit));
        client::GameSettings expected = custom;
        // Changes one field of the full custom record, so the comparison also fails if a
        // neighbouring style or setting was lost.
        c.expect(expected);

        quarn::log::Capture capture;
        const client::GameSettings loaded = client::GameSettings::load(path);
        EXPECT_EQ(loaded, expected);
        // The field is named once, so the warning is neither missing nor repeated for the same
        // value.
        EXPECT_EQ(capture.count("field `" + c.field + "`: "), 1u);
        EXPECT_TRUE(capture.contains("is beyond the 32-bit float range; it keeps its default"));
        ASSERT_TRUE(loaded.save(path));
        const std::string saved = read_text(path);
        // nlohmann writes very large numbers with an exponent such as 1e+39. Finding no "e+" shows
        // that the out-of-range number did not reach the saved file.
        EXPECT_EQ(saved.find("e+"), std::string::npos) << saved;
        // The next start reads the file as written, without repair.
        quarn::log::Capture again;
        EXPECT_EQ(client::GameSettings::load(path), expected);
        EXPECT_EQ(settings_lines(again), std::vector<std::string>{"info Loaded settings from " + path.string()});
        EXPECT_EQ(again.count("beyond the 32-bit float range"), 0u);
    }
}

// Whatever a running game put into the record, the file it saves reads back
// whole: a float that is not finite is saved as its default.
TEST(SettingsFile, NonFiniteValuesAreSavedAsTheirDefaults) {
    TempDir dir;
    const auto path = dir / "settings.json";
    client::GameSettings s = custom_settings();
    const float inf = std::numeric_limits<float>::infinity();
    // JSON has no infinity or NaN, and nlohmann would write either as null. The loader treats null
    // for a float as a wrong type, so the next start would have to repair the file unless save
    // puts in the default first.
    s.master_volume = inf;
    s.fov.value = -inf;
    s.crosshair.default_style.gap = std::numeric_limits<float>::quiet_NaN();
    // A saved style sits two levels down, so this checks that nested floats are replaced as well
    // as top-level ones.
    s.crosshair.saved.front().second.dot_size = inf;
    ASSERT_TRUE(s.save(path));
    const json written = json::parse(read_text(path));
    EXPECT_EQ(written["master_volume"], 0.5);
    EXPECT_EQ(written["fov"], 90.0);
    EXPECT_EQ(written["crosshair"]["default"]["gap"], 3.0);
    EXPECT_EQ(written["crosshair"]["saved"][0][1]["dot_size"], 2.0);

    client::GameSettings expected = custom_settings();
    expected.master_volume = 0.5f;
    expected.fov.value = 90.0f;
    expected.crosshair.default_style.gap = 3.0f;
    expected.crosshair.saved.front().second.dot_size = 2.0f;
    quarn::log::Capture capture;
    EXPECT_EQ(client::GameSettings::load(path), expected);
    // The plain "Loaded" line shows that no repair was needed, so the defaults were already in the
    // file and did not come from the loader.
    EXPECT_EQ(settings_lines(capture), std::vector<std::string>{"info Loaded settings from " + path.string()});
}

TEST(SettingsFile, DriftListsKeysInByteOrderAndDropsUnknownOnes) {
    TempDir dir;
    const auto path = dir / "settings.json";
    // Thirteen different keys: ten are good, two are unknown and mouse_dpi has a fraction where a
    // whole number is needed. The whole number 3 is fine for the float mouse_sensitivity. Settings
    // that are absent take their defaults and are not counted as reset.
    write_text(path, R"({"player_name": "Ana", "fov": "wide", "Zeta": 1, "mouse_sensitivity": 3, "invert_y": true,
        "resolution": [800, 600], "master_volume": 0.25, "crosshair": )" +
                         client::write_crosshair_loadout(client::CrosshairLoadout{}).dump() +
                         R"(, "recent_servers": [], "favorite_servers": [], "alpha": {}, "client_id": ")" + ID +
                         R"(", "mouse_dpi": 1.5, "fov": 80})");
    // The parser keeps the last of repeated keys: fov 80 is fine, so nothing of it drifts.
    quarn::log::Capture capture;
    client::GameSettings s = client::GameSettings::load(path);
    // Byte order puts capitals before small letters, so Zeta comes before alpha.
    EXPECT_EQ(settings_lines(capture).front(),
              "warn settings.json schema drift: preserved 10 field(s), reset 3: Zeta(unknown), alpha(unknown), mouse_dpi(type)");
    EXPECT_EQ(s.mouse_dpi, 800u);
    EXPECT_EQ(s.fov.value, 80.0f);
    EXPECT_EQ(s.player_name, "Ana");
    EXPECT_EQ(s.resolution, (client::SizePair{800, 600}));
    EXPECT_TRUE(s.favorite_servers.empty());
    // The bad mouse_dpi forced a repair, and the repaired file is written from the known settings
    // alone, so both unknown keys disappear.
    const std::string written = read_text(path);
    EXPECT_EQ(written.find("Zeta"), std::string::npos);
    EXPECT_EQ(written.find("alpha"), std::string::npos);
}

// Hostile nesting in a known and an unknown key is reset, not recursed into.
TEST(SettingsFile, DeeplyNestedValuesAreReset) {
    TempDir dir;
    const auto path = dir / "settings.json";
    const std::size_t depth = 100000;
    const std::string deep = std::string(depth, '[') + std::string(depth, ']');
    // The nested values are inserted as text just after the opening brace. The good fov has to be
    // erased first: the last of repeated keys wins, so it would otherwise hide the nested one.
    write_text(path, file_text(custom_settings(), [](json& j) { j.erase("fov"); }).insert(1, "\"fov\": " + deep + ", \"zz\": " + deep + ","));
    quarn::log::Capture capture;
    const client::GameSettings s = client::GameSettings::load(path);
    // Of the 85 known keys only fov is lost, which leaves 84. zz was never one of them and adds
    // only to the reset count.
    EXPECT_EQ(settings_lines(capture).front(),
              "warn settings.json schema drift: preserved 84 field(s), reset 2: fov(type), zz(unknown)");
    EXPECT_EQ(s.fov.value, 90.0f);
    EXPECT_EQ(s.player_name, "Ana");
}

TEST(SettingsFile, IdentityRulesOnEveryPath) {
    std::map<std::string, client::PlayerVoiceOverride> many;
    // One more than the cap of 500, so exactly one entry must be pruned. The keys have 16 hex
    // digits, which also count as valid ids; otherwise they would be dropped as stale before the
    // cap mattered.
    for (int i = 0; i < 501; ++i) many[fmt::format("{:016x}", i)] = {};
    struct Case {
        std::string what;
        std::function<void(json&)> edit;
        std::vector<std::string> lines;  // before the save line
    };
    const Case cases[] = {
        {"invalid id", [](json& j) { j["client_id"] = "not-an-id"; },
         {"info Loaded settings from %", "warn Invalid client_id in settings, regenerating"}},
        {"override keyed by a name", [](json& j) { j["voice_player_overrides"]["Bob"] = json::object(); },
         {"info Loaded settings from %", "info [voice] dropped 1 stale override entries not keyed by client_id"}},
        {"501 overrides",
         [&](json& j) { j["voice_player_overrides"] = json::parse(client::write_game_settings([&] {
                            // Goes through the real writer so that the 501 entries have the form a
                            // saved file would have. Only the overrides are taken from the result.
                            client::GameSettings s = custom_settings();
                            s.voice_player_overrides = many;
                            return s;
                        }()).dump())["voice_player_overrides"]; },
         {"info Loaded settings from %", "warn [voice] pruned 1 override entries (501 \u2192 500, cap 500)"}},
        {"kick entry a name", [](json& j) { j["kick_list"].push_back("Bob"); },
         {"info Loaded settings from %", "info [kick] dropped 1 stale kick-list entries not keyed by client_id"}},
        {"repair path too", [](json& j) { j["fov"] = "wide"; j["kick_list"].push_back("Bob"); },
         {"warn settings.json schema drift: preserved 84 field(s), reset 1: fov(type)",
          "info [kick] dropped 1 stale kick-list entries not keyed by client_id"}},
        {"no client_id anywhere", [](json& j) { j.erase("client_id"); }, {"info Loaded settings from %"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const auto path = dir / "settings.json";
        write_text(path, file_text(custom_settings(), c.edit));
        quarn::log::Capture capture;
        const client::GameSettings s = client::GameSettings::load(path);
        std::vector<std::string> expected;
        // Copied on purpose, because the path is filled into the line while the case stays const.
        for (std::string line : c.lines) {
            if (auto at = line.find('%'); at != std::string::npos) line.replace(at, 1, path.string());
            expected.push_back(line);
        }
        // Every case here ends in a save, the missing id included: a new id is made and must reach
        // the disk, or the next load would not return the same record.
        expected.push_back("info Saved settings to " + path.string());
        EXPECT_EQ(settings_lines(capture), expected) << c.what;
        EXPECT_TRUE(client::GameSettings::is_valid_client_id(s.client_id)) << c.what;
        EXPECT_LE(s.voice_player_overrides.size(), 500u) << c.what;
        for (const auto& [id, o] : s.voice_player_overrides) EXPECT_TRUE(client::GameSettings::is_valid_client_id(id));
        for (const auto& id : s.kick_list) EXPECT_TRUE(client::GameSettings::is_valid_client_id(id));
        // What was written is what the next start gets, silently.
        quarn::log::Capture again;
        EXPECT_EQ(client::GameSettings::load(path), s) << c.what;
        // One line means only "Loaded": the first load left nothing to drop, prune or regenerate.
        EXPECT_EQ(settings_lines(again).size(), 1u) << c.what;
    }
}

// A missing id normally causes a write-back, but not if the text "client_id" occurs elsewhere in
// the file, here as the player name. The record still gets a valid id for this run, while the file
// keeps its bytes and has no id.
TEST(SettingsFile, TextClientIdElsewhereSkipsTheWriteBack) {
    TempDir dir;
    const auto path = dir / "settings.json";
    const std::string text = file_text(custom_settings(), [](json& j) {
        j.erase("client_id");
        j["player_name"] = "client_id";
    });
    write_text(path, text);
    quarn::log::Capture capture;
    const client::GameSettings s = client::GameSettings::load(path);
    EXPECT_TRUE(client::GameSettings::is_valid_client_id(s.client_id));
    EXPECT_EQ(settings_lines(capture), std::vector<std::string>{"info Loaded settings from " + path.string()});
    EXPECT_EQ(read_text(path), text);
}

TEST(SettingsFile, SavedLayoutRoundTripsByteForByte) {
    TempDir dir;
    const auto path = dir / "settings.json";
    client::GameSettings custom = custom_settings();
    custom.save(path);
    const std::string text = read_text(path);
    // Saved keys follow the writer's own order and not the alphabet, with two spaces of indent.
    // The expected pieces include their line breaks, so a change of indent or of neighbouring keys
    // fails too.
    EXPECT_TRUE(text.starts_with("{\n  \"mouse_sensitivity\": 1.25,\n  \"mouse_dpi\": 800,\n")) << text.substr(0, 80);
    EXPECT_NE(text.find("\n  \"fov\": 100.5,\n  \"resolution\": [\n    2560,\n    1440\n  ],\n"), std::string::npos);
    // Floats are written in their short form. Widened to double first, 0.02f would come out as
    // 0.019999999552965164. Whole values keep a ".0", as the tilt below shows.
    EXPECT_NE(text.find("\n  \"outline_thickness_3d\": 0.02,\n"), std::string::npos);
    EXPECT_NE(text.find("\n  \"viewmodel_tilt_degrees\": 0.0,\n  \"viewmodel_muzzle_lift_degrees\": -2.9,\n"),
              std::string::npos);
    EXPECT_NE(text.find("\n      \"dynamic\": \"Static\",\n"), std::string::npos);
    // custom_settings sets no rifle style, and an unset style is written as null instead of being
    // left out.
    EXPECT_NE(text.find("\n    \"rifle\": null,\n"), std::string::npos);
    EXPECT_NE(text.find("\n  \"voice_player_overrides\": {\n    \"" + OTHER_ID +
                        "\": {\n      \"muted\": true,\n      \"volume\": 0.5\n    }\n  },\n"),
              std::string::npos);
    // The file ends at the closing brace, without a final line break.
    EXPECT_TRUE(text.ends_with("\n  \"kick_list\": [\n    \"" + OTHER_ID + "\"\n  ]\n}")) << text.substr(text.size() - 80);

    const client::GameSettings loaded = client::GameSettings::load(path);
    EXPECT_EQ(loaded, custom);
    const auto again = dir / "again.json";
    loaded.save(again);
    // Reading and saving again gives the same bytes, so repeated starts and saves do not slowly
    // change number formats or key order.
    EXPECT_EQ(read_text(again), text);
}

TEST(SettingsFile, SaveIsOwnerOnlyAndReportsFailure) {
    TempDir dir;
    const auto path = dir / "settings.json";
    // The file exists beforehand with mode 0644, so the check below shows that save narrows the
    // mode of an old file and not just that of a new one.
    write_text(path, "{}");
    ::chmod(path.c_str(), 0644);
    EXPECT_TRUE(custom_settings().save(path).has_value());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);

    quarn::log::Capture capture;
    // save does not create the missing folder. It returns the system's error text and logs the
    // same text once.
    const auto failed = custom_settings().save(dir / "no_such_folder" / "settings.json");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "No such file or directory");
    EXPECT_EQ(settings_lines(capture), std::vector<std::string>{"error Failed to save settings: No such file or directory"});
}

// A writer killed part-way (here by the file-size limit) leaves the old file whole.
TEST(SettingsFile, SaveKilledMidWriteKeepsThePreviousFile) {
    TempDir dir;
    const auto path = dir / "settings.json";
    custom_settings().save(path);
    const std::string before = read_text(path);
    // The child may write only 1024 bytes, so the file has to be clearly larger for the limit to
    // strike in the middle of the write.
    ASSERT_GT(before.size(), 4096u);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The default action of SIGXFSZ can leave a core file, which this limit of zero prevents.
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        // Writing past this size raises SIGXFSZ, which ends the process at once, with no chance
        // for save to clean up or report an error.
        const rlimit small{1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &small);
        client::GameSettings changed = custom_settings();
        changed.player_name = "Changed";
        changed.save(path);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // If the save had finished, the child would have left through _exit(0) and this check would
    // fail, so the test cannot pass without a real interruption.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child was meant to die mid-write";
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    // This holds only if save leaves the old file alone until the new content is complete. Writing
    // in place would leave at most 1024 bytes here.
    EXPECT_EQ(read_text(path), before);
    EXPECT_EQ(client::GameSettings::load(path), custom_settings());
}

// A hosted match runs its bot clients in the host's folder, so several
// processes may save the one file at once: each save must land whole, and
// a reader must never find a file another writer is still filling.
TEST(SettingsFile, ProcessesSavingAtOnceEachReplaceTheWholeFile) {
    TempDir dir;
    const auto path = dir / "settings.json";
    // Puts a whole file in place before any writer starts, so the readers begin from a valid
    // state.
    custom_settings().save(path);
    constexpr int WRITERS = 3;
    constexpr int SAVES = 40;
    std::vector<pid_t> children;
    for (int w = 0; w < WRITERS; ++w) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child counts its faults and reports them by exit code, because a gtest failure
        // recorded in a forked process does not reach the parent. It leaves through _exit, which
        // skips destructors such as that of its copy of dir, and does not go on to the remaining
        // tests.
        if (child == 0) {
            client::GameSettings mine = custom_settings();
            mine.player_name = fmt::format("Writer{}", w);
            int faults = 0;
            for (int i = 0; i < SAVES; ++i) {
                if (!mine.save(path)) ++faults;
                // The file read back may be another writer's, so only its completeness is checked
                // and not the name in it. With false as the last argument, parse returns a
                // discarded value for broken text instead of throwing.
                if (json::parse(read_text(path), nullptr, false).is_discarded()) ++faults;
            }
            ::_exit(faults == 0 ? 0 : 1);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        // Waiting for every child before the last load makes sure that no save is still under way
        // when the final name is read.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed or a reader saw a partial file";
    }
    const std::string name = client::GameSettings::load(path).player_name;
    // Whichever save landed last wins, and the order is not fixed. "Ana" would mean that none of
    // the 3 * 40 = 120 saves replaced the first file.
    EXPECT_TRUE(name == "Writer0" || name == "Writer1" || name == "Writer2") << name;
}

}  // namespace settings_file_test
