#pragma once
// Device lists and readable device names, shared by the output and the input
// copies: `pactl` names first, else the device layer's names, deduplicated
// by ALSA card; readable names from `pactl`, the ALSA card list or the raw
// name itself. Nothing is cached.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/audio/audio_device.hpp"

namespace client::audio::device_listing {

inline constexpr std::string_view DEFAULT_CARDS_PATH = "/proc/asound/cards";

struct Flavour {
    std::string_view pactl_kind;  // "sinks" or "sources"
    bool drop_monitors;
    bool capture;
    std::string_view section_prefix;  // "Sink #" or "Source #"
    std::string_view log_prefix;      // "[audio-out]" or "[voice]"
    std::string_view log_noun;        // "output" or "input"
    std::string_view log_target;
};

extern const Flavour OUTPUT;
extern const Flavour INPUT;

// Standard output of `pactl` with the given arguments; none when it could not
// start, failed, or ran longer than 2 s (then it is killed).
std::optional<std::string> run_pactl(const std::vector<std::string>& args);

std::optional<std::string> card_of(std::string_view raw);
int device_rank(std::string_view raw);

std::vector<std::string> enumerate(AudioHost& host, const Flavour& f);
std::string resolve_pretty(const std::string& raw, const Flavour& f,
                           const std::filesystem::path& cards = std::filesystem::path(DEFAULT_CARDS_PATH));
std::string clean_description(std::string_view text);
void log_devices(AudioHost& host, const Flavour& f);
// Double-quoted, with backslash escapes.
std::string quote_text(std::string_view text);

}  // namespace client::audio::device_listing
