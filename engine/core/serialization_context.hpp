#pragma once
// What the field-tree reader needs to recreate nodes and scripts.
#include <functional>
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

// Script constructors keyed by script type UUID, behind their lock.
class ScriptConstructorContainer {
public:
    ScriptConstructorContainer() : table_(std::make_unique<TimedMutex<Table>>()) {}

    // A UUID that is already registered stops the program (broken
    // invariant).
    void add(const Uuid& type_uuid, ScriptConstructor constructor);
    // A fresh script of the type; null for an unknown UUID.
    std::unique_ptr<ScriptTrait> try_create(const Uuid& type_uuid) const;
    std::size_t size() const;

private:
    using Table = std::vector<std::pair<Uuid, ScriptConstructor>>;
    std::unique_ptr<TimedMutex<Table>> table_;
};

struct SerializationContext {
    NodeConstructorRegistry node_constructors;
    ScriptConstructorContainer script_constructors;
};

}  // namespace quarn
