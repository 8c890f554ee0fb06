/*
 * Turns a maps folder and past vote counts into a ballot, and the counts of a vote into a winner.
 * The functions keep no state of their own; only the VoteRng handed to choose_offered carries over
 * from draw to draw. put_current_first belongs after choose_offered, whose shuffle would otherwise
 * move the current map away from the front. winner_index returns a bare position, so its counts
 * must be in the order of the offered list.
 */
#include "server/map_catalog.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "foundation/log/fatal.hpp"
#include "foundation/ron/utf8.hpp"
#include "foundation/util/seed_mix.hpp"

namespace server::map_catalog {
namespace {

constexpr std::uint32_t GOLDEN = 0x9E3779B9u;

// The test markers count anywhere in the name: "arena_test" and "latest_v2" are refused, "contest"
// is kept. Names that are not valid UTF-8 are refused too.
bool offered_name(const std::string& name) {
    return !name.empty() && name.front() != '_' && name.find("test_") == std::string::npos &&
           name.find("_test") == std::string::npos && quarn::ron::utf8::valid(name);
}

// The result points into `rows` and holds only while that vector is unchanged; null means the map
// has no row.
const stats::MapVoteStats* row_of(std::string_view map, const std::vector<stats::MapVoteStats>& rows) {
    auto found = std::find_if(rows.begin(), rows.end(), [&](const stats::MapVoteStats& r) { return r.map == map; });
    return found == rows.end() ? nullptr : &*found;
}

}  // namespace

std::string map_file(std::string_view folder, std::string_view name) {
    return fmt::format("{}/{}/map_baked.glb", folder, name);
}

std::vector<std::string> candidates(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return out;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        // A failure partway ends the walk but keeps the names found so far.
        if (ec) break;
        // Separate from `ec`, so that one unreadable entry is skipped without ending the walk.
        std::error_code entry_ec;
        if (!it->is_directory(entry_ec) || entry_ec) continue;
        const std::string name = it->path().filename().string();
        if (!offered_name(name)) continue;
        if (!std::filesystem::exists(it->path() / "map_baked.glb", entry_ec) || entry_ec) continue;
        out.push_back(name);
    }
    // Directory order is unspecified. Sorting fixes it, and with it the order of equally rated
    // maps in choose_offered.
    std::sort(out.begin(), out.end());
    return out;
}

VoteRng::VoteRng(std::uint64_t nanos_since_epoch) {
    std::uint32_t x = static_cast<std::uint32_t>(nanos_since_epoch);
    // Only the low 32 bits are kept, so a time of exactly 2^32 also arrives here as 0.
    if (x == 0) x = 1;
    state_ = quarn::fmix32(x + GOLDEN);
}

std::uint32_t VoteRng::next() {
    state_ = quarn::fmix32(state_ + GOLDEN);
    return state_;
}

double pick_rate(std::string_view map, const std::vector<stats::MapVoteStats>& rows) {
    const auto* row = row_of(map, rows);
    if (!row) return 0.5;
    // The added counts pull maps with few votes towards one half: 1 of 1 gives 0.67, while 8 of 10
    // gives 0.75 and ranks higher.
    return (double(row->approvals) + 1.0) / (double(row->offered) + 2.0);
}

std::vector<std::string> choose_offered(std::vector<std::string> remaining,
                                        const std::vector<stats::MapVoteStats>& rows, VoteRng& rng) {
    // A short list comes back in its given order, unshuffled and without using a draw.
    if (remaining.size() <= MAX_OFFERED) return remaining;
    std::vector<std::pair<std::string, double>> rated;
    for (auto& name : remaining) {
        const double rate = pick_rate(name, rows);
        // A NaN would break the ordering that the sort below requires.
        if (!std::isfinite(rate)) quarn::stop("pick rates are finite");
        rated.emplace_back(std::move(name), rate);
    }
    std::stable_sort(rated.begin(), rated.end(), [](const auto& a, const auto& b) { return a.second > b.second; });

    std::vector<std::string> offered;
    for (std::size_t i = 0; i < POPULAR_PICKS; ++i) offered.push_back(std::move(rated[i].first));
    rated.erase(rated.begin(), rated.begin() + POPULAR_PICKS);
    while (offered.size() < MAX_OFFERED && !rated.empty()) {
        // Drawn even when the fallback will not use it, so each round takes exactly one number
        // from the generator.
        const std::uint32_t draw = rng.next();
        // Rebuilt each round, because the erase below shifts the positions.
        std::vector<std::size_t> unpicked;
        for (std::size_t i = 0; i < rated.size(); ++i) {
            const auto* row = row_of(rated[i].first, rows);
            if (!row || row->approvals == 0) unpicked.push_back(i);
        }
        // With no unpicked map left, the last entry is taken, which is the lowest rated. Otherwise
        // a draw of 17 over 6 unpicked maps takes position 5.
        const std::size_t at = unpicked.empty() ? rated.size() - 1 : unpicked[draw % unpicked.size()];
        offered.push_back(std::move(rated[at].first));
        rated.erase(rated.begin() + static_cast<std::ptrdiff_t>(at));
    }
    // A Fisher-Yates shuffle: each slot from the last down swaps with one at or before it. The
    // list is full here, so size() - 1 cannot wrap.
    for (std::size_t i = offered.size() - 1; i >= 1; --i) {
        std::swap(offered[i], offered[rng.next() % (i + 1)]);
    }
    return offered;
}

std::vector<std::string> put_current_first(std::vector<std::string> offered, std::string_view folder,
                                           std::string_view current_map_path) {
    const std::filesystem::path parent = std::filesystem::path(current_map_path).parent_path();
    const std::string name = parent.filename().string();
    // Compared as text: with folder "maps", "./maps/harbor/map_baked.glb" does not match and the
    // list stays as it was.
    if (name.empty() || map_file(folder, name) != current_map_path) return offered;
    // Removed first so that the map is not listed twice; if it was not among ten offered, the last
    // of them drops out below.
    std::erase(offered, name);
    offered.insert(offered.begin(), name);
    if (offered.size() > MAX_OFFERED) offered.resize(MAX_OFFERED);
    return offered;
}

std::size_t winner_index(const std::vector<std::uint32_t>& counts, std::uint64_t nanos_since_epoch) {
    // Summed in 64 bits, so that large counts cannot wrap round to a false zero.
    std::uint64_t total = 0;
    for (std::uint32_t c : counts) total += c;
    // With ten maps and a time of 1007, the result is 7. An empty list gives 0, which is then not
    // a valid position.
    if (total == 0) return counts.empty() ? 0 : static_cast<std::size_t>(nanos_since_epoch % counts.size());
    std::size_t winner = 0;
    for (std::size_t i = 0; i < counts.size(); ++i)
        if (counts[i] >= counts[winner]) winner = i;
    return winner;
}

}  // namespace server::map_catalog
