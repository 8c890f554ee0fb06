#pragma once
// Unnamed background workers that are never joined: each owns what it needs
// and reports over a channel of its own.
#include <functional>

namespace client {

// Starts `body` on a detached thread; a thread that cannot be created is a
// fatal stop ("failed to spawn thread: " and the system error).
void spawn_worker(std::function<void()> body);

}  // namespace client
