#pragma once
// The resource hub: turns paths into shared resources loaded on the task
// pool, and keeps the tables that loading needs.
//
// - Loaders, picked by file extension (case-insensitive), in registration
//   order; a loader of a type already registered replaces it in place.
// - Built-in resources by id, made once per process and shared.
// - Resource data constructors by type UUID, for reading embedded data.
// - The resource registry (UUID <-> path), the list of held resources, the
//   event broadcaster and the file watcher, behind the state lock.
//
// Locks are timed (see TimedMutex): one not obtained in time stops the
// program with "lock timeout". Order: the state lock first, then the
// registry, loader, built-in and constructor tables, then single resources.
// Never wait for a resource while holding the state lock: a waiting thread
// may run the very load task that needs it.
//
// A hub must be owned by a std::shared_ptr: load tasks keep it alive.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/platform/file_watcher.hpp"
#include "foundation/resource/built_in_resource.hpp"
#include "foundation/resource/resource_event.hpp"
#include "foundation/resource/resource_handle.hpp"
#include "foundation/resource/resource_io.hpp"
#include "foundation/resource/resource_loader.hpp"
#include "foundation/resource/resource_registry.hpp"
#include "foundation/sync/channel.hpp"
#include "foundation/sync/timed_mutex.hpp"
#include "foundation/util/fx_hash.hpp"

namespace quarn {

class AsyncTaskPool;
class ResourceHub;

// What a reload does with the data a resource holds while its file is read
// again.
enum class ReloadMode {
    DropData,  // pending until the new load ends, so waits see the reload
    KeepData,  // a loaded resource stays loaded until new data replaces it
};

class ResourceHubState {
public:
    // Seconds a resource may stay held by nobody but the hub before the hub
    // lets go of it.
    static constexpr float kUnusedLifetime = 20.0f;

    // Every resource the hub holds, in the order it came to hold them.
    const std::vector<UntypedResourceHandle>& resources() const { return resources_; }
    // None when the hub holds no such resource.
    UntypedResourceHandle find(const std::filesystem::path& path) const;
    UntypedResourceHandle find(const Uuid& uuid) const;

    // The per-step update: reloads the resources whose files (or ".options"
    // side files) the watcher saw change, and lets go of resources that
    // nobody else has held for kUnusedLifetime seconds of accumulated `dt`
    // (a ResourceRemoved event tells).
    void update(float dt);

    ResourceEventBroadcaster event_broadcaster;
    // Installed by the application for hot reload; none means no reloads.
    std::unique_ptr<FileWatcher> watcher;

private:
    friend class ResourceHub;
    void add(UntypedResourceHandle resource);
    void rebuild_index();

    ResourceHub* hub_ = nullptr;
    std::vector<UntypedResourceHandle> resources_;
    std::vector<float> unused_seconds_;
    FxHashMap<std::string, std::size_t> by_path_;
    FxHashMap<Uuid, std::size_t> by_uuid_;
};

using ResourceDataConstructor = std::function<std::unique_ptr<ResourceData>()>;

struct ResourceDataConstructorEntry {
    Uuid type_uuid;
    std::string type_name;
    ResourceDataConstructor create;
};

class ResourceHub : public std::enable_shared_from_this<ResourceHub> {
public:
    using State = ResourceHubState;

    // Over the real file system.
    explicit ResourceHub(std::shared_ptr<AsyncTaskPool> task_pool, ResourceRegistryLocation location = {});
    ResourceHub(std::shared_ptr<ResourceIo> io, std::shared_ptr<AsyncTaskPool> task_pool,
                ResourceRegistryLocation location = {});
    ~ResourceHub();
    ResourceHub(const ResourceHub&) = delete;
    ResourceHub& operator=(const ResourceHub&) = delete;

    const std::shared_ptr<ResourceIo>& io() const { return io_; }
    const std::shared_ptr<AsyncTaskPool>& task_pool() const { return task_pool_; }

    TimedMutex<ResourceHubState>::Guard state() { return state_.lock(); }
    // Every held resource, copied under the state lock.
    std::vector<UntypedResourceHandle> resources();
    // Under the state lock.
    void add_event_sender(Sender<ResourceHubEvent> sender);

