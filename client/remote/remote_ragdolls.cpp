// The ragdolls of remote players: queued deaths turned into eleven bodies
// and ten joints carrying the dead character, and their upkeep each frame
// (removal, ageing, sinking, settling, impact sounds).
#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_inverse.hpp>

#include "client/audio/audio_gains.hpp"
#include "client/audio/spawning.hpp"
#include "client/core/game_struct.hpp"
#include "client/effects/node_writes.hpp"
#include "client/remote/player_outline.hpp"
#include "client/test_input/test_events.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"

namespace client::game_struct {
namespace {

constexpr std::string_view LOG_REMOTE_RAGDOLLS = "client::game_remote_char";
constexpr std::string_view THUMP = "data/sounds/player/impact.ogg";
constexpr float kLifetime = 6.0f;
constexpr float kFadeWindow = 1.0f;
constexpr float kSinkDepth = 0.6f;
constexpr float kRestLinear = 0.4f;
constexpr float kRestAngular = 0.7f;
constexpr float kRestToFreeze = 1.0f;
constexpr float kMinImpulse = 1.0f;
constexpr float kImpulseGain = 0.125f;
constexpr float kImpactCooldown = 0.04f;
constexpr float kElbow = 2.670354f;

using ragdoll::NodeHandle;
using ragdoll::Ragdoll;

enum Bone : std::size_t {
    Hips, Spine1, Spine3, Head, UpperArmL, ForearmL, HandL, UpperArmR, ForearmR, HandR,
    ThighL, ShinL, FootL, ThighR, ShinR, FootR, BoneCount
};
constexpr std::array<std::string_view, BoneCount> kBoneNames{
    "DEF-hips",    "DEF-spine.001", "DEF-spine.003", "DEF-head",   "DEF-upper_arm.L", "DEF-forearm.L",
    "DEF-hand.L",  "DEF-upper_arm.R", "DEF-forearm.R", "DEF-hand.R", "DEF-thigh.L",   "DEF-shin.L",
    "DEF-foot.L",  "DEF-thigh.R",   "DEF-shin.R",    "DEF-foot.R"};

struct BodySpec {
    std::string_view name;
    Bone bone;
    Bone end;
    float radius;
    float mass;
    float min_length;
    float drop;
    glm::vec3 offset;
};
// Body order; the head (index 2) is the sphere and ignores the capsule values.
constexpr std::array<BodySpec, 11> kBodies{{
    {"RagdollPelvis", Hips, Spine1, 0.14f, 18.6606f, 0.15f, -1.5f, {0, 0, 0}},
    {"RagdollChest", Spine1, Spine3, 0.14f, 23.3856f, 0.2f, -0.75f, {0.05f, 0.05f, -0.05f}},
    {"RagdollHead", Head, Head, 0, 0, 0, 0.0f, {0, 0.1f, 0}},
    {"RagdollUpperArmL", UpperArmL, ForearmL, 0.06f, 1.93725f, 0.12f, 0.0f, {0.3f, 0.1f, -0.1f}},
    {"RagdollForearmL", ForearmL, HandL, 0.06f, 1.0836f, 0.12f, 0.0f, {0.3f, 0.1f, -0.1f}},
    {"RagdollUpperArmR", UpperArmR, ForearmR, 0.06f, 1.93725f, 0.12f, 0.0f, {-0.3f, 0.1f, -0.1f}},
    {"RagdollForearmR", ForearmR, HandR, 0.06f, 1.0836f, 0.12f, 0.0f, {-0.3f, 0.1f, -0.1f}},
    {"RagdollThighL", ThighL, ShinL, 0.09f, 7.00875f, 0.12f, -1.5f, {0.1f, -0.05f, -0.05f}},
    {"RagdollShinL", ShinL, FootL, 0.09f, 3.1815f, 0.12f, -1.5f, {0.1f, -0.05f, -0.05f}},
    {"RagdollThighR", ThighR, ShinR, 0.09f, 7.00875f, 0.12f, -1.5f, {-0.1f, -0.05f, -0.05f}},
    {"RagdollShinR", ShinR, FootR, 0.09f, 3.1815f, 0.12f, -1.5f, {-0.1f, -0.05f, -0.05f}},
}};
constexpr std::size_t kHeadBody = 2;

struct JointSpec {
    std::string_view name;
    bool hinge;
    std::size_t first;
    std::size_t second;
    glm::vec3 limits;  // ball: the three limits; hinge: (lo, hi, -)
};
constexpr std::array<JointSpec, 10> kJoints{{
    {"RagdollChestPelvis", false, 1, 0, {0.7f, 0.7f, 0.5f}},
    {"RagdollHeadChest", false, 2, 1, {1.0f, 1.0f, 0.7f}},
    {"RagdollShoulderL", false, 3, 1, {2.3f, 2.0f, 2.0f}},
    {"RagdollElbowL", true, 4, 3, {0.0f, kElbow, 0}},
    {"RagdollShoulderR", false, 5, 1, {2.3f, 2.0f, 2.0f}},
    {"RagdollElbowR", true, 6, 5, {0.0f, kElbow, 0}},
    {"RagdollHipL", false, 7, 0, {2.0f, 1.0f, 1.0f}},
    {"RagdollKneeL", true, 8, 7, {-kElbow, 0.0f, 0}},
    {"RagdollHipR", false, 9, 0, {2.0f, 1.0f, 1.0f}},
    {"RagdollKneeR", true, 10, 9, {-kElbow, 0.0f, 0}},
}};

constexpr std::array<std::string_view, 5> kChestFiles{
    "data/sounds/impacts/ragdoll_chest1.ogg", "data/sounds/impacts/ragdoll_chest2.ogg",
    "data/sounds/impacts/ragdoll_chest3.ogg", "data/sounds/impacts/ragdoll_chest4.ogg",
    "data/sounds/impacts/ragdoll_chest5.ogg"};
constexpr std::array<std::string_view, 3> kHeadFiles{"data/sounds/impacts/ragdoll_head1.ogg",
                                                     "data/sounds/impacts/ragdoll_head2.ogg",
                                                     "data/sounds/impacts/ragdoll_head3.ogg"};
constexpr std::array<std::string_view, 6> kLimbFiles{
    "data/sounds/impacts/ragdoll_limb1.ogg", "data/sounds/impacts/ragdoll_limb2.ogg",
    "data/sounds/impacts/ragdoll_limb3.ogg", "data/sounds/impacts/ragdoll_limb4.ogg",
    "data/sounds/impacts/ragdoll_limb5.ogg", "data/sounds/impacts/ragdoll_limb6.ogg"};

ragdoll::ImpactBank bank_of(std::size_t body) {
    if (body <= 1) return ragdoll::ImpactBank::Chest;
    if (body == kHeadBody) return ragdoll::ImpactBank::Head;
    return ragdoll::ImpactBank::Limb;
}
std::string_view bank_name(ragdoll::ImpactBank bank) {
    switch (bank) {
        case ragdoll::ImpactBank::Chest: return "Chest";
        case ragdoll::ImpactBank::Head: return "Head";
        case ragdoll::ImpactBank::Limb: return "Limb";
    }
    return "Limb";
}

glm::vec3 world_position(const quarn::Graph& graph, NodeHandle h) {
    const quarn::Node* node = graph.try_get(h);
    return node ? node->base().global_position() : glm::vec3(0.0f);
}

// The rotation part of a transform, its scale taken out.
glm::quat rotation_of(const glm::mat4& m) {
    return glm::normalize(glm::quat_cast(
        glm::mat3(glm::normalize(glm::vec3(m[0])), glm::normalize(glm::vec3(m[1])), glm::normalize(glm::vec3(m[2])))));
}

glm::quat world_rotation(const quarn::Graph& graph, NodeHandle h) {
    return rotation_of(graph[h].base().global_transform());
}

glm::vec3 world_scale(const glm::mat4& m) {
    return {glm::length(glm::vec3(m[0])), glm::length(glm::vec3(m[1])), glm::length(glm::vec3(m[2]))};
}

void refresh_all(quarn::Graph& graph) {
    graph.update_global_transform_recursively(graph.root());
    graph.update_enabled_flag_recursively(graph.root());
    graph.update_visibility_recursively(graph.root());
}

void set_enabled(quarn::Graph& graph, NodeHandle h, bool on) {
    if (quarn::Node* node = graph.try_get(h)) node->base_mut().set_enabled(on);
}

void make_static(quarn::Graph& graph, Ragdoll& r) {
    for (const NodeHandle h : r.bodies)
        if (quarn::Node* node = graph.try_get(h))
            if (auto* body = node->cast<quarn::RigidBody>()) body->set_body_type(quarn::RigidBodyType::Static);
    r.frozen = true;
}

// The contact lists, reused from frame to frame.
quarn::ContactPairs& contact_buffer() {
    static quarn::ContactPairs contacts;
    return contacts;
}

struct Impact {
    glm::vec3 position;
    float gain;
    ragdoll::ImpactBank bank;
};

}  // namespace

void Game::clear_and_spawn_remote_ragdolls(quarn::Scene& scene) {
    quarn::Graph& graph = scene.graph;
    if (pending_clear_ragdolls) {
        for (const auto& [_, r] : ragdolls) ragdoll::despawn(graph, r);
        ragdolls.clear();
        pending_clear_ragdolls = false;
    }
    auto queue = std::exchange(pending_ragdolls, {});
    for (const auto& [victim, position, heading, direction, strength, velocity] : queue) {
        (void)heading;
        if (auto old = ragdolls.find(victim); old != ragdolls.end()) {
            ragdoll::despawn(graph, old->second);
            ragdolls.erase(old);
        }
        auto found = character_manager->characters.find(victim);
        if (found == character_manager->characters.end()) continue;
        CharacterInstance rig = std::move(found->second);
        character_manager->characters.erase(found);
        if (auto outline = player_outlines.find(victim); outline != player_outlines.end()) {
            player_outline::remove_shells(graph, outline->second);
            player_outlines.erase(outline);
        }
        set_enabled(graph, rig.animation_player, false);
        set_enabled(graph, rig.absm, false);
        effects::remove_if_live(graph, rig.collider_body);
        effects::remove_if_live(graph, rig.back_bomb);
        refresh_all(graph);

        std::array<NodeHandle, BoneCount> bones;
        for (std::size_t i = 0; i < BoneCount; ++i) {
            const auto bone = CharacterInstance::find_bone(graph, rig.root, kBoneNames[i]);
            if (!bone)
                quarn::stop(fmt::format(
                    "ragdoll::spawn: bone \"{}\" not found under character root — soldier.glb bone naming changed?",
                    kBoneNames[i]));
            bones[i] = *bone;
        }

        const float s = std::min(strength, 30.0f);
        const glm::vec3 d = direction;
        const glm::vec3 base = velocity + d * s;
        glm::vec3 spin(0.0f, 3.0f, 0.0f);
        const float across = d.x * d.x + d.z * d.z + 0.09f;
        if (across > 0.0001f) spin = std::min(0.2f * s + 1.0f, 6.0f) * glm::vec3(-d.z, 0.3f, d.x) / std::sqrt(across);

        Ragdoll r;
        r.bodies.reserve(kBodies.size());
        for (std::size_t i = 0; i < kBodies.size(); ++i) {
            const BodySpec& b = kBodies[i];
            const glm::vec3 v = base + glm::vec3(0.0f, b.drop, 0.0f) + b.offset * (0.08f * s);
            const glm::vec3 at = world_position(graph, bones[b.bone]);
            const glm::quat turn = world_rotation(graph, bones[b.bone]);
            NodeHandle body;
            if (i == kHeadBody) {
                body = ragdoll::make_sphere_body(graph, at + turn * glm::vec3(0.0f, 0.11f, 0.0f), turn, v, spin);
                ragdoll::bind_bone_to_body_with_offset(graph, bones[b.bone], body, glm::vec3(0.0f, -0.11f, 0.0f));
            } else {
                const float length = std::max(ragdoll::spawn::span(graph, bones[b.bone], bones[b.end]), b.min_length);
                body = ragdoll::make_limb_body(graph, b.name, at, turn, length, b.radius, b.mass, v, spin);
                ragdoll::bind_bone_to_body_with_offset(graph, bones[b.bone], body, glm::vec3(0.0f));
            }
            r.bodies.push_back(body);
            r.limbs.push_back(ragdoll::Limb{body});
        }
        refresh_all(graph);
        for (const JointSpec& j : kJoints) {
            const NodeHandle a = r.bodies[j.first], b = r.bodies[j.second];
            if (j.hinge) {
                r.joints.push_back(ragdoll::make_hinge_joint(graph, j.name, a, b, j.limits.x, j.limits.y));
            } else {
                const glm::vec3 anchor = j.first == kHeadBody ? world_position(graph, bones[Head]) : world_position(graph, a);
                r.joints.push_back(ragdoll::make_ball_joint_at(graph, j.name, a, b, j.limits, anchor));
            }
        }

        // The model hangs under the pelvis with its world pose kept.
        const NodeHandle pelvis = r.bodies[0];
        const glm::mat4 pelvis_world = graph[pelvis].base().global_transform();
        const glm::mat4 root_world = graph[rig.root].base().global_transform();
        graph.link_nodes(rig.root, pelvis);
        auto& local = graph[rig.root].base_mut().local_transform_mut();
        local.set_position(glm::vec3(glm::inverse(pelvis_world) * root_world[3]));
        local.set_rotation(glm::normalize(glm::inverse(rotation_of(pelvis_world)) * rotation_of(root_world)));
        local.set_scale(world_scale(root_world) / world_scale(pelvis_world));

        r.impact_fired.assign(r.bodies.size(), false);
        r.character_root = rig.root;
        r.weapon = rig.weapon;
        r.spawn_position = position;
        if (test_player) record_event(*test_player, test_event::RagdollSpawned{victim, position});
        // Nobody watches this window's dead fall: they lie where they died,
        // and the physics step spares their bodies' contacts with the map.
        if (unseen_window) make_static(graph, r);
        ragdolls.insert_or_assign(victim, std::move(r));
    }
}

void Game::play_collision_thumps(quarn::Scene& scene, quarn::ResourceHub& resources) {
    if (pending_collision_thumps.empty()) return;
    auto buffer = resources.request<quarn_sound::SoundBuffer>(std::string(THUMP));
    const float gain = audio_gains::audio_gain(audio::stem_of(THUMP));
    for (const glm::vec3 at : std::exchange(pending_collision_thumps, {}))
        audio::spawn_3d(scene, sound_tracker, SoundClass::Movement, buffer, at, gain, 1.0);
}

void Game::update_ragdolls(quarn::Scene& scene, float dt, quarn::ResourceHub& resources) {
    quarn::Graph& graph = scene.graph;
    // Players alive again.
    for (auto it = ragdolls.begin(); it != ragdolls.end();) {
        const auto p = remote_players.find(it->first);
        if (p == remote_players.end() || !p->second.is_alive) {
            ++it;
            continue;
        }
        ragdoll::despawn(graph, it->second);
        it = ragdolls.erase(it);
    }

    std::vector<PlayerId> expired;
    for (auto& [id, r] : ragdolls) {
        r.age += dt;
        if (r.age >= kLifetime) {
            expired.push_back(id);
            continue;
        }
        if (kLifetime - r.age >= kFadeWindow) continue;
        const float fade = 1.0f - std::clamp(kLifetime - r.age, 0.0f, 1.0f);
        if (!r.frozen) make_static(graph, r);
        const float target = kSinkDepth * std::clamp(fade, 0.0f, 1.0f);
        const float delta = target - r.sink_applied;
        if (delta <= 0.0f) continue;
        r.sink_applied = target;
        for (const NodeHandle h : r.bodies)
            if (quarn::Node* node = graph.try_get(h)) {
                glm::vec3 at = *node->base().local_transform().position();
                at.y -= delta;
                node->base_mut().local_transform_mut().set_position(at);
            }
    }

    for (auto& [_, r] : ragdolls) {
        if (r.frozen) continue;
        bool resting = true;
        for (const NodeHandle h : r.bodies) {
            const quarn::Node* node = graph.try_get(h);
            const auto* body = node ? node->cast<quarn::RigidBody>() : nullptr;
            if (!body || !(glm::length(body->lin_vel()) < kRestLinear) || !(glm::length(body->ang_vel()) < kRestAngular)) {
                resting = false;
                break;
            }
        }
        if (!resting) {
            r.settle_timer = 0.0f;
            continue;
        }
        r.settle_timer += dt;
        if (r.settle_timer >= kRestToFreeze) make_static(graph, r);
    }

    std::vector<Impact> impacts;
    bool contacts_read = false;
    quarn::ContactPairs& ragdoll_contacts = contact_buffer();
    for (auto& [_, r] : ragdolls) {
        r.global_impact_cooldown = std::max(0.0f, r.global_impact_cooldown - dt);
        if (r.global_impact_cooldown > 0.0f || r.frozen) continue;
        if (!contacts_read) {
            graph.physics().contact_pairs(ragdoll_contacts);
            contacts_read = true;
        }
        if (ragdoll_contacts.pairs.empty()) continue;
        const auto index_of = [&r](NodeHandle h) -> std::optional<std::size_t> {
            const auto it = std::ranges::find(r.bodies, h);
            if (it == r.bodies.end()) return std::nullopt;
            return std::size_t(it - r.bodies.begin());
        };
        float best = 0.0f;
        std::optional<std::size_t> struck;
        for (const quarn::ContactPair& pair : ragdoll_contacts.pairs) {
            if (!pair.has_active_contact) continue;
            for (const quarn::ContactManifold& m : ragdoll_contacts.manifolds_of(pair)) {
                std::optional<std::size_t> k = index_of(m.body1);
                NodeHandle other = m.body2;
                if (!k) {
                    k = index_of(m.body2);
                    other = m.body1;
                }
                if (!k || index_of(other) || r.impact_fired[*k] || m.point_count == 0) continue;
                float impulse = 0.0f;
                for (const quarn::ContactPoint& p : ragdoll_contacts.points_of(m)) impulse = std::max(impulse, p.impulse);
                if (impulse < kMinImpulse || (struck && impulse <= best)) continue;
                best = impulse;
                struck = k;
            }
        }
        if (!struck) continue;
        r.impact_fired[*struck] = true;
        r.global_impact_cooldown = kImpactCooldown;
        impacts.push_back(
            Impact{world_position(graph, r.bodies[*struck]), std::clamp(best * kImpulseGain, 0.0f, 1.0f), bank_of(*struck)});
    }

    for (const Impact& impact : impacts) {
        quarn::log::info(LOG_REMOTE_RAGDOLLS, "Ragdoll impact: bank={} gain={:.2f} pos=[{:.1f},{:.1f},{:.1f}]", bank_name(impact.bank),
                         impact.gain, impact.position.x, impact.position.y, impact.position.z);
        std::string_view file;
        switch (impact.bank) {
            case ragdoll::ImpactBank::Chest: file = kChestFiles[chest_impact_rr.pick(kChestFiles.size())]; break;
            case ragdoll::ImpactBank::Head: file = kHeadFiles[head_impact_rr.pick(kHeadFiles.size())]; break;
            case ragdoll::ImpactBank::Limb: file = kLimbFiles[limb_impact_rr.pick(kLimbFiles.size())]; break;
        }
        audio::spawn_3d(scene, sound_tracker, SoundClass::Movement,
                        resources.request<quarn_sound::SoundBuffer>(std::string(file)), impact.position,
                        audio_gains::audio_gain(audio::stem_of(file)) * impact.gain, 1.0);
    }

    if (test_player)
        for (const auto& [_, r] : ragdolls)
            if (!r.limbs.empty())
                record_event(*test_player, test_event::RagdollDistance{
                                               glm::distance(world_position(graph, r.limbs[0].body), r.spawn_position)});

    for (const PlayerId id : expired)
        if (auto it = ragdolls.find(id); it != ragdolls.end()) {
            ragdoll::despawn(graph, it->second);
            ragdolls.erase(it);
        }
}

}  // namespace client::game_struct
