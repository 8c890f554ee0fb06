/*
 * Moves a resource's header through its load states and implements the handle's creation, waiting
 * and storage. switch_to_pending provides the signal that waiters sleep on; a commit or settle
 * takes it out of the state again. Commits notify it at once, settles leave that to the caller.
 * Header methods do not take the record's lock, so whoever calls them must hold it, while the
 * handle's methods lock for themselves.
 */
#include "foundation/resource/resource_handle.hpp"

#include <fmt/core.h>

#include "foundation/log/fatal.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"

namespace quarn {

// The enumerators must stay in the order of the alternatives of ResourceState, because state_kind
// casts the variant's index to this type.
std::string_view to_string(LoadStateKind kind) {
    switch (kind) {
        case LoadStateKind::Unloaded: return "Unloaded";
        case LoadStateKind::Pending: return "Pending";
        case LoadStateKind::LoadError: return "LoadError";
        case LoadStateKind::Ok: return "Ok";
    }
    return "?";
}

void detail::LoadSignal::notify() {
    {
        // Setting done under the mutex keeps a waiter from missing the wake between testing done
        // and going to sleep.
        std::lock_guard lock(mutex);
        done = true;
    }
    done_cv.notify_all();
}

bool detail::LoadSignal::is_done() {
    std::lock_guard lock(mutex);
    return done;
}

// ---------------------------------------------------------------- header

LoadStateKind ResourceHeader::state_kind() const { return LoadStateKind(state_.index()); }

ResourceData* ResourceHeader::data() {
    auto* loaded = std::get_if<ResourceOk>(&state_);
    return loaded ? loaded->data.get() : nullptr;
}

const ResourceData* ResourceHeader::data() const {
    auto* loaded = std::get_if<ResourceOk>(&state_);
    return loaded ? loaded->data.get() : nullptr;
}

const LoadError* ResourceHeader::error() const {
    auto* failed = std::get_if<ResourceFailed>(&state_);
    return failed ? &failed->error : nullptr;
}

// Leaves a pending state without its signal, so the caller must replace the state right away.
// Gives null when nothing was pending, such as when a reload commits over data that stayed
// visible.
std::shared_ptr<detail::LoadSignal> ResourceHeader::take_pending_signal() {
    auto* pending = std::get_if<ResourcePending>(&state_);
    return pending ? std::move(pending->signal) : nullptr;
}

void ResourceHeader::commit_ok(std::unique_ptr<ResourceData> data) {
    auto signal = settle_ok(std::move(data));
    // The signal is notified in this same call, so settling() must not report it afterwards.
    settling_.reset();
    if (signal) signal->notify();
}

void ResourceHeader::commit_error(LoadError error) {
    auto signal = settle_error(std::move(error));
    settling_.reset();
    if (signal) signal->notify();
}

std::shared_ptr<detail::LoadSignal> ResourceHeader::settle_ok(std::unique_ptr<ResourceData> data) {
    if (!data) invariant_failed("a loaded resource needs data");
    settling_ = take_pending_signal();
    // Replaces the type assumed while loading with the data's own, and has to happen before data
    // is moved away. settle_error keeps the earlier type.
    type_uuid_ = data->type_uuid();
    state_.emplace<ResourceOk>(std::move(data));
    return settling_;
}

std::shared_ptr<detail::LoadSignal> ResourceHeader::settle_error(LoadError error) {
    settling_ = take_pending_signal();
    state_.emplace<ResourceFailed>(std::move(error));
    return settling_;
}

// settling_ is not cleared when the caller notifies a settled signal, so the done flag decides
// whether the load task is still letting go.
std::shared_ptr<detail::LoadSignal> ResourceHeader::settling() const {
    return settling_ && !settling_->is_done() ? settling_ : nullptr;
}

void ResourceHeader::switch_to_pending(std::weak_ptr<AsyncTaskPool> runner) {
    // Waiters may already sleep on the present signal. A new one would leave them waiting for a
    // signal that no commit notifies, so only the runner changes.
    if (auto* pending = std::get_if<ResourcePending>(&state_); pending && pending->signal) {
        pending->runner = std::move(runner);
        return;
    }
    state_.emplace<ResourcePending>(std::make_shared<detail::LoadSignal>(), std::move(runner));
}

// ---------------------------------------------------------------- handle

namespace {

std::shared_ptr<detail::ResourceRecord> make_record(Uuid uuid, ResourceKind kind, Uuid type_uuid) {
    return std::make_shared<detail::ResourceRecord>(uuid, std::move(kind), type_uuid);
}

// Blocks until the record leaves the pending state, or until the deadline.
std::optional<LoadStateKind> wait_until(detail::ResourceRecord& record,
                                        std::optional<std::chrono::steady_clock::time_point> deadline) {
    // Each round copies the signal and runner under the header lock, then releases it before
    // running tasks or sleeping, since the load needs that lock to commit.
    for (;;) {
        std::shared_ptr<detail::LoadSignal> signal;
        std::shared_ptr<AsyncTaskPool> runner;
        {
            auto header = record.header.lock();
            if (auto* pending = std::get_if<ResourcePending>(&header->state())) {
                signal = pending->signal;
                // Keeps the pool alive for this round. Null when the pool is gone or none was
                // given, in which case the thread just sleeps on the signal.
                runner = pending->runner.lock();
            } else {
                // Committed, but its load task has not yet let go of it.
                signal = header->settling();
                if (!signal) return header->state_kind();
            }
        }
        // Locks the signal's mutex, so it must not be called once that mutex is held below; the
        // wait predicates read done directly instead.
        const auto is_done = [&] { return signal->is_done(); };
        // Tasks queued on the loading pool may be what this load waits for:
        // run them here rather than block a worker the pool needs.
        while (!is_done() && runner && runner->try_run_one_pending()) {
            // Tested between tasks, not during one, so a timed wait can overrun by the length of a
            // task.
            if (deadline && std::chrono::steady_clock::now() >= *deadline) return std::nullopt;
        }
        std::unique_lock lock(signal->mutex);
        if (deadline) {
            if (!signal->done_cv.wait_until(lock, *deadline, [&] { return signal->done; })) return std::nullopt;
        } else {
            signal->done_cv.wait(lock, [&] { return signal->done; });
        }
        // A reload may have made it pending again: look once more.
    }
}

}  // namespace

UntypedResourceHandle UntypedResourceHandle::new_ok(Uuid uuid, ResourceKind kind, std::unique_ptr<ResourceData> data) {
    // Checked before the type UUID is read through data; the same check in settle_ok would come
    // too late.
    if (!data) invariant_failed("a loaded resource needs data");
    auto record = make_record(uuid, std::move(kind), data->type_uuid());
    record->header.lock()->commit_ok(std::move(data));
    return UntypedResourceHandle(std::move(record));
}

UntypedResourceHandle UntypedResourceHandle::new_embedded(std::unique_ptr<ResourceData> data) {
    return new_ok(Uuid::new_v4(), ResourceKind::embedded(), std::move(data));
}

UntypedResourceHandle UntypedResourceHandle::new_pending(Uuid uuid, ResourceKind kind, Uuid type_uuid,
                                                         std::weak_ptr<AsyncTaskPool> runner) {
    auto record = make_record(uuid, std::move(kind), type_uuid);
    record->header.lock()->switch_to_pending(std::move(runner));
    return UntypedResourceHandle(std::move(record));
}

UntypedResourceHandle UntypedResourceHandle::new_load_error(Uuid uuid, ResourceKind kind, LoadError error,
                                                            Uuid type_uuid) {
    auto record = make_record(uuid, std::move(kind), type_uuid);
    record->header.lock()->commit_error(std::move(error));
    return UntypedResourceHandle(std::move(record));
}

// A new header starts unloaded, so nothing is committed. Waiting on such a handle returns Unloaded
// at once, as there is no signal.
UntypedResourceHandle UntypedResourceHandle::new_unloaded(Uuid uuid, ResourceKind kind, Uuid type_uuid) {
    return UntypedResourceHandle(make_record(uuid, std::move(kind), type_uuid));
}

// The common check behind kind(), lock() and the waits. Code that accepts an empty handle, such as
// summary(), tests record_ first.
detail::ResourceRecord& UntypedResourceHandle::record() const {
    if (!record_) invariant_failed("a resource handle must name a resource to be used, got none");
    return *record_;
}

const ResourceKind& UntypedResourceHandle::kind() const { return record().kind; }

TimedMutex<ResourceHeader>::Guard UntypedResourceHandle::lock() const { return record().header.lock(); }

Uuid UntypedResourceHandle::type_uuid() const { return lock()->type_uuid(); }

LoadStateKind UntypedResourceHandle::state_kind() const { return lock()->state_kind(); }

// Returns a copy because the header's pointer is only good under the lock. The copy shares the
// underlying error object.
std::optional<LoadError> UntypedResourceHandle::load_error() const {
    auto header = lock();
    if (const LoadError* e = header->error()) return *e;
    return std::nullopt;
}

// Without a deadline wait_until has no path that returns nullopt, so the dereference always finds
// a value.
LoadStateKind UntypedResourceHandle::wait() const { return *wait_until(record(), std::nullopt); }

// The state is looked at before the clock, so even a zero timeout returns the state of a resource
// that has already settled.
std::optional<LoadStateKind> UntypedResourceHandle::wait_for(std::chrono::nanoseconds timeout) const {
    return wait_until(record(), std::chrono::steady_clock::now() + timeout);
}

std::string UntypedResourceHandle::summary() const {
    if (!record_) return "Resource { none }";
    Uuid type;
    LoadStateKind state;
    {
        auto header = lock();
        type = header->type_uuid();
        state = header->state_kind();
    }
    return fmt::format("Resource {{ uuid: {}, kind: {}, state: {}, type: {} }}", record_->uuid.to_string(),
                       record_->kind.to_string(), to_string(state), type.to_string());
}

VisitResult UntypedResourceHandle::visit(std::string_view name, FieldVisitor& v) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());

    if (!v.is_reading()) {
        Uuid uuid = resource_uuid();
        QUARN_VISIT_TRY(v.value("Uuid", uuid));
        // A nil UUID alone stands for no resource, and the reading side stops after it in the same
        // way.
        if (!record_) return {};
        bool embedded = record_->kind.is_embedded();
        // Held until the data has been written, so a reload cannot replace the data halfway
        // through.
        auto header = lock();
        Uuid type = header->type_uuid();
        QUARN_VISIT_TRY(v.value("TypeUuid", type));
        QUARN_VISIT_TRY(v.value("Embedded", embedded));
        // An embedded resource that is pending or failed gets no "Data" region; reading it back
        // gives a handle in the failed state.
        if (embedded && header->data()) return header->data()->visit("Data", v);
        return {};
    }

    Uuid uuid;
    QUARN_VISIT_TRY(v.value("Uuid", uuid));
    if (uuid.is_nil()) {
        *this = {};
        return {};
    }
    Uuid type;
    bool embedded = false;
    QUARN_VISIT_TRY(v.value("TypeUuid", type));
    QUARN_VISIT_TRY(v.value("Embedded", embedded));
    ResourceHub* hub = v.environment<ResourceHub>();

    if (!embedded) {
        // Without a hub the reference is kept by UUID only.
        *this = hub ? hub->request_by_uuid(uuid) : new_unloaded(uuid, ResourceKind::external(), type);
        return {};
    }
    // A built-in is stored with its data like any embedded resource, but
    // every reference to it means the one shared built-in.
    if (hub) {
        for (const BuiltInResource& b : hub->built_ins()) {
            // Returning here leaves the stored data unread, so a built-in whose data has changed
            // since it was stored appears in its present form.
            if (b.resource_uuid() == uuid) {
                *this = b.resource;
                return {};
            }
        }
    }
    // Tested before the hub is required, so such a reference can be read without one. The read
    // itself succeeds and the handle carries the error.
    if (!v.has_region("Data")) {
        *this = new_load_error(uuid, ResourceKind::embedded(),
                               LoadError::message(fmt::format("Embedded resource {} was stored without its data",
                                                              uuid.to_string())),
                               type);
        return {};
    }
    if (!hub)
        return std::unexpected(FieldVisitError::environment_missing(fmt::format(
            "Visitor environment must contain a resource hub to read the embedded resource {}!", uuid.to_string())));
    std::unique_ptr<ResourceData> data = hub->try_construct_data(type);
    if (!data)
        return std::unexpected(FieldVisitError::custom(
            fmt::format("There is no resource data constructor for type {}!", type.to_string())));
    // The data is filled before a handle owns it, so a failed read leaves this handle as it was.
    // Success makes a new record, so two embedded references with the same UUID read this way
    // compare unequal.
    QUARN_VISIT_TRY(data->visit("Data", v));
    *this = new_ok(uuid, ResourceKind::embedded(), std::move(data));
    return {};
}

}  // namespace quarn
