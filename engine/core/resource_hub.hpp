#pragma once
// The resource hub as far as the engine core uses it: its registry (which
// must report loaded before plugins start), its state lock with the file
// watcher and the event broadcaster, and the per-step update. Loading and
// resources themselves come with the resource system.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/file_watcher.hpp"
#include "foundation/sync/channel.hpp"
#include "foundation/sync/task_pool.hpp"
#include "foundation/sync/timed_mutex.hpp"

namespace quarn {

struct LoadError {
    std::string text;
    const std::string& to_string() const { return text; }
};

struct ResourceHubEvent {
    enum class Kind { Loaded, Reloaded, Added, Removed };
    Kind kind{};
};

// The table of resource ids and paths. Loading it may take several passes.
class ResourceRegistry {
public:
    virtual ~ResourceRegistry() = default;
    virtual void update_or_load() = 0;
    virtual bool is_loaded() const = 0;
};

class ResourceHub {
public:
    struct State {
        std::shared_ptr<ResourceRegistry> registry;
        std::unique_ptr<FileWatcher> watcher;
        std::vector<Sender<ResourceHubEvent>> event_broadcaster;

        void update(float dt);
    };

    explicit ResourceHub(std::shared_ptr<AsyncTaskPool> task_pool);

    // Waits at most the lock limit; a timeout stops with "lock timeout".
    TimedMutex<State>::Guard state() { return state_.lock(); }

    void update_or_load_registry();
    bool is_registry_loaded();

    const std::shared_ptr<AsyncTaskPool>& task_pool() const { return task_pool_; }

private:
    std::shared_ptr<AsyncTaskPool> task_pool_;
    TimedMutex<State> state_;
};

}  // namespace quarn
