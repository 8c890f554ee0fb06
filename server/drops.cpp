// What the hands hold: dropping the main-hand or off-hand weapon, loading a
// carried weapon into the off hand and back, and giving up one gun of a
// dual wield so that the other can be reloaded, then the reload itself.
#include <algorithm>
#include <cmath>
#include <string>

#include "engine/scene/graph/graph.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "server/game_server.hpp"
#include "server/shared_helpers.hpp"

namespace server {
namespace {

using game::weapon::Weapon;
using game::weapon::WeaponInventory;
using game::weapon::WeaponSlot;
using game::weapon::WeaponType;

constexpr std::string_view LOG_DROPS_DROPPED = "server::dropped_weapons";
constexpr std::string_view LOG_DROPS_DISPATCH = "server::dispatch";
constexpr float TICKS_PER_SECOND_F = 192.0f;
// How many server ticks before its deadline a reload may complete on the
// client's own tick count: the latency jitter of an honest client, and the
// most a client that lies about its ticks can gain.
constexpr std::uint64_t RELOAD_EARLY_TICKS = 48;
// The client's frames around its reload request may arrive reordered by
// this many ticks.
constexpr std::uint64_t RELOAD_REORDER_TICKS = 4;
// How far behind the newest frame a reload request may say it began: the
// client resends a reliable request for 0.4 s, and its frames jitter. An
// older claim is not believed, so a lying client gains at most this much.
constexpr std::uint64_t RELOAD_LATE_TICKS = 96;

std::string optional_kind(const std::optional<WeaponType>& kind) {
    return kind ? fmt::format("Some({})", game::weapon::debug_name(*kind)) : std::string("None");
}

// Where a weapon leaves the player, and how fast.
struct Launch {
    game::WorldPos position;
    game::WorldVec velocity;
};

float eye_height(const game::PlayerState& s) { return s.position.y + 1.7f - 0.6f * s.crouch_progress; }

// Straight up from the player; also the stand-in when an angle is not a
// number, so that the weapon still reaches the ground.
Launch release(const game::PlayerState& s) {
    return Launch{game::WorldPos{s.position.x, s.position.y + 0.6f, s.position.z}, game::WorldVec{0.0f, 1.2f, 0.0f}};
}

Launch toss(const game::PlayerState& s) {
    if (!std::isfinite(s.yaw)) return release(s);
    const float sn = std::sin(s.yaw);
    const float c = std::cos(s.yaw);
    return Launch{game::WorldPos{s.position.x + 0.4f * sn, eye_height(s) - 0.15f, s.position.z + 0.4f * c},
                  game::WorldVec{0.5f * s.velocity.x + 3.0f * sn, 0.5f * s.velocity.y + 1.0f,
                                 0.5f * s.velocity.z + 3.0f * c}};
}

Launch put_down(const game::PlayerState& s) {
    if (!std::isfinite(s.yaw) || !std::isfinite(s.pitch)) return release(s);
    const float sn = std::sin(s.yaw);
    const float c = std::cos(s.yaw);
    const float cp = std::cos(s.pitch);
    return Launch{game::WorldPos{s.position.x + 0.5f * sn * cp, eye_height(s) - 1.1f, s.position.z + 0.5f * c * cp},
                  game::WorldVec{0.6f * sn * cp, 0.0f, 0.6f * c * cp}};
}

std::optional<Weapon>& home_slot(WeaponInventory& inv, WeaponType kind) {
    return game::weapon::slot_of(kind) == WeaponSlot::Pistol ? inv.pistol : inv.primary;
}

}  // namespace

std::optional<Weapon> GameServer::stow_displaced_offhand(WeaponInventory& inv, Weapon weapon) {
    const WeaponType kind = weapon.type();
    if (kind == WeaponType::Knife) return std::nullopt;
    if (kind == WeaponType::Bomb) {
        quarn::stop(fmt::format("offhand held non-holdable weapon {}", game::weapon::debug_name(kind)));
    }
    if (is_grenade(kind)) {
        inv.utility.push_back(std::move(weapon));
        return std::nullopt;
    }
    auto& home = home_slot(inv, kind);
    if (home) return weapon;
    home = std::move(weapon);
    return std::nullopt;
}

void GameServer::handle_drop_weapon(PlayerId player, std::uint8_t hand) {
    auto sp = server_players.find(player);
    if (sp == server_players.end()) {
        quarn::log::info(LOG_DROPS_DROPPED, "DropWeapon no-op: player {} has no server state", player);
        return;
    }
    ServerPlayer& p = sp->second;
    if (!p.state.is_alive) {
        quarn::log::info(LOG_DROPS_DROPPED, "DropWeapon no-op: player {} is dead", player);
        return;
    }
    WeaponInventory& inv = p.inventory;
    std::optional<Weapon> ground;
    Launch launch;
    if (hand == 1) {
        std::optional<Weapon> off = std::exchange(inv.offhand, std::nullopt);
        if (!off) {
            quarn::log::info(LOG_DROPS_DROPPED, "DropWeapon no-op: player {} has no offhand to drop", player);
            return;
        }
        if (is_grenade(off->type())) {
            inv.utility.push_back(std::move(*off));
        } else if (game::weapon::is_firearm(off->type())) {
            ground = std::move(off);
            launch = toss(p.state);
        }
    } else {
        const WeaponSlot slot = inv.current_slot;
        auto no_op = [&] {
            quarn::log::info(LOG_DROPS_DROPPED, "DropWeapon no-op: player {} holds non-droppable slot {}", player,
                             game::weapon::debug_name(slot));
        };
        if (slot == WeaponSlot::Knife || slot == WeaponSlot::Bomb) return no_op();
        if (slot == WeaponSlot::Primary || slot == WeaponSlot::Pistol) {
            ground = std::exchange(slot == WeaponSlot::Primary ? inv.primary : inv.pistol, std::nullopt);
        } else {
            const auto kind = game::weapon::utility_kind_of(slot);
            auto found = std::find_if(inv.utility.begin(), inv.utility.end(),
                                      [&](const Weapon& w) { return kind && w.type() == *kind; });
            if (found != inv.utility.end()) {
                ground = std::move(*found);
                inv.utility.erase(found);
            }
        }
        if (!ground) return no_op();
        inv.revalidate_selection();
        inv.promote_offhand_after_main_drop();
        launch = is_grenade(ground->type()) ? toss(p.state) : put_down(p.state);
    }
    quarn::log::info(LOG_DROPS_DROPPED, "DropWeapon: player {} hand {} dropping {}", player, hand,
                     optional_kind(ground ? std::optional(ground->type()) : std::nullopt));
    if (ground) spawn_dropped_weapon(std::move(*ground), launch.position, launch.velocity, player);
    broadcast_inventory_update(player);
}

void GameServer::handle_load_offhand(PlayerId player, std::uint8_t weapon_id) {
    const auto kind = game::weapon::weapon_type_from_tag(weapon_id);
    if (!kind || *kind == WeaponType::Bomb) return;
    auto sp = server_players.find(player);
    if (sp == server_players.end() || !sp->second.state.is_alive) return;
    ServerPlayer& p = sp->second;
    WeaponInventory& inv = p.inventory;
    auto release_to_ground = [&](Weapon weapon) {
        const Launch l = release(p.state);
        spawn_dropped_weapon(std::move(weapon), l.position, l.velocity, player);
    };

    if (inv.offhand && inv.offhand->type() == *kind) {
        Weapon out = std::move(*inv.offhand);
        inv.offhand.reset();
        if (auto homeless = stow_displaced_offhand(inv, std::move(out))) release_to_ground(std::move(*homeless));
        broadcast_inventory_update(player);
        return;
    }

    std::optional<Weapon> loaded;
    if (*kind == WeaponType::Knife) {
        if (inv.current_slot == WeaponSlot::Knife) return;
        loaded = Weapon();
    } else if (game::weapon::is_firearm(*kind)) {
        auto& home = home_slot(inv, *kind);
        if (!home || home->type() != *kind) return;
        loaded = std::exchange(home, std::nullopt);
    } else {
        auto found = std::find_if(inv.utility.begin(), inv.utility.end(),
                                  [&](const Weapon& w) { return w.type() == *kind; });
        if (found == inv.utility.end()) return;
        loaded = std::move(*found);
        inv.utility.erase(found);
    }
    inv.revalidate_selection();
    std::optional<Weapon> before = std::exchange(inv.offhand, std::move(loaded));
    if (before) {
        if (auto homeless = stow_displaced_offhand(inv, std::move(*before))) release_to_ground(std::move(*homeless));
    }
    broadcast_inventory_update(player);
}

void GameServer::handle_start_reload(PlayerId player, std::uint8_t weapon_id, std::uint8_t keep_hand,
                                     std::uint64_t client_tick) {
    quarn::log::info(LOG_DROPS_DISPATCH, "StartReload route: player {} weapon_id {} keep_hand {} client_tick {}", player,
                     weapon_id, keep_hand, client_tick);
    resolve_dual_before_reload(player, keep_hand);
    start_reload(player, weapon_id, client_tick);
}

void GameServer::resolve_dual_before_reload(PlayerId player, std::uint8_t keep_hand) {
    auto sp = server_players.find(player);
    if (sp == server_players.end()) return;
    ServerPlayer& p = sp->second;
    WeaponInventory& inv = p.inventory;
    if (!p.state.is_alive || !inv.offhand || !inv.offhand_held) {
        quarn::log::info(LOG_DROPS_DROPPED,
                         "StartReload toss no-op for player {}: alive={} current_slot={} offhand_held={} offhand={}",
                         player, p.state.is_alive, game::weapon::debug_name(inv.current_slot), inv.offhand_held,
                         optional_kind(inv.offhand ? std::optional(inv.offhand->type()) : std::nullopt));
        return;
    }
    const std::uint8_t k = inv.normalize_reload_keep_hand(keep_hand);
    if (k == 0) return handle_drop_weapon(player, 1);
    if (k == 1) {
        if (game::weapon::is_firearm(inv.current_weapon().type())) return handle_drop_weapon(player, 0);
        inv.promote_offhand_after_main_drop();
        broadcast_inventory_update(player);
        return;
    }
    quarn::log::warn(LOG_DROPS_DROPPED, "Player {} sent StartReload with unknown keep_hand {}; ignoring toss", player, k);
}

void GameServer::start_reload(PlayerId player, std::uint8_t weapon_id, std::uint64_t client_tick) {
    auto sp = server_players.find(player);
    if (sp == server_players.end() || !sp->second.state.is_alive) return;
    ServerPlayer& p = sp->second;
    const Weapon& w = p.inventory.current_weapon();
    const WeaponType kind = w.type();
    if (static_cast<std::uint8_t>(kind) != weapon_id || !game::weapon::is_firearm(kind) || p.reload_end_tick != 0) {
        return;
    }
    // The time the shared weapon rule gives, so that the client's prediction
    // and this deadline agree: a round in the chamber makes it tactical.
    const float seconds = w.chamber_loaded ? w.def().tactical_reload_time : w.def().reload_time;
    const float product = std::ceil(seconds * TICKS_PER_SECOND_F);
    const auto ticks = product > 0.0f ? static_cast<std::uint64_t>(product) : std::uint64_t{0};
    if (ticks == 0) return;
    // A request that overtook its own frame began at the newest one.
    std::uint64_t began = std::min(client_tick, p.max_client_tick);
    if (p.max_client_tick - began > RELOAD_LATE_TICKS) {
        quarn::log::warn(LOG_DROPS_DROPPED,
                         "Player {} began a reload at client tick {}, {} ticks before its newest frame {}; counting from "
                         "its arrival",
                         player, client_tick, p.max_client_tick - began, p.max_client_tick);
        began = p.max_client_tick;
    }
    // The server's own deadline moves back by as much, so that the late
    // request does not push the server-time limit past the client's end.
    const std::uint64_t late = p.max_client_tick - began;
    p.reload_end_tick = game_state.tick + ticks - std::min(late, ticks - 1);
    p.reload_end_client_tick = began + ticks;
    p.reload_weapon = weapon_id;
}

void GameServer::complete_reload_on_client_tick(ServerPlayer& p, std::uint64_t client_tick) {
    if (p.reload_end_tick == 0 || client_tick + RELOAD_REORDER_TICKS < p.reload_end_client_tick) return;
    if (game_state.tick + RELOAD_EARLY_TICKS < p.reload_end_tick) return;
    Weapon& w = p.inventory.current_weapon_mut();
    if (static_cast<std::uint8_t>(w.type()) != p.reload_weapon || !game::weapon::is_firearm(w.type())) return;
    complete_reload_step(p, w, client_tick);
}

void GameServer::complete_reload_step(ServerPlayer& p, Weapon& w, std::uint64_t client_tick) {
    // The weapon reports a further shell by staying in its reload; the
    // server keeps the deadlines itself and clears the report.
    w.is_reloading = true;
    w.complete_reload_cycle();
    if (w.is_reloading) {
        const auto next = static_cast<std::uint64_t>(std::ceil(w.reload_timer * TICKS_PER_SECOND_F));
        p.reload_end_tick = game_state.tick + next;
        p.reload_end_client_tick = client_tick + next;
        w.is_reloading = false;
        w.reload_timer = 0.0f;
    } else {
        p.reload_end_tick = 0;
        p.reload_end_client_tick = 0;
        p.reload_weapon = 0;
    }
}

void GameServer::clear_ground_weapons() {
    for (const ServerDroppedWeapon& w : ordnance.dropped_weapons)
        if (scene.graph.is_valid_handle(w.body)) scene.graph.remove_node(w.body);
    ordnance.dropped_weapons.clear();
}

}  // namespace server
