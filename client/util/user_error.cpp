/*
 * Prints the message to standard error, then leaves through exit_process, so destructors are
 * skipped.
 */
#include "client/util/user_error.hpp"

#include <fmt/core.h>

#include <cstdio>

#include "client/util/exit_process.hpp"

namespace client {

void user_error(std::string_view message) {
    fmt::print(stderr, "error: {}\n", message);
    exit_process(2);
}

}  // namespace client
