#pragma once
// Names of JSON value kinds for reader error texts.
#include <nlohmann/json_fwd.hpp>

#include <string>

namespace game {

// "null", "boolean `true`", "integer `3`", "floating point `1.5`",
// "string \"x\"", "sequence", "map".
std::string json_kind(const nlohmann::json& j);

}  // namespace game
