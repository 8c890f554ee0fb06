#pragma once
// The bot processes of a hosted match: started so that they die with the
// host, and ended together when the host's window loop is over.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace client::host_map {

// A bot's standard output and error go to a file of its own, so that the
// host's terminal carries the host's lines only.
// The file the host's standard error is written to, when it is one (not a
// terminal or a pipe).
std::optional<std::filesystem::path> host_log_file();

// Beside the host's log file as "<its stem>.<bot>.log"; without one,
// "logs/<bot>.log" under `working_dir`.
std::filesystem::path bot_output_path(const std::optional<std::filesystem::path>& host_log,
                                      const std::filesystem::path& working_dir, std::string_view bot_name);

// Creates the file's folder and the file, emptied, for writing; the
// descriptor is closed on exec. Fails with the path and the system's text.
std::expected<int, std::string> open_bot_output(const std::filesystem::path& path);

// Starts `exe` with `args` (no shell), standard input on the null device,
// standard output and error on `output_fd` (shared with the caller when it
// is -1). The child is killed when the calling thread ends, so call it from
// the thread that lives as long as the process. Fails with the system's
// text. `env` entries ("NAME=value") are added to the inherited environment,
// replacing a variable of the same name.
std::expected<pid_t, std::string> spawn_bot_process(const std::filesystem::path& exe,
                                                    const std::vector<std::string>& args,
                                                    const std::vector<std::string>& env = {}, int output_fd = -1);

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
