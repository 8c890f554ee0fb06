#pragma once
// Every player's rating window of one mode kept in memory, so a rank costs
// one pass over the players instead of a window query over every rated row.
// Built by one scan of the file, extended by each match the store records.
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace stats {

class RankIndex {
public:
    struct Standing {
        std::uint32_t total = 0;
        std::uint32_t above = 0;
    };
    struct Own {
        std::int64_t rated = 0;
        // The mean of the window, and its latest end time; nothing rated
        // gives the mean 1.0 and the time now.
        double mean = 1.0;
        std::int64_t last = 0;
        bool found = false;
    };

    struct Row {
        std::int64_t user_id;
        std::int64_t match_id;
        std::int64_t ended_at;
        float rating;
    };

    // One rated row of the mode; rows may come in any order.
    void add(std::int64_t user_id, bool bot_like, std::int64_t match_id, std::int64_t ended_at, float rating);
    // Rows of a bulk load, in any order, taken as if added one by one; must
    // be followed by settle() before the next query. Their players are not
    // bot-like until marked.
    void add_unsettled(std::span<const Row> rows);
    // A player with rows in the index is bot-like (no rows: nothing).
    void mark_bot_like(std::int64_t user_id);
    void settle();
    void clear();
    std::size_t players() const { return players_.size(); }

    Own own(std::int64_t user_id) const;
    // Players with at least `minimum` rows (bot-like ones only when asked)
    // and how many of them rate strictly above `rating` at `now`.
    Standing standing(double rating, std::int64_t now, std::int64_t minimum, bool with_bots) const;

private:
    struct Entry {
        std::int64_t match_id;
        std::int64_t ended_at;
        float rating;
    };
    // One cache line each: a bulk load reaches one at random per row.
    struct alignas(64) Player {
        // The latest 50 rows, by match id ascending.
        std::vector<Entry> window;
        bool bot_like = false;
        bool dirty = false;
        // The window is in match id order (a bulk load in table order keeps
        // it so without sorting).
        bool ordered = true;
        double mean = 0.0;
        std::int64_t last = 0;
    };
    static void summarise(Player& p);
    static void append_unsettled(Player& p, const Row& row);
    const Player* find(std::int64_t user_id) const;
    // Position in players_, the player added when new.
    std::uint32_t slot_of(std::int64_t user_id);

    // Players in the order first seen; a bulk load touches one per row at
    // random, so the lookup by id is a table indexed by the id (ids are dense
    // AUTOINCREMENT keys), with a map for ids far outside it.
    std::vector<Player> players_;
    // Position + 1 in players_ of the user id, 0 for none.
    std::vector<std::uint32_t> slot_of_id_;
    std::unordered_map<std::int64_t, std::uint32_t> far_ids_;
    std::vector<std::uint32_t> batch_slots_;
};

// The decayed rating: 5 points per day idle beyond 30 days, never below 0.
// Defined for every pair of stored times; a NaN mean gives 0.
double decayed_rating(double mean, std::int64_t last, std::int64_t now);

// Whether the database's LIKE (ASCII case ignored) matches the bot prefix.
bool bot_like(std::string_view client_id);

}  // namespace stats
