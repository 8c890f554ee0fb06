#pragma once
// The engine's task pool. The handlers that receive finished tasks come with
// the engine step.
#include <memory>

#include "foundation/sync/task_pool.hpp"

namespace quarn {

struct TaskPoolHandler {
    std::shared_ptr<AsyncTaskPool> pool;
};

}  // namespace quarn
