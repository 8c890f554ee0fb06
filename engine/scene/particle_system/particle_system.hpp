#pragma once
// A node of many small camera-facing quads (smoke, sparks, dust): emitters
// spawn particles, every update moves, ages and recolours them, and each
// collection sorts the living ones far to near and streams them as one
// batch in the forward path. The whole particle state, the free slots and
// the generator's seed are stored with the node.
#include <cstdint>
#include <span>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/scene/base.hpp"
#include "engine/scene/node/constructor.hpp"
#include "engine/scene/node/node.hpp"
#include "engine/scene/particle_system/emitter.hpp"
#include "engine/scene/particle_system/particle.hpp"
#include "engine/scene/particle_system/rng.hpp"
#include "engine/scene/mesh/vertex_buffer.hpp"
#include "foundation/material/material.hpp"
#include "foundation/math/color_gradient.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {

class Graph;

// Local: positions relative to the node, carried along when it moves.
// World: converted once at spawning, left where they were born.
enum class CoordinateSystem : std::uint32_t { Local, World };

template <>
struct EnumInfo<CoordinateSystem> {
    static constexpr std::string_view name = "CoordinateSystem";
    static constexpr std::uint32_t count = 2;
};

// Position, corner, size, rotation, colour: 32 bytes.
std::span<const VertexAttributeDescriptor> particle_vertex_layout();

// A material of the standard particle shader, new for every call.
MaterialResource new_particle_material();

class ParticleSystem : public NodeImpl<ParticleSystem> {
public:
    static constexpr std::string_view TYPE_NAME = "quarn_impl::scene::particle_system::ParticleSystem";
    static Uuid type_uuid();
    static NodeConstructor constructor();

    // The builder's defaults with a default base.
    ParticleSystem();

    void describe(Describer& d);
    // Stored order: "Base", "Emitters", "Acceleration", "ColorGradient",
    // "Enabled" (is_playing), "Particles", "FreeParticles", "Rng",
    // "VisibleDistance", "CoordinateSystem", "FadeoutMargin", "Material".
    // The first error ends the visit. A read free list keeps only entries
    // that name distinct dead slots.
    VisitResult visit(std::string_view name, FieldVisitor& v) override;

    void update(NodeUpdateContext& context) override;
    CollectFlow collect_render_data(RenderCollectContext& context) override;
    // Around the quads of the living particles as drawn (the unit cube at the
    // node when none lives), so a spread-out burst stays in view as long as
    // any of it does.
    BoundingBox world_bounding_box() const override;

    // One update of dt seconds: spawn what the emitters owe, then move, age
    // and recolour every living particle. Nothing while not playing.
    void advance(float dt);

    Base base;
    InheritableValue<std::vector<Emitter>> emitters;
    InheritableValue<MaterialResource> material;
    InheritableValue<glm::vec3> acceleration{glm::vec3(0.0f, -9.81f, 0.0f)};
    InheritableValue<ColorGradient> color_over_lifetime;
    InheritableValue<bool> is_playing{true};
    // Dead slots stay; the list never shrinks.
    std::vector<Particle> particles;
    // Dead slots, used as a stack.
    std::vector<std::uint32_t> free_particles;
    // Metres up to which the node is drawn at full opacity.
    InheritableValue<float> visible_distance{30.0f};
    InheritableValue<CoordinateSystem> coordinate_system{CoordinateSystem::Local};
    // Width of the band beyond `visible_distance` in which it fades out.
    InheritableValue<float> fadeout_margin{1.5f};
    ParticleSystemRng rng;

private:
    void spawn(std::uint32_t emitter_index);
    void integrate(float dt);
    void repair_free_list();

    // The sorted slots of a collection, kept between frames so that a
    // steady system allocates nothing; no part of the node's state.
    std::vector<std::uint32_t> draw_order_;
};

class ParticleSystemBuilder {
public:
    explicit ParticleSystemBuilder(BaseBuilder base_builder);

    ParticleSystemBuilder with_emitters(std::vector<Emitter> emitters) &&;
    ParticleSystemBuilder with_material(MaterialResource material) &&;
    ParticleSystemBuilder with_acceleration(glm::vec3 acceleration) &&;
    ParticleSystemBuilder with_color_over_lifetime(ColorGradient gradient) &&;
    ParticleSystemBuilder with_visible_distance(float distance) &&;
    ParticleSystemBuilder with_coordinate_system(CoordinateSystem system) &&;
    ParticleSystemBuilder with_fadeout_margin(float margin) &&;
    ParticleSystemBuilder with_playing(bool playing) &&;
    ParticleSystemBuilder with_particles(std::vector<Particle> particles) &&;
    ParticleSystemBuilder with_rng(ParticleSystemRng rng) &&;

    ParticleSystem build_particle_system() &&;
    Node build_node() &&;
    // Adds the system at the graph's next free handle.
    PoolHandle<Node> build(Graph& graph) &&;

private:
    BaseBuilder base_builder_;
    std::vector<Emitter> emitters_;
    MaterialResource material_;
    glm::vec3 acceleration_{0.0f, -9.81f, 0.0f};
    ColorGradient color_over_lifetime_;
    float visible_distance_ = 30.0f;
    CoordinateSystem coordinate_system_ = CoordinateSystem::Local;
    float fadeout_margin_ = 1.5f;
    bool is_playing_ = true;
    std::vector<Particle> particles_;
    ParticleSystemRng rng_;
};

}  // namespace quarn
