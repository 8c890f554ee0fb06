/*
 * Builds labelled test objects in a scene and decides when the sounds of a left/right audio test
 * are due. The two spawners derive positions from the given point and direction, give each object
 * its own material and log where it went. Foliage cylinders are generated here from a height,
 * while the axis cubes share one built-in shape. The audio step keeps no state: the caller passes
 * in what has already played and has to record what comes back.
 */
#include "client/dev_scenes/dev_scenes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <glm/vec2.hpp>

#include "client/util/math_constants.hpp"
#include "engine/core/built_in_resources.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "engine/scene/mesh/vertex_buffer.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/math/color.hpp"

namespace client::game_init {
namespace {

constexpr std::string_view LOG_DEV_SCENES = "client::game_init";
// Vertices around the cylinder; wall indices rely on each ring having exactly this many.
constexpr std::uint32_t RING = 16;

struct AxisCube {
    std::string_view name;
    glm::vec3 offset;
    quarn::Color colour;
};

struct FoliageItem {
    std::string_view name;
    float height, amplitude, frequency, flutter_amp, flutter_freq, mask_gamma;
    quarn::Color colour;
};

// The order is part of the result: it sets the left-to-right placement and the order of the
// returned materials.
constexpr std::array<FoliageItem, 3> kFoliage = {{
    {"grass", 0.6f, 0.1f, 2.4f, 0.03f, 5.2f, 1.2f, {120, 200, 90, 255}},
    {"foliage", 1.5f, 0.15f, 1.3f, 0.05f, 3.3f, 1.5f, {80, 160, 80, 255}},
    {"tree", 4.0f, 0.25f, 0.55f, 0.1f, 1.6f, 3.0f, {60, 110, 60, 255}},
}};

quarn::StaticVertex vertex(glm::vec3 p, glm::vec2 uv, glm::vec3 n) {
    quarn::StaticVertex v;
    v.position = p;
    v.tex_coord = uv;
    v.normal = n;
    return v;
}

// Makes a closed cylinder standing on y = 0: a wall of stacked rings, then a fan for each end. At
// height 4 there are 27 segments, so the wall has 28 rings of 16 vertices, 448 in all, and the two
// ends add 17 each for 482.
quarn::SurfaceResource foliage_surface(float height) {
    const FoliageShape shape = foliage_shape(height);
    const float r = shape.radius;
    const std::uint32_t n = shape.segments;
    std::vector<quarn::StaticVertex> vertices;
    std::vector<quarn::TriangleDefinition> triangles;
    // Runs to n inclusive, because n segments need n + 1 rings.
    for (std::uint32_t k = 0; k <= n; ++k)
        for (std::uint32_t j = 0; j < RING; ++j) {
            const float a = TWO_PI * float(j) / float(RING);
            const float y = float(k) / float(n) * height;
            vertices.push_back(vertex({r * std::cos(a), y, r * std::sin(a)}, {float(j) / RING, float(k) / float(n)},
                                      {std::cos(a), 0, std::sin(a)}));
        }
    for (std::uint32_t k = 0; k < n; ++k)
        for (std::uint32_t j = 0; j < RING; ++j) {
            // a and b are neighbours on the lower ring, c and d lie directly above them. The
            // remainder joins the last column to the first, so column 15 connects to column 0.
            const std::uint32_t a = k * RING + j, b = k * RING + (j + 1) % RING;
            const std::uint32_t c = a + RING, d = b + RING;
            triangles.push_back({{a, c, b}});
            triangles.push_back({{b, c, d}});
        }
    // The ends get vertices of their own because their normals point along y, while the wall's
    // point outwards at the same positions.
    for (const bool top : {true, false}) {
        const float y = top ? height : 0.0f;
        const glm::vec3 normal(0, top ? 1.0f : -1.0f, 0);
        // Taken before the centre is pushed, so it is that vertex's index; the rim follows at
        // centre + 1 to centre + 16.
        const auto centre = std::uint32_t(vertices.size());
        vertices.push_back(vertex({0, y, 0}, {0.5f, 0.5f}, normal));
        for (std::uint32_t j = 0; j < RING; ++j) {
            const float a = TWO_PI * float(j) / float(RING);
            vertices.push_back(vertex({r * std::cos(a), y, r * std::sin(a)},
                                      {0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)}, normal));
        }
        for (std::uint32_t j = 0; j < RING; ++j) {
            const std::uint32_t p = centre + 1 + j, q = centre + 1 + (j + 1) % RING;
            // The two ends wind in opposite orders so that both face out of the cylinder, as the
            // wall triangles do.
            triangles.push_back(top ? quarn::TriangleDefinition{{centre, q, p}} : quarn::TriangleDefinition{{centre, p, q}});
        }
    }
    // The vertex buffer takes raw bytes, so the vertex struct has to match the static layout
    // passed with them.
    std::vector<std::uint8_t> bytes(vertices.size() * sizeof(quarn::StaticVertex));
    std::memcpy(bytes.data(), vertices.data(), bytes.size());
    auto buffer = quarn::VertexBuffer::new_with_layout(quarn::static_vertex_layout(), std::uint32_t(vertices.size()),
                                                       std::move(bytes));
    if (!buffer) quarn::invariant_failed("foliage showcase vertex buffer: {}", buffer.error().text());
    // The vertices above set no tangents; they are calculated once the triangles are joined to the
    // buffer.
    quarn::SurfaceData data(std::move(*buffer), quarn::TriangleBuffer(std::move(triangles)));
    (void)data.calculate_tangents();
    return quarn::SurfaceResource::new_embedded(std::move(data));
}

}  // namespace

