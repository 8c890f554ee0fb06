/*
 * Each method locks the table for its own call and gives back values, with no references into the
 * map, so a result stays usable after another thread changes the table. Two calls in a row may see
 * different tables.
 */
#include "engine/core/serialization_context.hpp"

#include <algorithm>

#include "foundation/log/fatal.hpp"

namespace quarn {

void ScriptConstructorContainer::add(const Uuid& type_uuid, ScriptConstructor constructor) {
    auto table = table_->lock();
    if (!table->emplace(type_uuid, std::move(constructor)).second)
        invariant_failed("ScriptConstructorContainer::add: a script type UUID is registered once, got {} twice",
                         type_uuid.to_string());
}

std::unique_ptr<ScriptTrait> ScriptConstructorContainer::try_create(const Uuid& type_uuid) const {
    // The constructor is copied out under the lock and called after the inner scope releases it,
    // so a script's construction does not hold up other users of the table. An unknown UUID leaves
    // the function empty, which gives null.
    std::function<std::unique_ptr<ScriptTrait>()> make;
    {
        auto table = table_->lock();
        if (auto it = table->find(type_uuid); it != table->end()) make = it->second.constructor;
    }
    return make ? make() : nullptr;
}

std::size_t ScriptConstructorContainer::size() const { return table_->lock()->size(); }

std::optional<std::string> ScriptConstructorContainer::assembly_of(const Uuid& type_uuid) const {
    auto table = table_->lock();
    auto it = table->find(type_uuid);
    if (it == table->end()) return std::nullopt;
    return it->second.assembly_name;
}

std::vector<Uuid> ScriptConstructorContainer::uuids_of_assembly(std::string_view assembly_name) const {
    std::vector<Uuid> out;
    auto table = table_->lock();
    for (const auto& [uuid, c] : *table)
        if (c.assembly_name == assembly_name) out.push_back(uuid);
    return out;
}

std::optional<ScriptConstructor> ScriptConstructorContainer::remove(const Uuid& type_uuid) {
    auto table = table_->lock();
    // Extracting the node lets the entry be moved out without a copy.
    auto node = table->extract(type_uuid);
    if (node.empty()) return std::nullopt;
    return std::move(node.mapped());
}

}  // namespace quarn
