// One test per group of the table (Scenario<group>.Run, run by CTest one
// process each, with the scheduling the table gives in the listing), and
// the table's own checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>

#include <fmt/core.h>
#include <fmt/ranges.h>

#include "client/test_scenarios/registry.hpp"
#include "foundation/log/log.hpp"
#include "client/tests/client_test_support.hpp"
#include "client/tests/scenario_runs/group_run.hpp"

namespace scenario_groups_test {

namespace fs = std::filesystem;
using namespace scenario_runs;

#ifdef CLIENT_APP_PATH
// Cheap groups with a server, remote players, shots and money between them.
constexpr std::string_view REPLAYED_GROUPS[] = {"NetcodeStrafeDuel", "ShootTarget", "ThinShelfJump"};

class GroupRunTest : public ::testing::Test {
public:
    // More than one play: each later one must leave the same state dumps
    // as the first, second by second.
    GroupRunTest(const Group& group, int plays, std::string folder = {})
        : group_(group), plays_(plays), folder_(std::move(folder)) {}

    void TestBody() override {
        const fs::path bin = fs::path(CLIENT_APP_PATH).parent_path();
        // SCENARIO_CLIENT plays the groups with another build of the client
        // (a sanitized one, or a wrapper that runs it under a checker).
        const char* other = std::getenv("SCENARIO_CLIENT");
        const fs::path exe = other && *other ? fs::path(other) : fs::path(CLIENT_APP_PATH);
        if (const auto why = not_built(group_, bin / "data")) {
            std::ofstream(bin / "scenario-summary.txt", std::ios::app)
                << fmt::format("{} skipped ({})\n", group_.name, *why) << std::flush;
            GTEST_SKIP() << *why;
        }

        RunPlaces places{bin, exe,
                         {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
                          "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0:verify_asan_link_order=0",
                          std::string("LD_PRELOAD=") + KEEP_LIBRARIES_LOADED},
                         folder_};
        // Each client has a HOME of its own, where a software rasteriser's
        // compiled shaders would be cached for that client alone: compiling
        // them again costs a client more CPU than many seconds of its play.
        if (!std::getenv("MESA_SHADER_CACHE_DIR"))
            places.env.push_back("MESA_SHADER_CACHE_DIR=" + (bin / "scenario-runs" / "shader-cache").string());
        const int plays = group_.wall_clock ? 1 : plays_;
        const GroupRun run = play(bin, places);
        for (int again = 2; again <= plays; ++again) {
            const GroupRun later = play(bin, places);
            if (const auto differs = play_difference(group_, run, later)) {
                std::ofstream(bin / "scenario-summary.txt", std::ios::app)
                    << fmt::format("{} DIFFERS in play {}: {}\n", group_.name, again, *differs) << std::flush;
                ADD_FAILURE() << "play " << again << " parted from the first: " << *differs;
                break;
            }
        }
        const Judgement verdict = judge(group_, run.exits);
        EXPECT_TRUE(run.trouble.empty()) << run.trouble << logs(run);
        EXPECT_EQ(failed_log_checks(group_, run), "");
        if (verdict.kind == Judgement::Kind::KnownFailure) GTEST_SKIP() << verdict.message;
        if (verdict.kind == Judgement::Kind::Refused) GTEST_SKIP() << verdict.message << refusals(run);
        EXPECT_EQ(verdict.kind, Judgement::Kind::Pass) << verdict.message << logs(run);
    }

private:
    GroupRun play(const fs::path& bin, const RunPlaces& places) const {
        GroupRun run = run_group(group_, places);
        if (std::any_of(run.exits.begin(), run.exits.end(), [](int e) { return e < 0; })) {
            // A client that died by a signal is a fault of its own, kept
            // aside for a look; the group's checks are played again once.
            const fs::path kept = run.folder.string() + "-crashed";
            fs::remove_all(kept);
            fs::rename(run.folder, kept);
            std::string line = summary_line(group_, run, judge(group_, run.exits));
            line.pop_back();
            std::ofstream(bin / "scenario-summary.txt", std::ios::app)
                << fmt::format("CRASHED {} (kept in {}); played again\n", line, kept.string()) << std::flush;
            run = run_group(group_, places);
        }
        // One write per line: groups running side by side share the file.
        std::ofstream(bin / "scenario-summary.txt", std::ios::app) << summary_line(group_, run, judge(group_, run.exits))
                                                                   << std::flush;
        return run;
    }

    // Each client's reason for refusing, as it wrote it.
    std::string refusals(const GroupRun& run) const {
        std::string text;
        for (std::size_t i = 0; i < group_.clients.size(); ++i) {
            const fs::path err = run.folder / fmt::format("client{}-{}", i + 1, group_.clients[i].scenario) / "err.log";
            const std::string all = client_test_support::read_text(err);
            const std::size_t at = all.find("scenario '");
            if (at != std::string::npos) text += "\n" + all.substr(at, all.find('\n', at) - at);
        }
        return text;
    }

