#include "engine/scene/node_constructor.hpp"

namespace quarn {

NodeConstructorRegistry new_node_constructor_container() { return {}; }

}  // namespace quarn
