#pragma once
// The operator's console on standard input: a reader thread turns each line
// into an AdminCommand and queues it for the server thread, which runs it
// with GameServer::execute_admin_command. Everything the console prints goes
// to standard error; nothing goes to standard output.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "foundation/sync/channel.hpp"
#include "game/team.hpp"

namespace server {

namespace admin_command {
struct Help {
    bool operator==(const Help&) const = default;
};
struct List {
    bool operator==(const List&) const = default;
};
struct Status {
    bool operator==(const Status&) const = default;
};
struct Maps {
    bool operator==(const Maps&) const = default;
};
struct Say {
    std::string text;
    bool operator==(const Say&) const = default;
};
struct Kick {
    std::string target;
    bool operator==(const Kick&) const = default;
};
struct Ban {
    std::string target;
    std::string reason;
    bool operator==(const Ban&) const = default;
};
struct Unban {
    std::string key;
    bool operator==(const Unban&) const = default;
};
struct Suspicion {
    bool operator==(const Suspicion&) const = default;
};
struct ChangeLevel {
    std::string map;
    bool operator==(const ChangeLevel&) const = default;
};
struct RestartMatch {
    bool operator==(const RestartMatch&) const = default;
};
struct RestartRound {
    bool operator==(const RestartRound&) const = default;
};
struct EndRound {
    game::Team team = game::Team::Red;
    bool operator==(const EndRound&) const = default;
};
struct HalfTime {
    bool operator==(const HalfTime&) const = default;
};
struct EndMatch {
    game::Team team = game::Team::Red;
    bool operator==(const EndMatch&) const = default;
};
struct Money {
    std::string target;
    std::uint32_t amount = 0;
    bool operator==(const Money&) const = default;
};
struct MoneyAll {
    std::uint32_t amount = 0;
    bool operator==(const MoneyAll&) const = default;
};
struct Slay {
    std::string target;
    bool operator==(const Slay&) const = default;
};
struct TeamSwitch {
    std::string target;
    game::Team team = game::Team::Red;
    bool operator==(const TeamSwitch&) const = default;
};
struct TeamSize {
    std::uint64_t size = 1;
    bool operator==(const TeamSize&) const = default;
};
struct SkipRound {
    bool operator==(const SkipRound&) const = default;
};
struct ForceStart {
    bool operator==(const ForceStart&) const = default;
};
}  // namespace admin_command

// One parsed console command; the order is the executor's dispatch order.
struct AdminCommand {
    using Variant =
        std::variant<admin_command::Help, admin_command::List, admin_command::Status, admin_command::Maps,
                     admin_command::Say, admin_command::Kick, admin_command::Ban, admin_command::Unban,
                     admin_command::Suspicion, admin_command::ChangeLevel, admin_command::RestartMatch,
                     admin_command::RestartRound, admin_command::EndRound, admin_command::HalfTime,
                     admin_command::EndMatch, admin_command::Money, admin_command::MoneyAll, admin_command::Slay,
                     admin_command::TeamSwitch, admin_command::TeamSize, admin_command::SkipRound,
                     admin_command::ForceStart>;
    Variant value;
    bool operator==(const AdminCommand&) const = default;
};

namespace admin {

// A line that was blank: nothing to do.
struct Blank {
    bool operator==(const Blank&) const = default;
};
// A usage or error text for the operator, without the "[admin] " prefix.
struct Message {
    std::string text;
    bool operator==(const Message&) const = default;
};
using ParsedLine = std::variant<Blank, AdminCommand, Message>;

// What `help` prints, every line ending in a line feed.
extern const std::string_view HELP_TEXT;

// Where the map scan and the map-name resolution look.
struct MapRoots {
    std::filesystem::path maps = "data/maps";
    std::filesystem::path tests = "data/maps/_tests";
};

// An optional "+" and one or more ASCII digits whose value is at most
// `max`; none otherwise ("-", a lone sign, other characters, overflow).
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max);

// Writes the whole text to standard error; false when that failed.
bool write_to_standard_error(std::string_view text);

// Red for "red"/"r", Blue for "blue"/"b" (trimmed, ASCII case ignored);
// never Spectator.
std::optional<game::Team> parse_team(std::string_view text);

ParsedLine parse_admin_line(std::string_view line);

// "admin> " on standard error, flushed; failures ignored.
void print_prompt();

// Runs the reader on the calling thread until its input ends, a read or
// write fails (invalid UTF-8 is a read error) or the server is gone. Each
// line is read and handled under the process's standard-input lock.
void run_admin_reader(int input_fd, int error_fd, quarn::Sender<AdminCommand> sender);

// The reader on a thread of its own, for the caller to join or detach.
std::thread start_admin_reader(int input_fd, int error_fd, quarn::Sender<AdminCommand> sender);

// The reader on standard input and standard error, detached.
void spawn_stdin_admin_reader(quarn::Sender<AdminCommand> sender);

// Map names playable from the roots ("_tests/" before the test maps'
// names), sorted by bytes.
std::vector<std::string> scan_available_maps(const MapRoots& roots = {});

// The map file `changelevel` loads for the name: a ".glb" path as given,
// else the first existing candidate in the roots, else the first candidate.
std::filesystem::path resolve_map_name(std::string_view map, const MapRoots& roots = {});

}  // namespace admin
}  // namespace server
