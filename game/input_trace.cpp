/*
 * Keeps the result of the first environment lookup, so later changes to the variable have no
 * effect.
 */
#include "game/input_trace.hpp"

#include <cstdlib>
#include <string_view>

namespace game {

bool input_trace_enabled() {
    static const bool enabled = [] {
        const char* v = std::getenv("TARVEX_INPUT_TRACE");
        return v && std::string_view(v) == "1";
    }();
    return enabled;
}

}  // namespace game
