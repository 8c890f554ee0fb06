#pragma once
// Registers built-in resources, resource data constructors and loaders in a
// fresh resource hub. The loaders come with the resource kinds they load.
#include <memory>

namespace quarn {

class ResourceHub;
struct SerializationContext;
struct WidgetConstructorRegistry;
class DynTypeConstructorRegistry;

void initialize_resource_manager_loaders(ResourceHub& hub, std::shared_ptr<SerializationContext> serialization_context,
                                         std::shared_ptr<WidgetConstructorRegistry> widget_constructors,
                                         std::shared_ptr<DynTypeConstructorRegistry> dyn_type_constructors);

}  // namespace quarn
