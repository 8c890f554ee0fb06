#pragma once
// The scheduling priority of the calling thread. Threads it makes afterwards
// start with the same; lowering needs no privilege, raising it back does.
#include <expected>
#include <string>

namespace quarn {

// Raises the calling thread's nice value by `steps` (capped at the lowest
// priority); fails with the system's text.
std::expected<void, std::string> lower_current_thread_priority(int steps);

// The calling thread's nice value.
int current_thread_nice();

}  // namespace quarn
