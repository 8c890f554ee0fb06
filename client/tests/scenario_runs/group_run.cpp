#include "client/tests/scenario_runs/group_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include <fmt/core.h>
#include <fmt/ranges.h>

#include "client/test_input/state_dump.hpp"
#include "client/test_scenarios/registry.hpp"
#include "server/tests/support/test_server.hpp"

extern char** environ;

namespace scenario_runs {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::chrono::nanoseconds TICK = server::MainLoop::TICK_PERIOD;
// A store slower than this on one tick's requests is a fault of its own.
constexpr std::chrono::milliseconds STORE_BOUND{30'000};
// A client that neither answers the clock nor ends in this long is hung.
constexpr int HUNG_MS = 600'000;
// How long, in simulated time, the next client waits for the previous one
// to be admitted before it starts regardless.
constexpr std::chrono::seconds JOIN_BOUND{30};

const client::TestScenario* scenario_of(std::string_view name, std::optional<client::TestScenario>& slot) {
    const client::ScenarioEntry* entry = client::test_scenarios::find_scenario(name);
    if (!entry || !entry->make) return nullptr;
    slot = entry->make();
    return &*slot;
}

std::string client_id(const Group& group, std::size_t index) {
    // 32 hex digits: the group's name hashed, and the client's place.
    const std::uint64_t h = std::hash<std::string_view>{}(group.name);
    return fmt::format("{:016x}{:016x}", h, std::uint64_t{index + 1});
}

std::string mac(const Group& group, std::size_t index) {
    const std::uint64_t h = std::hash<std::string_view>{}(group.name);
    return fmt::format("02:00:{:02x}:{:02x}:{:02x}:{:02x}", (h >> 8) & 0xff, h & 0xff, (index >> 8) & 0xff,
                       index & 0xff);
}

// A client's identity: a rejoining client is the one before it.
std::size_t identity_index(const Group& group, std::size_t index) {
    while (index > 0 && group.clients[index].rejoins_previous) --index;
    return index;
}

std::string client_name(const Group& group, std::size_t index) {
    const std::size_t who = identity_index(group, index);
    const ClientRow& row = group.clients[who];
    return row.name.empty() ? fmt::format("P{}", who + 1) : std::string(row.name);
}

server::ServerConfig server_config(const Group& group, const std::string& map) {
    server::ServerConfig c = server_test_support::test_config();
    c.map_path = map;
    const std::uint32_t seats = std::uint32_t(std::count_if(group.clients.begin(), group.clients.end(),
                                                            [](const ClientRow& r) { return r.exit != REFUSED; }));
    switch (group.setup) {
        case Setup::Auto:
            c.warmup_secs = 0.0f;
            c.buy_secs = 1.0f;
            c.round_end_secs = 3.0f;
            c.min_players_to_start = std::max<std::uint32_t>(seats, 1);
            c.allow_empty_team_rounds = seats <= 1;
            break;
        case Setup::Warmup: break;
        case Setup::Competitive:
            c.mode = game::GameMode::Comp;
            c.team_size = 1;
            c.buy_secs = 1.0f;
            break;
        case Setup::Casual:
            c.mode = game::GameMode::Casual;
            c.buy_secs = 1.0f;
            break;
    }
    if (group.tune) group.tune(c);
    return c;
}

// The group's data folder: the build's, with the row's files put in place of
// the build's own.
void prepare_data(const Group& group, const fs::path& real, const fs::path& out) {
    if (group.data.empty()) {
        fs::create_directory_symlink(real, out);
        return;
    }
    // Each folder on the way to a replaced file becomes a real folder whose
    // other entries link to the build's.
    auto mirror = [](const fs::path& from, const fs::path& to) {
        fs::create_directories(to);
        for (const auto& entry : fs::directory_iterator(from)) {
            const fs::path link = to / entry.path().filename();
            if (!fs::exists(fs::symlink_status(link))) fs::create_symlink(entry.path(), link);
        }
    };
    mirror(real, out);
    for (const DataFile& file : group.data) {
        fs::path from = real, to = out;
        const fs::path rel(file.path);
        for (auto part = rel.begin(); part != rel.end(); ++part) {
            from /= *part;
            to /= *part;
            fs::remove(to);
            if (std::next(part) == rel.end()) break;
            if (fs::is_directory(from)) mirror(from, to);
            else fs::create_directories(to);
        }
        std::ofstream(to, std::ios::binary) << file.text;
    }
}

class WorkingFolder {
public:
    explicit WorkingFolder(const fs::path& to) : before_(fs::current_path()) { fs::current_path(to); }
    ~WorkingFolder() {
        std::error_code ec;
        fs::current_path(before_, ec);
    }

private:
    fs::path before_;
};

void seed(server::GameServer& gs, const Group& group) {
    for (const Seeding& s : group.seeds) {
        const std::string id = client_id(group, identity_index(group, s.client));
        for (int i = 0; i < s.count; ++i) {
            const std::string other = fmt::format("{:016x}{:016x}", 0x5eedull, std::uint64_t(i + 1) << 8 | s.client);
            switch (s.kind) {
                case Seeding::Kind::ToxicReportsOn:
                    (void)gs.stats.record_report(other, id, stats::ReportReason::Toxic, true).wait();
                    break;
                case Seeding::Kind::ReportsBy:
                    (void)gs.stats.record_report(id, other, stats::ReportReason::Toxic, true).wait();
                    break;
                case Seeding::Kind::KickVotesBy: (void)gs.stats.record_kick_vote(id, other).wait(); break;
            }
        }
    }
}

double cpu_seconds(int who) {
    rusage u{};
    ::getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

std::vector<std::string> merged_environment(char** inherited, const std::vector<std::string>& given) {
    // A run's own preloads and sanitizer options (a heap checker, a larger
    // quarantine) must reach the clients beside the harness's: these two
    // take both values, the caller's last so that its options win.
    constexpr std::string_view JOINED[] = {"LD_PRELOAD=", "ASAN_OPTIONS="};
    std::vector<std::string> out;
    std::vector<std::string> merged = given;
    for (char** e = inherited; e && *e; ++e) {
        const std::string_view entry(*e);
        const std::string_view name = entry.substr(0, entry.find('=') + 1);
        const auto mine = std::find_if(merged.begin(), merged.end(), [&](const std::string& g) { return g.starts_with(name); });
        if (mine == merged.end()) {
            out.emplace_back(entry);
            continue;
        }
        const std::string_view value = entry.substr(name.size());
        if (!value.empty() && std::find(std::begin(JOINED), std::end(JOINED), name) != std::end(JOINED))
            *mine += fmt::format(":{}", value);
    }
    out.insert(out.end(), merged.begin(), merged.end());
    return out;
}

namespace {

// One client process and the controller's end of its clock.
class Client {
public:
    Client(const fs::path& exe, const std::vector<std::string>& args, std::vector<std::string> env,
           const fs::path& folder, bool injected_clock) {
        int fds[2] = {-1, -1};
        if (injected_clock) {
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
            // Only the child's end crosses into it.
            ::fcntl(fds[1], F_SETFD, 0);
            env.push_back(fmt::format("TARVEX_SIM_CLOCK_FD={}", fds[1]));
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (folder / "out.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, (folder / "err.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        std::vector<std::string> argv_text{exe.string()};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env_text = merged_environment(environ, env);
        std::vector<char*> envp;
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (fds[1] >= 0) ::close(fds[1]);
        fd_ = fds[0];
    }
    ~Client() {
        if (running()) {
            ::kill(pid_, SIGKILL);
            reap();
        }
        if (fd_ >= 0) ::close(fd_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool running() const { return pid_ > 0 && !exit_; }
    std::optional<int> exit() const { return exit_; }
    int fd() const { return fd_; }

    void advance(std::chrono::nanoseconds to) {
        awaited_ = fmt::format("done {}\n", to.count());
        const std::string line = fmt::format("advance {}\n", to.count());
        // A client that has just ended must not take this process with it.
        if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size())) end_of_clock();
    }
    // The first answer comes once the client is up and waits on its clock.
    void await_start() { awaited_ = "done 0\n"; }
    bool waiting() const { return running() && !awaited_.empty(); }

    // Takes what the client wrote; true once the awaited answer is in or the
    // client has ended.
    void take() {
        char chunk[512];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
        if (n <= 0) return end_of_clock();
        buffer_.append(chunk, std::size_t(n));
        const auto at = buffer_.find(awaited_);
        if (at != std::string::npos) {
            buffer_.erase(0, at + awaited_.size());
            awaited_.clear();
        }
    }

    // Without an injected clock: notices an end without waiting.
    void poll_end() {
        int status = 0;
        if (pid_ > 0 && !exit_ && ::waitpid(pid_, &status, WNOHANG) == pid_) exit_ = decode(status);
    }
    void kill() {
        if (running()) ::kill(pid_, SIGKILL);
        reap();
    }

private:
    static int decode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status); }
    void end_of_clock() {
        awaited_.clear();
        reap();
    }
    void reap() {
        if (pid_ <= 0 || exit_) return;
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        exit_ = decode(status);
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    std::optional<int> exit_;
    std::string awaited_;
    std::string buffer_;
};

// Waits until no client awaits an answer; false when one stays silent.
bool gather(std::vector<std::unique_ptr<Client>>& clients) {
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<Client*> who;
        for (auto& c : clients) {
            if (!c || !c->waiting()) continue;
            fds.push_back({c->fd(), POLLIN, 0});
            who.push_back(c.get());
        }
        if (fds.empty()) return true;
        const int ready = ::poll(fds.data(), fds.size(), HUNG_MS);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        for (std::size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents != 0) who[i]->take();
    }
}

std::string client_folder(const Group& group, std::size_t index) {
    return fmt::format("client{}-{}", index + 1, group.clients[index].scenario);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

float exit_after_seconds(const Group& group, const ClientRow& client) {
    std::optional<client::TestScenario> slot;
    const client::TestScenario* s = scenario_of(client.scenario, slot);
    if (s && s->is_bot) return group.bot_seconds;
    return (s ? s->duration_seconds() : 0.0f) + 60.0f;
}

// A group on the real clock runs alone, and its frame times are its checks:
// the software rasteriser may use the machine's cores, a few per client, so
// that a drawn frame does not hold the fixed steps back for tens of ms.
int wall_clock_rasteriser_threads(const Group& group) {
    // The cores this process may run on, not the machine's: a container or a
    // pinned run has fewer.
    cpu_set_t allowed;
    const int cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                          ? std::max(1, CPU_COUNT(&allowed))
                          : int(std::max(1u, std::thread::hardware_concurrency()));
    return std::clamp(cores / int(std::max<std::size_t>(1, group.clients.size())), 1, 4);
}

Scheduling scheduling(const Group& group) {
    Scheduling s;
    // On the injected clock the clients wait for one another and for the
    // server at every step, so a group keeps about one core busy whatever its
    // size (measured: 0.7 to 1.1 cores for one to four clients). Counting a
    // core per client left half of a small machine idle.
    s.processors = group.wall_clock ? int(group.clients.size()) : 1;
    s.run_serial = group.wall_clock;
    // Runs not built yet end at once.
    if (not_built(group, "data")) return s;
    double seconds = 0.0;
    for (const ClientRow& row : group.clients) seconds += exit_after_seconds(group, row) - (row.exit == REFUSED ? 60 : 0);
    // CTest starts the costliest first.
    s.cost = group.start_first ? 1'000'000 : int(seconds);
    return s;
}

// The row's map, else the first client's that is not meant to be refused,
// else the first client's.
std::string server_map(const Group& group) {
    if (group.map) return std::string(*group.map);
    for (const bool refused_too : {false, true}) {
        for (const ClientRow& row : group.clients) {
            std::optional<client::TestScenario> slot;
            const client::TestScenario* s = scenario_of(row.scenario, slot);
            if (s && (refused_too || row.exit != REFUSED)) return s->map;
        }
    }
    return {};
}

std::optional<std::string> not_built(const Group& group, const fs::path& data_root) {
    for (const ClientRow& row : group.clients) {
        std::optional<client::TestScenario> slot;
        // A client meant to be refused needs nothing built.
        if (row.exit != REFUSED && !scenario_of(row.scenario, slot))
            return fmt::format("not built: scenario {}", row.scenario);
    }
    const std::string map = server_map(group);
    if (map.empty() || !fs::exists(data_root.parent_path() / map)) return fmt::format("not built: map {}", map);
    return std::nullopt;
}

Judgement judge(const Group& group, std::span<const int> exits) {
    std::string wrong;
    bool known = false;
    bool known_met = false;
    for (std::size_t i = 0; i < group.clients.size(); ++i) {
        const ClientRow& row = group.clients[i];
        const int got = i < exits.size() ? exits[i] : -1;
        const bool is_known = group.known_failure && group.known_failure->scenario == row.scenario;
        if (is_known) {
            known = true;
            if (got == group.known_failure->exit) {
                known_met = true;
                continue;
            }
        }
        if (got != row.exit) wrong += fmt::format(" {} exited {} (expected {});", row.scenario, got, row.exit);
    }
    if (!wrong.empty()) return {Judgement::Kind::Fail, "wrong exits:" + wrong};
    if (std::all_of(group.clients.begin(), group.clients.end(), [](const ClientRow& r) { return r.exit == REFUSED; }))
        return {Judgement::Kind::Refused, "refused at start as the script is written"};
    if (known && known_met)
        return {Judgement::Kind::KnownFailure,
                fmt::format("KNOWN FAILURE {}: {}", group.known_failure->scenario, group.known_failure->reason)};
    // Real frame times depend on how busy the machine is: such a group may
    // pass where it is known to fail. On the injected clock a play depends
    // on the code alone, so a pass there means the entry is out of date.
    if (group.known_failure && group.wall_clock)
        return {Judgement::Kind::Pass, fmt::format("passed, though {} is known to fail at times ({})",
                                                   group.known_failure->scenario, group.known_failure->reason)};
    if (group.known_failure)
        return {Judgement::Kind::Fail, fmt::format("unexpected pass: {} is listed as a known failure ({})",
                                                   group.known_failure->scenario, group.known_failure->reason)};
    return {Judgement::Kind::Pass, "passed"};
}

GroupRun run_group(const Group& group, const RunPlaces& places) {
    GroupRun run;
    const auto wall_start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_seconds(RUSAGE_SELF) + cpu_seconds(RUSAGE_CHILDREN);

    run.folder = places.bin / "scenario-runs" / (places.folder.empty() ? std::string(group.name) : places.folder);
    fs::remove_all(run.folder);
    fs::create_directories(run.folder);
    prepare_data(group, places.bin / "data", run.folder / "data");
    const WorkingFolder here(run.folder);

    server_test_support::TestServer server(server_config(group, server_map(group)));
    seed(*server, group);
    const std::string address = fmt::format("127.0.0.1:{}", server->socket.local_addr().value().port());

    const std::size_t n = group.clients.size();
    std::vector<std::unique_ptr<Client>> clients(n);
    std::vector<std::chrono::nanoseconds> started_at(n);
    std::chrono::nanoseconds now{0};
    std::chrono::nanoseconds last_start{0};
    std::chrono::nanoseconds end_bound{0};

    auto admitted = [&](std::size_t i) {
        const std::string id = client_id(group, identity_index(group, i));
        return std::any_of(server->clients.begin(), server->clients.end(),
                           [&](const auto& entry) { return entry.second.client_id == id; });
    };
    // The next client starts once the one before has joined (or ended, when
    // it comes back as the same player).
    auto due = [&](std::size_t i) {
        if (i == 0) return true;
        const Client& previous = *clients[i - 1];
        if (group.clients[i].rejoins_previous) return !previous.running();
        if (!previous.running() || admitted(i - 1)) return true;
        return now - last_start >= JOIN_BOUND;
    };
    auto start = [&](std::size_t i) {
        const ClientRow& row = group.clients[i];
        const fs::path folder = run.folder / client_folder(group, i);
        fs::create_directories(folder / "home");
        fs::create_directory_symlink(run.folder / "data", folder / "data");
        std::optional<client::TestScenario> slot;
        const client::TestScenario* s = scenario_of(row.scenario, slot);
        const bool target = s && s->role == client::test_input::TestRole::Target;
        const float exit_after = exit_after_seconds(group, row);
        std::vector<std::string> args{"--server",
                                      address,
                                      "--test-scenario",
                                      std::string(row.scenario),
                                      "--team",
                                      team_of(row, target) == game::Team::Blue ? "blue" : "red",
                                      "--name",
                                      client_name(group, i),
                                      "--client-id",
                                      client_id(group, identity_index(group, i)),
                                      "--mac",
                                      mac(group, identity_index(group, i)),
                                      "--exit-after",
                                      fmt::format("{}", exit_after),
                                      "--background-window"};
        if (std::find(row.options.begin(), row.options.end(), "--resolution") == row.options.end())
            args.insert(args.end(), {"--resolution", "200x150"});
        args.insert(args.end(), row.options.begin(), row.options.end());
        std::vector<std::string> env = places.env;
        env.push_back("HOME=" + (folder / "home").string());
        if (group.wall_clock) env.push_back(fmt::format("LP_NUM_THREADS={}", wall_clock_rasteriser_threads(group)));
        clients[i] = std::make_unique<Client>(places.client_exe, args, env, folder, !group.wall_clock);
        started_at[i] = last_start = now;
        end_bound = std::max(end_bound, now + std::chrono::nanoseconds(std::int64_t(double(exit_after) * 1e9)) + 60s);
        if (!group.wall_clock) {
            clients[i]->await_start();
            if (!gather(clients)) run.trouble += fmt::format(" {} never came up;", row.scenario);
        }
    };

    // On the injected clock the store answers only where the run drains it:
    // before each pass and between a pass's intake and its polls. An answer
    // the server looks for in the step that asked (an admission's rank
    // queries, the map vote's pick rates) then always comes a pass later,
    // never at once on a quick machine and late on a slow one.
    struct Release {
        const stats::StoreWatch watch;
        ~Release() { watch.hold(false); }
    };
    std::optional<Release> release;
    if (!group.wall_clock) {
        // The map vote's draws follow the simulated time, not the machine's.
        server->wall_nanos = [&server] {
            return std::uint64_t(std::chrono::nanoseconds(server.clock.time.time_since_epoch()).count());
        };
        release.emplace(Release{server->stats.watch()});
        release->watch.hold(true);
        server.loop().after_intake = [&] {
            if (!server->stats.watch().wait_drained(STORE_BOUND)) run.trouble += " the statistics store stalled;";
        };
    }

    std::size_t next = 0;
    const auto real_start = std::chrono::steady_clock::now();
    const quarn::Instant server_start = server.clock.time;
    for (;;) {
        while (next < n && due(next)) start(next++);
        const bool all_ended = next == n && std::none_of(clients.begin(), clients.end(),
                                                         [](const auto& c) { return c->running(); });
        if (all_ended) break;
        if (now > end_bound) {
            run.trouble += fmt::format(" still running after {:.0f} simulated s;", now.count() / 1e9);
            break;
        }
        if (!server->stats.watch().wait_drained(STORE_BOUND)) {
            run.trouble += " the statistics store stalled;";
            break;
        }
        if (group.wall_clock) {
            // The server follows the real clock; the clients keep their own.
            std::this_thread::sleep_for(server::MainLoop::LONGEST_SLEEP);
            now = std::chrono::steady_clock::now() - real_start;
            server.clock.time = server_start + now;
            server.pass();
            for (auto& c : clients)
                if (c) c->poll_end();
            continue;
        }
        now += TICK;
        server.clock.time += TICK;
        server.pass();
        for (std::size_t i = 0; i < next; ++i)
            if (clients[i]->running()) clients[i]->advance(now - started_at[i]);
        if (!gather(clients)) {
            run.trouble += " a client stopped answering its clock;";
            break;
        }
    }
    for (auto& c : clients)
        if (c) c->kill();

    for (std::size_t i = 0; i < n; ++i) run.exits.push_back(clients[i] ? clients[i]->exit().value_or(-1) : -1);
    clients.clear();
    if (!group.wall_clock)
        for (std::size_t i = 0; i < n; ++i)
            run.dumps.push_back(read_file(run.folder / client_folder(group, i) / client::test_input::STATE_DUMP_FILE));
    run.simulated_s = double(now.count()) / 1e9;
    run.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    run.cpu_s = cpu_seconds(RUSAGE_SELF) + cpu_seconds(RUSAGE_CHILDREN) - cpu_start;
    return run;
}

std::optional<std::string> play_difference(const Group& group, const GroupRun& first, const GroupRun& later) {
    if (first.exits != later.exits)
        return fmt::format("exits {} then {}", fmt::join(first.exits, ","), fmt::join(later.exits, ","));
    for (std::size_t i = 0; i < group.clients.size(); ++i) {
        const std::string_view a = i < first.dumps.size() ? std::string_view(first.dumps[i]) : "";
        const std::string_view b = i < later.dumps.size() ? std::string_view(later.dumps[i]) : "";
        if (auto where = client::test_input::first_dump_difference(a, b))
            return fmt::format("client {} ({}) at {}", i + 1, group.clients[i].scenario, *where);
    }
    return std::nullopt;
}

std::string failed_log_checks(const Group& group, const GroupRun& run) {
    std::string failed;
    for (std::size_t i = 0; i < group.clients.size(); ++i) {
        const ClientRow& row = group.clients[i];
        if (row.logs.empty()) continue;
        const fs::path folder = run.folder / fmt::format("client{}-{}", i + 1, row.scenario);
        std::string output;
        for (const char* file : {"out.log", "err.log"}) {
            std::ifstream in(folder / file, std::ios::binary);
            output.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        for (const LogCheck& check : row.logs) {
            std::size_t count = 0;
            for (std::size_t at = output.find(check.text); at != std::string::npos;
                 at = output.find(check.text, at + check.text.size()))
                ++count;
            if (count != check.times)
                failed += fmt::format("{}: \"{}\" {} times (expected {})\n", row.scenario, check.text, count,
                                      check.times);
        }
    }
    return failed;
}

std::string summary_line(const Group& group, const GroupRun& run, const Judgement& verdict) {
    std::string exits;
    for (std::size_t i = 0; i < group.clients.size(); ++i)
        exits += fmt::format("{}{}={}", i ? "," : "", group.clients[i].scenario, i < run.exits.size() ? run.exits[i] : -1);
    const char* result = verdict.kind == Judgement::Kind::Pass           ? "pass"
                         : verdict.kind == Judgement::Kind::Fail         ? "FAIL"
                         : verdict.kind == Judgement::Kind::KnownFailure ? "known-failure"
                                                                         : "refused";
    return fmt::format("{} {} exits {} simulated {:.1f} s wall {:.1f} s cpu {:.1f} s\n", group.name, result, exits,
                       run.simulated_s, run.wall_s, run.cpu_s);
}

}  // namespace scenario_runs
