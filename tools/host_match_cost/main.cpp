// host_match_cost: starts a hosted match headless (`client --host-map` with N
// bots), samples every process of it from /proc at a fixed interval and
// prints what each costs: core share and resident memory per sample, then a
// summary over the time after the warm-up (the first minute by default), with
// the server's starved share per player from its [NETDIAG] lines.
//
// The match runs in its own network namespace, where only loopback exists:
// whatever the host tries to reach outside fails there at once.
#include <fcntl.h>
#include <linux/sched.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
    std::string client;
    // Relative to the client's folder, as the child changes into it before exec; log_path is
    // opened by this process and follows the caller's directory instead.
    std::string map = "data/maps/harbor/map_baked.glb";
    std::uint32_t bots = 9;
    bool host_idle = false;
    std::string resolution = "1920x1080";
    double duration_s = 300;
    double interval_s = 10;
    double warmup_s = 60;
    std::uint32_t mr_rounds = 1;
    std::string log_path = "host_match_cost.log";
    std::vector<std::string> extra;
};

// The CPU time is a running total, so a core share needs two samples: 3 s of CPU time over 10 s is
// 0.3 of a core.
struct Sample {
    double t = 0;       // seconds since the match started
    double cpu_s = 0;   // user + system time so far
    double rss_mb = 0;
};

struct Process {
    std::string name;
    std::vector<Sample> samples;
};

