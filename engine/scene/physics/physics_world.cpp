/*
 * Publishes the world's settings to reflection, loads and saves them through a visitor, and runs
 * the timed step of each graph update. The settings meet in update(), which takes the time step
 * from the integration parameters or the caller and hands it to step(). Performance statistics are
 * cleared at the start of each update, so ray cast time gathers from one update to the next. The
 * debug_text functions turn parameters and statistics into one-line text.
 */
#include "engine/scene/physics/physics_world.hpp"

#include <fmt/core.h>

#include "foundation/log/fatal.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {

namespace {

// Tests before adding, since signed overflow is undefined behaviour. Subtracting b from the
// maximum cannot overflow when b is positive: were the maximum 100 and b 30, an a of 70 would pass
// and 71 would stop.
std::chrono::nanoseconds add_durations(std::chrono::nanoseconds a, std::chrono::nanoseconds b) {
    if (b.count() > 0 && a.count() > std::chrono::nanoseconds::max().count() - b.count())
        stop("overflow when adding durations");
    return a + b;
}

}  // namespace

void IntegrationParameters::describe(Describer& d) {
    d.type("quarn_impl::scene::graph::physics::IntegrationParameters",
           meta::Doc{" Parameters for a time-step of the physics engine."});
    // Every key reads on its own: a bad one keeps its value.
    d.field("dt", dt, meta::Lenient{}, meta::Min{0.0},
            meta::Doc{"The timestep length; none means the time step of the graph update (default: none)."});
    // The defaults quoted in these doc texts are written by hand and repeat the member
    // initialisers in the header, here 1/60/100 = 1/6000. Change both together.
    d.field("min_ccd_dt", min_ccd_dt, meta::Lenient{}, meta::Min{0.0},
            meta::Doc{"Minimum timestep size when using CCD with multiple substeps (default: 1/60/100)."});
    d.field("allowed_linear_error", allowed_linear_error, meta::Lenient{}, meta::Min{0.0},
            meta::Doc{"Amount of penetration the engine won't attempt to correct (default: 0.002 m)."});
    d.field("normalized_max_corrective_velocity", normalized_max_corrective_velocity, meta::Lenient{}, meta::Min{0.0},
            meta::Doc{"Maximum amount of penetration the solver will attempt to resolve in one timestep "
                      "(default: 10.0)."});
    d.field("prediction_distance", prediction_distance, meta::Lenient{}, meta::Min{0.0},
            meta::Doc{"Maximum gap between two objects that still creates predictive contacts (default: 0.002)."});
    d.field("num_solver_iterations", num_solver_iterations, meta::Lenient{}, meta::Min{0.0},
            meta::Doc{"The number of solver iterations run by the constraints solver per step (default: 4)."});
    d.field("num_internal_pgs_iterations", num_internal_pgs_iterations, meta::Lenient{}, meta::Min{0.0},
            meta::Doc{"Number of internal Projected Gauss Seidel iterations run at each solver iteration "
                      "(default: 1)."});
    d.field("min_island_size", min_island_size, meta::Lenient{}, meta::Min{0.0},
            meta::Doc{"Minimum number of dynamic bodies in each active island (default: 128)."});
    d.field("max_ccd_substeps", max_ccd_substeps, meta::Lenient{}, meta::Min{0.0},
            meta::Doc{"Maximum number of substeps performed by the solver (default: 4)."});
    d.field("warmstart_coefficient", warmstart_coefficient, meta::Lenient{},
            meta::Doc{"The coefficient in [0, 1] applied to warmstart impulses (default: 1.0)."});
    d.field("length_unit", length_unit, meta::Lenient{},
            meta::Doc{"The approximate size of most dynamic objects in the scene, in world units per metre "
                      "(default: 1.0)."});
    d.field("num_internal_stabilization_iterations", num_internal_stabilization_iterations, meta::Lenient{},
            meta::Doc{"The number of stabilization iterations run at each solver iteration (default: 4)."});
}

