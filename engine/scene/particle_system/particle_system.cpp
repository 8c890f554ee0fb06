/*
 * Simulates the particles of a scene node and turns the living ones into camera-sorted quads. An
 * update ticks every emitter, spawns what is due and then integrates all particles. Slots are
 * never removed by these steps: a dead particle stays in the vector and its index goes on a free
 * list, from which spawning takes slots first. Each free entry must therefore name a dead slot,
 * and only once, which is restored after reading. Rendering picks the living slots, sorts them and
 * streams four vertices each. The builder at the end assembles a system from plain values.
 */
#include "engine/scene/particle_system/particle_system.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "engine/core/built_in_resources.hpp"
#include "engine/renderer/render_collect.hpp"
#include "engine/scene/graph/graph.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/shader/shader.hpp"

namespace quarn {

namespace {

// Lists the attributes in the member order of ParticleVertex, and the two must change together
// because vertices are streamed as raw bytes.
constexpr VertexAttributeDescriptor PARTICLE_LAYOUT[] = {
    {VertexAttributeUsage::Position, VertexAttributeDataType::F32, 3, 0, 0, false},
    {VertexAttributeUsage::TexCoord0, VertexAttributeDataType::F32, 2, 0, 1, false},
    {VertexAttributeUsage::Custom0, VertexAttributeDataType::F32, 1, 0, 2, false},
    {VertexAttributeUsage::Custom1, VertexAttributeDataType::F32, 1, 0, 3, false},
    {VertexAttributeUsage::Color, VertexAttributeDataType::U8, 4, 0, 4, true},
};

struct ParticleVertex {
    glm::vec3 position;
    float u, v;
    float size;
    float rotation;
    std::uint8_t color[4];
};
// Three floats of position, two of texture coordinates, size and rotation make 28 bytes, and four
// colour bytes make 32. Padding would shift what the layout reads.
static_assert(sizeof(ParticleVertex) == 32);

// Divides by w for projective matrices; a w of 0 leaves the coordinates undivided instead of
// producing infinities.
glm::vec3 transform_point(const glm::mat4& m, const glm::vec3& p) {
    const glm::vec4 q = m * glm::vec4(p, 1.0f);
    return q.w != 0.0f ? glm::vec3(q) / q.w : glm::vec3(q);
}

// The inheritable form, except that a value that fails to read fails the
// node's read rather than keeping its default.
template <class U>
VisitResult visit_inheritable_strict(FieldVisitor& v, std::string_view name, InheritableValue<U>& x) {
    // Writing, and reading data that lacks the region, take the ordinary path; only a region that
    // is present is read strictly.
    if (!v.is_reading() || !v.has_region(name)) return visit_field(v, name, x);
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    // Data without a "Flags" field counts as modified, so its value is treated as set on this
    // node.
    std::uint8_t flags = InheritableFlags::MODIFIED;
    if (v.has_field("Flags")) QUARN_VISIT_TRY(v.value("Flags", flags));
    QUARN_VISIT_TRY(visit_field(v, "Value", x.get_mut_silent()));
    // Only the MODIFIED bit comes from the data; the other bits keep their current state. This
    // follows the value so that the stored bit has the last word.
    x.set_flags(std::uint8_t((x.flags() & ~InheritableFlags::MODIFIED) | (flags & InheritableFlags::MODIFIED)));
    return {};
}

}  // namespace

void Particle::describe(Describer& d) {
    d.type("Particle");
    d.field("position", position, meta::Key{"Pos"});
    d.field("velocity", velocity, meta::Key{"Vel"});
    d.field("size", size);
    d.field("size_modifier", size_modifier);
    d.field("initial_lifetime", initial_lifetime);
    d.field("rotation_speed", rotation_speed);
    d.field("rotation", rotation);
    d.field("color", color);
    d.field("alive", alive);
    d.field("emitter_index", emitter_index);
    d.field("lifetime", lifetime, meta::Key{"LifeTime"});
    // Transient because render collection recomputes it for every living particle before sorting.
    d.field("sqr_distance_to_camera", sqr_distance_to_camera, meta::Transient{});
}

std::span<const VertexAttributeDescriptor> particle_vertex_layout() { return PARTICLE_LAYOUT; }

MaterialResource new_particle_material() {
    return MaterialResource::new_embedded(
        MaterialAsset(built_ins::standard_particle_system_shader_built_in().resource.typed<ShaderAsset>()));
}

Uuid ParticleSystem::type_uuid() {
    // Parsed once, on the first call. The registry finds the constructor under this id, so
    // changing it cuts off data that names the old one.
    static const Uuid id = Uuid::from_literal("8b210eff-97a4-494f-ba7a-a581d3f4a442");
    return id;
}

NodeConstructor ParticleSystem::constructor() {
    return NodeConstructor{
        .variants = {{"Particle System",
                      [] {
                          // A preset of 25 particles per second with a cap of 100, reached after
                          // about 4 seconds, before the first particle can die at the default
                          // minimum lifetime of 5 seconds. default_node below gives a plain system
                          // without these settings.
                          SphereEmitter sphere;
                          sphere.radius = 1.0f;
                          sphere.emitter.particle_spawn_rate = 25;
                          sphere.emitter.max_particles = 100;
                          sphere.emitter.resurrect_particles = true;
                          return ParticleSystemBuilder(BaseBuilder().with_name("ParticleSystem"))
                              .with_emitters({Emitter(sphere)})
                              .build_node();
                      }}},
        .default_node = [] { return Node::make(ParticleSystem()); },
        .group = "",
        .assembly_name = "quarn-impl",
    };
}

ParticleSystem::ParticleSystem() : material(new_particle_material()) {}

void ParticleSystem::describe(Describer& d) {
    d.type(TYPE_NAME, meta::Assembly{"quarn-impl"});
    d.field("base", base, meta::Key{"Base"});
    d.field("emitters", emitters);
    d.field("material", material);
    d.field("acceleration", acceleration);
    d.field("color_over_lifetime", color_over_lifetime, meta::Key{"ColorGradient"});
    d.field("is_playing", is_playing, meta::Key{"Enabled"});
    d.field("particles", particles, meta::Hidden{});
    d.field("free_particles", free_particles, meta::Hidden{});
    d.field("visible_distance", visible_distance);
    d.field("coordinate_system", coordinate_system);
    d.field("fadeout_margin", fadeout_margin, meta::Min{0.0});
    d.field("rng", rng);
}

// The names here are the stored ones and partly differ from the members: is_playing is "Enabled"
// and color_over_lifetime is "ColorGradient". Particles, free list and generator are stored as
// well, so a loaded system carries on from where it was.
VisitResult ParticleSystem::visit(std::string_view name, FieldVisitor& v) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    QUARN_VISIT_TRY(base.visit("Base", v));
    QUARN_VISIT_TRY(visit_inheritable_strict(v, "Emitters", emitters));
    QUARN_VISIT_TRY(visit_inheritable_strict(v, "Acceleration", acceleration));
    QUARN_VISIT_TRY(visit_inheritable_strict(v, "ColorGradient", color_over_lifetime));
    QUARN_VISIT_TRY(visit_inheritable_strict(v, "Enabled", is_playing));
    QUARN_VISIT_TRY(visit_field(v, "Particles", particles));
    QUARN_VISIT_TRY(visit_field(v, "FreeParticles", free_particles));
    QUARN_VISIT_TRY(visit_field(v, "Rng", rng));
    QUARN_VISIT_TRY(visit_inheritable_strict(v, "VisibleDistance", visible_distance));
    QUARN_VISIT_TRY(visit_inheritable_strict(v, "CoordinateSystem", coordinate_system));
    QUARN_VISIT_TRY(visit_inheritable_strict(v, "FadeoutMargin", fadeout_margin));
    QUARN_VISIT_TRY(visit_inheritable_strict(v, "Material", material));
    // Has to wait until both the particles and the free list are read, since each entry is checked
    // against its slot.
    if (v.is_reading()) repair_free_list();
    return {};
}

