#pragma once
// Events of the resource hub and the broadcaster that sends them to every
// subscribed channel.
#include <cstddef>
#include <filesystem>
#include <variant>
#include <vector>

#include "foundation/resource/resource_handle.hpp"
#include "foundation/sync/channel.hpp"

namespace quarn {

// A load of the resource ended with data.
struct ResourceLoaded {
    UntypedResourceHandle resource;
};
// A reload of the resource ended with new data.
struct ResourceReloaded {
    UntypedResourceHandle resource;
};
// The hub started holding the resource.
struct ResourceAdded {
    UntypedResourceHandle resource;
};
// The hub let go of the resource of this path.
struct ResourceRemoved {
    std::filesystem::path path;
};

using ResourceHubEvent = std::variant<ResourceLoaded, ResourceReloaded, ResourceAdded, ResourceRemoved>;

// The resource of a loaded or reloaded event; none for the others.
UntypedResourceHandle loaded_or_reloaded_resource(const ResourceHubEvent& event);

class ResourceEventBroadcaster {
public:
    void add(Sender<ResourceHubEvent> sender) { senders_.push_back(std::move(sender)); }
    // Sends to every subscriber; those whose receiver is gone are dropped.
    void broadcast(const ResourceHubEvent& event);
    std::size_t subscriber_count() const { return senders_.size(); }

private:
    std::vector<Sender<ResourceHubEvent>> senders_;
};

}  // namespace quarn
