#include "game/protocol/names.hpp"

#include <array>
#include <cmath>

#include "foundation/util/overloaded.hpp"

namespace game::protocol::messages {
namespace {

bool kept_in_name(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
           c == '_';
}

// Differs from the weapon table's display names only for the bomb.
constexpr std::array<std::string_view, 12> SHORT_NAMES = {
    "Knife", "Pistol", "BigPistol", "SMG", "Shotgun", "Rifle", "Sniper", "Flashbang", "Smoke", "Molotov",
    "HE Grenade", "Bomb"};

std::string_view short_name(std::uint8_t weapon) { return weapon < SHORT_NAMES.size() ? SHORT_NAMES[weapon] : "?"; }

}  // namespace

std::string sanitize_player_name(std::string_view name) {
    std::string kept;
    // Bytes of multi-byte characters are all >= 0x80 and never kept, so a
    // byte walk drops whole characters.
    for (char c : name) {
        if (kept.size() == MAX_PLAYER_NAME_CHARS) break;
        if (kept_in_name(c)) kept.push_back(c);
    }
    auto first = kept.find_first_not_of(' ');
    if (first == std::string::npos) return "Player";
    auto last = kept.find_last_not_of(' ');
    return kept.substr(first, last - first + 1);
}

bool is_within_defuse_geometry(const WorldPos& defuser, float defuser_yaw, const WorldPos& bomb) {
    const float dx = bomb.x - defuser.x;
    const float dy = bomb.y - defuser.y;
    const float dz = bomb.z - defuser.z;
    if (!(std::sqrt(dx * dx + dy * dy + dz * dz) < DEFUSE_REACH_M)) return false;
    const float h2 = dx * dx + dz * dz;
    if (h2 < 1e-6f) return true;
    const float h = std::sqrt(h2);
    return (dx / h) * std::sin(defuser_yaw) + (dz / h) * std::cos(defuser_yaw) > 0.0f;
}

std::size_t char_count(std::string_view utf8) {
    std::size_t n = 0;
    for (char c : utf8) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    }
    return n;
}

void KillFeedMessage::killer_name(std::string_view name) {
    const std::size_t start = char_count(text);
    text += name;
    killer_ranges.emplace_back(start, start + char_count(name));
}

void KillFeedMessage::victim_name(std::string_view name) {
    const std::size_t start = char_count(text);
    text += name;
    victim_ranges.emplace_back(start, start + char_count(name));
}

void push_killer_head(KillFeedMessage& message, const std::optional<std::string>& killer, std::string_view suffix,
                      const std::vector<std::string>& assisters, const std::optional<std::string>& flasher) {
    if (!killer) {
        message.text += '?';
        message.text += suffix;
        return;
    }
    message.killer_name(*killer);
    message.text += suffix;
    for (const auto& a : assisters) {
        message.text += " + ";
        message.killer_name(a);
    }
    if (flasher) {
        message.text += " + ";
        message.killer_name(*flasher);
        message.text += " (flash)";
    }
}

std::string get_kill_type_weapon_name(const KillType& kill_type) {
    return std::visit(
        quarn::Overloaded{
            [](const KillType::Weapon& w) {
                std::string s(short_name(w.weapon_id));
                if (w.headshot) s += " HS";
                return s;
            },
            [](const KillType::Grenade& g) { return std::string(short_name(g.grenade_type)); },
            [](const KillType::PlayerCollision&) { return std::string("Collision"); },
            [](const KillType::FallDamage&) { return std::string("Fall"); },
            [](const KillType::WallCollision&) { return std::string("Wall"); },
            [&](const auto&) { return std::string(name(kill_type)); },
        },
        static_cast<const KillType::Base&>(kill_type));
}

}  // namespace game::protocol::messages
