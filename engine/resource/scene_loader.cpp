/*
 * Reads a native scene in two steps: from_file parses the field tree into an unresolved scene, and
 * finish collects the resources it uses, waits for them and then resolves it. Several scenes may
 * be finishing at once on different threads and may refer to each other, so the waits go through
 * one table for the whole process that records who waits for whom. A wait that would close a ring
 * is skipped with a warning. Failed resources are logged and do not stop the scene from being
 * returned.
 */
#include "engine/resource/scene_loader.hpp"

#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "engine/core/serialization_context.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/util/dynamic_user_data.hpp"

namespace quarn {

namespace {

// Which scene file each running finish waits for. Scene files that use each
// other would otherwise wait forever: one waits for the other, which waits
// for the first. Whoever is about to close such a ring does not wait.
class SceneWaits {
public:
    // The table has to be shared by the whole process, since a ring is made of waits started by
    // separate loads, each of which knows only its own.
    static SceneWaits& instance() {
        static SceneWaits waits;
        return waits;
    }

    // False, and nothing recorded, when `awaited` already waits, directly or
    // through others, for `waiter`.
    bool begin(const std::string& waiter, const std::string& awaited) {
        // The search and the insertion share one lock. If they were split, two scenes could each
        // find no ring, record their waits and then block on each other.
        std::lock_guard lock(mutex_);
        std::string at = awaited;
        // Follows the chain of waits from `awaited`. With A waiting for B and B for C, begin(C, A)
        // visits A, B and C, finds the waiter and returns false. A scene that awaits itself is
        // caught in the first step. The step limit ends the walk even if the entries themselves
        // form a loop.
        for (std::size_t steps = 0; steps <= waits_.size(); ++steps) {
            if (at == waiter) return false;
            auto next = waits_.find(at);
            if (next == waits_.end()) break;
            at = next->second;
        }
        // A waiter has a single slot, which is enough because finish waits for its resources one
        // after another and clears the slot after each wait.
        waits_[waiter] = awaited;
        return true;
    }

