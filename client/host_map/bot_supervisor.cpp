/*
 * Starts bots as child processes with output files of their own, and kills them when their owner
 * goes away. The path from host_log_file feeds bot_output_path, open_bot_output turns the result
 * into a descriptor, and spawn_bot_process hands that to the child as stdout and stderr.
 * BotSupervisor holds process ids and ends those children on destruction or when another
 * supervisor is moved into it.
 */
#include "client/host_map/bot_supervisor.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include <fmt/core.h>

namespace client::host_map {

namespace fs = std::filesystem;

// Finds the log by asking where stderr goes. A terminal, pipe or device is not a regular file and
// gives none.
std::optional<fs::path> host_log_file() {
    struct stat st{};
    if (::fstat(STDERR_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::error_code ec;
    fs::path file = fs::read_symlink("/proc/self/fd/2", ec);
    if (ec || !file.is_absolute()) return std::nullopt;
    return file;
}

fs::path bot_output_path(const std::optional<fs::path>& host_log, const fs::path& working_dir,
                         std::string_view bot_name) {
    // Bot logs sit beside the host's: /tmp/host.log and bot "b1" give /tmp/host.b1.log.
    if (host_log) return host_log->parent_path() / fmt::format("{}.{}.log", host_log->stem().string(), bot_name);
    return working_dir / "logs" / fmt::format("{}.log", bot_name);
}

std::expected<int, std::string> open_bot_output(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", path.parent_path().string(), ec.message()));
    // An earlier log at this path is emptied. The caller owns the descriptor, and
    // spawn_bot_process does not close it. Close-on-exec does not hurt the bot, because the copies
    // dup2 makes do not inherit the flag.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(fmt::format("{}: {}", path.string(), std::strerror(errno)));
    return fd;
}


// Returns a pid only once the exec has succeeded. Call it from a thread that outlives the bot:
// Linux sends the parent-death signal when the forking thread ends, not just the process.
std::expected<pid_t, std::string> spawn_bot_process(const std::filesystem::path& exe,
                                                    const std::vector<std::string>& args,
                                                    const std::vector<std::string>& env, int output_fd) {
    // Everything the child needs is made before the fork: between fork and
    // exec only async-signal-safe calls may run, other threads being alive.
    const std::string program = exe.string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        // Keeps the '=' so that only whole names match: HOME= is not replaced by an entry for
        // HOMEPAGE=.
        const auto name = entry.substr(0, entry.find('=') + 1);
        const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& x) { return x.starts_with(name); });
        if (!replaced) envp.push_back(*e);
    }
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    // The exec failure's errno comes back through a pipe that the exec closes.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        const int e = errno;
        ::close(null_fd);
        return std::unexpected(std::string(std::strerror(e)));
    }
    // Taken before the fork so that the child can tell whether it has been handed to another
    // parent.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have ended before the line above took effect.
        if (::getppid() != parent) ::_exit(127);
        ::dup2(null_fd, 0);
        // A negative descriptor leaves the bot on the host's own stdout and stderr.
        if (output_fd >= 0) {
            ::dup2(output_fd, 1);
            ::dup2(output_fd, 2);
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        const int e = errno;
        [[maybe_unused]] const auto n = ::write(report[1], &e, sizeof e);
        ::_exit(127);
    }
    // Saved at once, as the closes may overwrite errno. The parent must also close its write end,
    // or the read below would never see the end of the pipe.
    const int fork_errno = errno;
    ::close(null_fd);
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return std::unexpected(std::string(std::strerror(fork_errno)));
    }
    int child_errno = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &child_errno, sizeof child_errno);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    // A successful exec closes the pipe and the read returns 0. A full int means the exec failed,
    // so the child is reaped here and its error returned; errno 2 reads "No such file or
    // directory".
    if (n == sizeof child_errno) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return std::unexpected(std::string(std::strerror(child_errno)));
    }
    return pid;
}

// Its own children are ended first, as their ids would otherwise be lost. Emptying the source
// keeps its destructor from killing the moved ones.
BotSupervisor& BotSupervisor::operator=(BotSupervisor&& other) noexcept {
    if (this != &other) {
        release();
        children_ = std::move(other.children_);
        other.children_.clear();
    }
    return *this;
}

BotSupervisor::~BotSupervisor() { release(); }

// Blocks until the children are gone. Ids in children_ must not have been reaped elsewhere, since
// the system may reuse such a number for another process.
void BotSupervisor::release() {
    // All are signalled before any is waited for, so they end side by side.
    for (pid_t child : children_) ::kill(child, SIGKILL);
    for (pid_t child : children_) {
        int status = 0;
        // Only an interrupted wait is repeated; any other error moves on to the next child.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    children_.clear();
}

}  // namespace client::host_map
