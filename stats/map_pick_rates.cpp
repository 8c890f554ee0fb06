// How often each map was offered in a map vote and how often approved.
#include <algorithm>

#include "stats/db_statements.hpp"

namespace stats {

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
        list.push_back(MapVoteStats{.map = s->column_text(0), .offered = column_u32(*s, 1), .approvals = column_u32(*s, 2)});
    }
    return list;
}

}  // namespace stats
