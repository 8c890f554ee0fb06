/*
 * Finds or creates the shared resource for a path or UUID, loads its data on the task pool, and
 * lets go of it once nobody else uses it. A request looks among the built-ins, then, under the
 * state lock, among the held resources; otherwise it adds a pending resource and queues a task.
 * That task runs the loader, settles the resource, broadcasts the event and wakes the waiters
 * last. The per-step update sends file changes through the same load path. Both index maps store
 * positions in the resource list, so they must be rebuilt when entries move.
 */
#include "foundation/resource/resource_hub.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <exception>

#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/ron/writer.hpp"
#include "foundation/sync/task_pool.hpp"

namespace quarn {

// ---------------------------------------------------------------- state

namespace {

// A hint only: the identity hash is the record's address here, and
// make_shared puts the use count just before the record.
void prefetch_use_count(const UntypedResourceHandle& resource) {
    __builtin_prefetch(reinterpret_cast<const void*>(resource.identity_hash() - sizeof(long)));
}

}  // namespace

UntypedResourceHandle ResourceHubState::find(const std::filesystem::path& path) const {
    const std::string p = normalize_resource_path(path);
    if (p.empty()) return {};
    auto it = by_path_.find(p);
    return it == by_path_.end() ? UntypedResourceHandle{} : resources_[it->second];
}

UntypedResourceHandle ResourceHubState::find(const Uuid& uuid) const {
    auto it = by_uuid_.find(uuid);
    return it == by_uuid_.end() ? UntypedResourceHandle{} : resources_[it->second];
}

// The new entry's position is the list size before the push: with three held resources it gets
// index 3, in the maps as in unused_seconds_, which runs parallel to resources_. Path and UUID are
// read first because the push moves the handle away. A resource without a path is indexed by UUID
// alone.
void ResourceHubState::add(UntypedResourceHandle resource) {
    const std::size_t index = resources_.size();
    const std::string p = normalize_resource_path(resource.kind().path());
    if (!p.empty()) by_path_.emplace(p, index);
    by_uuid_.emplace(resource.resource_uuid(), index);
    resources_.push_back(std::move(resource));
    unused_seconds_.push_back(0.0f);
}

void ResourceHubState::rebuild_index() {
    by_path_.clear();
    by_uuid_.clear();
    for (std::size_t i = 0; i < resources_.size(); ++i) {
        const std::string p = normalize_resource_path(resources_[i].kind().path());
        if (!p.empty()) by_path_.emplace(p, i);
        by_uuid_.emplace(resources_[i].resource_uuid(), i);
    }
}

// The caller reaches the state through its guard and so holds the state lock. Reloads therefore go
// through reload_locked; reload_resource would lock the state again.
void ResourceHubState::update(float dt) {
    if (watcher) {
        for (const FileEvent& e : watcher->poll()) {
            if (e.kind == FileEventKind::Removed) continue;
            std::string p = normalize_resource_path(e.path);
            // A changed side file changes how its resource loads.
            if (p.ends_with(".options")) p.resize(p.size() - std::string_view(".options").size());
            UntypedResourceHandle resource = find(p);
            if (!resource) continue;
            EngineLog::info("Reloading resource " + p + ", because its file has changed.");
            // A file saved half-done or broken while the game runs must not
            // take away what was loaded from it: the data stays until new
            // data replaces it.
            hub_->reload_locked(*this, resource, ReloadMode::KeepData);
        }
    }

    // Only the hub holds a resource whose count is 1, and nobody can take a
    // new share of it without this lock.
    // Most steps let go of nothing: the list is compacted only on one that does.
    bool any_due = false;
    // The counts lie scattered over the heap: asked for a few entries ahead,
    // their cache misses overlap.
    constexpr std::size_t kAhead = 16;
    const std::size_t count = resources_.size();
    for (std::size_t i = 0; i < std::min(kAhead, count); ++i) prefetch_use_count(resources_[i]);
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kAhead < count) prefetch_use_count(resources_[i + kAhead]);
        const UntypedResourceHandle& r = resources_[i];
        float& unused = unused_seconds_[i];
        // Another share, or a load still pending, sets the time back to zero, so only an unbroken
        // idle stretch counts: at a dt of 0.5, forty steps in a row reach the limit of 20.
        unused = r.use_count() == 1 && !r.is_loading() ? unused + dt : 0.0f;
        any_due = any_due || unused >= kUnusedLifetime;
    }
    if (!any_due) return;
    std::vector<std::filesystem::path> removed;
    std::size_t kept = 0;
    // Compacts both vectors in place and keeps their order. With A, B, C, D and only B due, C
    // moves to slot 1 and D to slot 2, kept ends at 3, and the resize cuts off the rest.
    for (std::size_t i = 0; i < resources_.size(); ++i) {
        UntypedResourceHandle& r = resources_[i];
        if (unused_seconds_[i] >= kUnusedLifetime) {
            removed.push_back(r.kind().path());
            continue;
        }
        if (kept != i) {
            resources_[kept] = std::move(r);
            unused_seconds_[kept] = unused_seconds_[i];
        }
        ++kept;
    }
    resources_.resize(kept);
    unused_seconds_.resize(kept);
    // Entries behind a removed one now sit at lower positions, so the old map values would lead to
    // the wrong resource or past the end.
    rebuild_index();
    for (auto& path : removed) event_broadcaster.broadcast(ResourceRemoved{std::move(path)});
}

