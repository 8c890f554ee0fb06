/*
 * Turns one weapon_stats JSON text into counter additions, in two stages. The parser calls
 * Reader's methods as it walks the text; they follow the nesting depth and gather one Entry per
 * weapon object. add_weapon_stats touches the totals after the whole text has been accepted, so an
 * error at the last character still changes nothing.
 */
#include "stats/weapon_stats_reader.hpp"

#include <fmt/core.h>

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <vector>

#include "stats/counts.hpp"

namespace stats {

namespace {


// Rounded half away from zero, then clamped to the 32-bit range.
std::uint32_t counter(double v) {
    const double r = std::round(v);
    // Written as a negated test so that NaN lands here too, along with negatives and values that
    // round to 0, such as 0.4.
    if (!(r > 0.0)) return 0;
    // Checked before the cast, since converting a double outside the target's range is undefined.
    if (r >= 4294967295.0) return 0xFFFFFFFFu;
    return std::uint32_t(r);
}

// One leading plus and leading zeros are accepted, so "+7" and "007" both give 7; "-1" fails as an
// invalid digit and "256" as too large.
std::expected<std::uint8_t, std::string> parse_weapon_id(std::string_view name) {
    std::string_view digits = name;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::unexpected("cannot parse integer from empty string");
    for (char c : digits) {
        if (c < '0' || c > '9') return std::unexpected("invalid digit found in string");
    }
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc{} || end != digits.data() + digits.size() || value > 255) {
        return std::unexpected("number too large to fit in target type");
    }
    return std::uint8_t(value);
}

// One weapon's entry while its object is being read; a member given twice
// keeps its last value, as a plain object read would.
struct Entry {
    std::uint8_t weapon_id = 0;
    double f = 0, h = 0, k = 0, hs = 0, d = 0;
    // Where the next value goes; null when the key is unknown or the value has been taken. It
    // points into this Entry inside a vector, so it must not be used once another entry has been
    // pushed and the vector may have moved.
    double* member = nullptr;
};

// Depth 0 is outside the text's object, 1 among the weapon ids, 2 inside an entry, 3 and more
// inside a nested value. A callback that returns false stops the parse.
class Reader : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::optional<std::string> error;
    std::vector<Entry> entries;

    bool null() override { return scalar(0.0); }
    bool boolean(bool) override { return scalar(0.0); }
    bool number_integer(number_integer_t v) override { return scalar(double(v)); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(double(v)); }
    bool number_float(number_float_t v, const string_t&) override { return scalar(v); }
    bool string(string_t&) override { return scalar(0.0); }
    bool binary(binary_t&) override { return scalar(0.0); }

    bool start_object(std::size_t) override {
        ++depth_;
        if (depth_ == 2) {
            // Pushed for a repeated id as well; the sums in add_weapon_stats bring the two
            // together.
            entries.push_back(Entry{.weapon_id = pending_id_});
            in_entry_ = true;
        } else if (depth_ == 3) {
            current().member = nullptr;
        }
        return true;
    }
    bool end_object() override {
        if (depth_ == 2) in_entry_ = false;
        if (depth_ == 3) current().member = nullptr;
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        if (depth_ == 0) return fail_not_object();
        if (depth_ == 1) return fail_not_entry();
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        // Values inside an array sit at depth 3 or more and are ignored, so {"f":[9]} leaves f at
        // 0; the target is dropped once the array closes.
        if (depth_ == 2) current().member = nullptr;
        return true;
    }
    bool key(string_t& name) override {
        if (depth_ == 1) {
            auto id = parse_weapon_id(name);
            if (!id) {
                error = fmt::format("stats: weapon_stats key {} is not a u8: {}", name, id.error());
                return false;
            }
            pending_id_ = *id;
            pending_name_ = name;
        } else if (depth_ == 2) {
            Entry& e = current();
            e.member = name == "f" ? &e.f : name == "h" ? &e.h : name == "k" ? &e.k : name == "hs" ? &e.hs
                     : name == "d" ? &e.d : nullptr;
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        if (!error) error = fmt::format("stats: weapon_stats is not valid JSON: {}", ex.what());
        return false;
    }

private:
    // Valid from depth 2 on, where start_object has already pushed an entry.
    Entry& current() { return entries.back(); }

    bool scalar(double v) {
        if (depth_ == 0) return fail_not_object();
        if (depth_ == 1) return fail_not_entry();
        // A member's value directly inside the entry; nested values read as 0.
        if (depth_ == 2 && in_entry_ && current().member) {
            *current().member = v;
            current().member = nullptr;
        }
        return true;
    }
    bool fail_not_object() {
        error = fmt::format("stats: weapon_stats is not a JSON object: {}", text_);
        return false;
    }
    bool fail_not_entry() {
        error = fmt::format("stats: weapon_stats entry for {} is not an object", pending_name_);
        return false;
    }

    std::string_view text_;
    int depth_ = 0;
    bool in_entry_ = false;
    std::uint8_t pending_id_ = 0;
    std::string pending_name_;
};

}  // namespace

std::expected<void, std::string> add_weapon_stats(std::string_view text, WeaponTotals& totals) {
    Reader reader(text);
    // Strict mode also rejects text left over after the closing brace.
    const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &reader, nlohmann::json::input_format_t::json,
                                              /*strict=*/true);
    if (!ok || reader.error) {
        return std::unexpected(reader.error.value_or(std::string("stats: weapon_stats is not valid JSON")));
    }
    for (const Entry& e : reader.entries) {
        auto [it, fresh] = totals.try_emplace(e.weapon_id);
        WeaponAgg& w = it->second;
        if (fresh) w.weapon_id = e.weapon_id;
        // Rounding comes before adding: two entries with f 0.4 add 0 twice, not 1. Damage below is
        // not rounded, so fractions add up there.
        w.shots = add_saturating(w.shots, counter(e.f));
        w.hits = add_saturating(w.hits, counter(e.h));
        w.kills = add_saturating(w.kills, counter(e.k));
        w.headshots = add_saturating(w.headshots, counter(e.hs));
        w.damage += float(e.d);
    }
    return {};
}

}  // namespace stats
