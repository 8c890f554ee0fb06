/*
 * Holds the SQL text of the statistics store and turns a schema text into the integer that marks
 * which text a file was built or upgraded from. On open, the store compares
 * schema_fingerprint(SCHEMA_SQL) with the file's user_version: 0 runs the text, an equal value
 * only checks that tables and columns are there, and another value runs the migration before the
 * new stamp is written. The same text is also run in an in-memory database to learn the expected
 * tables and columns, so one edit here changes the fresh layout, the fingerprint and the check
 * together.
 */
#include "stats/schema.hpp"

namespace stats {

// The migration only adds match_players columns listed in MIGRATION_COLUMNS, so a new column there
// needs an entry in that list too, with a non-null default if it is NOT NULL; without it older
// files fail the check for missing columns. A new table, or a new column elsewhere, needs its own
// migration step for the same reason. The check compares names alone: a changed type, constraint
// or index reaches fresh files but not older ones. The store passes data() to sqlite3_exec, which
// reads up to a zero byte, so this must stay a whole string literal.
const std::string_view SCHEMA_SQL = R"sql(-- Tarvex statistics store.
-- Every table about a player names it by users.id; foreign keys are enforced.
-- Times are whole seconds since 1970-01-01 UTC.

-- One row per canonical user. client_id is the device token that currently
-- maps to the user (one per installation). email is reserved as the future
-- account key; nothing writes or reads it yet. last_mac is the primary
-- adapter's MAC as aa:bb:cc:dd:ee:ff, '' when the client could not read one:
-- the machine anchor that bans match.
CREATE TABLE users (
    id          INTEGER PRIMARY KEY AUTOINCREMENT,
    client_id   TEXT NOT NULL UNIQUE,
    email       TEXT,
    name        TEXT NOT NULL,
    last_mac    TEXT NOT NULL DEFAULT '',
    first_seen  INTEGER NOT NULL,
    last_seen   INTEGER NOT NULL
);

-- One row per ban act. Enforcement at connect matches by user (through
-- client_id) or by machine MAC, so a fresh identity on the same machine stays
-- banned. Bans never expire; only an unban removes rows. mac '' covers no
-- machine.
CREATE TABLE bans (
    id       INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id  INTEGER NOT NULL REFERENCES users(id),
    mac      TEXT NOT NULL,
    name     TEXT NOT NULL,
    reason   TEXT NOT NULL,
    ts       INTEGER NOT NULL
);
CREATE INDEX idx_bans_mac ON bans(mac);
CREATE INDEX idx_bans_user ON bans(user_id);

-- One row per recorded match. mode is 'comp' or 'casual': ratings and ranks
-- never mix modes. winner is 'red', 'blue' or 'spectator' (no winner).
CREATE TABLE matches (
    id          INTEGER PRIMARY KEY AUTOINCREMENT,
    map_name    TEXT NOT NULL,
    mode        TEXT NOT NULL,
    started_at  INTEGER NOT NULL,
    ended_at    INTEGER NOT NULL,
    red_score   INTEGER NOT NULL,
    blue_score  INTEGER NOT NULL,
    winner      TEXT NOT NULL
);

-- One row per user who took part in a match; all counters are for this
-- player in this match. won is 1 won, 0 lost, NULL when the result does not
-- count for this row: when a player abandoned (left live play and did not
-- come back in the grace period) that row is a counted loss and every other
-- row of the match has won NULL. Rank and career queries use only rows with
-- won not NULL. The columns from preaim_deg_sum to speedy_ticks are aim
-- telemetry kept as sums and sample counts so rows merge by adding; they are
-- also the anticheat baseline. weapon_stats is a JSON object keyed by weapon
-- index with "f" fired, "h" hits, "k" kills, "d" damage, "hs" headshots.
CREATE TABLE match_players (
    match_id               INTEGER NOT NULL REFERENCES matches(id),
    user_id                INTEGER NOT NULL REFERENCES users(id),
    name                   TEXT NOT NULL,
    team                   TEXT NOT NULL,
    won                    INTEGER,
    abandoned              INTEGER NOT NULL DEFAULT 0,
    rounds_played          INTEGER NOT NULL,
    rounds_won             INTEGER NOT NULL,
    kills                  INTEGER NOT NULL,
    deaths                 INTEGER NOT NULL,
    assists                INTEGER NOT NULL,
    headshots              INTEGER NOT NULL,
    damage_dealt           REAL NOT NULL,
    utility_damage         REAL NOT NULL,
    shots_fired            INTEGER NOT NULL,
    shots_hit              INTEGER NOT NULL,
    flash_assists          INTEGER NOT NULL,
    enemies_flashed        INTEGER NOT NULL,
    team_flashes           INTEGER NOT NULL,
    plants                 INTEGER NOT NULL,
    defuses                INTEGER NOT NULL,
    opening_kills          INTEGER NOT NULL,
    first_deaths           INTEGER NOT NULL,
    trade_kills            INTEGER NOT NULL,
    trade_deaths           INTEGER NOT NULL,
    bait_kills             INTEGER NOT NULL,
    sniper_kills           INTEGER NOT NULL,
    big_pistol_kills       INTEGER NOT NULL,
    smg_kills              INTEGER NOT NULL,
    shotgun_kills          INTEGER NOT NULL,
    kill_isolation_sum     REAL NOT NULL,
    kill_isolation_kills   INTEGER NOT NULL,
    weighted_kills         REAL NOT NULL,
    clutch_attempts        INTEGER NOT NULL,
    clutch_wins            INTEGER NOT NULL,
    clutch_1v1_att         INTEGER NOT NULL DEFAULT 0,
    clutch_1v2_att         INTEGER NOT NULL DEFAULT 0,
    clutch_1v3_att         INTEGER NOT NULL DEFAULT 0,
    clutch_1v4_att         INTEGER NOT NULL DEFAULT 0,
    clutch_1v5_att         INTEGER NOT NULL DEFAULT 0,
    clutch_1v1_won         INTEGER NOT NULL DEFAULT 0,
    clutch_1v2_won         INTEGER NOT NULL DEFAULT 0,
    clutch_1v3_won         INTEGER NOT NULL DEFAULT 0,
    clutch_1v4_won         INTEGER NOT NULL DEFAULT 0,
    clutch_1v5_won         INTEGER NOT NULL DEFAULT 0,
    kast_rounds            INTEGER NOT NULL,
    multi_2k               INTEGER NOT NULL,
    multi_3k               INTEGER NOT NULL,
    multi_4k               INTEGER NOT NULL,
    multi_5k               INTEGER NOT NULL,
    score                  REAL NOT NULL,
    duration_secs          REAL NOT NULL,
    skill_rating           REAL NOT NULL,
    preaim_deg_sum         REAL NOT NULL,
    preaim_samples         INTEGER NOT NULL,
    crosshair_deg_sum      REAL NOT NULL DEFAULT 0,
    crosshair_samples      INTEGER NOT NULL DEFAULT 0,
    wallbang_kills         INTEGER NOT NULL DEFAULT 0,
    ttd_ms_sum             REAL NOT NULL,
    ttd_ms_sumsq           REAL NOT NULL,
    ttd_samples            INTEGER NOT NULL,
    ttd_offangle_ms_sum    REAL NOT NULL,
    ttd_offangle_ms_sumsq  REAL NOT NULL,
    ttd_offangle_samples   INTEGER NOT NULL,
    ttk_ms_sum             REAL NOT NULL,
    ttk_samples            INTEGER NOT NULL,
    flick_deg_sum          REAL NOT NULL,
    flick_deg_sumsq        REAL NOT NULL,
    flick_samples          INTEGER NOT NULL,
    big_flick_kills        INTEGER NOT NULL,
    shots_set              INTEGER NOT NULL,
    fast_stop_shots        INTEGER NOT NULL,
    shots_spray            INTEGER NOT NULL,
    hits_spray             INTEGER NOT NULL,
    occluded_ticks         INTEGER NOT NULL,
    wallaim_ticks          INTEGER NOT NULL,
    exposures              INTEGER NOT NULL,
    quick_repeeks          INTEGER NOT NULL,
    hits_head              INTEGER NOT NULL,
    hits_body              INTEGER NOT NULL,
    hits_limb              INTEGER NOT NULL,
    kills_while_blind      INTEGER NOT NULL,
    deaths_while_blind     INTEGER NOT NULL,
    silent_aim_shots       INTEGER NOT NULL,
    kills_through_smoke    INTEGER NOT NULL,
    strafe_flips           INTEGER NOT NULL,
    perfect_strafe_flips   INTEGER NOT NULL,
    bhop_jumps             INTEGER NOT NULL,
    perfect_bhop_jumps     INTEGER NOT NULL,
    yaw_move_frames        INTEGER NOT NULL,
    yaw_repeat_frames      INTEGER NOT NULL,
    peak_speed             REAL NOT NULL,
    speedy_ticks           INTEGER NOT NULL,
    flashes_thrown         INTEGER NOT NULL,
    smokes_thrown          INTEGER NOT NULL,
    molotovs_thrown        INTEGER NOT NULL,
    hes_thrown             INTEGER NOT NULL,
    weapon_stats           TEXT NOT NULL,
    PRIMARY KEY (match_id, user_id)
);
CREATE INDEX idx_match_players_user ON match_players(user_id, match_id);

-- One row per end-of-match map vote; winner and total_votes stay NULL until
-- the vote is finalised.
CREATE TABLE map_votes (
    id           INTEGER PRIMARY KEY AUTOINCREMENT,
    ts           INTEGER NOT NULL,
    winner       TEXT,
    total_votes  INTEGER
);

-- The maps offered in a vote.
CREATE TABLE map_vote_options (
    vote_id   INTEGER NOT NULL REFERENCES map_votes(id),
    map_name  TEXT NOT NULL,
    PRIMARY KEY (vote_id, map_name)
);

-- The approval ballot: one row per map a user approved in a vote. picked is
-- part of the key; (vote_id, user_id) alone would cap a user at one approval
-- and silently drop the rest.
CREATE TABLE map_vote_casts (
    vote_id  INTEGER NOT NULL REFERENCES map_votes(id),
    user_id  INTEGER NOT NULL REFERENCES users(id),
    picked   TEXT NOT NULL,
    PRIMARY KEY (vote_id, user_id, picked)
);

-- Scoreboard reports. reason is 'cheat' or 'toxic'. Toxic reports feed a
-- rolling 7-day distinct-reporter automatic ban; cheat reports only ever
-- raise flags, never an automatic ban (too easy to game). A withdrawn row
-- (retracted_ts set) no longer counts toward the target's tally or the
-- reporter's mask, but stays in the reporter's farming audit: filing and
-- withdrawing is still farming.
CREATE TABLE reports (
    id                INTEGER PRIMARY KEY AUTOINCREMENT,
    reporter_user_id  INTEGER NOT NULL REFERENCES users(id),
    target_user_id    INTEGER NOT NULL REFERENCES users(id),
    reason            TEXT NOT NULL,
    ts                INTEGER NOT NULL,
    retracted_ts      INTEGER
);
CREATE INDEX idx_reports_target ON reports(target_user_id, reason, ts);

-- Scoreboard vote-kicks: one row per (voter, target) activation, deduplicated
-- inside the rolling 7-day window. A voter who kick-votes too many distinct
-- targets in the window is kick-spamming (often a coordinated grief) and is
-- banned: the report-farming cut on a tighter bar.
CREATE TABLE kick_votes (
    id              INTEGER PRIMARY KEY AUTOINCREMENT,
    voter_user_id   INTEGER NOT NULL REFERENCES users(id),
    target_user_id  INTEGER NOT NULL REFERENCES users(id),
    ts              INTEGER NOT NULL
);
CREATE INDEX idx_kick_votes_voter ON kick_votes(voter_user_id, ts);

-- Moderation flags: shadow-mode statistical verdicts, cheat-report spikes,
-- closet-score crossings. kind is one of 'cheat_reports', 'report_abuse',
-- 'kickvote_abuse', 'rage_shadow', 'closet'. A review queue: nothing ever
-- enforces a flag automatically.
CREATE TABLE flags (
    id       INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id  INTEGER NOT NULL REFERENCES users(id),
    kind     TEXT NOT NULL,
    detail   TEXT NOT NULL,
    ts       INTEGER NOT NULL
);
CREATE INDEX idx_flags_user ON flags(user_id, kind, ts);

-- One row per stay of a user on a map; left_at and close_reason ('quit' or
-- 'map_change') stay NULL while open.
CREATE TABLE map_sessions (
    id            INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id       INTEGER NOT NULL REFERENCES users(id),
    map_name      TEXT NOT NULL,
    joined_at     INTEGER NOT NULL,
    left_at       INTEGER,
    close_reason  TEXT
);
CREATE INDEX idx_map_sessions_map ON map_sessions(map_name);
)sql";

