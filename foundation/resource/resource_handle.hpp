#pragma once
// Shared handles of resources. A resource is one shared record: its UUID and
// kind, fixed for its life, and a header behind a timed lock holding the type
// UUID of its data and its load state (unloaded, pending, failed with its
// error, loaded with its data). Copies of a handle share the record; two
// handles are equal only when they share it.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <variant>

#include "foundation/reflect/walk.hpp"
#include "foundation/resource/resource_data.hpp"
#include "foundation/sync/timed_mutex.hpp"
#include "foundation/util/uuid.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {

class AsyncTaskPool;
template <class T>
class ResourceHandle;

// Names as the state prints: "Unloaded", "Pending", "LoadError", "Ok".
enum class LoadStateKind : std::uint8_t { Unloaded, Pending, LoadError, Ok };
std::string_view to_string(LoadStateKind kind);

namespace detail {
// Wakes everyone waiting for one load to end.
struct LoadSignal {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;

    void notify();
    bool is_done();
};
}  // namespace detail

// Not loaded, and nothing loads it (e.g. a reference read without a hub).
struct ResourceUnloaded {};
// A load is running. `runner` is the pool that runs it: waiters run its
// queued tasks meanwhile, so waits inside pool tasks cannot starve the pool.
struct ResourcePending {
    std::shared_ptr<detail::LoadSignal> signal;
    std::weak_ptr<AsyncTaskPool> runner;
};
struct ResourceFailed {
    LoadError error;
};
struct ResourceOk {
    std::unique_ptr<ResourceData> data;
};
using ResourceState = std::variant<ResourceUnloaded, ResourcePending, ResourceFailed, ResourceOk>;

// The lock-protected part of a resource.
class ResourceHeader {
public:
    // Unloaded.
    explicit ResourceHeader(Uuid type_uuid = {}) : type_uuid_(type_uuid) {}

    // The type UUID of the data; known before loading ends when a loader
    // was found for the file.
    const Uuid& type_uuid() const { return type_uuid_; }
    LoadStateKind state_kind() const;
    const ResourceState& state() const { return state_; }
    bool is_loading() const { return std::holds_alternative<ResourcePending>(state_); }
    bool is_ok() const { return std::holds_alternative<ResourceOk>(state_); }

    // Null unless loaded.
    ResourceData* data();
    const ResourceData* data() const;
    template <class T>
    T* data_as() {
        return dynamic_cast<T*>(data());
    }
    // Null unless failed.
    const LoadError* error() const;

    // State changes. Leaving the pending state wakes its waiters.
    void commit_ok(std::unique_ptr<ResourceData> data);
    void commit_error(LoadError error);
    // As the commits above, but the waiters wake only when the caller
    // notifies the returned signal (null when nobody could be waiting). A
    // load task uses these to let go of the resource first, so that a waiter
    // never sees it still held by the task.
    [[nodiscard]] std::shared_ptr<detail::LoadSignal> settle_ok(std::unique_ptr<ResourceData> data);
    [[nodiscard]] std::shared_ptr<detail::LoadSignal> settle_error(LoadError error);
    // The signal of the last settle until it is notified.
    std::shared_ptr<detail::LoadSignal> settling() const;
    // Drops any data; waits started from now on end with the next commit.
    void switch_to_pending(std::weak_ptr<AsyncTaskPool> runner = {});

    // True while a load task for this resource exists (also while a reload
    // keeps the old data visible).
    bool load_in_flight() const { return load_in_flight_; }
    void set_load_in_flight(bool on) { load_in_flight_ = on; }

private:
    std::shared_ptr<detail::LoadSignal> take_pending_signal();

    Uuid type_uuid_;
    ResourceState state_;
    std::shared_ptr<detail::LoadSignal> settling_;
    bool load_in_flight_ = false;
};

namespace detail {
struct ResourceRecord {
    ResourceRecord(Uuid uuid, ResourceKind kind, Uuid type_uuid)
        : uuid(uuid), kind(std::move(kind)), header(std::in_place, type_uuid) {}
    const Uuid uuid;
    const ResourceKind kind;
    TimedMutex<ResourceHeader> header;
};
}  // namespace detail

class UntypedResourceHandle {
public:
    // No resource.
    UntypedResourceHandle() = default;

