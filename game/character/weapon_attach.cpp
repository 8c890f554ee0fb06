// What a third-person rig holds: the main-hand and off-hand weapon models,
// the bomb in hand or on the back, and the muzzle nodes of the models.
#include <cctype>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/built_in_resources.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "engine/resource/model.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/graph/subtree.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/resource/resource_io.hpp"
#include "game/character/bone_math.hpp"
#include "game/character/character_instance.hpp"
#include "game/character/weapon_models.hpp"
#include "game/scene_util.hpp"

namespace game::character {
namespace {

constexpr std::string_view LOG_WEAPON_ATTACH = "game::character::weapon";

// cube_scale is baked into the mesh vertices, while node_scale goes on the node's transform. The
// effective scale is the product of the two, so the placeholder's {1, 1, 1} and {0.04, 0.06, 0.4}
// give a long thin bar. A child linked under the node would inherit node_scale but not cube_scale.
struct CubeAttachment {
    glm::vec3 cube_scale;
    glm::vec3 node_scale;
    glm::vec3 position;
    quarn::Color colour;
};

constexpr quarn::Color kBombYellow = quarn::Color::rgb(250, 230, 70);
const CubeAttachment kBombInHand{{0.1f, 0.045f, 0.065f}, {1, 1, 1}, {0, 0.15f, 0}, kBombYellow};
const CubeAttachment kPlaceholder{{1, 1, 1}, {0.04f, 0.06f, 0.4f}, {0, 0, 0.15f}, quarn::Color::rgb(50, 50, 60)};
const CubeAttachment kBackBomb{{0.26f, 0.22f, 0.06f}, {1, 1, 1}, {0, 0.2f, -0.11f}, kBombYellow};

// Fresh geometry and material per build: attachments share nothing.
NodeHandle build_cube(quarn::Graph& graph, const CubeAttachment& a, std::string_view name) {
    quarn::MaterialAsset material(quarn::built_ins::standard_shader().resource.typed<quarn::ShaderAsset>());
    (void)material.set_property("properties", "diffuseColor", quarn::MaterialValue(a.colour));
    const quarn::Transform at =
        quarn::TransformBuilder().with_local_position(a.position).with_local_scale(a.node_scale).build();
    return quarn::MeshBuilder(quarn::BaseBuilder().with_name(name).with_local_transform(at))
        .with_surfaces({quarn::Surface(quarn::SurfaceResource::new_embedded(
                                           quarn::SurfaceData::make_cube(glm::scale(glm::mat4(1.0f), a.cube_scale))),
                                       quarn::MaterialResource::new_embedded(std::move(material)))})
        .with_render_path(quarn::RenderPath::Deferred)
        .build(graph);
}

// Clears the handle even when its node has already left the graph, so the caller ends up with an
// empty handle either way. update_back_bomb depends on this, because it reads the handle as its
// shown flag.
void remove_if_live(quarn::Graph& graph, NodeHandle& node) {
    if (node.is_some() && graph.is_valid_handle(node)) graph.remove_node(node);
    node = NodeHandle{};
}

// The muzzle is empty when no node name in the model matches; callers turn that into an empty
// handle.
struct Attached {
    NodeHandle root;
    std::optional<NodeHandle> muzzle;
};

// Loads the kind's model (blocking on first use), instantiates it with the
// imported-model fix-ups, sets it in the hand and links it under `hand`.
Attached attach_model(quarn::Scene& scene, quarn::ResourceHub& hub, weapon::WeaponType kind,
                      const ThirdPersonModel& row, NodeHandle hand, std::string_view prefix) {
    const std::string path(row.path);
    const std::string_view name = weapon::debug_name(kind);
    // Checked before the request so that a path with no file is reported apart from a file that
    // exists but can't be loaded.
    if (!hub.io()->exists(path))
        quarn::fatal_contentf("{}third-person weapon model missing: {} expects {} — file not found", prefix, name,
                              path);
    const quarn::ModelResource model = hub.request<quarn::Model>(path);
    // The wait makes the model ready to instantiate in this same call. A failed load may carry no
    // error object, hence the "not loaded" text.
    if (model.wait() != quarn::LoadStateKind::Ok) {
        const auto error = model.load_error();
        quarn::fatal_contentf("{}third-person weapon model failed to load: {} from {} — {}", prefix, name, path,
                              error ? error->debug_text() : std::string("not loaded"));
    }
    const NodeHandle root = quarn::instantiate_or_stop(model, scene);
    quarn::Graph& graph = scene.graph;
    scene_util::recalculate_normals_in_subtree(graph, root);
    scene_util::convert_gltf_materials_to_standard_in_subtree(graph, root);
    // The row's rotation, scale and position are local values, so once the root is linked below
    // they are read in the hand bone's space. The angle is in radians.
    set_local_rotation(graph, root, glm::angleAxis(row.rotation_x, glm::vec3(1.0f, 0.0f, 0.0f)));
    set_local_scale(graph, root, glm::vec3(row.scale));
    set_local_position(graph, root, row.position);
    graph.link_nodes(root, hand);
    // The search starts at this model's root, so a muzzle belonging to the other hand's weapon
    // can't be picked up.
    return {root, CharacterInstance::find_muzzle_in_subtree(graph, root)};
}

NodeHandle attach_cube(quarn::Graph& graph, const CubeAttachment& a, std::string_view name, NodeHandle parent) {
    const NodeHandle node = build_cube(graph, a, name);
    graph.link_nodes(node, parent);
    return node;
}

}  // namespace

// Builds the cube but doesn't link it, unlike attach_cube; placing it under a bone is left to the
// caller.
NodeHandle CharacterInstance::create_weapon(quarn::Graph& graph) {
    return build_cube(graph, kPlaceholder, "WeaponPlaceholder");
}

// Matches any name that contains the word in any letter case, so "Muzzle_01" and "gun_muzzle" both
// count. The result is empty when no name matches.
std::optional<NodeHandle> CharacterInstance::find_muzzle_in_subtree(const quarn::Graph& graph, NodeHandle root) {
    std::optional<NodeHandle> found;
    quarn::walk_subtree(graph, root, [&](NodeHandle h, const quarn::Node& node) {
        std::string name = node.base().name_owned();
        // tolower is undefined for negative values, which a plain char can hold for non-ASCII
        // bytes, so the cast to unsigned char has to come first.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name.find("muzzle") == std::string::npos) return true;
        found = h;
        return false;
    });
    return found;
}

void CharacterInstance::update_weapon(quarn::Scene& scene, std::uint8_t kind_byte, quarn::ResourceHub& hub) {
    // A tag that maps to no kind is shown as a knife, so the main hand is never left empty here.
    // The off-hand treats such a tag as an empty hand instead.
    const WeaponType kind = weapon::weapon_type_from_tag(kind_byte).value_or(WeaponType::Knife);
    if (current_weapon_type == kind) return;
    shown_tint.reset();
    quarn::Graph& graph = scene.graph;
    remove_if_live(graph, weapon);
    // The old marker belonged to the model just removed. It is cleared here because the cube
    // branch below doesn't set it again.
    muzzle_marker = NodeHandle{};

    if (const auto row = third_person_model(kind)) {
        const Attached attached = attach_model(scene, hub, kind, *row, hand_bone, "");
        weapon = attached.root;
        muzzle_marker = attached.muzzle.value_or(NodeHandle{});
        // Recorded once the model is in place, so further calls with the same kind return at the
        // top without rebuilding anything.
        current_weapon_type = kind;
        quarn::log::debug(LOG_WEAPON_ATTACH, "Loaded third-person weapon: {}", weapon::debug_name(kind));
        return;
    }
    // Reached only for kinds without a model row: the bomb gets its yellow cube, and the four
    // grenade kinds get the dark placeholder.
    weapon = kind == WeaponType::Bomb ? attach_cube(graph, kBombInHand, "BombInHand", hand_bone)
                                      : attach_cube(graph, kPlaceholder, "WeaponPlaceholder", hand_bone);
    current_weapon_type = kind;
}

void CharacterInstance::update_offhand_weapon(quarn::Scene& scene, std::uint8_t kind_byte, quarn::ResourceHub& hub) {
    const std::optional<WeaponType> kind = weapon::weapon_type_from_tag(kind_byte);
    // Both sides are optionals and two empty ones compare equal, so a hand that is already empty
    // returns here as well.
    if (current_offhand_type == kind) return;
    // The off-hand model is tinted with the body.
    shown_tint.reset();
    quarn::Graph& graph = scene.graph;
    remove_if_live(graph, weapon_l);
    muzzle_marker_l = NodeHandle{};
    // Stored before the early return below, so that an emptied hand is remembered too and isn't
    // cleared again on the next call.
    current_offhand_type = kind;
    if (!kind) return;

    if (const auto row = third_person_model(*kind)) {
        const Attached attached = attach_model(scene, hub, *kind, *row, hand_bone_l, "offhand ");
        weapon_l = attached.root;
        muzzle_marker_l = attached.muzzle.value_or(NodeHandle{});
        return;
    }
    // There is no separate bomb shape for this hand; each kind without a model row gets the
    // placeholder.
    weapon_l = attach_cube(graph, kPlaceholder, "WeaponPlaceholder", hand_bone_l);
}

void CharacterInstance::update_back_bomb(quarn::Graph& graph, bool show) {
    // The handle doubles as the state: a non-empty back_bomb means shown. Asking for what is
    // already there changes nothing.
    if (show == back_bomb.is_some()) return;
    shown_tint.reset();
    if (!show) {
        remove_if_live(graph, back_bomb);
        return;
    }
    // On a rig without this bone back_bomb stays empty, so a later call with show set tries again.
    if (back_bomb_bone.is_none()) return;
    back_bomb = attach_cube(graph, kBackBomb, "BackBomb", back_bomb_bone);
}

}  // namespace game::character
