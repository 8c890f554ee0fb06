#pragma once
// What the field-tree reader needs to recreate nodes and scripts.
#include <functional>
#include <map>
#include <string_view>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/scene/node_constructor.hpp"
#include "engine/scene/script.hpp"
#include "foundation/sync/timed_mutex.hpp"
#include "foundation/util/uuid.hpp"

namespace quarn {

struct ScriptConstructor {
    std::string name;
    // Name of the code package that registered the script type.
    std::string assembly_name;
    std::function<std::unique_ptr<ScriptTrait>()> constructor;
};

// Script constructors ordered by script type UUID (compared as 16 bytes,
// most significant first), behind their lock.
class ScriptConstructorContainer {
public:
    ScriptConstructorContainer() : table_(std::make_unique<TimedMutex<Table>>()) {}

    // A UUID that is already registered stops the program (broken
    // invariant).
    void add(const Uuid& type_uuid, ScriptConstructor constructor);
    // A fresh script of the type; null for an unknown UUID.
    std::unique_ptr<ScriptTrait> try_create(const Uuid& type_uuid) const;
    std::size_t size() const;
    // The name of the code package that registered the type, if any did.
    std::optional<std::string> assembly_of(const Uuid& type_uuid) const;
    // The types registered by the package, in UUID order.
    std::vector<Uuid> uuids_of_assembly(std::string_view assembly_name) const;
    // Takes the entry out; nothing for an unknown UUID.
    std::optional<ScriptConstructor> remove(const Uuid& type_uuid);

private:
    using Table = std::map<Uuid, ScriptConstructor>;
    std::unique_ptr<TimedMutex<Table>> table_;
};

struct SerializationContext {
    NodeConstructorRegistry node_constructors;
    ScriptConstructorContainer script_constructors;
};

}  // namespace quarn
