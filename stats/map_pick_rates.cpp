// How often each map was offered in a map vote and how often approved.
#include <algorithm>

#include "stats/db_statements.hpp"

namespace stats {

namespace {

std::uint32_t u32_count(const sql::Statement& s, int column) {
    return std::uint32_t(std::clamp<std::int64_t>(s.column_int64(column), 0, 4294967295));
}

}  // namespace

Result<std::vector<MapVoteStats>> StatsDb::map_vote_stats() {
    auto s = conn_.cached(
        "SELECT o.map_name, count(DISTINCT o.vote_id), "
        "(SELECT count(*) FROM map_vote_casts c WHERE c.picked = o.map_name) "
        "FROM map_vote_options o GROUP BY o.map_name");
    if (!s) return failed("stats: map_vote_stats prepare failed", s.error());
    std::vector<MapVoteStats> list;
    for (;;) {
        auto row = s->step();
        if (!row) return failed("stats: map_vote_stats row failed", row.error());
        if (!*row) break;
        list.push_back(MapVoteStats{.map = s->column_text(0), .offered = u32_count(*s, 1), .approvals = u32_count(*s, 2)});
    }
    return list;
}

}  // namespace stats
