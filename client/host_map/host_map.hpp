#pragma once
// Host-map mode: prepares a map, runs the embedded server on a thread and
// starts bot client processes against it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "client/host_map/bot_supervisor.hpp"

namespace client::host_map {

struct Started {
    std::uint16_t port = 0;
    BotSupervisor bots;
    // Set by the server's thread once its map is loaded and it answers.
    std::shared_ptr<std::atomic<bool>> serving;
};

Started start(const std::filesystem::path& map, bool skip_bake, bool fast_bake, std::optional<std::size_t> bake_workers,
              bool no_bake_gpu, std::optional<std::uint16_t> port, std::uint32_t bots, bool observer,
              std::optional<std::uint32_t> mr_rounds);

}  // namespace client::host_map
