#pragma once
// One field description per type. A type lists its fields once:
//
//     void describe(quarn::Describer& d) {
//         d.type("quarn_impl::scene::pivot::Pivot", meta::Doc{"..."});
//         d.field("name", name_);
//         d.field("local_transform", transform_, meta::Key{"Transform"});
//         d.field("tag", tag_, meta::Setter{[this](std::string t) { set_tag(std::move(t)); }});
//         d.property("playback_time", [this] { return time(); }, [this](float t) { seek(t); });
//     }
//
// and every walk over the type goes through that list: the field-tree reader
// and writer, reflection (fields by name, get and set as dynamic values),
// the walk over inheritable values and the walk over pool handles.
// Polymorphic types derive from Reflectable and forward describe_fields to
// their describe. The field-tree key defaults to the name in PascalCase
// ("local_scale" -> "LocalScale"), the display name to its words
// ("physics2d" -> "Physics 2 D").
#include <any>
#include <concepts>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>

#include "foundation/reflect/inheritable_value.hpp"
#include "foundation/visit/field_visitor.hpp"

namespace quarn {

class Describer;
class FieldWalker;
struct InheritContext;

namespace meta {
struct Key {
    std::string_view value;
};
struct Display {
    std::string_view value;
};
struct Doc {
    std::string_view value;
};
struct ReadOnly {};
struct Min {
    double value;
};
struct Max {
    double value;
};
struct Step {
    double value;
};
// Not reflected; still stored and walked.
struct Hidden {};
// Not stored in the field tree.
struct Transient {};
// A failed read of this field is ignored and the read goes on.
struct Lenient {};
// Position in the reflected field list when it differs from the
// declaration order (fields without a rank keep their declaration index).
struct Rank {
    int value;
};
// Runs instead of a plain write when the field is set through reflection.
template <class F>
struct Setter {
    F fn;
};
template <class F>
Setter(F) -> Setter<F>;
// Type level: the name of the code package that defines the type.
struct Assembly {
    std::string_view value;
};
}  // namespace meta

struct FieldMeta {
    std::string_view name;
    std::string_view key;
    std::string_view display;
    std::string_view doc;
    bool read_only = false;
    bool hidden = false;
    bool transient = false;
    bool lenient = false;
    std::optional<double> min;
    std::optional<double> max;
    std::optional<double> step;
    std::optional<int> rank;

    std::string tree_key() const;
    std::string display_name() const;
};

struct TypeMeta {
    std::string_view name;
    std::string_view doc;
    std::string_view assembly;
};

// What reflection reads and writes for a field of type T: the value itself,
// or the wrapped value of an inheritable.
template <class T>
struct ReflectedValue {
    using type = T;
};
template <class U>
struct ReflectedValue<InheritableValue<U>> {
    using type = U;
};
template <class T>
using reflected_value_t = typename ReflectedValue<T>::type;

// Operations on a value of one static type, erased.
struct FieldOps {
    const std::type_info* type;
    const std::type_info* value_type;
    // Null when the type has no field-tree form.
    VisitResult (*visit)(void* value, std::string_view key, FieldVisitor& v);
    // Null when the value cannot be copied.
    bool (*get)(const void* value, std::any& out);
    // False (and `in` untouched) when `in` holds another type.
    bool (*set)(void* value, std::any& in);
    void (*walk)(void* value, FieldWalker& w);
    void (*inherit)(void* child, const void* parent, const InheritContext& ctx);
};

// Defined in field_ops.hpp (included at the end of this header), the
// field-tree forms in visit/visit_field.hpp and the walks in walk.hpp.
template <class T>
const FieldOps& field_ops();
template <class T>
struct FieldCodec;
template <class T>
struct FieldWalk;

struct SetterRef {
    void* fn = nullptr;
    bool (*call)(void* fn, std::any& in) = nullptr;
    explicit operator bool() const { return call != nullptr; }
};

struct FieldRef {
    void* ptr;
    const FieldOps* ops;
    SetterRef setter;
};

struct PropertyOps {
    const std::type_info* value_type;
    VisitResult (*visit)(void* ctx, std::string_view key, FieldVisitor& v);
    bool (*get)(void* ctx, std::any& out);
    bool (*set)(void* ctx, std::any& in);
};

struct PropertyRef {
    void* ctx;
    const PropertyOps* ops;
};

class Describer {
public:
    virtual ~Describer() = default;

    template <class T, class... Opts>
    void field(std::string_view name, T& member, Opts&&... opts) {
        static_assert(FieldCodec<T>::supported || (std::is_same_v<std::remove_cvref_t<Opts>, meta::Transient> || ...),
                      "a stored field needs a field-tree form; mark it meta::Transient otherwise");
        FieldMeta m;
        m.name = name;
        (apply(m, opts), ...);
        SetterRef setter;
        (bind_setter<reflected_value_t<T>>(setter, opts), ...);
        on_field(m, FieldRef{&member, &field_ops<T>(), setter});
    }

