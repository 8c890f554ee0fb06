#pragma once
// The match's sounds requested at map load, so that no round reads a sound
// file from disk the first time it plays it.
#include <filesystem>
#include <vector>

#include "foundation/resource/resource_handle.hpp"

namespace quarn {
class ResourceHub;
}
namespace quarn_sound {
class SoundBuffer;
}

namespace client::game_map_load {

using SoundBufferHandle = quarn::ResourceHandle<quarn_sound::SoundBuffer>;

// Requests every file below `folder` (recursively) whose extension is
// exactly "ogg" and appends its handle; an unreadable folder or entry adds
// nothing and logs nothing.
void preload_oggs_in(const std::filesystem::path& folder, quarn::ResourceHub& hub, std::vector<SoundBufferHandle>& list);

// Empties `list`, then refills it from the fixed folders under data/sounds
// and logs the count.
void preload_match_sounds(quarn::ResourceHub& hub, std::vector<SoundBufferHandle>& list);

}  // namespace client::game_map_load