    static UntypedResourceHandle new_ok(Uuid uuid, ResourceKind kind, std::unique_ptr<ResourceData> data);
    // Loaded, embedded, with a fresh random UUID.
    static UntypedResourceHandle new_embedded(std::unique_ptr<ResourceData> data);
    static UntypedResourceHandle new_pending(Uuid uuid, ResourceKind kind, Uuid type_uuid,
                                             std::weak_ptr<AsyncTaskPool> runner = {});
    static UntypedResourceHandle new_load_error(Uuid uuid, ResourceKind kind, LoadError error, Uuid type_uuid = {});
    static UntypedResourceHandle new_unloaded(Uuid uuid, ResourceKind kind, Uuid type_uuid = {});

    explicit operator bool() const { return record_ != nullptr; }
    bool is_none() const { return record_ == nullptr; }

    // Nil for no resource.
    Uuid resource_uuid() const { return record_ ? record_->uuid : Uuid{}; }
    // Stops the program for no resource.
    const ResourceKind& kind() const;
    // The header, locked for the guard's life; a lock not obtained in time
    // stops the program with "lock timeout". No resource stops it too.
    TimedMutex<ResourceHeader>::Guard lock() const;

    // Each of these takes the lock briefly.
    Uuid type_uuid() const;
    LoadStateKind state_kind() const;
    bool is_loading() const { return state_kind() == LoadStateKind::Pending; }
    bool is_ok() const { return state_kind() == LoadStateKind::Ok; }
    bool is_failed() const { return state_kind() == LoadStateKind::LoadError; }
    std::optional<LoadError> load_error() const;

    // Blocks until the resource is no longer pending and returns its state.
    // Queued tasks of the loading pool run on this thread meanwhile. Holds
    // no lock while it waits; the caller must not hold the hub's either.
    LoadStateKind wait() const;
    // As wait, giving up after `timeout`: nullopt when still pending.
    std::optional<LoadStateKind> wait_for(std::chrono::nanoseconds timeout) const;

    // One line for logs: UUID, kind, state and data type.
    std::string summary() const;
    long use_count() const { return record_.use_count(); }

    template <class T>
    ResourceHandle<T> typed() const {
        return ResourceHandle<T>(*this);
    }

    // The stored form of a resource reference: region {"Uuid"; unless nil,
    // "TypeUuid" and "Embedded" (bool); for an embedded resource with data,
    // "Data", the data's own region}. Reading an external reference asks the
    // hub found in the visitor's environment for the resource by UUID
    // (without one the handle stays unloaded); reading embedded data needs
    // the hub's data constructor for the type UUID.
    VisitResult visit(std::string_view name, FieldVisitor& v);

    friend bool operator==(const UntypedResourceHandle& a, const UntypedResourceHandle& b) {
        return a.record_ == b.record_;
    }
    std::size_t identity_hash() const { return std::hash<const void*>{}(record_.get()); }

private:
    explicit UntypedResourceHandle(std::shared_ptr<detail::ResourceRecord> record) : record_(std::move(record)) {}
    detail::ResourceRecord& record() const;

    std::shared_ptr<detail::ResourceRecord> record_;
};

// The locked header of a typed resource and its data, null unless loaded
// with data of type T.
template <class T>
class ResourceDataRef {
public:
    explicit ResourceDataRef(TimedMutex<ResourceHeader>::Guard guard)
        : guard_(std::move(guard)), data_((*guard_).template data_as<T>()) {}

    explicit operator bool() const { return data_ != nullptr; }
    T* get() const { return data_; }
    T* operator->() const { return data_; }
    T& operator*() const { return *data_; }
    ResourceHeader& header() const { return *guard_; }

private:
    TimedMutex<ResourceHeader>::Guard guard_;
    T* data_;
};

template <class T>
class ResourceHandle {
public:
    ResourceHandle() = default;
    explicit ResourceHandle(UntypedResourceHandle untyped) : untyped_(std::move(untyped)) {}

    static ResourceHandle new_ok(Uuid uuid, ResourceKind kind, T data) {
        return ResourceHandle(
            UntypedResourceHandle::new_ok(uuid, std::move(kind), std::make_unique<T>(std::move(data))));
    }
    static ResourceHandle new_embedded(T data) {
        return ResourceHandle(UntypedResourceHandle::new_embedded(std::make_unique<T>(std::move(data))));
    }

