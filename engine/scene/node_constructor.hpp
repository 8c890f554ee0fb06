#pragma once
// The registry of node constructors keyed by node type UUID, in
// registration order. Shared behind its lock by everything that reads
// scenes.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/scene/node/constructor.hpp"
#include "engine/scene/node/node.hpp"
#include "foundation/sync/timed_mutex.hpp"
#include "foundation/util/fx_hash.hpp"
#include "foundation/util/uuid.hpp"

namespace quarn {

class NodeConstructorRegistry {
public:
    NodeConstructorRegistry();

    // A UUID that is already registered stops the program (broken
    // invariant). Takes the lock.
    void add(const Uuid& type_uuid, NodeConstructor constructor);
    template <class T>
    void add() {
        add(T::type_uuid(), T::constructor());
    }

    std::optional<NodeConstructor> try_get(const Uuid& type_uuid) const;
    // The type's default node, or nothing for an unknown UUID.
    std::optional<Node> try_create_default(const Uuid& type_uuid) const;
    // In registration order.
    std::vector<std::pair<Uuid, NodeConstructor>> entries() const;
    std::size_t size() const;
    std::optional<std::string> assembly_of(const Uuid& type_uuid) const;
    // Takes the entry out (the others keep their order); nothing for an
    // unknown UUID.
    std::optional<NodeConstructor> remove(const Uuid& type_uuid);

private:
    struct Table {
        std::vector<std::pair<Uuid, NodeConstructor>> entries;
        FxHashMap<Uuid, std::size_t> index;
    };
    std::unique_ptr<TimedMutex<Table>> table_;
};

// The 25 node types of the engine, in their fixed order.
NodeConstructorRegistry new_node_constructor_container();

}  // namespace quarn
