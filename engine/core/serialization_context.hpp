#pragma once
// What the field-tree reader needs to recreate nodes and scripts.
#include "engine/scene/node_constructor.hpp"

namespace quarn {

// Script constructors; empty until scripts exist.
struct ScriptConstructorContainer {};

struct SerializationContext {
    NodeConstructorRegistry node_constructors;
    ScriptConstructorContainer script_constructors;
};

}  // namespace quarn
