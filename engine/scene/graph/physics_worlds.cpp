/*
 * Hands out process-wide step numbers from 1, unique across threads.
 */
#include "engine/scene/graph/physics_worlds.hpp"

#include <atomic>

namespace quarn {

std::uint64_t next_physics_step_number() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

}  // namespace quarn
