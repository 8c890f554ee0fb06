#pragma once
// What the deferred light loop derives from one collected light before it
// draws anything: the volume it marks, whether it wants a shadow, which
// shadow cascade and how faded. Kept apart from the drawing so that the
// numbers can be checked without a GPU.
#include <cstddef>
#include <cstdint>
#include <optional>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "engine/renderer/bundle_draw.hpp"
#include "engine/renderer/quality_settings.hpp"
#include "engine/renderer/render_pass.hpp"
#include "foundation/graphics/frame_buffer.hpp"
#include "foundation/math/color.hpp"
#include "foundation/math/view_frustum.hpp"

namespace quarn {

struct LightSource;

enum class LightKind : std::uint8_t { Spot, Point, Directional };

struct LightPlan {
    LightKind kind = LightKind::Point;
    // How far the light reaches (R).
    float range = 0.0f;
    // Scale of the unit volume across (x and z) and along (y) the light.
    float volume_xz = 1.0f;
    float volume_y = 1.0f;
    float shadow_distance = 0.0f;
    float shadow_fade_range = 0.0f;
    bool wants_shadows = false;
    // Largest scale component times the range.
    float bounding_radius = 0.0f;
    // Distance from the observer to the light.
    float distance = 0.0f;
    // Spot and point shadow maps only; 0 is the largest.
    std::size_t cascade = 0;
    float shadow_alpha = 1.0f;
    // translation x nearest rotation x volume scale.
    glm::mat4 volume_world{1.0f};
    // Unit; the light shines along its negation.
    glm::vec3 direction{0.0f, 0.0f, 1.0f};
};

// None for a light of a kind the loop does not draw.
std::optional<LightPlan> plan_light(const LightSource& light, glm::vec3 observer_position,
                                    const QualitySettings& settings);

// Linear colour of an 8-bit light colour, alpha / 255.
glm::vec4 linear_light_color(Color color);

// What every light of one render call shares.
struct LightFrame {
    ViewFrustum frustum;
    Rect viewport;
    // Stretches the unit quad over the viewport.
    glm::mat4 frame_matrix{1.0f};
    // Zero when singular.
    glm::mat4 inverse_projection{0.0f};
    glm::mat4 inverse_view_projection{0.0f};
};

// The inverse, or the zero matrix when there is none.
glm::mat4 inverse_or_zero_matrix(const glm::mat4& m);

// The pixels of the viewport that a sphere can cover under a perspective
// projection (an empty box when none); none when it may cover them all: the
// sphere reaches the eye's plane, or the projection is not a perspective.
std::optional<ScissorBox> sphere_screen_box(const glm::mat4& view, const glm::mat4& projection, glm::vec3 center,
                                            float radius, Rect viewport);

// A spot or point light's pass drawn as the back faces of a volume around
// its reach, depth-tested against the surfaces, shades only the pixels whose
// surface lies inside the volume's outline and in front of its far side.
// The volume's world matrix (the unit sphere, or for a narrow spot the cone
// of the volume marking), or none where the full-screen quad must be drawn:
// the volume may come nearer the eye than the near plane's corners or reach
// past the far plane, the projection is not a perspective, the light is
// directional.
struct LightPassVolume {
    bool cone = false;
    glm::mat4 world{1.0f};
};
std::optional<LightPassVolume> light_pass_volume(const LightPlan& plan, const LightSource& light,
                                                 const glm::mat4& view, const glm::mat4& projection);

// One run of a built-in shader's "Primary" pass, counted as one draw call.
template <std::size_t N>
GraphicsResult<void> run_primary(const RenderPassContainer& shader, BackendFrameBuffer& target,
                                 BackendGeometryBuffer& geometry, Rect viewport, const RenderMaterial<N>& material,
                                 UniformBufferCache& uniform_buffers, PassCounters& counters,
                                 const std::optional<DrawState>& state = std::nullopt,
                                 DrawRange range = DrawRange{DrawRange::All{}}) {
    auto drawn = shader.run_pass(render_pass_names().primary, target, geometry, viewport, material, uniform_buffers,
                                 range, state);
    if (!drawn) return std::unexpected(std::move(drawn).error());
    counters.draw_calls += 1;
    counters.triangles += drawn->triangles;
    return {};
}

}  // namespace quarn
