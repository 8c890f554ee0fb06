#pragma once
// The maps a bot approves in a map vote: a function of its seed, the pool and
// the map being played, so that a bot's ballot repeats exactly.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace client {

// Indexes into `maps`, in ballot order, none twice; empty for an empty pool.
// `current_map` is the folder name of the map being played, when known.
std::vector<std::uint8_t> bot_map_ballot(std::uint64_t personality_seed, const std::vector<std::string>& maps,
                                         const std::optional<std::string>& current_map);

// The map folder's name of a map file path ("data/maps/quarry/m.glb" gives
// "quarry"), or none.
std::optional<std::string> map_folder_name(const std::optional<std::string>& map_path);

}  // namespace client
