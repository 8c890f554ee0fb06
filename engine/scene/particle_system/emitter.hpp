#pragma once
// Emitters of a particle system: how many particles are due in an update
// (a rate, an accumulator and an optional cap) and how a new particle
// starts (ranges for its properties, a shape for its position).
#include <cstdint>
#include <optional>
#include <variant>

#include <glm/vec3.hpp>

#include "engine/scene/particle_system/particle.hpp"
#include "engine/scene/particle_system/rng.hpp"
#include "foundation/reflect/describe.hpp"

namespace quarn {

inline constexpr float EMITTER_PI = 3.1415927f;
inline constexpr float EMITTER_TWO_PI = 6.2831855f;

struct BaseEmitter {
    // Offset of the shape's centre from the node.
    glm::vec3 position{0.0f};
    // Particles per second.
    std::uint32_t particle_spawn_rate = 100;
    // None: unlimited.
    std::optional<std::uint32_t> max_particles;
    // Seconds.
    NumericRange lifetime{5.0f, 10.0f};
    NumericRange size{0.125f, 0.25f};
    // Per second.
    NumericRange size_modifier{0.0005f, 0.001f};
    // Metres per update.
    NumericRange x_velocity{-0.001f, 0.001f};
    NumericRange y_velocity{-0.001f, 0.001f};
    NumericRange z_velocity{-0.001f, 0.001f};
    // Radians per second.
    NumericRange rotation_speed{-0.02f, 0.02f};
    NumericRange rotation{-EMITTER_PI, EMITTER_PI};
    // Living particles that name this emitter.
    std::uint32_t alive_particles = 0;
    // Seconds carried towards the next spawn.
    float time = 0.0f;
    // Due in the current update.
    std::uint32_t particles_to_spawn = 0;
    // Whether spawning goes on after `max_particles` spawns.
    bool resurrect_particles = true;
    std::uint64_t spawned_particles = 0;

    BaseEmitter() = default;
    // A copy starts with nothing due.
    BaseEmitter(const BaseEmitter& o);
    BaseEmitter& operator=(const BaseEmitter& o);

    // Sets `particles_to_spawn` for dt seconds and counts them as spawned.
    void tick(float dt);
    // Lifetime, colour, size, size change, velocity, rotation and rotation
    // speed of a new particle, drawn in that order.
    void emit(Particle& particle, ParticleSystemRng& rng) const;

    void describe(Describer& d);
    bool operator==(const BaseEmitter&) const = default;
};

struct CuboidEmitter {
    BaseEmitter emitter;
    float half_width = 0.5f;
    float half_height = 0.5f;
    float half_depth = 0.5f;

    void emit(Particle& particle, ParticleSystemRng& rng) const;
    void describe(Describer& d);
    VisitResult visit_dimensions(FieldVisitor& v);
    bool operator==(const CuboidEmitter&) const = default;
};

// Uniform in distance from the centre, so points gather towards it.
struct SphereEmitter {
    BaseEmitter emitter;
    float radius = 0.5f;

    void emit(Particle& particle, ParticleSystemRng& rng) const;
    void describe(Describer& d);
    VisitResult visit_dimensions(FieldVisitor& v);
    bool operator==(const SphereEmitter&) const = default;
};

// A disc uniform in area, raised along local +Z (a negative height along
// -Z).
struct CylinderEmitter {
    BaseEmitter emitter;
    float height = 1.0f;
    float radius = 0.5f;

    void emit(Particle& particle, ParticleSystemRng& rng) const;
    void describe(Describer& d);
    VisitResult visit_dimensions(FieldVisitor& v);
    bool operator==(const CylinderEmitter&) const = default;
};

class Emitter {
public:
    // Kind ids 1, 2, 3 in this order.
    using Shape = std::variant<CuboidEmitter, SphereEmitter, CylinderEmitter>;

    Emitter() = default;
    Emitter(CuboidEmitter e) : shape_(std::move(e)) {}
    Emitter(SphereEmitter e) : shape_(std::move(e)) {}
    Emitter(CylinderEmitter e) : shape_(std::move(e)) {}

    // The shape of the kind with every default; none for an unknown id.
    static std::optional<Emitter> of_kind(std::int32_t kind_id);
    std::int32_t kind_id() const { return std::int32_t(shape_.index()) + 1; }

    const Shape& shape() const { return shape_; }
    Shape& shape_mut() { return shape_; }
    const BaseEmitter& base() const;
    BaseEmitter& base_mut();

    // Common properties first, then the position from the shape.
    void emit(Particle& particle, ParticleSystemRng& rng) const;

    void describe(Describer& d);
    // Region {"KindId" i32, "Emitter", the shape's dimensions}; reading
    // starts from the default emitter of the stored kind.
    VisitResult visit(std::string_view name, FieldVisitor& v);
    bool operator==(const Emitter&) const = default;

private:
    Shape shape_;
};

}  // namespace quarn
