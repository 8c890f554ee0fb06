#pragma once
// Starts the client executable with pipes on its standard streams; reads
// them until the child closes them or a wanted text shows up.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace client_test_support {

class ChildProcess {
public:
    // `env` entries ("NAME=value") are added to this process's environment.
    ChildProcess(const std::filesystem::path& exe, const std::vector<std::string>& args,
                 const std::vector<std::string>& env = {}, std::optional<std::filesystem::path> cwd = std::nullopt) {
        int out[2], err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        if (cwd) posix_spawn_file_actions_addchdir_np(&actions, cwd->c_str());
        std::vector<std::string> argv_text{exe.string()};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env_text;
        // A name given here replaces the inherited one: with both present,
        // the child would read whichever comes first.
        auto given = [&](std::string_view entry) {
            auto name = entry.substr(0, entry.find('=') + 1);
            for (const auto& e : env)
                if (std::string_view(e).starts_with(name)) return true;
            return false;
        };
        for (char** e = environ; *e; ++e)
            if (!given(*e)) env_text.emplace_back(*e);
        env_text.insert(env_text.end(), env.begin(), env.end());
        std::vector<char*> envp;
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        out_fd_ = out[0];
        err_fd_ = err[0];
    }
    ~ChildProcess() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            int s = 0;
            ::waitpid(pid_, &s, 0);
        }
        if (out_fd_ >= 0) ::close(out_fd_);
        if (err_fd_ >= 0) ::close(err_fd_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    void signal(int sig) { ::kill(pid_, sig); }

    // Reads until standard error holds the text or both streams close; a
    // generous bound keeps a broken child from hanging the suite.
    bool wait_for_stderr(const std::string& text, std::chrono::seconds bound = std::chrono::seconds(120)) {
        return wait_for_stderr_any({text}, bound);
    }
    // The same for the first of several texts; which one came is the
    // caller's to find.
    bool wait_for_stderr_any(const std::vector<std::string>& texts,
                             std::chrono::seconds bound = std::chrono::seconds(120)) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        auto seen = [&] {
            return std::any_of(texts.begin(), texts.end(),
                               [&](const std::string& t) { return err.find(t) != std::string::npos; });
        };
        while (!seen()) {
            if (!pump(deadline)) return seen();
        }
        return true;
    }
    // Reads until `done()` holds (asked at least every 100 ms, for a state the
    // streams do not show), both streams close or the bound passes.
    template <class Done>
    bool read_until(Done done, std::chrono::seconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline || (out_fd_ < 0 && err_fd_ < 0)) return done();
            pump(std::min(deadline, now + std::chrono::milliseconds(100)));
        }
        return true;
    }
    // Reads both streams to their end and waits; the exit status, or -1
    // when the child ended by a signal.
    int finish(std::chrono::seconds bound = std::chrono::seconds(120)) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (pump(deadline)) {
        }
        int s = 0;
        ::waitpid(pid_, &s, 0);
        status_ = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
        return *status_;
    }

    // The child's run state and each thread's wait channel, for a failure
    // message when a wanted text never came.
    std::string proc_state() const {
        std::string text;
        const std::filesystem::path tasks = "/proc/" + std::to_string(pid_) + "/task";
        std::error_code ec;
        for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
            text += read_small(task.path() / "stat").substr(0, 80) + " wchan=" + read_small(task.path() / "wchan") + "\n";
        }
        return text.empty() ? "child gone" : text;
    }

    std::string out;
    std::string err;

private:
    static std::string read_small(const std::filesystem::path& path) {
        std::string text(256, '\0');
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0) return {};
        const ssize_t n = ::read(fd, text.data(), text.size());
        ::close(fd);
        text.resize(n > 0 ? std::size_t(n) : 0);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

    // False once both streams are closed or the bound has passed.
    bool pump(std::chrono::steady_clock::time_point deadline) {
        std::vector<pollfd> fds;
        if (out_fd_ >= 0) fds.push_back({out_fd_, POLLIN, 0});
        if (err_fd_ >= 0) fds.push_back({err_fd_, POLLIN, 0});
        if (fds.empty()) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        const int ready = ::poll(fds.data(), fds.size(), int(left.count()));
        if (ready < 0 && errno == EINTR) return true;
        if (ready <= 0) return false;
        for (auto& p : fds) {
            if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
            std::string& sink = p.fd == out_fd_ ? out : err;
            if (n > 0) {
                sink.append(buffer, std::size_t(n));
            } else {
                ::close(p.fd);
                (p.fd == out_fd_ ? out_fd_ : err_fd_) = -1;
            }
        }
        return true;
    }

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::optional<int> status_;
};

// The log file the client names in the first line of its standard error
// ("... Full log: <path>" with an optional note in brackets after it); empty
// when it names none.
inline std::string named_log_file(const std::string& err) {
    const std::string_view first = std::string_view(err).substr(0, err.find('\n'));
    constexpr std::string_view mark = "Full log: ";
    const std::size_t at = first.find(mark);
    if (at == std::string_view::npos) return {};
    const std::string_view rest = first.substr(at + mark.size());
    return std::string(rest.substr(0, rest.find(" (")));
}

}  // namespace client_test_support
