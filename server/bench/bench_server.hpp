#pragma once
// A server for benchmarks: a fresh statistics file in a folder of its own in
// the temporary directory, the socket on 127.0.0.1 with a free port, warnings
// and errors only in the log.
#include <errno.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <memory>

#include "foundation/log/log.hpp"
#include "server/lib.hpp"

namespace server_bench {

// Moves only when slept on or set.
class StepClock final : public quarn::Clock {
public:
    quarn::Instant now() override { return time; }
    void sleep_for(std::chrono::nanoseconds d) override { time += d; }
    quarn::Instant time{std::chrono::seconds(1000)};
};

// A new folder for one run, so that two runs at once keep apart.
inline std::filesystem::path private_folder(const std::string& name) {
    std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        throw std::filesystem::filesystem_error("mkdtemp", pattern, std::error_code(errno, std::generic_category()));
    return pattern;
}

inline std::unique_ptr<server::GameServer> start_bench_server(const std::filesystem::path& folder,
                                                              quarn::Clock& clock) {
    quarn::log::set_level(quarn::log::Level::Warn);
    std::filesystem::create_directories(folder);
    std::filesystem::remove(folder / "stats.sqlite");
    server::ServerConfig config;
    config.port = 0;
    config.reachability = {{}, {}, {}};
    config.stats_db_path = folder / "stats.sqlite";
    return server::start_server(config, server::ServerEnv{&clock, "127.0.0.1", {}});
}

}  // namespace server_bench
