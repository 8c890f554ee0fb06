#include "foundation/log/log.hpp"
#include "foundation/log/log_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace quarn::log {
namespace {

std::atomic<int> g_level{int(Level::Info)};
std::mutex g_observer_mutex;
Observer g_observer;
std::atomic<bool> g_has_observer{false};

// The loggers are never destroyed: a detached worker may still log while
// the process runs its static destructors at exit.
spdlog::logger& sink() {
    static spdlog::logger* const logger = [] {
        auto* l = new spdlog::logger("tarvex", std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
        l->set_pattern("%Y-%m-%dT%H:%M:%S.%eZ %^%-5l%$ %v", spdlog::pattern_time_type::utc);
        l->set_level(spdlog::level::trace);
        return l;
    }();
    return *logger;
}

// The engine's own records go to standard output.
spdlog::logger& engine_sink() {
    static spdlog::logger* const logger = [] {
        auto* l = new spdlog::logger("quarn", std::make_shared<spdlog::sinks::stdout_color_sink_mt>());
        l->set_pattern("%Y-%m-%dT%H:%M:%S.%eZ %^%-5l%$ %v", spdlog::pattern_time_type::utc);
        l->set_level(spdlog::level::trace);
        return l;
    }();
    return *logger;
}

// Each line goes out in one write as it comes, so a reader following the
// file sees it at once and a fatal stop loses nothing.
class FdSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
public:
    explicit FdSink(int fd) : fd_(fd) {}
    ~FdSink() override { ::close(fd_); }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t line;
        formatter_->format(msg, line);
        for (std::size_t at = 0; at < line.size();) {
            const ssize_t n = ::write(fd_, line.data() + at, line.size() - at);
            if (n < 0 && errno == EINTR) continue;
            // A full disk or a failing file costs the file's lines, not the game.
            if (n <= 0) return;
            at += std::size_t(n);
        }
    }
    void flush_() override {}

private:
    int fd_;
};

// The file's logger, replaced only under the lock; `g_has_file` spares the
// lock while none is open. A plain pointer, so that no static destructor
// takes it from a detached worker still logging at exit.
std::mutex g_file_mutex;
spdlog::logger* g_file = nullptr;
std::atomic<bool> g_has_file{false};
std::atomic<TerminalFilter> g_terminal_filter{nullptr};

spdlog::level::level_enum to_spd(Level l) {
    switch (l) {
        case Level::Trace: return spdlog::level::trace;
        case Level::Debug: return spdlog::level::debug;
        case Level::Info: return spdlog::level::info;
        case Level::Warn: return spdlog::level::warn;
        case Level::Error: return spdlog::level::err;
    }
    return spdlog::level::info;
}

}  // namespace

bool enabled(Level l) { return int(l) >= g_level.load(std::memory_order_relaxed); }
bool observing() { return g_has_observer.load(std::memory_order_acquire); }
void set_level(Level l) { g_level.store(int(l), std::memory_order_relaxed); }
Level level() { return Level(g_level.load(std::memory_order_relaxed)); }

namespace {

using Time = std::chrono::steady_clock::time_point;
constexpr std::chrono::seconds REPEAT_WINDOW{1};

std::atomic<RepeatClock> g_repeat_clock{nullptr};

Time repeat_now() {
    const RepeatClock clock = g_repeat_clock.load(std::memory_order_relaxed);
    return clock ? clock() : std::chrono::steady_clock::now();
}

// The records written within the last second, each with how often it came
// since, and the same in order of their first writing for the expiry.
class RepeatFilter {
public:
    // True when the record is to be written now. Counts whose second is over
    // are written first, as are all of them when `everything` is set.
    bool admit(spdlog::logger& out, Level l, std::string_view target, std::string_view message, Time now) {
        std::lock_guard lock(mutex_);
        write_due(now, false);
        key_.assign(1, char('0' + int(l)));
        key_ += &out == &engine_sink() ? 'e' : 's';
        key_ += target;
        key_ += '\0';
        append_shape(key_, message);
        auto [it, fresh] = seen_.try_emplace(key_, Seen{now, 1, l, &out, std::string(message)});
        if (!fresh) {
            ++it->second.count;
            return false;
        }
        order_.push_back(&*it);
        return true;
    }
    void write_all() {
        std::lock_guard lock(mutex_);
        write_due(Time::max(), true);
    }
    // Counts whose second is over, written while the terminal shows nothing
    // new, so that they come close to their lines.
    void write_due(Time now) {
        std::lock_guard lock(mutex_);
        write_due(now, false);
    }

private:
    struct Seen {
        Time first;
        std::uint64_t count;
        Level level;
        spdlog::logger* out;
        std::string first_text;
    };

