#pragma once
// Reading a native scene file: the scene is read from its field tree first,
// then finished once every resource it uses has ended loading.
#include <expected>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/scene/scene.hpp"
#include "foundation/resource/resource_io.hpp"
#include "foundation/visit/field_visitor.hpp"

namespace quarn {

class ResourceHub;
struct SerializationContext;
class DynTypeConstructorRegistry;

class SceneLoader {
public:
    // Fails before reading anything while the hub's resource registry is
    // not loaded: stored references could not be turned into resources.
    static std::expected<SceneLoader, FieldVisitError> from_file(
        const std::filesystem::path& path, ResourceIo& io, std::shared_ptr<SerializationContext> serialization_context,
        std::shared_ptr<DynTypeConstructorRegistry> dyn_type_constructors, std::shared_ptr<ResourceHub> hub);

    // Waits for the resources the scene uses (not for those stored at the
    // scene's own path), then resolves the scene. Failed resources are
    // logged; the scene is given all the same.
    Scene finish() &&;

    const Scene& scene() const { return scene_; }
    const std::filesystem::path& path() const { return path_; }

private:
    SceneLoader(Scene scene, std::filesystem::path path, std::shared_ptr<ResourceHub> hub)
        : scene_(std::move(scene)), path_(std::move(path)), hub_(std::move(hub)) {}

    Scene scene_;
    std::filesystem::path path_;
    std::shared_ptr<ResourceHub> hub_;
};

// Every resource the scene refers to through its nodes' fields, its light
// map and its sky box, each once, in the order found.
std::vector<UntypedResourceHandle> collect_used_resources(Scene& scene);

// The resources of `used` whose registered path is `path`, compared
// component by component. Resources without a registered path are not
// given.
std::vector<UntypedResourceHandle> resources_at_path(const std::vector<UntypedResourceHandle>& used, ResourceHub& hub,
                                                     const std::filesystem::path& path);

}  // namespace quarn
