#pragma once
// Where the records go besides the terminal: the log file gets every record
// at the logger's level, the engine's own included, with no repeat folded,
// one line each, written out as it comes; the terminal (standard error) can
// be narrowed to the records a filter lets through.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/log/log.hpp"

namespace quarn::log {

// No filter (the default) shows every record on the terminal.
using TerminalFilter = bool (*)(Level level, std::string_view target, std::string_view message);
void set_terminal_filter(TerminalFilter filter);

// Writes a record whose share of a filtered terminal a summary line gives:
// such a terminal leaves it out; the file, the observer and a terminal that
// shows everything get it as usual.
void write_summarised(Level level, std::string_view target, std::string_view message);

struct OpenedFile {
    std::string path;
    // Where the last run's lines of that name were kept, when it left any.
    std::optional<std::string> previous;
};

// Opens "<folder>/<stem>.log" and sends every record from now on to it as
// well. A file that another running process writes to is left alone: the
// next of "<stem>.2.log", "<stem>.3.log", ... that is free is taken instead.
// The lines a finished run left in the name taken are kept as
// "<name>.previous.log" (one run back), and the file starts empty. Replaces
// the file open before.
std::expected<OpenedFile, std::string> open_file(std::string_view folder, std::string_view stem);

// Closes the log file, if one is open.
void close_file();

}  // namespace quarn::log