void ParticleSystem::repair_free_list() {
    // A spawn writes into the slot a free entry names, so an entry past the
    // list, a repeated one or one naming a living particle would write out of
    // bounds or overwrite a particle.
    std::vector<bool> listed(particles.size(), false);
    std::size_t dropped = 0;
    // With slot 0 alive, slot 1 dead and two slots in all, the entries {1, 1, 7, 0} shrink to {1}:
    // one is a repeat, one is past the end and one names a living particle.
    std::erase_if(free_particles, [&](std::uint32_t index) {
        const bool keep = index < particles.size() && !particles[index].alive && !listed[index];
        if (keep) listed[index] = true;
        else ++dropped;
        return !keep;
    });
    if (dropped != 0)
        EngineLog::warn(fmt::format("Particle system {}: dropped {} free particle slots that named no dead particle",
                                    base.name().view(), dropped));
}

void ParticleSystem::update(NodeUpdateContext& context) { advance(context.dt); }

void ParticleSystem::advance(float dt) {
    // Pausing freezes everything, including the emitters' accumulated time, so resuming does not
    // release a burst for the pause.
    if (!*is_playing) return;
    std::vector<Emitter>& list = emitters.get_mut_silent();
    for (Emitter& e : list) e.base_mut().tick(dt);
    for (std::uint32_t i = 0; i < list.size(); ++i) spawn(i);
    // Runs after spawning, so a new particle already ages and moves in its first update, and a
    // slot freed here is reused in the next update at the earliest.
    integrate(dt);
}

