/*
 * Formats masks as eight hex digits, zero-padded, so a mask of 5 gives BitMask(00000005).
 */
#include "engine/scene/physics/interaction_groups.hpp"

#include <fmt/core.h>

namespace quarn {

std::string debug_text(BitMask mask) { return fmt::format("BitMask({:08x})", mask.bits); }

// Doubled braces print as single ones.
std::string debug_text(const InteractionGroups& groups) {
    return fmt::format("InteractionGroups {{ memberships: {}, filter: {} }}", debug_text(groups.memberships),
                       debug_text(groups.filter));
}

}  // namespace quarn