// ---------------------------------------------------------------- hub

ResourceHub::ResourceHub(std::shared_ptr<AsyncTaskPool> task_pool, ResourceRegistryLocation location)
    : ResourceHub(std::make_shared<FsResourceIo>(), std::move(task_pool), std::move(location)) {}

ResourceHub::ResourceHub(std::shared_ptr<ResourceIo> io, std::shared_ptr<AsyncTaskPool> task_pool,
                         ResourceRegistryLocation location)
    : io_(std::move(io)), task_pool_(std::move(task_pool)), registry_(std::in_place, std::move(location)) {
    if (!io_) invariant_failed("a resource hub needs file access, got none");
    if (!task_pool_) invariant_failed("a resource hub needs a task pool, got none");
    state_.lock()->hub_ = this;
}

ResourceHub::~ResourceHub() = default;

std::shared_ptr<ResourceHub> ResourceHub::shared_self() {
    auto self = weak_from_this().lock();
    if (!self) invariant_failed("a resource hub must be owned by a std::shared_ptr to load resources");
    return self;
}

std::vector<UntypedResourceHandle> ResourceHub::resources() { return state()->resources(); }

void ResourceHub::add_event_sender(Sender<ResourceHubEvent> sender) {
    state()->event_broadcaster.add(std::move(sender));
}

// ---- registry

void ResourceHub::update_or_load_registry() {
    const auto loaders_now = loaders();
    const auto supported = [&](const std::filesystem::path& path) {
        const std::string ext = resource_extension(path);
        if (ext.empty()) return false;
        return std::any_of(loaders_now.begin(), loaders_now.end(),
                           [&](const auto& l) { return l->supports_extension(ext); });
    };
    ResourceRegistry work = *registry_.lock();
    // Tells two cases apart after the scan. A live path missing from both this copy and the scan
    // result was registered meanwhile and is carried over; one that was here but is gone from the
    // result was dropped by the scan and must not return.
    const auto before = work.entries();
    work.update(*io_, supported);

    // Held through both the merge and the replacement, so no registration can slip in between and
    // be overwritten.
    auto live = registry_.lock();
    // Paths registered by requests while the scan ran.
    for (const auto& [path, uuid] : live->entries())
        if (!before.contains(path) && !work.uuid_of(path)) work.register_path(uuid, path);
    *live = std::move(work);
}

bool ResourceHub::is_registry_loaded() { return registry_.lock()->is_loaded(); }

// ---- loaders

void ResourceHub::add_loader(std::shared_ptr<ResourceFormatLoader> loader) {
    if (!loader) invariant_failed("a resource loader must be given, got none");
    auto table = loaders_.lock();
    for (auto& existing : *table) {
        if (existing->loader_type() == loader->loader_type()) {
            // Loads already queued hold their own share of the old loader and finish with it.
            existing = std::move(loader);
            return;
        }
    }
    table->push_back(std::move(loader));
}

std::vector<std::shared_ptr<ResourceFormatLoader>> ResourceHub::loaders() { return *loaders_.lock(); }

// Null is an ordinary answer: request_locked still creates the resource, and run_load settles it
// with an error saying that there is no loader.
std::shared_ptr<ResourceFormatLoader> ResourceHub::find_loader(std::string_view extension) {
    if (extension.empty()) return nullptr;
    auto table = loaders_.lock();
    for (const auto& l : *table)
        if (l->supports_extension(extension)) return l;
    return nullptr;
}

// ---- built-ins

void ResourceHub::add_built_in(const BuiltInResource& built_in) {
    if (!built_in.resource) invariant_failed("built-in resource {} must hold a resource, got none", built_in.id);
    auto table = built_ins_.lock();
    for (auto& existing : *table) {
        if (existing.id == built_in.id) {
            existing = built_in;
            return;
        }
    }
    table->push_back(built_in);
}

