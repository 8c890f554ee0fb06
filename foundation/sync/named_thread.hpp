#pragma once
// Threads that carry a name from their first instruction, so that the log
// and the stop hook can tell them apart.
#include <expected>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "foundation/log/thread_name.hpp"

namespace quarn {

// Starts `body` on a new thread named `name`. The caller joins or detaches
// the thread. Fails with the system's text when no thread can be created.
template <class F>
std::expected<std::thread, std::string> spawn_named_thread(std::string name, F&& body) {
    try {
        return std::thread([name = std::move(name), body = std::decay_t<F>(std::forward<F>(body))]() mutable {
            set_current_thread_name(name);
            std::invoke(body);
        });
    } catch (const std::system_error& e) {
        return std::unexpected(std::string(e.what()));
    }
}

}  // namespace quarn
