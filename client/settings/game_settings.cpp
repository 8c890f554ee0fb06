/*
 * Turns the settings record into its JSON, debug and bind texts. Reading, writing and debug
 * printing all go through the json_fields walkers over the record's describe, so a key added there
 * needs no change here. Only fresh defaults and mouse button names have logic of their own.
 */
#include "client/settings/game_settings.hpp"

#include "client/settings/build_settings.hpp"
#include "client/settings/json_fields.hpp"
#include "game/client_id.hpp"

namespace client {

namespace {
using Ordered = nlohmann::ordered_json;
// A non-finite fov is written as 90.0, its default, and not as 0.
constexpr auto SETTINGS_NON_FINITE = json_fields::NonFinite::Default;
}  // namespace

ServerEntry default_favorite_server() {
    return ServerEntry{std::string(build_settings::default_server_ip()) + ":27015", "Velmor's server"};
}

GameSettings GameSettings::make_default() {
    GameSettings s;
    s.client_id = settings::generate_client_id();
    return s;
}

bool GameSettings::is_valid_client_id(std::string_view id) { return game::is_valid_client_id(id); }

std::expected<GameSettings, std::string> read_game_settings(const nlohmann::json& j) {
    GameSettings s;
    try {
        // A refused read throws before s is assigned, so the caller gets the error text and not a
        // half-read record.
        json_fields::read_record(j, s);
    } catch (const json_fields::JsonFieldError& e) {
        return std::unexpected(std::string(e.what()));
    }
    return s;
}

Ordered write_game_settings(const GameSettings& s) { return json_fields::value_of<Ordered, SETTINGS_NON_FINITE>(s); }

std::string debug_string(const GameSettings& s) { return json_fields::debug_text(s); }
std::string debug_string(const ServerEntry& e) { return json_fields::debug_text(e); }
std::string debug_string(const PlayerVoiceOverride& o) { return json_fields::debug_text(o); }
std::string debug_string(WindowMode m) { return json_fields::debug_text(m); }
std::string debug_string(VsyncMode m) { return json_fields::debug_text(m); }
std::string debug_string(HomeRankMode m) { return json_fields::debug_text(m); }

std::string convert_mouse_button_to_string(MouseButton button) {
    switch (button.kind) {
        case MouseButton::Kind::Left: return "MouseLeft";
        case MouseButton::Kind::Right: return "MouseRight";
        case MouseButton::Kind::Middle: return "MouseMiddle";
        case MouseButton::Kind::Back: return "MouseBack";
        case MouseButton::Kind::Forward: return "MouseForward";
        // Other has no fixed name: it leaves the switch and is named by its number, as is a value
        // outside the enumeration.
        case MouseButton::Kind::Other: break;
    }
    return fmt::format("MouseButton{}", button.number);
}

}  // namespace client
