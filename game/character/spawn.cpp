// A complete rig for one player: the soldier instantiated into the scene,
// retinted to its team, with collider, weapon node, bones, clips, hit
// primitives, machine and procedural chains.
#include <string>
#include <utility>
#include <vector>

#include "engine/core/built_in_resources.hpp"
#include "engine/resource/model.hpp"
#include "engine/scene/animation/animation_player.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/graph/subtree.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "game/character/aim_twist.hpp"
#include "game/character/animation.hpp"
#include "game/character/assets.hpp"
#include "game/character/bone_math.hpp"
#include "game/character/character_instance.hpp"
#include "game/character/hitbox.hpp"
#include "game/character/placement.hpp"
#include "game/character/spawn.hpp"
#include "game/scene_util.hpp"

namespace game::character {
namespace {

constexpr std::string_view RENDER = "game::character::render";
constexpr std::string_view LIFECYCLE = "game::character::lifecycle";
constexpr std::string_view AIM_TWIST = "game::character::aim_twist";
// Its rotations at time 0 give the aim base heading in spawn.
constexpr std::string_view kAimPoseClip = "Pistol_Idle_Loop";

// Gathers the handles up front, so a caller can change nodes while it goes through the list.
std::vector<NodeHandle> depth_first(const quarn::Graph& graph, NodeHandle root) {
    std::vector<NodeHandle> out;
    quarn::append_subtree(graph, root, out);
    return out;
}

quarn::ResourceHandle<quarn::TextureAsset> texel_texture(std::array<std::uint8_t, 4> texel, std::string_view what) {
    auto texture = quarn::TextureAsset::from_bytes(quarn::TextureKind::rectangle(1, 1), quarn::TexturePixelKind::RGBA8,
                                                   std::vector<std::uint8_t>(texel.begin(), texel.end()));
    if (!texture) quarn::stop(what);
    return quarn::ResourceHandle<quarn::TextureAsset>::new_embedded(std::move(*texture));
}

// Logs what the model's material had; gives its normal map.
std::optional<quarn::ResourceHandle<quarn::TextureAsset>> inspect_source(const quarn::MaterialResource& material,
                                                                         std::size_t k) {
    // An empty handle and a material without data end the same way: a warning and no normal map,
    // for which retint puts in the flat one.
    if (material) {
        const auto old = material.data();
        if (old) {
            auto normal = old->texture("normalTexture");
            const quarn::MaterialValue* colour = old->property("properties", "diffuseColor");
            quarn::log::info(RENDER, "[char-tint] surf[{}] src: diffuseTex={} normalTex={} diffuseColor={}", k,
                             old->texture("diffuseTexture").has_value(), normal.has_value(),
                             colour ? colour->debug_string() : std::string("None"));
            return normal;
        }
    }
    quarn::log::warn(RENDER, "[char-tint] surf[{}] src material data is None", k);
    return std::nullopt;
}

// Every surface gets a new flat team-colour material that keeps only the
// model's own normal map.
void retint(quarn::Graph& graph, NodeHandle root, quarn::Color tint) {
    // White is neutral when multiplied with a colour, so the tint alone decides the look. Both
    // texels are made once and shared by the surfaces of this rig.
    const quarn::ResourceHandle<quarn::TextureAsset> white = texel_texture({255, 255, 255, 255}, "1x1 RGBA8 white");
    // Decoded from 0..255 to -1..1 this is about (0, 0, 1), a normal that leaves the surface
    // unbent.
    const quarn::ResourceHandle<quarn::TextureAsset> flat_normal = texel_texture({128, 128, 255, 255}, "1x1 RGBA8 flat normal");
    const std::string tint_text = quarn::MaterialValue(tint).debug_string();
    std::size_t mesh_index = 0;
    for (const NodeHandle h : depth_first(graph, root)) {
        quarn::Mesh* mesh = graph[h].cast<quarn::Mesh>();
        if (!mesh) continue;
        mesh->base.set_cast_shadows(true);
        mesh->set_render_path(quarn::RenderPath::Deferred);
        quarn::log::info(RENDER, "[char-tint] mesh[{}]='{}' render_path=Deferred cast_shadows=true surfaces={}",
                         mesh_index++, mesh->base.name().view(), mesh->surfaces().size());
        std::size_t k = 0;
        for (quarn::Surface& surface : mesh->surfaces_mut()) {
            // Has to be read before surface.material.set below replaces the material that holds
            // it.
            const std::optional<quarn::ResourceHandle<quarn::TextureAsset>> kept_normal =
                inspect_source(*surface.material, k);
            quarn::MaterialAsset made(quarn::built_ins::standard_shader().resource.typed<quarn::ShaderAsset>());
            (void)made.set_property("properties", "diffuseColor", quarn::MaterialValue(tint));
            (void)made.bind_texture("diffuseTexture", white);
            (void)made.bind_texture("normalTexture", kept_normal.value_or(flat_normal));
            quarn::log::info(RENDER,
                             "[char-tint] surf[{}] new Material::standard bound: diffuseColor={} diffuseTex=1x1_white "
                             "normalTex={}",
                             k, tint_text, kept_normal ? "preserved_src" : "1x1_flat_fallback");
            // Each surface gets a material of its own. update_team_tint later writes diffuseColor
            // straight into it, and a material shared between rigs would recolour the other
            // players too.
            surface.material.set(quarn::MaterialResource::new_embedded(std::move(made)));
            ++k;
        }
    }
}

// The names are tried in order of preference, and the first one present wins. With no match the
// handle is none and the caller decides: spawn stops for a missing hand but goes on without the
// other bones.
NodeHandle first_bone(const quarn::Graph& graph, NodeHandle root, std::initializer_list<std::string_view> names) {
    for (const std::string_view name : names)
        if (const auto bone = CharacterInstance::find_bone(graph, root, name)) return *bone;
    return NodeHandle{};
}

// Clip name to handle in pool order; of equal names the later wins.
animation::ClipMap spawn_clip_map(const quarn::Graph& graph, NodeHandle animation_player) {
    // Stays empty when the handle is none or names another kind of node. The clip lookups in spawn
    // then give none handles instead of failing.
    animation::ClipMap out;
    const quarn::Node* node = graph.try_get(animation_player);
    const quarn::AnimationPlayer* player = node ? node->cast<quarn::AnimationPlayer>() : nullptr;
    if (!player) return out;
    for (const auto& [h, clip] : player->animations->pairs()) {
        quarn::log::debug(LIFECYCLE, "Found animation: {} -> {}:{}", clip.name(), h.index, h.generation);
        out.insert_or_assign(clip.name(), h);
    }
    return out;
}

// Gives a pointer into the player node, or null without a player. It is borrowed, so it must not
// outlive that node; spawn asks for it again where it needs it later.
quarn::AnimationContainer* animations_of(quarn::Graph& graph, NodeHandle animation_player) {
    quarn::Node* node = graph.try_get(animation_player);
    quarn::AnimationPlayer* player = node ? node->cast<quarn::AnimationPlayer>() : nullptr;
    return player ? &player->animations.get_mut_silent() : nullptr;
}

ClipHandle clip_or_none(const animation::ClipMap& clips, std::string_view name) {
    const auto it = clips.find(std::string(name));
    return it != clips.end() ? it->second : ClipHandle{};
}

std::vector<std::pair<ClipHandle, float>> ring_durations(quarn::Graph& graph, NodeHandle animation_player,
                                                         const animation::ClipMap& clips) {
    std::vector<std::pair<ClipHandle, float>> out;
    const quarn::AnimationContainer* animations = animations_of(graph, animation_player);
    for (std::size_t i = 0; i < animation::kLocoClips.size(); ++i) {
        if (!spawn::is_ring_clip(i)) continue;
        const ClipHandle clip = clip_or_none(clips, animation::kLocoClips[i].clip);
        if (clip.is_none()) continue;
        const quarn::AnimationClip* c = animations ? animations->try_get(clip) : nullptr;
        // A clip that cannot be resolved in the container counts as one second, which passes the
        // test below.
        const float duration = c ? c->time_slice().length() : 1.0f;
        // Drops clips of practically no length, so a reader can divide by each stored duration.
        // Entries can therefore be fewer than the ring clips and must be matched by handle, not by
        // index.
        if (duration > 0.001f) out.emplace_back(clip, duration);
    }
    return out;
}

}  // namespace

namespace spawn {

// Heading of a bone relative to the rig root. The root's own rotation is left out, so the way the
// player faces does not enter the result. With a pose, the clip's rotation at time 0 replaces the
// bone's local one wherever a track supplies it; with null the current local rotations are used.
// If the bone is the root itself, the heading is that of the identity rotation.
float path_heading(const quarn::Graph& graph, NodeHandle root, NodeHandle bone, const quarn::AnimationClip* pose) {
    std::vector<NodeHandle> path;
    // Climbs from the bone to just below the root. If the bone does not lie under the root, the
    // climb ends at the first handle that is not live, and what was gathered so far is used.
    for (NodeHandle h = bone; h != root;) {
        const quarn::Node* n = graph.try_get(h);
        if (!n) break;
        path.push_back(h);
        h = n->base().parent();
    }
    glm::quat r(1.0f, 0.0f, 0.0f, 0.0f);
    // The path was gathered from the bone upwards, but rotations compose from the parent down. For
    // a path of spine then hips the product must be hips * spine, hence the reverse walk.
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        glm::quat local = *graph[*it].base().local_transform().rotation();
        if (pose) {
            for (const quarn::ClipTrack& track : pose->tracks()) {
                if (track.target != it->erased() || track.property.kind != quarn::AnimatedProperty::Kind::Rotation)
                    continue;
                // With no value at time 0, or one that is not a quaternion, the local rotation
                // found so far stands. If several rotation tracks target the bone, the last usable
                // one wins.
                if (const auto value = track.fetch(0.0f))
                    if (const glm::quat* q = std::get_if<glm::quat>(&*value)) local = *q;
            }
        }
        r = r * local;
    }
    return heading_of(r);
}

}  // namespace spawn