std::optional<BuiltInResource> ResourceHub::built_in(std::string_view id) {
    auto table = built_ins_.lock();
    for (const auto& b : *table)
        if (b.id == id) return b;
    return std::nullopt;
}

std::vector<BuiltInResource> ResourceHub::built_ins() { return *built_ins_.lock(); }

bool ResourceHub::is_built_in(const UntypedResourceHandle& resource) {
    auto table = built_ins_.lock();
    return std::any_of(table->begin(), table->end(), [&](const auto& b) { return b.resource == resource; });
}

UntypedResourceHandle ResourceHub::built_in_resource(const Uuid& uuid) {
    auto table = built_ins_.lock();
    for (const auto& b : *table)
        if (b.resource_uuid() == uuid) return b.resource;
    return {};
}

// ---- data constructors

void ResourceHub::add_data_constructor(Uuid type_uuid, std::string type_name, ResourceDataConstructor create) {
    if (!create) invariant_failed("resource data constructor of {} must be callable", type_name);
    auto table = data_constructors_.lock();
    for (auto& existing : *table) {
        if (existing.type_uuid == type_uuid) {
            existing = {type_uuid, std::move(type_name), std::move(create)};
            return;
        }
    }
    table->push_back({type_uuid, std::move(type_name), std::move(create)});
}

std::unique_ptr<ResourceData> ResourceHub::try_construct_data(const Uuid& type_uuid) {
    ResourceDataConstructor create;
    {
        // The constructor is only copied under the lock and called after its release, so it may
        // use this table itself.
        auto table = data_constructors_.lock();
        for (const auto& e : *table)
            if (e.type_uuid == type_uuid) create = e.create;
    }
    if (!create) return nullptr;
    auto data = create();
    if (data && data->type_uuid() != type_uuid) {
        log::error("quarn::resource", "the data constructor of {} made data of type {}", type_uuid.to_string(),
                   data->type_uuid().to_string());
        return nullptr;
    }
    return data;
}

std::vector<ResourceDataConstructorEntry> ResourceHub::data_constructors() { return *data_constructors_.lock(); }

// ---- requests

UntypedResourceHandle ResourceHub::request_untyped(const std::filesystem::path& path) {
    // The path is tried as given and then normalized, so an id that normalization would change is
    // still found.
    if (auto b = built_in(path.string())) return b->resource;
    const std::string p = normalize_resource_path(path);
    if (auto b = built_in(p)) return b->resource;
    auto state = state_.lock();
    return request_locked(*state, p);
}

UntypedResourceHandle ResourceHub::request_by_uuid(const Uuid& uuid) {
    if (auto b = built_in_resource(uuid)) return b;
    auto state = state_.lock();
    if (auto held = state->find(uuid)) return held;
    // The temporary registry guard ends with this statement, which matters because request_locked
    // locks the registry again.
    std::optional<std::filesystem::path> path = registry_.lock()->path_of(uuid);
    if (path) return request_locked(*state, normalize_resource_path(*path));
    // The failed resource is held like the others, so later requests for this UUID get the same
    // one from the lookup above, without another event, until update drops it as unused.
    auto failed = UntypedResourceHandle::new_load_error(
        uuid, ResourceKind::external(),
        LoadError::message(fmt::format("Unable to find resource {}: the resource registry has no path for it.",
                                       uuid.to_string())));
    state->add(failed);
    state->event_broadcaster.broadcast(ResourceAdded{failed});
    return failed;
}

// The caller keeps the state lock from the lookup to the add, so two threads asking for the same
// path cannot both create a resource for it.
UntypedResourceHandle ResourceHub::request_locked(ResourceHubState& state, const std::string& path) {
    if (auto held = state.find(path)) return held;

    auto loader = find_loader(resource_extension(path));
    Uuid uuid;
    {
        auto registry = registry_.lock();
        uuid = registry->uuid_of(path).value_or(Uuid{});
        // The registered UUID may already belong to another held resource. Say request_by_uuid
        // failed for U, the hub holds that failure, and a later scan maps a path to U: requesting
        // the path then finds U taken and registers a new UUID, so U does not stand for two held
        // resources.
        if (uuid.is_nil() || state.find(uuid)) {
            uuid = Uuid::new_v4();
            registry->register_path(uuid, path);
        }
    }
    auto resource = UntypedResourceHandle::new_pending(uuid, ResourceKind::external(path),
                                                      loader ? loader->data_type_uuid() : Uuid{}, task_pool_);
    state.add(resource);
    // ResourceAdded comes before ResourceLoaded, because run_load needs the state lock for its
    // broadcast and the caller still holds it here.
    state.event_broadcaster.broadcast(ResourceAdded{resource});
    resource.lock()->set_load_in_flight(true);
    spawn_load(resource, std::move(loader), false);
    return resource;
}

