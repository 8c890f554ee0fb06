#pragma once
// Text from outside (a peer's name, chat, a cvar name) made fit for one log
// line.
#include <string>
#include <string_view>

namespace quarn::text {

// The first 64 bytes, with quotes and backslashes escaped and every byte
// outside printable ASCII written as \xNN, so that no peer can forge or break
// a line; "..." marks a cut.
std::string log_text(std::string_view outside_text);

}  // namespace quarn::text
