#pragma once
// The pieces of the process entry that stand on their own: the fatal-stop
// report, the engine information switch, the early audio routing, the
// window and frame-rate choices.
#include <cstdint>
#include <cstddef>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "foundation/graphics/window.hpp"

namespace client {

struct ClientConfig;
struct GameSettings;

namespace process_entry {

// `[PANIC] thread="<name>" loc=<file>:<line>:<column> msg=<message>` and a
// line feed. "<unnamed>" prints as unnamed.
std::string panic_line(std::string_view thread, const std::source_location& where, std::string_view message);

// Replaces the fatal-stop reporting (and the report of an uncaught
// exception) with the one-line report, written in one locked write, and an
// immediate end with status 1.
void install_fatal_error_hook();

// Whether the engine's information records stay on: only for exactly "1".
bool engine_info_wanted(const char* value);

// Blocks of at least this size come from the system and go back to it when
// freed. Left to itself the allocator raises that bound to the largest block
// freed so far (a map file, an explosion's smoke), and from then on such
// blocks stay in its heap once freed: the process would keep the most it
// ever held at once.
inline constexpr std::size_t LARGE_BLOCK_BYTES = 256 * 1024;
// Free memory at the top of a heap goes back to the system only beyond this
// much. The graphics driver frees and takes again megabytes of small blocks
// every frame; with the allocator's own bound (fixed once the large-block
// bound is set) each frame returned them and faulted them in again.
inline constexpr std::size_t HEAP_TOP_KEPT_BYTES = 64 * 1024 * 1024;
void return_large_blocks_to_the_system();

// The PulseAudio devices named in the text of settings.json.
struct AudioRouting {
    std::optional<std::string> sink;
    std::optional<std::string> source;
    bool operator==(const AudioRouting&) const = default;
};
AudioRouting audio_routing_from_settings(std::string_view text);
// Reads settings.json in the working directory and sets PULSE_SINK and
// PULSE_SOURCE; says nothing when the file is missing or unusable.
void route_audio_early();

// 0 (no cap) when fps_cap is 0, else fps_cap at most 60 for a background
// window and 10000 otherwise.
std::uint32_t frame_rate_cap(std::uint32_t fps_cap, bool background_window);
// Frames a second of a run on the injected clock when no cap is set.
inline constexpr std::uint32_t SIM_FRAME_CAP = 240;
// A background window on the injected clock: nobody watches it, and a
// software rasteriser's frames are most of such a run's cost, so it draws
// one pass in four. A pass stays three ticks long, within the four fixed
// steps the loop runs a pass, so the game keeps its 192 steps a second.
inline constexpr std::uint32_t SIM_BACKGROUND_PASS_RATE = 64;
inline constexpr std::uint32_t SIM_BACKGROUND_FRAME_CAP = 16;
// A scripted run's background window on the real clock draws as seldom: a
// software rasteriser's frame outlasts several fixed steps, and drawn 60
// times a second it leaves them to run late and back to back.
inline constexpr std::uint32_t SCRIPTED_BACKGROUND_FRAME_CAP = 16;
// A bot's window is seen by nobody: each frame it draws holds its fixed
// steps back for the frame's length, and their inputs reach the server in a
// burst after it. It is drawn only when the window system asks
// (Game::unseen_window), and then one frame a second at most.
inline constexpr std::uint32_t BOT_BACKGROUND_FRAME_CAP = 1;
// Engine steps a second of a bot's window on the real clock: each step runs
// three of its 192 ticks, so its process wakes, updates its scene and
// presentation, reads the network and sends its input a third as often (the
// server applies the step's inputs together in one of its ticks).
inline constexpr std::uint32_t BOT_UPDATE_RATE = 64;
// A background window's task pool: its loads are few and nobody waits on
// them, and one worker a core in each of a match's bots only crowds it.
inline constexpr std::size_t BACKGROUND_TASK_THREADS = 2;
// The cap of a run on the real clock: `cap` (0 for none) lowered for a
// scripted background window, and for a bot's at most a few frames a second.
std::uint32_t real_clock_frame_cap(std::uint32_t cap, bool background_window, bool scripted, bool bot);

// The attributes the window opens with. A bot's background window is never
// shown, so it never takes input either; its frames, drawn only when the
// window system asks, are then never drawn. A windowed size larger than
// `display` (the usable area of the display the window opens on; none when
// unknown) is fitted to it.
quarn::WindowAttributes initial_window_attributes(const GameSettings& settings, const ClientConfig& config,
                                                  bool bot = false,
                                                  std::optional<quarn::PhysicalSize> display = std::nullopt);

// The attributes of the window a start opens, on a display of usable area
// `display`: at a first start (no settings file) the resolution setting
// becomes the largest listed one that fits, when the display is known.
quarn::WindowAttributes start_window_attributes(GameSettings& settings, const ClientConfig& config, bool bot,
                                                bool first_start, std::optional<quarn::PhysicalSize> display);

// "Available test scenarios:" and one indented name a line.
std::string scenario_listing();

// The end-of-run line, written straight to standard error.
inline constexpr std::string_view EXIT_LINE = "[EXIT] executor.run() returned — event loop terminated\n";

}  // namespace process_entry
}  // namespace client
