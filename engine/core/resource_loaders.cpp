#include "engine/core/resource_loaders.hpp"

namespace quarn {

void initialize_resource_manager_loaders(ResourceHub& /*hub*/,
                                         std::shared_ptr<SerializationContext> /*serialization_context*/,
                                         std::shared_ptr<WidgetConstructorRegistry> /*widget_constructors*/,
                                         std::shared_ptr<DynTypeConstructorRegistry> /*dyn_type_constructors*/) {}

}  // namespace quarn