    // The end of each client's output whose exit was not the expected one.
    std::string logs(const GroupRun& run) const {
        std::string text;
        for (std::size_t i = 0; i < group_.clients.size(); ++i) {
            const ClientRow& row = group_.clients[i];
            if (i < run.exits.size() && run.exits[i] == row.exit) continue;
            const fs::path folder = run.folder / fmt::format("client{}-{}", i + 1, row.scenario);
            for (const char* file : {"out.log", "err.log"}) {
                const std::string all = client_test_support::read_text(folder / file);
                text += fmt::format("\n--- {} {} (end) ---\n{}", row.scenario, file,
                                    all.substr(all.size() > 4000 ? all.size() - 4000 : 0));
            }
        }
        return text;
    }

    const Group& group_;
    int plays_;
    std::string folder_;
};

// How many times each group is played (SCENARIO_PLAYS, 1 without it).
int plays_from_environment() {
    const char* text = std::getenv("SCENARIO_PLAYS");
    const int n = text ? std::atoi(text) : 1;
    return std::clamp(n, 1, 100);
}

const bool registered = [] {
    // Costs are read from the scenarios themselves; what building one warns
    // about belongs to its run, not to every start of this binary.
    const quarn::log::Level was = quarn::log::level();
    quarn::log::set_level(quarn::log::Level::Error);
    const int plays = plays_from_environment();
    for (const Group& group : groups()) {
        const Scheduling s = scheduling(group);
        ::testing::RegisterTest(
            fmt::format("Scenario{}", group.name).c_str(), "Run", nullptr,
            fmt::format("processors={} serial={} cost={}", s.processors, s.run_serial ? 1 : 0, s.cost).c_str(),
            __FILE__, __LINE__, [&group, plays]() -> GroupRunTest* { return new GroupRunTest(group, plays); });
    }
    // A few cheap groups, each played three times, show on every CI run that
    // a play depends on nothing but the code.
    for (const std::string_view name : REPLAYED_GROUPS) {
        const Group* group = find_group(name);
        if (!group) continue;
        const Scheduling s = scheduling(*group);
        ::testing::RegisterTest(
            fmt::format("ScenarioReplay{}", group->name).c_str(), "Run", nullptr,
            fmt::format("processors={} serial={} cost={}", s.processors, s.run_serial ? 1 : 0, s.cost * 3).c_str(),
            __FILE__, __LINE__, [group]() -> GroupRunTest* {
                return new GroupRunTest(*group, 3, fmt::format("Replay{}", group->name));
            });
    }
    quarn::log::set_level(was);
    return true;
}();
#endif

// Typos in a row would only show as a group that never runs.
TEST(ScenarioRunGroupsTable, RowsNameRegisteredScenariosAndDistinctPlayers) {
    std::set<std::string_view> names;
    const std::regex camel("[A-Z][A-Za-z0-9]*");
    for (const Group& group : groups()) {
        EXPECT_TRUE(names.insert(group.name).second) << group.name;
        EXPECT_TRUE(std::regex_match(std::string(group.name), camel)) << group.name;
        ASSERT_FALSE(group.clients.empty()) << group.name;
        std::set<std::string_view> player_names;
        for (std::size_t i = 0; i < group.clients.size(); ++i) {
            const ClientRow& row = group.clients[i];
            EXPECT_NE(client::test_scenarios::find_scenario(row.scenario), nullptr) << group.name << ": " << row.scenario;
            EXPECT_FALSE(i == 0 && row.rejoins_previous) << group.name;
            if (!row.name.empty() && !row.rejoins_previous) {
                EXPECT_TRUE(player_names.insert(row.name).second) << group.name << ": " << row.name;
            }
        }
        for (const Seeding& seed : group.seeds) EXPECT_LT(seed.client, group.clients.size()) << group.name;
        if (group.known_failure) {
            const auto& kf = *group.known_failure;
            EXPECT_TRUE(std::any_of(group.clients.begin(), group.clients.end(),
                                    [&](const ClientRow& r) { return r.scenario == kf.scenario; }))
                << group.name << ": " << kf.scenario;
        }
    }
}

TEST(ScenarioRunGroupsTable, JudgementFollowsTheExpectedExits) {
    const Group plain{.name = "Pair", .clients = {{.scenario = "a"}, {.scenario = "b", .exit = KICKED}}};
    const Group flaky{.name = "Known",
                      .clients = {{.scenario = "watcher"}, {.scenario = "walker", .exit = REFUSED}},
                      .known_failure = KnownFailure{"watcher", 1, "its walkers are refused"}};
    const Group frame_times{.name = "Frames",
                            .clients = {{.scenario = "wedge"}},
                            .known_failure = KnownFailure{"wedge", 1, "spiky frames"},
                            .wall_clock = true};
    const Group short_script{.name = "Short", .clients = {{.scenario = "walk", .exit = REFUSED}}};
    struct Case {
        const Group* group;
        std::vector<int> exits;
        Judgement::Kind kind;
        const char* message_part;
    };
    const Case cases[] = {
        {&plain, {0, 3}, Judgement::Kind::Pass, "passed"},
        {&plain, {0, 0}, Judgement::Kind::Fail, "b exited 0 (expected 3)"},
        {&plain, {-9, 3}, Judgement::Kind::Fail, "a exited -9 (expected 0)"},
        {&plain, {0}, Judgement::Kind::Fail, "b exited -1"},
        {&flaky, {1, 4}, Judgement::Kind::KnownFailure, "KNOWN FAILURE watcher: its walkers are refused"},
        {&flaky, {0, 4}, Judgement::Kind::Fail, "unexpected pass: watcher"},
        {&flaky, {1, 0}, Judgement::Kind::Fail, "walker exited 0 (expected 4)"},
        {&flaky, {2, 4}, Judgement::Kind::Fail, "watcher exited 2 (expected 0)"},
        {&frame_times, {1}, Judgement::Kind::KnownFailure, "KNOWN FAILURE wedge"},
        {&frame_times, {0}, Judgement::Kind::Pass, "known to fail at times"},
        {&short_script, {4}, Judgement::Kind::Refused, "refused at start"},
        {&short_script, {0}, Judgement::Kind::Fail, "walk exited 0 (expected 4)"},
    };
    for (const Case& c : cases) {
        const Judgement j = judge(*c.group, c.exits);
        EXPECT_EQ(j.kind, c.kind) << c.group->name << " " << fmt::format("{}", fmt::join(c.exits, ","));
        EXPECT_NE(j.message.find(c.message_part), std::string::npos) << j.message;
    }
}

// A group runs once every client it needs is built and its server's map
// exists; a client meant to be refused needs nothing.
TEST(ScenarioRunGroupsTable, AGroupWaitsForItsScenariosAndItsMap) {
    client_test_support::TempDir bin;
    const fs::path data = bin / "data";
    fs::create_directories(data / "maps/_tests/test_deterministic");
    client_test_support::write_text(data / "maps/_tests/test_deterministic/map_baked.glb", "");
    const std::string_view elsewhere = "data/maps/_tests/nowhere/map_baked.glb";
    struct Case {
        Group group;
        std::optional<std::string> why;
    };
    const Case cases[] = {
        {{.name = "Built", .clients = {{.scenario = "bot_plant_bomb"}, {.scenario = "bot_defuse_bomb"}}}, std::nullopt},
        {{.name = "Unbuilt", .clients = {{.scenario = "bot_plant_bomb"}, {.scenario = "no_such_scenario"}}},
         "not built: scenario no_such_scenario"},
        {{.name = "RefusedNeedsNothing",
          .clients = {{.scenario = "bot_ai"}, {.scenario = "no_such_scenario", .exit = REFUSED}}},
         std::nullopt},
        // The server still loads the map of a script that is only refused.
        {{.name = "AllRefused", .clients = {{.scenario = "walk_forward", .exit = REFUSED}}}, std::nullopt},
        {{.name = "MapMissing", .clients = {{.scenario = "bot_ai"}}, .map = elsewhere},
         "not built: map data/maps/_tests/nowhere/map_baked.glb"},
    };
    for (const Case& c : cases) EXPECT_EQ(not_built(c.group, data), c.why) << c.group.name;
}

// A heap checker preloaded or a sanitizer option set for a run must reach
// the clients beside the harness's own.
TEST(ScenarioRunGroupsTable, ClientsKeepTheCallersPreloadsAndSanitizerOptions) {
    std::string inherited_text[] = {"HOME=/h", "LD_PRELOAD=/usr/lib/libc_malloc_debug.so",
                                    "ASAN_OPTIONS=quarantine_size_mb=1024", "SDL_VIDEODRIVER=x11",
                                    "MALLOC_PERTURB_=165"};
    std::vector<char*> inherited;
    for (std::string& e : inherited_text) inherited.push_back(e.data());
    inherited.push_back(nullptr);
    const std::vector<std::string> given{"SDL_VIDEODRIVER=offscreen", "LD_PRELOAD=/b/keep.so",
                                         "ASAN_OPTIONS=detect_leaks=1", "TARVEX_SIM_CLOCK_FD=5"};
    std::vector<std::string> got = merged_environment(inherited.data(), given);
    std::sort(got.begin(), got.end());
    const std::vector<std::string> want{"ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=1024",
                                        "HOME=/h",
                                        "LD_PRELOAD=/b/keep.so:/usr/lib/libc_malloc_debug.so",
                                        "MALLOC_PERTURB_=165",
                                        "SDL_VIDEODRIVER=offscreen",
                                        "TARVEX_SIM_CLOCK_FD=5"};
    EXPECT_EQ(got, want);
}

}  // namespace scenario_groups_test
