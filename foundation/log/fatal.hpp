#pragma once
// Stops of the program. Every stop goes through one process-wide hook that
// prints the failing thread's name and the message to standard error and
// aborts. Tests replace the hook with one that throws, to assert texts.
#include <fmt/core.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quarn {

// The hook gets the thread name and the full message. It must not return
// normally for the program to stay sound; if it does, the process aborts.
using FatalHook = std::function<void(std::string_view thread, std::string_view message)>;

// Installs a hook and returns the previous one. An empty hook restores the
// default (print and abort).
FatalHook set_fatal_hook(FatalHook hook);

// Stops the program with the message as given.
[[noreturn]] void stop(std::string_view message);

// A content error that makes a file, map or model unusable. The message gets
// the "FATAL: " prefix unless it already has it.
[[noreturn]] void fatal_content(std::string_view message);

template <class... A>
[[noreturn]] void fatal_contentf(fmt::format_string<A...> f, A&&... a) {
    fatal_content(fmt::format(f, std::forward<A>(a)...));
}

// A broken invariant: the message names the rule and the offending value.
template <class... A>
[[noreturn]] void invariant_failed(fmt::format_string<A...> f, A&&... a) {
    stop(fmt::format(f, std::forward<A>(a)...));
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
