#pragma once
// A player's statistics as they travel from the server to the client and live
// in the client's career file: scoreboard lines, career cards, weapon careers
// and ranks. Each record declares its fields once, in the order both external
// forms use: the wire form (fixed-width, declaration order) and the JSON form
// (field name = key, declaration order when written).
#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "game/team.hpp"

namespace game::protocol::messages {

// Whether a JSON object may leave the field out.
enum class FieldRule { Required, ZeroWhenMissing };

// One row of the end-of-match scoreboard.
struct MatchStatLine {
    std::string name;
    Team team = Team::Spectator;
    std::uint32_t kills = 0;
    std::uint32_t deaths = 0;
    std::uint32_t assists = 0;
    // Damage per round played; 0 without rounds.
    float adr = 0.0f;
    // Fraction of rounds played that were KAST rounds.
    float kast = 0.0f;
    // Headshot kills over kills, a fraction; 0 without kills.
    float hs_pct = 0.0f;
    float rating = 0.0f;
    // The ranking rating in the match's mode; 0 without career matches.
    float career_rating = 0.0f;
    std::uint32_t opening_kills = 0;
    std::uint32_t first_deaths = 0;
    std::uint32_t clutch_wins = 0;
    std::uint32_t triple_kills = 0;
    bool had_ace = false;
    std::uint32_t flash_assists = 0;
    std::uint32_t enemies_flashed = 0;
    std::uint32_t team_flashes = 0;
    float utility_damage = 0.0f;

    template <class V>
    void describe(V& v) {
        v.field("name", name);
        v.field("team", team);
        v.field("kills", kills);
        v.field("deaths", deaths);
        v.field("assists", assists);
        v.field("adr", adr);
        v.field("kast", kast);
        v.field("hs_pct", hs_pct);
        v.field("rating", rating);
        v.field("career_rating", career_rating);
        v.field("opening_kills", opening_kills);
        v.field("first_deaths", first_deaths);
        v.field("clutch_wins", clutch_wins);
        v.field("triple_kills", triple_kills);
        v.field("had_ace", had_ace);
        v.field("flash_assists", flash_assists);
        v.field("enemies_flashed", enemies_flashed);
        v.field("team_flashes", team_flashes);
        v.field("utility_damage", utility_damage);
    }
    template <class W>
    void walk(W& w);
    bool operator==(const MatchStatLine&) const = default;
};

// A player's career in one game mode; ratios are fractions from 0 to 1.
struct CareerCard {
    std::uint32_t matches = 0;
    std::uint32_t wins = 0;
    float hours = 0.0f;
    float preaim_deg = 0.0f;
    float crosshair_deg = 0.0f;
    float reaction_ms = 0.0f;
    float ttd_ms = 0.0f;
    float flick_deg = 0.0f;
    float accuracy = 0.0f;
    float spray_acc = 0.0f;
    float head_acc = 0.0f;
    float hs_pct = 0.0f;
    float adr = 0.0f;
    float kast = 0.0f;
    float kd = 0.0f;
    std::uint32_t opening_kills = 0;
    std::uint32_t opening_deaths = 0;
    std::uint32_t clutch_wins = 0;
    std::uint32_t clutch_attempts = 0;
    // Element i: clutches against i + 1 opponents.
    std::array<std::uint32_t, 5> clutch_won_by{};
    std::array<std::uint32_t, 5> clutch_att_by{};
    float sniper_share = 0.0f;
    float utility_damage_pr = 0.0f;
    float flash_assists_pr = 0.0f;
    float trade_kills_pr = 0.0f;
    float trade_deaths_pr = 0.0f;
    float kill_isolation = 0.0f;
    float big_pistol_share = 0.0f;
    float smg_share = 0.0f;
    float shotgun_share = 0.0f;
    float bait_share = 0.0f;

    template <class V>
    void describe(V& v) {
        v.field("matches", matches);
        v.field("wins", wins);
        v.field("hours", hours);
        v.field("preaim_deg", preaim_deg);
        // Older files lack these three.
        v.field("crosshair_deg", crosshair_deg, FieldRule::ZeroWhenMissing);
        v.field("reaction_ms", reaction_ms);
        v.field("ttd_ms", ttd_ms);
        v.field("flick_deg", flick_deg);
        v.field("accuracy", accuracy);
        v.field("spray_acc", spray_acc);
        v.field("head_acc", head_acc);
        v.field("hs_pct", hs_pct);
        v.field("adr", adr);
        v.field("kast", kast);
        v.field("kd", kd);
        v.field("opening_kills", opening_kills);
        v.field("opening_deaths", opening_deaths);
        v.field("clutch_wins", clutch_wins);
        v.field("clutch_attempts", clutch_attempts);
        v.field("clutch_won_by", clutch_won_by, FieldRule::ZeroWhenMissing);
        v.field("clutch_att_by", clutch_att_by, FieldRule::ZeroWhenMissing);
        v.field("sniper_share", sniper_share);
        v.field("utility_damage_pr", utility_damage_pr);
        v.field("flash_assists_pr", flash_assists_pr);
        v.field("trade_kills_pr", trade_kills_pr);
        v.field("trade_deaths_pr", trade_deaths_pr);
        v.field("kill_isolation", kill_isolation);
        v.field("big_pistol_share", big_pistol_share);
        v.field("smg_share", smg_share);
        v.field("shotgun_share", shotgun_share);
        v.field("bait_share", bait_share);
    }
    template <class W>
    void walk(W& w);
    bool operator==(const CareerCard&) const = default;
};

// A player's career with one weapon kind.
struct WeaponCareer {
    // The weapon kind's tag; values above 11 pass through unchanged, and
    // consumers indexing the weapon table skip them.
    std::uint8_t weapon_id = 0;
    std::uint32_t kills = 0;
    float damage = 0.0f;
    std::uint32_t shots = 0;
    std::uint32_t hits = 0;
    std::uint32_t headshots = 0;

