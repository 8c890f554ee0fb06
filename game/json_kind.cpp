/*
 * Picks the wording from a JSON value's stored type and adds the value itself for booleans,
 * numbers and strings.
 */
#include "game/json_kind.hpp"

#include <fmt/core.h>

#include <nlohmann/json.hpp>

namespace game {

std::string json_kind(const nlohmann::json& j) {
    switch (j.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", j.get<bool>());
        case nlohmann::json::value_t::number_integer: return fmt::format("integer `{}`", j.get<std::int64_t>());
        // The parser stores non-negative integers as unsigned, so 3 lands here and -3 above.
        // Reading as unsigned keeps values beyond the int64 range intact.
        case nlohmann::json::value_t::number_unsigned: return fmt::format("integer `{}`", j.get<std::uint64_t>());
        case nlohmann::json::value_t::number_float: return fmt::format("floating point `{}`", j.get<double>());
        case nlohmann::json::value_t::string: return fmt::format("string \"{}\"", j.get_ref<const std::string&>());
        case nlohmann::json::value_t::array: return "sequence";
        case nlohmann::json::value_t::object: return "map";
        // Binary and discarded values end here.
        default: return "value";
    }
}

}  // namespace game
