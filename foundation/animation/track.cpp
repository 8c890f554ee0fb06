/*
 * Samples, measures and serialises clip tracks, each a set of scalar curves that together give one
 * typed value. The value kind fixes how many curves a track needs, and component_count is the
 * single source of that number: make sizes the curves by it, fetch returns nothing on a mismatch,
 * and visit refuses such a track when reading.
 */
#include "foundation/animation/track.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>

namespace quarn {

// EulerRotation needs three curves, one per angle, although its sampled value is a quaternion.
std::size_t component_count(TrackValueKind kind) {
    switch (kind) {
        case TrackValueKind::Real: return 1;
        case TrackValueKind::Vector2: return 2;
        case TrackValueKind::Vector3: return 3;
        case TrackValueKind::Vector4: return 4;
        case TrackValueKind::UnitQuaternion: return 4;
        case TrackValueKind::EulerRotation: return 3;
    }
    // Reached only by a value outside the enumerators.
    return 0;
}

// The names follow the order of the variant's alternatives and must change with it. Euler tracks
// show up as UnitQuaternion, since they are already converted when sampled.
std::string_view track_value_name(const TrackValue& value) {
    static constexpr std::string_view names[] = {"Real", "Vector2", "Vector3", "Vector4", "UnitQuaternion"};
    return names[value.index()];
}

std::string_view value_type_name(ValueType type) {
    static constexpr std::string_view names[] = {"Bool", "F32",  "F64", "U64",     "I64",     "U32",     "I32",
                                                 "U16",  "I16",  "U8",  "I8",      "Vector2", "Vector3", "Vector4",
                                                 "UnitQuaternion"};
    // The names follow the enumerators' order; a value past the last one gives "?" instead of
    // reading beyond the array.
    const auto i = std::size_t(type);
    return i < std::size(names) ? names[i] : std::string_view("?");
}

VisitResult AnimatedProperty::visit(std::string_view name, FieldVisitor& v) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    // Starts as the current kind, so the same call serves writing and reading.
    std::uint32_t id = std::uint32_t(kind);
    QUARN_VISIT_TRY(v.value("Id", id));
    if (v.is_reading()) {
        // Checked before the cast, so kind never holds a value without an enumerator.
        if (id > std::uint32_t(Kind::Property)) return std::unexpected(FieldVisitError::unknown_id("AnimatedProperty", id));
        kind = Kind(id);
        // Drops what the object held before; the kinds without a payload would otherwise keep an
        // old path.
        path.clear();
        value_type = ValueType::F32;
    }
    if (kind != Kind::Property) return {};
    auto payload = v.enter_region("0");
    if (!payload) return std::unexpected(std::move(payload).error());
    QUARN_VISIT_TRY(v.value("Path", path));
    return visit_field(v, "ValueType", value_type);
}

ClipTrack ClipTrack::make(TrackValueKind kind, AnimatedProperty property, ErasedPoolHandle target) {
    ClipTrack t;
    t.id = Uuid::new_v4();
    t.value_kind = kind;
    t.curves.resize(component_count(kind));
    t.property = std::move(property);
    t.target = target;
    return t;
}

std::optional<TrackValue> ClipTrack::fetch(float time) const {
    // Four is the most curves a kind needs. The hints are discarded afterwards, so repeated
    // sampling gains from the other overload.
    std::uint32_t hints[4] = {};
    return fetch(time, hints);
}

std::optional<TrackValue> ClipTrack::fetch(float time, std::span<std::uint32_t> hints) const {
    // Both checks guard the indexing below; spare hints are allowed and stay untouched.
    if (curves.size() != component_count(value_kind) || hints.size() < curves.size()) return std::nullopt;
    return track_detail::make_value(value_kind, [&](std::size_t i) { return curves[i].fetch(time, hints[i]); });
}

float ClipTrack::length() const {
    // Starting from 0 covers a track without curves and one whose keys all lie at negative times.
    float end = 0.0f;
    for (const KeyCurve& curve : curves) end = std::max(end, curve.max_location());
    return end;
}

void ClipTrack::describe(Describer& d) {
    d.type("ClipTrack");
    d.field("id", id);
    d.field("value_kind", value_kind);
    d.field("curves", curves);
    d.field("property", property);
    d.field("target", target);
    d.field("enabled", enabled);
}

VisitResult ClipTrack::visit(std::string_view name, FieldVisitor& v) {
    QUARN_VISIT_TRY(visit_described(*this, name, v));
    // Checked after all fields are in, as it compares two of them: a Vector3 track with two curves
    // is refused. The track already holds the read data by then.
    if (v.is_reading() && curves.size() != component_count(value_kind)) {
        return std::unexpected(FieldVisitError(
            FieldVisitErrorKind::Malformed,
            fmt::format("Track {} holds {} curves, its value kind needs {}", id.to_string(), curves.size(),
                        component_count(value_kind))));
    }
    return {};
}

}  // namespace quarn
