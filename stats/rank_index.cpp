#include "stats/rank_index.hpp"

#include <algorithm>

#include "stats/bot_id.hpp"

namespace stats {

namespace {

constexpr std::size_t kRankWindow = 50;

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

double decayed_rating(double mean, std::int64_t last, std::int64_t now) {
    constexpr std::uint64_t kGrace = 2592000;
    // The gap in unsigned arithmetic: any two stored times, however far
    // apart, give it exactly and without overflow.
    const std::uint64_t gap = now > last ? std::uint64_t(now) - std::uint64_t(last) : 0;
    const double idle = gap > kGrace ? double(gap - kGrace) : 0.0;
    return std::max(0.0, mean - (idle / 86400.0) * 5.0);
}

bool bot_like(std::string_view client_id) {
    if (client_id.size() < BOT_CLIENT_ID_PREFIX.size()) return false;
    for (std::size_t i = 0; i < BOT_CLIENT_ID_PREFIX.size(); ++i) {
        if (ascii_lower(client_id[i]) != BOT_CLIENT_ID_PREFIX[i]) return false;
    }
    return true;
}

void RankIndex::summarise(Player& p) {
    // Newest first, as the database's window hands the rows to its average.
    double sum = 0.0;
    std::int64_t last = p.window.back().ended_at;
    for (auto it = p.window.rbegin(); it != p.window.rend(); ++it) {
        sum += double(it->rating);
        last = std::max(last, it->ended_at);
    }
    p.mean = sum / double(p.window.size());
    p.last = last;
}

namespace {

// A bulk load appends and cuts the window back to the latest rows only when
// this many have gathered: one cut per few rows instead of shifting the
// whole window for every row.
constexpr std::size_t kBulkSlack = 64;

// The id table grows only while it stays within this many slots per player
// (plus a start), so a few far-apart ids cannot make it huge.
constexpr std::size_t kSlotsPerPlayer = 4;
constexpr std::size_t kSlotStart = 4096;

template <class Entry>
void keep_latest(std::vector<Entry>& w, std::size_t count, bool ordered) {
    if (!ordered) {
        std::sort(w.begin(), w.end(), [](const Entry& a, const Entry& b) { return a.match_id < b.match_id; });
    }
    if (w.size() > count) w.erase(w.begin(), w.end() - std::ptrdiff_t(count));
}

}  // namespace

const RankIndex::Player* RankIndex::find(std::int64_t user_id) const {
    std::uint32_t slot = 0;
    if (user_id >= 0 && std::uint64_t(user_id) < slot_of_id_.size()) {
        slot = slot_of_id_[std::size_t(user_id)];
    } else if (const auto far = far_ids_.find(user_id); far != far_ids_.end()) {
        slot = far->second;
    }
    return slot ? &players_[slot - 1] : nullptr;
}

std::uint32_t RankIndex::slot_of(std::int64_t user_id) {
    if (user_id >= 0 && std::uint64_t(user_id) < slot_of_id_.size()) {
        std::uint32_t& slot = slot_of_id_[std::size_t(user_id)];
        if (!slot) {
            players_.emplace_back();
            slot = std::uint32_t(players_.size());
        }
        return slot - 1;
    }
    if (const auto far = far_ids_.find(user_id); far != far_ids_.end()) return far->second - 1;
    players_.emplace_back();
    const auto slot = std::uint32_t(players_.size());
    const std::size_t limit = kSlotsPerPlayer * players_.size() + kSlotStart;
    if (user_id >= 0 && std::uint64_t(user_id) < limit) {
        // Doubling keeps the growth amortised; far ids now inside move in.
        slot_of_id_.resize(std::min(limit, std::max(std::size_t(user_id) + 1, 2 * slot_of_id_.size())), 0);
        slot_of_id_[std::size_t(user_id)] = slot;
        for (auto it = far_ids_.begin(); it != far_ids_.end();) {
            if (it->first >= 0 && std::uint64_t(it->first) < slot_of_id_.size()) {
                slot_of_id_[std::size_t(it->first)] = it->second;
                it = far_ids_.erase(it);
            } else {
                ++it;
            }
        }
    } else {
        far_ids_.emplace(user_id, slot);
    }
    return slot - 1;
}

void RankIndex::clear() {
    players_.clear();
    slot_of_id_.clear();
    far_ids_.clear();
}

void RankIndex::mark_bot_like(std::int64_t user_id) {
    if (const Player* p = find(user_id)) players_[std::size_t(p - players_.data())].bot_like = true;
}

void RankIndex::append_unsettled(Player& p, const Row& row) {
    auto& w = p.window;
    if (!w.empty() && row.match_id < w.back().match_id) p.ordered = false;
    w.push_back(Entry{row.match_id, row.ended_at, row.rating});
    if (w.size() >= kBulkSlack) {
        keep_latest(w, kRankWindow, p.ordered);
        p.ordered = true;
    }
    p.dirty = true;
}

void RankIndex::add_unsettled(std::span<const Row> rows) {
    batch_slots_.resize(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) batch_slots_[i] = slot_of(rows[i].user_id);
    // Each row lands on a random player and the end of its window, both
    // out of cache: fetch the player a few rows ahead, then its window's
    // end, so the misses overlap instead of queueing one after another.
    constexpr std::size_t kAhead = 8;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i + 2 * kAhead < rows.size()) __builtin_prefetch(&players_[batch_slots_[i + 2 * kAhead]], 1);
        if (i + kAhead < rows.size()) {
            const auto& w = players_[batch_slots_[i + kAhead]].window;
            if (!w.empty()) {
                __builtin_prefetch(&w.back(), 1);
                __builtin_prefetch(w.data() + w.size(), 1);
            }
        }
        append_unsettled(players_[batch_slots_[i]], rows[i]);
    }
}

void RankIndex::add(std::int64_t user_id, bool bot, std::int64_t match_id, std::int64_t ended_at, float rating) {
    Player& p = players_[slot_of(user_id)];
    p.bot_like = bot;
    auto& w = p.window;
    if (p.dirty) {
        keep_latest(w, kRankWindow, p.ordered);
        p.ordered = true;
        p.dirty = false;
    }
    if (w.size() == kRankWindow && match_id < w.front().match_id) return;
    const auto at = std::upper_bound(w.begin(), w.end(), match_id,
                                     [](std::int64_t id, const Entry& e) { return id < e.match_id; });
    w.insert(at, Entry{match_id, ended_at, rating});
    if (w.size() > kRankWindow) w.erase(w.begin());
    summarise(p);
}

void RankIndex::settle() {
    for (Player& p : players_) {
        if (p.dirty) {
            keep_latest(p.window, kRankWindow, p.ordered);
            summarise(p);
        }
        p.ordered = true;
        p.dirty = false;
    }
}

RankIndex::Own RankIndex::own(std::int64_t user_id) const {
    const Player* p = find(user_id);
    if (!p) return {};
    return Own{.rated = std::int64_t(p->window.size()), .mean = p->mean, .last = p->last, .found = true};
}

RankIndex::Standing RankIndex::standing(double rating, std::int64_t now, std::int64_t minimum, bool with_bots) const {
    Standing s;
    for (const Player& p : players_) {
        if (std::int64_t(p.window.size()) < minimum || (!with_bots && p.bot_like)) continue;
        ++s.total;
        if (decayed_rating(p.mean, p.last, now) > rating) ++s.above;
    }
    return s;
}

}  // namespace stats
