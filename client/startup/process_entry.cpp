/*
 * Collects what the process sets up around its start: fatal-error reports, allocator bounds, audio
 * routing, frame caps and window attributes. Uncaught exceptions are turned into a message for
 * quarn::stop, and the installed fatal hook prints one report line and ends the process. Audio
 * routing reads settings.json on its own, apart from the full settings load, and passes device
 * names on through the environment. The frame caps and window attributes are computed from the
 * arguments alone, except that a first start may also change the resolution in the caller's
 * settings.
 */
#include "client/startup/process_entry.hpp"

#include <fmt/core.h>
#include <malloc.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <sstream>

#include "client/settings/config.hpp"
#include "client/settings/game_settings.hpp"
#include "client/startup/window_fit.hpp"
#include "client/test_scenarios/registry.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"

namespace client::process_entry {
namespace {

constexpr std::string_view LOG_PROCESS_ENTRY = "client::process_entry";

std::string quoted_thread(std::string_view name) {
    std::string out = "\"";
    // Read as unsigned, since a signed char would make UTF-8 bytes negative and send them into the
    // control-character branch.
    for (unsigned char c : name) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7f) {
            out += fmt::format("\\u{{{:x}}}", unsigned(c));
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// One write under the standard-error lock, so that reports of two threads
// never interleave; then the process ends without unwinding anything.
[[noreturn]] void report_and_end(std::string_view thread, const std::source_location& where, std::string_view message) {
    const std::string line = panic_line(thread, where, message);
    flockfile(stderr);
    std::fwrite(line.data(), 1, line.size(), stderr);
    // _exit does not flush stdio buffers, so the line could be lost without this.
    std::fflush(stderr);
    funlockfile(stderr);
    ::_exit(1);
}

void on_terminate() {
    // Stays in place when terminate was called without an exception, or when the exception does
    // not derive from std::exception.
    std::string message = "<non-string panic payload>";
    if (auto error = std::current_exception()) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            message = e.what();
        } catch (...) {
        }
    }
    quarn::stop(message);
}

// Accepts only strings with one of these two prefixes; a value such as "default" is refused. The
// type check must come first because get_ref throws on a value that is not a string.
bool is_device_name(const nlohmann::json& value) {
    if (!value.is_string()) return false;
    const auto& text = value.get_ref<const std::string&>();
    return text.starts_with("alsa_output.") || text.starts_with("alsa_input.");
}

}  // namespace

// Gives, for example, [PANIC] thread="main" loc=a.cpp:10:5 msg=boom and a newline. Only the thread
// name is escaped; the message goes in as it is.
std::string panic_line(std::string_view thread, const std::source_location& where, std::string_view message) {
    const std::string_view name = thread == "<unnamed>" ? std::string_view("unnamed") : thread;
    return fmt::format("[PANIC] thread={} loc={}:{}:{} msg={}\n", quoted_thread(name), where.file_name(), where.line(),
                       where.column(), message);
}

void install_fatal_error_hook() {
    quarn::set_fatal_hook([](std::string_view thread, std::string_view message, const std::source_location& where) {
        report_and_end(thread, where, message);
    });
    std::set_terminate(on_terminate);
}

// Exactly "1" turns it on; unset, empty or "true" does not.
bool engine_info_wanted(const char* value) { return value != nullptr && std::string_view(value) == "1"; }

// Blocks from the first bound upward are mapped separately, so freeing them returns their memory
// at once; the second limits the free memory kept at the heap top. Setting either also stops glibc
// from adjusting the mapping threshold by itself. mallopt returns 0 on refusal, which only causes
// a warning.
void return_large_blocks_to_the_system() {
#if !defined(TARVEX_ASAN)
    // The address sanitizer's allocator has no such bound and refuses it.
    if (::mallopt(M_MMAP_THRESHOLD, int(LARGE_BLOCK_BYTES)) == 0)
        quarn::log::warn(LOG_PROCESS_ENTRY, "the allocator refused the large-block bound of {} bytes", LARGE_BLOCK_BYTES);
    if (::mallopt(M_TRIM_THRESHOLD, int(HEAP_TOP_KEPT_BYTES)) == 0)
        quarn::log::warn(LOG_PROCESS_ENTRY, "the allocator refused the heap-top bound of {} bytes", HEAP_TOP_KEPT_BYTES);
#endif
}