bool ResourceHub::reload_resource(const UntypedResourceHandle& resource, ReloadMode mode) {
    auto state = state_.lock();
    return reload_locked(*state, resource, mode);
}

bool ResourceHub::reload_locked(ResourceHubState&, const UntypedResourceHandle& resource, ReloadMode mode) {
    if (!resource || resource.kind().is_embedded() || resource.kind().path().empty()) return false;
    auto loader = find_loader(resource_extension(resource.kind().path()));
    auto header = resource.lock();
    // is_loading alone would miss a KeepData reload, in which the resource stays loaded while its
    // task runs. The in-flight flag covers that case and keeps a second task from being queued.
    if (header->is_loading() || header->load_in_flight()) return false;
    // KeepData makes a difference only for a loaded resource; a failed one has nothing to keep and
    // becomes pending in both modes.
    if (mode == ReloadMode::DropData || !header->is_ok()) header->switch_to_pending(task_pool_);
    header->set_load_in_flight(true);
    spawn_load(resource, std::move(loader), true);
    return true;
}

void ResourceHub::spawn_load(const UntypedResourceHandle& resource, std::shared_ptr<ResourceFormatLoader> loader,
                             bool reload) {
    task_pool_->spawn([hub = shared_self(), resource, loader = std::move(loader), reload]() mutable {
        hub->run_load(std::move(resource), loader, reload);
    });
}

void ResourceHub::run_load(UntypedResourceHandle resource, const std::shared_ptr<ResourceFormatLoader>& loader,
                           bool reload) {
    const std::filesystem::path& path = resource.kind().path();
    const std::string shown = ron::quote(path.string());
    // Folds a missing loader, null data and exceptions into one error result. An exception leaving
    // run_load would skip the code below, the in-flight flag would stay set, and reload_locked
    // would refuse the resource from then on.
    ResourceLoadResult result = [&]() -> ResourceLoadResult {
        if (!loader)
            return std::unexpected(
                LoadError::message(fmt::format("There is no resource loader for {} resource!", shown)));
        try {
            auto loaded = loader->load(ResourceLoadContext{path, io_, shared_self()});
            if (loaded && !*loaded)
                return std::unexpected(LoadError::message(fmt::format("The loader of {} gave no data.", shown)));
            return loaded;
        } catch (const std::exception& e) {
            return std::unexpected(LoadError::message(fmt::format("The loader of {} failed: {}", shown, e.what())));
        } catch (...) {
            return std::unexpected(LoadError::message(fmt::format("The loader of {} failed.", shown)));
        }
    }();

    // Logged before the commit wakes the waiters. A reload that kept the
    // loaded data keeps it when the new load fails.
    const bool ok = result.has_value();
    // After a DropData reload the resource is pending, so is_ok is false and the failure is
    // stored. After KeepData on a loaded resource it is true, and the failure is only logged.
    const bool keeps_data = !ok && reload && resource.lock()->is_ok();
    if (ok) {
        EngineLog::info(fmt::format("Resource {} was {} successfully!", shown, reload ? "reloaded" : "loaded"));
    } else if (keeps_data) {
        EngineLog::err(fmt::format("Unable to reload resource {}! It keeps the data it had. Reason: {}", shown,
                                   result.error().text()));
    } else {
        EngineLog::err(fmt::format("Unable to load resource {}! Reason: {}", shown, result.error().text()));
    }
    std::shared_ptr<detail::LoadSignal> settled;
    {
        auto header = resource.lock();
        // Cleared under the same lock that settles the result, so no reload can start between the
        // two.
        header->set_load_in_flight(false);
        if (ok)
            settled = header->settle_ok(std::move(*result));
        else if (!keeps_data)
            settled = header->settle_error(std::move(result.error()));
    }
    // The resource lock is released before this point, since the lock order puts the state before
    // single resources. A failed load sends no event.
    if (ok) {
        auto state = state_.lock();
        if (reload) {
            state->event_broadcaster.broadcast(ResourceReloaded{resource});
        } else {
            state->event_broadcaster.broadcast(ResourceLoaded{resource});
        }
    }
    // Whoever the waiters wake to must find the resource held only by its
    // owners, never still by this task.
    resource = {};
    // Null when the old data was kept, as the resource never became pending. Otherwise the wake-up
    // comes after the state lock is released, so this task does not block waiters that turn to the
    // hub at once.
    if (settled) settled->notify();
}

}  // namespace quarn