    // A measurement (a number with a fractional part: a position, a time)
    // stands as '#', so a line that only measures something again counts as
    // a repeat; whole numbers (ids, counts, money) keep lines apart.
    static void append_shape(std::string& to, std::string_view message) {
        const auto digit = [&](std::size_t i) { return i < message.size() && message[i] >= '0' && message[i] <= '9'; };
        for (std::size_t i = 0; i < message.size();) {
            std::size_t j = i + (message[i] == '-' ? 1 : 0);
            const bool boundary = i == 0 || !(digit(i - 1) || message[i - 1] == '.');
            if (boundary && digit(j)) {
                while (digit(j)) ++j;
                if (j < message.size() && message[j] == '.' && digit(j + 1)) {
                    ++j;
                    while (digit(j)) ++j;
                    if (j < message.size() && (message[j] == 'e' || message[j] == 'E')) {
                        std::size_t k = j + 1;
                        if (k < message.size() && (message[k] == '-' || message[k] == '+')) ++k;
                        if (digit(k)) {
                            while (digit(k)) ++k;
                            j = k;
                        }
                    }
                    to += '#';
                    i = j;
                    continue;
                }
                to.append(message.substr(i, j - i));
                i = j;
                continue;
            }
            to += message[i];
            ++i;
        }
    }
    using Entry = std::pair<const std::string, Seen>;

    void write_due(Time now, bool everything) {
        while (!order_.empty()) {
            Entry& e = *order_.front();
            if (!everything && now - e.second.first < REPEAT_WINDOW) return;
            if (e.second.count > 1) {
                const std::string& key = e.first;
                const std::size_t split = key.find('\0');
                const std::string_view target(key.data() + 2, split - 2);
                e.second.out->log(to_spd(e.second.level), "{}: {} (\u00d7{} in 1 s)", target, e.second.first_text,
                                  e.second.count);
            }
            order_.pop_front();
            seen_.erase(key_of(e));
        }
    }
    static std::string key_of(const Entry& e) { return e.first; }

    std::mutex mutex_;
    std::unordered_map<std::string, Seen> seen_;
    std::deque<Entry*> order_;
    std::string key_;
};

RepeatFilter& repeats() {
    static RepeatFilter* const filter = new RepeatFilter;
    return *filter;
}

void write_to(spdlog::logger& out, Level l, std::string_view target, std::string_view message,
              bool summarised = false) {
    if (g_has_observer.load(std::memory_order_acquire)) {
        std::lock_guard lock(g_observer_mutex);
        if (g_observer) g_observer(Record{l, std::string(target), std::string(message)});
    }
    if (!enabled(l)) return;
    if (g_has_file.load(std::memory_order_acquire)) {
        std::lock_guard lock(g_file_mutex);
        if (g_file) g_file->log(to_spd(l), "{}: {}", target, message);
    }
    if (&out == &sink()) {
        const TerminalFilter shown = g_terminal_filter.load(std::memory_order_acquire);
        if (shown && (summarised || !shown(l, target, message))) {
            repeats().write_due(repeat_now());
            return;
        }
    }
    if (!repeats().admit(out, l, target, message, repeat_now())) return;
    out.log(to_spd(l), "{}: {}", target, message);
}

// An exclusive lock on the open file marks it as written by a running
// process; it goes with the process, however that ends. The descriptor of
// the file locked, or -1 when another holds it.
std::expected<int, std::string> lock_if_free(const std::filesystem::path& path) {
    // A starting run may move the name on to a new file between our open
    // and our lock: the lock then holds a file that is no longer this one.
    constexpr int TRIES = 8;
    for (int attempt = 0; attempt < TRIES; ++attempt) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_APPEND, 0644);
        if (fd < 0) return std::unexpected(fmt::format("{}: {}", path.string(), std::strerror(errno)));
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int e = errno;
            ::close(fd);
            if (e == EWOULDBLOCK) return -1;
            return std::unexpected(fmt::format("{}: {}", path.string(), std::strerror(e)));
        }
        struct stat held{}, named{};
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return fd;
        ::close(fd);
    }
    return -1;
}

std::filesystem::path previous_of(const std::filesystem::path& path) {
    return path.parent_path() / fmt::format("{}.previous.log", path.stem().string());
}

struct Taken {
    int fd = -1;
    bool kept_previous = false;
};

// The file of that name emptied and locked, the last run's lines moved to
// the previous file first; fd -1 when a running process holds the name.
std::expected<Taken, std::string> take_if_free(const std::filesystem::path& path) {
    auto fd = lock_if_free(path);
    if (!fd) return std::unexpected(fd.error());
    if (*fd < 0) return Taken{};
    Taken taken{*fd};
    struct stat st{};
    // The lock shows no run writes it any more: its lines are the last run's.
    if (::fstat(*fd, &st) == 0 && st.st_size > 0 && ::rename(path.c_str(), previous_of(path).c_str()) == 0) {
        auto fresh = lock_if_free(path);
        ::close(*fd);
        if (!fresh) return std::unexpected(fresh.error());
        if (*fresh < 0) return Taken{};
        taken = Taken{*fresh, true};
    }
    // Where the rename failed, the old lines go as they always did.
    if (::ftruncate(taken.fd, 0) != 0) {
        const int e = errno;
        ::close(taken.fd);
        return std::unexpected(fmt::format("{}: {}", path.string(), std::strerror(e)));
    }
    return taken;
}

constexpr int LOG_FILE_CHOICES = 16;
}  // namespace

void set_terminal_filter(TerminalFilter filter) { g_terminal_filter.store(filter, std::memory_order_release); }

