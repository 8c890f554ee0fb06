/*
 * Turns a plain Burst record into a particle system node. build() wraps the record in a single
 * sphere emitter and passes it, with the material, the colours and the position, to the engine's
 * builder, which places the node in the graph. puff_material() and gradient() produce two of its
 * arguments, so a caller runs them first. Nothing is kept here between calls: the returned handle
 * is the caller's link to the node.
 */
#include "client/effects/particle_burst.hpp"

#include <string>

#include "client/presentation/game_grenade.hpp"
#include "engine/core/built_in_resources.hpp"
#include "engine/scene/particle_system/particle_system.hpp"
#include "engine/scene/transform.hpp"
#include "foundation/material/material.hpp"
#include "foundation/texture/texture.hpp"

namespace client::particle_burst {
namespace {

quarn::Emitter sphere(const Burst& b) {
    quarn::SphereEmitter e;
    e.radius = b.radius;
    e.emitter.max_particles = b.max_particles;
    e.emitter.particle_spawn_rate = b.rate;
    e.emitter.lifetime = b.lifetime;
    e.emitter.size = b.size;
    e.emitter.size_modifier = b.size_modifier;
    e.emitter.x_velocity = b.x_velocity;
    e.emitter.y_velocity = b.y_velocity;
    e.emitter.z_velocity = b.z_velocity;
    e.emitter.rotation_speed = b.rotation_speed;
    e.emitter.rotation = b.rotation;
    // With this on, dead particles would come back and the burst would repeat instead of ending
    // once max_particles are spent.
    e.emitter.resurrect_particles = false;
    return e;
}

}  // namespace

quarn::ResourceHandle<quarn::MaterialAsset> puff_material() {
    quarn::MaterialAsset material(
        quarn::built_ins::standard_particle_system_shader_built_in().resource.typed<quarn::ShaderAsset>());
    // Without a texture the material is still returned, only with nothing bound here.
    if (auto puff = game_grenade::make_smoke_puff_texture()) (void)material.bind_texture("diffuseTexture", puff);
    (void)material.set_property("properties", "softBoundarySharpnessFactor", quarn::MaterialValue(1000.0f));
    return quarn::MaterialResource::new_embedded(std::move(material));
}

quarn::ColorGradient gradient(std::initializer_list<std::pair<float, quarn::Color>> points) {
    quarn::ColorGradient g;
    for (const auto& [at, c] : points) g.add_point(quarn::GradientPoint{at, c});
    return g;
}

quarn::PoolHandle<quarn::Node> build(quarn::Graph& graph, std::string_view name, glm::vec3 at,
                                     const quarn::ResourceHandle<quarn::MaterialAsset>& material,
                                     std::optional<glm::vec3> acceleration, quarn::ColorGradient colours,
                                     const Burst& burst) {
    auto builder = quarn::ParticleSystemBuilder(
                       quarn::BaseBuilder()
                           .with_name(std::string(name))
                           .with_local_transform(quarn::TransformBuilder().with_local_position(at).build()))
                       .with_material(material)
                       .with_color_over_lifetime(std::move(colours))
                       .with_emitters({sphere(burst)});
    // The builder is moved through the call and assigned back, so that build() below works on the
    // complete one.
    if (acceleration) builder = std::move(builder).with_acceleration(*acceleration);
    return std::move(builder).build(graph);
}

}  // namespace client::particle_burst