// Six cubes sit at fixed world offsets whatever the player faces; only the orange one follows (fx,
// fz). The names treat -X as forward, so with a forward of (-1, 0) the orange cube has the same
// offset as the green one.
void spawn_axis_test_cubes(quarn::Scene& scene, glm::vec3 p, float fx, float fz) {
    const std::array<AxisCube, 7> cubes = {{
        {"axis_+X_red_BACKWARD", {3, 1.7f, 0}, {255, 0, 0, 255}},
        {"axis_-X_green_FORWARD", {-3, 1.7f, 0}, {0, 255, 0, 255}},
        {"axis_+Y_white_UP", {0, 4.7f, 0}, {255, 255, 255, 255}},
        {"axis_-Y_black_DOWN", {0, 0.1f, 0}, {30, 30, 30, 255}},
        {"axis_+Z_magenta_LEFT", {0, 1.7f, 3}, {255, 0, 255, 255}},
        {"axis_-Z_cyan_RIGHT", {0, 1.7f, -3}, {0, 255, 255, 255}},
        {"axis_FWD_orange", {3 * fx, 1.7f, 3 * fz}, {255, 140, 0, 255}},
    }};
    quarn::Graph& graph = scene.graph;
    // One shape serves all the cubes; the colour is in the material, which is why that is made
    // anew in the loop.
    const auto cube = quarn::SurfaceResource::new_embedded(quarn::SurfaceData::make_cube(glm::mat4(1.0f)));
    for (const AxisCube& c : cubes) {
        quarn::MaterialAsset asset(quarn::built_ins::standard_shader().resource.typed<quarn::ShaderAsset>());
        (void)asset.set_property("properties", "diffuseColor", quarn::MaterialValue(c.colour));
        std::vector<quarn::Surface> surfaces;
        surfaces.emplace_back(cube, quarn::MaterialResource::new_embedded(std::move(asset)));
        const glm::vec3 at = p + c.offset;
        const auto node = quarn::MeshBuilder(quarn::BaseBuilder().with_name(c.name).with_local_transform(
                                                 quarn::TransformBuilder()
                                                     .with_local_position(at)
                                                     .with_local_scale(glm::vec3(1.5f))
                                                     .build()))
                              .with_surfaces(std::move(surfaces))
                              .build(graph);
        if (auto* mesh = graph[node].cast<quarn::Mesh>()) mesh->set_render_path(quarn::RenderPath::Deferred);
        quarn::log::info(LOG_DEV_SCENES, "AXIS_TEST {} at ({:.1f},{:.1f},{:.1f})", c.name, at.x, at.y, at.z);
    }
}

