// Determinism: the recorded run replayed on the example map gives the same
// player state, bit for bit, at every tick in fresh scenes (in one, with the
// queries readied first at places along the run) and in a second process.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "game/simulate.hpp"
#include "game/tests/map_fixture.hpp"
#include "game/tests/movement_inputs.hpp"

extern char** environ;

namespace movement_replay_test {

using game::PlayerState;

// Every field of a state as (name, bits), in declaration order.
using Fields = std::vector<std::pair<std::string, std::uint32_t>>;

Fields fields_of(const PlayerState& s) {
    auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
    Fields f = {
        {"position.x", bits(s.position.x)},
        {"position.y", bits(s.position.y)},
        {"position.z", bits(s.position.z)},
        {"velocity.x", bits(s.velocity.x)},
        {"velocity.y", bits(s.velocity.y)},
        {"velocity.z", bits(s.velocity.z)},
        {"yaw", bits(s.yaw)},
        {"pitch", bits(s.pitch)},
        {"is_grounded", s.is_grounded},
        {"is_crouching", s.is_crouching},
        {"crouch_progress", bits(s.crouch_progress)},
        {"health", bits(s.health.get())},
        {"is_alive", s.is_alive},
        {"team", std::uint32_t(s.team)},
        {"respawn_timer", bits(s.respawn_timer)},
        {"was_grounded", s.was_grounded},
        {"ground_time", bits(s.ground_time)},
        {"jump_press_consumed", s.jump_press_consumed},
        {"air_jump_press_time", bits(s.air_jump_press_time)},
        {"time_since_grounded", bits(s.time_since_grounded)},
        {"time_since_last_jump", bits(s.time_since_last_jump)},
        {"wall_contact_normals.size", std::uint32_t(s.wall_contact_normals.size())},
    };
    for (std::size_t i = 0; i < s.wall_contact_normals.size(); ++i) {
        const std::string n = "wall_contact_normals[" + std::to_string(i) + "].";
        f.emplace_back(n + "x", bits(s.wall_contact_normals[i].x));
        f.emplace_back(n + "y", bits(s.wall_contact_normals[i].y));
        f.emplace_back(n + "z", bits(s.wall_contact_normals[i].z));
    }
    f.emplace_back("air_feet_lift", bits(s.air_feet_lift));
    return f;
}

// Fields after each tick, tick 1 first.
using Trace = std::vector<Fields>;

// With `prepared`, the queries are readied there before the first tick.
Trace replay(std::vector<PlayerState>* states = nullptr, std::span<const game::WorldPos> prepared = {}) {
    map_fixture::TempFolder registry("movement_replay");
    map_fixture::LoadedMap map;
    auto hub = map_fixture::headless_hub(registry.path());
    map.handles = game::scene_loader::load_map_into(map.scene, *hub, movement_inputs::kExampleMap);
    map.update();
    if (!prepared.empty()) game::simulate::prepare_queries_at(map.graph(), prepared);
    PlayerState s = movement_inputs::start_state();
    Trace trace;
    for (const game::PlayerInput& input : movement_inputs::read()) {
        game::simulate::execute_player_simulation_tick(s, input, map.graph(), 1.0f, false, 1.0f, {});
        trace.push_back(fields_of(s));
        if (states) states->push_back(s);
    }
    return trace;
}

void write_trace(const Trace& trace, const std::string& path) {
    std::ofstream out(path);
    for (const Fields& tick : trace) {
        for (const auto& [name, value] : tick) out << name << ' ' << value << ' ';
        out << '\n';
    }
}

Trace read_trace(const std::string& path) {
    std::ifstream in(path);
    Trace trace;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Fields tick;
        std::string name;
        std::uint32_t value = 0;
        while (fields >> name >> value) tick.emplace_back(name, value);
        trace.push_back(std::move(tick));
    }
    return trace;
}

