/*
 * Moves and draws thrown grenades, each with a mesh and a soft shadow cast along the sun's
 * direction. A grenade without an id is predicted here: fly_predicted advances its physics and its
 * fuse runs down, while one with an id is only drawn where its record says. update_grenade_visuals
 * is the step for each frame and works in a fixed order: move and collect, create missing nodes,
 * queue bounce sounds, and erase last, so that the collected indices stay valid. The last function
 * builds the texture of a smoke puff and stands apart from the rest.
 */
#include "client/effects/grenade_visuals.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "client/core/game_struct.hpp"
#include "client/effects/effect_rotation.hpp"
#include "client/effects/node_writes.hpp"
#include "client/util/math_constants.hpp"
#include "client/presentation/game_grenade.hpp"
#include "engine/core/built_in_resources.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "engine/scene/mesh/vertex_buffer.hpp"
#include "engine/scene/physics/collider.hpp"
#include "engine/scene/physics/physics_world.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/material/material.hpp"
#include "foundation/texture/texture.hpp"
#include "game/scene_util.hpp"
#include "game/tuning.hpp"

namespace client::game_grenade {
namespace {

using game::weapon::WeaponType;
using NodeHandle = quarn::PoolHandle<quarn::Node>;

constexpr float SHADOW_RADIUS = 0.188f;
constexpr std::uint32_t SHADOW_RIM = 24;
// Measured along the ray, not downwards. With the sun so low that d.y is -0.1, 30 m still cover
// the whole fade height of 3 m.
constexpr float SHADOW_REACH = 30.0f;
constexpr float SHADOW_FADE_HEIGHT = 3.0f;
// Keeps the disc off the surface it lies on, where the two would otherwise flicker through each
// other.
constexpr float SHADOW_LIFT = 0.02f;
constexpr float REST_LIFT = 0.1f;
constexpr float LOUD_CONTACT_SPEED = 4.0f;
constexpr float GROUND_PROBE_LIFT = 0.5f;
constexpr float GROUND_PROBE_GAP = 0.01f;

// toi is in metres, because first_hit casts with a direction of length 1.
struct SurfaceHit {
    glm::vec3 position;
    glm::vec3 normal;
    float toi;
};

// Zones (bomb sites, kill volumes) are sensors: nothing a grenade meets.
// The filter is that of the server's grenade bodies: map and glass, never
// the players (remote ones stand where interpolation draws them), ragdolls
// or weapons on the ground; a shadow falls on the map alone.
std::optional<SurfaceHit> first_hit(const quarn::Graph& graph, glm::vec3 origin, glm::vec3 direction, float max_len,
                                    std::uint32_t filter = game::scene_util::kSolidWorldFilter) {
    // Accepts a direction of any length. The negated test turns away a zero vector and a NaN
    // alike, before the division.
    const float length = glm::length(direction);
    if (!(length > 0.0f)) return std::nullopt;
    const glm::vec3 d = direction / length;
    const auto hit = game::scene_util::raycast_scene_first_solid(graph, game::WorldPos(origin), game::WorldVec(d),
                                                                 max_len, filter);
    if (!hit) return std::nullopt;
    return SurfaceHit{origin + d * hit->distance, glm::vec3(hit->normal), hit->distance};
}

quarn::SurfaceResource embedded(quarn::SurfaceData data) {
    return quarn::SurfaceResource::new_embedded(std::move(data));
}

// A flat fan facing +y, which is the axis update_grenade_blob_shadow turns onto the ground's
// normal. The centre is the last vertex, index 24, and the modulo closes the circle: the final
// triangle is {24, 23, 0}. Only the rim gets a texture coordinate of its own, so u can tell the
// shader how far out a point lies.
quarn::SurfaceResource shadow_disc() {
    std::vector<quarn::StaticVertex> vertices(SHADOW_RIM + 1);
    for (std::uint32_t i = 0; i < SHADOW_RIM; ++i) {
        const float a = TWO_PI * float(i) / float(SHADOW_RIM);
        vertices[i].position = {SHADOW_RADIUS * std::cos(a), 0.0f, SHADOW_RADIUS * std::sin(a)};
        vertices[i].tex_coord = {1.0f, 0.0f};
    }
    for (auto& v : vertices) v.normal = {0.0f, 1.0f, 0.0f};
    std::vector<quarn::TriangleDefinition> triangles;
    triangles.reserve(SHADOW_RIM);
    for (std::uint32_t i = 0; i < SHADOW_RIM; ++i) triangles.push_back({{SHADOW_RIM, i, (i + 1) % SHADOW_RIM}});
    std::vector<std::uint8_t> bytes(vertices.size() * sizeof(quarn::StaticVertex));
    std::memcpy(bytes.data(), vertices.data(), bytes.size());
    auto buffer = quarn::VertexBuffer::new_with_layout(quarn::static_vertex_layout(), std::uint32_t(vertices.size()),
                                                       std::move(bytes));
    if (!buffer) quarn::invariant_failed("grenade shadow vertices must match the static layout");
    return embedded(quarn::SurfaceData(std::move(*buffer), quarn::TriangleBuffer(std::move(triangles))));
}

void set_visible(quarn::Node& node, bool visible) {
    if (node.base().visibility() != visible) node.base_mut().set_visibility(visible);
}

// An unchanged value is not written again. Comparing floats exactly is enough, since a miss costs
// only one more write. A material that is not loaded yet is skipped until a later frame.
void set_shadow_alpha(quarn::Node& node, float alpha) {
    const auto* mesh = node.cast<quarn::Mesh>();
    if (!mesh || mesh->surfaces().empty()) return;
    const quarn::MaterialResource& material = *mesh->surfaces().front().material;
    if (!material) return;
    auto data = material.data();
    if (!data) return;
    if (const auto* stored = data->property("properties", "alpha"))
        if (const float* a = stored->get_if<float>(); a && *a == alpha) return;
    (void)data->set_property("properties", "alpha", quarn::MaterialValue(alpha));
}

// What a predicted grenade did this frame that makes a sound.
struct Contact {
    bool wanted = false;
    glm::vec3 at{0.0f};
};

// One step: gravity first, then walls, then the ground. At most one contact is returned, and a
// hard landing replaces a wall hit of the same step.
Contact fly_predicted(const quarn::Graph& graph, game::grenade::GrenadePhysics& p, float dt) {
    Contact contact;
    // The ground is searched from where the step began. From the new position, a fast fall that
    // had already passed through the floor would find only what lies beneath it.
    const glm::vec3 before = p.position;
    p.velocity.y -= PREDICTED_GRAVITY * dt;

    const float s = glm::length(p.velocity);
    bool bounced = false;
    // Below this speed the direction means little, so a nearly still grenade skips the wall test.
    if (s > 0.1f) {
        const glm::vec3 d = p.velocity / s;
        // The ray is longer than needed; what counts is the test below, a hit within this step's
        // path plus 0.15 m. At 10 m/s and a step of 0.016 s that is 0.31 m. A normal.y above 0.7,
        // a slope of less than about 45 degrees, counts as floor.
        const auto hit = first_hit(graph, p.position, d, std::max(s * dt + 0.5f, 0.05f * s));
        // Walls and ceilings turn it back; floors are the ground check's.
        if (hit && hit->toi < s * dt + 0.15f && hit->normal.y <= 0.7f) {
            const glm::vec3 n = hit->normal;
            // Mirrors the velocity at the surface and then damps all of it: (10, 0, 0) against a
            // normal of (-1, 0, 0) turns into (-10, 0, 0) before the factor.
            p.velocity = (p.velocity - 2.0f * glm::dot(p.velocity, n) * n) * game::grenade::GRENADE_WALL_BOUNCE_T.value();
            p.position += 0.05f * n;
            bounced = true;
            if (s > LOUD_CONTACT_SPEED) contact = {true, hit->position + 0.05f * n};
        }
    }
    // After a bounce the grenade has only been pushed 5 cm off the wall. Adding the step as well
    // would move it twice.
    if (!bounced) p.position += p.velocity * dt;

    // From a little above, but never from above a surface over the grenade,
    // which it would then land on.
    const auto overhead = first_hit(graph, before, {0.0f, 1.0f, 0.0f}, GROUND_PROBE_LIFT);
    // A ceiling 0.3 m up gives a lift of 0.29 and no ceiling gives the full 0.5. The maximum keeps
    // the probe from starting below the grenade when the ceiling is closer than the gap.
    const float lift = overhead ? std::max(overhead->toi - GROUND_PROBE_GAP, 0.0f) : GROUND_PROBE_LIFT;
    const auto ground = first_hit(graph, before + glm::vec3(0.0f, lift, 0.0f), {0.0f, -1.0f, 0.0f}, 100.0f);
    if (ground && p.position.y <= ground->position.y + REST_LIFT) {
        p.position.y = ground->position.y + REST_LIFT;
        const float vy = p.velocity.y;
        // A fast enough fall bounces, and the factor slows the sideways motion too. Anything
        // slower stops falling and rolls.
        if (vy < -game::grenade::GRENADE_MIN_BOUNCE_VELOCITY_T.value()) {
            p.velocity = glm::vec3(p.velocity.x, -vy, p.velocity.z) * game::grenade::GRENADE_GROUND_BOUNCE_T.value();
        } else {
            p.velocity.y = 0.0f;
            const float h = std::hypot(p.velocity.x, p.velocity.z);
            float to = 0.0f;
            if (h > game::grenade::GRENADE_REST_THRESHOLD_T.value())
                to = std::max(h - (game::grenade::GRENADE_ROLLING_FRICTION_T.value() +
                                   game::grenade::GRENADE_ROLLING_DRAG_T.value() * h) *
                                      dt,
                              0.0f);
            // Scales x and z alike, so friction slows the roll without turning it: from 2.0 to 1.5
            // m/s, k is 0.75. The guard avoids dividing by a speed near zero. At or below the rest
            // threshold `to` stays 0 and the grenade stops at once.
            const float k = h > 0.001f ? to / h : 0.0f;
            p.velocity.x *= k;
            p.velocity.z *= k;
        }
        // Uses the speed before the landing; p.velocity.y has been reversed or zeroed by now.
        if (vy < -LOUD_CONTACT_SPEED) contact = {true, p.position};
    }
    return contact;
}

}  // namespace

// The type must be one of the four grenades, as any other value ends in quarn::stop. Only HE is a
// sphere; the others share a cylinder, moved down by half its height of 0.13.
NodeHandle create_grenade_visual_mesh(quarn::Graph& graph, std::uint8_t grenade_type, glm::vec3 position) {
    quarn::Color colour;
    switch (WeaponType(grenade_type)) {
        case WeaponType::Flashbang: colour = quarn::Color{220, 220, 200, 255}; break;
        case WeaponType::Smoke: colour = quarn::Color{80, 80, 90, 255}; break;
        case WeaponType::Molotov: colour = quarn::Color{180, 80, 30, 255}; break;
        case WeaponType::HE: colour = quarn::Color{60, 120, 60, 255}; break;
        default:
            quarn::stop(fmt::format("create_grenade_visual_mesh called with non-grenade type {}",
                                    grenade_type < 12 ? std::string(game::weapon::debug_name(WeaponType(grenade_type)))
                                                      : fmt::format("{}", grenade_type)));
    }
    quarn::SurfaceData data =
        WeaponType(grenade_type) == WeaponType::HE
            ? quarn::SurfaceData::make_sphere(20, 20, 0.029f, glm::mat4(1.0f))
            : quarn::SurfaceData::make_cylinder(20, 0.038f, 0.13f,
                                                glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, -0.065f, 0.0f)));
    quarn::MaterialAsset asset(quarn::built_ins::standard_shader().resource.typed<quarn::ShaderAsset>());
    (void)asset.set_property("properties", "diffuseColor", quarn::MaterialValue(colour));
    std::vector<quarn::Surface> surfaces;
    surfaces.emplace_back(embedded(std::move(data)), quarn::MaterialResource::new_embedded(std::move(asset)));
    const NodeHandle node =
        quarn::MeshBuilder(quarn::BaseBuilder().with_local_transform(
                               quarn::TransformBuilder().with_local_position(position).build()))
            .with_surfaces(std::move(surfaces))
            .build(graph);
    game::scene_util::sanitize_tangents_in_subtree(graph, node);
    return node;
}

