#include "engine/core/serialization_context.hpp"

#include <algorithm>

#include "foundation/log/fatal.hpp"

namespace quarn {

void ScriptConstructorContainer::add(const Uuid& type_uuid, ScriptConstructor constructor) {
    auto table = table_->lock();
    if (std::any_of(table->begin(), table->end(), [&](const auto& e) { return e.first == type_uuid; }))
        invariant_failed("ScriptConstructorContainer::add: a script type UUID is registered once, got {} twice",
                         type_uuid.to_string());
    table->emplace_back(type_uuid, std::move(constructor));
}

std::unique_ptr<ScriptTrait> ScriptConstructorContainer::try_create(const Uuid& type_uuid) const {
    std::function<std::unique_ptr<ScriptTrait>()> make;
    {
        auto table = table_->lock();
        for (const auto& [uuid, c] : *table)
            if (uuid == type_uuid) make = c.constructor;
    }
    return make ? make() : nullptr;
}

std::size_t ScriptConstructorContainer::size() const { return table_->lock()->size(); }

}  // namespace quarn