AudioRouting audio_routing_from_settings(std::string_view text) {
    AudioRouting routing;
    // Parsing without exceptions: bad text, including an empty one, gives a discarded value and so
    // an empty routing.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return routing;
    // The two devices are checked independently, so a bad output name does not cost the input its
    // route.
    if (auto it = json.find("audio_output_device"); it != json.end() && is_device_name(*it))
        routing.sink = it->get<std::string>();
    if (auto it = json.find("voice_input_device"); it != json.end() && is_device_name(*it))
        routing.source = it->get<std::string>();
    return routing;
}

// Must run before the audio client library connects, since that is when it looks at these
// variables, and before other threads might read the environment. The path is relative to the
// working directory; a missing file changes nothing.
void route_audio_early() {
    std::ifstream in("settings.json", std::ios::binary);
    if (!in) return;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return;
    const AudioRouting routing = audio_routing_from_settings(text.str());
    // The last argument makes the setting override a value already in the environment.
    if (routing.sink && ::setenv("PULSE_SINK", routing.sink->c_str(), 1) != 0) quarn::stop(std::strerror(errno));
    if (routing.source && ::setenv("PULSE_SOURCE", routing.source->c_str(), 1) != 0) quarn::stop(std::strerror(errno));
}

// Zero stays zero, in the background too. Otherwise 144 gives 144 in front and 60 in the
// background, 30 stays 30 and 20000 becomes 10000.
std::uint32_t frame_rate_cap(std::uint32_t fps_cap, bool background_window) {
    if (fps_cap == 0) return 0;
    return std::min(fps_cap, background_window ? 60u : 10000u);
}

// Tightens the cap only for scripted runs in a background window. There a bot with cap 0 gets the
// bot cap, while another scripted client with cap 0 keeps 0.
std::uint32_t real_clock_frame_cap(std::uint32_t cap, bool background_window, bool scripted, bool bot) {
    if (!background_window || !scripted) return cap;
    if (bot) return cap == 0 ? BOT_BACKGROUND_FRAME_CAP : std::min(cap, BOT_BACKGROUND_FRAME_CAP);
    return cap == 0 ? 0 : std::min(cap, SCRIPTED_BACKGROUND_FRAME_CAP);
}

quarn::WindowAttributes initial_window_attributes(const GameSettings& settings, const ClientConfig& config, bool bot,
                                                  std::optional<quarn::PhysicalSize> display) {
    quarn::WindowAttributes attributes;
    attributes.title = "Tarvex";
    // Fullscreen needs all three conditions; a background window or an explicit resolution forces
    // a sized window even when the settings say borderless.
    if (settings.window_mode == WindowMode::Borderless && !config.background_window && !config.resolution_override) {
        attributes.fullscreen = true;
    } else {
        const SizePair wanted = config.resolution_override
                                    ? SizePair{config.resolution_override->first, config.resolution_override->second}
                                    : settings.resolution;
        // An override is fitted to the display just as the saved resolution is.
        const SizePair size = window_fit::fit_to_display(wanted, display);
        attributes.inner_size = quarn::PhysicalSize{size[0], size[1]};
    }
    if (config.background_window) attributes.active = false;
    // Shown, a hosted match's bots would sit over the host's own window.
    if (config.background_window && bot) attributes.visible = false;
    return attributes;
}

quarn::WindowAttributes start_window_attributes(GameSettings& settings, const ClientConfig& config, bool bot,
                                                bool first_start, std::optional<quarn::PhysicalSize> display) {
    // Has to come before the attributes are computed, as they read settings.resolution. The new
    // value stays in the caller's record and is not saved here; without a known display the old
    // one is kept.
    if (first_start && display) settings.resolution = window_fit::largest_listed_inside(*display);
    return initial_window_attributes(settings, config, bot, display);
}

// One name per line, indented by a space, in registry order.
std::string scenario_listing() {
    std::string out = "Available test scenarios:\n";
    for (const ScenarioEntry& e : SCENARIO_REGISTRY) out += fmt::format(" {}\n", e.name);
    return out;
}

}  // namespace client::process_entry
