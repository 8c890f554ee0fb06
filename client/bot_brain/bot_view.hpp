/*
 * Everything here reads a BotContext and changes nothing in it. The player helpers work from the
 * optional remote_players table and give an empty or null answer when it is absent, while the
 * probe helpers take near_rays when present and otherwise the arrays stored in the context. The
 * pointers handed out point into the context's own table, so they last only as long as that table
 * stays unchanged.
 */
#pragma once
// The brain's read access to its context: remote players in id order (so a
// brain's walks repeat whatever the table's hashing), probes and sight.
#include <algorithm>
#include <optional>
#include <vector>

#include <glm/vec3.hpp>

#include "client/bot_brain/bot_context.hpp"
#include "game/protocol/snapshot.hpp"

namespace client::bot_view {

using game::protocol::messages::NetworkPlayer;

// Sorting by id also fixes the order of float sums and of log lines made from this list.
inline std::vector<const NetworkPlayer*> remotes_by_id(const BotContext& ctx) {
    std::vector<const NetworkPlayer*> out;
    if (!ctx.remote_players) return out;
    out.reserve(ctx.remote_players->size());
    for (const auto& [id, p] : *ctx.remote_players) out.push_back(&p);
    std::sort(out.begin(), out.end(), [](const NetworkPlayer* a, const NetworkPlayer* b) { return a->id < b->id; });
    return out;
}

inline const NetworkPlayer* remote(const BotContext& ctx, game::PlayerId id) {
    if (!ctx.remote_players) return nullptr;
    const auto it = ctx.remote_players->find(id);
    return it == ctx.remote_players->end() ? nullptr : &it->second;
}

inline bool is_enemy_team(const BotContext& ctx, game::Team team) {
    return team != ctx.team && team != game::Team::Spectator;
}

inline bool visible(const BotContext& ctx, game::PlayerId id) {
    const auto it = ctx.visible_players.find(id);
    return it != ctx.visible_players.end() && it->second;
}

// The mask wraps k into the 16 slots, so 18 reads slot 2 and -2 reads slot 14.
inline std::optional<float> probe(const BotContext& ctx, int k) {
    const std::size_t i = std::size_t(k & 15);
    return ctx.near_rays ? ctx.near_rays->probe(i) : ctx.probe_distances[i];
}
inline bool danger(const BotContext& ctx, int k) {
    const std::size_t i = std::size_t(k & 15);
    return ctx.near_rays ? ctx.near_rays->danger(i) : ctx.danger_flags[i];
}
inline bool in_bomb_zone(const BotContext& ctx) {
    return ctx.near_rays ? ctx.near_rays->in_bomb_zone() : ctx.in_bomb_zone;
}
inline float probe_or(const BotContext& ctx, int k, float absent) { return probe(ctx, k).value_or(absent); }

inline glm::vec3 eye(const BotContext& ctx) {
    return ctx.alive ? glm::vec3(ctx.position) + glm::vec3(0.0f, 1.7f, 0.0f) : glm::vec3(ctx.position);
}

}  // namespace client::bot_view
