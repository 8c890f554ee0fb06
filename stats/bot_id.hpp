#pragma once
// The client-id prefix that marks a bot player: ranks keep bots apart, the
// population generator gives it to its bots.
#include <string>
#include <string_view>

namespace stats {

inline constexpr std::string_view BOT_CLIENT_ID_PREFIX = "b07b07b0b07b07b0";

// The prefix as the database's LIKE pattern.
inline std::string bot_client_id_pattern() { return std::string(BOT_CLIENT_ID_PREFIX) + "%"; }

// Exactly the prefix, case kept: the rank's choice of population.
inline bool is_bot_client_id(std::string_view client_id) { return client_id.starts_with(BOT_CLIENT_ID_PREFIX); }

}  // namespace stats
