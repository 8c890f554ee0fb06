/*
 * Writes one whole line at a time to standard output or standard error.
 */
#include "client/test_input/test_output.hpp"

#include <cstdio>

namespace client::test_input {
namespace {

void write_line(std::FILE* to, std::string_view line) {
    // Held over both writes so that lines from two threads cannot mix.
    flockfile(to);
    std::fwrite(line.data(), 1, line.size(), to);
    std::fputc('\n', to);
    std::fflush(to);
    funlockfile(to);
}

}  // namespace

void print_line(std::string_view line) { write_line(stdout, line); }
void print_error_line(std::string_view line) { write_line(stderr, line); }

}  // namespace client::test_input
