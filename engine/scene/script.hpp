#pragma once
// Scripts: objects that sit in the script slots of nodes and are run by the
// script processor (init, start, update, messages, deinit), and the messages
// by which graphs and nodes hand scripts to the processor. The contexts the
// operations receive are defined with the processor.
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "engine/core/game_error.hpp"
#include "foundation/pool/pool_handle.hpp"
#include "foundation/reflect/describe.hpp"
#include "foundation/util/uuid.hpp"
#include "foundation/visit/field_visitor.hpp"

namespace quarn {

class Node;
struct OsEvent;
class ScriptPayload;
struct ScriptCallContext;
struct ScriptMessageCallContext;
struct ScriptDeinitCallContext;

// Every operation answers success or a GameError, which the engine queues;
// a failing script never stops a step. The defaults do nothing.
class ScriptTrait : public Reflectable {
public:
    ~ScriptTrait() override = default;
    virtual std::string debug_text() const = 0;
    void describe_fields(Describer&) override {}
    // The script's own field set, in a region under `name`; a script with no
    // stored fields keeps the region empty.
    virtual VisitResult visit(std::string_view name, FieldVisitor& v) {
        auto region = v.enter_region(name);
        if (!region) return std::unexpected(std::move(region).error());
        return {};
    }
    virtual std::unique_ptr<ScriptTrait> clone_box() const = 0;
    // The script type's UUID; the field-tree reader finds its constructor by it.
    virtual Uuid id() const = 0;

    virtual GameResult on_init(ScriptCallContext&) { return {}; }
    virtual GameResult on_start(ScriptCallContext&) { return {}; }
    virtual GameResult on_deinit(ScriptDeinitCallContext&) { return {}; }
    virtual GameResult on_os_event(const OsEvent&, ScriptCallContext&) { return {}; }
    virtual GameResult on_update(ScriptCallContext&) { return {}; }
    virtual GameResult on_message(ScriptPayload&, ScriptMessageCallContext&) { return {}; }
};

struct Script {
    std::unique_ptr<ScriptTrait> instance;
    bool initialized = false;
    bool started = false;

    Script() = default;
    explicit Script(std::unique_ptr<ScriptTrait> object) : instance(std::move(object)) {}
    Script(std::unique_ptr<ScriptTrait> object, bool initialized_, bool started_)
        : instance(std::move(object)), initialized(initialized_), started(started_) {}
    Script(Script&&) noexcept = default;
    Script& operator=(Script&&) noexcept = default;

    // A copy of the instance that runs its lifecycle again from the start.
    Script clone() const { return Script{instance ? instance->clone_box() : nullptr, false, false}; }

    // Reflection sees the object's fields only, never the run marks.
    void describe(Describer& d) {
        if (instance) instance->describe_fields(d);
    }

    // Script { instance: ..., initialized: ..., started: ... }
    std::string debug_text() const {
        return "Script { instance: " + (instance ? instance->debug_text() : std::string("None")) +
               ", initialized: " + (initialized ? "true" : "false") + ", started: " + (started ? "true" : "false") +
               " }";
    }

    // The object itself, for code that wants its concrete type.
    template <class T>
    T* cast() {
        return dynamic_cast<T*>(instance.get());
    }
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
