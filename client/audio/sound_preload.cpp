/*
 * Walks a fixed set of folders under data/sounds and requests a sound buffer for each .ogg file
 * found, keeping the handles in the caller's list. preload_match_sounds empties that list and runs
 * preload_oggs_in once per folder, which calls itself for subfolders and appends to the same list.
 * A missing folder therefore shows up only as a lower count in the final log line.
 */
#include "client/audio/sound_preload.hpp"

#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "sound/buffer/sound_buffer.hpp"

namespace client::game_map_load {
namespace {

constexpr std::string_view LOG_SOUND_PRELOAD = "client::game_map_load";
constexpr std::string_view FOLDERS[] = {"bomb",    "feedback", "flyby", "grenades",
                                        "impacts", "player",   "radio", "weapons"};

// The text after the last dot; a name whose only dot leads it has none.
bool has_ogg_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    // ".ogg" alone has its dot at 0 and is refused; "a.b.ogg" passes, "shot.OGG" does not, since
    // the compare is case-sensitive.
    if (dot == std::string_view::npos || dot == 0) return false;
    return name.substr(dot + 1) == "ogg";
}

}  // namespace

void preload_oggs_in(const std::filesystem::path& folder, quarn::ResourceHub& hub,
                     std::vector<SoundBufferHandle>& list) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        const std::filesystem::directory_entry& entry = *it;
        // Kept apart from ec, so an entry whose type cannot be read is skipped while the walk goes
        // on.
        std::error_code type_ec;
        if (entry.is_directory(type_ec)) {
            preload_oggs_in(entry.path(), hub, list);
            continue;
        }
        if (type_ec) continue;
        if (!has_ogg_extension(entry.path().filename().native())) continue;
        list.push_back(hub.request<quarn_sound::SoundBuffer>(entry.path().string()));
    }
}

void preload_match_sounds(quarn::ResourceHub& hub, std::vector<SoundBufferHandle>& list) {
    list.clear();
    std::vector<std::string> names;
    for (std::string_view folder : FOLDERS) {
        preload_oggs_in(std::filesystem::path("data/sounds") / folder, hub, list);
        names.push_back(fmt::format("\"{}\"", folder));
    }
    quarn::log::info(LOG_SOUND_PRELOAD, "[PRELOAD] requested {} sound buffers at map load ([{}])", list.size(),
                     fmt::join(names, ", "));
}

}  // namespace client::game_map_load
