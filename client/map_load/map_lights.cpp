/*
 * Builds the engine's light nodes from the lights read out of the map document. create_sun makes
 * one directional node from the chosen SunConfig, or from the defaults in Sun, and returns the
 * values it used together with the node's handle. create_lamps makes a node for each point or spot
 * light and passes over the directional ones. Orientation rests on the node's Y axis, which up_to
 * and spot_rotation turn into place. Nodes are placed by local transforms, so the graph's global
 * data is refreshed after they are added.
 */
#include "client/map_load/map_lights.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "client/util/math_constants.hpp"
#include "engine/scene/base.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/light/base_light.hpp"
#include "engine/scene/light/directional_light.hpp"
#include "engine/scene/light/point_light.hpp"
#include "engine/scene/light/spot_light.hpp"
#include "engine/scene/transform.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/math/color.hpp"

namespace client::map_lights {
namespace {

constexpr std::string_view LOG_MAP_LIGHTS = "client::game_map_load";
// Shared by the sun and the lamps, so a change here alters them all.
const glm::vec3 kScatter(0.03f);

// The lamps' world positions are written as local ones, which agree as long as the node's parent
// has no transform of its own.
quarn::BaseBuilder placed(std::string_view name, glm::vec3 position, glm::quat rotation) {
    return quarn::BaseBuilder().with_name(name).with_local_transform(
        quarn::TransformBuilder().with_local_position(position).with_local_rotation(rotation).build());
}

quarn::Color rgb(std::array<std::uint8_t, 3> c) { return quarn::Color{c[0], c[1], c[2], 255}; }

}  // namespace

glm::quat up_to(glm::vec3 t) {
    const float len = glm::length(t);
    // Written as a negated comparison so that a NaN length also ends in the identity; a test for
    // len <= 0 would let it through.
    if (!(len > 0.0f)) return glm::quat(1, 0, 0, 0);
    t /= len;
    const glm::vec3 c = glm::cross(glm::vec3(0, 1, 0), t);
    const float d = glm::dot(glm::vec3(0, 1, 0), t);
    const float c2 = glm::dot(c, c);
    // The length of the cross product is the sine of the angle, so near zero there is no usable
    // axis. The limit applies to the squared length, about 1.2e-7 in the sine itself. The test on
    // d keeps acos inside its domain when rounding carries the dot product to 1 or past it.
    if (c2 > 1.4210855e-14f && std::abs(d) < 1.0f) {
        // For t = (1, 0, 0), c is (0, 0, -1) and d is 0, so the angle is pi / 2 and the result a
        // quarter turn about -Z, which carries +Y to +X.
        const float angle = std::acos(d);
        const glm::vec3 axis = c / std::sqrt(c2);
        return glm::quat(std::cos(angle / 2), axis * std::sin(angle / 2));
    }
    return glm::quat(1, 0, 0, 0);
}

glm::quat spot_rotation(glm::vec3 direction) {
    const float len = glm::length(direction);
    if (!(len > 0.0f)) return glm::quat(1, 0, 0, 0);
    // The light leaves along -Y, so +Y has to point against the wanted direction. A spot aimed at
    // (0, -1, 0) gives t = +Y and needs no turn.
    const glm::vec3 t = -direction / len;
    // Shining up: +Y must turn to -Y, which the shortest-arc rule leaves
    // as the identity (shining down).
    if (glm::dot(glm::vec3(0, 1, 0), t) <= -1.0f + 1e-7f) return glm::quat(0, 1, 0, 0);
    return up_to(t);
}

// Linear in its input: 683 cd gives about 12.57, and about 54.35 cd gives 1. The sun does not pass
// through here, because choose_sun has already scaled it by its own rule.
float runtime_intensity(float candela) { return candela * 12.566371f / 683.0f; }

Sun create_sun(quarn::Graph& graph, const std::optional<glb_lights::SunConfig>& config) {
    Sun sun;
    // Kept apart from the normalized direction so that the log line shows the vector as the map
    // gave it.
    glm::vec3 configured = sun.dir;
    if (config) {
        configured = config->direction;
        sun.color = config->color;
        sun.intensity = config->intensity;
    } else {
        quarn::log::warn(LOG_MAP_LIGHTS, "No sun_config found in map, using default directional light");
    }
    // There is no separate test for a zero vector: 0 / 0 yields NaN, which the finite check below
    // catches. An infinite component ends the same way. Either stops the program before a node is
    // added.
    const glm::vec3 dir = configured / glm::length(configured);
    const float len = glm::length(dir);
    const bool finite = std::isfinite(dir.x) && std::isfinite(dir.y) && std::isfinite(dir.z);
    if (!finite || std::abs(len - 1.0f) >= 0.01f)
        quarn::stop(fmt::format("sun_dir not unit after normalize: [{}, {}, {}] (len={}); map sun_config produced a "
                                "degenerate vector",
                                dir.x, dir.y, dir.z, len));
    sun.dir = dir;
    // (+0 turns the negated zeros into plain ones.)
    const glm::vec3 up = -dir + glm::vec3(0.0f);
    quarn::log::info(LOG_MAP_LIGHTS,
                     "Creating sun light: dir=({:.3f},{:.3f},{:.3f}) target_up=({:.3f},{:.3f},{:.3f}) color=({},{},{}) "
                     "intensity={:.2f}",
                     configured.x, configured.y, configured.z, up.x, up.y, up.z, sun.color[0], sun.color[1],
                     sun.color[2], sun.intensity);
    quarn::CsmOptions csm;
    csm.split_options.value = quarn::AbsoluteFrustumSplit{glm::vec3(15.0f, 50.0f, 100.0f)};
    csm.shadow_bias = 0.00025f;
    const auto node = quarn::DirectionalLightBuilder(quarn::BaseLightBuilder(placed("SunLight", glm::vec3(0), up_to(up)))
                                                         .with_color(rgb(sun.color))
                                                         .with_intensity(sun.intensity)
                                                         .with_scatter(kScatter)
                                                         .with_scatter_enabled(true))
                          .with_csm_options(csm)
                          .build(graph);
    // Must come before global_transform is read below, since the new node has only been given a
    // local transform so far.
    graph.update_hierarchical_data_recursively(graph.root());
    // Column 1 of the global matrix is the node's +Y in world space. Logged beside `up`, the
    // vector up_to was asked to reach, it shows whether the rotation came out as intended.
    const glm::vec3 emit = glm::normalize(glm::vec3(graph[node].base().global_transform()[1]));
    quarn::log::info(LOG_MAP_LIGHTS, "Sun emit_direction (node.up) = ({:.3f}, {:.3f}, {:.3f}) expected ({:.3f}, {:.3f}, {:.3f})",
                     emit.x, emit.y, emit.z, up.x, up.y, up.z);
    sun.node = node;
    return sun;
}

// The handles in `nodes` follow the order of the input, and their number equals points + spots.
LampCounts create_lamps(quarn::Graph& graph, std::span<const glb_lights::LightInfo> lights) {
    LampCounts counts;
    for (const glb_lights::LightInfo& l : lights) {
        // Skips every directional light, including those choose_sun passed over, so they do not
        // turn into lamps.
        if (l.kind == glb_lights::LightKind::Directional) continue;
        const float runtime = runtime_intensity(l.intensity);
        const quarn::Color color = rgb(glb_lights::color_bytes(l.color));
        if (l.kind == glb_lights::LightKind::Point) {
            quarn::log::info(LOG_MAP_LIGHTS,
                             "[MAP] point '{}': pos=({:.2f},{:.2f},{:.2f}) intensity={:.1f} cd → blender_energy≈{:.2f} → "
                             "runtime={:.2f}, range={:.2f} m",
                             l.name, l.position.x, l.position.y, l.position.z, l.intensity, runtime, runtime, l.range);
            counts.nodes.push_back(quarn::PointLightBuilder(quarn::BaseLightBuilder(placed(l.name, l.position, glm::quat(1, 0, 0, 0)))
                                         .with_color(color)
                                         .with_intensity(runtime)
                                         .with_scatter(kScatter)
                                         .with_scatter_enabled(true))
                .with_radius(l.range)
                .with_shadow_bias(0.025f)
                .build(graph));
            ++counts.points;
            continue;
        }
        // glTF measures cone angles from the axis to the edge, while the builder takes the full
        // inner cone and the extra angle beyond it. Inner 0.3 and outer 0.5 rad give a hotspot of
        // 0.6 and a falloff of 0.4. The lower bound of 0 prevents a negative falloff when outer is
        // smaller than inner.
        const float hotspot = 2.0f * l.inner_cone_angle;
        const float falloff = std::max(0.0f, 2.0f * l.outer_cone_angle - 2.0f * l.inner_cone_angle);
        quarn::log::info(LOG_MAP_LIGHTS,
                         "[MAP] spot '{}': intensity={:.1f} cd → blender_energy≈{:.2f} → runtime={:.2f}, range={:.2f} m, "
                         "hotspot={:.1f}° outer={:.1f}°",
                         l.name, l.intensity, runtime, runtime, l.range, hotspot * kDegrees,
                         2.0f * l.outer_cone_angle * kDegrees);
        counts.nodes.push_back(quarn::SpotLightBuilder(quarn::BaseLightBuilder(placed(l.name, l.position, spot_rotation(l.direction)))
                                    .with_color(color)
                                    .with_intensity(runtime)
                                    .with_scatter(kScatter)
                                    .with_scatter_enabled(true))
            .with_hotspot_cone_angle(hotspot)
            .with_falloff_angle_delta(falloff)
            .with_shadow_bias(0.00005f)
            .with_distance(l.range)
            .with_cookie_texture(std::nullopt)
            .build(graph));
        ++counts.spots;
    }
    // With no lamps added, the graph has not changed here and the refresh is skipped.
    if (counts.points + counts.spots > 0) {
        quarn::log::info(LOG_MAP_LIGHTS, "[MAP] runtime lights instantiated: {} point, {} spot (sun is the directional)",
                         counts.points, counts.spots);
        graph.update_hierarchical_data_recursively(graph.root());
    }
    return counts;
}

}  // namespace client::map_lights
