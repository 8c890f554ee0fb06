#pragma once
// Small values every node carries: custom properties, level-of-detail
// groups, script slots and the node's instance id.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/scene/script.hpp"
#include "foundation/reflect/describe.hpp"
#include "foundation/util/fx_hash.hpp"
#include "foundation/util/uuid.hpp"

namespace quarn {

class Node;

// Variant order is the id stored in the field tree.
using PropertyValue = std::variant<PoolHandle<Node>, ErasedPoolHandle, std::string, std::int64_t, std::uint64_t,
                                   std::int32_t, std::uint32_t, std::int16_t, std::uint16_t, std::int8_t,
                                   std::uint8_t, float, double>;

template <>
struct VariantInfo<PropertyValue> {
    static constexpr std::string_view name = "PropertyValue";
};

struct Property {
    std::string name;
    PropertyValue value;

    void describe(Describer& d) {
        d.type("quarn_impl::scene::base::Property", meta::Doc{"A custom property."});
        d.field("name", name, meta::Doc{"Name of the property."});
        d.field("value", value, meta::Doc{"A value of the property."});
    }
    bool operator==(const Property&) const = default;
};

struct LevelOfDetail {
    // Normalized distances: 0 is at the camera, 1 at the far plane.
    float begin = 0.0f;
    float end = 0.0f;
    std::vector<PoolHandle<Node>> objects;

    void describe(Describer& d) {
        d.type("quarn_impl::scene::base::LevelOfDetail");
        d.field("begin", begin, meta::Doc{"Beginning of the range in which the level will be visible."});
        d.field("end", end, meta::Doc{"End of the range in which the level will be visible."});
        d.field("objects", objects, meta::Doc{"List of objects, where each object represents level of detail."});
    }
    bool operator==(const LevelOfDetail&) const = default;
};

// Levels must not overlap; nothing checks it.
struct LodGroup {
    std::vector<LevelOfDetail> levels;

    void describe(Describer& d) {
        d.type("quarn_impl::scene::base::LodGroup");
        d.field("levels", levels, meta::Doc{"Set of cascades."});
    }
    bool operator==(const LodGroup&) const = default;
};

struct ScriptRecord {
    std::optional<Script> script;
    // Set by Base::remove_script; the script processor drops marked records.
    bool should_be_deleted = false;

    ScriptRecord() { made(); }
    explicit ScriptRecord(Script s) : script(std::move(s)) { made(); }
    // Copies get a fresh, not yet run, copy of the script.
    ScriptRecord(const ScriptRecord& o)
        : script(o.script ? std::optional<Script>(o.script->clone()) : std::nullopt),
          should_be_deleted(o.should_be_deleted) {
        made();
    }
    ScriptRecord& operator=(const ScriptRecord& o) {
        if (this != &o) *this = ScriptRecord(o);
        return *this;
    }
    ScriptRecord(ScriptRecord&& o) noexcept : script(std::move(o.script)), should_be_deleted(o.should_be_deleted) {
        made();
    }
    ScriptRecord& operator=(ScriptRecord&&) noexcept = default;
    ~ScriptRecord() = default;

    // Records made so far in the process, in any graph or none: a pass that
    // found no record in a graph looks again only once this has moved.
    static std::uint64_t made_so_far() { return made_count().load(std::memory_order_relaxed); }

    // Region {"TypeUuid" (nil for an empty slot); unless nil, "ScriptData"
    // {"Data": the script's fields, "Initialized"}}. Reading makes the
    // script with the constructor of the SerializationContext in the
    // visitor's environment; `should_be_deleted` reads as false.
    VisitResult visit(std::string_view name, FieldVisitor& v);
    void describe(Describer& d) {
        d.type("quarn_impl::scene::base::ScriptRecord", meta::Doc{"A script container record."});
        d.field("script", script, meta::Transient{});
    }

private:
    static std::atomic<std::uint64_t>& made_count() {
        static std::atomic<std::uint64_t> count{0};
        return count;
    }
    static void made() { made_count().fetch_add(1, std::memory_order_relaxed); }
};

struct SceneNodeId {
    Uuid id;

    static SceneNodeId new_v4() { return {Uuid::new_v4()}; }
    // "SceneNodeId(" + hyphenated UUID + ")".
    std::string to_string() const { return "SceneNodeId(" + id.to_string() + ")"; }

    VisitResult visit(std::string_view name, FieldVisitor& v) { return v.value(name, id); }
    void describe(Describer& d) {
        d.type("quarn_impl::scene::base::SceneNodeId");
        d.field("0", id);
    }
    auto operator<=>(const SceneNodeId&) const = default;
};

inline void fx_hash(FxHasher& h, const SceneNodeId& id) { fx_hash(h, id.id); }

}  // namespace quarn

template <>
struct std::hash<quarn::SceneNodeId> {
    size_t operator()(const quarn::SceneNodeId& s) const noexcept { return std::hash<quarn::Uuid>{}(s.id); }
};
