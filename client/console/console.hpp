#pragma once
// The developer console: its number format, the client variables over the
// user settings, and the command log tuning.log.
#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "client/settings/game_settings.hpp"

namespace client::console {

inline constexpr std::size_t CONSOLE_LOG_LINES = 200;
inline constexpr std::size_t CONSOLE_INPUT_CHARS = 200;
inline constexpr std::size_t TUNING_LOG_LINES = 1000;
inline constexpr std::string_view TUNING_LOG_PATH = "tuning.log";

// Four decimals, then trailing zeros and a trailing point removed: "1",
// "0.65", "-0", "inf", "NaN".
std::string fmt(float value);

// A client variable: one f32 field of the user settings.
struct ClSetting {
    std::string_view name;
    std::string_view help;
    float (*get)(const GameSettings&);
    // Stores the value unchanged; clamping is the caller's.
    void (*set)(GameSettings&, float);
    float min;
    float max;
};

inline constexpr std::size_t CL_SETTING_COUNT = 11;
extern const std::array<ClSetting, CL_SETTING_COUNT> CL_SETTINGS;

const ClSetting* find_cl_setting(std::string_view name);

// "[YYYY-MM-DD HH:MM:SS] <command>" appended to the log at `path`, which
// keeps its newest 1000 lines. A log that is not UTF-8 is set aside as
// "<path>.bak"; a failed write is ignored.
void append_tuning_log(const std::filesystem::path& path, std::string_view command,
                       std::chrono::system_clock::time_point now);
// "YYYY-MM-DD HH:MM:SS" in UTC, whole seconds; times before 1970 read as 1970.
std::string utc_timestamp(std::chrono::system_clock::time_point now);

}  // namespace client::console
