/*
 * Formats player ids as text in two forms.
 */
#include "game/player_id.hpp"

namespace game::player_id {

std::string to_string(PlayerId id) {
    if (id.is_unknown()) return "#?";
    return fmt::format("#{}", id.value);
}

// The unknown id has no special form here: PlayerId(4294967295).
std::string debug_string(PlayerId id) { return fmt::format("PlayerId({})", id.value); }

}  // namespace game::player_id
