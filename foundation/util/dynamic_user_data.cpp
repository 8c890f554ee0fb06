/*
 * Keeps dynamic type constructors in a map by type UUID and makes default values from them,
 * reporting an unknown or mismatched type as an error value.
 */
#include "foundation/util/dynamic_user_data.hpp"

#include "foundation/log/fatal.hpp"

namespace quarn {

void DynTypeConstructorRegistry::add(DynTypeConstructor constructor) {
    const Uuid uuid = constructor.type_uuid;
    // Checked first because emplace would silently keep the old entry.
    if (entries_.contains(uuid))
        invariant_failed("dynamic type constructor already registered for type uuid {}", uuid.to_string());
    entries_.emplace(uuid, std::move(constructor));
}

bool DynTypeConstructorRegistry::remove(const Uuid& type_uuid) { return entries_.erase(type_uuid) > 0; }

const DynTypeConstructor* DynTypeConstructorRegistry::find(const Uuid& type_uuid) const {
    auto it = entries_.find(type_uuid);
    return it == entries_.end() ? nullptr : &it->second;
}

std::expected<DynamicUserData, DynTypeError> DynTypeConstructorRegistry::try_create(const Uuid& type_uuid) const {
    const DynTypeConstructor* c = find(type_uuid);
    if (!c) return std::unexpected(DynTypeError{"no dynamic type constructor for type uuid " + type_uuid.to_string()});
    DynamicUserData value = c->make_default ? c->make_default() : DynamicUserData();
    // Catches a constructor registered under another type's UUID. An entry without make_default
    // yields an empty holder, whose nil UUID fails here too unless the requested UUID is itself
    // nil.
    if (value.type_uuid() != type_uuid)
        return std::unexpected(DynTypeError{"dynamic type constructor for type uuid " + type_uuid.to_string() +
                                            " made a value of type uuid " + value.type_uuid().to_string()});
    return value;
}

}  // namespace quarn
