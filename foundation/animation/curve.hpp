#pragma once
// Key curves: ordered keys of one real value over time, each key with its
// own interpolation towards the next. Tracks hold one curve per component.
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
    float sample(std::size_t next, float time) const;

    std::vector<CurveKeyframe> keys_;
};

// Names the FBX conversion uses for the same types.
using TrackCurve = KeyCurve;
using TrackKey = CurveKeyframe;

}  // namespace quarn
