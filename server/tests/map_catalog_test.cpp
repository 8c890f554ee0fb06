/*
 * Tests the pure parts of the map vote: which folders can be offered, how the offer is narrowed to
 * ten, and which map wins. The functions take the folder, vote statistics, random generator or
 * clock value as arguments, so no server is needed. The pick rate feeds the choice of maps, which
 * is why the rows in the selection test are built to give known rates.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "server/map_catalog.hpp"
#include "stats/tests/stats_test_support.hpp"

namespace map_catalog_test {

namespace catalog = server::map_catalog;
using stats::MapVoteStats;

void make_map(const std::filesystem::path& folder, const std::string& name, bool with_file = true) {
    // The folder has to exist first, since opening an output stream does not create it. Without
    // the file the folder stays but holds no map.
    std::filesystem::create_directories(folder / name);
    if (with_file) std::ofstream(folder / name / "map_baked.glb") << "glb";
}

std::vector<std::string> names(int n) {
    std::vector<std::string> out;
    // Two digits keep name order equal to number order, so m09 sorts before m10.
    for (int i = 0; i < n; ++i) out.push_back(fmt::format("m{:02}", i));
    return out;
}

TEST(MapCatalog, OnlyPlayableFoldersAreCandidatesInNameOrder) {
    stats_test_support::TempFolder maps;
    for (const char* name : {"testing", "_old", "test_range", "box_test", "quarry", "Aztec"}) make_map(maps.path(), name);
    make_map(maps.path(), "empty", false);
    std::ofstream(maps / "loose_file") << "x";
    // "testing" stays because it neither begins with "test_" nor ends with "_test"; "empty" lacks
    // the baked file and "loose_file" is no folder.
    EXPECT_EQ(catalog::candidates(maps.path()), (std::vector<std::string>{"Aztec", "quarry", "testing"}));
    EXPECT_TRUE(catalog::candidates(maps / "missing").empty());
}

TEST(MapCatalog, TheCurrentMapGoesFirstOnlyFromItsOwnPath) {
    const std::vector<std::string> four{"anvil", "quarry", "mesa", "port"};
    // The map's name is taken from the path only when its folder lies directly in the maps folder,
    // so the _tests path leaves the list alone. A current map that was not offered is added in
    // front, and the list is still held to ten: "cur" pushes out m09.
    const struct {
        const char* name;
        std::vector<std::string> offered;
        std::string current;
        std::vector<std::string> want;
    } cases[] = {
        {"among them", four, "data/maps/mesa/map_baked.glb", {"mesa", "anvil", "quarry", "port"}},
        {"not among them", four, "data/maps/zinc/map_baked.glb", {"zinc", "anvil", "quarry", "mesa", "port"}},
        {"another path", four, "data/maps/_tests/mesa/map_baked.glb", four},
        {"ten and the current", names(10), "data/maps/cur/map_baked.glb",
         [] {
             auto v = names(9);
             v.insert(v.begin(), "cur");
             return v;
         }()},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(catalog::put_current_first(k.offered, "data/maps", k.current), k.want);
    }
}

TEST(MapCatalog, PickRatesCountApprovalsAgainstOffers) {
    // The rate is (approvals + 1) / (offers + 2): quarry gives 4 / 10 = 0.4. A map never offered,
    // or with no row at all, gives 1 / 2.
    const std::vector<MapVoteStats> rows{{"quarry", 8, 3}, {"mesa", 0, 0}};
    EXPECT_DOUBLE_EQ(catalog::pick_rate("quarry", rows), 0.4);
    EXPECT_DOUBLE_EQ(catalog::pick_rate("mesa", rows), 0.5);
    EXPECT_DOUBLE_EQ(catalog::pick_rate("port", rows), 0.5);
}

TEST(MapCatalog, TheGeneratorIsSeededFromTheLowClockBitsNeverZero) {
    // Zero and 2^32 both have low 32 bits of zero, which are replaced by one, so three generators
    // run in step.
    catalog::VoteRng zero(0), one(1), wrapped(std::uint64_t{1} << 32), other(2);
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t v = one.next();
        EXPECT_EQ(zero.next(), v);
        EXPECT_EQ(wrapped.next(), v);
        EXPECT_NE(other.next(), v);
    }
}

TEST(MapCatalog, TwelveMapsGiveTheFiveBestAndFiveDiscoveries) {
    // m00..m04 rate high; m05..m09 were never picked; m10 and m11 were
    // picked a little, so discovery passes them over.
    std::vector<MapVoteStats> rows;
    // These rate 10/12 each. Maps without a row rate 0.5, m05 has 1/6, m10 3/22 and m11 2/22.
    for (int i = 0; i < 5; ++i) rows.push_back({fmt::format("m{:02}", i), 10, 9});
    rows.push_back({"m05", 4, 0});
    rows.push_back({"m10", 20, 2});
    rows.push_back({"m11", 20, 1});
    for (std::uint64_t seed : {1u, 99u, 123456789u}) {
        SCOPED_TRACE(seed);
        catalog::VoteRng rng(seed);
        const auto offered = catalog::choose_offered(names(12), rows, rng);
        ASSERT_EQ(offered.size(), 10u);
        // Compared as sets, because the seed may change the order but not which ten maps are
        // offered.
        const std::set<std::string> got(offered.begin(), offered.end());
        auto want = names(10);
        EXPECT_EQ(got, std::set<std::string>(want.begin(), want.end()));
    }

    // With every remaining map picked before, discovery takes the lowest.
    rows.clear();
    // Approvals fall from 19 for m00 to 8 for m11. The best five are m00 to m04 and the lowest
    // five m07 to m11, which leaves out m05 and m06.
    for (int i = 0; i < 12; ++i) rows.push_back({fmt::format("m{:02}", i), 20, static_cast<std::uint32_t>(19 - i)});
    catalog::VoteRng rng(7);
    const auto offered = catalog::choose_offered(names(12), rows, rng);
    const std::set<std::string> got(offered.begin(), offered.end());
    EXPECT_FALSE(got.contains("m05"));
    EXPECT_FALSE(got.contains("m06"));
    EXPECT_EQ(got.size(), 10u);
}

TEST(MapCatalog, TenOrFewerAreOfferedAsTheyAre) {
    catalog::VoteRng rng(5);
    EXPECT_EQ(catalog::choose_offered(names(10), {}, rng), names(10));
}

TEST(MapCatalog, TheMostApprovedMapWinsTheLaterOnATieTheClockWithoutVotes) {
    // Without votes the index is the clock value modulo the number of maps: 7 % 3 = 1 and 9 % 3 =
    // 0. With votes the clock plays no part.
    const struct {
        std::vector<std::uint32_t> counts;
        std::uint64_t nanos;
        std::size_t winner;
    } cases[] = {
        {{1, 3, 2}, 0, 1},
        {{3, 1, 3}, 0, 2},
        {{0, 0, 0}, 7, 1},
        {{0, 0, 0}, 9, 0},
    };
    for (const auto& k : cases) EXPECT_EQ(catalog::winner_index(k.counts, k.nanos), k.winner);
}

}  // namespace map_catalog_test
