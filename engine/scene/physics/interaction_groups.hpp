#pragma once
// Collision groups: 32-bit memberships and filter. Two groups match when
// each one's memberships share a bit with the other's filter.
#include <string>

#include "engine/scene/bit_mask.hpp"
#include "foundation/reflect/describe.hpp"

namespace quarn {

struct InteractionGroups {
    BitMask memberships = BitMask::all();
    BitMask filter = BitMask::all();

    static constexpr InteractionGroups all() { return {}; }
    static constexpr InteractionGroups of(std::uint32_t memberships, std::uint32_t filter) {
        return {BitMask{memberships}, BitMask{filter}};
    }

    constexpr bool test(const InteractionGroups& other) const {
        return memberships.intersects(other.filter) && other.memberships.intersects(filter);
    }

    void describe(Describer& d) {
        d.type("quarn_impl::scene::collider::InteractionGroups",
               meta::Doc{" Pairwise filtering using bit masks. Two groups interact when the memberships of each "
                         "share a bit with the filter of the other."});
        d.field("memberships", memberships, meta::Doc{"Groups memberships."});
        d.field("filter", filter, meta::Doc{"Groups filter."});
    }

    bool operator==(const InteractionGroups&) const = default;
};

// "BitMask(fffffff5)".
std::string debug_text(BitMask mask);
// "InteractionGroups { memberships: BitMask(...), filter: BitMask(...) }".
std::string debug_text(const InteractionGroups& groups);

}  // namespace quarn
