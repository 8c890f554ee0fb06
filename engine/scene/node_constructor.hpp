#pragma once
// The registry of scene node constructors. The node types come with the
// scene graph; until then the registry is empty.
namespace quarn {

struct NodeConstructorRegistry {};

NodeConstructorRegistry new_node_constructor_container();

}  // namespace quarn