// The order of the steps matters: recolouring comes before the weapon is attached, the clip map
// before the machine that uses it, and the global transforms are refreshed before the chains
// measure bones. A missing hand bone is fatal; a missing bone elsewhere leaves the chain that
// needs it unset.
CharacterInstance CharacterInstance::spawn(quarn::Scene& scene, const CharacterAssets& assets, WorldPos position,
                                           bool is_red_team) {
    quarn::Graph& graph = scene.graph;
    CharacterInstance rig;
    rig.is_red_team = is_red_team;
    rig.root = quarn::instantiate_or_stop(assets.model, scene);
    // Checked first, because the steps below start from this handle and index the graph with it.
    if (!graph.is_valid_handle(rig.root))
        quarn::invariant_failed("an instantiated rig root must be live, got {}:{}", rig.root.index, rig.root.generation);
    set_local_position(graph, rig.root, position);
    scene_util::sanitize_tangents_in_subtree(graph, rig.root);
    retint(graph, rig.root, is_red_team ? placement::kRedTeam : placement::kBlueTeam);
    std::tie(rig.collider_body, rig.collider) = create_player_collider(graph, position);
    rig.weapon = create_weapon(graph);

    rig.hand_bone = first_bone(graph, rig.root, {"DEF-hand.R", "hand.R", "Hand_R"});
    if (rig.hand_bone.is_none())
        quarn::fatal_content("character model missing hand bone (tried DEF-hand.R, hand.R, Hand_R)");
    rig.hand_bone_l = first_bone(graph, rig.root, {"DEF-hand.L", "hand.L", "Hand_L"});
    if (rig.hand_bone_l.is_none())
        quarn::fatal_content("character model missing left hand bone (tried DEF-hand.L, hand.L, Hand_L)");
    rig.back_bomb_bone = first_bone(graph, rig.root, {"DEF-spine.001", "DEF-spine", "DEF-hips"});
    rig.arm_bone = first_bone(graph, rig.root, {"DEF-upper_arm.R"});
    rig.arm_bone_l = first_bone(graph, rig.root, {"DEF-upper_arm.L"});
    // Done after retint has walked the rig. Linked earlier, the weapon would sit under the root
    // and have its materials replaced by the team colour.
    graph.link_nodes(rig.weapon, rig.hand_bone);

    // Takes the first player in subtree order. Without one the handle stays none and the clip map
    // is empty.
    for (const NodeHandle h : depth_first(graph, rig.root)) {
        if (graph[h].cast<quarn::AnimationPlayer>()) {
            rig.animation_player = h;
            break;
        }
    }
    const animation::ClipMap clips = spawn_clip_map(graph, rig.animation_player);
    if (quarn::AnimationContainer* animations = animations_of(graph, rig.animation_player)) {
        for (const std::string_view name : spawn::kLoopedOneShots)
            if (const ClipHandle clip = clip_or_none(clips, name); clip.is_some())
                if (quarn::AnimationClip* c = animations->try_get(clip)) c->set_looped(true);
    }
    quarn::log::info(LIFECYCLE, "Spawned {} character at {} with {} animations", is_red_team ? "RED" : "BLUE",
                     axis::debug_string(position), clips.size());

    // In kHitBones order but without the missing bones, so an index here need not be an index into
    // that table.
    rig.hit_primitives = hitbox::build_hit_primitives(graph, rig.root);
    // If no machine can be built the handle is none, and the player's auto_apply below is then
    // left as it is.
    rig.absm = animation::build_absm(graph, rig.root, rig.animation_player, clips).value_or(NodeHandle{});
    // The machine drives the clips from its first update. Left on, the
    // player would tick and apply every clip once first whenever the scene
    // happens to update it before the machine, which only pool order decides.
    if (rig.absm.is_some())
        if (quarn::Node* node = graph.try_get(rig.animation_player))
            if (auto* player = node->cast<quarn::AnimationPlayer>()) player->auto_apply = false;
    rig.ring_clip_durations = ring_durations(graph, rig.animation_player, clips);
    // A clip the model lacks leaves a none handle here, so code that plays one of these must test
    // it first.
    rig.reload_clip = clip_or_none(clips, "Pistol_Reload");
    rig.throw_clip = clip_or_none(clips, "Punch_Cross");
    rig.knife_attack_clip = clip_or_none(clips, "Sword_Attack_Standing");
    rig.jump_start_clip = clip_or_none(clips, "Jump_Start");
    rig.jump_land_clip = clip_or_none(clips, "Jump_Land");
    rig.hit_chest_clip = clip_or_none(clips, "Hit_Chest");

    // The chains measure the rig as it stands.
    graph.update_global_transform_recursively(rig.root);
    // Given position.y, the height the root was placed at, to go with bone transforms that are in
    // world space by now.
    rig.foot_ik_l = FootIkChain::build(graph, rig.root, "DEF-thigh.L", "DEF-shin.L", "DEF-foot.L", position.y);
    rig.foot_ik_r = FootIkChain::build(graph, rig.root, "DEF-thigh.R", "DEF-shin.R", "DEF-foot.R", position.y);

    const auto head = find_bone(graph, rig.root, "DEF-head");
    const auto neck = find_bone(graph, rig.root, "DEF-neck");
    const auto spine_002 = find_bone(graph, rig.root, "DEF-spine.002");
    if (head && neck && spine_002) {
        const glm::quat head_world = foot_ik::world_rot_from(graph[*head].base().global_transform());
        // Stores world +Z as seen from the head bone, so turning the stored axis by the head's
        // world rotation gives the facing direction again. This relies on the root having had only
        // a position set so far, no yaw. For a head bone turned 90 degrees about Y the stored axis
        // is (-1, 0, 0), which that turn takes back to (0, 0, 1).
        rig.look_at_chain = LookAtChain{*head, *neck, *spine_002, glm::inverse(head_world) * glm::vec3(0, 0, 1)};
    }

    const auto upper_arm = find_bone(graph, rig.root, "DEF-upper_arm.L");
    const auto forearm = find_bone(graph, rig.root, "DEF-forearm.L");
    const auto hand = find_bone(graph, rig.root, "DEF-hand.L");
    if (upper_arm && forearm && hand) {
        const glm::vec3 s = graph[*upper_arm].base().global_position();
        const glm::vec3 e = graph[*forearm].base().global_position();
        const glm::vec3 w = graph[*hand].base().global_position();
        // Shoulder to elbow and elbow to wrist, as world distances. Turning the joints does not
        // change them, so one measurement at spawn is enough.
        rig.grip_ik_chain = GripIkChain{*upper_arm, *forearm, *hand, glm::length(e - s), glm::length(w - e)};
    }

    const auto spine_001 = find_bone(graph, rig.root, "DEF-spine.001");
    const auto spine_003 = find_bone(graph, rig.root, "DEF-spine.003");
    const auto hips = find_bone(graph, rig.root, "DEF-hips");
    if (spine_001 && spine_003 && hips) {
        const quarn::AnimationContainer* animations = animations_of(graph, rig.animation_player);
        const ClipHandle pose_clip = clip_or_none(clips, kAimPoseClip);
        const quarn::AnimationClip* pose =
            animations && pose_clip.is_some() ? animations->try_get(pose_clip) : nullptr;
        if (!pose)
            quarn::log::warn(AIM_TWIST, "aim_twist: '{}' missing from the rig — aim base heading falls back to bind pose",
                             kAimPoseClip);
        AimTwistChain chain;
        chain.spine_001 = *spine_001;
        chain.spine_003 = *spine_003;
        // The one heading of the three that is read from the aim clip; without the clip pose is
        // null and it too comes from the bones as they stand.
        chain.aim_base_heading = spawn::path_heading(graph, rig.root, *spine_001, pose);
        chain.spine_001_axis = aim_twist::rest_up_local_axis(graph, rig.root, *spine_001);
        chain.spine_003_axis = aim_twist::rest_up_local_axis(graph, rig.root, *spine_003);
        chain.hips = *hips;
        // A null pose reads the local rotations now in the graph. They are the rest pose only
        // while no clip has been applied to the rig, so this cannot move to after the first
        // animation update.
        chain.hips_rest_heading = spawn::path_heading(graph, rig.root, *hips, nullptr);
        chain.chest_rest_heading = spawn::path_heading(graph, rig.root, *spine_003, nullptr);
        rig.aim_twist_chain = chain;
    }

    if (spine_001 && spine_002 && head) rig.hit_react_bones = HitReactBones{*spine_001, *spine_002, *head};

    // Comes last, when the machine handle and the clip handles are already stored in the rig.
    rig.apply_state_to_absm(graph, AnimationState::Idle);
    return rig;
}

}  // namespace game::character
