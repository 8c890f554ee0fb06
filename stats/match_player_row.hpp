#pragma once
// One player's statistics for one recorded match. Every field but client_id
// fills the match_players column and the named insert parameter of the same
// name; the description is in insert order.
#include <cstdint>
#include <optional>
#include <string>

namespace stats {

struct MatchPlayerRow {
#define MATCH_PLAYER_OWN(type, name, init) type name = init;
#define MATCH_PLAYER_COUNTER(type, row_type, name) row_type name{};
#define MATCH_PLAYER_AIM(type, name) type name{};
#include "game/match_player_fields.def"

    template <class V>
    void describe(V& v) {
#define MATCH_PLAYER_OWN(type, name, init) v.field(#name, name);
#define MATCH_PLAYER_COUNTER(type, row_type, name) v.field(#name, name);
#define MATCH_PLAYER_AIM(type, name) v.field(#name, name);
#include "game/match_player_fields.def"
    }
    bool operator==(const MatchPlayerRow&) const = default;
};

}  // namespace stats
