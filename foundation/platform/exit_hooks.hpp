#pragma once
// Work that must run before the process ends, whether it returns from main
// or ends at once through an immediate exit (which skips the C library's
// own exit handlers).
#include <functional>

namespace quarn {

// Appends a hook; the first one added also arranges for the list to run at
// a normal process end.
void add_exit_hook(std::function<void()> hook);

// Runs every hook once, in the order added; later calls run nothing more.
void run_exit_hooks();

}  // namespace quarn
