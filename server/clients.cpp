/*
 * Builds the starting record of a player and clears what belongs to one connection when the same
 * player signs on again. A `Client` and a `ServerPlayer` are reset by separate methods, so a
 * returning player needs both. Identity, inventory and the server's own tick deadlines are left
 * untouched by them.
 */
#include "server/clients.hpp"

#include <fmt/core.h>

namespace server {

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

void ServerPlayer::forget_client_ticks() {
    input_queue.clear();
    seen_client_ticks.fill(NO_CLIENT_TICK);
    last_applied_client_tick = 0;
    max_client_tick = 0;
    reload_end_client_tick = 0;
    spectate.reset();
}

void Client::begin_new_connection(const SocketAddr& from, quarn::Instant now) {
    addr = from;
    last_heard = now;
    stage = ClientStage::Loading;
    reload_accept.reset();
    voice_seq.reset();
    voice_jump_logged = false;
}

std::string hex_lower(std::span<const std::uint8_t, 32> digest) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (std::uint8_t b : digest) {
        // High half first, so the byte 0xaf becomes "af" and 32 bytes fill the 64 reserved
        // characters.
        out.push_back(DIGITS[b >> 4]);
        out.push_back(DIGITS[b & 0x0f]);
    }
    return out;
}

}  // namespace server
