#pragma once
// Settings of the checks that hold for the whole process.
namespace client::test_input {

// Under the injected clock frame times are not real: the frame-time checks
// fail instead of judging them.
void set_frame_times_simulated(bool simulated);

}  // namespace client::test_input
