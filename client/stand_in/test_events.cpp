// Until the scripted test player exists: the event is only logged.
#include "client/test_input/test_events.hpp"

#include "foundation/log/log.hpp"

namespace client {

void record_event(TestInputPlayer&, const TestEvent& event) {
    quarn::log::info("client::test_input", "[TEST] event {}", event.index());
}

}  // namespace client
