/*
 * Picks the resource out of load events and sends events to subscribers. Closed channels are found
 * only by sending, so subscriber_count may include them until the next broadcast.
 */
#include "foundation/resource/resource_event.hpp"

#include <algorithm>

namespace quarn {

UntypedResourceHandle loaded_or_reloaded_resource(const ResourceHubEvent& event) {
    if (auto* e = std::get_if<ResourceLoaded>(&event)) return e->resource;
    if (auto* e = std::get_if<ResourceReloaded>(&event)) return e->resource;
    return {};
}

void ResourceEventBroadcaster::broadcast(const ResourceHubEvent& event) {
    std::erase_if(senders_, [&](Sender<ResourceHubEvent>& s) { return !s.send(event).has_value(); });
}

}  // namespace quarn
