#pragma once
// The client's map load pass followed by whole frames on llvmpipe: the
// client's `Game` in a working folder that links the generated data, a map
// loaded through it, and a renderer of the test's own drawing the scene
// into a small LDR frame that the test reads back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <glm/ext/quaternion_trigonometric.hpp>
#include <glm/gtc/constants.hpp>

#include "client/core/game_struct.hpp"
#include "client/tests/game_test_support.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/executor.hpp"
#include "engine/core/renderer.hpp"
#include "engine/core/user_interfaces.hpp"
#include "engine/renderer/observer.hpp"
#include "engine/resource/model.hpp"
#include "engine/scene/camera.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "graphics_gl/tests/support/gl_harness.hpp"
#include "tools/datagen/geometry/shapes.hpp"
#include "tools/datagen/gltf/gltf_document.hpp"

namespace map_frames {

namespace fs = std::filesystem;

constexpr std::int32_t kSize = 64;
inline const fs::path kGeneratedData = fs::path(CLIENT_APP_PATH).parent_path() / "data";
inline constexpr const char* kExampleMap = "data/maps/_tests/example_map/map_baked.glb";

// The turn that points the camera's local +Z (its view direction), or a
// light's local -Z, along `to`.
inline glm::quat turn_from_to(glm::vec3 from, glm::vec3 to) {
    from = glm::normalize(from);
    to = glm::normalize(to);
    const float cosine = glm::dot(from, to);
    if (cosine > 0.99999f) return glm::quat(1, 0, 0, 0);
    glm::vec3 axis = glm::cross(from, to);
    if (glm::length(axis) < 1e-5f) axis = std::abs(from.x) < 0.9f ? glm::cross(from, {1, 0, 0}) : glm::cross(from, {0, 1, 0});
    return glm::angleAxis(std::acos(std::clamp(cosine, -1.0f, 1.0f)), glm::normalize(axis));
}
inline glm::quat looking(glm::vec3 direction) { return turn_from_to({0, 0, 1}, direction); }

// One RGB pixel of the frame.
struct Rgb {
    int r = 0, g = 0, b = 0;
    int sum() const { return r + g + b; }
};
inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

class MapFrames {
public:
    // `size`: the frame's side in pixels.
    explicit MapFrames(std::shared_ptr<quarn::GraphicsBackend> backend, std::int32_t size = kSize)
        : backend_(std::move(backend)), size_(size) {
        // The generated data, with a maps folder of the test's own so that
        // fixture maps sit beside the example map.
        fs::create_directories("data/maps");
        for (const auto& entry : fs::directory_iterator(kGeneratedData))
            if (entry.path().filename() != "maps")
                fs::create_directory_symlink(entry.path(), "data" / entry.path().filename());
        for (const auto& entry : fs::directory_iterator(kGeneratedData / "maps"))
            fs::create_directory_symlink(entry.path(), "data/maps" / entry.path().filename());
        client::ClientConfig config;
        config.map_path = kExampleMap;
        game = fixture_.build(config);
        game.scene = executor_.engine->scenes.add(quarn::Scene::create());
        camera_ = quarn::CameraBuilder(quarn::BaseBuilder().with_name("test_camera"))
                      .with_projection(quarn::PerspectiveProjection{1.2f, 0.05f, 500.0f})
                      .build(graph());
        // A colour that nothing in a map draws, to tell where nothing was
        // drawn (as the tone mapping leaves it in the LDR frame).
        quarn::SceneRenderingOptions options = *scene().rendering_options;
        options.clear_color = kClear;
        scene().rendering_options.set(options);
        // Nor the built-in sky box: what covers the sky is the map's.
        scene().sky_box.set(std::nullopt);
        auto made = quarn::Renderer::new_(backend_, quarn::PhysicalSize{std::uint32_t(size_), std::uint32_t(size_)}, hub());
        EXPECT_TRUE(made.has_value());
        if (made) renderer_ = *made;
        if (!renderer_) return;
        // FXAA and SSAO off, so that a pixel shows its own surface and light.
        quarn::QualitySettings settings = renderer_->quality_settings();
        settings.fxaa_enabled = false;
        settings.ssao_enabled = false;
        settings.csm_shadow_map_size = 1024;
        EXPECT_TRUE(renderer_->set_quality_settings(settings).has_value());
    }

    static constexpr quarn::Color kClear{255, 0, 255, 255};