bool write_file(const std::string& path, const std::string& text) {
    // No O_CREAT: the targets are existing /proc files. The kernel takes an id map only in a
    // single write, so a short write counts as failure and is not continued.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

// In the child, before exec: a user and network namespace of its own, the
// caller's ids mapped to themselves, loopback up.
bool enter_loopback_only_namespace() {
    // Read before unshare(): in a new user namespace without a map both calls return the overflow
    // id.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    // Asking for both at once makes the kernel create the user namespace first, which gives the
    // child the rights to set up the network one without being root.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
    // Without this an unprivileged process may not write gid_map.
    if (!write_file("/proc/self/setgroups", "deny")) return false;
    // Inner id, outer id, count: user 1000 writes "1000 1000 1".
    if (!write_file("/proc/self/uid_map", fmt::format("{} {} 1", uid, uid))) return false;
    if (!write_file("/proc/self/gid_map", fmt::format("{} {} 1", gid, gid))) return false;
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // Flags are read first so that setting IFF_UP keeps the others. The socket was made after
    // unshare(), so "lo" is the new namespace's.
    bool ok = ::ioctl(s, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    ok = ok && ::ioctl(s, SIOCSIFFLAGS, &request) == 0;
    ::close(s);
    return ok;
}

std::optional<std::string> read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file gives nullopt, an empty one an empty string. Callers rely on this, as a
    // process can vanish between being listed and being read.
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Stat {
    pid_t ppid = 0;
    double cpu_s = 0;
};

std::optional<Stat> read_stat(pid_t pid) {
    const auto text = read_text(fmt::format("/proc/{}/stat", pid));
    if (!text) return std::nullopt;
    // The command name may hold spaces and parentheses: fields follow the last ')'.
    const auto close = text->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text->substr(close + 2));
    std::vector<std::string> f;
    for (std::string word; fields >> word;) f.push_back(word);
    if (f.size() < 13) return std::nullopt;
    // With 100 ticks a second, utime 250 and stime 50 make 3.0 s.
    const double tick = double(::sysconf(_SC_CLK_TCK));
    // f[0] is field 3 (state): ppid is field 4, utime 14, stime 15.
    return Stat{pid_t(std::stol(f[1])), (std::stod(f[11]) + std::stod(f[12])) / tick};
}

std::optional<double> read_rss_mb(pid_t pid) {
    const auto text = read_text(fmt::format("/proc/{}/statm", pid));
    if (!text) return std::nullopt;
    std::istringstream fields(*text);
    double size = 0, resident = 0;
    if (!(fields >> size >> resident)) return std::nullopt;
    // statm counts pages: 25600 pages of 4096 bytes are 100 MB.
    return resident * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The bot's --name, or "host" for the process we started.
std::string process_name(pid_t pid, pid_t host) {
    if (pid == host) return "host";
    const auto text = read_text(fmt::format("/proc/{}/cmdline", pid));
    if (!text) return fmt::format("pid{}", pid);
    std::vector<std::string> args;
    std::string arg;
    for (char c : *text) {
        if (c == '\0') {
            args.push_back(arg);
            arg.clear();
        } else {
            arg += c;
        }
    }
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--name") return args[i + 1];
    return fmt::format("pid{}", pid);
}

// The host and every process below it.
std::vector<pid_t> match_processes(pid_t host) {
    std::map<pid_t, pid_t> parent;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string n = entry.path().filename().string();
        if (n.empty() || !std::all_of(n.begin(), n.end(), ::isdigit)) continue;
        if (auto stat = read_stat(pid_t(std::stol(n)))) parent[pid_t(std::stol(n))] = stat->ppid;
    }
    std::vector<pid_t> out;
    for (const auto& [pid, ppid] : parent) {
        // Climbs from each process towards the root: with host 500, child 510 and grandchild 520,
        // the walk from 520 goes to 510, then 500, and matches. The host matches itself at once. A
        // process whose parent has exited is re-parented by the kernel, so it drops out if the
        // chain no longer passes the host.
        for (pid_t p = pid; p > 1;) {
            if (p == host) {
                out.push_back(pid);
                break;
            }
            auto it = parent.find(p);
            if (it == parent.end()) break;
            p = it->second;
        }
    }
    return out;
}

// "[NETDIAG] pid=<id> name=<name> starved=<n>% ..." from the server.
struct Starved {
    // The reader thread adds to the map while main may look at it, so each access takes the lock.
    std::mutex mutex;
    std::map<std::string, std::vector<double>> after_warmup;
};

void read_log(int fd, const std::string& log_path, Clock::time_point start, double warmup_s, Starved& starved) {
    std::ofstream log(log_path);
    std::string pending;
    char buf[4096];
    for (;;) {
        // Blocks until data comes, and returns 0 once all write ends of the pipe are closed, which
        // is what ends the thread.
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buf, std::size_t(n));
        // A read may stop in mid-line or bring several lines; the unfinished tail waits in pending
        // for the next one.
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            log << line << '\n';
            const auto at = line.find("[NETDIAG] pid=");
            if (at == std::string::npos) continue;
            const auto name_at = line.find(" name=", at);
            const auto starved_at = line.find(" starved=", at);
            if (name_at == std::string::npos || starved_at == std::string::npos || starved_at < name_at) continue;
            // The name is whatever stands between the two markers, so it may hold spaces: "
            // name=Bot 2 starved=1.5%" gives "Bot 2". The 6 here and the 9 below are the markers'
            // lengths.
            const std::string name = line.substr(name_at + 6, starved_at - name_at - 6);
            // Time of arrival here, on the same clock and start as the samples, so both leave out
            // the same warm-up.
            const double t = std::chrono::duration<double>(Clock::now() - start).count();
            if (t < warmup_s) continue;
            try {
                // stod stops at the percent sign, and throws when no number follows; such a line
                // is then skipped, though already in the log.
                const double share = std::stod(line.substr(starved_at + 9));
                std::lock_guard lock(starved.mutex);
                starved.after_warmup[name].push_back(share);
            } catch (const std::exception&) {
            }
        }
    }
}

// Share of a core and memory growth between the first sample at or after
// the warm-up and the last one.
struct Figures {
    double core = 0;
    double growth_mb = 0;
    double rss_mb = 0;
    bool valid = false;
};

Figures figures(const Process& p, double warmup_s) {
    Figures f;
    const auto first = std::find_if(p.samples.begin(), p.samples.end(), [&](const Sample& s) { return s.t >= warmup_s; });
    // A rate needs two samples after the warm-up. The order of the tests matters: with no samples,
    // end() - 1 must not be formed.
    if (first == p.samples.end() || first == p.samples.end() - 1) return f;
    const Sample& last = p.samples.back();
    // CPU time of 20 s at t = 60 and 140 s at t = 300 gives 120 / 240 = 0.5. A process with
    // several busy threads can exceed 1.
    f.core = (last.cpu_s - first->cpu_s) / (last.t - first->t);
    f.growth_mb = last.rss_mb - first->rss_mb;
    f.rss_mb = last.rss_mb;
    f.valid = true;
    return f;
}

