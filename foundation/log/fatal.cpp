/*
 * Ends the process through one mutex-guarded hook: both stopping functions meet in `stop`, which
 * calls the hook, or the default when it is empty, and `ScopedFatalThrow` swaps in a throwing hook
 * until its destructor puts the former one back, so nested instances must end in reverse order.
 */
#include "foundation/log/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "foundation/log/thread_name.hpp"

namespace quarn {
namespace {
std::mutex g_hook_mutex;
FatalHook g_hook;

void default_hook(std::string_view thread, std::string_view message, const std::source_location&) {
    std::fprintf(stderr, "thread '%.*s' stopped: %.*s\n", int(thread.size()), thread.data(),
                 int(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}
}  // namespace

FatalHook set_fatal_hook(FatalHook hook) {
    std::lock_guard lock(g_hook_mutex);
    FatalHook previous = std::move(g_hook);
    g_hook = std::move(hook);
    return previous;
}

void stop(std::string_view message, const std::source_location& where) {
    FatalHook hook;
    {
        // The hook is called on a copy after the lock is released, so it may call `set_fatal_hook`
        // itself without deadlock.
        std::lock_guard lock(g_hook_mutex);
        hook = g_hook;
    }
    const std::string thread = current_thread_name();
    if (hook) {
        hook(thread, message, where);
    } else {
        default_hook(thread, message, where);
    }
    std::abort();
}

void fatal_content(std::string_view message, const std::source_location& where) {
    constexpr std::string_view prefix = "FATAL: ";
    // "bad map" and "FATAL: bad map" both arrive as "FATAL: bad map".
    if (message.starts_with(prefix)) stop(message, where);
    stop(std::string(prefix) + std::string(message), where);
}

ScopedFatalThrow::ScopedFatalThrow()
    : previous_(set_fatal_hook([](std::string_view, std::string_view message, const std::source_location&) {
          throw FatalError(std::string(message));
      })) {}

ScopedFatalThrow::~ScopedFatalThrow() { set_fatal_hook(std::move(previous_)); }

}  // namespace quarn
