/*
 * Keeps a mutex-guarded list of callbacks, drained by run_exit_hooks(), which is called directly
 * or by the atexit handler that the first add_exit_hook() registers.
 */
#include "foundation/platform/exit_hooks.hpp"

#include <cstdlib>
#include <mutex>
#include <vector>

namespace quarn {
namespace {

struct Hooks {
    std::mutex mutex;
    std::vector<std::function<void()>> list;
    bool registered = false;
};

// Never destroyed: the hooks may run while static objects go away.
Hooks& hooks() {
    static auto* h = new Hooks;
    return *h;
}

void run_at_exit() { run_exit_hooks(); }

}  // namespace

void add_exit_hook(std::function<void()> hook) {
    std::lock_guard lock(hooks().mutex);
    hooks().list.push_back(std::move(hook));
    if (!hooks().registered) {
        hooks().registered = true;
        std::atexit(run_at_exit);
    }
}

void run_exit_hooks() {
    std::vector<std::function<void()>> due;
    {
        std::lock_guard lock(hooks().mutex);
        // Emptying the list under the lock but calling hooks outside it lets a hook add another
        // without deadlocking.
        due.swap(hooks().list);
    }
    for (auto& hook : due) hook();
}

}  // namespace quarn
