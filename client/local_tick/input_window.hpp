#pragma once
// The window of the last input frames, as the connection sends it.

namespace client::game_struct {
class Game;
}

namespace client::input_window {

// Sends the recorded frames (an observer sends an empty batch). A bot that
// nobody watches runs several ticks an engine step and sends their window
// once, after the step's last tick, in one datagram instead of one a tick.
void send(game_struct::Game& game);

// Whether each tick sends its window itself; false where the step sends it.
bool sent_every_tick(const game_struct::Game& game);

}  // namespace client::input_window
