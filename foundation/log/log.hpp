#pragma once
// One levelled logger for the whole process. Each record carries a target:
// the module path of its origin ("server::dispatch"). Kept free of spdlog so
// that this header can be included everywhere.
#include <fmt/core.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::log {

enum class Level { Trace, Debug, Info, Warn, Error };

// Writes one record. Records below the current level are dropped.
void write(Level level, std::string_view target, std::string_view message);
bool enabled(Level level);
// True while an observer is installed: records are then built at every level.
bool observing();
void set_level(Level level);
Level level();

// A record of the engine's own log (target "quarn"), which goes to
// standard output.
void write_engine(Level level, std::string_view message);

// Pushes buffered records out, with the counts of repeats held back; for an
// exit that skips the usual shutdown.
void flush();

// A record written again within a second of its first writing (same level,
// target and text) is held back and counted; when the second is over, one
// line with its text and " (×N in 1 s)" says how often it came. The clock
// that measures the second can be replaced (null restores the steady clock).
using RepeatClock = std::chrono::steady_clock::time_point (*)();
void set_repeat_clock(RepeatClock clock);

// Reads the logging environment (TARVEX_LOG = level name, TARVEX_LOG_STYLE =
// "always" or "never" to force colours on or off; otherwise only a terminal
// gets them); default level info.
void init_from_env();

template <class... A>
void trace(std::string_view target, fmt::format_string<A...> f, A&&... a) {
    if (enabled(Level::Trace) || observing()) write(Level::Trace, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void debug(std::string_view target, fmt::format_string<A...> f, A&&... a) {
    if (enabled(Level::Debug) || observing()) write(Level::Debug, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void info(std::string_view target, fmt::format_string<A...> f, A&&... a) {
    if (enabled(Level::Info) || observing()) write(Level::Info, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... a) {
    if (enabled(Level::Warn) || observing()) write(Level::Warn, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... a) {
    if (enabled(Level::Error) || observing()) write(Level::Error, target, fmt::format(f, std::forward<A>(a)...));
}

// Every record also goes to the observer while one is installed (tests read
// log texts through it). Not for production use.
struct Record {
    Level level;
    std::string target;
    std::string message;
};
using Observer = std::function<void(const Record&)>;
void set_observer(Observer observer);

// Collects records for the lifetime of the object; restores the previous
// observer on destruction.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<Record> records() const;
    // Number of records whose message contains the text.
    size_t count(std::string_view text) const;
    bool contains(std::string_view text) const { return count(text) > 0; }
    void clear();

private:
    struct Impl;
    Impl* impl_;
};

}  // namespace quarn::log

namespace quarn {

// The engine's own log: three levels on standard output, target "quarn".
// Information records are shown only while info is enabled (the client turns
// it on through QUARN_LOG_INFO).
struct EngineLog {
    static void info(std::string_view message);
    static void warn(std::string_view message);
    static void err(std::string_view message);
    static void set_info_enabled(bool enabled);
    static bool info_enabled();
};

}  // namespace quarn
