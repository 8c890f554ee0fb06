// The client record's general facilities: debug print, field tree,
// reflection and copying.
#include <gtest/gtest.h>

#include <fstream>

#include "client/core/game_struct.hpp"
#include "client/tests/game_test_support.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/reflect/reflect.hpp"
#include "foundation/visit/field_visitor.hpp"

namespace game_record_test {

using client::Game;
using game_test_support::FakeClock;

// Checks that a Game prints 590 named fields yet serializes and reflects just eighteen, and that
// copying it shares some members, restarts others and stops on two kinds of stream. The expected
// print order comes from a data file, and the eighteen names from a table whose order matters.
// Serialization tests fill one Game, write it through a visitor, then read the result into a
// second Game with different starting values, so overwritten and untouched fields can be told
// apart. Each test builds its own records and needs no other test to run first.
std::vector<std::string> names_from_data_file() {
    std::ifstream in(std::string(CLIENT_TEST_DATA) + "/game_field_names.txt");
    std::vector<std::string> names;
    // Blank lines don't count as names. A file that fails to open yields an empty list, which the
    // size check in the print test catches.
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) names.push_back(line);
    return names;
}

TEST(GameRecord, DebugPrintListsEveryFieldInOrder) {
    const auto names = names_from_data_file();
    // This has to stop the test, because with an empty list the search loop below would pass
    // without checking anything.
    ASSERT_EQ(590u, names.size());
    const Game g;
    const std::string text = g.debug_string();
    ASSERT_TRUE(text.starts_with("Game { "));
    std::size_t at = 0;
    for (const std::string& name : names) {
        // The leading space and trailing colon force a whole-name match, so a name that merely
        // ends another is not accepted. Searching from the previous match is what enforces the
        // order.
        const std::size_t found = text.find(" " + name + ": ", at);
        ASSERT_NE(std::string::npos, found) << name << " missing or out of order";
        // A field follows either the opening brace or the comma after its predecessor. In "Game {
        // " the first match is the space at index 6, so the brace is at 5 and found - 1 cannot
        // underflow.
        ASSERT_TRUE(text[found - 1] == '{' || text[found - 1] == ',') << name;
        // Since found is the space before the name, this lands on the name's last letter: 6 plus a
        // four-letter name gives 10.
        at = found + name.size();
    }
    EXPECT_EQ(names.size(), Game::field_names().size());
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], Game::field_names()[i]);
    // The comma pins the end of the value, so 120 or 12.5 would not match.
    EXPECT_NE(std::string::npos, text.find("mr_rounds: 12,"));
    EXPECT_NE(std::string::npos, text.find("network: None,"));
}

// Compared index by index with the reflected fields, so the order here must follow the record's
// own, and a newly carried field needs an entry at its place.
const char* const kCarried[] = {
    "pose_twist_log",   "pose_gun_log",       "last_refund_weapon_input", "shift_held",       "bomb_beep_elapsed",
    "pickup_prompt_text", "weight_text",      "utility_count_text",       "voice_speakers_text", "voice_speakers_panel",
    "my_assists",       "my_flash_assists",   "my_team_flashes",          "my_enemies_flashed", "my_score",
    "bomb_death_flash_timer", "probe_sent_at", "crosshair_visual_dirty",
};

// Gives a value to every field named in kCarried. It serves as both the source and the expected
// result, so it must return the same values on each call. The handle pairs all differ, so two
// swapped text fields would not compare equal.
Game with_carried_values() {
    Game g;
    g.pose_twist_log[game::PlayerId{3}] = 12.5f;
    g.pose_gun_log[game::PlayerId{4}] = -1.0f;
    g.last_refund_weapon_input = std::uint8_t(7);
    g.shift_held = true;
    g.bomb_beep_elapsed = 3.25f;
    g.pickup_prompt_text = {5, 2};
    g.weight_text = {6, 1};
    g.utility_count_text = {7, 1};
    g.voice_speakers_text = {8, 1};
    g.voice_speakers_panel = {9, 3};
    g.my_assists = 2;
    g.my_flash_assists = 3;
    g.my_team_flashes = 4;
    g.my_enemies_flashed = 5;
    g.my_score = 61.5f;
    g.bomb_death_flash_timer = 0.75f;
    g.probe_sent_at["10.0.0.1:27015"] = 4.0f;
    g.crosshair_visual_dirty = true;
    return g;
}

