#pragma once
// Ends the process at once with a status, from any thread: the exit hooks
// run (the statistics store writes what is queued) and the log and the
// standard streams are flushed first, but no destructors run, so a frame in progress on another thread cannot trip over
// objects being torn down under it.
namespace client {

[[noreturn]] void exit_process(int status);

}  // namespace client
