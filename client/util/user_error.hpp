#pragma once
// A user's mistake (a missing map, a bad option, no game data): one line on
// standard error and exit status 2; stops with a source location are for
// the program's own faults.
#include <string_view>

namespace client {

[[noreturn]] void user_error(std::string_view message);

}  // namespace client
