/*
 * Builds, updates and removes the see-through outline of a character. Spawning collects the
 * skinned meshes of a subtree and hangs a shell under each, all using one shader but each with its
 * own material. Refreshing then toggles the shells and writes colour and thickness into those
 * materials, remembering the last complete write to skip repeats. Removal deletes the shell nodes
 * and leaves the outline's own list untouched.
 */
#include "client/remote/player_outline.hpp"

#include <algorithm>

#include "engine/scene/base.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/graph/subtree.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/mesh/surface.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/material/material.hpp"
#include "foundation/shader/shader.hpp"

namespace client::player_outline {
namespace {

constexpr std::string_view LOG_PLAYER_OUTLINE = "client::player_outline";

// The vertex stage repeats the four-bone skinning, so the shell follows the animated pose, and
// then pushes each vertex along its world normal by the thickness. Because that push happens in
// world space, the matrix must not apply the world transform again: worldViewProjection times
// inverse(world) leaves just the view-projection. With no depth test the shell is drawn over
// walls, and with depth writes off it does not hide what is drawn later. The defaults here equal
// the values spawn sets.
constexpr std::string_view kShader = R"ron((
    name: "PlayerOutline",
    resources: [
        (name: "properties", kind: PropertyGroup([
            (name: "outlineColor", kind: Color(r: 255, g: 80, b: 80, a: 255)),
            (name: "thickness", kind: Float(value: 0.02)),
        ]), binding: 0),
        (name: "quarn_instanceData", kind: PropertyGroup([]), binding: 1),
        (name: "quarn_boneMatrices", kind: PropertyGroup([]), binding: 2),
    ],
    passes: [
        (
            name: "Forward",
            draw_parameters: DrawParameters(
                cull_face: Some(Front),
                color_write: ColorMask(red: true, green: true, blue: true, alpha: true),
                depth_write: false,
                stencil_test: None,
                depth_test: None,
                blend: None,
                stencil_op: StencilOp(fail: Keep, zfail: Keep, zpass: Keep, write_mask: 0xFFFF_FFFF),
                scissor_box: None,
            ),
            vertex_shader: r#"
                layout(location = 0) in vec3 vertexPosition;
                layout(location = 2) in vec3 vertexNormal;
                layout(location = 4) in vec4 boneWeights;
                layout(location = 5) in vec4 boneIndices;

                void main() {
                    vec4 localPosition = vec4(vertexPosition, 1.0);
                    vec3 localNormal = vertexNormal;
                    if (quarn_instanceData.useSkeletalAnimation) {
                        vec4 p = vec4(0.0);
                        vec3 n = vec3(0.0);
                        for (int i = 0; i < 4; ++i) {
                            mat4 bone = quarn_boneMatrices.matrices[int(boneIndices[i])];
                            p += bone * localPosition * boneWeights[i];
                            n += mat3(bone) * localNormal * boneWeights[i];
                        }
                        localPosition = p;
                        localNormal = n;
                    }
                    mat4 world = quarn_instanceData.worldMatrix;
                    vec3 worldNormal = normalize(mat3(world) * localNormal);
                    vec4 worldPosition = world * localPosition;
                    worldPosition.xyz += worldNormal * properties.thickness;
                    // The view-projection alone: the push is in world units.
                    mat4 viewProjection = quarn_instanceData.worldViewProjection * inverse(world);
                    gl_Position = viewProjection * worldPosition;
                }
            "#,
            fragment_shader: r#"
                out vec4 FragColor;

                void main() {
                    FragColor = properties.outlineColor;
                }
            "#,
        ),
    ],
))ron";

// The definition is built into the program, so a parse failure is fatal instead of being returned
// to the caller.
quarn::ResourceHandle<quarn::ShaderAsset> parse_shader() {
    auto definition = quarn::ShaderDefinition::from_str(kShader);
    if (!definition)
        quarn::fatal_contentf("FATAL: PlayerOutline shader RON failed to parse: {}", definition.error().to_string());
    return quarn::ResourceHandle<quarn::ShaderAsset>::new_embedded(quarn::ShaderAsset(std::move(*definition)));
}

// One surface with bones is enough to make the whole mesh count as skinned.
bool skinned(const quarn::Mesh& mesh) {
    return std::ranges::any_of(mesh.surfaces(), [](const quarn::Surface& s) { return !s.bones->empty(); });
}

}  // namespace

std::string_view shader_text() { return kShader; }

// Equivalent to player_red == local_red: red with red gives true != false, and non-red with
// non-red gives false != true, both true. Any local team other than Red passes false and so counts
// as allied with non-red players.
bool is_ally(bool player_red, bool local_red) { return player_red != !local_red; }