    template <class V>
    void describe(V& v) {
        v.field("weapon_id", weapon_id);
        v.field("kills", kills);
        v.field("damage", damage);
        v.field("shots", shots);
        v.field("hits", hits);
        v.field("headshots", headshots);
    }
    template <class W>
    void walk(W& w);
    bool operator==(const WeaponCareer&) const = default;
};

// A place in one mode's ranking: 1 is the best, 0 unranked.
struct ModeRank {
    std::uint32_t rank = 0;
    std::uint32_t total = 0;

    template <class V>
    void describe(V& v) {
        v.field("rank", rank);
        v.field("total", total);
    }
    template <class W>
    void walk(W& w);
    bool operator==(const ModeRank&) const = default;
};

struct PlayerRanks {
    ModeRank comp;
    ModeRank casual;

    template <class V>
    void describe(V& v) {
        v.field("comp", comp);
        v.field("casual", casual);
    }
    template <class W>
    void walk(W& w);
    bool operator==(const PlayerRanks&) const = default;
};

namespace detail {
// The wire walk is the field description without the names.
template <class W>
struct WireFields {
    W& w;
    template <class T>
    void field(std::string_view, T& member, FieldRule = FieldRule::Required) {
        w(member);
    }
};
}  // namespace detail

template <class W>
void MatchStatLine::walk(W& w) {
    detail::WireFields<W> f{w};
    describe(f);
}
template <class W>
void CareerCard::walk(W& w) {
    detail::WireFields<W> f{w};
    describe(f);
}
template <class W>
void WeaponCareer::walk(W& w) {
    detail::WireFields<W> f{w};
    describe(f);
}
template <class W>
void ModeRank::walk(W& w) {
    detail::WireFields<W> f{w};
    describe(f);
}
template <class W>
void PlayerRanks::walk(W& w) {
    detail::WireFields<W> f{w};
    describe(f);
}

// JSON forms. Insertion-ordered JSON keeps the declaration order on writing.
// Writing: integers as integers, f32 as the shortest text that reads back to
// the same value (a non-finite value as 0, so the file stays readable).
// Reading: any member order, unknown keys skipped, missing fields refused
// (except the three a career card may lack), strict types (an integer field
// takes no fraction, a float field any number but null), or the array of
// field values in declaration order. Readers throw std::invalid_argument.
void to_json(nlohmann::ordered_json& j, const MatchStatLine& v);
void to_json(nlohmann::ordered_json& j, const CareerCard& v);
void to_json(nlohmann::ordered_json& j, const WeaponCareer& v);
void to_json(nlohmann::ordered_json& j, const ModeRank& v);
void to_json(nlohmann::ordered_json& j, const PlayerRanks& v);
void from_json(const nlohmann::ordered_json& j, MatchStatLine& v);
void from_json(const nlohmann::ordered_json& j, CareerCard& v);
void from_json(const nlohmann::ordered_json& j, WeaponCareer& v);
void from_json(const nlohmann::ordered_json& j, ModeRank& v);
void from_json(const nlohmann::ordered_json& j, PlayerRanks& v);
// The career file's last match: null when absent, otherwise the record.
void to_json(nlohmann::ordered_json& j, const std::optional<MatchStatLine>& v);
void from_json(const nlohmann::ordered_json& j, std::optional<MatchStatLine>& v);

// Parses JSON text and refuses a key that occurs twice in one object, which
// a plain parse would silently collapse. The error text on failure.
std::expected<nlohmann::ordered_json, std::string> parse_json_strict(std::string_view text);

// Pretty text: one member per line, two spaces per level, ": " after keys,
// closing brackets on their own lines; numbers in their shortest round-trip
// form, whole floats with ".0".
std::string dump_json_pretty(const nlohmann::ordered_json& j);

}  // namespace game::protocol::messages
