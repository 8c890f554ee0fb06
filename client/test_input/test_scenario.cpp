#include "client/test_input/test_scenario.hpp"

namespace client::test_input {

float TestScenario::duration_seconds() const {
    std::uint32_t ticks = 0;
    for (const InputFrame& f : frames) ticks += f.duration_ticks;
    return float(ticks) / 192.0f;
}

}  // namespace client::test_input
