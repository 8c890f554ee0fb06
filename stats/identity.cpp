// Identities and bans: users by client id, bans by user or machine MAC.
#include <charconv>
#include <limits>

#include "foundation/log/log.hpp"
#include "stats/db_statements.hpp"

namespace stats {

namespace {

// An optional single sign, then digits only, within the signed 64-bit range.
std::optional<std::int64_t> decimal_user_id(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    // Needed although from_chars checks too: for "+-5" the plus is already gone, and from_chars
    // alone would accept the remaining "-5".
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // Parsed with the sign so that the most negative value fits.
    std::string signed_digits = negative ? "-" : "";
    signed_digits += digits;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(signed_digits.data(), signed_digits.data() + signed_digits.size(), value);
    // Reached with digits only, so what fails here is a value out of range; unban then treats the
    // text as a name.
    if (ec != std::errc{} || end != signed_digits.data() + signed_digits.size()) return std::nullopt;
    return value;
}

}  // namespace

// Finds or creates: an unknown client id gets a users row with an empty name. An existing row is
// left untouched, last_seen included, so a caller that wants it refreshed must update it, as
// on_player_seen does.
Result<std::int64_t> StatsDb::user_id(std::string_view client_id) {
    const std::int64_t t = now();
    if (auto inserted = execute("INSERT INTO users (client_id, name, first_seen, last_seen) VALUES (?1, '', ?2, ?2) "
                                "ON CONFLICT(client_id) DO NOTHING",
                                "stats: users insert failed", client_id, t);
        !inserted) {
        return std::unexpected(std::move(inserted.error()));
    }
    auto id = select_int("SELECT id FROM users WHERE client_id = ?1", "stats: user id lookup failed", client_id);
    if (!id) return std::unexpected(std::move(id.error()));
    // Two levels of result: the outer one is a database error, the inner one a query that worked
    // but found no row.
    if (!*id) return failed("stats: user id lookup failed", "no users row for the client id");
    return **id;
}

// Looks at the user's own bans only; a ban that matches just by MAC is found by is_banned.
Result<bool> StatsDb::user_has_ban(std::int64_t uid) {
    auto found = select_int("SELECT EXISTS (SELECT 1 FROM bans WHERE user_id = ?1)", "stats: ban lookup failed", uid);
    if (!found) return std::unexpected(std::move(found.error()));
    return found->value_or(0) != 0;
}

Result<void> StatsDb::ban_user(std::int64_t uid, std::string_view reason) {
    std::string name;
    std::string mac;
    {
        // The name and MAC are copied out so the ban row keeps them as they were at this moment.
        // The inner scope ends the select's handle before the insert runs. Unlike on_ban, an
        // unknown user is an error here, not a new row.
        auto target = bound("SELECT name, last_mac FROM users WHERE id = ?1", "stats: ban target lookup failed", uid);
        if (!target) return std::unexpected(std::move(target.error()));
        auto row = target->step();
        if (!row) return failed("stats: ban target lookup failed", row.error());
        if (!*row) return failed("stats: ban target lookup failed", "no users row with that id");
        name = target->column_text(0);
        mac = target->column_text(1);
    }
    if (auto inserted = execute("INSERT INTO bans (user_id, mac, name, reason, ts) VALUES (?1, ?2, ?3, ?4, ?5)",
                                "stats: bans insert failed", uid, mac, name, reason, now());
        !inserted) {
        return inserted;
    }
    quarn::log::warn("stats", "stats: AUTO-BANNED user {} ({}): {}", uid, name, reason);
    return {};
}

// user_id runs first so that the update has a row to hit. An empty MAC in the event overwrites the
// stored one, after which resolve_mac no longer finds this user by machine.
Result<void> StatsDb::on_player_seen(const stats_event::PlayerSeen& e) {
    auto uid = user_id(e.client_id);
    if (!uid) return std::unexpected(std::move(uid.error()));
    return execute("UPDATE users SET name = ?1, last_mac = ?2, last_seen = ?3 WHERE id = ?4",
                   "stats: users update failed", e.name, e.mac, now(), *uid);
}

// The name and MAC come from the event, not from users, so a client id never seen before can be
// banned; user_id creates its row.
Result<void> StatsDb::on_ban(const stats_event::Ban& e) {
    auto uid = user_id(e.client_id);
    if (!uid) return std::unexpected(std::move(uid.error()));
    if (auto inserted = execute("INSERT INTO bans (user_id, mac, name, reason, ts) VALUES (?1, ?2, ?3, ?4, ?5)",
                                "stats: bans insert failed", *uid, e.mac, e.name, e.reason, now());
        !inserted) {
        return inserted;
    }
    // A machine address is personal data: the log only says whether one was given.
    quarn::log::info("stats", "stats: banned user {} ({}, mac '{}')", *uid, e.name, e.mac.empty() ? "" : "<hidden>");
    return {};
}

Result<bool> StatsDb::is_banned(const request::IsBanned& r) {
    // An unknown client id makes the inner select NULL, which matches no ban, and no user is
    // created. The test for an empty MAC matters because ban rows may hold an empty one: without
    // it, each client that sends no MAC would match them.
    auto banned = select_int(
        "SELECT EXISTS (SELECT 1 FROM bans WHERE user_id = (SELECT id FROM users WHERE client_id = ?1)) "
        "OR (?2 <> '' AND EXISTS (SELECT 1 FROM bans WHERE mac = ?2))",
        "stats: ban query failed", r.client_id, r.mac);
    if (!banned) return std::unexpected(std::move(banned.error()));
    return banned->value_or(0) != 0;
}

Result<std::string> StatsDb::resolve_mac(const request::ResolveMac& r) {
    // Users without a known MAC share the empty string, so it identifies nobody and the caller's
    // own id is returned.
    if (r.mac.empty()) return r.client_id;
    auto latest = bound("SELECT client_id FROM users WHERE last_mac = ?1 AND last_mac <> '' "
                        "ORDER BY last_seen DESC LIMIT 1",
                        "stats: identity resolve query failed", r.mac);
    if (!latest) return std::unexpected(std::move(latest.error()));
    auto row = latest->step();
    if (!row) return failed("stats: identity resolve query failed", row.error());
    // A machine not seen before also keeps the id it came with. Otherwise the latest user wins: if
    // A was last seen at 100 and B at 200 on the same MAC, the answer is B.
    if (!*row) return r.client_id;
    return latest->column_text(0);
}

Result<std::uint32_t> StatsDb::unban(const request::Unban& r) {
    std::int64_t uid = 0;
    // A number is always taken as a user id, so "42" never reaches the name lookup. Names compare
    // without regard to ASCII case, and when several match, LIMIT 1 without an order leaves open
    // which one is used.
    if (auto number = decimal_user_id(r.target)) {
        uid = *number;
    } else {
        auto by_name = select_int("SELECT id FROM users WHERE name = ?1 COLLATE NOCASE LIMIT 1",
                                  "stats: unban name lookup failed", r.target);
        // No such name, or a failed lookup: nothing to remove, nothing logged.
        if (!by_name || !*by_name) return 0u;
        uid = **by_name;
    }
    // Removes the user's rows together with the MACs they hold; another user's ban on the same MAC
    // stays in force.
    if (auto deleted = execute("DELETE FROM bans WHERE user_id = ?1", "stats: unban failed", uid); !deleted) {
        return std::unexpected(std::move(deleted.error()));
    }
    // Read directly after the delete, before another statement can change the count. Zero rows is
    // still a success.
    const auto removed = static_cast<std::uint32_t>(conn_.changes());
    quarn::log::info("stats", "stats: unbanned user {} ({} ban rows removed)", uid, removed);
    return removed;
}

}  // namespace stats
