#pragma once
// The sentence that announces a ban (or the player a match was voided for).
#include <string>
#include <string_view>

#include "game/protocol/snapshot_enums.hpp"

namespace client {

std::string ban_sentence(std::string_view name, game::protocol::messages::BanAnnounceReason reason);

}  // namespace client