double mean(const std::vector<double>& v) {
    if (v.empty()) return 0;
    double sum = 0;
    for (double x : v) sum += x;
    return sum / double(v.size());
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    {
        std::error_code ec;
        const fs::path self = fs::read_symlink("/proc/self/exe", ec);
        o.client = (self.parent_path() / "client").string();
    }
    CLI::App app{"Costs of a hosted match with bots, per process"};
    app.add_option("--client", o.client, "The client executable (default: beside this tool)");
    app.add_option("--map", o.map, "Map to host, relative to the client's folder");
    app.add_option("--bots", o.bots, "Bot players");
    app.add_flag("--host-idle", o.host_idle, "The host only watches (no bot brain on the host)");
    app.add_option("--resolution", o.resolution, "The host's window size, WxH");
    app.add_option("--duration", o.duration_s, "Seconds to run");
    app.add_option("--interval", o.interval_s, "Seconds between samples");
    app.add_option("--warmup", o.warmup_s, "Seconds left out of the summary at the start");
    app.add_option("--mr-rounds", o.mr_rounds, "Rounds per half");
    app.add_option("--log", o.log_path, "Where the match's standard error goes");
    app.add_option("extra", o.extra, "More arguments for the host client (after --)");
    CLI11_PARSE(app, argc, argv);
    if (o.interval_s <= 0 || o.duration_s <= 0) {
        fmt::print(stderr, "--interval and --duration must be positive\n");
        return 2;
    }

    const fs::path home = fs::temp_directory_path() / fmt::format("host_match_cost.{}", ::getpid());
    fs::create_directories(home);

    // The --exit-after value lies 120 s past our own duration, 420 for the default 300, so that it
    // does not cut the sampling short.
    std::vector<std::string> args{o.client, "--host-map", o.map, "--host-bots", std::to_string(o.bots),
                                  "--host-mr-rounds", std::to_string(o.mr_rounds), "--resolution", o.resolution,
                                  "--exit-after", std::to_string(int(o.duration_s + 120)),
                                  // The [NETDIAG] lines read below are for the log file only otherwise.
                                  "--debug-verbose"};
    if (!o.host_idle) {
        args.push_back("--test-scenario");
        args.push_back("bot_ai");
    }
    for (const auto& a : o.extra) args.push_back(a);
    std::vector<char*> child_argv;
    // These pointers lead into the strings of args, which must not change from here until exec.
    for (auto& a : args) child_argv.push_back(a.data());
    child_argv.push_back(nullptr);

    int pipe_fds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the client; the copy that dup2 puts on
    // 2 lacks the flag and stays open.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        fmt::print(stderr, "pipe: {}\n", std::strerror(errno));
        return 1;
    }
    const auto start = Clock::now();
    // Forking before the reader thread starts means that the child cannot inherit a lock held by
    // that thread.
    const pid_t host = ::fork();
    if (host == 0) {
        if (!enter_loopback_only_namespace()) {
            fmt::print(stderr, "cannot make a loopback-only network namespace: {}\n", std::strerror(errno));
            ::_exit(126);
        }
        ::dup2(pipe_fds[1], 2);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ::setenv("SDL_AUDIODRIVER", "dummy", 0);
        const fs::path dir = fs::path(o.client).parent_path();
        if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
        ::execv(o.client.c_str(), child_argv.data());
        // Reached only when execv fails. Descriptor 2 is already the pipe, so the message ends up
        // in the log.
        fmt::print(stderr, "exec {}: {}\n", o.client, std::strerror(errno));
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    if (host < 0) {
        fmt::print(stderr, "fork: {}\n", std::strerror(errno));
        return 1;
    }
    fmt::print("host pid {}: {}\n", host, fmt::join(args, " "));
    std::fflush(stdout);

    Starved starved;
    // Its end depends on the parent's write end being closed above; left open, read() would never
    // return 0 and join() would hang.
    std::thread reader(read_log, pipe_fds[0], o.log_path, start, o.warmup_s, std::ref(starved));

    std::map<pid_t, Process> processes;
    bool host_ended = false;
    for (int n = 1;; ++n) {
        // Counted from the start and not from the last sample, so that delays do not add up: at
        // the default interval the third sample is due at 30 s even if the second came late.
        const auto due = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(n * o.interval_s));
        while (Clock::now() < due && !host_ended) {
            int status = 0;
            // A match also reaps the child, after which its pid may be reused; host_ended keeps
            // the kill() calls below from running then.
            if (::waitpid(host, &status, WNOHANG) == host) host_ended = true;
            else std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (host_ended) break;
        const double t = std::chrono::duration<double>(Clock::now() - start).count();
        for (pid_t pid : match_processes(host)) {
            const auto stat = read_stat(pid);
            const auto rss = read_rss_mb(pid);
            if (!stat || !rss) continue;
            Process& p = processes[pid];
            if (p.name.empty()) p.name = process_name(pid, host);
            p.samples.push_back({t, stat->cpu_s, *rss});
        }
        // Tested after sampling, so a full run ends with a sampling pass at or past the duration:
        // 300 s at a 7 s interval stops at 301.
        if (t >= o.duration_s) break;
    }
    if (!host_ended) {
        ::kill(host, SIGTERM);
        for (int i = 0; i < 50; ++i) {
            int status = 0;
            if (::waitpid(host, &status, WNOHANG) == host) {
                host_ended = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!host_ended) {
            ::kill(host, SIGKILL);
            int status = 0;
            ::waitpid(host, &status, 0);
        }
    }
    reader.join();
    ::close(pipe_fds[0]);
    std::error_code ec;
    fs::remove_all(home, ec);

    // Per process: the share of a core over each interval and the memory.
    std::vector<std::pair<pid_t, const Process*>> order;
    // Map nodes do not move and nothing is inserted after this, so the pointers hold.
    for (const auto& [pid, p] : processes) order.emplace_back(pid, &p);
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        if ((a.second->name == "host") != (b.second->name == "host")) return a.second->name == "host";
        return a.second->name < b.second->name;
    });
    for (const auto& [pid, p] : order) {
        fmt::print("\n{} (pid {})\n  {:>7} {:>7} {:>9}\n", p->name, pid, "t s", "core", "rss MB");
        for (std::size_t i = 0; i < p->samples.size(); ++i) {
            const Sample& s = p->samples[i];
            const double core =
                i == 0 ? 0.0 : (s.cpu_s - p->samples[i - 1].cpu_s) / std::max(s.t - p->samples[i - 1].t, 1e-9);
            fmt::print("  {:7.1f} {:7.3f} {:9.1f}\n", s.t, core, s.rss_mb);
        }
    }

    fmt::print("\nfrom {:.0f} s to the end:\n  {:<12} {:>7} {:>12} {:>9} {:>9}\n", o.warmup_s, "process", "core",
               "growth MB", "rss MB", "starved%");
    std::vector<double> bot_cores, bot_growth, bot_starved;
    double host_core = 0;
    for (const auto& [pid, p] : order) {
        // Processes with fewer than two samples after the warm-up are left out of this table and
        // of the means below.
        const Figures f = figures(*p, o.warmup_s);
        if (!f.valid) continue;
        std::string starved_text = "-";
        {
            std::lock_guard lock(starved.mutex);
            auto it = starved.after_warmup.find(p->name == "host" ? "" : p->name);
            if (it != starved.after_warmup.end()) {
                starved_text = fmt::format("{:.1f}", mean(it->second));
                // A bot counts once through its own mean, however many lines it logged.
                if (p->name != "host") bot_starved.push_back(mean(it->second));
            }
        }
        fmt::print("  {:<12} {:7.3f} {:12.1f} {:9.1f} {:>9}\n", p->name, f.core, f.growth_mb, f.rss_mb, starved_text);
        if (p->name == "host") {
            host_core = f.core;
        } else {
            bot_cores.push_back(f.core);
            bot_growth.push_back(f.growth_mb);
        }
    }
    {
        std::lock_guard lock(starved.mutex);
        // Names found in the log that match no sampled process get a row with the starved share
        // alone; they do not enter the SUMMARY figures.
        for (const auto& [name, shares] : starved.after_warmup) {
            const bool sampled = std::any_of(order.begin(), order.end(), [&](const auto& e) { return e.second->name == name; });
            if (!sampled) fmt::print("  {:<12} {:>7} {:>12} {:>9} {:9.1f}\n", name, "-", "-", "-", mean(shares));
        }
    }
    // max_element on an empty list returns end(), which must not be dereferenced.
    const auto max_of = [](const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); };
    // The bots figure counts the processes with valid figures, which can differ from --bots.
    fmt::print(
        "\nSUMMARY bots={} seconds={:.0f} bot_core_mean={:.3f} bot_core_max={:.3f} bot_growth_mb_max={:.1f} "
        "host_core={:.3f} starved_pct_mean={:.1f} starved_pct_max={:.1f}\n",
        bot_cores.size(), o.duration_s, mean(bot_cores), max_of(bot_cores), max_of(bot_growth), host_core,
        mean(bot_starved), max_of(bot_starved));
    return 0;
}
