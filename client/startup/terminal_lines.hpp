#pragma once
// What the terminal shows of the log while a log file keeps all of it:
// warnings, errors, and the information lines a player acts on.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/log/log.hpp"

namespace client::terminal_lines {

// Whether a record goes to the terminal besides the log file.
bool shown(quarn::log::Level level, std::string_view target, std::string_view message);

// The log file "client.log" in `folder` ("logs" in the game's folder), or
// the next free name beside it, opened before anything else is logged, the
// last run's lines kept beside it as "client.previous.log", and the terminal
// narrowed to `shown` unless `everything` (`--debug-verbose`) is asked for;
// the first line the terminal shows names both files. Standard error that is
// a file of its own (a bot's, a redirected run's) already keeps every line:
// nothing is opened and the stream stays whole. When the file cannot be
// made, the terminal keeps every line too. Returns the file opened.
std::optional<std::string> start_log_file(bool everything, const std::filesystem::path& folder = "logs");

}  // namespace client::terminal_lines