// Call this once per character until its shells are removed. The shells are themselves skinned
// meshes under the root, so a second call would find them and outline them too.
std::optional<PlayerOutline> spawn(quarn::Graph& graph, NodeHandle root) {
    // Handles are gathered first and shells built afterwards, so the subtree is not changed while
    // it is being walked.
    std::vector<NodeHandle> meshes;
    quarn::walk_subtree(graph, root, [&](NodeHandle h, const quarn::Node& node) {
        if (node.cast<quarn::Mesh>()) meshes.push_back(h);
    });

    PlayerOutline outline;
    outline._shader = parse_shader();
    for (const NodeHandle h : meshes) {
        // Looked up again for each handle and not used after the build call below, which adds a
        // node to the graph this pointer refers into.
        const auto* mesh = graph[h].cast<quarn::Mesh>();
        if (!skinned(*mesh)) continue;
        quarn::MaterialAsset material(outline._shader);
        (void)material.set_property("properties", "outlineColor",
                                    quarn::MaterialValue(quarn::Color::rgba(255, 80, 80, 255)));
        (void)material.set_property("properties", "thickness", quarn::MaterialValue(0.02f));
        // One material serves every surface of this mesh, so a refresh has a single place to write
        // per shell.
        auto shared = quarn::MaterialResource::new_embedded(std::move(material));
        std::vector<quarn::Surface> surfaces;
        surfaces.reserve(mesh->surfaces().size());
        for (const quarn::Surface& source : mesh->surfaces())
            surfaces.push_back(
                quarn::SurfaceBuilder(*source.data).with_bones(*source.bones).with_material(shared).build());
        // Shadows are off so the inflated copy does not thicken the character's shadow. The
        // forward render path corresponds to the only pass the shader defines, named "Forward".
        const NodeHandle shell = quarn::MeshBuilder(quarn::BaseBuilder().with_name("PlayerOutlineShell").with_cast_shadows(false))
                                     .with_surfaces(std::move(surfaces))
                                     .with_render_path(quarn::RenderPath::Forward)
                                     .build(graph);
        // Under the source mesh, so it takes its global transform and skin.
        graph.link_nodes(shell, h);
        // The material handle is kept beside the node because refresh changes the colour through
        // it.
        outline.shells.push_back(Shell{shell, std::move(shared)});
    }
    if (outline.shells.empty()) {
        quarn::log::warn(LOG_PLAYER_OUTLINE, "PlayerOutline::spawn found no skinned meshes under character root");
        return std::nullopt;
    }
    return outline;
}

void refresh(quarn::Graph& graph, PlayerOutline& outline, bool enabled, quarn::Color colour, float thickness) {
    // Clamping comes before the comparison with shown, so requests of 0.06 and 0.5 both become
    // 0.05 and the second causes no write.
    const float width = std::clamp(thickness, MIN_THICKNESS, MAX_THICKNESS);
    // Values a material already holds need no second write.
    const bool write = !(outline.shown && outline.shown->first == colour && outline.shown->second == width);
    bool all_written = true;
    for (const Shell& shell : outline.shells) {
        // Visibility is set on every call, even when the materials are up to date. A shell whose
        // node is gone is skipped here, but its material is still written.
        if (quarn::Node* node = graph.try_get(shell.node)) node->base_mut().set_visibility(enabled);
        if (!write) continue;
        auto material = shell.material.data();
        // A material whose data is not available is passed over for now; clearing all_written
        // makes a later call try again.
        if (!material) {
            all_written = false;
            continue;
        }
        // Both properties are attempted before either result is checked, so a failed colour does
        // not prevent the thickness from being set.
        const bool coloured = material->set_property("properties", "outlineColor", quarn::MaterialValue(colour)).has_value();
        const bool thick = material->set_property("properties", "thickness", quarn::MaterialValue(width)).has_value();
        if (!coloured || !thick) all_written = false;
    }
    // shown is recorded only when every shell took both values. After a partial write it is
    // emptied, so the next call rewrites all shells, including those that succeeded.
    if (write) outline.shown = all_written ? std::optional(std::pair(colour, width)) : std::nullopt;
}

// Shells are children of the character's meshes and may already have gone with them, hence the
// validity check. The same check makes a repeated call harmless.
void remove_shells(quarn::Graph& graph, const PlayerOutline& outline) {
    for (const Shell& shell : outline.shells)
        if (graph.is_valid_handle(shell.node)) graph.remove_node(shell.node);
}

}  // namespace client::player_outline
