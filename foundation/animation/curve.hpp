#pragma once
// Key curves: ordered keys of one real value over time, each key with its
// own interpolation towards the next. Tracks hold one curve per component.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/reflect/describe.hpp"
#include "foundation/util/uuid.hpp"
#include "foundation/visit/field_visitor.hpp"

namespace quarn {

// How a key leads to the next one. Cubic keys carry tangents in value units
// per second, in the glTF sense: the left (in) tangent applies when the key
// ends a segment, the right (out) tangent when it starts one.
struct CurveKeyKind {
    enum class Type : std::uint32_t { Constant, Linear, Cubic };

    Type type = Type::Linear;
    float left_tangent = 0.0f;
    float right_tangent = 0.0f;

    static CurveKeyKind constant() { return {Type::Constant, 0.0f, 0.0f}; }
    static CurveKeyKind linear() { return {Type::Linear, 0.0f, 0.0f}; }
    static CurveKeyKind cubic(float left_tangent, float right_tangent) { return {Type::Cubic, left_tangent, right_tangent}; }

    // Region {"Id" u32: 0 constant, 1 linear, 2 cubic; cubic also
    // "LeftTangent", "RightTangent"}.
    VisitResult visit(std::string_view name, FieldVisitor& v);

    bool operator==(const CurveKeyKind&) const = default;
};

struct CurveKeyframe {
    Uuid id;
    // Seconds.
    float location = 0.0f;
    float value = 0.0f;
    CurveKeyKind kind;

    static CurveKeyframe make(float location, float value, CurveKeyKind kind) {
        return {Uuid::new_v4(), location, value, kind};
    }

    void describe(Describer& d);
    bool operator==(const CurveKeyframe&) const = default;
};

class KeyCurve {
public:
    // A new random identifier, no name, no keys.
    KeyCurve();
    explicit KeyCurve(std::vector<CurveKeyframe> keys);

    Uuid id;
    std::string name;

    // Keys in location order.
    const std::vector<CurveKeyframe>& keys() const { return keys_; }
    // Inserts in location order, before keys of the same location.
    void add_key(CurveKeyframe key);
    // Replaces every key; the list is sorted by location (stable).
    void set_keys(std::vector<CurveKeyframe> keys);
    void clear() { keys_.clear(); }

    // The value at a time: before the first key its value, after the last key
    // its value, 0 for a curve without keys; a NaN time gives the first value.
    float fetch(float time) const;
    // The same, looking for the segment first where `hint` says the last
    // fetch found it, and leaving the segment found there; for a caller that
    // samples the curve again at a nearby time.
    float fetch(float time, std::uint32_t& hint) const;
    // Location of the last key, 0 without keys.
    float max_location() const;

    void describe(Describer& d);
    // Reading refuses keys at non-finite locations and sorts the keys.
    VisitResult visit(std::string_view name, FieldVisitor& v);

    bool operator==(const KeyCurve&) const = default;

private:
    std::vector<CurveKeyframe> keys_;
};

namespace curve_detail {

// A key without its identifier, for copies made only to be sampled.
struct SampledKey {
    float location = 0.0f;
    float value = 0.0f;
    CurveKeyKind kind;
};

// The segment ending at keys[next] at `time`; keys[n] past the end gives
// the last value. Written once for both key types, so that a sampling copy
// gives the curve's own bits.
template <class Key>
float sample_segment(const Key* keys, std::size_t n, std::size_t next, float time) {
    if (next == n) return keys[n - 1].value;
    const Key& a = keys[next - 1];
    const Key& b = keys[next];
    const float span = b.location - a.location;
    if (!(span > 0.0f)) return b.value;
    const float s = (time - a.location) / span;
    switch (a.kind.type) {
        case CurveKeyKind::Type::Constant:
            return a.value;
        case CurveKeyKind::Type::Linear:
            return a.value + (b.value - a.value) * s;
        case CurveKeyKind::Type::Cubic: {
            // Hermite segment; the end key's in-tangent counts only when it
            // is cubic itself.
            const float m0 = a.kind.right_tangent;
            const float m1 = b.kind.type == CurveKeyKind::Type::Cubic ? b.kind.left_tangent : 0.0f;
            const float s2 = s * s;
            const float s3 = s2 * s;
            const float h00 = 2.0f * s3 - 3.0f * s2 + 1.0f;
            const float h10 = s3 - 2.0f * s2 + s;
            const float h01 = -2.0f * s3 + 3.0f * s2;
            const float h11 = s3 - s2;
            return h00 * a.value + h10 * span * m0 + h01 * b.value + h11 * span * m1;
        }
    }
    return a.value;
}

// KeyCurve::fetch with a hint, over `n` keys in location order.
template <class Key>
float fetch_hinted(const Key* keys, std::size_t n, float time, std::uint32_t& hint) {
    if (n == 0) return 0.0f;
    if (!(time > keys[0].location)) return keys[0].value;
    // `next` is the first key after `time`, as the search gives it. The
    // check needs ordered locations, which a NaN key at the end breaks.
    const auto fits = [&](std::size_t next) {
        return next >= 1 && next <= n && !(time < keys[next - 1].location) && (next == n || time < keys[next].location);
    };
    std::size_t next = hint;
    if (std::isnan(keys[n - 1].location) || (!fits(next) && !fits(++next)))
        next = std::size_t(std::upper_bound(keys, keys + n, time, [](float t, const Key& k) { return t < k.location; }) -
                           keys);
    hint = std::uint32_t(next);
    return sample_segment(keys, n, next, time);
}

}  // namespace curve_detail

// Names the FBX conversion uses for the same types.
using TrackCurve = KeyCurve;
using TrackKey = CurveKeyframe;

}  // namespace quarn
