// Buying and refunds. Money is compared and computed on the game-state
// copy and mirrored into the inventory after each accepted request. Every
// bought weapon carries its purchase id, so that a refund or trade-in only
// credits the very weapon that was paid for, never one of the same kind
// picked up from the ground.
#include <algorithm>
#include <optional>

#include "foundation/log/log.hpp"
#include "game/weapon/buy_codes.hpp"
#include "server/game_server.hpp"

namespace server {
namespace {

namespace msg = game::protocol::messages;
using game::weapon::Weapon;
using game::weapon::WeaponInventory;
using game::weapon::WeaponSlot;
using game::weapon::WeaponType;

constexpr std::string_view LOG_BUYING = "server::combat";
// Only refunds are held to this ceiling; the purchase path below sets money without clamping it.
constexpr std::uint32_t REFUND_MONEY_CAP = 16000;
constexpr float RELEASE_HEIGHT = 0.6f;
constexpr float RELEASE_UP_SPEED = 1.2f;

bool is_primary_kind(WeaponType t) { return game::weapon::slot_of(t) == WeaponSlot::Primary; }

// Callers form the difference in signed 64 bits before it is narrowed here. With a credit of 0 and
// a price of 2700 the result is -2700, where unsigned 32-bit subtraction would have wrapped to a
// huge number.
std::int32_t signed_delta(std::int64_t delta) { return static_cast<std::int32_t>(delta); }

// 0 means "not bought", so the counter skips it when it wraps.
std::uint32_t take_purchase_id(std::uint32_t& counter) {
    // After 4294967295 the increment wraps the counter to 0, so the next call lifts it to 1 before
    // issuing it.
    if (counter == 0) counter = 1;
    return counter++;
}

}  // namespace

// Purchases and refunds share this gate, so a weapon can be given back exactly while it could also
// be bought.
bool GameServer::buying_allowed() const {
    return match.phase == RoundState::BuyPhase || match.phase == RoundState::Warmup || match.rules.allow_buy_anytime;
}

// Every check comes before the first change, so a rejected request leaves the money, the inventory
// and the purchase list as they were. The order after that is fixed too: the weapon is placed,
// money is written to both copies, the purchase list is updated, and only then are the clients
// told.
void GameServer::process_weapon_purchase_request(PlayerId player, std::uint8_t code, bool to_offhand) {
    if (!buying_allowed()) {
        quarn::log::warn(LOG_BUYING, "Player {} tried to buy outside buy phase", player);
        return;
    }
    const auto kind = game::weapon::kind_of_buy_code(code);
    if (!kind) return;
    const std::uint32_t price = game::weapon::weapon_def(*kind).price;
    // This branch leaves before the trade-in search, so an offhand purchase is always charged in
    // full and the held primary stays untouched.
    if (to_offhand) return buy_into_offhand(player, code, *kind, price);
    auto sp = server_players.find(player);

    // Trade-in: only the held primary that this very purchase list paid for.
    std::uint32_t credit = 0;
    std::optional<std::uint32_t> traded_id;
    if (sp != server_players.end() && is_primary_kind(*kind)) {
        const auto& held = sp->second.inventory.primary;
        auto bought = round_purchases.find(player);
        // A held weapon of the same kind earns no credit, because the occupied check further down
        // rejects that purchase anyway. An id of 0 marks a weapon nobody paid for, so there is no
        // entry to look up.
        if (held && held->type() != *kind && held->purchase_id != 0 && bought != round_purchases.end()) {
            for (const RoundPurchase& entry : bought->second) {
                if (entry.purchase_id == held->purchase_id) {
                    credit = entry.price;
                    traded_id = entry.purchase_id;
                    break;
                }
            }
        }
    }
    auto* record = game_state.get_player(player);
    if (sp == server_players.end() || !record) return;
    WeaponInventory& inv = sp->second.inventory;
    const std::uint32_t money = record->money;
    // The sum is widened to 64 bits so that it cannot wrap. With $1000, a traded-in weapon worth
    // $2700 and a price of $3100, 3700 covers the price and $600 remains.
    if (std::uint64_t{money} + credit < price) {
        quarn::log::warn(LOG_BUYING, "Player {} can't afford slot {} (${} + ${} trade-in < ${})", player, code, money,
                         credit, price);
        return;
    }
    // Only the very same kind blocks the purchase. A different primary, or another weapon in the
    // pistol slot, is replaced instead.
    const bool occupied = (*kind == WeaponType::BigPistol && inv.pistol && inv.pistol->type() == *kind) ||
                          (is_primary_kind(*kind) && inv.primary && inv.primary->type() == *kind);
    if (occupied) {
        quarn::log::warn(LOG_BUYING, "Player {} buy slot {} rejected (slot occupied)", player, code);
        return;
    }
    Weapon bought(*kind);
    // The id is kept in a local as well, because the weapon is moved into the inventory before the
    // purchase entry that needs the id is written.
    const std::uint32_t id = bought.purchase_id = take_purchase_id(next_purchase_id);
    if (*kind == WeaponType::BigPistol) {
        inv.pistol = std::move(bought);
    } else if (is_primary_kind(*kind)) {
        // A replaced primary that was not traded in is discarded.
        inv.primary = std::move(bought);
    } else {
        inv.utility.push_back(std::move(bought));
    }
    // The credit is added before the price is taken off, and the affordability check above
    // guarantees that the result is not negative.
    const std::uint32_t now = static_cast<std::uint32_t>(std::uint64_t{money} + credit - price);
    record->money = now;
    inv.money = now;
    // Indexing creates the player's list on the first purchase.
    auto& list = round_purchases[player];
    if (traded_id) {
        // The traded-in weapon's entry must go, or its price could be credited or refunded a
        // second time. It is matched by id because several entries may share a buy code.
        std::erase_if(list, [&](const RoundPurchase& e) { return e.purchase_id == *traded_id; });
    }
    list.push_back(RoundPurchase{code, price, id});
    quarn::log::info(LOG_BUYING, "Player {} bought slot {} for ${} (trade-in refund ${}, now ${}, carrying {:.1f} kg)",
                     player, code, price, credit, now, inv.carried_weight_kg());
    broadcast_inventory_update(player);
    // The announced change is net of the trade-in: a credit of 2700 against a price of 3100 is
    // sent as -400.
    broadcast_money_update(player, now, signed_delta(std::int64_t{credit} - price), msg::MoneyReason::Purchase);
}

// Relies on process_weapon_purchase_request having checked the buy phase and translated the code;
// only the player and the money are checked here.
void GameServer::buy_into_offhand(PlayerId player, std::uint8_t code, WeaponType kind, std::uint32_t price) {
    auto sp = server_players.find(player);
    auto* record = game_state.get_player(player);
    if (sp == server_players.end() || !record) return;
    ServerPlayer& p = sp->second;
    if (record->money < price) {
        quarn::log::warn(LOG_BUYING, "Player {} can't afford offhand buy slot {} (${} < ${})", player, code,
                         record->money, price);
        return;
    }
    record->money -= price;
    p.inventory.money = record->money;
    Weapon bought(kind);
    const std::uint32_t id = bought.purchase_id = take_purchase_id(next_purchase_id);
    // The new weapon takes the left hand and may push one out. That one is offered to the rest of
    // the inventory first, and only if it comes back again is it released into the world, slightly
    // above the player's position and moving upwards.
    if (auto back = p.inventory.acquire_left_hand(std::move(bought))) {
        if (auto homeless = stow_displaced_offhand(p.inventory, std::move(*back))) {
            const game::WorldPos at{p.state.position.x, p.state.position.y + RELEASE_HEIGHT, p.state.position.z};
            spawn_dropped_weapon(std::move(*homeless), at, game::WorldVec{0.0f, RELEASE_UP_SPEED, 0.0f}, player);
        }
    }
    round_purchases[player].push_back(RoundPurchase{code, price, id});
    quarn::log::info(LOG_BUYING, "Player {} bought slot {} into the OFFHAND for ${} (now ${})", player, code, price,
                     record->money);
    broadcast_inventory_update(player);
    broadcast_money_update(player, record->money, signed_delta(-std::int64_t{price}), msg::MoneyReason::Purchase);
}

// Works from the purchase list to the weapon: the oldest entry with this code names the purchase
// id, and the weapon carrying that id is looked for in its usual slot and then in the off hand.
// Money is paid only once the weapon has been taken.
void GameServer::process_weapon_refund_request(PlayerId player, std::uint8_t code) {
    if (!buying_allowed()) {
        quarn::log::warn(LOG_BUYING, "Player {} tried to refund slot {} outside buy phase", player, code);
        return;
    }
    auto bought = round_purchases.find(player);
    if (bought == round_purchases.end()) return;
    auto& list = bought->second;
    auto entry = std::find_if(list.begin(), list.end(), [&](const RoundPurchase& e) { return e.code == code; });
    if (entry == list.end()) {
        quarn::log::warn(LOG_BUYING, "Player {} tried to refund slot {} which wasn't purchased this round", player, code);
        return;
    }
    // Copied before the erase, which invalidates the iterator. The entry is used up even if the
    // weapon is not found below, so another request with the same code moves on to the next such
    // purchase.
    const RoundPurchase refunded = *entry;
    list.erase(entry);
    const auto kind = game::weapon::kind_of_buy_code(code);
    auto sp = server_players.find(player);
    if (!kind || sp == server_players.end()) return;
    WeaponInventory& inv = sp->second.inventory;
    // An empty slot fails the first test, so the lambda may be called on any slot without checking
    // it beforehand.
    auto paid_for = [&](const std::optional<Weapon>& w) {
        return w && w->type() == *kind && w->purchase_id == refunded.purchase_id;
    };

    bool taken = false;
    if (*kind == WeaponType::BigPistol) {
        if (paid_for(inv.pistol)) {
            // The ordinary pistol takes the place of the refunded one, so the slot never becomes
            // empty and the current slot needs no correction, unlike in the primary branch.
            inv.pistol = Weapon(WeaponType::Pistol);
            taken = true;
        }
    } else if (is_primary_kind(*kind)) {
        if (paid_for(inv.primary)) {
            inv.primary.reset();
            // A player holding the refunded weapon must be moved to another slot, or the current
            // slot would point at nothing.
            if (inv.current_slot == WeaponSlot::Primary) {
                inv.current_slot = inv.pistol ? WeaponSlot::Pistol : WeaponSlot::Knife;
            }
            taken = true;
        }
    } else {
        auto grenade = std::find_if(inv.utility.begin(), inv.utility.end(), [&](const Weapon& w) {
            return w.type() == *kind && w.purchase_id == refunded.purchase_id;
        });
        if (grenade != inv.utility.end()) {
            inv.utility.erase(grenade);
            const WeaponSlot slot = game::weapon::slot_of(*kind);
            // Asked after the erase, so that another weapon left in the same slot keeps the player
            // there. Only an emptied slot falls back to the primary, then the pistol, then the
            // knife.
            if (inv.current_slot == slot && !inv.slot_weapon(slot)) {
                inv.current_slot = inv.primary  ? WeaponSlot::Primary
                                   : inv.pistol ? WeaponSlot::Pistol
                                                : WeaponSlot::Knife;
            }
            taken = true;
        }
    }
    // Bought into the off hand: nothing was discarded for it, so the hand is simply emptied.
    if (!taken && paid_for(inv.offhand)) {
        inv.offhand.reset();
        inv.offhand_held = false;
        taken = true;
    }
    if (!taken) {
        quarn::log::warn(LOG_BUYING, "Player {} refund slot {} failed (inventory mismatch)", player, code);
        return;
    }
    auto* record = game_state.get_player(player);
    if (!record) return;
    // The cap keeps a refund from lifting money above it, never takes away
    // money already above it (a trade-in may leave more).
    const std::uint32_t old = record->money;
    // The inner minimum applies the cap and the outer maximum protects a higher balance. With
    // $15500 and a price of $2700, 18200 is cut to 16000; with $17000 the minimum gives 16000 and
    // the maximum keeps 17000.
    const auto now = std::max(
        old, static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{old} + refunded.price, REFUND_MONEY_CAP)));
    record->money = now;
    inv.money = now;
    quarn::log::info(LOG_BUYING, "Player {} refunded slot {} for ${} (now ${})", player, code, refunded.price, now);
    broadcast_inventory_update(player);
    broadcast_money_update(player, now, signed_delta(refunded.price), msg::MoneyReason::Refund);
}

}  // namespace server