// Arguments are matched to placeholders by position, so a new field must go at the same place in
// both lists. Doubled braces print as single ones, and a dt of 0.02 prints as Some(0.02).
std::string debug_text(const IntegrationParameters& p) {
    return fmt::format(
        "IntegrationParameters {{ dt: {}, min_ccd_dt: {}, allowed_linear_error: {}, "
        "normalized_max_corrective_velocity: {}, prediction_distance: {}, num_solver_iterations: {}, "
        "num_internal_pgs_iterations: {}, min_island_size: {}, max_ccd_substeps: {}, warmstart_coefficient: {}, "
        "length_unit: {}, num_internal_stabilization_iterations: {} }}",
        p.dt ? fmt::format("Some({})", *p.dt) : std::string("None"), p.min_ccd_dt, p.allowed_linear_error,
        p.normalized_max_corrective_velocity, p.prediction_distance, p.num_solver_iterations,
        p.num_internal_pgs_iterations, p.min_island_size, p.max_ccd_substeps, p.warmstart_coefficient, p.length_unit,
        p.num_internal_stabilization_iterations);
}

// Both times print as whole nanosecond counts, so a step of 1.5 ms reads 1500000ns.
std::string debug_text(const PhysicsPerformanceStatistics& s) {
    return fmt::format("PhysicsPerformanceStatistics {{ step_time: {}ns, total_ray_cast_time: {}ns }}",
                       s.step_time.count(), s.total_ray_cast_time.count());
}

void PhysicsWorld::update(float dt, bool dt_enabled) {
    // Has to precede the step: a later reset would wipe the time being recorded. It also drops the
    // ray cast time gathered since the previous update.
    performance_statistics.reset();
    // The steady clock never runs backwards, so the elapsed time cannot be negative even if the
    // system time is changed.
    const auto start = std::chrono::steady_clock::now();
    const std::optional<float> own = integration_parameters->dt;
    // A disabled dt wins over everything. With dt = 0.016, an own value of 0.02 gives 0.02, an own
    // value of 0 or none gives 0.016, and dt_enabled = false gives 0 in each case.
    const float step_dt = !dt_enabled ? 0.0f : (own && *own != 0.0f ? *own : dt);
    // Only the enabled flag skips the step; with dt_enabled false the step still runs, with a
    // length of zero.
    if (*enabled) step(step_dt);
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    performance_statistics.step_time = add_durations(performance_statistics.step_time, elapsed);
}

// Lists the same three settings that visit() handles and a copied world keeps. Bodies, colliders
// and joints are left out because the physics nodes fill them.
void PhysicsWorld::describe(Describer& d) {
    d.type("quarn_impl::scene::graph::physics::PhysicsWorld",
           meta::Doc{" Physics world is responsible for physics simulation in the engine. There is a very few public "
                     "methods, mostly for ray casting. You should add physical entities using scene graph nodes, such "
                     "as RigidBody, Collider, Joint."});
    d.field("enabled", enabled, meta::Display{"Enabled"},
            meta::Doc{"A flag that defines whether physics simulation is enabled or not."});
    d.field("integration_parameters", integration_parameters, meta::Display{"Integration Parameters"},
            meta::Doc{"A set of parameters that define behavior of every rigid body."});
    d.field("gravity", gravity, meta::Display{"Gravity"},
            meta::Doc{"Current gravity vector. Default is (0.0, -9.81, 0.0)"});
}

VisitResult PhysicsWorld::visit(std::string_view, FieldVisitor& v) {
    // The name argument is ignored, so the region is the same wherever a world is nested. The
    // local holds the region until return, keeping it open around all three fields.
    auto region = v.enter_region("PhysicsWorld");
    if (!region) return std::unexpected(std::move(region).error());
    // These capitalised names are the keys in the saved data and differ from the lower-case ones
    // in describe(); renaming one would miss values already saved under it.
    QUARN_VISIT_TRY(visit_field(v, "Enabled", enabled));
    // A bad record or key inside keeps the values it could not read.
    (void)visit_field(v, "IntegrationParameters", integration_parameters);
    // Gravity's result becomes the result of the whole visit, and it is reached even when the
    // integration parameters failed to read.
    return visit_field(v, "Gravity", gravity);
}

}  // namespace quarn
