// The start of every round: casual teams rebalanced, the round counter into
// the buy phase, the world cleared, every team player respawned and
// re-equipped, the bomb handed out, broken glass restored and the round
// announced.
#include <algorithm>
#include <cmath>

#include "engine/scene/graph/graph.hpp"
#include "foundation/log/log.hpp"
#include "server/game_server.hpp"

namespace server {

namespace {

// Builds each new round in a fixed order, since later steps depend on earlier ones. Teams are
// balanced first, so that spawn points match the final sides, and survival is read from
// died_this_round before that flag is cleared. Players are then revived in the game-state table
// and, where they have one, in their server-player record. The bomb carrier is picked once
// everybody is alive, inventories go out after that, and the RoundStarted message with the
// collected spawns closes the sequence.
constexpr std::string_view LOG_ROUND_START_MATCH_FLOW = "server::match_flow";
constexpr std::string_view LOG_ROUND_START_MODES = "server::modes";
// A swap must narrow the gap by more than this, which stops players being moved for a negligible
// gain.
constexpr float SWAP_GAIN_NEEDED = 0.5f;
// Ten points of score weigh as much as one point of skill: skill 1.0 with score 15 gives 2.5.
constexpr float SCORE_WEIGHT = 0.1f;
constexpr float NO_CLIENT_SKILL = 1.0f;

namespace msg = game::protocol::messages;
using game::Team;
using game::weapon::Weapon;
using game::weapon::WeaponSlot;
using game::weapon::WeaponType;

struct BalanceEntry {
    PlayerId player;
    float weight = 0.0f;
};

// An empty slot stays empty, so a survivor gains ammunition but no new weapon.
void refill(std::optional<Weapon>& weapon) {
    if (!weapon) return;
    weapon->ammo = weapon->def().magazine_size;
    weapon->reserve = weapon->def().reserve_ammo;
    weapon->chamber_loaded = true;
}

// A survivor keeps what it carries, loaded again; everyone else starts over
// with the pistol. The knife is never touched.
void re_equip(game::weapon::WeaponInventory& inv, bool survived) {
    WeaponSlot slot = WeaponSlot::Pistol;
    if (survived) {
        refill(inv.pistol);
        refill(inv.primary);
        refill(inv.offhand);
        // Picks the best weapon actually carried, with the knife as the last resort.
        slot = inv.primary ? WeaponSlot::Primary : inv.pistol ? WeaponSlot::Pistol : WeaponSlot::Knife;
    } else {
        inv.pistol = Weapon(WeaponType::Pistol);
        inv.primary.reset();
        inv.offhand.reset();
        inv.offhand_held = false;
        inv.utility.clear();
    }
    // Only a real change of slot costs switch time; a player already holding the right weapon can
    // use it without a new delay.
    if (inv.current_slot != slot) {
        inv.current_slot = slot;
        Weapon* equipped = inv.slot_weapon(slot);
        equipped->switch_cooldown = equipped->def().switch_time;
    }
    inv.previous_slot.reset();
    // Survivors lose the bomb too, because the carrier is chosen afresh after everyone has been
    // re-equipped.
    inv.remove_bomb();
}

}  // namespace

// Only proposes moves and changes nothing. Equal teams may trade one pair to even out their
// strength, a difference of one is left alone, and a larger one moves players across from the
// bigger team.
std::vector<BalanceMove> GameServer::compute_casual_balance_moves() const {
    std::vector<BalanceEntry> red;
    std::vector<BalanceEntry> blue;
    float red_sum = 0.0f;
    float blue_sum = 0.0f;
    for (const auto& [id, p] : game_state.players) {
        if (p.team != Team::Red && p.team != Team::Blue) continue;
        // A player without a client entry counts with a skill of 1.0, so they still weigh in the
        // sums.
        const auto c = clients.find(id);
        const float weight = (c != clients.end() ? c->second.skill : NO_CLIENT_SKILL) + SCORE_WEIGHT * p.score;
        (p.team == Team::Red ? red : blue).push_back(BalanceEntry{id, weight});
        (p.team == Team::Red ? red_sum : blue_sum) += weight;
    }

    std::vector<BalanceMove> moves;
    // Signed, so that a larger blue team gives a negative number: 2 against 5 is -3, not a wrapped
    // unsigned value.
    const auto d = static_cast<std::int64_t>(red.size()) - static_cast<std::int64_t>(blue.size());
    if (d == 0) {
        if (red.empty()) return moves;
        const float imbalance = std::abs(red_sum - blue_sum);
        std::optional<std::pair<PlayerId, PlayerId>> best;
        float best_gain = SWAP_GAIN_NEEDED;
        for (const auto& r : red) {
            for (const auto& b : blue) {
                // How much the gap between the sums shrinks if r and b trade places. With sums of
                // 10 and 6, trading a 4 for a 2 makes both 8, a gain of 4. An exchange that widens
                // the gap gives a negative gain and is never chosen.
                const float gain = imbalance - std::abs((red_sum - r.weight + b.weight) - (blue_sum - b.weight + r.weight));
                if (gain > best_gain) {
                    best_gain = gain;
                    best = std::make_pair(r.player, b.player);
                }
            }
        }
        // Two moves that belong together: applying just one would leave the teams uneven.
        if (best) moves = {BalanceMove{best->first, Team::Blue}, BalanceMove{best->second, Team::Red}};
        return moves;
    }
    if (d == 1 || d == -1) return moves;

    const auto& larger = d > 0 ? red : blue;
    const Team target = d > 0 ? Team::Blue : Team::Red;
    struct Candidate {
        PlayerId player;
        std::uint8_t kills = 0;
        quarn::Instant connected_at;
    };
    std::vector<Candidate> candidates;
    for (const auto& e : larger) {
        const auto c = clients.find(e.player);
        candidates.push_back(Candidate{e.player, game_state.get_player(e.player)->kills,
                                       c != clients.end() ? c->second.connected_at : quarn::Instant{}});
    }
    // Fewest kills go first, and among equals the latest to connect, so long-standing players tend
    // to stay where they are.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.kills != b.kills) return a.kills < b.kills;
        return a.connected_at > b.connected_at;
    });
    // Each move narrows the difference by two, so half of it is enough: 6 against 2 moves two
    // players for 4 each, and 5 against 2 moves one for 4 against 3.
    const auto n = std::min<std::size_t>(static_cast<std::size_t>(std::abs(d) / 2), candidates.size());
    for (std::size_t i = 0; i < n; ++i) moves.push_back(BalanceMove{candidates[i].player, target});
    return moves;
}