// Reads particles_to_spawn without clearing it; each call must follow a fresh tick, or the same
// number would be spawned again.
void ParticleSystem::spawn(std::uint32_t emitter_index) {
    Emitter& emitter = emitters.get_mut_silent()[emitter_index];
    BaseEmitter& counters = emitter.base_mut();
    const bool world = *coordinate_system == CoordinateSystem::World;
    for (std::uint32_t n = counters.particles_to_spawn; n > 0; --n) {
        if (counters.alive_particles == UINT32_MAX)
            invariant_failed("ParticleSystem::spawn: an emitter's living particles fit 32 bits, got {} and one more",
                             counters.alive_particles);
        ++counters.alive_particles;
        // A fresh particle rather than the old slot's contents, so alive starts as true and
        // nothing of the dead particle remains.
        Particle particle;
        particle.emitter_index = emitter_index;
        emitter.emit(particle, rng);
        // In world space the node's transform is applied once, at birth, so particles stay behind
        // when the node moves. Local particles keep their offset and are transformed when drawn.
        if (world) particle.position = transform_point(base.global_transform(), particle.position);
        if (!free_particles.empty()) {
            // Takes the most recently freed slot. Free slots are remembered by index because
            // push_back can move the whole vector, which would invalidate pointers.
            particles[free_particles.back()] = particle;
            free_particles.pop_back();
        } else {
            particles.push_back(particle);
        }
    }
}

void ParticleSystem::integrate(float dt) {
    // Velocity is per update, so acceleration is scaled by dt twice: 10 units at dt = 0.1 add 0.1
    // to the velocity in each update.
    const glm::vec3 a = *acceleration * (dt * dt);
    const ColorGradient& gradient = *color_over_lifetime;
    std::vector<Emitter>& list = emitters.get_mut_silent();
    for (std::size_t i = 0; i < particles.size(); ++i) {
        Particle& p = particles[i];
        if (!p.alive) continue;
        p.lifetime += dt;
        if (p.lifetime >= p.initial_lifetime) {
            // Listed exactly once per death, since alive turns false below and later updates skip
            // the slot until a spawn reuses it.
            free_particles.push_back(std::uint32_t(i));
            emitters.mark_modified();
            // Particles can come from stored data or the builder, so the index may lie beyond the
            // emitter list. The count also stops at 0, as wrapping to 4294967295 would make spawn
            // stop the program.
            if (p.emitter_index < list.size()) {
                std::uint32_t& alive = list[p.emitter_index].base_mut().alive_particles;
                if (alive > 0) --alive;
            }
            p.alive = false;
            p.lifetime = p.initial_lifetime;
            continue;
        }
        // Velocity changes before position, so this update's acceleration already counts. Neither
        // line multiplies by dt, as the velocity is a distance per update.
        p.velocity += a;
        p.position += p.velocity;
        // A shrinking particle stops at size 0 rather than turning negative: 0.1 shrinking by 1
        // per second at dt = 0.2 gives 0.
        p.size = std::max(0.0f, p.size + p.size_modifier * dt);
        p.rotation += p.rotation_speed * dt;
        // Particles at or past their initial lifetime were taken out above, so the ratio stays
        // below 1 and an initial lifetime of 0 never reaches the division.
        p.color = gradient.get_color(p.lifetime / p.initial_lifetime);
    }
}

BoundingBox ParticleSystem::world_bounding_box() const {
    const bool local = *coordinate_system == CoordinateSystem::Local;
    const glm::mat4& global = base.global_transform();
    BoundingBox box;
    for (const Particle& p : particles) {
        if (!p.alive) continue;
        // World-space particles already include the node's transform from their spawn; applying it
        // again would offset them twice.
        const glm::vec3 centre = local ? transform_point(global, p.position) : p.position;
        // A rotated quad reaches its corners, size times the square root of 2
        // from the centre.
        const glm::vec3 reach(std::abs(p.size) * std::numbers::sqrt2_v<float>);
        // Two opposite corners are enough for the box. A size of 0.25 reaches about 0.354 in every
        // direction, whichever way the quad faces.
        box.add_point(centre - reach);
        box.add_point(centre + reach);
    }
    // Without a living particle the box would be empty, so the node's general box is used.
    return box.is_empty() ? NodeTrait::world_bounding_box() : box;
}

