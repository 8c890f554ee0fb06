// The first-person viewmodel: its models (loading, muzzle marker, palette
// preparation, mirrored placement) and its per-frame pose.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "client/presentation/viewmodel.hpp"
#include "client/tests/game_test_support.hpp"
#include "client/tests/match_test_support.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/executor.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/graph/subtree.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/texture/texture.hpp"
#include "tools/datagen/geometry/shapes.hpp"
#include "tools/datagen/gltf/gltf_document.hpp"

namespace viewmodel_test {

using client::Viewmodel;
using game::weapon::WeaponType;
using NodeHandle = quarn::PoolHandle<quarn::Node>;
constexpr float PI = std::numbers::pi_v<float>;

// A scene with a camera, on the generated data of the working folder.
struct Rig {
    quarn::Executor executor = quarn::Executor::from_params(nullptr, quarn::GraphicsContextParams{});
    quarn::Scene scene = quarn::Scene::create();
    // Members are built in the order they are declared, and the camera is built into the scene's
    // graph, so it has to stand after the scene.
    NodeHandle camera = quarn::PivotBuilder(quarn::BaseBuilder().with_name("Camera")).build(scene.graph);

    quarn::ResourceHub& hub() { return *executor.engine->resource_manager; }
    quarn::Graph& graph() { return scene.graph; }
    // Updates the graph with a zero time step and physics switched off, so links and placements
    // take effect without any simulated body moving.
    void update() {
        quarn::GraphUpdateSwitches switches;
        switches.advance_physics = false;
        graph().update(glm::vec2(1.0f), 0.0f, switches);
    }
};

// Collects the nodes under a root that hold a mesh. The walk hands out constant nodes, so the
// writable pointer is fetched again through the handle. The callers use the pointers at once,
// before the graph changes.
std::vector<quarn::Node*> meshes_under(quarn::Graph& graph, NodeHandle root) {
    std::vector<quarn::Node*> out;
    quarn::walk_subtree(graph, root, [&](NodeHandle h, const quarn::Node& n) {
        if (n.cast<quarn::Mesh>()) out.push_back(&graph[h]);
    });
    return out;
}

std::uint32_t vertex_count(quarn::Graph& graph, NodeHandle root) {
    std::uint32_t n = 0;
    for (quarn::Node* n : meshes_under(graph, root))
        for (const quarn::Surface& s : n->cast<quarn::Mesh>()->surfaces()) n += (*s.data).data()->vertex_buffer().vertex_count();
    return n;
}

TEST(ViewmodelModels, SwitchingLoadsPlacesAndPreparesEachKindOnce) {
    Rig rig;
    Viewmodel vm = Viewmodel::create(rig.scene, rig.camera);
    EXPECT_EQ(rig.graph()[vm.weapon_pivot].base().parent(), rig.camera);
    EXPECT_EQ(rig.graph()[vm.weapon_pivot].base().name_owned(), "WeaponPivot");

    vm.switch_weapon(rig.scene, WeaponType::Rifle, rig.hub());
    ASSERT_TRUE(vm.weapon_model.is_some());
    const NodeHandle first = vm.weapon_model;
    ASSERT_TRUE(vm.muzzle_marker.is_some());
    // The exact name depends on the generated model, so the test asks only that the chosen node
    // has "Muzzle" in its name.
    EXPECT_NE(rig.graph()[vm.muzzle_marker].base().name_owned().find("Muzzle"), std::string::npos);
    EXPECT_EQ(rig.graph()[first].base().parent(), vm.weapon_pivot);
    // The expected numbers are the rifle's resting placement relative to the weapon pivot. The
    // pose tests below start from the same x of -0.15.
    const quarn::Transform& t = rig.graph()[first].base().local_transform();
    EXPECT_EQ(*t.scale(), glm::vec3(0.1f));
    EXPECT_EQ(*t.position(), glm::vec3(-0.15f, -0.1f, 0.2f));
    EXPECT_EQ(Viewmodel::current_mesh_render_path_name(first, rig.graph()), "Forward");

    // Every triangle has corners of its own, all at one cell centre.
    const std::uint32_t prepared = vertex_count(rig.graph(), first);
    for (quarn::Node* n : meshes_under(rig.graph(), first)) {
        EXPECT_FALSE(*n->base().cast_shadows());
        for (const quarn::Surface& s : n->cast<quarn::Mesh>()->surfaces()) {
            const auto data = (*s.data).data();
            // Counts how many triangle corners refer to each vertex. A vertex shared by two
            // triangles would reach 2 at its second use and fail the check below, so passing means
            // that no two corners share one.
            std::vector<int> uses(data->vertex_buffer().vertex_count(), 0);
            for (const auto& tri : data->geometry_buffer().triangles()) {
                glm::vec2 uv[3];
                for (int k = 0; k < 3; ++k) {
                    EXPECT_EQ(++uses[tri[k]], 1);
                    uv[k] = *data->vertex_buffer().read_2_f32(tri[k], quarn::VertexAttributeUsage::TexCoord0);
                }
                // Equal coordinates on all three corners make the whole triangle sample a single
                // point of the palette, so no colour can blend across a face.
                EXPECT_EQ(uv[0], uv[1]);
                EXPECT_EQ(uv[0], uv[2]);
                // With 100 cells across the texture, a cell's centre lies at (n + 0.5) / 100. For
                // u = 0.125 this gives 12.5 - 0.5 = 12, a whole number, while a point on a cell
                // border such as 0.12 gives 11.5 and fails.
                const float cell = uv[0].x * 100.0f - 0.5f;
                EXPECT_TRUE(std::abs(cell - std::round(cell)) < 1e-3f || uv[0].x == 0.995f) << uv[0].x;
            }
            for (const quarn::MaterialBinding& b : (*s.material).data()->bindings())
                if (const auto* tex = std::get_if<quarn::MaterialTextureBinding>(&b.binding); tex && tex->value) {
                    // The texture's data is read only after the wait reports a finished load. The
                    // assertion ends the test here if loading failed, since the filter checks need
                    // that data.
                    ASSERT_EQ(tex->value->wait(), quarn::LoadStateKind::Ok);
                    EXPECT_EQ(tex->value->data()->minification_filter(), quarn::TextureMinificationFilter::Nearest);
                    EXPECT_EQ(tex->value->data()->magnification_filter(), quarn::TextureMagnificationFilter::Nearest);
                }
        }
    }

    // The same weapon again changes nothing.
    vm.switch_progress = 0.7f;
    // A real switch sets the progress back to 0, as the return to the rifle below shows. The odd
    // value 0.7 therefore survives only if this call leaves the draw alone.
    vm.switch_weapon(rig.scene, WeaponType::Rifle, rig.hub());
    EXPECT_EQ(vm.weapon_model, first);
    EXPECT_EQ(vm.switch_progress, 0.7f);

    // Rifle, knife, rifle: a new instance over the data prepared once.
    vm.switch_weapon(rig.scene, WeaponType::Knife, rig.hub());
    // Switching removes the old model from the graph, so a handle kept from before the switch is
    // stale and must be checked before use.
    EXPECT_FALSE(rig.graph().is_valid_handle(first));
    EXPECT_EQ(vm.current_weapon, WeaponType::Knife);
    vm.switch_weapon(rig.scene, WeaponType::Rifle, rig.hub());
    // The rifle comes back as a new node, so code that holds on to a model handle has to take it
    // again from the viewmodel after each change of weapon.
    EXPECT_NE(vm.weapon_model, first);
    EXPECT_EQ(vm.switch_progress, 0.0f);
    EXPECT_EQ(vertex_count(rig.graph(), vm.weapon_model), prepared);
    EXPECT_EQ(vm.processed_weapons, (std::set{WeaponType::Knife, WeaponType::Rifle}));

    // A second record over the same shared data leaves it as it is.
    Viewmodel offhand = Viewmodel::create_mirrored(rig.scene, rig.camera);
    offhand.switch_weapon(rig.scene, WeaponType::Rifle, rig.hub());
    EXPECT_EQ(vertex_count(rig.graph(), offhand.weapon_model), prepared);
}

TEST(ViewmodelModels, MirroredPlacementAndPlaceholders) {
    Rig rig;
    struct Case {
        WeaponType weapon;
        bool mirrored;
        glm::vec3 position;
        glm::quat rotation;
    };
    // The quaternion product applies its rightmost factor first: the turn about x, then y, then z.
    // Another order would give a different rotation for the knife, which turns about all three
    // axes.
    const auto turn = [](float x, float y, float z) {
        return glm::angleAxis(z, glm::vec3(0, 0, 1)) * glm::angleAxis(y, glm::vec3(0, 1, 0)) *
               glm::angleAxis(x, glm::vec3(1, 0, 0));
    };
    // Mirroring changes the sign of x and of the turns about y and z, while the height, the depth
    // and the turn about x stay. The knife shows it in full: x goes from -0.18 to 0.18, y from PI
    // to -PI, z from -PI/4 to PI/4.
    const Case cases[] = {
        {WeaponType::Knife, false, {-0.18f, -0.12f, 0.28f}, turn(-PI / 3, PI, -PI / 4)},
        {WeaponType::Knife, true, {0.18f, -0.12f, 0.28f}, turn(-PI / 3, -PI, PI / 4)},
        {WeaponType::Pistol, true, {0.18f, -0.12f, 0.25f}, turn(0, -PI, 0)},
        {WeaponType::HE, false, {-0.18f, -0.1f, 0.25f}, glm::quat(1, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(game::weapon::debug_name(c.weapon)) + (c.mirrored ? " mirrored" : ""));
        Viewmodel vm = c.mirrored ? Viewmodel::create_mirrored(rig.scene, rig.camera)
                                  : Viewmodel::create(rig.scene, rig.camera);
        vm.switch_weapon(rig.scene, c.weapon, rig.hub());
        const quarn::Transform& t = rig.graph()[vm.weapon_model].base().local_transform();
        if (c.weapon == WeaponType::HE) {
            // Built in place: no file, no row transform.
            EXPECT_EQ(rig.graph()[vm.weapon_model].base().name_owned(), "GrenadeViewmodel");
            // A grenade has no muzzle, so whatever uses the marker must accept that there is none.
            EXPECT_TRUE(vm.muzzle_marker.is_none());
            continue;
        }
        EXPECT_NEAR(t.position()->x, c.position.x, 1e-6f);
        EXPECT_NEAR(t.position()->z, c.position.z, 1e-6f);
        // A quaternion and its negative describe the same rotation, and half turns of PI and -PI
        // differ in just that sign. The absolute value of the dot product is 1 for both.
        EXPECT_NEAR(std::abs(glm::dot(*t.rotation(), c.rotation)), 1.0f, 1e-5f);
    }
    // A grenade in a folder with no data at all: nothing is read.
    game_test_support::InTempFolder empty;
    // The temporary folder is in force until the test ends, so the switches below run in it. The
    // scene and hub are still those of the earlier cases.
    Viewmodel vm = Viewmodel::create(rig.scene, rig.camera);
    // One viewmodel goes through all four kinds in turn, so each step also replaces the model left
    // by the step before.
    for (WeaponType w : {WeaponType::Flashbang, WeaponType::Smoke, WeaponType::Molotov, WeaponType::Bomb}) {
        vm.switch_weapon(rig.scene, w, rig.hub());
        EXPECT_EQ(vm.current_weapon, w);
        EXPECT_EQ(Viewmodel::current_mesh_render_path_name(vm.weapon_model, rig.graph()), "Forward");
    }
}

// A gun whose model is missing or damaged is drawn as a plain shape, with
// one error line, and the game goes on; the next weapon loads as usual.
TEST(ViewmodelModels, AWeaponWhoseModelCannotBeReadIsDrawnAsAPlainShape) {
    Rig rig;
    // The model paths are relative to the working folder, so this object has to live through every
    // switch in the test.
    game_test_support::InTempFolder folder;
    std::filesystem::create_directories("data/weapons");
    // Both damaged files exist and open with the signature text of their format. That sets them
    // apart from the rifle, whose file is not there at all.
    std::ofstream("data/weapons/pistol_2.glb", std::ios::binary) << "glTF\x02\x00\x00\x00 not a model";
    std::ofstream("data/weapons/Knife_Lowpoly.fbx", std::ios::binary) << "Kaydara FBX Binary  \x00 cut short";
    const struct {
        WeaponType weapon;
        const char* file;
    } cases[] = {
        {WeaponType::Rifle, "rifle_1.glb"},     // missing
        {WeaponType::Pistol, "pistol_2.glb"},   // damaged glTF
        {WeaponType::Knife, "Knife_Lowpoly.fbx"},  // damaged, through the hub
    };
    // The same viewmodel serves all the cases, so a failed load must leave it in a state from
    // which the next switch works.
    Viewmodel vm = Viewmodel::create(rig.scene, rig.camera);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // A capture for each case keeps the messages apart: a line logged for the rifle cannot
        // satisfy the checks for the pistol.
        quarn::log::Capture log;
        vm.switch_weapon(rig.scene, c.weapon, rig.hub());
        EXPECT_EQ(vm.current_weapon, c.weapon);
        // The lines below index the graph with this handle, so an invalid one has to end the test
        // here.
        ASSERT_TRUE(rig.graph().is_valid_handle(vm.weapon_model));
        EXPECT_EQ(rig.graph()[vm.weapon_model].base().name_owned(), "PlainWeaponViewmodel");
        EXPECT_EQ(rig.graph()[vm.weapon_model].base().parent(), vm.weapon_pivot);
        EXPECT_EQ(Viewmodel::current_mesh_render_path_name(vm.weapon_model, rig.graph()), "Forward");
        EXPECT_TRUE(vm.muzzle_marker.is_none());
        EXPECT_TRUE(log.contains(std::string("data/weapons/") + c.file)) << "no error line names the file";
        EXPECT_TRUE(log.contains("it is drawn as a plain shape"));
    }
    // The switch away removes the plain shape like any model.
    const NodeHandle plain = vm.weapon_model;
    // The HE grenade is built in place, so this switch works even though the folder holds no
    // usable model.
    vm.switch_weapon(rig.scene, WeaponType::HE, rig.hub());
    EXPECT_FALSE(rig.graph().is_valid_handle(plain));
    EXPECT_EQ(rig.graph()[vm.weapon_model].base().name_owned(), "GrenadeViewmodel");
}

// Candidate nodes of a model: the best-scoring one marks the muzzle, the
// others are hidden.
TEST(ViewmodelModels, MuzzleMarkerScoring) {
    // The nodes are the names added to the model as candidates. The marker is the expected winner,
    // with an empty string for none, and hidden lists the names that must be made invisible and
    // logged.
    struct Case {
        std::vector<std::string> nodes;
        std::string marker;
        std::vector<std::string> hidden;
    };
    // The winner stands first, second or last in its list, so the position does not decide.
    // Muzzle_Tip beats both Flash_Cone and shot_point, and FirePoint beats Point. The helper-only
    // row has no winner, yet both nodes are hidden, whichever case the first letter has.
    const Case cases[] = {
        {{"helper_01", "Muzzle_Flash"}, "Muzzle_Flash", {"helper_01"}},
        {{"Flash_Cone", "shot_point", "Muzzle_Tip"}, "Muzzle_Tip", {"Flash_Cone", "shot_point"}},
        {{"helper_01", "Helper_02"}, "", {"helper_01", "Helper_02"}},
        {{"FirePoint", "Point"}, "FirePoint", {"Point"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marker);
        // Each case writes different content to the same path. A new engine, graph and folder for
        // each makes sure that a model loaded for an earlier case cannot be taken for this one.
        Rig rig;
        game_test_support::InTempFolder folder;
        datagen::GltfDocument doc;
        const datagen::MeshData box = datagen::box_between({-0.1f, -0.1f, -0.5f}, {0.1f, 0.1f, 0.1f});
        const int root = doc.add_node(datagen::NodeDesc("Fixture_Root"));
        doc.add_scene_root(root);
        // The model gets one real mesh in a node of its own. The candidates carry none, so they
        // are told apart by their names and not by their geometry.
        datagen::NodeDesc body("Fixture_Mesh");
        datagen::MaterialDesc material;
        material.name = "m";
        body.mesh = doc.add_mesh("Fixture", {{&box, doc.add_material(material)}});
        doc.add_child(root, doc.add_node(body));
        // The candidates are added as siblings directly under the root, in the order of the case.
        for (const std::string& n : c.nodes) doc.add_child(root, doc.add_node(datagen::NodeDesc(n)));
        std::filesystem::create_directories("data/weapons");
        const std::vector<std::uint8_t> bytes = doc.to_glb();
        // The stream is a temporary, destroyed at the end of this statement, which flushes and
        // closes the file. The model is therefore complete on disk before the switch below reads
        // it.
        std::ofstream("data/weapons/smg_5.glb", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

        quarn::log::Capture log;
        Viewmodel vm = Viewmodel::create(rig.scene, rig.camera);
        vm.switch_weapon(rig.scene, WeaponType::SMG, rig.hub());
        // An unset handle must not be used to index the graph, so no marker is turned into the
        // empty name that the cases use for it.
        const std::string marker =
            vm.muzzle_marker.is_some() ? rig.graph()[vm.muzzle_marker].base().name_owned() : std::string();
        EXPECT_EQ(marker, c.marker);
        if (vm.muzzle_marker.is_some()) {
            EXPECT_TRUE(rig.graph()[vm.muzzle_marker].base().visibility());
        }
        // A count of exactly one also catches a node that is handled and logged twice.
        for (const std::string& h : c.hidden) EXPECT_EQ(log.count("Hidden helper node: " + h), 1u) << h;
        int hidden = 0;
        // Counts the invisible nodes of the whole model. With the names checked above, an equal
        // total shows that the root, the mesh and the marker were left visible. For the
        // helper-only row the total is 2.
        quarn::walk_subtree(rig.graph(), vm.weapon_model,
                            [&](NodeHandle, const quarn::Node& n) { hidden += !n.base().visibility(); });
        EXPECT_EQ(hidden, int(c.hidden.size()));
    }
}

TEST(ViewmodelModels, ShowHideAndStaleHandles) {
    Rig rig;
    Viewmodel vm = Viewmodel::create(rig.scene, rig.camera);
    vm.hide(rig.graph());
    EXPECT_FALSE(rig.graph()[vm.weapon_pivot].base().visibility());
    vm.show(rig.graph());
    EXPECT_TRUE(rig.graph()[vm.weapon_pivot].base().visibility());
    // No weapon has been chosen yet, so there is no mesh to take a render path from. The pivot and
    // an empty handle both give no name instead of failing.
    EXPECT_EQ(Viewmodel::current_mesh_render_path_name(vm.weapon_pivot, rig.graph()), std::nullopt);
    EXPECT_EQ(Viewmodel::current_mesh_render_path_name(NodeHandle{}, rig.graph()), std::nullopt);
    // The viewmodel still holds the handle of the removed pivot. The three calls below must notice
    // that it is stale and do nothing.
    rig.graph().remove_node(vm.weapon_pivot);
    vm.hide(rig.graph());
    vm.show(rig.graph());
    EXPECT_EQ(Viewmodel::current_mesh_render_path_name(vm.weapon_pivot, rig.graph()), std::nullopt);
}

// The pose, on a rifle model root (W = 1.2) unless a case says otherwise.
struct PoseRig : Rig {
    Viewmodel vm;
    // Sets up the model by hand instead of through a weapon switch: an empty node under the weapon
    // pivot is enough, as the pose only moves it. No file is read, and the weapon type alone picks
    // the placement and the weight W. The update at the end brings the new link into effect.
    PoseRig(bool mirrored = false, WeaponType weapon = WeaponType::Rifle) {
        vm = mirrored ? Viewmodel::create_mirrored(scene, camera) : Viewmodel::create(scene, camera);
        vm.weapon_model = quarn::PivotBuilder(quarn::BaseBuilder()).build(graph());
        graph().link_nodes(vm.weapon_model, vm.weapon_pivot);
        vm.current_weapon = weapon;
        update();
    }
    // The defaults describe a player standing still on the ground for one frame at 60 per second,
    // so a test names just the inputs it changes. Designated initialisers must follow the order of
    // these fields.
    struct Frame {
        float dt = 1.0f / 60.0f;
        glm::vec3 velocity{0.0f};
        bool grounded = true;
        float yaw = 0.0f, pitch = 0.0f;
        bool reloading = false;
        float reload_timer = 0.0f, reload_time = 0.0f;
        float switch_cooldown = 0.0f, switch_time = 0.0f;
        bool landed = false;
        float fall_speed = 0.0f;
    };
    // Passes one frame to the viewmodel in the order its long parameter list expects. The last
    // five arguments stay at zero in all the pose tests, so nothing they control enters the
    // expected numbers.
    void pose(const Frame& f) {
        vm.update_weapon_position_and_recoil(scene, f.dt, f.velocity, f.grounded, f.yaw, f.pitch, f.reloading,
                                             f.reload_timer, f.reload_time, f.switch_cooldown, f.switch_time,
                                             f.landed, f.fall_speed, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    }
    // The three readers give local transforms: the model relative to the pivot, and the pivot
    // relative to the camera. Sway and drops are checked on the model, inspection, slash and wall
    // pull-back on the pivot.
    glm::vec3 model_pos() { return *graph()[vm.weapon_model].base().local_transform().position(); }
    glm::vec3 pivot_pos() { return *graph()[vm.weapon_pivot].base().local_transform().position(); }
    glm::quat pivot_rot() { return *graph()[vm.weapon_pivot].base().local_transform().rotation(); }
};

TEST(ViewmodelPose, ZeroStepKeepsStateAndLongStepClearsRecoil) {
    PoseRig rig;
    // An ordinary first step anchors the sway before the state is set by hand below.
    rig.pose({});
    rig.vm.recoil_offset = {0.0f, 0.014f, -0.056f};
    rig.vm.recoil_progress = 1.0f;
    rig.vm.bob_speed_filtered = 3.0f;
    rig.vm.bob_intensity = 0.5f;
    rig.vm.bob_phase = 1.0f;
    rig.vm.idle_time = 4.0f;
    rig.vm.land_impulse_target = 0.02f;
    rig.vm.land_impulse = 0.01f;
    const Viewmodel before = rig.vm;
    // The velocity is not zero, so a filter that moved at all in this step would change the bob
    // values. Time-driven state must come through exactly, hence the comparisons without
    // tolerance.
    rig.pose({.dt = 0.0f, .velocity = {5, 0, 0}});
    EXPECT_EQ(rig.vm.recoil_offset, before.recoil_offset);
    EXPECT_EQ(rig.vm.recoil_progress, 1.0f);
    EXPECT_EQ(rig.vm.bob_speed_filtered, 3.0f);
    EXPECT_EQ(rig.vm.bob_intensity, 0.5f);
    EXPECT_EQ(rig.vm.bob_phase, 1.0f);
    EXPECT_EQ(rig.vm.idle_time, 4.0f);
    EXPECT_EQ(rig.vm.land_impulse_target, 0.02f);
    EXPECT_EQ(rig.vm.land_impulse, 0.01f);
    // A landing still sets the dip's target at dt 0.
    rig.pose({.dt = 0.0f, .landed = true, .fall_speed = 10.0f});
    // The cap applies before the weight: min(0.035, 0.042) * 1.2 = 0.042, where the uncapped value
    // would give 0.0504. The result also shows that the new target is not added to the 0.02 set
    // before.
    EXPECT_FLOAT_EQ(rig.vm.land_impulse_target, 0.035f * 1.2f);

    // A single step of a twelfth of a second has to land on exactly zero. A decay that overshot on
    // long frames would throw the weapon to the other side.
    rig.pose({.dt = 1.0f / 12.0f});
    EXPECT_EQ(rig.vm.recoil_offset, glm::vec3(0.0f));
    EXPECT_EQ(rig.vm.recoil_progress, 0.0f);
}

TEST(ViewmodelPose, SwayWrapsYawAndReanchorsOnJumps) {
    struct Case {
        const char* what;
        float from_yaw, to_yaw, from_pitch, to_pitch;
        float dy;  // the sway seen, 0 when re-anchored
    };
    // Across the seam the raw difference is -3.1 - 3.1 = -6.2, which wraps to 2 * PI - 6.2, about
    // 0.083. The two jumps are too large to be a turn of the hand, so the lag is set to the new
    // angles and shows no sway.
    const Case cases[] = {
        {"across the seam", 3.1f, -3.1f, 0.0f, 0.0f, 2 * PI - 6.2f},
        {"small turn", 0.0f, 0.05f, 0.0f, 0.0f, 0.05f},
        {"yaw jump", 0.0f, 1.5f, 0.0f, 0.0f, 0.0f},
        {"pitch jump", 0.0f, 0.0f, 0.0f, 1.2f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PoseRig rig;
        // The first pose only anchors the sway at the starting angles. The second one, also
        // without time passing, then sees the whole turn.
        rig.pose({.dt = 0.0f, .yaw = c.from_yaw, .pitch = c.from_pitch});
        ASSERT_TRUE(rig.vm.sway_initialized);
        rig.pose({.dt = 0.0f, .yaw = c.to_yaw, .pitch = c.to_pitch});
        // At dt 0 the lag keeps its angles unless it re-anchored.
        if (c.dy == 0.0f) {
            EXPECT_FLOAT_EQ(rig.vm.sway_last_yaw, c.to_yaw);
            EXPECT_FLOAT_EQ(rig.vm.sway_last_pitch, c.to_pitch);
        } else {
            // Catching up takes time, so at dt 0 the old yaw stays and the full difference is
            // visible in the position.
            EXPECT_FLOAT_EQ(rig.vm.sway_last_yaw, c.from_yaw);
        }
        // x carries clamp(-dY * 0.0336 * W, ±0.035 W) beside the pitch term
        // (no bob, strafe or breathing at dt 0 from rest).
        const float W = 1.2f;
        // Across the seam: 0.083 * 0.0336 * 1.2 is about 0.0034, so x is about -0.1534. Without
        // the wrap, -6.2 would run into the clamp and push the other way, to -0.108. The pitch
        // term uses the angle itself, so it remains after re-anchoring: 0.0301 * 1.2 * 1.2 is
        // about 0.043.
        const float expected_x =
            -0.15f + std::clamp(-c.dy * 0.0336f * W, -0.035f * W, 0.035f * W) + 0.0301f * c.to_pitch * W;
        EXPECT_NEAR(rig.model_pos().x, expected_x, 1e-5f);
    }
}

TEST(ViewmodelPose, BobFreezesInTheAirAndBreathingTakesOverAtRest) {
    PoseRig rig;
    // Sixty default frames make one second of running, enough for the filtered intensity to rise
    // above 0.9.
    for (int i = 0; i < 60; ++i) rig.pose({.velocity = {6, 0, 0}});
    EXPECT_GT(rig.vm.bob_intensity, 0.9f);
    const float phase = rig.vm.bob_phase;
    EXPECT_GT(phase, 0.0f);
    rig.pose({.velocity = {6, 0, 0}, .grounded = false});
    // The phase is compared exactly, since in the air it must not advance even by one small step.
    // On landing the bob then goes on from where it stopped.
    EXPECT_EQ(rig.vm.bob_phase, phase);
    // Five seconds at rest let the intensity fade almost to nothing.
    for (int i = 0; i < 300; ++i) rig.pose({});
    EXPECT_LT(rig.vm.bob_intensity, 1e-3f);
    rig.vm.bob_phase = 64.0f * PI + 0.5f;
    rig.pose({.dt = 0.0f});
    // 64 * PI is 32 full turns, so wrapping leaves 0.5 and the bob does not jump. Floats near 201
    // lie about 1.5e-5 apart, which is why the tolerance is 1e-4.
    EXPECT_NEAR(rig.vm.bob_phase, 0.5f, 1e-4f);
}

TEST(ViewmodelPose, LandingDipDecaysFromItsCappedTarget) {
    PoseRig rig;
    rig.vm.current_weapon.reset();  // none: W = 1
    rig.pose({.dt = 0.0f, .landed = true, .fall_speed = 10.0f});
    EXPECT_FLOAT_EQ(rig.vm.land_impulse_target, 0.035f);  // min(0.035, 0.042)
    rig.pose({.dt = 0.12f});
    // The target falls by a factor of e in 0.12 s, from 0.035 to about 0.0129. The dip itself
    // starts at zero and follows the target, so it is already above zero after this step.
    EXPECT_NEAR(rig.vm.land_impulse_target, 0.035f * std::exp(-1.0f), 1e-6f);
    EXPECT_GT(rig.vm.land_impulse, 0.0f);
    // A NaN fall speed dips by the cap.
    rig.pose({.dt = 0.0f, .landed = true, .fall_speed = std::nanf("")});
    // The target had decayed to about 0.0129 and is back at the full cap. If the NaN got into the
    // target, it would stay there through every later decay and spoil the weapon's position.
    EXPECT_FLOAT_EQ(rig.vm.land_impulse_target, 0.035f);
}

// The drop (y, beyond the base) over a reload, and the draw.
TEST(ViewmodelPose, ReloadAndDrawDrops) {
    struct Case {
        float reload_time, timer, drop;
    };
    // The timer is the time left. A 2 s reload is half way down 0.09 s after its start, fully down
    // in the middle and half way up 0.09 s before its end. In a 0.2 s reload the ramps shrink to
    // fit: half way at 0.05 s, the bottom at 0.1 s.
    const Case cases[] = {
        {2.0f, 2.0f, 0.0f},           {2.0f, 2.0f - 0.09f, -0.175f}, {2.0f, 1.0f, -0.35f},
        {2.0f, 0.09f, -0.175f},       {0.2f, 0.15f, -0.175f},        {0.2f, 0.1f, -0.35f},
        {0.2f, 0.05f, -0.175f},       {0.2f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.reload_time << " s, " << c.timer << " left");
        PoseRig rig;
        rig.vm.current_weapon.reset();  // base 0, W = 1; no breathing at dt 0 from rest
        rig.pose({.dt = 0.0f, .reloading = true, .reload_timer = c.timer, .reload_time = c.reload_time});
        EXPECT_NEAR(rig.model_pos().y, c.drop, 1e-5f);
    }
    PoseRig rig;
    rig.pose({.dt = 0.0f, .switch_cooldown = 0.3f, .switch_time = 1.2f});
    // The progress is the part of the draw already done: 1 - 0.3 / 1.2 = 0.75.
    EXPECT_FLOAT_EQ(rig.vm.switch_progress, 0.75f);
    // A switch time of zero must not be divided by. It counts as a finished draw, with progress 1.
    rig.pose({.dt = 0.0f, .switch_cooldown = 0.0f, .switch_time = 0.0f});
    EXPECT_EQ(rig.vm.switch_progress, 1.0f);
}

TEST(ViewmodelPose, InspectEndsOnReloadAndRunsOutOnItsOwn) {
    PoseRig rig;
    rig.vm.inspect_active = true;
    rig.pose({.dt = 0.6f});
    // Fully turned: the inspect rotation alone (no tilt, lift or slash).
    const glm::quat turned = glm::angleAxis(0.18f, glm::vec3(0, 0, 1)) * glm::angleAxis(0.55f, glm::vec3(0, 1, 0)) *
                             glm::angleAxis(-0.52f, glm::vec3(1, 0, 0));
    // The absolute value accepts either sign of the quaternion, as both stand for the same
    // rotation.
    EXPECT_NEAR(std::abs(glm::dot(rig.pivot_rot(), turned)), 1.0f, 1e-5f);
    EXPECT_NEAR(rig.pivot_pos().x, -0.04f, 1e-6f);
    // Together with the 0.6 s before, this makes 1.5 s, by which the inspection has run out. Its
    // time goes back to 0, so the next one starts from the beginning.
    rig.pose({.dt = 0.9f});
    EXPECT_FALSE(rig.vm.inspect_active);
    EXPECT_EQ(rig.vm.inspect_time, 0.0f);
    rig.vm.inspect_active = true;
    rig.pose({.dt = 0.1f, .reloading = true, .reload_timer = 1.0f, .reload_time = 2.0f});
    EXPECT_FALSE(rig.vm.inspect_active);
    // The reload cancels the inspection within the same step: the pivot is exactly unrotated, with
    // no frame of a partly turned weapon in between.
    EXPECT_EQ(rig.pivot_rot(), glm::quat(1, 0, 0, 0));
}

// A main-hand shot kicks its viewmodel and ends a running inspection.
TEST(ViewmodelPose, AShotKicksAndEndsTheInspection) {
    match_test_support::MatchFixture f;
    f.connect();
    auto& inv = f.game.player.weapons;
    // The shot comes from the weapon in the current slot, so both the pistol and the slot have to
    // be set.
    inv.pistol = game::weapon::Weapon(WeaponType::Pistol);
    inv.current_slot = game::weapon::WeaponSlot::Pistol;
    f.game.viewmodel.inspect_active = true;
    // Puts the inspection part of the way through, so that the reset of its time to 0 can be seen.
    f.game.viewmodel.inspect_time = 0.5f;
    f.game.attempt_weapon_fire(nullptr, 0);
    // No frame has run since the shot, so the kick is still at its full size and its progress at
    // 1.
    EXPECT_EQ(f.game.viewmodel.recoil_offset, glm::vec3(0.0f, 0.014f, -0.056f));
    EXPECT_EQ(f.game.viewmodel.recoil_progress, 1.0f);
    EXPECT_FALSE(f.game.viewmodel.inspect_active);
    EXPECT_EQ(f.game.viewmodel.inspect_time, 0.0f);
}

TEST(ViewmodelPose, MirroredSlashSwingsTheOtherWay) {
    // Runs one step of length t into a fresh slash and returns the pivot's pose. Each call has its
    // own rig, so the two hands cannot affect each other.
    const auto slash_at = [](bool mirrored, float t) {
        PoseRig rig(mirrored, WeaponType::Knife);
        rig.vm.slash_active = true;
        rig.pose({.dt = t});
        return std::pair(rig.pivot_rot(), rig.pivot_pos());
    };
    // Mid-strike: c = smooth(0.5), yaw -0.35 + 0.6, pitch -0.2 + 0.21, roll -0.25, push 0.1.
    const auto [right, right_pos] = slash_at(false, 0.115f);
    const auto [left, left_pos] = slash_at(true, 0.115f);
    const auto q = [](float roll, float yaw, float pitch) {
        return glm::angleAxis(roll, glm::vec3(0, 0, 1)) * glm::angleAxis(yaw, glm::vec3(0, 1, 0)) *
               glm::angleAxis(pitch, glm::vec3(1, 0, 0));
    };
    // The mid-strike sums are yaw -0.35 + 0.6 = 0.25 and pitch -0.2 + 0.21 = 0.01. For the
    // mirrored hand roll and yaw change sign, while the pitch and the forward push of 0.1 stay the
    // same.
    EXPECT_NEAR(std::abs(glm::dot(right, q(-0.25f, 0.25f, 0.01f))), 1.0f, 1e-5f);
    EXPECT_NEAR(std::abs(glm::dot(left, q(0.25f, -0.25f, 0.01f))), 1.0f, 1e-5f);
    EXPECT_NEAR(right_pos.z, 0.1f, 1e-5f);
    EXPECT_NEAR(left_pos.z, 0.1f, 1e-5f);
    PoseRig done(false, WeaponType::Knife);
    done.vm.slash_active = true;
    // One step of 0.27 s outlasts the slash, which then switches itself off.
    done.pose({.dt = 0.27f});
    EXPECT_FALSE(done.vm.slash_active);
}

TEST(ViewmodelPose, WallPullBackFollowsTheCameraRay) {
    struct Case {
        float wall_distance;  // from the camera to the wall's face
        float target;
    };
    // The nearer the wall, the further the weapon is drawn back: 0.25 at a distance of 0.3 and 0.4
    // at 0.1. A wall 2 units away has no effect.
    const Case cases[] = {{0.3f, 0.25f}, {0.1f, 0.4f}, {2.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wall_distance);
        PoseRig rig;
        // The box reaches 0.5 to either side of its centre in depth, so the centre lies that much
        // behind the face. For a distance of 0.3 the centre is at 0.8 and the face at 0.3.
        const quarn::Transform at =
            quarn::TransformBuilder().with_local_position({0.0f, 0.0f, c.wall_distance + 0.5f}).build();
        const auto body = quarn::RigidBodyBuilder(quarn::BaseBuilder().with_local_transform(at))
                              .with_body_type(quarn::RigidBodyType::Static)
                              .build(rig.graph());
        const auto collider = quarn::ColliderBuilder(quarn::BaseBuilder())
                                  .with_shape(quarn::CuboidShape{{2.0f, 2.0f, 0.5f}})
                                  .with_collision_groups(quarn::InteractionGroups::of(1, 0xFFFFFFFF))
                                  .build(rig.graph());
        rig.graph().link_nodes(collider, body);
        // The wall is brought up to date in the graph before the pose casts its ray, as it was
        // built and linked after the rig's own update.
        rig.update();
        rig.pose({.dt = 1.0f});  // k = 1: the pull-back takes its target at once
        EXPECT_NEAR(rig.vm.wall_pullback_z, c.target, 1e-4f);
        // The wall stands in front of the camera at positive z, so pulling back moves the pivot
        // towards negative z.
        EXPECT_NEAR(rig.pivot_pos().z, -c.target, 1e-4f);
    }
}

TEST(ViewmodelPose, WithoutAModelNothingChanges) {
    Rig rig;
    Viewmodel vm = Viewmodel::create(rig.scene, rig.camera);
    vm.recoil_offset = glm::vec3(1.0f);
    // Half a second is far more than the twelfth that clears the recoil, and the call also reports
    // movement and a landing. The untouched recoil and the sway left unanchored show that a
    // missing model ends the call before any state changes.
    vm.update_weapon_position_and_recoil(rig.scene, 0.5f, glm::vec3(1.0f), true, 0, 0, false, 0, 0, 0, 0, true, 10,
                                         0, 0, 0, 0, 0);
    EXPECT_EQ(vm.recoil_offset, glm::vec3(1.0f));
    EXPECT_FALSE(vm.sway_initialized);
}

}  // namespace viewmodel_test