void GameServer::initialize_new_round_and_spawn_players() {
    // 1. Casual teams are balanced before anyone respawns.
    if (match.rules.mode == game::GameMode::Casual) {
        const auto moves = compute_casual_balance_moves();
        if (!moves.empty()) {
            quarn::log::info(LOG_ROUND_START_MODES, "Casual auto-balance: applying {} moves", moves.size());
            for (const auto& move : moves) {
                // Copied before the team change, so the chat line does not depend on the player's
                // entry afterwards.
                const std::string name = game_state.get_player(move.player)->name;
                const auto team = game::player::name(move.team);
                apply_team_change(move.player, move.team);
                send_server_chat_to_player(move.player, fmt::format("You have been auto-balanced to the {} team.", team));
                send_server_chat_to_all(fmt::format("Auto-balance: {} moved to {}.", name, team));
            }
            // Lifts the cooldown for everyone, not just the players who were moved, and only when
            // a move took place.
            team_switch_cooldowns.clear();
        }
    }

    // 2. Round counter and phase.
    if (match.round_number == ~std::uint32_t{0}) quarn::stop("round_number overflow");
    match.round_number += 1;
    match.phase = RoundState::BuyPhase;
    match.phase_timer = match.rules.buy_secs;
    stats_maybe_open_match();
    quarn::log::info(LOG_ROUND_START_MATCH_FLOW, "Round {} - Buy phase ({}s)", match.round_number, match.rules.buy_secs);

    // 3. The bomb starts over; its carrier is settled below.
    ordnance.bomb = msg::BombState{};
    ordnance.plant_lock.reset();
    ordnance.defuse_lock.reset();

    // 4. World clean-up: nothing of the last round stays in the world.
    clear_round_ordnance();
    round_purchases.clear();
    reset_stashed_economy(std::nullopt, false);
    clear_ground_weapons();

    // 5.
    clear_all_assist_state();

    // 6. Respawn in the game-state table.
    struct Snapshot {
        PlayerId player;
        Team team;
        bool survived;
    };
    std::vector<Snapshot> snapshot;
    for (auto& [id, p] : game_state.players) {
        // Taken after balancing, so it holds the new team. Survival comes from died_this_round and
        // not from is_alive, which is overwritten on the next line.
        snapshot.push_back(Snapshot{id, p.team, !p.died_this_round});
        p.is_alive = false;
    }
    ServerMessage::RoundStarted started{game::Tick{game_state.tick}, match.round_number, {}};
    for (const auto& s : snapshot) {
        // Spectators were marked dead above and stay so: they get no spawn and do not appear in
        // the message.
        if (s.team != Team::Red && s.team != Team::Blue) continue;
        const SpawnPoint spawn = pick_spawn(s.team);
        auto& p = *game_state.get_player(s.player);
        p.position = spawn.position;
        p.health = 100.0f;
        p.is_alive = true;
        p.last_killer_id.reset();
        p.last_kill_type = msg::KillType::Unknown{};
        started.spawns.emplace_back(s.player, spawn.position, spawn.yaw);

        // 7. Respawn in the server-player record.
        auto sp = server_players.find(s.player);
        // A player known only to the game-state table is still revived and announced, but has no
        // inventory to equip.
        if (sp == server_players.end()) continue;
        auto& state = sp->second.state;
        state.position = spawn.position;
        state.velocity = game::WorldVec{};
        state.yaw = spawn.yaw;
        state.health = game::Hp(100.0f);
        state.is_alive = true;
        state.was_grounded = false;
        re_equip(sp->second.inventory, s.survived);
        // Carries over money that was changed only in the table, such as the half-time reset.
        sp->second.inventory.money = p.money;
    }

    // 8.
    for (auto& [id, p] : game_state.players) p.died_this_round = false;

    // 9.
    assign_round_bomb_carrier();

    // 10.
    std::vector<PlayerId> equipped;
    // The carrier is settled by now, so each client is sent its inventory after that choice. Ids
    // are copied first to avoid iterating the map while broadcasting.
    for (const auto& [id, sp] : server_players) equipped.push_back(id);
    for (PlayerId id : equipped) broadcast_inventory_update(id);

    // 11. Only panes whose collider is gone get a new one.
    for (auto& pane : glass.panes) {
        if (!scene.graph.is_valid_handle(pane.collider_handle.transmute<quarn::Node>())) {
            game::glass::rebuild_pane_collider(scene, pane);
        }
        // Set for every pane, including those whose collider was still valid.
        pane.alive = true;
    }

    // 12.
    broadcast_message_with_reliability(ServerMessage(std::move(started)));
}

// Clears one player's leftovers without touching the others, and is harmless when the player has
// no cook or purchase entry.
void GameServer::reset_player_round_state(PlayerId player) {
    ordnance.cooks.erase(player);
    round_purchases.erase(player);
    clear_assist_state_for(player);
}

}  // namespace server
