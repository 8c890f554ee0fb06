#pragma once
#include <string>
#include <string_view>

namespace quarn {

// The calling thread's name as the fatal hook and the log print it. The first
// thread of the process is "main" unless renamed; other unnamed threads are
// "<unnamed>".
std::string current_thread_name();
void set_current_thread_name(std::string_view name);

}  // namespace quarn
