#include "foundation/platform/thread_priority.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quarn {

namespace {
// A thread's nice value is its own on Linux, named by its thread id.
id_t self() { return id_t(::gettid()); }
constexpr int LOWEST = 19;
}  // namespace

int current_thread_nice() {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, self());
    return errno == 0 ? nice : 0;
}

std::expected<void, std::string> lower_current_thread_priority(int steps) {
    const int wanted = std::min(current_thread_nice() + std::max(steps, 0), LOWEST);
    if (::setpriority(PRIO_PROCESS, self(), wanted) != 0) return std::unexpected(std::string(std::strerror(errno)));
    return {};
}

}  // namespace quarn
