// The bot's side of the tick: its context, its brain's input, and what a hit
// teaches it.
#include "client/bot_brain/bot_context.hpp"
#include "client/core/game_struct.hpp"

namespace client::game_struct {

PlayerInput Game::bot_tick_input(const quarn::Graph* graph) {
    BotBrain& brain = *test_player->bot_brain;
    // The brain reads few of the rays around it in a tick: they are cast as it reads them.
    BotNearRays near_rays;
    const BotContext context =
        assemble_bot_context(*this, bot_reads_ray_facts(*this) ? graph : nullptr, brain.target_id, &near_rays);
    return brain.think(context);
}

void Game::bot_react_to_damage(PlayerId attacker, glm::vec3 attacker_position) {
    if (test_player && test_player->bot_brain) test_player->bot_brain->record_damage(attacker, attacker_position);
}

}  // namespace client::game_struct