// FNV-1a over every field's name and bits, tick by tick.
std::uint64_t fingerprint(const Trace& trace) {
    std::uint64_t h = 14695981039346656037ull;
    auto mix = [&](std::uint8_t byte) { h = (h ^ byte) * 1099511628211ull; };
    for (const Fields& tick : trace)
        for (const auto& [name, value] : tick) {
            for (const char c : name) mix(std::uint8_t(c));
            for (int i = 0; i < 4; ++i) mix(std::uint8_t(value >> (8 * i)));
        }
    return h;
}

// The recorded run's answers on this build's movement code. A change that
// moves any bit of them shows here; the trace of both builds
// (MOVEMENT_REPLAY_OUT with the disabled writer below) says where, and a new
// value goes in only with the largest position difference and its reason.
constexpr std::uint64_t kRecordedFingerprint = 0xb481f6832719118cull;

// Empty when equal; otherwise the first tick and field that differ.
std::string first_difference(const Trace& a, const Trace& b) {
    if (a.size() != b.size()) return "tick counts " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    for (std::size_t t = 0; t < a.size(); ++t) {
        for (std::size_t i = 0; i < std::max(a[t].size(), b[t].size()); ++i) {
            if (i >= a[t].size() || i >= b[t].size() || a[t][i] != b[t][i]) {
                const auto& which = i < a[t].size() ? a[t][i] : b[t][i];
                return "tick " + std::to_string(t + 1) + " field " + which.first;
            }
        }
    }
    return {};
}

// The trace of the same replay in a fresh process running this binary.
Trace replay_in_child_process() {
    const map_fixture::TempFolder folder("movement_replay_child");
    const std::string out = (folder.path() / "trace.txt").string();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> args = {self, "--gtest_also_run_disabled_tests",
                                     "--gtest_filter=MovementReplay.DISABLED_WriteTraceForParent"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = {"MOVEMENT_REPLAY_OUT=" + out};
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).rfind("MOVEMENT_REPLAY_OUT=", 0) != 0) env_text.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
        ADD_FAILURE() << "cannot start " << self;
        return {};
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return read_trace(out);
}

TEST(MovementReplay, TwoScenesAndASecondProcessAgreeBitForBit) {
    std::vector<PlayerState> states;
    const Trace first = replay(&states);
    ASSERT_GT(first.size(), 5000u);
    EXPECT_EQ(kRecordedFingerprint, fingerprint(first)) << std::hex << "fingerprint 0x" << fingerprint(first);
    EXPECT_EQ("", first_difference(first, replay()));
    EXPECT_EQ("", first_difference(first, replay_in_child_process()));
    // Queries readied where the run goes later, and where it starts.
    std::vector<game::WorldPos> places{movement_inputs::start_state().position};
    for (std::size_t t = 250; t < states.size(); t += 250) places.push_back(states[t].position);
    EXPECT_EQ("", first_difference(first, replay(nullptr, places)));

    // The run covers what the movement does.
    int landings = 0, jumps = 0, crouched = 0, walls = 0, step_ups = 0;
    PlayerState before = movement_inputs::start_state();
    for (const PlayerState& s : states) {
        landings += !before.is_grounded && s.is_grounded;
        jumps += before.velocity.y <= 5.0f && s.velocity.y > 5.0f;
        crouched += s.is_crouching;
        walls += !s.wall_contact_normals.empty();
        step_ups += before.is_grounded && s.is_grounded && s.position.y - before.position.y > 0.2f;
        before = s;
    }
    EXPECT_GE(landings, 5);
    EXPECT_GE(jumps, 4);
    EXPECT_GT(crouched, 100);
    EXPECT_GT(walls, 50);
    EXPECT_GE(step_ups, 3);
    EXPECT_TRUE(states.back().is_alive);
}

// Run by the test above in a child process.
TEST(MovementReplay, DISABLED_WriteTraceForParent) {
    const char* out = std::getenv("MOVEMENT_REPLAY_OUT");
    ASSERT_NE(nullptr, out);
    write_trace(replay(), out);
}

}  // namespace movement_replay_test
