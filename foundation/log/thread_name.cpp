#include "foundation/log/thread_name.hpp"

#include <pthread.h>

#include <thread>

namespace quarn {
namespace {
// Static initialisation runs on the process's first thread.
const std::thread::id g_main_thread = std::this_thread::get_id();
thread_local std::string t_name;
thread_local bool t_named = false;
}  // namespace

std::string current_thread_name() {
    if (t_named) return t_name;
    return std::this_thread::get_id() == g_main_thread ? "main" : "<unnamed>";
}

void set_current_thread_name(std::string_view name) {
    t_name = std::string(name);
    t_named = true;
    // The OS name is limited to 15 bytes; it only helps debuggers.
    std::string os_name(name.substr(0, 15));
    pthread_setname_np(pthread_self(), os_name.c_str());
}

}  // namespace quarn
