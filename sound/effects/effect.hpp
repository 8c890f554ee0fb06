#pragma once
// One effect of a bus's chain: a tagged choice over the ten effect kinds,
// stored as {"Id", "0": the kind's fields}.
#include <span>
#include <string_view>
#include <variant>

#include "foundation/visit/visit_field.hpp"
#include "sound/effects/limiter.hpp"
#include "sound/effects/reverb.hpp"
#include "sound/effects/stereo_reverb.hpp"

namespace quarn_sound {

struct Effect {
    // In stored-Id order.
    using Kind = std::variant<Attenuate, Reverb, LowPassFilterEffect, HighPassFilterEffect, BandPassFilterEffect,
                              AllPassFilterEffect, LowShelfFilterEffect, HighShelfFilterEffect, LimiterEffect,
                              StereoReverb>;
    Kind kind;

    Effect() = default;
    template <class E>
        requires(!std::is_same_v<std::decay_t<E>, Effect>)
    Effect(E effect) : kind(std::move(effect)) {}

    void process(std::span<const StereoFrame> in, std::span<StereoFrame> out) {
        std::visit([&](auto& e) { e.process(in, out); }, kind);
    }

    // Whether process() would turn silence into silence, changing nothing
    // but its read and write positions: its state is exactly zero and its
    // gains finite. Kinds that cannot tell say no.
    bool at_rest() const {
        return std::visit(
            [](const auto& e) {
                if constexpr (requires { e.at_rest(); }) return e.at_rest();
                else return false;
            },
            kind);
    }
    // What processing `frames` frames of silence at rest leaves behind,
    // without the arithmetic on zeros.
    void pass_silence(std::size_t frames) {
        std::visit(
            [&](auto& e) {
                if constexpr (requires { e.pass_silence(frames); }) e.pass_silence(frames);
            },
            kind);
    }

    // Reading makes the default of the stored kind, reads its fields over it
    // and rebuilds the reverbs' lines from what was read.
    quarn::VisitResult visit(std::string_view name, quarn::FieldVisitor& v);
};

}  // namespace quarn_sound
