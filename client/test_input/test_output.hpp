#pragma once
// The scripted run's lines on standard output, each flushed at once so that
// a piped reader sees every line even when the process ends abruptly.
#include <string_view>

namespace client::test_input {

void print_line(std::string_view line);
// Refusals and unknown names.
void print_error_line(std::string_view line);

}  // namespace client::test_input
