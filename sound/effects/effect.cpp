/*
 * Stores an effect as its variant index under "Id" and its fields under "0"; on reading, the
 * alternative is made before its fields are filled.
 */
#include "sound/effects/effect.hpp"

namespace quarn_sound {

namespace {

template <std::size_t... I>
void emplace_default(Effect::Kind& kind, std::size_t index, std::index_sequence<I...>) {
    ((index == I ? (void)kind.emplace<I>() : void()), ...);
}

}  // namespace

quarn::VisitResult Effect::visit(std::string_view name, quarn::FieldVisitor& v) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    std::uint32_t id = std::uint32_t(kind.index());
    QUARN_VISIT_TRY(v.value("Id", id));
    if (v.is_reading()) {
        // Without this test, an index past the last alternative would match nothing in the fold
        // and leave the old effect in place.
        if (id >= std::variant_size_v<Kind>) return std::unexpected(quarn::FieldVisitError::unknown_id("Effect", id));
        emplace_default(kind, id, std::make_index_sequence<std::variant_size_v<Kind>>{});
    }
    return std::visit(
        [&](auto& effect) -> quarn::VisitResult {
            QUARN_VISIT_TRY(quarn::visit_field(v, "0", effect));
            using E = std::decay_t<decltype(effect)>;
            // Comes after the fields are read, so that rebuild sees the stored values and not the
            // defaults.
            if constexpr (std::is_same_v<E, Reverb> || std::is_same_v<E, StereoReverb>)
                if (v.is_reading()) effect.rebuild();
            return {};
        },
        kind);
}

}  // namespace quarn_sound