std::expected<OpenedFile, std::string> open_file(std::string_view folder, std::string_view stem) {
    std::error_code ec;
    const std::filesystem::path dir(folder);
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", dir.string(), ec.message()));
    for (int n = 1; n <= LOG_FILE_CHOICES; ++n) {
        const std::filesystem::path path =
            std::filesystem::absolute(dir / (n == 1 ? fmt::format("{}.log", stem) : fmt::format("{}.{}.log", stem, n)), ec);
        if (ec) return std::unexpected(fmt::format("{}: {}", dir.string(), ec.message()));
        auto taken = take_if_free(path);
        if (!taken) return std::unexpected(taken.error());
        if (taken->fd < 0) continue;
        auto* logger = new spdlog::logger("file", std::make_shared<FdSink>(taken->fd));
        logger->set_pattern("%Y-%m-%dT%H:%M:%S.%eZ %-5l %v", spdlog::pattern_time_type::utc);
        logger->set_level(spdlog::level::trace);
        std::lock_guard lock(g_file_mutex);
        delete std::exchange(g_file, logger);
        g_has_file.store(true, std::memory_order_release);
        OpenedFile opened{path.string(), std::nullopt};
        if (taken->kept_previous) opened.previous = previous_of(path).string();
        return opened;
    }
    return std::unexpected(fmt::format("{}.log and the {} names after it in {} are all in use", stem,
                                       LOG_FILE_CHOICES - 1, dir.string()));
}

void close_file() {
    std::lock_guard lock(g_file_mutex);
    delete std::exchange(g_file, nullptr);
    g_has_file.store(false, std::memory_order_release);
}

void set_repeat_clock(RepeatClock clock) { g_repeat_clock.store(clock, std::memory_order_relaxed); }

void write(Level l, std::string_view target, std::string_view message) { write_to(sink(), l, target, message); }

void write_summarised(Level l, std::string_view target, std::string_view message) {
    write_to(sink(), l, target, message, true);
}

void write_engine(Level l, std::string_view message) { write_to(engine_sink(), l, "quarn", message); }

void flush() {
    repeats().write_all();
    sink().flush();
    engine_sink().flush();
}

void init_from_env() {
    if (const char* v = std::getenv("TARVEX_LOG")) {
        std::string_view s(v);
        if (s == "trace") set_level(Level::Trace);
        else if (s == "debug") set_level(Level::Debug);
        else if (s == "info") set_level(Level::Info);
        else if (s == "warn") set_level(Level::Warn);
        else if (s == "error") set_level(Level::Error);
    }
    // "always" and "never" force colour; anything else colours a terminal only.
    auto mode = spdlog::color_mode::automatic;
    if (const char* v = std::getenv("TARVEX_LOG_STYLE")) {
        if (std::string_view(v) == "always") mode = spdlog::color_mode::always;
        else if (std::string_view(v) == "never") mode = spdlog::color_mode::never;
    }
    for (auto* logger : {&sink(), &engine_sink()}) {
        for (auto& s : logger->sinks()) {
            using Colored = spdlog::sinks::ansicolor_sink<spdlog::details::console_mutex>;
            if (auto* colored = dynamic_cast<Colored*>(s.get())) colored->set_color_mode(mode);
        }
    }
}

void set_observer(Observer observer) {
    std::lock_guard lock(g_observer_mutex);
    g_observer = std::move(observer);
    g_has_observer.store(bool(g_observer), std::memory_order_release);
}

struct Capture::Impl {
    mutable std::mutex mutex;
    std::vector<Record> records;
    Observer previous;
    Level previous_level;
};

Capture::Capture() : impl_(new Impl) {
    impl_->previous_level = level();
    {
        std::lock_guard lock(g_observer_mutex);
        impl_->previous = g_observer;
    }
    set_observer([impl = impl_](const Record& r) {
        std::lock_guard lock(impl->mutex);
        impl->records.push_back(r);
    });
}

Capture::~Capture() {
    set_observer(std::move(impl_->previous));
    delete impl_;
}

std::vector<Record> Capture::records() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->records;
}

size_t Capture::count(std::string_view text) const {
    std::lock_guard lock(impl_->mutex);
    size_t n = 0;
    for (const auto& r : impl_->records) n += r.message.find(text) != std::string::npos;
    return n;
}

void Capture::clear() {
    std::lock_guard lock(impl_->mutex);
    impl_->records.clear();
}

}  // namespace quarn::log

namespace quarn {
namespace {
std::atomic<bool> g_engine_info{true};
}

void EngineLog::info(std::string_view m) {
    if (g_engine_info.load(std::memory_order_relaxed)) log::write_engine(log::Level::Info, m);
}
void EngineLog::warn(std::string_view m) { log::write_engine(log::Level::Warn, m); }
void EngineLog::err(std::string_view m) { log::write_engine(log::Level::Error, m); }
void EngineLog::set_info_enabled(bool e) { g_engine_info.store(e, std::memory_order_relaxed); }
bool EngineLog::info_enabled() { return g_engine_info.load(std::memory_order_relaxed); }

}  // namespace quarn
