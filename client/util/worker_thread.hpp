#pragma once
// Unnamed background workers: each owns what it needs and reports over a
// channel of its own. Nothing waits for them while the process runs; a
// normal exit (return from main, `std::exit`) joins them first, so none is
// still running while static objects are destroyed. `_exit` waits for none.
#include <functional>

namespace client {

// Starts `body` on a thread of its own; a thread that cannot be created is a
// fatal stop ("failed to spawn thread: " and the system error).
void spawn_worker(std::function<void()> body);

}  // namespace client
