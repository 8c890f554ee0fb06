#include "client/bot_brain/bot_context.hpp"

#include "client/core/game_struct.hpp"

namespace client {

BotContext assemble_bot_context(game_struct::Game& game, const quarn::Graph*, std::optional<game::PlayerId>) {
    BotContext context;
    context.remote_players = &game.remote_players;
    return context;
}

}  // namespace client
