#pragma once
// When a model resource is reloaded, the models that instantiate it (and
// those that instantiate them, and so on) form a tree; walking it waits
// until each of them has finished loading, after which the engine resolves
// its scenes so that instances take up the change.
#include <chrono>
#include <memory>
#include <vector>

#include "engine/resource/model.hpp"

namespace quarn {

class ResourceHub;
class SceneContainer;

class ResourceGraphVertex {
public:
    // How long the walk waits for one model before it gives up on it.
    static constexpr std::chrono::seconds kDefaultWaitLimit{60};

    // The model with the tree of loaded models that instantiate it. A model
    // met again on its own path (a model holding an instance of itself,
    // directly or through others) is logged and left out.
    static ResourceGraphVertex new_(const ModelResource& resource, const std::shared_ptr<ResourceHub>& hub);

    // Logs each model, waits (at most `limit` each) until it has finished
    // loading, then walks its children; a model that failed, or that was
    // given up on, ends its branch.
    void resolve(std::chrono::nanoseconds limit = kDefaultWaitLimit) const;

    const ModelResource& resource() const { return resource_; }
    const std::vector<ResourceGraphVertex>& children() const { return children_; }

private:
    ResourceGraphVertex(ModelResource resource, std::vector<ResourceGraphVertex> children)
        : resource_(std::move(resource)), children_(std::move(children)) {}
    static ResourceGraphVertex build(const ModelResource& resource, const std::shared_ptr<ResourceHub>& hub,
                                     std::vector<ModelResource>& path);

    ModelResource resource_;
    std::vector<ResourceGraphVertex> children_;
};

// The whole propagation of one reloaded model: the tree built and walked,
// then every scene resolved, enabled or not.
void propagate_model_reload(const UntypedResourceHandle& reloaded, const std::shared_ptr<ResourceHub>& hub,
                            SceneContainer& scenes, std::chrono::nanoseconds wait_limit = ResourceGraphVertex::kDefaultWaitLimit);

}  // namespace quarn
