/*
 * Works out how many particles an emitter owes in an update and gives each new particle its
 * starting values. BaseEmitter holds the counters and the property ranges, and the three shapes
 * embed it and add a random position. Emitter wraps the shapes in a variant and forwards to the
 * active one. A tick has to come before the due count is used, since it replaces the count of the
 * previous update. Random draws happen in a fixed order, so the same generator state gives the
 * same particles.
 */
#include "engine/scene/particle_system/emitter.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "foundation/math/saturating.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {

// Members first get their default initializers, then the assignment overwrites them, which leaves
// one place that decides what a copy carries.
BaseEmitter::BaseEmitter(const BaseEmitter& o) { *this = o; }

// Fields are copied by hand, so a new member must be added here or copies will silently lose it.
// Moves of an emitter end up here too, because declaring the copy operations suppresses the
// implicit moves.
BaseEmitter& BaseEmitter::operator=(const BaseEmitter& o) {
    position = o.position;
    particle_spawn_rate = o.particle_spawn_rate;
    max_particles = o.max_particles;
    lifetime = o.lifetime;
    size = o.size;
    size_modifier = o.size_modifier;
    x_velocity = o.x_velocity;
    y_velocity = o.y_velocity;
    z_velocity = o.z_velocity;
    rotation_speed = o.rotation_speed;
    rotation = o.rotation;
    alive_particles = o.alive_particles;
    time = o.time;
    // The due count is not carried over, so any copy or move between a tick and the spawning that
    // uses it loses that update's particles.
    particles_to_spawn = 0;
    resurrect_particles = o.resurrect_particles;
    spawned_particles = o.spawned_particles;
    return *this;
}

void BaseEmitter::tick(float dt) {
    // A rate of 0 has an infinite period, and inf x 0 would make the
    // accumulator NaN for good.
    if (particle_spawn_rate == 0) {
        // Clears the count left by an earlier tick; otherwise an emitter whose rate was set to 0
        // would keep spawning that number.
        particles_to_spawn = 0;
        return;
    }
    time += dt;
    const float period = 1.0f / float(particle_spawn_rate);
    // Counts the whole periods that fit in the accumulated time. At 25 per second the period is
    // 0.04 s, so 0.1 s gives 2 particles and 0.02 s stays for the next tick.
    std::uint32_t count = saturating_u32(time / period);
    particles_to_spawn = count;
    // Paid off before the cap is applied, so particles held back by the cap are not owed later and
    // do not arrive in a burst when room appears.
    time -= float(count) * period;
    if (max_particles) {
        const std::uint32_t m = *max_particles;
        // Only while fewer than m are alive.
        if (alive_particles < m && std::uint64_t(alive_particles) + count > m) {
            // With a cap of 100, 98 alive and 5 due, 2 are left. The sum in the test is widened to
            // 64 bits because two 32-bit counts could wrap.
            count = m - alive_particles;
            particles_to_spawn = count;
        }
        // Without resurrection the total ever spawned decides, not the number alive, so deaths
        // make no room once m particles have been spawned.
        if (spawned_particles >= m && !resurrect_particles) {
            particles_to_spawn = 0;
            count = 0;
        }
    }
    // Added after the limits, so the total grows by exactly what particles_to_spawn asks for.
    spawned_particles += count;
}

// Leaves position, alive and emitter_index untouched: the shape sets the position, and the rest is
// up to the caller. Every draw advances the generator, so reordering these lines changes all later
// particles from the same seed.
void BaseEmitter::emit(Particle& p, ParticleSystemRng& rng) const {
    p.lifetime = 0.0f;
    p.initial_lifetime = sample_range(lifetime, rng);
    p.color = Color::WHITE;
    p.size = sample_range(size, rng);
    p.size_modifier = sample_range(size_modifier, rng);
    const float vx = sample_range(x_velocity, rng);
    const float vy = sample_range(y_velocity, rng);
    const float vz = sample_range(z_velocity, rng);
    p.velocity = {vx, vy, vz};
    p.rotation = sample_range(rotation, rng);
    p.rotation_speed = sample_range(rotation_speed, rng);
}

