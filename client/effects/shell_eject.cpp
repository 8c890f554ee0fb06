/*
 * Creates the mesh node of one casing together with its starting motion. spawn() looks up size and
 * offsets by weapon, builds a right-angled frame from the aim and the right hint, and expresses
 * position and velocity in it, varied by the seed. Every test that can refuse a shot comes before
 * the node is built, so an empty result leaves nothing in the graph. The returned Shell holds the
 * handle by which the node is later found and removed.
 */
#include "client/effects/shell_eject.hpp"

#include <glm/geometric.hpp>

#include "client/effects/effect_rotation.hpp"
#include "client/effects/seeded_random.hpp"
#include "engine/core/built_in_resources.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "foundation/material/material.hpp"

namespace client::shell_eject {
namespace {

using game::weapon::WeaponType;

// `right`, `up` and `back` are offsets from the given position along the frame that spawn()
// builds, with `back` counted against the aim.
struct Casing {
    float radius, length, right, up, back, sideways_speed;
    quarn::Color colour;
};

constexpr quarn::Color BRASS{196, 150, 56, 255};

// A weapon without a case here has no casing, and spawn() stops on the empty result.
std::optional<Casing> casing_of(WeaponType weapon) {
    switch (weapon) {
        case WeaponType::Pistol: return Casing{0.0045f, 0.02f, 0.022f, 0.015f, 0.08f, 1.4f, BRASS};
        case WeaponType::BigPistol: return Casing{0.0065f, 0.033f, 0.025f, 0.018f, 0.09f, 1.7f, BRASS};
        case WeaponType::SMG: return Casing{0.0045f, 0.02f, 0.03f, 0.015f, 0.16f, 1.5f, BRASS};
        case WeaponType::Shotgun: return Casing{0.0095f, 0.065f, 0.04f, 0.025f, 0.2f, 1.6f, {180, 28, 28, 255}};
        case WeaponType::Rifle: return Casing{0.005f, 0.045f, 0.035f, 0.02f, 0.22f, 1.8f, BRASS};
        case WeaponType::Sniper: return Casing{0.006f, 0.058f, 0.035f, 0.02f, 0.28f, 1.8f, BRASS};
        default: return std::nullopt;
    }
}

}  // namespace

std::optional<Shell> spawn(quarn::Graph& graph, glm::vec3 position, glm::vec3 forward, glm::vec3 right,
                           WeaponType weapon, std::uint32_t seed, bool is_local) {
    const auto casing = casing_of(weapon);
    if (!casing) return std::nullopt;
    // Written as a negated "greater than" so that a NaN length is refused as well as a zero one.
    if (!(glm::length(forward) > 1e-6f)) return std::nullopt;
    const glm::vec3 f = glm::normalize(forward);
    // Only the part of `right` at a right angle to the aim counts, and a parallel one is refused
    // below. An aim of (0, 0, 1) with right (-1, 0, 0) gives up (0, 1, 0) and side (-1, 0, 0).
    const glm::vec3 right_cross_f = glm::cross(right, f);
    if (!(glm::length(right_cross_f) > 1e-6f)) return std::nullopt;
    const glm::vec3 up = glm::normalize(right_cross_f);
    const glm::vec3 f_cross_up = glm::cross(f, up);
    if (!(glm::length(f_cross_up) > 1e-6f)) return std::nullopt;
    const glm::vec3 side = glm::normalize(f_cross_up);

    using effects::seeded_range;
    using effects::seeded_unit_random;
    Shell shell;
    shell.position = position + casing->right * side + casing->up * up - casing->back * f;
    // Each axis has its own salt, so the three speeds vary separately by up to 15 percent: a
    // pistol's 1.4 becomes 1.19 to 1.61 m/s sideways.
    shell.velocity = casing->sideways_speed * seeded_range(seed, 0xA11E, 0.85f, 1.15f) * side +
                     0.8f * seeded_range(seed, 0xB0B0, 0.85f, 1.15f) * up -
                     0.25f * seeded_range(seed, 0xC0DE, 0.85f, 1.15f) * f;
    // 2u - 1 stretches the draw from [0, 1) to [-1, 1), so each axis spins at up to 8 rad/s either
    // way.
    shell.angular = {8.0f * (2.0f * seeded_unit_random(seed, 0xDEAD) - 1.0f),
                     8.0f * (2.0f * seeded_unit_random(seed, 0xFACE) - 1.0f),
                     8.0f * (2.0f * seeded_unit_random(seed, 0xBEEF) - 1.0f)};
    // Turns the casing's Y axis onto the aim.
    shell.rotation = effects::arc_onto({0, 1, 0}, f, effects::HALF_TURN_X);
    shell.weapon_type = weapon;
    shell.is_local = is_local;

    quarn::MaterialAsset material(quarn::built_ins::standard_shader().resource.typed<quarn::ShaderAsset>());
    (void)material.set_property("properties", "diffuseColor", quarn::MaterialValue(casing->colour));
    std::vector<quarn::Surface> surfaces;
    surfaces.emplace_back(
        quarn::SurfaceResource::new_embedded(quarn::SurfaceData::make_cylinder(8, casing->radius, casing->length, glm::mat4(1.0f))),
        quarn::MaterialResource::new_embedded(std::move(material)));
    const quarn::Transform at =
        quarn::TransformBuilder().with_local_position(shell.position).with_local_rotation(shell.rotation).build();
    shell.handle = quarn::MeshBuilder(quarn::BaseBuilder().with_name("ShellCasing").with_local_transform(at))
                       .with_surfaces(std::move(surfaces))
                       .build(graph);
    auto* mesh = graph[shell.handle].cast<quarn::Mesh>();
    mesh->set_render_path(quarn::RenderPath::Deferred);
    mesh->base.set_cast_shadows(false);
    return shell;
}

}  // namespace client::shell_eject