    void end(const std::string& waiter) {
        std::lock_guard lock(mutex_);
        waits_.erase(waiter);
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::string> waits_;
};

// One hub holds one resource per path; two hubs may load the same file.
std::string wait_key(const ResourceHub& hub, const std::filesystem::path& path) {
    // The path is normalized because the waiter's path and the resource's path come from different
    // places, and a ring is found only if both give the same text.
    return fmt::format("{}:{}", static_cast<const void*>(&hub), normalize_resource_path(path));
}

// Waits for the resource unless that would close a ring of scene files
// waiting for each other. Gives the state reached, nullopt when not waited.
std::optional<LoadStateKind> wait_for_resource(const UntypedResourceHandle& resource, const ResourceHub& hub,
                                               const std::filesystem::path& scene_path) {
    const ResourceKind& kind = resource.kind();
    // Such a resource has no file path to build a key from, so it is waited for directly, without
    // an entry in the table.
    if (kind.is_embedded() || kind.path().empty()) return resource.wait();
    const std::string waiter = wait_key(hub, scene_path);
    if (!SceneWaits::instance().begin(waiter, wait_key(hub, kind.path()))) {
        EngineLog::warn(fmt::format("Scene {} and resource {} use each other; {} is not waited for.",
                                    scene_path.string(), kind.path().string(), kind.path().string()));
        return std::nullopt;
    }
    // The table's lock is not held while blocking. Otherwise no other scene could record or end a
    // wait until this resource was done.
    const LoadStateKind state = resource.wait();
    SceneWaits::instance().end(waiter);
    return state;
}

// Null handles are skipped. The set decides whether a handle is new, while the vector keeps the
// order of discovery.
void add_unique(std::vector<UntypedResourceHandle>& out, std::unordered_set<UntypedResourceHandle>& seen,
                const UntypedResourceHandle& resource) {
    if (resource && seen.insert(resource).second) out.push_back(resource);
}

}  // namespace

std::vector<UntypedResourceHandle> collect_used_resources(Scene& scene) {
    std::vector<UntypedResourceHandle> out;
    std::unordered_set<UntypedResourceHandle> seen;
    auto add = [&](UntypedResourceHandle& r) { add_unique(out, seen, r); };
    for (auto&& [handle, node] : scene.graph.pool_mut().pairs()) for_each_resource(*node, add);
    // The light map belongs to the graph and the sky box to the scene, not to a node, so the walk
    // over the nodes' fields does not reach them.
    if (auto& lightmap = scene.graph.lightmap()) {
        for (auto& [node, entries] : lightmap->map)
            for (const LightmapEntry& entry : entries)
                if (entry.texture) add_unique(out, seen, entry.texture->untyped());
    }
    if (const auto& sky = scene.sky_box.get())
        for (const auto& face : sky->faces())
            if (face) add_unique(out, seen, face->untyped());
    return out;
}

// Goes by the path the registry holds for each resource's uuid, not by the path in the handle, and
// can return several handles.
std::vector<UntypedResourceHandle> resources_at_path(const std::vector<UntypedResourceHandle>& used, ResourceHub& hub,
                                                     const std::filesystem::path& path) {
    const std::string wanted = normalize_resource_path(path);
    std::vector<UntypedResourceHandle> out;
    for (const UntypedResourceHandle& resource : used) {
        const Uuid uuid = resource.resource_uuid();
        const std::optional<std::filesystem::path> registered = hub.registry()->path_of(uuid);
        if (registered && normalize_resource_path(*registered) == wanted) out.push_back(resource);
    }
    return out;
}

std::expected<SceneLoader, FieldVisitError> SceneLoader::from_file(
    const std::filesystem::path& path, ResourceIo& io, std::shared_ptr<SerializationContext> serialization_context,
    std::shared_ptr<DynTypeConstructorRegistry> dyn_type_constructors, std::shared_ptr<ResourceHub> hub) {
    // A null hub is refused here as well, which is why finish can dereference hub_ without a
    // check.
    if (!hub || !hub->is_registry_loaded())
        return std::unexpected(FieldVisitError::custom(
            fmt::format("Unable to load a scene from {} path, because the resource registry isn't loaded!",
                        path.string())));

    auto bytes = io.load_file(path);
    if (!bytes) return std::unexpected(FieldVisitError(FieldVisitErrorKind::Io, bytes.error().message));
    auto visitor = FieldVisitor::load_from_memory(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    if (!visitor) return std::unexpected(std::move(visitor).error());
    if (!visitor->is_reading()) return std::unexpected(FieldVisitError::custom("Visitor must be in read mode!"));

    // The environment must be in place before scene.visit, because nodes need the serialization
    // context while they are read. The hub is copied, not moved, as the returned loader needs it
    // too.
    visitor->set_environment(std::move(serialization_context));
    visitor->set_environment(std::move(dyn_type_constructors));
    visitor->set_environment(hub);

    Scene scene;
    if (auto read = scene.visit(*visitor); !read) return std::unexpected(std::move(read).error());
    return SceneLoader(std::move(scene), path, std::move(hub));
}

// Callable only on an rvalue, because the scene is moved out at the end and the loader is spent.
Scene SceneLoader::finish() && {
    EngineLog::info("SceneLoader::finish() - Collecting resources used by the scene...");
    std::vector<UntypedResourceHandle> used = collect_used_resources(scene_);
    // A scene that holds a reference to its own file must not wait for
    // itself.
    for (const UntypedResourceHandle& own : resources_at_path(used, *hub_, path_))
        std::erase(used, own);

    const std::size_t n = used.size();
    EngineLog::info(fmt::format("SceneLoader::finish() - {} resources collected. Waiting them to load...", n));
    for (const UntypedResourceHandle& resource : used) {
        // A skipped wait gives nullopt, which is not equal to LoadError, so a ring is not reported
        // as a loading error.
        if (wait_for_resource(resource, *hub_, path_) != LoadStateKind::LoadError) continue;
        if (auto error = resource.load_error())
            EngineLog::err("Scene resource loading error: " + error->debug_text());
    }
    EngineLog::info(fmt::format("SceneLoader::finish() - All {} resources have finished loading.", n));

    // Resolving builds the sky box's cube map from the faces' data.
    if (const auto& sky = scene_.sky_box.get())
        for (const auto& face : sky->faces())
            if (face) (void)wait_for_resource(face->untyped(), *hub_, path_);

    // Has to come after the waits. A resource that failed or was skipped because of a ring may
    // still have no data at this point.
    scene_.resolve();
    return std::move(scene_);
}

}  // namespace quarn
