/*
 * Keeps a curve's keys in location order and finds its value at a time. Each way of storing keys
 * restores that order, because `fetch` finds the segment by binary search. The interpolation
 * itself is in `curve_detail`, shared with the clips' packed keys so that both give the same bits.
 */
#include "foundation/animation/curve.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>

#include "foundation/visit/visit_field.hpp"

namespace quarn {
namespace {

// Looks at the location alone, so keys at one location count as equivalent and a stable sort keeps
// their order.
bool before(const CurveKeyframe& a, const CurveKeyframe& b) { return a.location < b.location; }

std::vector<CurveKeyframe>::const_iterator next_key(std::vector<CurveKeyframe>::const_iterator first,
                                                    std::vector<CurveKeyframe>::const_iterator last, float time) {
    // Finds the first key strictly after the time. With keys at 0, 1 and 2, time 1 gives the key
    // at 2, so a time exactly on a key starts that key's segment.
    return std::upper_bound(first, last, time, [](float t, const CurveKeyframe& k) { return t < k.location; });
}

}  // namespace

VisitResult CurveKeyKind::visit(std::string_view name, FieldVisitor& v) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    std::uint32_t id = std::uint32_t(type);
    QUARN_VISIT_TRY(v.value("Id", id));
    if (v.is_reading()) {
        // Checked before the cast, so that `type` only ever takes one of the three kinds.
        if (id > std::uint32_t(Type::Cubic)) return std::unexpected(FieldVisitError::unknown_id("CurveKeyKind", id));
        type = Type(id);
        // Only cubic keys store tangents. Clearing them keeps old ones out of a reused object,
        // where they would make two equal linear kinds compare unequal.
        left_tangent = right_tangent = 0.0f;
    }
    if (type == Type::Cubic) {
        QUARN_VISIT_TRY(v.value("LeftTangent", left_tangent));
        QUARN_VISIT_TRY(v.value("RightTangent", right_tangent));
    }
    return {};
}

void CurveKeyframe::describe(Describer& d) {
    d.type("CurveKeyframe");
    d.field("id", id);
    d.field("location", location);
    d.field("value", value);
    d.field("kind", kind);
}

KeyCurve::KeyCurve() : id(Uuid::new_v4()) {}

KeyCurve::KeyCurve(std::vector<CurveKeyframe> keys) : id(Uuid::new_v4()) { set_keys(std::move(keys)); }

void KeyCurve::add_key(CurveKeyframe key) {
    auto at = std::lower_bound(keys_.begin(), keys_.end(), key, before);
    keys_.insert(at, std::move(key));
}

void KeyCurve::set_keys(std::vector<CurveKeyframe> keys) {
    keys_ = std::move(keys);
    // NaN locations go last so that the order stays a strict weak ordering.
    std::stable_sort(keys_.begin(), keys_.end(), [](const CurveKeyframe& a, const CurveKeyframe& b) {
        if (std::isnan(a.location)) return false;
        if (std::isnan(b.location)) return true;
        return a.location < b.location;
    });
}

float KeyCurve::fetch(float time) const {
    if (keys_.empty()) return 0.0f;
    // Also catches NaN times.
    if (!(time > keys_.front().location)) return keys_.front().value;
    // The time is past the first key here, so `next` is at least 1 and `sample_segment` can read
    // the key before it.
    const std::size_t next = std::size_t(next_key(keys_.begin(), keys_.end(), time) - keys_.begin());
    return curve_detail::sample_segment(keys_.data(), keys_.size(), next, time);
}

float KeyCurve::fetch(float time, std::uint32_t& hint) const {
    // The hinted segment is tried first, then the one after it, then the binary search, so an
    // outdated hint costs time but does not change the value.
    return curve_detail::fetch_hinted(keys_.data(), keys_.size(), time, hint);
}

float KeyCurve::max_location() const { return keys_.empty() ? 0.0f : keys_.back().location; }

void KeyCurve::describe(Describer& d) {
    d.type("KeyCurve");
    d.field("id", id);
    d.field("name", name);
    d.field("keys", keys_, meta::Setter{[this](std::vector<CurveKeyframe> keys) { set_keys(std::move(keys)); }});
}

VisitResult KeyCurve::visit(std::string_view name, FieldVisitor& v) {
    QUARN_VISIT_TRY(visit_described(*this, name, v));
    if (v.is_reading()) {
        for (const CurveKeyframe& k : keys_) {
            if (!std::isfinite(k.location)) {
                return std::unexpected(FieldVisitError(FieldVisitErrorKind::Malformed,
                                                       fmt::format("Curve key location must be finite, got {}", k.location)));
            }
        }
        // Sorted only after the check above, because `before` does not order NaN locations
        // consistently.
        std::stable_sort(keys_.begin(), keys_.end(), before);
    }
    return {};
}

}  // namespace quarn