// Both values have limits. Height 0.6 asks for radius 0.048 and 4 segments and gets 0.05 and 6;
// height 4 gives 0.32 and 27. More segments let a tall item bend more smoothly.
FoliageShape foliage_shape(float height) {
    return {std::max(0.08f * height, 0.05f), std::clamp(std::uint32_t(std::ceil(height / 0.15f)), 6u, 48u)};
}

std::vector<quarn::MaterialResource> spawn_foliage_showcase(quarn::Scene& scene, glm::vec3 p, glm::vec3 f,
                                                            glm::vec3 r) {
    quarn::Graph& graph = scene.graph;
    // Only the horizontal part of the forward vector is used, so the items stand at the height of
    // p, and a forward vector that tilts up or down brings them closer than 4 m.
    const glm::vec3 base(p.x + 4 * f.x, p.y, p.z + 4 * f.z);
    std::vector<quarn::MaterialResource> materials;
    for (std::size_t i = 0; i < kFoliage.size(); ++i) {
        const FoliageItem& item = kFoliage[i];
        // The signed cast matters: the first index gives -1, where an unsigned one would wrap. The
        // items land at -2, 0 and +2 m along the right vector.
        const glm::vec3 at = base + float(int(i) - 1) * 2.0f * glm::vec3(r.x, 0, r.z);
        quarn::MaterialAsset asset(quarn::built_ins::gltf_foliage_shader().resource.typed<quarn::ShaderAsset>());
        const auto set = [&](std::string_view name, quarn::MaterialValue v) {
            (void)asset.set_property("properties", name, std::move(v));
        };
        set("diffuseColor", quarn::MaterialValue(item.colour));
        set("swayAmplitude", quarn::MaterialValue(item.amplitude));
        set("swayFrequency", quarn::MaterialValue(item.frequency));
        set("swayFlutterAmp", quarn::MaterialValue(item.flutter_amp));
        set("swayFlutterFreq", quarn::MaterialValue(item.flutter_freq));
        set("swayMaskGamma", quarn::MaterialValue(item.mask_gamma));
        set("swayWaveHeight", quarn::MaterialValue(item.height));
        set("swayTime", quarn::MaterialValue(0.0f));
        set("swayWindDir", quarn::MaterialValue(glm::vec2(0, 1)));
        auto material = quarn::MaterialResource::new_embedded(std::move(asset));
        std::vector<quarn::Surface> surfaces;
        // The surface and the returned list refer to the same material, so the list gives the
        // caller a way to it after the mesh is built.
        surfaces.emplace_back(foliage_surface(item.height), material);
        const std::string name = fmt::format("no_col_foliage_{}", item.name);
        (void)quarn::MeshBuilder(quarn::BaseBuilder().with_name(name).with_local_transform(
                                     quarn::TransformBuilder().with_local_position(at).build()))
            .with_surfaces(std::move(surfaces))
            .build(graph);
        quarn::log::info(LOG_DEV_SCENES, "FOLIAGE_SHOWCASE {} height={:.1f} at ({:.1f},{:.1f},{:.1f}) amp={:.2f} freq={:.2f} "
                                 "gamma={:.1f}",
                         name, item.height, at.x, at.y, at.z, item.amplitude, item.frequency, item.mask_gamma);
        materials.push_back(std::move(material));
    }
    return materials;
}

// The beep is due from 0.1 s until the caller reports it fired. The right side then has the window
// from 0.9 to 1.9 s and the left from 2.6 to 3.6 s, each cut into five slots of 0.2 s.
HrtfLrStep hrtf_lr_step(double t, bool sync_fired, std::int32_t right_slot, std::int32_t left_slot) {
    HrtfLrStep step;
    step.sync_beep = !sync_fired && t >= 0.1;
    const auto side = [t](double start, std::int32_t last) -> std::optional<std::int32_t> {
        if (t < start || t >= start + 1.0) return std::nullopt;
        // At t = 1.35 the right side is in slot 2, since 0.45 / 0.2 = 2.25. It is returned only if
        // the last slot played is lower, so a last value of -1 lets slot 0 play. A long frame that
        // jumps over slots yields just the current one.
        const auto slot = std::int32_t((t - start) / 0.2);
        return slot > last ? std::optional(slot) : std::nullopt;
    };
    step.right_slot = side(0.9, right_slot);
    step.left_slot = side(2.6, left_slot);
    return step;
}

}  // namespace client::game_init
