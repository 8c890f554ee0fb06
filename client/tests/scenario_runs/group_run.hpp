#pragma once
// Plays one group: the server in this process on a fake clock, each client a
// process of the game in a folder of its own, all on one injected clock that
// moves a server tick at a time.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "client/tests/scenario_runs/groups.hpp"

namespace scenario_runs {

// Why the group cannot run in this tree yet (a scenario without its
// constructor, a missing map), or nothing when it can.
std::optional<std::string> not_built(const Group& group, const std::filesystem::path& data_root);

struct Judgement {
    // Refused: every client was meant to be turned away at start, and was.
    enum class Kind : std::uint8_t { Pass, Fail, KnownFailure, Refused } kind;
    std::string message;
};

// The group's verdict from its clients' exits (in row order; negative: ended
// by that signal).
Judgement judge(const Group& group, std::span<const int> exits);

struct GroupRun {
    std::vector<int> exits;
    double simulated_s = 0.0;
    double wall_s = 0.0;
    double cpu_s = 0.0;
    // What went wrong on the way (a hung or unstarted client), empty if nothing.
    std::string trouble;
    std::filesystem::path folder;
    // Each client's state at every simulated second (row order), empty on
    // the real clock.
    std::vector<std::string> dumps;
};

struct RunPlaces {
    // Where the group's folder goes and where `data` is.
    std::filesystem::path bin;
    std::filesystem::path client_exe;
    // Added to every client's environment ("NAME=value").
    std::vector<std::string> env;
    // The run's folder under scenario-runs/ when not the group's name: a
    // replay may run beside the group's own test.
    std::string folder;
};

// A client's environment: the inherited one with the given entries in place
// of those of the same name, except preloads and sanitizer options, which
// keep the inherited value after the given one.
std::vector<std::string> merged_environment(char** inherited, const std::vector<std::string>& given);

GroupRun run_group(const Group& group, const RunPlaces& places);

// Where a later play of the group parted from the first: its exits or the
// first differing line of a client's dump; nothing when they are the same.
std::optional<std::string> play_difference(const Group& group, const GroupRun& first, const GroupRun& later);

// The log checks of the group's clients that the run's output fails, one
// line each; empty when all hold.
std::string failed_log_checks(const Group& group, const GroupRun& run);

// The group's line of the summary file.
std::string summary_line(const Group& group, const GroupRun& run, const Judgement& verdict);

// Exit-after seconds of the row's client: its steps and a minute, or the
// group's bot time.
float exit_after_seconds(const Group& group, const ClientRow& client);

}  // namespace scenario_runs