// The shadow is not linked to the grenade's node, so it has to be placed and removed separately.
// It is created without a position, which is why the caller updates it right away.
NodeHandle create_blob_shadow(quarn::Graph& graph, const quarn::ResourceHandle<quarn::ShaderAsset>& soft_shadow) {
    std::vector<quarn::Surface> surfaces;
    surfaces.emplace_back(shadow_disc(), quarn::MaterialResource::new_embedded(quarn::MaterialAsset(soft_shadow)));
    const NodeHandle node =
        quarn::MeshBuilder(quarn::BaseBuilder().with_name("GrenadeShadow").with_cast_shadows(false))
            .with_surfaces(std::move(surfaces))
            .build(graph);
    return node;
}

void update_grenade_blob_shadow(quarn::Graph& graph, NodeHandle shadow, glm::vec3 position, glm::vec3 sun_direction) {
    quarn::Node* node = graph.try_get(shadow);
    if (!node) return;
    const float length = glm::length(sun_direction);
    const glm::vec3 d = length > 0.0001f ? sun_direction / length : glm::vec3(0.0f);
    // Without a usable sun direction, or with a sun that is nearly level or shines upwards, there
    // is no sensible spot below, so the shadow is hidden.
    if (length <= 0.0001f || d.y >= -0.05f) return set_visible(*node, false);
    const auto hit = first_hit(graph, position, d, SHADOW_REACH, game::scene_util::kSceneRayFilter);
    if (!hit) return set_visible(*graph.try_get(shadow), false);
    // Fades with the vertical drop rather than the ray's length: 2 m along a ray with d.y = -0.6
    // is a drop of 1.2 m and leaves 0.6 of the peak alpha.
    const float fade = std::clamp(1.0f - hit->toi * std::abs(d.y) / SHADOW_FADE_HEIGHT, 0.0f, 1.0f);
    // The cast may have moved the pool's storage: look the node up again.
    node = graph.try_get(shadow);
    if (fade <= 0.0f) return set_visible(*node, false);
    set_visible(*node, true);
    effects::write_position(graph, shadow, hit->position + SHADOW_LIFT * hit->normal);
    effects::write_rotation(graph, shadow, effects::arc_onto({0.0f, 1.0f, 0.0f}, hit->normal, glm::quat(1, 0, 0, 0)));
    set_shadow_alpha(*graph.try_get(shadow), SHADOW_PEAK_ALPHA * fade);
}

