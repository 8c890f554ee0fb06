#pragma once
// Clip tracks: per-component key curves bound to one property of one scene
// node, and the typed values they produce.
#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/animation/curve.hpp"
#include "foundation/pool/pool_handle.hpp"
#include "foundation/reflect/describe.hpp"
#include "foundation/reflect/walk.hpp"
#include "foundation/util/uuid.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {

// What a track's curves make when sampled. UnitQuaternion reads its four
// curves as x, y, z, w and normalises; EulerRotation reads three angles in
// radians about X, Y and Z and turns them into qz * qy * qx (X first).
enum class TrackValueKind : std::uint32_t { Real, Vector2, Vector3, Vector4, UnitQuaternion, EulerRotation };

template <>
struct EnumInfo<TrackValueKind> {
    static constexpr std::string_view name = "TrackValueKind";
    static constexpr std::uint32_t count = 6;
};

std::size_t component_count(TrackValueKind kind);

// A sampled value: a real, a 2-, 3- or 4-vector or a unit quaternion.
using TrackValue = std::variant<float, glm::vec2, glm::vec3, glm::vec4, glm::quat>;

std::string_view track_value_name(const TrackValue& value);

// The type of a reflected property that a track drives.
enum class ValueType : std::uint32_t {
    Bool,
    F32,
    F64,
    U64,
    I64,
    U32,
    I32,
    U16,
    I16,
    U8,
    I8,
    Vector2,
    Vector3,
    Vector4,
    UnitQuaternion,
};

template <>
struct EnumInfo<ValueType> {
    static constexpr std::string_view name = "ValueType";
    static constexpr std::uint32_t count = 15;
};

std::string_view value_type_name(ValueType type);

// What a track writes: the node's local position, scale or rotation, or a
// reflected property named by a path such as "blend_shapes[2].weight".
struct AnimatedProperty {
    enum class Kind : std::uint32_t { Position, Scale, Rotation, Property };

    Kind kind = Kind::Position;
    std::string path;
    ValueType value_type = ValueType::F32;

    static AnimatedProperty position() { return {Kind::Position, {}, ValueType::F32}; }
    static AnimatedProperty scale() { return {Kind::Scale, {}, ValueType::F32}; }
    static AnimatedProperty rotation() { return {Kind::Rotation, {}, ValueType::F32}; }
    static AnimatedProperty property(std::string path, ValueType type) { return {Kind::Property, std::move(path), type}; }

    // Enumeration form: region {"Id"; a property also "0" {"Path", "ValueType"}}.
    VisitResult visit(std::string_view name, FieldVisitor& v);

    bool operator==(const AnimatedProperty& o) const {
        return kind == o.kind && (kind != Kind::Property || (path == o.path && value_type == o.value_type));
    }
};

// One track of a clip: a curve per component, the property it drives and
// the node it is bound to.
struct ClipTrack {
    Uuid id;
    TrackValueKind value_kind = TrackValueKind::Vector3;
    std::vector<KeyCurve> curves;
    AnimatedProperty property;
    ErasedPoolHandle target;
    // A disabled binding adds nothing to the clip's pose.
    bool enabled = true;

    // A new identifier and one empty curve (with its own new identifier) per
    // component of the kind.
    static ClipTrack make(TrackValueKind kind, AnimatedProperty property, ErasedPoolHandle target);

    // The value at a time; nothing when the curves do not fit the kind.
    std::optional<TrackValue> fetch(float time) const;
    // The same with one search hint per curve (see KeyCurve::fetch).
    std::optional<TrackValue> fetch(float time, std::span<std::uint32_t> hints) const;
    // Location of the latest last key among the curves, at least 0.
    float length() const;

    void describe(Describer& d);
    // Reading refuses a curve count that does not fit the value kind.
    VisitResult visit(std::string_view name, FieldVisitor& v);

    bool operator==(const ClipTrack&) const = default;
};

using AnimationTrack = ClipTrack;

namespace track_detail {

// The value of a kind from its components, `component(i)` giving curve i's
// sample; shared by the track and the clip's sampling copy.
template <class Component>
TrackValue make_value(TrackValueKind kind, Component&& c) {
    switch (kind) {
        case TrackValueKind::Real: return TrackValue(c(0));
        case TrackValueKind::Vector2: {
            const float x = c(0);
            return TrackValue(glm::vec2(x, c(1)));
        }
        case TrackValueKind::Vector3: {
            const float x = c(0), y = c(1);
            return TrackValue(glm::vec3(x, y, c(2)));
        }
        case TrackValueKind::Vector4: {
            const float x = c(0), y = c(1), z = c(2);
            return TrackValue(glm::vec4(x, y, z, c(3)));
        }
        case TrackValueKind::UnitQuaternion: {
            const float x = c(0), y = c(1), z = c(2);
            glm::quat q(c(3), x, y, z);
            const float len = glm::length(q);
            // Curves sampled one by one can pass near zero; keep a rotation.
            if (!(len > 1e-6f) || !std::isfinite(len)) return TrackValue(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
            return TrackValue(q / len);
        }
        case TrackValueKind::EulerRotation: {
            const glm::quat qx = glm::angleAxis(c(0), glm::vec3(1.0f, 0.0f, 0.0f));
            const glm::quat qy = glm::angleAxis(c(1), glm::vec3(0.0f, 1.0f, 0.0f));
            const glm::quat qz = glm::angleAxis(c(2), glm::vec3(0.0f, 0.0f, 1.0f));
            return TrackValue(qz * qy * qx);
        }
    }
    return TrackValue(0.0f);
}

}  // namespace track_detail

// The scene node type, which the engine defines. Tracks and layer masks name
// scene nodes by erased handles; walks report those as node handles, so that
// every copy of a scene (model instances, clones, restored pieces) rewrites
// them together with the other node handles.
class Node;

inline void walk_animated_node(ErasedPoolHandle& node, FieldWalker& w) {
    if (w.descend(typeid(PoolHandle<Node>))) w.on_handle(node, typeid(PoolHandle<Node>));
}

template <>
struct FieldWalk<ClipTrack> {
    static void walk(ClipTrack& track, FieldWalker& w) {
        if (w.descend(typeid(ClipTrack))) walk_animated_node(track.target, w);
    }
    // A track holds no inheritable values.
    static void inherit(ClipTrack&, const ClipTrack&, const InheritContext&) {}
};

}  // namespace quarn
