// Who helped a kill: per-victim damage ledgers, filled as damage is dealt
// and consumed at the death, and the flash states that name a flash
// assister.
#include <algorithm>
#include <cmath>
#include <map>

#include "game/time_units.hpp"
#include "server/game_server.hpp"

namespace server {
namespace {

constexpr float KILLER_SCORE = 1.0f;
constexpr float FLASH_ASSIST_SCORE = 0.5f;
constexpr float FLASH_ASSIST_MIN_INTENSITY = 0.3f;

void count_up(std::uint8_t& counter) {
    if (counter < 255) ++counter;
}

}  // namespace

void GameServer::record_assist_damage_event(PlayerId victim, PlayerId attacker, float damage) {
    if (attacker == victim || game_state.players.empty()) return;
    const auto* v = game_state.get_player(victim);
    if (!v || !v->is_alive) return;
    const float health = v->health;
    const float counted = std::max(0.0f, std::isnan(damage) ? health : std::min(damage, health));
    if (!(counted > 0.0f)) return;
    combat.damage[victim].push_back(DamageEvent{attacker, counted, game_state.get_player_team(attacker)});
}

GameServer::AssistResult GameServer::resolve_assists_on_death(PlayerId victim, PlayerId killer) {
    AssistResult result;
    const game::Team victim_team = game_state.get_player_team(victim);
    std::vector<DamageEvent> ledger;
    if (auto it = combat.damage.find(victim); it != combat.damage.end()) {
        ledger = std::move(it->second);
        combat.damage.erase(it);
    }
    std::map<PlayerId, float> per_attacker;
    float total = 0.0f;
    for (const DamageEvent& e : ledger) {
        if (e.attacker_team == victim_team) continue;
        per_attacker[e.attacker] += e.damage;
        total += e.damage;
    }
    if (total > 0.0f) {
        for (const auto& [attacker, sum] : per_attacker) {
            if (attacker == killer) continue;
            const float share = sum / total;
            result.assists.emplace_back(attacker, share);
            if (auto* a = game_state.get_player(attacker)) {
                count_up(a->assists);
                a->score += share;
            }
        }
    }
    if (killer != victim) {
        if (auto* k = game_state.get_player(killer)) k->score += KILLER_SCORE;
    }
    // Without a killer of its own (falls, slays, disconnects, self-kills)
    // the "killer's teammate" would be the victim's.
    const auto flash = killer == victim ? combat.flashes.end() : combat.flashes.find(victim);
    if (flash != combat.flashes.end()) {
        const FlashState& f = flash->second;
        if (f.flasher != killer && f.remaining > 0.0f && !(f.intensity < FLASH_ASSIST_MIN_INTENSITY)) {
            const auto* k = game_state.get_player(killer);
            auto* flasher = game_state.get_player(f.flasher);
            if (k && flasher && k->team == flasher->team) {
                count_up(flasher->flash_assists);
                flasher->score += FLASH_ASSIST_SCORE;
                result.flash_assister = f.flasher;
            }
        }
    }
    return result;
}

void GameServer::clear_assist_state_for(PlayerId player) {
    combat.damage.erase(player);
    combat.flashes.erase(player);
    if (auto* p = game_state.get_player(player)) {
        p->tinnitus_level = 0.0f;
        p->flash_peak = 0.0f;
        p->flash_duration_remaining = 0.0f;
        p->reload_end_tick = game::Tick{0};
    }
    if (auto sp = server_players.find(player); sp != server_players.end()) {
        sp->second.reload_end_tick = 0;
        sp->second.reload_weapon = 0;
    }
}

void GameServer::clear_all_assist_state() {
    combat.damage.clear();
    combat.flashes.clear();
    for (auto& [id, p] : game_state.players) {
        p.tinnitus_level = 0.0f;
        p.flash_peak = 0.0f;
        p.flash_duration_remaining = 0.0f;
        p.reload_end_tick = game::Tick{0};
    }
    for (auto& [id, sp] : server_players) {
        sp.reload_end_tick = 0;
        sp.reload_weapon = 0;
    }
}

void GameServer::purge_attacker_from_ledgers(PlayerId player) {
    for (auto it = combat.damage.begin(); it != combat.damage.end();) {
        std::erase_if(it->second, [&](const DamageEvent& e) { return e.attacker == player; });
        it = it->second.empty() ? combat.damage.erase(it) : std::next(it);
    }
}

void GameServer::age_flash_records() {
    for (auto it = combat.flashes.begin(); it != combat.flashes.end();) {
        it->second.remaining -= game::time_units::TICK_DT;
        it = it->second.remaining <= 0.0f ? combat.flashes.erase(it) : std::next(it);
    }
}

}  // namespace server