void BaseEmitter::describe(Describer& d) {
    d.type("BaseEmitter");
    d.field("position", position);
    d.field("particle_spawn_rate", particle_spawn_rate, meta::Key{"SpawnRate"});
    d.field("max_particles", max_particles, meta::Key{"MaxParticles"});
    d.field("lifetime", lifetime, meta::Key{"LifeTime"});
    d.field("size", size, meta::Key{"Size"});
    d.field("size_modifier", size_modifier, meta::Key{"SizeModifier"});
    d.field("x_velocity", x_velocity, meta::Key{"XVelocity"});
    d.field("y_velocity", y_velocity, meta::Key{"YVelocity"});
    d.field("z_velocity", z_velocity, meta::Key{"ZVelocity"});
    d.field("rotation_speed", rotation_speed, meta::Key{"RotationSpeed"});
    d.field("rotation", rotation, meta::Key{"Rotation"});
    d.field("alive_particles", alive_particles, meta::Key{"AliveParticles"}, meta::Hidden{});
    // The accumulator and the due count only matter while running and are marked transient. The
    // alive and spawned counters are hidden but not transient, as they have to agree with the
    // particles stored alongside them.
    d.field("time", time, meta::Hidden{}, meta::Transient{});
    d.field("particles_to_spawn", particles_to_spawn, meta::Hidden{}, meta::Transient{});
    d.field("resurrect_particles", resurrect_particles, meta::Key{"ResurrectParticles"});
    d.field("spawned_particles", spawned_particles, meta::Key{"SpawnedParticles"}, meta::Hidden{});
}

void CuboidEmitter::emit(Particle& p, ParticleSystemRng& rng) const {
    emitter.emit(p, rng);
    // Drawn into locals because the evaluation order of constructor arguments in parentheses is
    // unspecified, which would let x, y and z swap their random numbers. A half extent of 0.5
    // gives offsets from -0.5 to 0.5.
    const float x = sample_range({-half_width, half_width}, rng);
    const float y = sample_range({-half_height, half_height}, rng);
    const float z = sample_range({-half_depth, half_depth}, rng);
    p.position = emitter.position + glm::vec3(x, y, z);
}

void CuboidEmitter::describe(Describer& d) {
    d.type("CuboidEmitter");
    d.field("emitter", emitter);
    d.field("half_width", half_width, meta::Min{0.0}, meta::Step{0.1});
    d.field("half_height", half_height, meta::Min{0.0}, meta::Step{0.1});
    d.field("half_depth", half_depth, meta::Min{0.0}, meta::Step{0.1});
}

VisitResult CuboidEmitter::visit_dimensions(FieldVisitor& v) {
    QUARN_VISIT_TRY(v.value("HalfWidth", half_width));
    QUARN_VISIT_TRY(v.value("HalfHeight", half_height));
    return v.value("HalfDepth", half_depth);
}

void SphereEmitter::emit(Particle& p, ParticleSystemRng& rng) const {
    emitter.emit(p, rng);
    // Here b makes a full turn and a only half of one; a negative sin(b) covers the opposite side.
    // With a = 0, b = π/2 gives (r, 0, 0) and b = 3π/2 gives (-r, 0, 0).
    const float a = sample_range({0.0f, EMITTER_PI}, rng);
    const float b = sample_range({0.0f, EMITTER_TWO_PI}, rng);
    const float r = sample_range({0.0f, radius}, rng);
    p.position = emitter.position +
                 glm::vec3(r * std::sin(b) * std::cos(a), r * std::sin(b) * std::sin(a), r * std::cos(b));
}

void SphereEmitter::describe(Describer& d) {
    d.type("SphereEmitter");
    d.field("emitter", emitter);
    d.field("radius", radius, meta::Min{0.0}, meta::Step{0.1});
}

