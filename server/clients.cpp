#include "server/clients.hpp"

#include <fmt/core.h>

namespace server {

namespace {
constexpr std::size_t LOG_TEXT_LIMIT = 64;
}

game::weapon::WeaponInventory initial_loadout() {
    using game::weapon::Weapon;
    using game::weapon::WeaponSlot;
    using game::weapon::WeaponType;
    game::weapon::WeaponInventory inventory;
    inventory.pistol = Weapon(WeaponType::Pistol);
    inventory.current_slot = WeaponSlot::Pistol;
    inventory.previous_slot.reset();
    inventory.money = 800;
    return inventory;
}

ServerPlayer::ServerPlayer() : inventory(initial_loadout()) { seen_client_ticks.fill(NO_CLIENT_TICK); }

std::string hex_lower(std::span<const std::uint8_t, 32> digest) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (std::uint8_t b : digest) {
        out.push_back(DIGITS[b >> 4]);
        out.push_back(DIGITS[b & 0x0f]);
    }
    return out;
}

std::string log_text(std::string_view client_text) {
    const std::string_view kept = client_text.substr(0, LOG_TEXT_LIMIT);
    std::string out;
    out.reserve(kept.size() + 2);
    for (char c : kept) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            out.push_back('\\');
            out.push_back(c);
        } else if (u < 0x20 || u >= 0x7f) {
            out += fmt::format("\\x{:02x}", u);
        } else {
            out.push_back(c);
        }
    }
    if (client_text.size() > LOG_TEXT_LIMIT) out += "...";
    return out;
}

}  // namespace server
