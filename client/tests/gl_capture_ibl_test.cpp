// The probe capture on llvmpipe: a small map with three probes loaded by the
// client's load pass as a --host-map run whose faces are missing, then the
// capture driven frame by frame through the client's own per-frame call
// with a real renderer behind the graphics context.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "client/probes/hdri_probes.hpp"
#include "client/tests/game_test_support.hpp"
#include "client/tests/support/fake_window.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/executor.hpp"
#include "engine/core/graphics_context.hpp"
#include "engine/core/renderer.hpp"
#include "engine/core/user_interfaces.hpp"
#include "engine/resource/model.hpp"
#include "engine/scene/camera.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/texture/texture_decode.hpp"
#include "graphics_gl/tests/support/gl_harness.hpp"
#include "tools/datagen/geometry/shapes.hpp"
#include "tools/datagen/gltf/gltf_document.hpp"

namespace gl_capture_ibl_test {

namespace fs = std::filesystem;

// Side in pixels of the square used for the interface, the renderer and the graph updates.
constexpr std::uint32_t kWindow = 256;
// Has to be an absolute path: it is used after the rig has moved into a temporary working folder,
// where a relative one would point elsewhere.
const fs::path kGeneratedData = fs::path(CLIENT_APP_PATH).parent_path() / "data";

// A floor, a red and a blue block, and three probe markers: a unit box
// scaled to each probe's box.
std::vector<std::uint8_t> three_probe_map() {
    datagen::GltfDocument doc;
    const int root = doc.add_node(datagen::NodeDesc("fixture_root"));
    doc.add_scene_root(root);
    // The document is handed raw mesh pointers. Separate allocations keep each address fixed while
    // the vector grows, and the vector keeps the meshes alive until to_glb has run.
    std::vector<std::unique_ptr<datagen::MeshData>> shapes;
    const auto add = [&](const std::string& name, glm::vec3 translation, glm::vec3 scale, glm::vec3 half, glm::vec4 colour) {
        shapes.push_back(std::make_unique<datagen::MeshData>(datagen::box_between(-half, half)));
        const int material = doc.add_material({.name = name + "_mat", .base_color = colour});
        datagen::NodeDesc node(name);
        node.translation = translation;
        node.scale = scale;
        node.mesh = doc.add_mesh(name, {{shapes.back().get(), material}});
        doc.add_child(root, doc.add_node(node));
    };
    // Half extents are given around the node's origin, so a centre at -0.1 with a half height of
    // 0.1 puts the floor's top at y = 0.
    add("material_concrete_floor", {0, -0.1f, 0}, glm::vec3(1), {20, 0.1f, 20}, {0.5f, 0.5f, 0.5f, 1});
    add("material_concrete_red", {6, 1, 0}, glm::vec3(1), {1, 1, 3}, {1, 0, 0, 1});
    add("material_concrete_blue", {-6, 1, 0}, glm::vec3(1), {1, 1, 3}, {0, 0, 1, 1});
    add("hdri_default", {0, 5, 0}, {20, 5, 20}, glm::vec3(1), {1, 1, 1, 1});
    // This probe box spans x from 1 to 5, and the red block spans 5 to 7, so the block fills the
    // view towards +X.
    add("hdri_soft", {3, 2, 0}, {2, 2, 2}, glm::vec3(1), {1, 1, 1, 1});
    // The suffix makes a second probe of nearly the same name. Its files must keep the suffix or
    // they would overwrite those of hdri_soft.
    add("hdri_soft.001", {-3, 2, 0}, {2, 2, 2}, glm::vec3(1), {1, 1, 1, 1});
    return doc.to_glb();
}

struct CaptureRig {
    // Declared first so that the temporary folder is current before the other members are built
    // and is left only after they are destroyed.
    game_test_support::GameFixture fixture;
    quarn::Executor executor = quarn::Executor::from_params(nullptr, quarn::GraphicsContextParams{});
    std::shared_ptr<quarn::Renderer> renderer;
    client::Game game;
    bool running = true;
    float lag = 0.0f;
    std::string map = "data/maps/probes/map_baked.glb";