void update_grenade_visuals(game_struct::Game& game, quarn::Graph& graph, float dt) {
    std::vector<std::size_t> to_create;
    std::vector<std::size_t> to_remove;
    std::vector<glm::vec3> bounces;
    for (std::size_t i = 0; i < game.grenades.size(); ++i) {
        Grenade& g = game.grenades[i];
        if (!g.id) {
            const Contact contact = fly_predicted(graph, g.physics, dt);
            // Counted down before the test, so a contact in the very frame the pause runs out is
            // heard. Contacts during the pause are dropped, not kept for later.
            if (g.bounce_cooldown > 0.0f) g.bounce_cooldown -= dt;
            if (contact.wanted && g.bounce_cooldown <= 0.0f) {
                bounces.push_back(contact.at);
                g.bounce_cooldown = BOUNCE_SOUND_COOLDOWN;
            }
        }
        if (graph.is_valid_handle(g.handle)) {
            effects::write_position(graph, g.handle, g.physics.position);
            if (g.id) effects::write_rotation(graph, g.handle, g.rotation);
            // The shadow's ray only places a picture, set whole each frame.
            if (!game.unseen_window)
                update_grenade_blob_shadow(graph, g.shadow_handle, g.physics.position, game.sun_dir);
        } else {
            to_create.push_back(i);
        }
        // The fuse counts only for predicted grenades; those with an id are never erased by this
        // function.
        if (!g.id) {
            g.physics.fuse_timer -= dt;
            if (g.physics.fuse_timer <= 0.0f) to_remove.push_back(i);
        }
    }
    // A grenade whose fuse has just run out may still get its nodes here. The last loop reads the
    // handles afterwards and removes them again.
    for (const std::size_t i : to_create) {
        Grenade& g = game.grenades[i];
        g.handle = create_grenade_visual_mesh(graph, g.grenade_type, g.physics.position);
        effects::write_rotation(graph, g.handle, g.rotation);
        // The shader comes from the character manager. Without one no shadow is made, and updates
        // with the empty handle end at the null check.
        if (game.character_manager) {
            g.shadow_handle = create_blob_shadow(graph, game.character_manager->assets.soft_shadow_shader);
            update_grenade_blob_shadow(graph, g.shadow_handle, g.physics.position, game.sun_dir);
        }
    }
    game.pending_grenade_bounces.insert(game.pending_grenade_bounces.end(), bounces.begin(), bounces.end());
    // Backwards, because an erase shifts everything behind it: for indices 1 and 3, removing 1
    // first would leave 3 pointing at the wrong grenade. The nodes go before the erase, since g
    // refers to the element itself.
    for (auto it = to_remove.rbegin(); it != to_remove.rend(); ++it) {
        const Grenade& g = game.grenades[*it];
        effects::remove_if_live(graph, g.handle);
        effects::remove_if_live(graph, g.shadow_handle);
        game.grenades.erase(game.grenades.begin() + std::ptrdiff_t(*it));
    }
}

