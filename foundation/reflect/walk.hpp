#pragma once
// Walks over the contents of described values: every InheritableValue and
// every pool handle, however deeply nested (fields of described types,
// wrapped values, list elements, optionals, variants, the values of maps,
// the live objects of object pools). Used to mark values
// changed or unchanged, to let unchanged values follow a model, and to remap
// handles after copies.
#include <optional>
#include <span>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <variant>
#include <vector>

#include "foundation/math/color.hpp"
#include "foundation/pool/object_pool.hpp"
#include "foundation/pool/pool_handle.hpp"
#include "foundation/reflect/describe.hpp"
#include "foundation/reflect/type_kinds.hpp"
#include "foundation/util/uuid.hpp"

namespace quarn {

class FieldWalker {
public:
    virtual ~FieldWalker() = default;
    // False keeps the walk out of values of this type.
    virtual bool descend(const std::type_info&) { return true; }
    virtual void on_inheritable(InheritableFlags&, const std::type_info& /*value_type*/) {}
    // After the walk through the inheritable's value.
    virtual void on_inheritable_end(InheritableFlags&) {}
    // `handle_type` is the handle's own type: PoolHandle<T> or
    // ErasedPoolHandle (T may be incomplete).
    virtual void on_handle(ErasedPoolHandle&, const std::type_info& /*handle_type*/) {}
};

struct InheritContext {
    // Types whose values are not descended into.
    std::span<const std::type_index> ignored;

    bool is_ignored(const std::type_info& t) const {
        for (const auto& i : ignored)
            if (i == std::type_index(t)) return true;
        return false;
    }
};

namespace walk_detail {

using namespace type_kinds;

// Values that cannot hold an inheritable or a handle.
template <class T>
constexpr bool is_leaf = std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, std::string> ||
                         std::is_same_v<T, Uuid> || std::is_same_v<T, Color> || std::is_same_v<T, std::monostate>;

void walk_described(void* obj, DescribeFn describe, FieldWalker& w);
void inherit_described(void* child, const void* parent, DescribeFn describe, const InheritContext& ctx);

}  // namespace walk_detail

template <class T>
struct FieldWalk {
    static void walk(T& x, FieldWalker& w) {
        using namespace walk_detail;
        if constexpr (is_leaf<T>) {
            return;
        } else {
            if (!w.descend(typeid(T))) return;
            if constexpr (IsInheritable<T>::value) {
                using U = typename T::value_type;
                w.on_inheritable(x, typeid(U));
                FieldWalk<U>::walk(x.get_mut_silent(), w);
                w.on_inheritable_end(x);
            } else if constexpr (IsPoolHandle<T>::value) {
                ErasedPoolHandle e = x.erased();
                w.on_handle(e, typeid(T));
                x = T(e);
            } else if constexpr (std::is_same_v<T, ErasedPoolHandle>) {
                w.on_handle(x, typeid(ErasedPoolHandle));
            } else if constexpr (IsVector<T>::value) {
                using U = typename T::value_type;
                if constexpr (!is_leaf<U>)
                    for (auto& e : x) FieldWalk<U>::walk(e, w);
            } else if constexpr (IsOptional<T>::value) {
                if (x) FieldWalk<typename T::value_type>::walk(*x, w);
            } else if constexpr (IsMap<T>::value) {
                // Values only: keys are const.
                using U = typename T::mapped_type;
                if constexpr (!is_leaf<U>)
                    for (auto& entry : x) FieldWalk<U>::walk(entry.second, w);
            } else if constexpr (IsPool<T>::value) {
                using U = typename T::value_type;
                if constexpr (!is_leaf<U>)
                    for (auto&& [handle, object] : x.pairs()) FieldWalk<U>::walk(object, w);
            } else if constexpr (IsVariant<T>::value) {
                std::visit([&](auto& alt) { FieldWalk<std::decay_t<decltype(alt)>>::walk(alt, w); }, x);
            } else if constexpr (Described<T>) {
                walk_described(&x, &describe_thunk<T>, w);
            }
        }
    }

