/*
 * Loads the settings record from its JSON file and saves it back. Loading first takes a record
 * from a strict read, a key-by-key repair or the defaults, then enforces the client id rules on
 * it. A write_back flag travels through both stages and decides at the end whether the result is
 * saved to the same path. Text that cannot be read or parsed is copied aside before that save
 * replaces it. A failed save is logged and the loaded record is still returned.
 */
#include <fmt/core.h>
#include <fmt/ranges.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "client/settings/client_identity.hpp"
#include "client/settings/game_settings.hpp"
#include "client/settings/json_file.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "game/stats_records.hpp"

namespace client {
namespace {

namespace log = quarn::log;
using Json = nlohmann::json;

constexpr std::string_view LOG_SETTINGS_FILE = "client::settings";
// The file holds the identity token: owner only.
constexpr mode_t SETTINGS_MODE = 0600;
// A list of exactly 500 entries is kept whole; pruning starts at 501.
constexpr std::size_t VOICE_OVERRIDE_CAP = 500;

// The sorted document the reader takes, from the writer's ordered one.
Json to_sorted(const nlohmann::ordered_json& j) {
    // Each scalar is fetched in its own stored type, so a large unsigned number does not pass
    // through a signed integer or a double and change its value.
    switch (j.type()) {
        case nlohmann::ordered_json::value_t::object: {
            Json o = Json::object();
            for (auto it = j.begin(); it != j.end(); ++it) o[it.key()] = to_sorted(it.value());
            return o;
        }
        case nlohmann::ordered_json::value_t::array: {
            Json a = Json::array();
            for (const auto& e : j) a.push_back(to_sorted(e));
            return a;
        }
        case nlohmann::ordered_json::value_t::null: return nullptr;
        case nlohmann::ordered_json::value_t::boolean: return j.get<bool>();
        case nlohmann::ordered_json::value_t::string: return j.get<std::string>();
        case nlohmann::ordered_json::value_t::number_integer: return j.get<std::int64_t>();
        case nlohmann::ordered_json::value_t::number_unsigned: return j.get<std::uint64_t>();
        // Floating-point numbers end here. A binary or discarded value would too, and get<double>
        // would throw a type_error for it.
        default: return j.get<double>();
    }
}

// A record together with the question whether the file must be rewritten to match it.
struct Loaded {
    GameSettings settings;
    bool write_back = false;
};

// A file that could not be used is kept aside before the defaults replace it.
void keep_unusable_copy(const std::filesystem::path& path) {
    // A failed copy is only logged; the caller still goes on with the defaults.
    if (auto kept = json_file::back_up(path, SETTINGS_MODE); !kept) {
        log::warn(LOG_SETTINGS_FILE, "Failed to keep a copy of {}: {}", path.string(), kept.error());
    }
}

// Keeps every key of the file that still reads; the rest take their defaults.
// File values are moved, never copied: a copy recurses as deep as the value.
Loaded repair(Json root) {
    const GameSettings defaults = GameSettings::make_default();
    const nlohmann::ordered_json written = write_game_settings(defaults);
    if (!written.is_object()) {
        quarn::stop("internal error: entered unreachable code: GameSettings serializes to a JSON object");
    }
    std::vector<std::string> drift;
    std::size_t preserved = 0;
    // Starts as the defaults with a write-back requested, so a root that is not an object needs no
    // further work: it returns exactly this.
    Loaded out{defaults, true};
    if (!root.is_object()) {
        drift.emplace_back("<root not an object>");
    } else {
        // Invariant of the loop: between two keys, working holds defaults plus the file values
        // accepted so far, and still parses as a whole.
        Json working = to_sorted(written);
        // A sorted object walks its keys in ascending byte order.
        for (auto it = root.begin(); it != root.end(); ++it) {
            auto slot = working.find(it.key());
            // Keys the writer does not produce are left out, so the write-back removes them from
            // the file.
            if (slot == working.end()) {
                drift.push_back(it.key() + "(unknown)");
                continue;
            }
            // The old value is set aside first, so that a refused file value can be undone and the
            // next key is tested against a record that parses.
            Json previous = std::move(*slot);
            *slot = std::move(it.value());
            // The whole record is read again for each key. The other slots already parsed
            // together, so a failure is put down to this key. With one good key, one unknown key
            // and one of the wrong type, preserved ends at 1 and drift at 2 entries.
            if (read_game_settings(working)) {
                ++preserved;
            } else {
                *slot = std::move(previous);
                drift.push_back(it.key() + "(type)");
            }
        }
        auto result = read_game_settings(working);
        // Each accepted key was tested in place, so a failure here means that the defaults
        // themselves do not read back.
        if (!result) quarn::stop("default + validated keys must parse");
        out.settings = std::move(*result);
    }
    log::warn(LOG_SETTINGS_FILE, "settings.json schema drift: preserved {} field(s), reset {}: {}", preserved, drift.size(),
              fmt::join(drift, ", "));
    return out;
}

Loaded read_file(const std::filesystem::path& path) {
    std::error_code ec;
    // When the status query fails, the file is treated as missing: defaults, to be written back.
    if (!std::filesystem::exists(path, ec) || ec) return {GameSettings::make_default(), true};

    auto text = json_file::read_utf8(path);
    if (!text) {
        log::warn(LOG_SETTINGS_FILE, "Failed to read settings file: {}, using defaults", text.error().message);
        keep_unusable_copy(path);
        return {GameSettings::make_default(), true};
    }
    Json root;
    // The parser itself skips a UTF-8 byte order mark, so the mark has to be refused before
    // parsing. Either failure lands in parsed and shares the branch below.
    auto parsed = json_file::refuse_byte_order_mark(*text);
    if (parsed) {
        try {
            root = Json::parse(*text);
        } catch (const Json::exception& e) {
            parsed = std::unexpected(std::string(e.what()));
        }
    }
    if (!parsed) {
        log::warn(LOG_SETTINGS_FILE, "Failed to parse settings.json: {}, using defaults", parsed.error());
        keep_unusable_copy(path);
        return {GameSettings::make_default(), true};
    }

    // A file without a client_id can still pass the strict read. It is then written back, so that
    // the id the record ends up with is stored and found again at the next load.
    const bool mentions_id = text->find("client_id") != std::string::npos;
    if (auto strict = read_game_settings(root)) {
        log::info(LOG_SETTINGS_FILE, "Loaded settings from {}", path.string());
        return {std::move(*strict), !mentions_id};
    }
    return repair(std::move(root));
}

// The identity rules hold whichever way the record was obtained.
void keep_identity_rules(GameSettings& s, bool& write_back) {
    if (!GameSettings::is_valid_client_id(s.client_id)) {
        log::warn(LOG_SETTINGS_FILE, "Invalid client_id in settings, regenerating");
        s.client_id = settings::generate_client_id();
        write_back = true;
    }

    // Invalid keys go before the cap is applied, so they do not push out valid ones: 510 entries
    // with 20 invalid leave 490, and nothing is pruned.
    const std::size_t dropped_voice = std::erase_if(
        s.voice_player_overrides, [](const auto& entry) { return !GameSettings::is_valid_client_id(entry.first); });
    if (dropped_voice > 0) {
        write_back = true;
        log::info(LOG_SETTINGS_FILE, "[voice] dropped {} stale override entries not keyed by client_id", dropped_voice);
    }

    const std::size_t before = s.voice_player_overrides.size();
    if (before > VOICE_OVERRIDE_CAP) {
        auto it = s.voice_player_overrides.begin();
        // Erases from the front in the container's own order; erase returns the next valid
        // iterator. With 503 entries, n starts at 3 and the first three go.
        for (std::size_t n = before - VOICE_OVERRIDE_CAP; n > 0; --n) it = s.voice_player_overrides.erase(it);
        write_back = true;
        log::warn(LOG_SETTINGS_FILE, "[voice] pruned {} override entries ({} \u2192 {}, cap {})", before - VOICE_OVERRIDE_CAP,
                  before, s.voice_player_overrides.size(), VOICE_OVERRIDE_CAP);
    }

    const std::size_t dropped_kicks =
        std::erase_if(s.kick_list, [](const std::string& id) { return !GameSettings::is_valid_client_id(id); });
    if (dropped_kicks > 0) {
        write_back = true;
        log::info(LOG_SETTINGS_FILE, "[kick] dropped {} stale kick-list entries not keyed by client_id", dropped_kicks);
    }
}

}  // namespace

// Any error counts as not present. Because status follows symbolic links, a link to a missing
// target gives false as well.
bool GameSettings::file_present(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    return !ec && std::filesystem::exists(status);
}

// The identity rules run before the save, so a regenerated id reaches the file. The result of save
// can be dropped because save logs its own failure.
GameSettings GameSettings::load(const std::filesystem::path& path) {
    Loaded loaded = read_file(path);
    keep_identity_rules(loaded.settings, loaded.write_back);
    if (loaded.write_back) (void)loaded.settings.save(path);
    // A member of a local is not moved implicitly on return, so without std::move the record would
    // be copied.
    return std::move(loaded.settings);
}

// Logs both outcomes itself, so callers may ignore the result. The whole text is built before the
// file is touched.
std::expected<void, std::string> GameSettings::save(const std::filesystem::path& path) const {
    const std::string text = game::protocol::messages::dump_json_pretty(write_game_settings(*this));
    if (auto written = json_file::replace_file(path, text, SETTINGS_MODE); !written) {
        log::error(LOG_SETTINGS_FILE, "Failed to save settings: {}", written.error());
        return std::unexpected(std::string(written.error()));
    }
    log::info(LOG_SETTINGS_FILE, "Saved settings to {}", path.string());
    return {};
}

}  // namespace client