    const UntypedResourceHandle& untyped() const { return untyped_; }
    explicit operator bool() const { return bool(untyped_); }
    bool is_none() const { return untyped_.is_none(); }
    Uuid resource_uuid() const { return untyped_.resource_uuid(); }
    const ResourceKind& kind() const { return untyped_.kind(); }
    TimedMutex<ResourceHeader>::Guard lock() const { return untyped_.lock(); }
    Uuid type_uuid() const { return untyped_.type_uuid(); }
    LoadStateKind state_kind() const { return untyped_.state_kind(); }
    bool is_loading() const { return untyped_.is_loading(); }
    bool is_ok() const { return untyped_.is_ok(); }
    bool is_failed() const { return untyped_.is_failed(); }
    std::optional<LoadError> load_error() const { return untyped_.load_error(); }
    LoadStateKind wait() const { return untyped_.wait(); }
    std::optional<LoadStateKind> wait_for(std::chrono::nanoseconds timeout) const { return untyped_.wait_for(timeout); }
    std::string summary() const { return untyped_.summary(); }

    // Locks the resource for the reference's life.
    ResourceDataRef<T> data() const { return ResourceDataRef<T>(untyped_.lock()); }

    // The untyped form; a stored type UUID other than T's fails the read.
    VisitResult visit(std::string_view name, FieldVisitor& v) {
        QUARN_VISIT_TRY(untyped_.visit(name, v));
        if constexpr (HasStaticTypeUuid<T>) {
            if (v.is_reading() && untyped_) {
                const Uuid stored = untyped_.type_uuid();
                if (!stored.is_nil() && stored != T::static_type_uuid()) {
                    untyped_ = {};
                    return std::unexpected(FieldVisitError::custom(
                        "Resource type mismatch: expected " + T::static_type_uuid().to_string() + ", found " +
                        stored.to_string()));
                }
            }
        }
        return {};
    }

    friend bool operator==(const ResourceHandle& a, const ResourceHandle& b) { return a.untyped_ == b.untyped_; }

private:
    UntypedResourceHandle untyped_;
};

// Walks reach resource handles through this interface; other walkers pass
// over them.
class ResourceWalker : public FieldWalker {
public:
    virtual void on_resource(UntypedResourceHandle& resource) = 0;
};

template <>
struct FieldWalk<UntypedResourceHandle> {
    static void walk(UntypedResourceHandle& x, FieldWalker& w) {
        if (!w.descend(typeid(UntypedResourceHandle))) return;
        if (auto* r = dynamic_cast<ResourceWalker*>(&w)) r->on_resource(x);
    }
    static void inherit(UntypedResourceHandle&, const UntypedResourceHandle&, const InheritContext&) {}
};

template <class T>
struct FieldWalk<ResourceHandle<T>> {
    static void walk(ResourceHandle<T>& x, FieldWalker& w) {
        if (!w.descend(typeid(ResourceHandle<T>))) return;
        if (auto* r = dynamic_cast<ResourceWalker*>(&w)) {
            UntypedResourceHandle u = x.untyped();
            r->on_resource(u);
            // A walker that remaps handles must be able to replace this one.
            if (!(u == x.untyped())) x = ResourceHandle<T>(std::move(u));
        }
    }
    static void inherit(ResourceHandle<T>&, const ResourceHandle<T>&, const InheritContext&) {}
};

// Calls fn(UntypedResourceHandle&) for every non-empty resource handle inside
// the value (fields of described types, inheritables, lists, optionals, map
// values); fn may replace the handle.
template <class T, class F>
void for_each_resource(T& value, F&& fn) {
    struct W final : ResourceWalker {
        F& fn;
        explicit W(F& f) : fn(f) {}
        void on_resource(UntypedResourceHandle& r) override {
            if (r) fn(r);
        }
    } w(fn);
    walk_fields(value, w);
}

}  // namespace quarn

template <>
struct std::hash<quarn::UntypedResourceHandle> {
    std::size_t operator()(const quarn::UntypedResourceHandle& h) const noexcept { return h.identity_hash(); }
};