    // Sets up everything short of loading the map. host_map gives the run that starts a capture by
    // itself, and explicit_flag asks for the capture and its stitched previews.
    explicit CaptureRig(std::shared_ptr<quarn::GraphicsBackend> backend, bool host_map = true, bool explicit_flag = false) {
        fs::create_directories("data/maps/probes");
        // Generated data is linked, not copied. The maps folder is left out and stays a real one,
        // so the faces written beside the map land in the temporary folder.
        for (const auto& entry : fs::directory_iterator(kGeneratedData))
            if (entry.path().filename() != "maps") fs::create_directory_symlink(entry.path(), "data" / entry.path().filename());
        const auto bytes = three_probe_map();
        // The temporary stream closes at the end of the statement, so the file is complete before
        // anything loads it.
        std::ofstream(map, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        client::ClientConfig config;
        config.map_path = map;
        if (host_map) config.host_map = map;
        config.capture_ibl = explicit_flag;
        config.capture_ibl_equirect = explicit_flag;
        game = fixture.build(config);
        auto& engine = *executor.engine;
        engine.user_interfaces.spawn(quarn::UiContext(glm::vec2(kWindow, kWindow)));
        // The scene handle must be set before the camera is built, because graph() finds the scene
        // through it.
        game.scene = engine.scenes.add(quarn::Scene::create());
        game.camera = quarn::CameraBuilder(quarn::BaseBuilder().with_name("camera"))
                          .with_projection(quarn::PerspectiveProjection{1.2f, 0.05f, 500.0f})
                          .build(graph());
        auto made = quarn::Renderer::new_(backend, quarn::PhysicalSize{kWindow, kWindow}, hub());
        // A constructor cannot use ASSERT, which returns from the function. Each test therefore
        // checks rig.renderer itself before going on.
        EXPECT_TRUE(made.has_value());
        if (made) renderer = *made;
        // The context shares the renderer that frame() draws with, so the capture step and the
        // drawn frames work on the same one.
        engine.graphics_context.state = quarn::InitializedGraphicsContext(
            quarn::GraphicsContextParams{}, renderer, std::make_unique<client_test_support::FakeWindow>());
    }

    quarn::ResourceHub& hub() { return *executor.engine->resource_manager; }
    quarn::Scene& scene() { return executor.engine->scenes[game.scene]; }
    quarn::Graph& graph() { return scene().graph; }
    fs::path folder() const { return fs::path(map).parent_path(); }

    // Takes the map through the client's own steps: clear, request, wait, finish. A failed ASSERT
    // leaves only this method, not the calling test.
    void load() {
        game.clear_previous_map(scene());
        game.pending_map_load = hub().request<quarn::Model>(map);
        ASSERT_EQ(quarn::LoadStateKind::Ok, game.pending_map_load->wait());
        game.finish_map_load_for_client(executor.engine->scenes, hub(), map);
        // Waiting for one resource can register more, so rounds go on until the count stands
        // still. With 5 resources that grow to 8, the first round waits for 5, the second for 8,
        // and the loop then ends.
        for (std::size_t known = 0; known != hub().resources().size();) {
            const auto all = hub().resources();
            known = all.size();
            for (const auto& r : all) (void)r.wait();
        }
        // Set last, so that the capture's first step finds the resources already settled.
        game.game_state = client::GameState::Playing;
    }
    // The driver's step, then the frame it leaves behind.
    void frame() {
        auto context = executor.engine->plugin_context(quarn::LoopController{quarn::LoopController::Headless{&running}},
                                                       1.0f / 60.0f, lag);
        game.tick_capture_ibl(context);
        // The graph is updated between the step and the drawing so that changes to the camera and
        // to visibility reach this frame. The next call's step can then read the finished picture.
        graph().update(glm::vec2(kWindow, kWindow), 1.0f / 60.0f, quarn::GraphUpdateSwitches{});
        auto drawn = renderer->render_frame(executor.engine->scenes, 0.0f, executor.engine->user_interfaces, hub());
        ASSERT_TRUE(drawn.has_value()) << drawn.error().to_string();
    }
    // Throws if the camera no longer has a perspective projection.
    float fov() { return std::get<quarn::PerspectiveProjection>(graph()[game.camera].cast<quarn::Camera>()->projection()).fov; }
};

TEST(GlCaptureIbl, AHostMapWithoutFacesCapturesTwoPassesAndPlaysOn) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    CaptureRig rig(backend);
    ASSERT_TRUE(rig.renderer);
    // Must exist before the load, which logs the automatic start.
    quarn::log::Capture log;
    rig.load();
    ASSERT_TRUE(rig.game.capture_ibl_state.has_value());
    EXPECT_TRUE(log.contains("auto-triggering capture for this session"));
    // What the capture hides comes back, and only that.
    const auto shown = quarn::PivotBuilder(quarn::BaseBuilder().with_name("shown")).build(rig.graph());
    const auto hidden = quarn::PivotBuilder(quarn::BaseBuilder().with_name("hidden")).build(rig.graph());
    rig.graph()[hidden].base_mut().set_visibility(false);
    // One visible and one hidden node show that each gets its own earlier state back, rather than
    // everything being switched on.
    rig.game.debug_ibl_balls = {shown, hidden};
    const float fov = rig.fov();

