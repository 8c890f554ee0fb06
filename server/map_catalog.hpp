#pragma once
// The maps offered in the end-of-match vote: the playable folders of the
// maps folder, and when there are more than ten, the five players picked
// most often plus five they have not picked yet, shuffled.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "stats/replies.hpp"

namespace server::map_catalog {

inline constexpr std::size_t MAX_OFFERED = 10;
inline constexpr std::size_t POPULAR_PICKS = 5;

// The map file of a map name under the folder.
std::string map_file(std::string_view folder, std::string_view name);

// The names of the folders under `folder` that hold a "map_baked.glb" and
// are not hidden ("_" first) or test maps ("test_", "_test"), sorted by
// bytes. An unreadable folder gives none.
std::vector<std::string> candidates(const std::filesystem::path& folder);

// A small generator for one catalogue's draws: the MurmurHash3 finalizer
// stepped by the golden-ratio constant, seeded from the wall clock.
class VoteRng {
public:
    explicit VoteRng(std::uint64_t nanos_since_epoch);
    std::uint32_t next();

private:
    std::uint32_t state_;
};

// (approvals + 1) / (offered + 2) of the map's row; 0.5 without one.
double pick_rate(std::string_view map, const std::vector<stats::MapVoteStats>& rows);

// Ten of more than ten candidates (in name order): the five best rated,
// then five discovery draws, the ten shuffled.
std::vector<std::string> choose_offered(std::vector<std::string> candidates,
                                        const std::vector<stats::MapVoteStats>& rows, VoteRng& rng);

// The current map first when it was loaded from its canonical path under
// the folder, the list cut to ten.
std::vector<std::string> put_current_first(std::vector<std::string> offered, std::string_view folder,
                                           std::string_view current_map_path);

// The offered map with the most approvals, the later one on a tie; with
// no approvals at all, the one the clock picks.
std::size_t winner_index(const std::vector<std::uint32_t>& counts, std::uint64_t nanos_since_epoch);

}  // namespace server::map_catalog