CollectFlow ParticleSystem::collect_render_data(RenderCollectContext& context) {
    if (!should_be_rendered(context.frustum, context.render_mask)) return CollectFlow::Continue;
    if (!context.storage || !context.dynamic_surface_cache) return CollectFlow::Continue;
    const glm::vec3 eye = context.observer_info.observer_position;
    const glm::mat4& global = base.global_transform();
    const glm::vec3 origin = base.global_position();
    const float distance = glm::distance(eye, origin);
    const float near = *visible_distance;
    const float margin = *fadeout_margin;
    // Without a margin the node ends at `visible_distance`; the fade would
    // divide by it.
    if (margin <= 0.0f ? distance > near : distance > near + margin) return CollectFlow::Continue;
    if (is_shadow_pass(context.render_pass_name) && !*base.cast_shadows()) return CollectFlow::Continue;
    // With a visible distance of 10, a margin of 5 and the observer 12 away, the fade is 1 - 2/5 =
    // 0.6. The test above has already dropped anything beyond 15, so the result does not fall
    // below 0.
    const float fade = distance < near || margin <= 0.0f ? 1.0f : 1.0f - (distance - near) / margin;

    // Sorted by the centres as drawn: a world-space particle is not offset by
    // the node's position again, and a local one turns with the node.
    const bool local = *coordinate_system == CoordinateSystem::Local;
    // Clearing keeps the capacity, so the list is not allocated anew for every collection.
    draw_order_.clear();
    for (std::size_t i = 0; i < particles.size(); ++i) {
        Particle& p = particles[i];
        if (!p.alive) continue;
        const glm::vec3 centre = local ? transform_point(global, p.position) : p.position;
        const glm::vec3 to_eye = centre - eye;
        // The squared distance sorts in the same order as the distance and saves a square root per
        // particle.
        p.sqr_distance_to_camera = glm::dot(to_eye, to_eye);
        draw_order_.push_back(std::uint32_t(i));
    }
    // Farthest first, so that nearer transparent quads blend over those behind them. The stable
    // sort keeps slot order for equal distances, so such particles do not swap places between
    // frames.
    std::stable_sort(draw_order_.begin(), draw_order_.end(), [this](std::uint32_t a, std::uint32_t b) {
        return particles[a].sqr_distance_to_camera > particles[b].sqr_distance_to_camera;
    });

    // Taken from the node's origin, so the system is ordered against other draws as a whole and
    // not per particle.
    const std::uint64_t sort_index = observer_sort_index(context.observer_info, origin);
    // Captures locals by reference, so it must not be kept or called after this method returns.
    auto fill = [&](VertexBufferRefMut& vertices, TriangleBufferRefMut& triangles) {
        // The buffer may already hold vertices, so indices count on from there. Starting at 8, the
        // first quad uses triangles 8, 9, 10 and 8, 10, 11, and the next one starts at 12.
        const std::uint32_t start = vertices.buffer().vertex_count();
        vertices.reserve_bytes(draw_order_.size() * 4 * sizeof(ParticleVertex));
        triangles.reserve(triangles.triangles().size() + 2 * draw_order_.size());
        std::uint32_t n = start;
        for (std::uint32_t index : draw_order_) {
            const Particle& p = particles[index];
            const glm::vec3 centre = local ? transform_point(global, p.position) : p.position;
            // Clamped before the cast, because converting a float outside the range of the byte is
            // undefined. A fade of 0.5 on an alpha of 255 gives 127.
            const auto alpha = std::uint8_t(std::min(255.0f, std::max(0.0f, fade * float(p.color.a))));
            const std::uint8_t rgba[4] = {p.color.r, p.color.g, p.color.b, alpha};
            constexpr float CORNERS[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            std::array<ParticleVertex, 4> quad;
            for (int k = 0; k < 4; ++k) {
                // All four vertices share the centre and differ only in texture coordinates; the
                // shader has to spread them using size and rotation.
                quad[k] = ParticleVertex{centre, CORNERS[k][0], CORNERS[k][1], p.size, p.rotation,
                                         {rgba[0], rgba[1], rgba[2], rgba[3]}};
            }
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(quad.data());
            // Fails when the buffer's vertex size does not fit these bytes, which means that
            // PARTICLE_LAYOUT and ParticleVertex have drifted apart.
            if (!vertices.extend_from_slice(std::span(bytes, sizeof quad)))
                invariant_failed("ParticleSystem: streamed particle vertices are {} bytes, the buffer's are {}",
                                 sizeof(ParticleVertex), vertices.buffer().vertex_size());
            triangles.triangles().push_back(TriangleDefinition{{n, n + 1, n + 2}});
            triangles.triangles().push_back(TriangleDefinition{{n, n + 2, n + 3}});
            n += 4;
        }
    };
    context.storage->push_triangles(*context.dynamic_surface_cache, PARTICLE_LAYOUT, *material, RenderPath::Forward,
                                    sort_index, base.self_handle().erased(), fill);
    return CollectFlow::Continue;
}

ParticleSystemBuilder::ParticleSystemBuilder(BaseBuilder base_builder)
    : base_builder_(std::move(base_builder)), material_(new_particle_material()) {}

// The setters consume the builder and return it by value, so calls chain on a temporary; a named
// builder needs std::move and is left moved-from.
ParticleSystemBuilder ParticleSystemBuilder::with_emitters(std::vector<Emitter> emitters) && {
    emitters_ = std::move(emitters);
    return std::move(*this);
}
ParticleSystemBuilder ParticleSystemBuilder::with_material(MaterialResource material) && {
    material_ = std::move(material);
    return std::move(*this);
}
ParticleSystemBuilder ParticleSystemBuilder::with_acceleration(glm::vec3 acceleration) && {
    acceleration_ = acceleration;
    return std::move(*this);
}
ParticleSystemBuilder ParticleSystemBuilder::with_color_over_lifetime(ColorGradient gradient) && {
    color_over_lifetime_ = std::move(gradient);
    return std::move(*this);
}
ParticleSystemBuilder ParticleSystemBuilder::with_visible_distance(float distance) && {
    visible_distance_ = distance;
    return std::move(*this);
}
ParticleSystemBuilder ParticleSystemBuilder::with_coordinate_system(CoordinateSystem system) && {
    coordinate_system_ = system;
    return std::move(*this);
}
ParticleSystemBuilder ParticleSystemBuilder::with_fadeout_margin(float margin) && {
    fadeout_margin_ = margin;
    return std::move(*this);
}
ParticleSystemBuilder ParticleSystemBuilder::with_playing(bool playing) && {
    is_playing_ = playing;
    return std::move(*this);
}
ParticleSystemBuilder ParticleSystemBuilder::with_particles(std::vector<Particle> particles) && {
    particles_ = std::move(particles);
    return std::move(*this);
}
// A generator in a known state makes the emitted particles repeatable, given the same emitters and
// the same sequence of time steps.
ParticleSystemBuilder ParticleSystemBuilder::with_rng(ParticleSystemRng rng) && {
    rng_ = rng;
    return std::move(*this);
}

ParticleSystem ParticleSystemBuilder::build_particle_system() && {
    ParticleSystem system;
    system.base = std::move(base_builder_).build_base();
    // The inheritable properties are wrapped as modified, even those left at the builder's
    // defaults, so they count as set on this node.
    system.emitters = InheritableValue<std::vector<Emitter>>::modified(std::move(emitters_));
    system.material = InheritableValue<MaterialResource>::modified(std::move(material_));
    system.acceleration = InheritableValue<glm::vec3>::modified(acceleration_);
    system.color_over_lifetime = InheritableValue<ColorGradient>::modified(std::move(color_over_lifetime_));
    system.is_playing = InheritableValue<bool>::modified(is_playing_);
    system.particles = std::move(particles_);
    system.visible_distance = InheritableValue<float>::modified(visible_distance_);
    system.coordinate_system = InheritableValue<CoordinateSystem>::modified(coordinate_system_);
    system.fadeout_margin = InheritableValue<float>::modified(fadeout_margin_);
    system.rng = rng_;
    return system;
}

Node ParticleSystemBuilder::build_node() && { return Node::make(std::move(*this).build_particle_system()); }

// The graph takes over the node; the caller keeps only the handle.
PoolHandle<Node> ParticleSystemBuilder::build(Graph& graph) && { return graph.add_node(std::move(*this).build_node()); }

}  // namespace quarn