    // Writes `doc` as data/maps/<name>/map_baked.glb and returns its path.
    std::string write_map(const std::string& name, const datagen::GltfDocument& doc) {
        const fs::path folder = fs::path("data/maps") / name;
        fs::create_directories(folder);
        const std::vector<std::uint8_t> bytes = doc.to_glb();
        std::ofstream(folder / "map_baked.glb", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return (folder / "map_baked.glb").generic_string();
    }

    // The client's whole load pass over the map, then every resource it
    // named loaded, so that no loader finishing between frames changes them.
    void load(const std::string& path) {
        game.clear_previous_map(scene());
        game.pending_map_load = hub().request<quarn::Model>(path);
        EXPECT_EQ(quarn::LoadStateKind::Ok, game.pending_map_load->wait()) << path;
        game.finish_map_load_for_client(executor_.engine->scenes, hub(), path);
        for (std::size_t known = 0; known != hub().resources().size();) {
            const std::vector<quarn::UntypedResourceHandle> all = hub().resources();
            known = all.size();
            for (const quarn::UntypedResourceHandle& resource : all) (void)resource.wait();
        }
    }

    void look(glm::vec3 eye, glm::vec3 direction) {
        auto& transform = graph()[camera_].base_mut().local_transform_mut();
        transform.set_position(eye);
        transform.set_rotation(looking(direction));
    }

    // One frame at a fixed time, so that frames differ only by what the
    // test changed.
    void frame() {
        ASSERT_TRUE(renderer_);
        quarn::GraphUpdateSwitches switches;
        switches.advance_physics = false;
        graph().update(glm::vec2(size_, size_), 1.0f / 192.0f, switches);
        auto drawn = renderer_->render_frame(executor_.engine->scenes, 0.0f, interfaces_, hub());
        ASSERT_TRUE(drawn.has_value()) << drawn.error().to_string();
        pixels_ = renderer_->scene_render_data(game.scene)
                      ->scene_data.ldr_scene_frame_buffer->read_pixels(quarn::ReadTarget::Color, 0)
                      .value();
    }

    // The last frame's pixel that a world point lands on.
    Rgb at(glm::vec3 world) {
        const quarn::Observer observer =
            quarn::ObserversCollection::from_scene(scene(), {std::uint32_t(size_), std::uint32_t(size_)}).cameras.at(0);
        const glm::vec4 clip = observer.position.view_projection() * glm::vec4(world, 1.0f);
        const glm::vec2 pixel = (glm::vec2(clip) / clip.w * 0.5f + 0.5f) * float(size_);
        EXPECT_TRUE(clip.w > 0 && pixel.x >= 0 && pixel.y >= 0 && pixel.x < size_ && pixel.y < size_)
            << pixel.x << ", " << pixel.y;
        return pixel_at(std::clamp(int(pixel.x), 0, size_ - 1), std::clamp(int(pixel.y), 0, size_ - 1));
    }
    Rgb pixel_at(int x, int y) const {
        const std::size_t i = (std::size_t(y) * std::size_t(size_) + std::size_t(x)) * 4;
        if (i + 2 >= pixels_.size()) return {};
        return {pixels_[i], pixels_[i + 1], pixels_[i + 2]};
    }
    // How many pixels of the last frame hold `colour`.
    int pixels_of(Rgb colour) const {
        int n = 0;
        for (int y = 0; y < size_; ++y)
            for (int x = 0; x < size_; ++x) {
                const Rgb c = pixel_at(x, y);
                n += c.r == colour.r && c.g == colour.g && c.b == colour.b;
            }
        return n;
    }

    // The last frame, top row first, RGBA.
    std::vector<std::uint8_t> top_down() const {
        std::vector<std::uint8_t> out(pixels_.size());
        const std::size_t row = std::size_t(size_) * 4;
        for (std::size_t y = 0; y < std::size_t(size_) && (y + 1) * row <= pixels_.size(); ++y)
            std::copy_n(pixels_.begin() + std::ptrdiff_t((std::size_t(size_) - 1 - y) * row), row,
                        out.begin() + std::ptrdiff_t(y * row));
        return out;
    }
    std::int32_t size() const { return size_; }

    quarn::ResourceHub& hub() { return *executor_.engine->resource_manager; }
    quarn::Scene& scene() { return executor_.engine->scenes[game.scene]; }
    quarn::Graph& graph() { return scene().graph; }

private:
    game_test_support::GameFixture fixture_;
    std::shared_ptr<quarn::GraphicsBackend> backend_;
    std::int32_t size_ = kSize;
    quarn::Executor executor_ = quarn::Executor::from_params(nullptr, quarn::GraphicsContextParams{});
    quarn::ObjectPool<quarn::UiContext> interfaces_;
    std::shared_ptr<quarn::Renderer> renderer_;
    quarn::PoolHandle<quarn::Node> camera_;
    std::vector<std::uint8_t> pixels_;

public:
    client::Game game;
};

// Small maps written for a test: named boxes on a grey floor, lit by the
// punctual lights the test adds.
class FixtureMap {
public:
    FixtureMap() {
        root_ = doc.add_node(datagen::NodeDesc("fixture_root"));
        doc.add_scene_root(root_);
        box("material_concrete_floor", {-10, -0.2f, -10}, {10, 0, 10}, {0.5f, 0.5f, 0.5f, 1});
    }

    int box(const std::string& name, glm::vec3 min, glm::vec3 max, glm::vec4 colour) {
        shapes_.push_back(std::make_unique<datagen::MeshData>(datagen::box_between(min, max)));
        const int material = doc.add_material({.name = name + "_mat", .base_color = colour});
        datagen::NodeDesc node(name);
        node.mesh = doc.add_mesh(name, {{shapes_.back().get(), material}});
        const int n = doc.add_node(node);
        doc.add_child(root_, n);
        return n;
    }
    // A light shining along `direction` (glTF lights shine down their -Z).
    void light(const std::string& name, datagen::LightDesc desc, glm::vec3 at, glm::vec3 direction = {0, -1, 0}) {
        desc.name = name;
        datagen::NodeDesc node(name);
        node.translation = at;
        node.rotation = turn_from_to({0, 0, -1}, direction);
        node.light = doc.add_light(desc);
        doc.add_child(root_, doc.add_node(node));
    }

    datagen::GltfDocument doc;

private:
    int root_ = -1;
    std::vector<std::unique_ptr<datagen::MeshData>> shapes_;
};

// Every pixel of the last frame, bottom row first.
inline std::vector<Rgb> pixels(const MapFrames& rig) {
    std::vector<Rgb> out;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) out.push_back(rig.pixel_at(x, y));
    return out;
}
inline bool same(const std::vector<Rgb>& a, const std::vector<Rgb>& b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b) return false;
    return true;
}
// How much brighter `now` is than `before`, summed over brightened pixels.
inline int brighter(const std::vector<Rgb>& now, const std::vector<Rgb>& before) {
    int total = 0;
    for (std::size_t i = 0; i < now.size(); ++i) total += std::max(0, now[i].sum() - before[i].sum());
    return total;
}

}  // namespace map_frames
