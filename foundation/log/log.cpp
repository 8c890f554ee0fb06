#include "foundation/log/log.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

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
void write_to(spdlog::logger& out, Level l, std::string_view target, std::string_view message) {
    if (g_has_observer.load(std::memory_order_acquire)) {
        std::lock_guard lock(g_observer_mutex);
        if (g_observer) g_observer(Record{l, std::string(target), std::string(message)});
    }
    if (!enabled(l)) return;
    out.log(to_spd(l), "{}: {}", target, message);
}
}  // namespace

void write(Level l, std::string_view target, std::string_view message) { write_to(sink(), l, target, message); }

void write_engine(Level l, std::string_view message) { write_to(engine_sink(), l, "quarn", message); }

void flush() {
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
