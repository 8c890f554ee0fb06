/*
 * Ends the process through _exit; the exit hooks come before the flushes, so what they log or
 * print is written too.
 */
#include "client/util/exit_process.hpp"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "foundation/log/log.hpp"
#include "foundation/platform/exit_hooks.hpp"

namespace client {

void exit_process(int status) {
    quarn::run_exit_hooks();
    quarn::log::flush();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::_exit(status);
}

}  // namespace client
