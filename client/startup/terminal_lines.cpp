#include "client/startup/terminal_lines.hpp"

#include <fmt/core.h>

#include <algorithm>

#include "client/host_map/bot_supervisor.hpp"
#include "foundation/log/log_file.hpp"

namespace client::terminal_lines {
namespace {

constexpr std::string_view LOG_CLIENT = "client";

// A family of lines: its target (a trailing "::" takes every target under
// it) and a text the message begins with or, for `anywhere`, holds.
struct Family {
    std::string_view target;
    std::string_view text;
    bool anywhere = false;
};

// Where to find the game and its files, who came and went, whether signing
// on worked, and how rounds and the match ended. Everything else at
// information level (per-shot, per-frame and per-second measurements, asset
// and shader loading) is for the log file.
constexpr Family SHOWN[] = {
    {LOG_CLIENT, "Full log: "},
    // The host's address to give a friend, its bots and their files.
    {"client::host_map", "[HOST-MAP] "},
    {"server", "====="},
    {"server", " "},
    // Players joining and leaving, as the host sees them.
    {"server::clients", " connected to team ", true},
    {"server::clients", "Observer "},
    {"server::clients", ") disconnected", true},
    {"server::dispatch", ") timed out", true},
    // The client's connection and sign-on.
    {"client::", "Connecting to server"},
    {"client::", "Establishing connection to "},
    {"client::", "Attempting connection to "},
    {"client::", "Connected to server "},
    {"client::", "ConnectAccepted! "},
    {"client::", "Connected! "},
    {"client::", "Server changed map: "},
    // Rounds and the match, from the server and from the client's side.
    {"server::match_flow", "Round "},
    {"server::match_flow", " wins round ", true},
    {"server::match_flow", " - Round drawn", true},
    {"server::match_flow", "=== "},
    {"server::voting", "Map vote result: "},
    {"client::game_net_round", "Round "},
    {"client::game_net_match", "=== "},
    {"client::game_net", "Map vote result: "},
    // A scripted run's own account of itself.
    {"client::", "[TEST] "},
};

bool target_matches(std::string_view family, std::string_view target) {
    if (family.ends_with("::")) return target.starts_with(family);
    return target == family;
}

}  // namespace

bool shown(quarn::log::Level level, std::string_view target, std::string_view message) {
    if (level >= quarn::log::Level::Warn) return true;
    if (level != quarn::log::Level::Info) return false;
    return std::any_of(std::begin(SHOWN), std::end(SHOWN), [&](const Family& f) {
        if (!target_matches(f.target, target)) return false;
        return f.anywhere ? message.find(f.text) != std::string_view::npos : message.starts_with(f.text);
    });
}

std::optional<std::string> start_log_file(bool everything, const std::filesystem::path& folder) {
    // A file given as standard error is a record already, and two writers
    // of one file (a bot's own file and its output) would mix their lines.
    if (host_map::host_log_file()) return std::nullopt;
    auto opened = quarn::log::open_file(folder.string(), "client");
    if (!opened) {
        quarn::log::warn(LOG_CLIENT, "No log file ({}): the terminal shows every line", opened.error());
        return std::nullopt;
    }
    if (!everything) quarn::log::set_terminal_filter(&shown);
    std::string notes;
    if (opened->previous) notes = fmt::format("the previous run's: {}", *opened->previous);
    if (!everything) notes += fmt::format("{}--debug-verbose shows it all here", notes.empty() ? "" : "; ");
    quarn::log::info(LOG_CLIENT, "Full log: {}{}{}{}", opened->path, notes.empty() ? "" : " (", notes,
                     notes.empty() ? "" : ")");
    return opened->path;
}

}  // namespace client::terminal_lines
