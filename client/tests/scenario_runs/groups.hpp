#pragma once
// The groups of scripted clients that play on one server together: who
// starts, on which team and with what, the server's settings and the exit
// each client must end with. A family adds a group by adding one row.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/team.hpp"
#include "server/config.hpp"

namespace scenario_runs {

// Exit codes of a scripted client.
inline constexpr int PASSED = 0;
inline constexpr int KICKED = 3;
inline constexpr int REFUSED = 4;

// A line the client's output (log and printed lines) must hold exactly
// `times` times.
struct LogCheck {
    std::string_view text;
    std::size_t times = 1;
};

struct ClientRow {
    std::string_view scenario{};
    // Absent: Blue for a Target, Red otherwise.
    std::optional<game::Team> team{};
    // Absent: "P" and the client's place in the row, from 1.
    std::string_view name{};
    std::vector<std::string> options{};
    int exit = PASSED;
    // Waits for the previous client to end instead of to join, and takes its
    // name and identity: the same player coming back.
    bool rejoins_previous = false;
    std::vector<LogCheck> logs{};
};

// Settings the server starts from; a row's `tune` adjusts them further.
enum class Setup : std::uint8_t {
    // One client for each seat in the row's order: as many clients as there
    // are, no warmup, a short buy phase.
    Auto,
    // The server's own defaults: a lone client stays in warmup.
    Warmup,
    // Competitive rules with ready-up, one player a side.
    Competitive,
    // Casual rules and their warmup clock.
    Casual,
};

// Statistics-store records made before the clients start, all now (within
// the store's 7-day windows), about the identity of one client of the row.
struct Seeding {
    enum class Kind : std::uint8_t {
        ToxicReportsOn,  // active Toxic reports on the client, from `count` other players
        ReportsBy,       // reports by the client on `count` other players
        KickVotesBy,     // kick votes by the client on `count` other players
    };
    Kind kind;
    std::size_t client;
    int count;
};

// A client whose exit is known to differ from what its scenario expects.
struct KnownFailure {
    std::string_view scenario;
    int exit;
    std::string_view reason;
};

// A file of the data folder replaced for the group (text, path under data/).
struct DataFile {
    std::string_view path;
    std::string_view text;
};

struct Group {
    // CamelCase; the test is Scenario<name>.
    std::string_view name{};
    std::vector<ClientRow> clients{};
    Setup setup = Setup::Auto;
    void (*tune)(server::ServerConfig&) = nullptr;
    // Absent: the first client's scenario map.
    std::optional<std::string_view> map{};
    std::vector<Seeding> seeds{};
    std::vector<DataFile> data{};
    std::optional<KnownFailure> known_failure{};
    // Seconds a bot client runs (its --exit-after).
    float bot_seconds = 60.0f;
    // Clients and server on the real clock, alone on the machine: frame-time
    // checks measure real frames.
    bool wall_clock = false;
    // Scheduled before every other group.
    bool start_first = false;
};

std::span<const Group> groups();
const Group* find_group(std::string_view name);

// The client's team as the row gives it or as its role implies.
game::Team team_of(const ClientRow& client, bool target_role);

// What CTest needs to schedule a group: the cores it keeps busy, whether
// it runs alone, and a weight for ordering (simulated seconds × clients).
struct Scheduling {
    int processors = 1;
    bool run_serial = false;
    int cost = 0;
};
Scheduling scheduling(const Group& group);

}  // namespace scenario_runs
