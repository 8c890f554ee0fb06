#include "stats/rank_index.hpp"

#include <algorithm>

#include "stats/bot_id.hpp"

namespace stats {

namespace {

constexpr std::size_t kWindow = 50;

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

// A bulk load appends unordered and cuts the window back to the latest rows
// only when this many have gathered: one sort per few rows instead of
// shifting the whole window for every row.
constexpr std::size_t kBulkSlack = 64;

template <class Entry>
void keep_latest(std::vector<Entry>& w, std::size_t count) {
    std::sort(w.begin(), w.end(), [](const Entry& a, const Entry& b) { return a.match_id < b.match_id; });
    if (w.size() > count) w.erase(w.begin(), w.end() - std::ptrdiff_t(count));
}

}  // namespace

void RankIndex::add(std::int64_t user_id, bool bot, std::int64_t match_id, std::int64_t ended_at, float rating,
                    bool settled) {
    Player& p = players_[user_id];
    p.bot_like = bot;
    auto& w = p.window;
    if (!settled) {
        w.push_back(Entry{match_id, ended_at, rating});
        if (w.size() >= kBulkSlack) keep_latest(w, kWindow);
        p.dirty = true;
        return;
    }
    if (w.size() == kWindow && match_id < w.front().match_id) return;
    const auto at = std::upper_bound(w.begin(), w.end(), match_id,
                                     [](std::int64_t id, const Entry& e) { return id < e.match_id; });
    w.insert(at, Entry{match_id, ended_at, rating});
    if (w.size() > kWindow) w.erase(w.begin());
    p.dirty = !settled;
    if (settled) summarise(p);
}

void RankIndex::settle() {
    for (auto& [id, p] : players_) {
        if (p.dirty) {
            keep_latest(p.window, kWindow);
            summarise(p);
        }
        p.dirty = false;
    }
}

RankIndex::Own RankIndex::own(std::int64_t user_id) const {
    const auto found = players_.find(user_id);
    if (found == players_.end()) return {};
    const Player& p = found->second;
    return Own{.rated = std::int64_t(p.window.size()), .mean = p.mean, .last = p.last, .found = true};
}

RankIndex::Standing RankIndex::standing(double rating, std::int64_t now, std::int64_t minimum, bool with_bots) const {
    Standing s;
    for (const auto& [id, p] : players_) {
        if (std::int64_t(p.window.size()) < minimum || (!with_bots && p.bot_like)) continue;
        ++s.total;
        if (decayed_rating(p.mean, p.last, now) > rating) ++s.above;
    }
    return s;
}

}  // namespace stats
