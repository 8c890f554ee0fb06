/*
 * Moves a rig and its collision body, creates and removes that body, and shades the team colour by
 * the headroom above the player. The visible rig and the body are separate nodes, so a move has to
 * write both: update_transform does it at once, while hold_transform moves the body and leaves the
 * rig's placement in held_pose. The tint path runs from an upward ray through openness to
 * team_tint, and walks the rig's meshes only when the result differs from shown_tint.
 */
#include "game/character/placement.hpp"

#include <algorithm>
#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/physics/collider.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "game/character/bone_math.hpp"
#include "game/character/character_instance.hpp"
#include "game/scene_util.hpp"

namespace game::character {
namespace placement {
namespace {

constexpr float kTintRayStart = 1.7f;
constexpr float kTintRayLength = 20.0f;
// One eighth, so openness is full at 8 m. A hit between 8 m and the ray's 20 m therefore counts
// the same as no hit.
constexpr float kOpennessPerMetre = 0.125f;

// Pulls x towards the shared grey and then shades it: saturation 0 gives the grey, 1 keeps x, and
// more than 1 can overshoot, hence the clamp. Red's 220 at saturation 1 and k 0.55 comes out as
// 121.
std::uint8_t channel(float x, float luma, float saturation, float k) {
    const float v = std::clamp((luma + saturation * (x - luma)) * k, 0.0f, 1.0f);
    return static_cast<std::uint8_t>(std::clamp(std::round(v * 255.0f), 0.0f, 255.0f));
}

}  // namespace

float openness(std::optional<float> ceiling_distance) {
    return ceiling_distance ? std::clamp(*ceiling_distance * kOpennessPerMetre, 0.0f, 1.0f) : 1.0f;
}

quarn::Color team_tint(bool red_team, float openness, float saturation, float brightness) {
    const quarn::Color base = red_team ? kRedTeam : kBlueTeam;
    // At brightness 1 the factor runs from 0.55 under a touching ceiling to 1 under open sky, so a
    // covered player darkens but keeps a visible colour.
    const float k = brightness * (0.55f + 0.45f * openness);
    const float r = base.r / 255.0f, g = base.g / 255.0f, b = base.b / 255.0f;
    const float luma = 0.299f * r + 0.587f * g + 0.114f * b;
    return quarn::Color::rgb(channel(r, luma, saturation, k), channel(g, luma, saturation, k),
                             channel(b, luma, saturation, k));
}

}  // namespace placement

void CharacterInstance::update_transform(quarn::Graph& graph, WorldPos position, float yaw) const {
    set_local_position(graph, root, position);
    // The arguments are w, x, y, z: a turn by yaw radians about the vertical axis, stored as half
    // angles. A yaw of pi gives (0, 0, 1, 0).
    set_local_rotation(graph, root, glm::quat(std::cos(yaw * 0.5f), 0.0f, std::sin(yaw * 0.5f), 0.0f));
    // The body takes no yaw, as an upright capsule is the same from every side.
    set_local_position(graph, collider_body, position);
}

// The root stays where it is. An existing held_pose is kept and only its placement is replaced, so
// of several calls the last one counts.
void CharacterInstance::hold_transform(quarn::Graph& graph, WorldPos position, float yaw) {
    if (!held_pose) held_pose.emplace();
    held_pose->placement = std::pair(position, yaw);
    set_local_position(graph, collider_body, position);
}

std::pair<NodeHandle, NodeHandle> CharacterInstance::create_player_collider(quarn::Graph& graph, WorldPos position) {
    quarn::Transform at;
    at.set_position(position);
    const NodeHandle body =
        quarn::RigidBodyBuilder(quarn::BaseBuilder().with_name(placement::kBodyName).with_local_transform(at))
            .with_body_type(quarn::RigidBodyType::KinematicPositionBased)
            .build(graph);
    const NodeHandle capsule =
        quarn::ColliderBuilder(quarn::BaseBuilder().with_name(placement::kCapsuleName))
            .with_shape(quarn::CapsuleShape{glm::vec3(0.0f), glm::vec3(0.0f, placement::kStandingCapsuleTop, 0.0f),
                                            placement::kCapsuleRadius})
            .with_friction(0.5f)
            .with_restitution(0.0f)
            .with_density(std::nullopt)
            .with_sensor(false)
            .with_collision_groups(
                quarn::InteractionGroups::of(placement::kCapsuleMemberships, placement::kCapsuleFilter))
            .with_solver_groups(quarn::InteractionGroups::all())
            .build(graph);
    // update_transform and hold_transform move just the body, so the capsule must hang under it to
    // follow the player.
    graph.link_nodes(capsule, body);
    return {body, capsule};
}

void CharacterInstance::despawn(CharacterInstance rig, quarn::Graph& graph) {
    if (graph.is_valid_handle(rig.root)) graph.remove_node(rig.root);
    if (graph.is_valid_handle(rig.collider_body)) graph.remove_node(rig.collider_body);
}

void CharacterInstance::update_team_tint(const quarn::Graph& graph, WorldPos position, float saturation,
                                         float brightness) {
    const auto ceiling = scene_util::raycast_scene_and_get_hit_details(
        graph, WorldPos(glm::vec3(position) + glm::vec3(0.0f, placement::kTintRayStart, 0.0f)),
        WorldVec(glm::vec3(0.0f, 1.0f, 0.0f)), placement::kTintRayLength);
    const float open = placement::openness(ceiling ? std::optional<float>(ceiling->distance) : std::nullopt);
    const quarn::Color tint = placement::team_tint(is_red_team, open, saturation, brightness);
    // Writing a colour a material already holds changes nothing anyone reads.
    if (shown_tint == tint) return;

    // The weapon in hand and the bomb on the back keep their own colours.
    // A material not loaded yet or refusing the colour would miss it: walk
    // again next time.
    bool all_written = true;
    std::vector<NodeHandle> stack{root};
    while (!stack.empty()) {
        const NodeHandle h = stack.back();
        stack.pop_back();
        // Skipping before the children are pushed leaves out the whole subtree, not just this
        // node.
        if (h == weapon || (back_bomb.is_some() && h == back_bomb)) continue;
        const quarn::Node* node = graph.try_get(h);
        if (!node) continue;
        const auto& children = node->base().children();
        stack.insert(stack.end(), children.begin(), children.end());
        const quarn::Mesh* mesh = node->cast<quarn::Mesh>();
        if (!mesh) continue;
        for (const quarn::Surface& surface : mesh->surfaces()) {
            // A surface with no material has nothing to colour and does not force another walk.
            if (!*surface.material) continue;
            const auto material = (*surface.material).data();
            if (!material || !material->set_property("properties", "diffuseColor", quarn::MaterialValue(tint)))
                all_written = false;
        }
    }
    shown_tint = all_written ? std::optional<quarn::Color>(tint) : std::nullopt;
}

}  // namespace game::character
