#pragma once
// Ends the process at once with a status, from any thread: the log and the
// standard streams are flushed first, but no destructors and no exit
// handlers run, so a frame in progress on another thread cannot trip over
// objects being torn down under it.
namespace client {

[[noreturn]] void exit_process(int status);

}  // namespace client