    // A value without a member of its own: read through the getter, written
    // through the setter (also when the field tree is read).
    template <class G, class S, class... Opts>
    void property(std::string_view name, G&& getter, S&& setter, Opts&&... opts) {
        using V = std::decay_t<std::invoke_result_t<G&>>;
        FieldMeta m;
        m.name = name;
        (apply(m, opts), ...);
        struct Ctx {
            std::remove_reference_t<G>* get;
            std::remove_reference_t<S>* set;
        } ctx{&getter, &setter};
        static const PropertyOps ops{
            &typeid(V),
            [](void* c, std::string_view key, FieldVisitor& v) -> VisitResult {
                auto& x = *static_cast<Ctx*>(c);
                V tmp = (*x.get)();
                const FieldOps& f = field_ops<V>();
                if (!f.visit) return std::unexpected(FieldVisitError::custom("value has no field-tree form"));
                QUARN_VISIT_TRY(f.visit(&tmp, key, v));
                if (v.is_reading()) (*x.set)(std::move(tmp));
                return {};
            },
            [](void* c, std::any& out) {
                if constexpr (std::is_copy_constructible_v<V>) {
                    out = (*static_cast<Ctx*>(c)->get)();
                    return true;
                } else {
                    return false;
                }
            },
            [](void* c, std::any& in) {
                V* p = std::any_cast<V>(&in);
                if (!p) return false;
                (*static_cast<Ctx*>(c)->set)(std::move(*p));
                return true;
            },
        };
        on_property(m, PropertyRef{&ctx, &ops});
    }

    template <class... Opts>
    void type(std::string_view name, Opts&&... opts) {
        TypeMeta t{name, {}, {}};
        (apply_type(t, opts), ...);
        on_type(t);
    }

protected:
    virtual void on_field(const FieldMeta& meta, const FieldRef& ref) = 0;
    virtual void on_property(const FieldMeta&, const PropertyRef&) {}
    virtual void on_type(const TypeMeta&) {}

private:
    static void apply(FieldMeta& m, const meta::Key& o) { m.key = o.value; }
    static void apply(FieldMeta& m, const meta::Display& o) { m.display = o.value; }
    static void apply(FieldMeta& m, const meta::Doc& o) { m.doc = o.value; }
    static void apply(FieldMeta& m, const meta::ReadOnly&) { m.read_only = true; }
    static void apply(FieldMeta& m, const meta::Min& o) { m.min = o.value; }
    static void apply(FieldMeta& m, const meta::Max& o) { m.max = o.value; }
    static void apply(FieldMeta& m, const meta::Step& o) { m.step = o.value; }
    static void apply(FieldMeta& m, const meta::Hidden&) { m.hidden = true; }
    static void apply(FieldMeta& m, const meta::Transient&) { m.transient = true; }
    static void apply(FieldMeta& m, const meta::Lenient&) { m.lenient = true; }
    static void apply(FieldMeta& m, const meta::Rank& o) { m.rank = o.value; }
    template <class F>
    static void apply(FieldMeta&, const meta::Setter<F>&) {}

    static void apply_type(TypeMeta& t, const meta::Doc& o) { t.doc = o.value; }
    static void apply_type(TypeMeta& t, const meta::Assembly& o) { t.assembly = o.value; }

    template <class V, class O>
    static void bind_setter(SetterRef&, const O&) {}
    template <class V, class F>
    static void bind_setter(SetterRef& s, const meta::Setter<F>& o) {
        s.fn = const_cast<void*>(static_cast<const void*>(&o.fn));
        s.call = [](void* fn, std::any& in) {
            V* p = std::any_cast<V>(&in);
            if (!p) return false;
            (*static_cast<const F*>(fn))(std::move(*p));
            return true;
        };
    }
};

// Interface of polymorphic described types (scene nodes, plugins, resource
// data): the concrete type forwards to its describe.
class Reflectable {
public:
    virtual ~Reflectable() = default;
    virtual void describe_fields(Describer& d) = 0;
};

// Interface of polymorphic types with a field-tree form.
class Visitable {
public:
    virtual ~Visitable() = default;
    virtual VisitResult visit(std::string_view name, FieldVisitor& v) = 0;
};

template <class T>
concept HasDescribe = requires(T& t, Describer& d) { t.describe(d); };

template <class T>
concept Described = HasDescribe<T> || std::derived_from<T, Reflectable>;

template <Described T>
void describe_object(T& obj, Describer& d) {
    if constexpr (HasDescribe<T>) obj.describe(d);
    else obj.describe_fields(d);
}

using DescribeFn = void (*)(void* obj, Describer& d);

template <Described T>
void describe_thunk(void* obj, Describer& d) {
    describe_object(*static_cast<T*>(obj), d);
}

}  // namespace quarn

#include "foundation/reflect/field_ops.hpp"
