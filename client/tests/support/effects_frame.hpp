#pragma once
// The presentation frame with a few named boxes as map colliders, each of
// a surface material (or the invisible one), for the shot and impact tests.
#include <chrono>
#include <optional>
#include <string_view>

#include <glm/vec3.hpp>

#include "client/tests/support/presentation_frame.hpp"
#include "engine/core/built_in_resources.hpp"
#include "engine/scene/physics/collider.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "engine/scene/pivot.hpp"
#include "foundation/material/material.hpp"
#include "game/surface_material.hpp"

namespace effects_test {

// An embedded standard material of that diffuse colour, and the colour a
// material holds (none: black).
inline quarn::ResourceHandle<quarn::MaterialAsset> coloured(quarn::Color c) {
    quarn::MaterialAsset m(quarn::built_ins::standard_shader().resource.typed<quarn::ShaderAsset>());
    (void)m.set_property("properties", "diffuseColor", quarn::MaterialValue(c));
    return quarn::MaterialResource::new_embedded(std::move(m));
}
inline quarn::Color colour_of(const quarn::ResourceHandle<quarn::MaterialAsset>& m) {
    const auto* v = m.data()->property("properties", "diffuseColor");
    return v ? std::get<quarn::Color>(v->data()) : quarn::Color{};
}

struct EffectsFrame : presentation_test::PresentationFrame {
    // A static box between two corners; without a material it is the
    // map's invisible collider, unless it is of other collision groups
    // (then it is in no map table at all).
    quarn::PoolHandle<quarn::Node> wall(glm::vec3 min, glm::vec3 max, std::optional<game::SurfaceMaterial> material,
                                        std::optional<std::uint32_t> memberships = std::nullopt) {
        const auto body = quarn::RigidBodyBuilder(quarn::BaseBuilder().with_local_transform(
                                                      quarn::TransformBuilder().with_local_position((min + max) * 0.5f).build()))
                              .with_body_type(quarn::RigidBodyType::Static)
                              .build(graph());
        auto builder = quarn::ColliderBuilder(quarn::BaseBuilder()).with_shape(quarn::CuboidShape{(max - min) * 0.5f});
        if (memberships)
            builder = std::move(builder).with_collision_groups(quarn::InteractionGroups::of(*memberships, 0xFFFF'FFFFu));
        const auto collider = std::move(builder).build(graph());
        graph().link_nodes(collider, body);
        if (memberships) {
        } else if (material)
            game.surface_colliders[collider.transmute<quarn::Collider>()] = *material;
        else
            game.invisible_collider = collider;
        sync();
        return collider;
    }
    quarn::PoolHandle<quarn::Node> pivot(glm::vec3 at) {
        const auto h = quarn::PivotBuilder(quarn::BaseBuilder().with_local_transform(
                                               quarn::TransformBuilder().with_local_position(at).build()))
                           .build(graph());
        sync();
        return h;
    }
    // New colliders into the physics world, global transforms current.
    void sync() {
        graph().update({1.0f, 1.0f}, 1.0f / 60.0f, quarn::GraphUpdateSwitches{});
    }
    void listen_at(glm::vec3 at) { graph().sound_context().state()->listener.position = at; }
    // Nodes named so, now in the graph.
    std::size_t named(std::string_view name) {
        std::size_t n = 0;
        auto& pool = graph().pool();
        for (std::uint32_t i = 0; i < pool.record_count(); ++i) {
            const auto h = pool.handle_from_index(i);
            if (h.is_some() && graph()[h].base().name().view() == name) ++n;
        }
        return n;
    }
    std::vector<quarn::sound::Sound*> world_sounds() {
        std::vector<quarn::sound::Sound*> out;
        auto& pool = graph().pool();
        for (std::uint32_t i = 0; i < pool.record_count(); ++i) {
            const auto h = pool.handle_from_index(i);
            if (h.is_none()) continue;
            if (auto* s = graph()[h].cast<quarn::sound::Sound>()) out.push_back(s);
        }
        return out;
    }
    glm::vec3 position_of(quarn::PoolHandle<quarn::Node> h) { return *graph()[h].base().local_transform().position(); }
    glm::vec3 scale_of(quarn::PoolHandle<quarn::Node> h) { return *graph()[h].base().local_transform().scale(); }
    double seconds_from_now(quarn::Instant at) {
        return std::chrono::duration<double>(at - session.fixture.clock.now()).count();
    }
};

}  // namespace effects_test
