/*
 * Keeps the sound state behind a shared pointer to a timed mutex. Cloning and visiting reach it
 * through state(), which locks and returns a guard, so the lock lasts as long as that guard lives.
 * Visiting stores a flag first and the state only when there is one.
 */
#include "sound/context.hpp"

#include "foundation/log/fatal.hpp"

namespace quarn_sound {

std::string_view to_string(DistanceModel model) {
    switch (model) {
        case DistanceModel::None: return "None";
        case DistanceModel::InverseDistance: return "InverseDistance";
        case DistanceModel::LinearDistance: return "LinearDistance";
        case DistanceModel::ExponentDistance: return "ExponentDistance";
    }
    return "Unknown";
}

quarn::VisitResult context::State::visit_fields(quarn::FieldVisitor& v) {
    QUARN_VISIT_TRY(quarn::visit_field(v, "Listener", listener));
    // On reading, an absent region is passed over and the sources held now are kept; the bus graph
    // is treated alike.
    if (!serialization_options.skip_sources && (!v.is_reading() || v.has_region("Sources")))
        QUARN_VISIT_TRY(quarn::visit_field(v, "Sources", sources));
    if (!serialization_options.skip_bus_graph && (!v.is_reading() || v.has_region("BusGraph")))
        QUARN_VISIT_TRY(bus_graph.visit("BusGraph", v));
    QUARN_VISIT_TRY(quarn::visit_field(v, "Renderer", renderer));
    QUARN_VISIT_TRY(quarn::visit_field(v, "Paused", paused));
    return quarn::visit_field(v, "DistanceModel", distance_model);
}

SoundContext SoundContext::create() {
    SoundContext c;
    c.inner_ = std::make_shared<quarn::TimedMutex<context::State>>();
    return c;
}

quarn::TimedMutex<context::State>::Guard SoundContext::state() const {
    if (!inner_) quarn::invariant_failed("SoundContext::state on a placeholder context without a state");
    return inner_->lock();
}

SoundContext SoundContext::deep_clone() const {
    auto guard = state();
    SoundContext copy;
    // Copies the state while its lock is held; the copy gets a mutex of its own.
    copy.inner_ = std::make_shared<quarn::TimedMutex<context::State>>(*guard);
    return copy;
}

quarn::VisitResult SoundContext::visit(std::string_view name, quarn::FieldVisitor& v) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    std::uint8_t is_some = inner_ ? 1 : 0;
    QUARN_VISIT_TRY(v.value("IsSome", is_some));
    // Stored without a state: a context being read keeps its own.
    if (is_some == 0) return {};
    // An existing state is read into in place, so other holders of the same pointer see the new
    // values.
    if (v.is_reading() && !inner_) *this = create();
    auto data = v.enter_region("ArcData");
    if (!data) return std::unexpected(std::move(data).error());
    // The temporary guard lives to the end of the full expression, so the lock covers the whole
    // visit.
    return state()->visit_fields(v);
}

}  // namespace quarn_sound
