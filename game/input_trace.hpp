#pragma once
// The movement input trace of client and server ("INPUT_TRACE" lines).

namespace game {

// True when TARVEX_INPUT_TRACE is exactly "1"; read once per process.
bool input_trace_enabled();

}  // namespace game