TEST(GameRecord, FieldTreeCarriesOnlyItsEighteenFields) {
    Game source = with_carried_values();
    // Neither this nor my_kills is carried. They are changed here so that a leak into the target
    // would show.
    source.game_state = client::GameState::Playing;
    source.my_kills = 9;
    quarn::FieldVisitor writer;
    ASSERT_TRUE(source.visit("Game", writer));
    auto bytes = writer.save_binary_to_memory();
    ASSERT_TRUE(bytes);

    Game target;
    // Must survive the read because settings are not carried, while the 1 on the next line must be
    // replaced by 7.
    target.settings.master_volume = 0.25f;
    target.last_refund_weapon_input = std::uint8_t(1);
    auto reader = quarn::FieldVisitor::load_from_memory(*bytes);
    ASSERT_TRUE(reader);
    ASSERT_TRUE(target.visit("Game", *reader));

    const Game want = with_carried_values();
    EXPECT_EQ(want.pose_twist_log, target.pose_twist_log);
    EXPECT_EQ(want.pose_gun_log, target.pose_gun_log);
    EXPECT_EQ(want.last_refund_weapon_input, target.last_refund_weapon_input);
    EXPECT_EQ(want.shift_held, target.shift_held);
    EXPECT_EQ(want.bomb_beep_elapsed, target.bomb_beep_elapsed);
    EXPECT_EQ(want.pickup_prompt_text, target.pickup_prompt_text);
    EXPECT_EQ(want.voice_speakers_panel, target.voice_speakers_panel);
    EXPECT_EQ(want.my_score, target.my_score);
    EXPECT_EQ(want.my_enemies_flashed, target.my_enemies_flashed);
    EXPECT_EQ(want.probe_sent_at, target.probe_sent_at);
    EXPECT_EQ(want.crosshair_visual_dirty, target.crosshair_visual_dirty);
    // Everything else keeps the reader's values.
    EXPECT_EQ(client::GameState::MainMenu, target.game_state);
    EXPECT_EQ(0u, target.my_kills);
    EXPECT_EQ(0.25f, target.settings.master_volume);
}

TEST(GameRecord, AbsentOptionalReadsNoData) {
    Game source = with_carried_values();
    source.last_refund_weapon_input.reset();
    quarn::FieldVisitor writer;
    ASSERT_TRUE(source.visit("Game", writer));
    auto text = writer.save_text_to_string();
    ASSERT_TRUE(text);
    // A "Data" of the wrong type beside IsSome 0 is never looked at.
    const std::string region = "LastRefundWeaponInput {";
    const auto at = text->find(region);
    ASSERT_NE(std::string::npos, at) << *text;
    // Inserting just past the brace makes the junk the region's first entry, ahead of what the
    // writer put there.
    text->insert(at + region.size(), "\nData: str = \"junk\"");
    Game target;
    // Starts with a value so that the read has to clear it; an already empty optional would prove
    // nothing.
    target.last_refund_weapon_input = std::uint8_t(4);
    auto reader = quarn::FieldVisitor::load_text_from_memory(*text);
    ASSERT_TRUE(reader);
    ASSERT_TRUE(target.visit("Game", *reader));
    EXPECT_FALSE(target.last_refund_weapon_input);
}

