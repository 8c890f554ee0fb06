/*
 * Tests how GameState reads spawn points from a map file and how it keeps its player records. The
 * map cases assemble small binary glTF files in memory, write them to the temporary folder, load
 * them through new_with_map and compare spawns, log lines or the fatal text. The player cases need
 * no map and start from a state with two players. Fatal stops arrive as exceptions only while a
 * ScopedFatalThrow is alive, so one is created before each call that is expected to stop.
 */
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "game/game_state.hpp"

namespace game::game_state {
namespace game_state_test {

namespace fs = std::filesystem;
constexpr float PI = std::numbers::pi_v<float>;

// Appends the value lowest byte first, as glTF requires, whatever the byte order of the host. For
// example, 24 is written as 18 00 00 00.
void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// A binary glTF holding only a JSON chunk (padded with spaces to 4 bytes).
std::string glb(std::string json) {
    while (json.size() % 4) json.push_back(' ');
    std::string out;
    put32(out, 0x46546C67);
    put32(out, 2);
    // The total counts the 12-byte file header, the 8-byte chunk header and the padded JSON. "{}"
    // is padded to 4 bytes, so the total is 24 and the chunk length that follows is 4. Padding has
    // to come first, or both lengths would be too small.
    put32(out, static_cast<std::uint32_t>(12 + 8 + json.size()));
    put32(out, static_cast<std::uint32_t>(json.size()));
    put32(out, 0x4E4F534A);
    return out + json;
}

// A map file that lives as long as the object: written by the constructor and deleted by the
// destructor.
class MapFile {
public:
    explicit MapFile(const std::string& bytes) {
        static int counter = 0;
        // The process id separates test processes running at the same time, and the counter
        // separates objects within one process, so no two maps share a path.
        path_ = (fs::path(::testing::TempDir()) / ("game_state_map_" + std::to_string(::getpid()) + "_" +
                                                   std::to_string(counter++) + ".glb"))
                    .string();
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete when the constructor returns. Binary mode keeps the bytes as they
        // were built.
        std::ofstream(path_, std::ios::binary) << bytes;
    }
    ~MapFile() { fs::remove(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Two plain spawns around whatever nodes the case adds.
std::string nodes_json(const std::string& extra) {
    // These two nodes take indices 0 and 1, so the nodes in extra start at index 2. The cases
    // below that list children by number depend on this. The comma is added only when there is
    // something to follow it, which keeps the JSON valid.
    return R"({"asset":{"version":"2.0"},"nodes":[)"
           R"({"name":"Spawn_Red_0","translation":[1,0,2]},)"
           R"({"name":"BLUE spawn 1","translation":[-4,1.5,0]})" +
           (extra.empty() ? "" : "," + extra) + "]}";
}

// Loads the bytes as a map and returns the text of the fatal stop, or an empty string if loading
// went through.
std::string stop_text(const std::string& bytes) {
    MapFile map(bytes);
    quarn::ScopedFatalThrow throws;
    try {
        GameState::new_with_map(map.path());
    } catch (const quarn::FatalError& e) {
        std::string text = e.what();
        // The path differs from run to run, so its first occurrence is replaced with a fixed
        // marker that the expected texts can contain.
        auto at = text.find(map.path());
        if (at != std::string::npos) text.replace(at, map.path().size(), "<map>");
        return text;
    }
    return "";
}

TEST(GameStateSpawns, ReadsNamesInLowerCaseAndComposesParentTransforms) {
    // A quaternion holds the sine and cosine of half the angle, so a turn of 90 degrees needs
    // those of 45.
    const float s = std::sin(PI / 4), c = std::cos(PI / 4);
    // Node 2 is rotated 90 degrees about +y and translated; its child 3 sits
    // one metre along the parent's x, its child 4 adds its own 0.5 rad turn.
    std::string extra = fmt::format(
        R"({{"name":"Group","rotation":[0,{},0,{}],"translation":[10,0,5],"children":[3,4]}},)"
        R"({{"name":"red_SPAWN_child","translation":[1,0,0]}},)"
        R"({{"name":"spawn blue turned","rotation":[0,{},0,{}]}},)"
        R"({{"name":"spawn_neutral"}},)"
        R"({{"name":"spawn red and blue","matrix":[1,0,0,0, 0,1,0,0, 0,0,1,0, 3,-50,4,1]}},)"
        R"({{"mesh":0}})",
        s, c, std::sin(0.25f), std::cos(0.25f));
    MapFile map(glb(nodes_json(extra)));
    // The capture has to exist before the map is loaded, because the log lines checked at the end
    // are written during loading.
    quarn::log::Capture logs;
    GameState g = GameState::new_with_map(map.path());

    // Red are node 0, the child and the node that names both colours; blue are node 1 and the
    // turned child. The node without a colour and the one without a name add nothing and must not
    // stop the load.
    ASSERT_EQ(g.red_spawns.size(), 3u);
    ASSERT_EQ(g.blue_spawns.size(), 2u);
    EXPECT_TRUE(g.red_fallback_spawns.empty() && g.blue_fallback_spawns.empty() && g.players.empty());

    EXPECT_EQ(g.red_spawns[0], (SpawnPoint{{1, 0, 2}, 0.0f}));
    EXPECT_EQ(g.blue_spawns[0], (SpawnPoint{{-4, 1.5f, 0}, 0.0f}));
    const SpawnPoint& child = g.red_spawns[1];
    // The parent's quarter turn about +y takes the child's (1, 0, 0) to (0, 0, -1), and adding the
    // parent's (10, 0, 5) gives (10, 0, 4). Without the rotation it would be (11, 0, 5).
    EXPECT_NEAR(child.position.x, 10.0f, 1e-5f);
    EXPECT_NEAR(child.position.y, 0.0f, 1e-5f);
    EXPECT_NEAR(child.position.z, 4.0f, 1e-5f);
    EXPECT_NEAR(child.yaw, PI / 2, 1e-5f);
    // This child has no translation of its own, so it sits at the parent's origin. Its quaternion
    // uses the half angle 0.25, a turn of 0.5, which adds to the parent's to give about 2.07.
    EXPECT_NEAR(g.blue_spawns[1].position.x, 10.0f, 1e-5f);
    EXPECT_NEAR(g.blue_spawns[1].yaw, PI / 2 + 0.5f, 1e-5f);
    // Both colours: red. Explicit matrix, and y = -50 is still a floor.
    EXPECT_EQ(g.red_spawns[2], (SpawnPoint{{3, -50, 4}, 0.0f}));

    EXPECT_TRUE(logs.contains("Loaded red spawn 'Spawn_Red_0' at [1.0, 0.0, 2.0] yaw=0.00"));
    EXPECT_TRUE(logs.contains("Loaded blue spawn 'spawn blue turned' at "));
    EXPECT_TRUE(logs.contains(" yaw=2.07"));
    EXPECT_TRUE(logs.contains("Loaded 3 red spawns, 2 blue spawns from " + map.path()));
    EXPECT_FALSE(logs.contains("spawn_neutral"));
}

TEST(GameStateSpawns, ContentErrorsStopWithTheirTexts) {
    const std::string red_only = R"({"nodes":[{"name":"spawn_red"}]})";
    std::string truncated = glb(nodes_json(""));
    // Cutting the end leaves the lengths in the headers as they were, so the chunk claims more
    // bytes than the file still has.
    truncated.resize(truncated.size() - 10);
    std::string bad_magic = glb(nodes_json(""));
    bad_magic[0] = 'x';
    std::string huge_chunk = glb("{}");
    // Bytes 12 to 15 hold the chunk length, lowest byte first. FF FF FF 7F reads as 2147483647,
    // the number the expected text quotes, and the length must be refused instead of being used to
    // read past the end.
    huge_chunk[12] = '\xff';
    huge_chunk[13] = '\xff';
    huge_chunk[14] = '\xff';
    huge_chunk[15] = '\x7f';
    // The text is the expected beginning of the message, so a case can leave out a tail that
    // depends on the JSON library or on where a cycle is noticed.
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
    };
    // The height range includes -50, as the test above shows, but not 200. The x of 1e39 is larger
    // than a float can hold. The child list naming 7 fails with three nodes present: the two
    // standard ones and the added one. In the cycle, node 2 lists 3 and node 3 lists 2. Fifteen
    // bytes leave the 12-byte header whole and cut the chunk header after three.
    Case cases[] = {
        {"y = 200", glb(nodes_json(R"({"name":"spawn_red_high","translation":[0,200,0]})")),
         "FATAL: Spawn 'spawn_red_high' Y out of range: 200.0 (expected feet on a floor, roughly [-50, 200])"},
        {"below -50", glb(nodes_json(R"({"name":"Spawn_Blue_pit","translation":[0,-50.5,0]})")),
         "FATAL: Spawn 'Spawn_Blue_pit' Y out of range: -50.5 (expected feet on a floor, roughly [-50, 200])"},
        {"overflowing position", glb(nodes_json(R"({"name":"spawn_red_far","translation":[1e39,0,0]})")),
         "FATAL: Spawn 'spawn_red_far' has non-finite position ["},
        {"zero scale", glb(nodes_json(R"({"name":"spawn_red_flat","scale":[0,0,0]})")),
         "FATAL: Spawn 'spawn_red_flat' has non-finite yaw NaN"},
        {"only neutral spawns", glb(R"({"nodes":[{"name":"spawn_a"},{"name":"Spawn"}]})"),
         "FATAL: Map <map> has no red spawns - add nodes with 'spawn' and 'red' in name"},
        {"no nodes at all", glb(R"({"asset":{"version":"2.0"}})"),
         "FATAL: Map <map> has no red spawns - add nodes with 'spawn' and 'red' in name"},
        {"no blue", glb(red_only), "FATAL: Map <map> has no blue spawns - add nodes with 'spawn' and 'blue' in name"},
        {"child out of range", glb(nodes_json(R"({"name":"g","children":[7]})")),
         "FATAL: Map <map>: node 2 lists child 7, but the file has only 3 nodes"},
        {"cycle", glb(nodes_json(R"({"name":"a","children":[3]},{"name":"spawn_red_b","children":[2]})")),
         "FATAL: Map <map>: the node hierarchy has a cycle through node "},
        {"own child", glb(nodes_json(R"({"name":"loop","children":[2]})")),
         "FATAL: Map <map>: the node hierarchy has a cycle through node 2"},
        {"bad magic", bad_magic, "FATAL: Failed to parse GLB <map>: not a binary glTF file (bad magic)"},
        {"truncated chunk", truncated, "FATAL: Failed to parse GLB <map>: the JSON chunk of "},
        {"truncated chunk header", glb("{}").substr(0, 15),
         "FATAL: Failed to parse GLB <map>: the file ends inside the first chunk header"},
        {"chunk past the end", huge_chunk, "FATAL: Failed to parse GLB <map>: the JSON chunk of 2147483647 bytes"},
        {"empty file", "", "FATAL: Failed to parse GLB <map>: the file ends inside the header"},
        {"not JSON", glb("{nodes"), "FATAL: Failed to parse GLB <map>: [json.exception.parse_error"},
        {"short translation", glb(nodes_json(R"({"name":"spawn_red","translation":[0,1]})")),
         "FATAL: Failed to parse GLB <map>: node translation is not an array of 3 numbers"},
        {"name not text", glb(R"({"nodes":[{"name":5}]})"), "FATAL: Failed to parse GLB <map>: [json.exception"},
    };
    for (const auto& c : cases) {
        std::string got = stop_text(c.bytes);
        // No expected text is empty, so a map that loads without stopping, for which stop_text
        // returns "", fails here too.
        EXPECT_EQ(got.substr(0, c.text.size()), c.text) << c.what << ": " << got;
    }

    // stop_text always writes a file first and so cannot test a missing one; this case makes its
    // own guard and calls the loader directly.
    quarn::ScopedFatalThrow throws;
    try {
        GameState::new_with_map("/nonexistent/map_baked.glb");
        ADD_FAILURE() << "a missing file must stop";
    } catch (const quarn::FatalError& e) {
        EXPECT_STREQ(e.what(), "FATAL: Failed to open map file /nonexistent/map_baked.glb: "
                               "No such file or directory (os error 2)");
    }
}

// Builds a new state on each call, so tests can change it freely. Ann has a position and a quarter
// turn that differ from zero, which shows whether they are carried into the record.
GameState two_players() {
    GameState g;
    g.add_player(PlayerId{1}, "Ann", Team::Red, {{1, 2, 3}, PI / 2});
    g.add_player(PlayerId{2}, "Bo", Team::Blue, {{0, 0, 0}, 0.0f});
    return g;
}

TEST(GameStatePlayers, NewRecordsAndReplacement) {
    GameState g = two_players();
    const NetworkPlayer* ann = g.get_player(PlayerId{1});
    ASSERT_NE(ann, nullptr);
    EXPECT_EQ(ann->name, "Ann");
    EXPECT_EQ(ann->team, Team::Red);
    EXPECT_EQ(ann->position, WorldPos(1, 2, 3));
    // The yaw becomes a rotation about y with half the angle: for a quarter turn, y and w are both
    // about 0.707.
    EXPECT_NEAR(ann->rotation.y, std::sin(PI / 4), 1e-6f);
    EXPECT_NEAR(ann->rotation.w, std::cos(PI / 4), 1e-6f);
    EXPECT_EQ(ann->rotation.x, 0.0f);
    EXPECT_EQ(ann->health, 100.0f);
    EXPECT_EQ(ann->money, 800u);
    EXPECT_TRUE(ann->is_alive && ann->is_grounded && !ann->is_crouching);
    EXPECT_EQ(ann->offhand_weapon, 255);
    EXPECT_EQ(ann->current_weapon, 0);
    EXPECT_FALSE(ann->last_killer_id.has_value());
    EXPECT_TRUE(std::holds_alternative<protocol::messages::KillType::Unknown>(ann->last_kill_type));

    EXPECT_EQ(g.get_player_team(PlayerId{2}), Team::Blue);
    // An unknown id is not an error: the team lookup answers Spectator, while the record lookup
    // returns null.
    EXPECT_EQ(g.get_player_team(PlayerId{9}), Team::Spectator);
    EXPECT_EQ(g.get_player(PlayerId{9}), nullptr);
    EXPECT_EQ(g.get_all_players().size(), 2u);

    // The victim comes first and the attacker second, so this hit kills Ann and credits Bo. It
    // gives Ann's record a death for the replacement below to clear.
    ASSERT_EQ(g.damage_player(PlayerId{1}, PlayerId{2}, 150.0f), std::optional<bool>(true));
    g.get_player(PlayerId{1})->money = 3000;
    // Adding a player under an id already in use replaces the whole record, so money, deaths and
    // the dead state start afresh. Bo's kill stays, because it is counted in his own record.
    g.add_player(PlayerId{1}, "Ann", Team::Blue, {{0, 0, 0}, 0.0f});
    const NetworkPlayer* again = g.get_player(PlayerId{1});
    EXPECT_EQ(again->deaths, 0);
    EXPECT_EQ(again->money, 800u);
    EXPECT_TRUE(again->is_alive);
    EXPECT_FALSE(again->died_this_round);
    EXPECT_EQ(again->team, Team::Blue);
    EXPECT_EQ(g.get_player(PlayerId{2})->kills, 1);

    g.remove_player(PlayerId{1});
    // Removing an id that is already gone does nothing.
    g.remove_player(PlayerId{1});
    EXPECT_EQ(g.get_player(PlayerId{1}), nullptr);
    EXPECT_EQ(g.get_all_players().size(), 1u);
}

TEST(GameStatePlayers, DamageAndKillBookkeeping) {
    GameState g = two_players();
    // The result has three states: false when the victim was hurt and lives, true when the hit
    // killed, and no value when it was not applied.
    EXPECT_EQ(g.damage_player(PlayerId{2}, PlayerId{1}, 30.0f), std::optional<bool>(false));
    EXPECT_EQ(g.get_player(PlayerId{2})->health, 70.0f);

    EXPECT_EQ(g.damage_player(PlayerId{2}, PlayerId{1}, 200.0f), std::optional<bool>(true));
    const NetworkPlayer* bo = g.get_player(PlayerId{2});
    // Damage beyond the remaining health is cut off: 70 minus 200 leaves 0, not -130.
    EXPECT_EQ(bo->health, 0.0f);
    EXPECT_FALSE(bo->is_alive);
    EXPECT_EQ(bo->deaths, 1);
    EXPECT_TRUE(bo->died_this_round);
    EXPECT_EQ(g.get_player(PlayerId{1})->kills, 1);

    // Dead or unknown victims: nothing changes.
    EXPECT_EQ(g.damage_player(PlayerId{2}, PlayerId{1}, 10.0f), std::nullopt);
    EXPECT_EQ(g.damage_player(PlayerId{7}, PlayerId{1}, 10.0f), std::nullopt);
    EXPECT_EQ(g.get_player(PlayerId{1})->kills, 1);

    // An unknown attacker is credited with nothing, and neither is a victim
    // named as its own attacker (a fall or a disconnect).
    g.add_player(PlayerId{3}, "Cy", Team::Red, {});
    EXPECT_EQ(g.damage_player(PlayerId{3}, PlayerId{99}, 100.0f), std::optional<bool>(true));
    // Adding Cy again gives him a living record. Without it the second hit would find a dead
    // victim and return no value.
    g.add_player(PlayerId{3}, "Cy", Team::Red, {});
    EXPECT_EQ(g.damage_player(PlayerId{3}, PlayerId{3}, 100.0f), std::optional<bool>(true));
    EXPECT_EQ(g.get_player(PlayerId{3})->kills, 0);
}

TEST(GameStatePlayers, CountersSaturateAndBadHealthStops) {
    GameState g = two_players();
    // Both counters are put at 255, so one more kill and death shows that they stay there and do
    // not wrap to 0.
    g.get_player(PlayerId{1})->kills = 255;
    g.get_player(PlayerId{2})->deaths = 255;
    EXPECT_EQ(g.damage_player(PlayerId{2}, PlayerId{1}, 100.0f), std::optional<bool>(true));
    EXPECT_EQ(g.get_player(PlayerId{1})->kills, 255);
    EXPECT_EQ(g.get_player(PlayerId{2})->deaths, 255);

    quarn::ScopedFatalThrow throws;
    // NaN compares false with every number, so a plain test for health at or below zero would let
    // it through. Damage must stop on it instead of passing it on.
    g.get_player(PlayerId{1})->health = std::numeric_limits<float>::quiet_NaN();
    try {
        g.damage_player(PlayerId{1}, PlayerId{2}, 1.0f);
        ADD_FAILURE() << "a NaN health must stop";
    } catch (const quarn::FatalError& e) {
        EXPECT_STREQ(e.what(), "Hp::new: must be finite and non-negative, got NaN");
    }
}

}  // namespace
}  // namespace game::game_state
