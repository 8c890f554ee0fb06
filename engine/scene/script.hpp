#pragma once
// The script side as far as node data needs it: a script instance in a node
// slot with its run marks, and the messages by which graphs and nodes hand
// scripts to the script processor. The script system fills in the rest.
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "foundation/pool/pool_handle.hpp"
#include "foundation/util/uuid.hpp"
#include "foundation/visit/field_visitor.hpp"

namespace quarn {

class Node;

class ScriptTrait {
public:
    virtual ~ScriptTrait() = default;
    virtual std::unique_ptr<ScriptTrait> clone_box() const = 0;
    // The script type's UUID.
    virtual Uuid id() const = 0;
    virtual std::string debug_text() const = 0;
    // The script's own field set, in a region under `name`; a script with no
    // stored fields keeps the region empty.
    virtual VisitResult visit(std::string_view name, FieldVisitor& v) {
        auto region = v.enter_region(name);
        if (!region) return std::unexpected(std::move(region).error());
        return {};
    }
};

struct Script {
    std::unique_ptr<ScriptTrait> instance;
    bool initialized = false;
    bool started = false;

    // A copy of the instance that has not run yet.
    Script clone() const { return Script{instance ? instance->clone_box() : nullptr, false, false}; }
};

struct NodeScriptMessage {
    struct Initialize {
        PoolHandle<Node> node;
        std::size_t index = 0;
    };
    struct Destroy {
        PoolHandle<Node> node;
        Script script;
        std::size_t index = 0;
    };
    std::variant<Initialize, Destroy> value;
};

}  // namespace quarn
