// Until the host-map mode exists: no server and no bots, only the port the
// client would join.
#include "client/host_map/host_map.hpp"

#include "foundation/log/log.hpp"

namespace client::host_map {

BotSupervisor::~BotSupervisor() { release(); }
void BotSupervisor::release() {}

Started start(const std::filesystem::path& map, bool, bool, std::optional<std::size_t>, bool,
              std::optional<std::uint16_t> port, std::uint32_t, bool, std::optional<std::uint32_t>) {
    quarn::log::warn("client::host_map", "host-map mode is not built yet; no server runs for {}", map.string());
    return Started{port.value_or(27015), BotSupervisor{}};
}

}  // namespace client::host_map
