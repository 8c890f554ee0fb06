#pragma once
// Writing one match_players row: the store's match record and the population
// generator share it.
#include <cstdint>

#include "stats/match_player_row.hpp"
#include "stats/sqlite.hpp"

namespace stats {

// Binds every field of the row to its named parameter and runs the insert
// (a cached statement of the connection). The database's error on failure.
sql::DbResult insert_match_player(sql::Connection& conn, std::int64_t match_id, std::int64_t user_id,
                                  MatchPlayerRow& row);

}  // namespace stats
