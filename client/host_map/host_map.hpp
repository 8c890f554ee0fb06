#pragma once
// Host-map mode: prepares a map, runs the embedded server on a thread and
// starts bot client processes against it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace client::host_map {

// Owns the bot processes; releasing it ends and waits for each of them.
class BotSupervisor {
public:
    BotSupervisor() = default;
    BotSupervisor(BotSupervisor&&) noexcept = default;
    BotSupervisor& operator=(BotSupervisor&&) noexcept = default;
    ~BotSupervisor();
    // Ends and waits for every bot process; later calls do nothing.
    void release();
};

struct Started {
    std::uint16_t port = 0;
    BotSupervisor bots;
};

Started start(const std::filesystem::path& map, bool skip_bake, bool fast_bake, std::optional<std::size_t> bake_workers,
              bool no_bake_gpu, std::optional<std::uint16_t> port, std::uint32_t bots, bool observer,
              std::optional<std::uint32_t> mr_rounds);

}  // namespace client::host_map
