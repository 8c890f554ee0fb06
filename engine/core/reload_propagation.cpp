/*
 * Carries the reload of one model to the models and scenes that use it. The tree is built from the
 * hub's resources first, then walked parent before child, and the scenes are resolved last. It is
 * a snapshot: a model that starts to instantiate another after the build is not waited for.
 */
#include "engine/core/reload_propagation.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "engine/core/scene_container.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"

namespace quarn {

namespace {

std::string uuid_of(const UntypedResourceHandle& resource) { return resource.resource_uuid().to_string(); }

// Stops at the first matching node, so a model counts once however many instances it holds.
bool instantiates(const Model& model, const ModelResource& target) {
    for (const auto& [h, node] : model.scene().graph.pool().pairs())
        if (node.base().resource() && *node.base().resource() == target) return true;
    return false;
}

}  // namespace

ResourceGraphVertex ResourceGraphVertex::new_(const ModelResource& resource, const std::shared_ptr<ResourceHub>& hub) {
    std::vector<ModelResource> path;
    return build(resource, hub, path);
}

ResourceGraphVertex ResourceGraphVertex::build(const ModelResource& resource, const std::shared_ptr<ResourceHub>& hub,
                                               std::vector<ModelResource>& path) {
    std::vector<ModelResource> dependents;
    {
        // The state object ends with this block, before the recursion below asks the hub for it
        // again.
        auto state = hub->state();
        for (const UntypedResourceHandle& candidate : state->resources()) {
            if (candidate.type_uuid() != Model::static_type_uuid()) continue;
            ModelResource model = candidate.typed<Model>();
            auto data = model.data();
            // A model whose data is null has no graph to search and is left out.
            if (!data || !instantiates(*data, resource)) continue;
            if (std::find(dependents.begin(), dependents.end(), model) == dependents.end()) dependents.push_back(model);
        }
    }

    // The path holds the ancestors and this resource itself, so a model that contains itself is
    // caught too. If A and B hold each other, building A gives A with child B, and A is skipped
    // under B.
    path.push_back(resource);
    std::vector<ResourceGraphVertex> children;
    for (const ModelResource& dependent : dependents) {
        if (std::find(path.begin(), path.end(), dependent) != path.end()) {
            EngineLog::warn(fmt::format("Model resource {} holds an instance of {}, which depends on it in turn; the "
                                        "cyclic dependency is skipped.",
                                        uuid_of(dependent.untyped()), uuid_of(resource.untyped())));
            continue;
        }
        children.push_back(build(dependent, hub, path));
    }
    // Siblings must not see this resource as an ancestor. If B and C hold A and D holds both, D
    // rightly appears under each.
    path.pop_back();
    return ResourceGraphVertex(resource, std::move(children));
}

void ResourceGraphVertex::resolve(std::chrono::nanoseconds limit) const {
    const std::string uuid = uuid_of(resource_.untyped());
    EngineLog::info("Resolving " + uuid + " resource from dependency graph...");
    // The limit applies to each model, so a chain of three may wait three times as long.
    const std::optional<LoadStateKind> state = resource_.wait_for(limit);
    if (!state) {
        EngineLog::warn(fmt::format("Model resource {} did not finish loading within {} s; its dependants are not "
                                    "waited for.",
                                    uuid, std::chrono::duration<double>(limit).count()));
        return;
    }
    if (*state == LoadStateKind::LoadError) return;
    for (const ResourceGraphVertex& child : children_) child.resolve(limit);
}

void propagate_model_reload(const UntypedResourceHandle& reloaded, const std::shared_ptr<ResourceHub>& hub,
                            SceneContainer& scenes, std::chrono::nanoseconds wait_limit) {
    const UntypedResourceHandle share = reloaded;
    EngineLog::info("A model resource " + uuid_of(share) + " was reloaded, propagating changes...");
    {
        const ResourceGraphVertex tree = ResourceGraphVertex::new_(share.typed<Model>(), hub);
        tree.resolve(wait_limit);
    }
    EngineLog::info("Propagating changes to active scenes...");
    // Runs even after a timeout or failed load, since the walk reports neither.
    for (auto&& [handle, scene] : scenes.pairs()) scene.resolve();
}

}  // namespace quarn