VisitResult SphereEmitter::visit_dimensions(FieldVisitor& v) { return v.value("Radius", radius); }

void CylinderEmitter::emit(Particle& p, ParticleSystemRng& rng) const {
    emitter.emit(p, rng);
    // The square root below evens out the area: s = 0.25 gives half the radius, and the disc
    // within half the radius is a quarter of the whole. Using s directly would crowd points around
    // the axis.
    const float s = sample_range({0.0f, 1.0f}, rng);
    const float t = sample_range({0.0f, EMITTER_TWO_PI}, rng);
    // Runs from 0, so emitter.position is the centre of the end disc, not the middle of the
    // cylinder.
    const float z = sample_range({0.0f, height}, rng);
    const float rho = std::sqrt(s) * radius;
    p.position = emitter.position + glm::vec3(rho * std::cos(t), rho * std::sin(t), z);
}

void CylinderEmitter::describe(Describer& d) {
    d.type("CylinderEmitter");
    d.field("emitter", emitter);
    d.field("height", height, meta::Min{0.0}, meta::Step{0.1});
    d.field("radius", radius, meta::Min{0.0}, meta::Step{0.1});
}

VisitResult CylinderEmitter::visit_dimensions(FieldVisitor& v) {
    QUARN_VISIT_TRY(v.value("Height", height));
    return v.value("Radius", radius);
}

// These ids must match kind_id(), which is the variant index plus one. Reordering the alternatives
// of Shape would make stored ids name other shapes.
std::optional<Emitter> Emitter::of_kind(std::int32_t kind_id) {
    switch (kind_id) {
        case 1: return Emitter(CuboidEmitter{});
        case 2: return Emitter(SphereEmitter{});
        case 3: return Emitter(CylinderEmitter{});
        default: return std::nullopt;
    }
}

const BaseEmitter& Emitter::base() const {
    // The spelled-out return type matters: with a deduced one the lambda would return a copy, and
    // the caller would get a reference to a dead temporary.
    return std::visit([](const auto& s) -> const BaseEmitter& { return s.emitter; }, shape_);
}

BaseEmitter& Emitter::base_mut() {
    return std::visit([](auto& s) -> BaseEmitter& { return s.emitter; }, shape_);
}

void Emitter::emit(Particle& particle, ParticleSystemRng& rng) const {
    std::visit([&](const auto& s) { s.emit(particle, rng); }, shape_);
}

void Emitter::describe(Describer& d) {
    d.type("Emitter");
    std::visit(
        [&d](auto& s) {
            using S = std::decay_t<decltype(s)>;
            // The last branch takes whatever is neither cuboid nor sphere, so a further shape
            // needs its own branch or it would be described as a cylinder.
            if constexpr (std::is_same_v<S, CuboidEmitter>) d.field("cuboid", s);
            else if constexpr (std::is_same_v<S, SphereEmitter>) d.field("sphere", s);
            else d.field("cylinder", s);
        },
        shape_);
}

VisitResult Emitter::visit(std::string_view name, FieldVisitor& v) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    // Holds the current kind when writing and is overwritten when reading.
    std::int32_t id = kind_id();
    QUARN_VISIT_TRY(v.value("KindId", id));
    if (v.is_reading()) {
        // The shape is replaced before its fields are visited, so the values land in the right
        // alternative. An unknown id, such as 4, fails here and leaves this emitter as it was.
        std::optional<Emitter> fresh = of_kind(id);
        if (!fresh) return std::unexpected(FieldVisitError::custom(fmt::format("Invalid emitter id {}!", id)));
        *this = std::move(*fresh);
    }
    return std::visit(
        [&v](auto& s) -> VisitResult {
            QUARN_VISIT_TRY(visit_field(v, "Emitter", s.emitter));
            return s.visit_dimensions(v);
        },
        shape_);
}

}  // namespace quarn