    rig.frame();  // the first frame renders before anything is read back
    // The limit allows 11 frames for each of 2 passes, 3 probes and 6 faces, 396 in all, plus 5
    // spare. The loop normally ends when the state is cleared, and the limit keeps a stuck capture
    // from hanging the test.
    for (int i = 0; i < 2 * 3 * 6 * 11 + 5 && rig.game.capture_ibl_state; ++i) {
        // A count below 10 means the wait for a face is under way, so the nodes must be hidden and
        // the view must be a right angle, pi / 2, as a cube face needs.
        if (rig.game.capture_ibl_state->wait_frames < 10) {
            EXPECT_FALSE(rig.graph()[shown].base().visibility());
            EXPECT_NEAR(rig.fov(), 1.5707964f, 1e-6f);
        }
        rig.frame();
    }
    EXPECT_FALSE(rig.game.capture_ibl_state.has_value());
    // Two passes over 3 probes with 6 faces each make 36 files written, and one reload per probe
    // and pass makes 6.
    EXPECT_EQ(log.count("CAPTURE_IBL: wrote "), 36u);
    EXPECT_TRUE(log.contains("CAPTURE_IBL: pass 0 complete (3 probes × 6 faces)"));
    EXPECT_TRUE(log.contains("CAPTURE_IBL: all 2 pass(es) complete (3 probes × 6 faces each)"));
    EXPECT_EQ(log.count("HDRI: reloaded '"), 6u);
    EXPECT_TRUE(log.contains("CAPTURE_IBL: auto-trigger complete, dropping into gameplay"));
    // The stitched preview belongs to the explicit flag, which this run does not set.
    EXPECT_FALSE(fs::exists(rig.folder() / "hdris" / "soft_equirect.jpg"));
    for (const char* stem : {"default", "soft", "soft.001"})
        for (std::string_view face : client::hdri_probes::kFaces) {
            // File names use the probe's name without its hdri_ prefix.
            const fs::path path = rig.folder() / "hdris" / fmt::format("{}_{}.jpg", stem, face);
            std::ifstream in(path, std::ios::binary);
            const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const auto picture = quarn::decode_image(bytes);
            ASSERT_TRUE(picture.has_value()) << path;
            EXPECT_EQ(picture->width, 256u);
            EXPECT_EQ(picture->height, 256u);
        }
    EXPECT_TRUE(rig.graph()[shown].base().visibility());
    EXPECT_FALSE(rig.graph()[hidden].base().visibility());
    // Exact equality is meant: the saved value has to be put back, not worked out again.
    EXPECT_EQ(rig.fov(), fov);
    // The site probe looking at the red block (+X of hdri_soft) saw red.
    const fs::path red_face = rig.folder() / "hdris" / "soft_posx.jpg";
    std::ifstream in(red_face, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto picture = quarn::decode_image(bytes);
    ASSERT_TRUE(picture.has_value());
    // Byte offset of the pixel at column 128, row 128. That is pixel 32896, so byte 131584 with
    // four channels or 98688 with three.
    const std::size_t centre = (128u * 256u + 128u) * (picture->pixel_kind == quarn::TexturePixelKind::RGBA8 ? 4 : 3);
    // Red is compared with blue in the same pixel, with a margin, so the result does not hang on
    // exact brightness or on JPEG loss.
    EXPECT_GT(int(picture->bytes[centre]), int(picture->bytes[centre + 2]) + 30);
}

TEST(GlCaptureIbl, LeavingPlayMidCaptureStopsButBeforeTheFirstFaceItWaits) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    CaptureRig rig(backend);
    ASSERT_TRUE(rig.renderer);
    rig.load();
    ASSERT_TRUE(rig.game.capture_ibl_state.has_value());
    rig.game.game_state = client::GameState::LoadingMap;
    rig.frame();
    EXPECT_EQ(rig.game.capture_ibl_state->wait_frames, 10u);  // waited, untouched
    rig.game.game_state = client::GameState::Playing;
    // Twelve frames outlast the ten frames of waiting, so the capture has really begun before play
    // is left again.
    for (int i = 0; i < 12; ++i) rig.frame();
    ASSERT_TRUE(rig.game.capture_ibl_state->started);
    rig.game.game_state = client::GameState::Handshaking;
    // Turns the fatal stop into an exception for this scope, so the test can read its message
    // instead of ending the process.
    quarn::ScopedFatalThrow throws;
    try {
        rig.frame();
        ADD_FAILURE() << "no stop";
    } catch (const quarn::FatalError& e) {
        EXPECT_TRUE(std::string_view(e.what()).starts_with(
            "FATAL: --capture-ibl left the Playing state mid-capture (now Handshaking)."))
            << e.what();
    }
}

TEST(GlCaptureIblDeathTest, TheExplicitFlagStitchesThePreviewsAndExitsCleanly) {
    // The threadsafe style runs the test program afresh for the child, so threads already running
    // in the parent do no harm.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    // The process has to exit by itself within the frame limit; if the loop ran out, the test
    // would fail. The pattern lets any lines stand between the two messages but requires the
    // stitching to be logged before the exit.
    EXPECT_EXIT(
        {
            CaptureRig rig(backend, false, true);
            rig.load();
            for (int i = 0; i < 2 * 3 * 6 * 11 + 5; ++i) rig.frame();
        },
        ::testing::ExitedWithCode(0), "equirect stitched(.|\n)*explicit flag, done, exiting");
}

}  // namespace gl_capture_ibl_test