    // ---- registry

    // Reads the registry file and brings it up to date with the data folder
    // (the scan runs without holding the registry lock).
    void update_or_load_registry();
    bool is_registry_loaded();
    TimedMutex<ResourceRegistry>::Guard registry() { return registry_.lock(); }

    // ---- loaders

    void add_loader(std::shared_ptr<ResourceFormatLoader> loader);
    std::vector<std::shared_ptr<ResourceFormatLoader>> loaders();
    // The first loader, in registration order, that supports the extension.
    std::shared_ptr<ResourceFormatLoader> find_loader(std::string_view extension);
    template <class L>
    std::shared_ptr<L> find_loader_of_type() {
        for (auto& l : loaders())
            if (l->loader_type() == typeid(L)) return std::static_pointer_cast<L>(l);
        return nullptr;
    }

    // ---- built-in resources

    // Replaces a built-in with the same id, otherwise appends.
    void add_built_in(const BuiltInResource& built_in);
    std::optional<BuiltInResource> built_in(std::string_view id);
    std::vector<BuiltInResource> built_ins();
    bool is_built_in(const UntypedResourceHandle& resource);

    // ---- resource data constructors

    // Replaces the constructor of the same type UUID, otherwise appends.
    void add_data_constructor(Uuid type_uuid, std::string type_name, ResourceDataConstructor create);
    template <class T>
        requires HasStaticTypeUuid<T> && std::default_initializable<T>
    void add_data_constructor(std::string type_name) {
        add_data_constructor(T::static_type_uuid(), std::move(type_name), [] { return std::make_unique<T>(); });
    }
    // A fresh value of the type; null when no constructor is registered.
    std::unique_ptr<ResourceData> try_construct_data(const Uuid& type_uuid);
    std::vector<ResourceDataConstructorEntry> data_constructors();

    // ---- requests

    // The resource of the path: a built-in whose id is the path, the one the
    // hub already holds, or a new one whose load starts on the task pool.
    // Paths are compared in their normalized form.
    UntypedResourceHandle request_untyped(const std::filesystem::path& path);
    template <class T>
    ResourceHandle<T> request(const std::filesystem::path& path) {
        return ResourceHandle<T>(request_untyped(path));
    }
    // The resource of the UUID: a built-in, a held resource, or the
    // registry's file for it. A UUID the registry does not know gives a
    // failed resource.
    UntypedResourceHandle request_by_uuid(const Uuid& uuid);

    // Loads the resource's file again; a Reloaded event follows success.
    // False (nothing done) for a resource without a file, or one whose load
    // is still running.
    bool reload_resource(const UntypedResourceHandle& resource, ReloadMode mode = ReloadMode::DropData);

private:
    friend class ResourceHubState;

    UntypedResourceHandle request_locked(ResourceHubState& state, const std::string& path);
    bool reload_locked(ResourceHubState& state, const UntypedResourceHandle& resource, ReloadMode mode);
    UntypedResourceHandle built_in_resource(const Uuid& uuid);
    // Queues the load; the caller holds the state lock or the resource's, so
    // no one sees the resource pending before its task is queued.
    void spawn_load(const UntypedResourceHandle& resource, std::shared_ptr<ResourceFormatLoader> loader, bool reload);
    void run_load(UntypedResourceHandle resource, const std::shared_ptr<ResourceFormatLoader>& loader, bool reload);
    std::shared_ptr<ResourceHub> shared_self();

    std::shared_ptr<ResourceIo> io_;
    std::shared_ptr<AsyncTaskPool> task_pool_;
    TimedMutex<ResourceHubState> state_;
    TimedMutex<ResourceRegistry> registry_;
    TimedMutex<std::vector<std::shared_ptr<ResourceFormatLoader>>> loaders_;
    TimedMutex<std::vector<BuiltInResource>> built_ins_;
    TimedMutex<std::vector<ResourceDataConstructorEntry>> data_constructors_;
};

}  // namespace quarn
