/*
 * Draws a bot's map ballot from a small hash sequence seeded by its personality, and extracts a
 * map's folder name from its path for comparison with the pool.
 */
#include "client/net/map_vote_ballot.hpp"

#include <algorithm>
#include <filesystem>

namespace client {

namespace {
constexpr std::uint32_t kGolden = 0x9E3779B9u;

std::uint32_t mix(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2AE35u;
    x ^= x >> 16;
    return x;
}
}  // namespace

std::vector<std::uint8_t> bot_map_ballot(std::uint64_t personality_seed, const std::vector<std::string>& maps,
                                         const std::optional<std::string>& current_map) {
    std::vector<std::uint8_t> ballot;
    if (maps.empty()) return ballot;
    // Map indexes travel as one byte.
    const std::uint32_t count = std::uint32_t(std::min<std::size_t>(maps.size(), 256));
    // Only the low 32 bits of the seed count, and the lowest is forced to 1, so seeds 2 and 3 give
    // the same ballot.
    std::uint32_t h = mix((std::uint32_t(personality_seed) | 1u) + kGolden);
    const auto draw = [&] { return h = mix(h + kGolden); };
    std::optional<std::uint32_t> current;
    if (current_map) {
        const auto it = std::find(maps.begin(), maps.begin() + count, *current_map);
        if (it != maps.begin() + count) current = std::uint32_t(it - maps.begin());
    }
    // A one-in-ten chance to vote for the map being played.
    if (current && draw() % 10 == 0) ballot.push_back(std::uint8_t(*current));
    // The size is 1 to 3 and includes the current map if it was just added. An unknown current map
    // skips the draw above, which shifts every later one.
    const std::size_t size = std::min<std::size_t>(count, draw() % 3 + 1);
    // Repeated indexes are skipped, so the tries are bounded; a ballot may end up shorter than its
    // size but never empty.
    for (std::uint32_t tries = 0; ballot.size() < size && tries < 4 * count; ++tries) {
        const std::uint32_t v = draw();
        const auto index = std::uint8_t(v < count ? v : v % count);
        if (std::find(ballot.begin(), ballot.end(), index) == ballot.end()) ballot.push_back(index);
    }
    return ballot;
}

std::optional<std::string> map_folder_name(const std::optional<std::string>& map_path) {
    if (!map_path) return std::nullopt;
    // "data/maps/m.glb" gives "maps", while a bare "m.glb" has no parent and gives none.
    const std::filesystem::path folder = std::filesystem::path(*map_path).parent_path().filename();
    if (folder.empty()) return std::nullopt;
    return folder.string();
}

}  // namespace client
