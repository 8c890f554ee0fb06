#pragma once
// A type-erased, owned value of an application type known by its type UUID,
// and the registry that makes a default value of a type from that UUID (the
// field-tree reader creates user data this way before reading into it). A
// type with a field-tree form (a visit of its own, or a description) is
// written and read through it; other types travel as their type alone.
#include <concepts>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

#include "foundation/util/uuid.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {

// A type usable as dynamic user data: copyable (cloning is its copy) and
// naming its own type UUID.
template <class T>
concept DynType = std::copy_constructible<T> && requires {
    { T::type_uuid() } -> std::convertible_to<Uuid>;
};

class DynamicUserData {
public:
    // The empty holder.
    DynamicUserData() noexcept = default;

    template <DynType T>
    static DynamicUserData make(T value) {
        DynamicUserData d;
        d.value_ = std::make_unique<Model<T>>(T::type_uuid(), std::move(value));
        return d;
    }

    DynamicUserData(const DynamicUserData& other) : value_(other.value_ ? other.value_->clone() : nullptr) {}
    DynamicUserData& operator=(const DynamicUserData& other) {
        if (this != &other) value_ = other.value_ ? other.value_->clone() : nullptr;
        return *this;
    }
    DynamicUserData(DynamicUserData&&) noexcept = default;
    DynamicUserData& operator=(DynamicUserData&&) noexcept = default;

    bool has_value() const noexcept { return value_ != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }
    void reset() noexcept { value_.reset(); }

    // Nil when empty.
    Uuid type_uuid() const { return value_ ? value_->uuid : Uuid::nil(); }

    // A deep copy through the value's own copy.
    DynamicUserData clone() const { return *this; }

    // The value when it is exactly a T; null otherwise (also when empty).
    template <class T>
    T* downcast() noexcept {
        return value_ && value_->type() == typeid(T) ? &static_cast<Model<T>*>(value_.get())->value : nullptr;
    }
    template <class T>
    const T* downcast() const noexcept {
        return const_cast<DynamicUserData*>(this)->downcast<T>();
    }
    template <class T>
    bool is() const noexcept {
        return downcast<T>() != nullptr;
    }

    // The value's field-tree form in a region named `name`: its own, or an
    // empty region for a type without one. Empty holders write nothing.
    VisitResult visit(std::string_view name, FieldVisitor& v) {
        if (!value_) return {};
        return value_->visit(name, v);
    }

    // Untyped access for generic walkers; null when empty.
    void* data() noexcept { return value_ ? value_->data() : nullptr; }
    const void* data() const noexcept { return value_ ? value_->data() : nullptr; }
    const std::type_info& type() const noexcept { return value_ ? value_->type() : typeid(void); }

private:
    struct Concept {
        explicit Concept(Uuid u) : uuid(u) {}
        virtual ~Concept() = default;
        virtual std::unique_ptr<Concept> clone() const = 0;
        virtual const std::type_info& type() const noexcept = 0;
        virtual void* data() noexcept = 0;
        virtual VisitResult visit(std::string_view name, FieldVisitor& v) = 0;
        Uuid uuid;
    };
    template <class T>
    struct Model final : Concept {
        Model(Uuid u, T v) : Concept(u), value(std::move(v)) {}
        std::unique_ptr<Concept> clone() const override { return std::make_unique<Model>(uuid, value); }
        const std::type_info& type() const noexcept override { return typeid(T); }
        void* data() noexcept override { return &value; }
        VisitResult visit(std::string_view name, FieldVisitor& v) override {
            if constexpr (FieldCodec<T>::supported) {
                return visit_field(v, name, value);
            } else {
                auto region = v.enter_region(name);
                if (!region) return std::unexpected(std::move(region).error());
                return {};
            }
        }
        T value;
    };

    std::unique_ptr<Concept> value_;
};

// Failure of a dynamic-type operation; `text` is its display text.
struct DynTypeError {
    std::string text;
};

struct DynTypeConstructor {
    Uuid type_uuid;
    std::string type_name;
    // Name of the code package that registered the type; a plugin reload
    // removes the entries of its own package.
    std::string assembly_name;
    std::function<DynamicUserData()> make_default;
};

// Not synchronised: the engine shares it behind its own lock.
class DynTypeConstructorRegistry {
public:
    // A UUID that is already registered stops the program (broken invariant).
    void add(DynTypeConstructor constructor);

    template <DynType T>
        requires std::default_initializable<T>
    void add(std::string type_name, std::string assembly_name) {
        add(DynTypeConstructor{T::type_uuid(), std::move(type_name), std::move(assembly_name),
                               [] { return DynamicUserData::make(T{}); }});
    }

    // Whether an entry was removed.
    bool remove(const Uuid& type_uuid);
    const DynTypeConstructor* find(const Uuid& type_uuid) const;

    // A default value of the registered type.
    std::expected<DynamicUserData, DynTypeError> try_create(const Uuid& type_uuid) const;

    // Ordered by UUID.
    const std::map<Uuid, DynTypeConstructor>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }

private:
    std::map<Uuid, DynTypeConstructor> entries_;
};

}  // namespace quarn
