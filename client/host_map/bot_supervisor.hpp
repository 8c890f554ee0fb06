#pragma once
// The bot processes of a hosted match: started so that they die with the
// host, and ended together when the host's window loop is over.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace client::host_map {

// Starts `exe` with `args` (no shell), standard input on the null device,
// standard output and error shared. The child is killed when the calling
// thread ends, so call it from the thread that lives as long as the process.
// Fails with the system's text. `env` entries ("NAME=value") are added to
// the inherited environment, replacing a variable of the same name.
std::expected<pid_t, std::string> spawn_bot_process(const std::filesystem::path& exe,
                                                    const std::vector<std::string>& args,
                                                    const std::vector<std::string>& env = {});

// Owns the bot processes; releasing it ends and waits for each of them.
class BotSupervisor {
public:
    BotSupervisor() = default;
    BotSupervisor(BotSupervisor&& other) noexcept : children_(std::move(other.children_)) { other.children_.clear(); }
    BotSupervisor& operator=(BotSupervisor&& other) noexcept;
    BotSupervisor(const BotSupervisor&) = delete;
    BotSupervisor& operator=(const BotSupervisor&) = delete;
    ~BotSupervisor();

    void adopt(pid_t child) { children_.push_back(child); }
    const std::vector<pid_t>& children() const { return children_; }

    // Kills every child, then waits for each; later calls do nothing.
    void release();

private:
    std::vector<pid_t> children_;
};

}  // namespace client::host_map
