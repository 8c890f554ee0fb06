#pragma once
// Stops of the program. Every stop goes through one process-wide hook that
// gets the failing thread's name, the message and the place that stopped;
// the default prints them and aborts. Tests replace the hook with one that
// throws, to assert texts.
#include <fmt/core.h>

#include <functional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace quarn {

// The hook gets the thread name, the full message and where the stop was
// called. It must not return normally for the program to stay sound; if it
// does, the process aborts.
using FatalHook =
    std::function<void(std::string_view thread, std::string_view message, const std::source_location& where)>;

// Installs a hook and returns the previous one. An empty hook restores the
// default (print and abort).
FatalHook set_fatal_hook(FatalHook hook);

// Stops the program with the message as given.
[[noreturn]] void stop(std::string_view message, const std::source_location& where = std::source_location::current());

// A content error that makes a file, map or model unusable. The message gets
// the "FATAL: " prefix unless it already has it.
[[noreturn]] void fatal_content(std::string_view message,
                                const std::source_location& where = std::source_location::current());

// A format string that remembers where it was written, so that the
// formatting stops below can report their caller's place.
template <class... A>
struct LocatedFormat {
    template <class S>
        requires std::is_convertible_v<const S&, std::string_view>
    consteval LocatedFormat(const S& s, std::source_location where = std::source_location::current())
        : format(s), where(where) {}
    fmt::format_string<A...> format;
    std::source_location where;
};

template <class... A>
[[noreturn]] void fatal_contentf(LocatedFormat<std::type_identity_t<A>...> f, A&&... a) {
    fatal_content(fmt::format(f.format, std::forward<A>(a)...), f.where);
}

// A broken invariant: the message names the rule and the offending value.
template <class... A>
[[noreturn]] void invariant_failed(LocatedFormat<std::type_identity_t<A>...> f, A&&... a) {
    stop(fmt::format(f.format, std::forward<A>(a)...), f.where);
}

// What the throwing test hook raises.
struct FatalError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// For tests: while alive, stops throw FatalError carrying the message.
class ScopedFatalThrow {
public:
    ScopedFatalThrow();
    ~ScopedFatalThrow();
    ScopedFatalThrow(const ScopedFatalThrow&) = delete;
    ScopedFatalThrow& operator=(const ScopedFatalThrow&) = delete;

private:
    FatalHook previous_;
};

}  // namespace quarn