// Depends only on the bytes of the text, so the value can be kept in the file and compared on a
// later run or another machine. For the one-byte text "a" the 64-bit hash is 0xaf63dc4c8601ec8c,
// its low half 0x8601ec8c reads as -2046694260, and the result is 2046694260. Compare two values
// only for equality: a larger one does not mean a later schema.
std::int64_t schema_fingerprint(std::string_view schema_text) {
    // The FNV-1a 64-bit offset basis. A text with no bytes skips the loop and gets 2078137563,
    // from the low half 0x84222325, so it needs no case of its own. Another start value or
    // multiplier would change the stamp expected of existing files.
    std::uint64_t h = 0xcbf29ce484222325ull;
    // Bytes are taken as unsigned. Where plain char is signed, a byte of 0x80 or more, as in UTF-8
    // outside ASCII, would be sign-extended in the xor and flip the upper bits of h, so platforms
    // would disagree on the result.
    for (unsigned char byte : schema_text) {
        // The xor comes before the multiply, which is what makes this FNV-1a and not FNV-1.
        // Swapping the two steps gives other stamps and sends files that are already stamped
        // through the migration.
        h ^= byte;
        // The hash relies on this product wrapping modulo 2^64, which unsigned arithmetic
        // guarantees; with a signed h the overflow would be undefined.
        h *= 0x100000001b3ull;
    }
    // Only the low half is kept, because user_version is a 32-bit field in the database file. A
    // set top bit turns the number negative: 0x8601ec8c does, 0x00000005 stays 5.
    const auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(h));
    // Widened before the negation because -2147483648 has no positive counterpart in 32 bits; in
    // 64 bits it becomes 2147483648. Opposite values meet here: -7 and 7 both give 7.
    const std::int64_t magnitude = v < 0 ? -static_cast<std::int64_t>(v) : v;
    // Returned as it is, a 0 would make the store take a stamped file for a fresh one and run the
    // CREATE TABLE statements again, which fail on tables that exist. In exchange, low halves of
    // 0, 1 and -1 share the result 1.
    return magnitude == 0 ? 1 : magnitude;
}

}  // namespace stats