quarn::ResourceHandle<quarn::TextureAsset> make_smoke_puff_texture() {
    constexpr int SIZE = 64;
    std::vector<std::uint8_t> bytes(std::size_t(SIZE * SIZE * 4));
    for (int i = 0; i < SIZE; ++i)
        for (int j = 0; j < SIZE; ++j) {
            // 31.5 is the middle of 64 pixels, between 31 and 32, so the puff is symmetric.
            const float dist = std::hypot(float(j) - 31.5f, float(i) - 31.5f);
            // Full brightness up to 15 % of the radius, then a smooth fall to 0 at the edge. At
            // half the radius e is 0.588 and v becomes 160.
            const float e = std::clamp((1.0f - dist / 31.5f) / 0.85f, 0.0f, 1.0f);
            const auto v = std::uint8_t(std::clamp(255.0f * e * e * (3.0f - 2.0f * e), 0.0f, 255.0f));
            std::uint8_t* px = &bytes[std::size_t((i * SIZE + j) * 4)];
            px[0] = px[1] = px[2] = v;
            // The shape is in the colour channels alone; alpha is opaque everywhere, corners
            // included.
            px[3] = 255;
        }
    auto texture = quarn::TextureAsset::from_bytes(quarn::TextureKind::rectangle(SIZE, SIZE),
                                                   quarn::TexturePixelKind::RGBA8, std::move(bytes));
    if (!texture) quarn::stop("smoke puff texture bytes match RGBA8 layout");
    return quarn::ResourceHandle<quarn::TextureAsset>::new_embedded(std::move(*texture));
}

}  // namespace client::game_grenade