TEST(GameRecord, ReflectionOverTheCarriedFields) {
    Game g;
    const quarn::TypeMeta type = quarn::reflect_type(g);
    EXPECT_EQ("client::game_struct::Game", type.name);
    EXPECT_EQ("client", type.assembly);
    EXPECT_EQ("", type.doc);

    const auto fields = quarn::reflect_fields(g);
    // Guards the fixed indexes below, up to 17, and keeps the loop inside kCarried.
    ASSERT_EQ(18u, fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(kCarried[i], fields[i].name);
    EXPECT_EQ("Last Refund Weapon Input", fields[2].display_name);
    EXPECT_EQ("Crosshair Visual Dirty", fields[17].display_name);
    // Documentation where the field lists give one.
    EXPECT_TRUE(fields[0].doc.starts_with("last logged body twist"));
    EXPECT_EQ("", fields[2].doc);
    EXPECT_EQ("", fields[14].doc);
    EXPECT_FALSE(fields[5].doc.empty());
    for (const auto& f : fields) {
        EXPECT_FALSE(f.read_only);
        EXPECT_FALSE(f.min || f.max || f.step);
    }

    EXPECT_FALSE(quarn::reflect_get(g, "game_state"));
    // Lookup goes by the snake_case name; the joined capitalised form, as in the
    // LastRefundWeaponInput region of the saved text, is not accepted.
    EXPECT_FALSE(quarn::reflect_get(g, "MyScore"));
    auto assists = quarn::reflect_get(g, "my_assists");
    ASSERT_TRUE(assists);
    // any_cast demands the exact stored type, so this also pins the field as a 32-bit unsigned
    // integer.
    EXPECT_EQ(0u, std::any_cast<std::uint32_t>(*assists));
}

TEST(GameRecord, SetFieldHandsBackWhatItRefuses) {
    Game g;
    g.my_score = 3.0f;
    // The any holds an int and the field is a float. No conversion is tried: the 5 comes back in
    // the error and the field stays at 3.0.
    auto wrong = quarn::reflect_set(g, "my_score", std::any(5));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(quarn::SetFieldErrorKind::WrongType, wrong.error().kind);
    EXPECT_EQ(5, std::any_cast<int>(wrong.error().value));
    EXPECT_EQ(3.0f, g.my_score);

    auto unknown = quarn::reflect_set(g, "game_state", std::any(client::GameState::Playing));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(quarn::SetFieldErrorKind::NoSuchField, unknown.error().kind);
    EXPECT_EQ("game_state", unknown.error().name);
    EXPECT_EQ(client::GameState::MainMenu, g.game_state);

    // On success the result carries the value that was replaced, here 3.0, not the new one.
    auto ok = quarn::reflect_set(g, "my_score", std::any(8.5f));
    ASSERT_TRUE(ok);
    EXPECT_EQ(3.0f, std::any_cast<float>(*ok));
    EXPECT_EQ(8.5f, g.my_score);
}

TEST(GameRecord, SetReplacesTheWholeGame) {
    Game g;
    g.my_kills = 1;
    auto refused = g.set(std::any(42));
    ASSERT_FALSE(refused);
    EXPECT_EQ(42, std::any_cast<int>(refused.error()));

    Game other;
    other.my_kills = 2;
    // std::any requires a copyable type, so this compiles only while Game has a copy constructor,
    // even though the record is moved in.
    auto replaced = g.set(std::any(std::move(other)));
    ASSERT_TRUE(replaced);
    EXPECT_EQ(2u, g.my_kills);
    // Casting to a reference looks at the old record in place instead of copying it out.
    EXPECT_EQ(1u, std::any_cast<Game&>(*replaced).my_kills);
    EXPECT_EQ(2u, g.try_clone_box()->my_kills);
}

TEST(GameRecord, CopySharesSharedFieldsAndRenewsVoiceState) {
    FakeClock clock;
    Game g;
    // Port 0 lets the system choose a free port, so the test doesn't depend on a particular one.
    g.probe_socket = std::make_shared<game::protocol::NetworkSocket>(*game::protocol::NetworkSocket::bind("127.0.0.1:0"));
    g.blast_indicator_shader = quarn::ResourceHandle<quarn::ShaderAsset>::new_embedded(quarn::ShaderAsset());
    g.voice_decoder = client::VoiceStreamRegistry(clock);
    g.voice_decoder.packets_received = 9;
    g.voice_playback = client::VoicePlayback(clock);
    g.voice_encoder = client::VoiceEncoder::create();
    g.my_weapons.resize(2);
    g.updater.base_url = "http://127.0.0.1:9";
    g.official_servers.addresses = {"127.0.0.1:27015"};
    g.official_servers.requested = true;

    const std::vector<std::int16_t> frame(960, 1000);
    // Supplies the reference packet. The source's encoder also encodes this frame before the copy,
    // so a copied encoder that matches this one must have started anew.
    auto fresh = client::VoiceEncoder::create();
    const auto first_packet = fresh.encode(frame);
    ASSERT_TRUE(first_packet);
    const std::vector<std::uint8_t> first_from_fresh(first_packet->begin(), first_packet->end());
    (void)g.voice_encoder->encode(frame);

    // Moves time on after the voice objects were built, so a last_log carried over from the source
    // would be five seconds behind the value expected below.
    clock.time += std::chrono::seconds(5);
    Game copy = g;
    EXPECT_EQ(g.probe_socket->get(), copy.probe_socket->get());
    EXPECT_EQ(g.blast_indicator_shader.resource_uuid(), copy.blast_indicator_shader.resource_uuid());
    EXPECT_EQ(2u, copy.my_weapons.size());
    EXPECT_EQ("http://127.0.0.1:9", copy.updater.base_url);
    EXPECT_EQ(g.official_servers.addresses, copy.official_servers.addresses);
    EXPECT_TRUE(copy.official_servers.requested);
    EXPECT_EQ(0u, copy.voice_decoder.packets_received);
    EXPECT_EQ(clock.time, copy.voice_decoder.last_log);
    EXPECT_EQ(clock.time, copy.voice_playback.last_log);
    EXPECT_EQ(9u, g.voice_decoder.packets_received);
    // The copy's encoder starts afresh; the source's keeps its history.
    ASSERT_TRUE(copy.voice_encoder);
    const auto copied = copy.voice_encoder->encode(frame);
    ASSERT_TRUE(copied);
    EXPECT_EQ(first_from_fresh, std::vector<std::uint8_t>(copied->begin(), copied->end()));
}

TEST(GameRecord, CopyStopsOnStreamsThatCannotBeShared) {
    // Turns a fatal error into a FatalError exception while in scope, which lets the loop catch
    // each refused copy and go on.
    quarn::ScopedFatalThrow fatal;
    struct Case {
        bool capture;
        bool output;
        const char* names;
    };
    // The third row sets both streams and expects the capture to be named, so the capture has to
    // be refused before the output.
    const Case cases[] = {
        {true, false, "VoiceCapture"},
        {false, true, "GameAudioOutput"},
        {true, true, "VoiceCapture"},
    };
    for (const Case& c : cases) {
        Game g;
        if (c.capture) g.voice_capture.emplace();
        if (c.output) g.audio_output.emplace();
        try {
            Game copy = g;
            // Reached only when the copy succeeds, which is a failure for every row.
            ADD_FAILURE() << "copied";
        } catch (const quarn::FatalError& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find(c.names)) << e.what();
            EXPECT_NE(std::string::npos, std::string(e.what()).find("cannot be cloned"));
        }
    }
    // With both streams empty the copy must go through, which shows that the refusal depends on a
    // stream being present.
    Game neither;
    Game copy = neither;
    EXPECT_FALSE(copy.voice_capture || copy.audio_output);
}

}  // namespace game_record_test
