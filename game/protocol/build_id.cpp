#include "game/protocol/build_id.hpp"

#include <fmt/core.h>

// Written into the build tree by build_id_generate.cmake; rewritten only when
// the identifier changes, so an unchanged identifier rebuilds nothing.
#include "tarvex_build_id.hpp"

namespace game::protocol {

static_assert(sizeof(TARVEX_BUILD_ID) == 13, "the build identifier is 12 characters");

std::string_view build_id() { return TARVEX_BUILD_ID; }

std::string version_mismatch_reason(std::string_view server_id, std::string_view client_id) {
    return fmt::format("Version mismatch: server {}, you have {}. Please download the new version.", server_id,
                       client_id);
}

}  // namespace game::protocol
