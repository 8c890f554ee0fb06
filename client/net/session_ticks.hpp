#pragma once
// What the client keeps of one server session's ticks and per-player
// records, forgotten when another session begins: another session's ticks,
// newer than anything a fresh one sends, would make every snapshot of the
// new one look stale.

namespace client::game_struct {

class Game;

void forget_session_ticks(Game& game);

}  // namespace client::game_struct