    // Unchanged inheritables of `child` take the values of `parent`; changed
    // ones keep theirs but their contents are inherited in turn.
    static void inherit(T& child, const T& parent, const InheritContext& ctx) {
        using namespace walk_detail;
        if constexpr (is_leaf<T> || IsPoolHandle<T>::value || std::is_same_v<T, ErasedPoolHandle>) {
            return;
        } else {
            if (ctx.is_ignored(typeid(T))) return;
            if constexpr (IsInheritable<T>::value) {
                using U = typename T::value_type;
                if constexpr (std::is_copy_assignable_v<U>) {
                    if (!child.is_modified()) {
                        child.get_mut_silent() = parent.get();
                        child.mark_needs_sync();
                        return;
                    }
                }
                FieldWalk<U>::inherit(child.get_mut_silent(), parent.get(), ctx);
            } else if constexpr (IsVector<T>::value) {
                using U = typename T::value_type;
                if constexpr (!is_leaf<U>) {
                    if (child.size() != parent.size()) return;
                    for (std::size_t i = 0; i < child.size(); ++i) FieldWalk<U>::inherit(child[i], parent[i], ctx);
                }
            } else if constexpr (IsOptional<T>::value) {
                if (child && parent) FieldWalk<typename T::value_type>::inherit(*child, *parent, ctx);
            } else if constexpr (IsMap<T>::value) {
                // Entries are matched by key.
                using U = typename T::mapped_type;
                if constexpr (!is_leaf<U>) {
                    for (auto& entry : child)
                        if (auto found = parent.find(entry.first); found != parent.end())
                            FieldWalk<U>::inherit(entry.second, found->second, ctx);
                }
            } else if constexpr (IsPool<T>::value) {
                // Objects are matched by handle, index and generation alike.
                using U = typename T::value_type;
                if constexpr (!is_leaf<U>) {
                    for (auto&& [handle, object] : child.pairs())
                        if (const U* from = parent.try_borrow(handle)) FieldWalk<U>::inherit(object, *from, ctx);
                }
            } else if constexpr (IsVariant<T>::value) {
                if (child.index() != parent.index()) return;
                std::visit(
                    [&](auto& alt) {
                        using A = std::decay_t<decltype(alt)>;
                        FieldWalk<A>::inherit(alt, *std::get_if<A>(&parent), ctx);
                    },
                    child);
            } else if constexpr (Described<T>) {
                inherit_described(&child, &parent, &describe_thunk<T>, ctx);
            }
        }
    }
};

// Calls the walker on the value's contents.
template <class T>
void walk_fields(T& value, FieldWalker& w) {
    FieldWalk<T>::walk(value, w);
}

// Calls fn(InheritableFlags&, const std::type_info& value_type) for every
// inheritable inside the value, not descending into the listed types.
template <class T, class F>
void for_each_inheritable(T& value, F&& fn, std::span<const std::type_index> no_descend = {}) {
    struct W final : FieldWalker {
        F& fn;
        std::span<const std::type_index> skip;
        W(F& f, std::span<const std::type_index> s) : fn(f), skip(s) {}
        bool descend(const std::type_info& t) override { return !InheritContext{skip}.is_ignored(t); }
        void on_inheritable(InheritableFlags& flags, const std::type_info& type) override { fn(flags, type); }
    } w(fn, no_descend);
    walk_fields(value, w);
}

template <class T>
void mark_inheritables_modified(T& value, std::span<const std::type_index> no_descend = {}) {
    for_each_inheritable(value, [](InheritableFlags& f, const std::type_info&) { f.mark_modified(); }, no_descend);
}

template <class T>
void mark_inheritables_unmodified(T& value, std::span<const std::type_index> no_descend = {}) {
    for_each_inheritable(value, [](InheritableFlags& f, const std::type_info&) { f.mark_unmodified(); }, no_descend);
}

// Unchanged inheritables inside `child` take the values of the matching
// inheritables of `parent` (and are marked needing sync). Lists are matched
// element by element only when their lengths agree, pools object by object
// at equal handles.
template <class T>
void inherit_unmodified(T& child, const T& parent, std::span<const std::type_index> ignored = {}) {
    FieldWalk<T>::inherit(child, parent, InheritContext{ignored});
}

// Calls fn(PoolHandle<Target>&) for every handle into a pool of Target
// inside the value; fn may rewrite it.
template <class Target, class T, class F>
void remap_handles(T& value, F&& fn, std::span<const std::type_index> no_descend = {}) {
    struct W final : FieldWalker {
        F& fn;
        std::span<const std::type_index> skip;
        W(F& f, std::span<const std::type_index> s) : fn(f), skip(s) {}
        bool descend(const std::type_info& t) override { return !InheritContext{skip}.is_ignored(t); }
        void on_handle(ErasedPoolHandle& h, const std::type_info& handle_type) override {
            if (handle_type != typeid(PoolHandle<Target>)) return;
            PoolHandle<Target> typed(h);
            fn(typed);
            h = typed.erased();
        }
    } w(fn, no_descend);
    walk_fields(value, w);
}

}  // namespace quarn
