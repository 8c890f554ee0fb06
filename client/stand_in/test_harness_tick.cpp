// Until the scripted-test harness records exist: the tick reports nothing
// and a run with no assertions passes.
#include "client/core/game_struct.hpp"

namespace client::game_struct {

void Game::report_tick_to_harness() {}
TestVerdict Game::check_test_assertions() { return test_verdict::Passed{}; }

}  // namespace client::game_struct
