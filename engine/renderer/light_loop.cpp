// The per-light body of the deferred lighting: derive the light's volume
// and shadow parameters, mark the volume in the stencil and ask whether the
// light can be seen (where the visibility queries are on), draw its shadow
// map, its full-screen pass and its scatter.
#include "engine/renderer/light_loop.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/matrix.hpp>

#include "engine/renderer/deferred_light.hpp"
#include "engine/renderer/gbuffer.hpp"
#include "engine/renderer/light_source.hpp"
#include "engine/renderer/observer.hpp"
#include "engine/renderer/renderer_resources.hpp"
#include "engine/renderer/cache/texture_cache.hpp"
#include "engine/renderer/shadow/shadow_pass.hpp"
#include "engine/renderer/visibility.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/math/nearest_rotation.hpp"

namespace quarn {

namespace {

// Lengths up to this value count as zero, which keeps normalized_or from dividing by zero or by a
// length too small to give a meaningful direction.
constexpr float kDirectionEpsilon = 1.1920929e-7f;

// The direction, or the fallback when it is too short to normalise.
glm::vec3 normalized_or(glm::vec3 v, glm::vec3 fallback) {
    const float length = glm::length(v);
    // A NaN length fails the comparison, so it is divided through and comes out as NaN rather than
    // as the fallback.
    return length <= kDirectionEpsilon ? fallback : v / length;
}

// NaN components are passed over.
float largest_component(glm::vec3 v) { return std::fmax(std::fmax(v.x, v.y), v.z); }

// The same 2.2 curve as decal_color, for one channel: 64 becomes 0.251 and then about 0.048.
float linear_channel(std::uint8_t v) { return std::clamp(std::pow(v / 255.0f, 2.2f), 0.0f, 1.0f); }

// The keys under which uniforms and textures are handed to the shaders, interned together so that
// the per-light code does not look strings up again. A key must match the name the shader
// declares.
struct LightNames {
    InternedString properties{"properties"}, world_view_projection{"worldViewProjection"},
        light_view_proj_matrix{"lightViewProjMatrix"}, inv_view_proj{"invViewProj"}, light_pos{"lightPos"},
        light_color{"lightColor"}, camera_position{"cameraPosition"}, light_direction{"lightDirection"},
        light_radius{"lightRadius"}, half_hotspot_cone_angle_cos{"halfHotspotConeAngleCos"},
        half_cone_angle_cos{"halfConeAngleCos"}, shadow_map_inv_size{"shadowMapInvSize"}, shadow_bias{"shadowBias"},
        light_intensity{"lightIntensity"}, shadow_alpha{"shadowAlpha"}, cookie_enabled{"cookieEnabled"},
        shadows_enabled{"shadowsEnabled"}, soft_shadows{"softShadows"}, view_matrix{"viewMatrix"},
        light_view_proj_matrices{"lightViewProjMatrices"}, cascade_distances{"cascadeDistances"},
        depth_texture{"depthTexture"}, color_texture{"colorTexture"}, normal_texture{"normalTexture"},
        material_texture{"materialTexture"}, spot_shadow_texture{"spotShadowTexture"},
        cookie_texture{"cookieTexture"}, point_shadow_texture{"pointShadowTexture"},
        shadow_cascade0{"shadowCascade0"}, shadow_cascade1{"shadowCascade1"}, shadow_cascade2{"shadowCascade2"},
        inv_proj{"invProj"}, light_position{"lightPosition"}, scatter_factor{"scatterFactor"},
        intensity{"intensity"}, cone_angle_cos{"coneAngleCos"}, depth_sampler{"depthSampler"};
};

// Built on first use, so interning does not depend on the order in which globals are initialised.
const LightNames& names() {
    static const LightNames n;
    return n;
}

// Colour writes off, stencil counting the volume's faces behind the
// surface: the pixels whose surface lies inside end non-zero.
DrawState volume_marking_state(CullFace cull, StencilAction depth_fail) {
    DrawState s;
    s.cull_face = cull;
    s.color_write = ColorMask::all(false);
    s.depth_write = false;
    // With Less, the depth-fail action runs where a volume face is at or behind the surface. Take
    // a surface at depth 0.5 and faces at 0.3 and 0.7: only the back face fails, adding one, so
    // the pixel ends at 1. With faces at 0.6 and 0.7 both fail, and the add and the subtract
    // cancel to 0.
    s.depth_test = CompareFunc::Less;
    // The stencil test lets everything through, so the depth test alone decides whether the count
    // changes.
    s.stencil_test = StencilFunc{CompareFunc::Always, 0, 0xFFFF'FFFF};
    s.stencil_op = StencilOp{StencilAction::Keep, depth_fail, StencilAction::Keep, 0xFFFF'FFFF};
    s.blend = std::nullopt;
    s.scissor_box = std::nullopt;
    return s;
}

// The pass's own draw state cut to the box; none (the pass's own state)
// when the light may reach the whole target.
std::optional<DrawState> limited_to(const RenderPassContainer& shader, const std::optional<ScissorBox>& box) {
    if (!box) return std::nullopt;
    const RenderPassData* pass = shader.pass(render_pass_names().primary);
    if (!pass) return std::nullopt;
    // Works on a copy, so the box does not leak into the state the shader's pass keeps for other
    // draws.
    DrawState state = pass->draw_params;
    state.scissor_box = *box;
    return state;
}

// The pass's own draw state over a light volume's back faces, passing where
// the surface is not behind them.
DrawState back_faces_before_surfaces(const RenderPassContainer& shader) {
    const RenderPassData* pass = shader.pass(render_pass_names().primary);
    // A shader without a primary pass starts from the default draw state, because the three
    // settings below must still be applied.
    DrawState state = pass ? pass->draw_params : DrawState{};
    // Drawing the back faces keeps the volume on screen when the eye is inside it, and a convex
    // volume then covers each pixel once.
    state.cull_face = CullFace::Front;
    // A back face at depth 0.7 passes over a surface at 0.5 but fails over an empty background at
    // 1.0, so pixels wholly beyond the volume are not shaded.
    state.depth_test = CompareFunc::GreaterOrEqual;
    state.depth_write = false;
    return state;
}

}  // namespace

// Returns the zero matrix when the determinant is zero, infinite or NaN, so that callers can pass
// the result on as a uniform without a check. Unlike the helpers around it, it has external
// linkage.
glm::mat4 inverse_or_zero_matrix(const glm::mat4& m) {
    const float det = glm::determinant(m);
    if (det == 0.0f || !std::isfinite(det)) return glm::mat4(0.0f);
    return glm::inverse(m);
}

namespace {

// Lowest and highest of a / depth over a sphere seen from the origin, in one
// view-space plane (a across, depth ahead); none when the sphere reaches the
// eye's plane.
std::optional<glm::vec2> tangent_slopes(float a, float depth, float radius) {
    // A line of slope s through the eye touches the circle when (a - s x depth)^2 = radius^2 x (1
    // + s^2); the two slopes are the roots of that quadratic, and this is its leading coefficient.
    // For a = 0, depth 5 and radius 3 it is 16, the root below is 4, and the slopes are -12/16 and
    // 12/16, or -0.75 and 0.75.
    const float denominator = depth * depth - radius * radius;
    // Written as negations so that NaN is rejected too. The second test also covers a depth so
    // close to the radius that the difference of squares rounds to zero.
    if (!(depth > radius) || !(denominator > 0.0f)) return std::nullopt;
    const float root = std::sqrt(std::fmax(a * a + denominator, 0.0f));
    return glm::vec2(a * depth - radius * root, a * depth + radius * root) / denominator;
}

}  // namespace

// Gives the pixel rectangle that encloses a sphere's outline, from its tangent slopes on each
// axis. No value means that no bound could be found, and the caller must then draw without a
// scissor box; it does not mean that the sphere is off screen.
std::optional<ScissorBox> sphere_screen_box(const glm::mat4& view, const glm::mat4& projection, glm::vec3 center,
                                            float radius, Rect viewport) {
    // Turns away negative, NaN and unbounded radii, among them the float maximum that plan_light
    // uses as a directional light's range.
    if (!(radius < std::numeric_limits<float>::max()) || !(radius >= 0.0f)) return std::nullopt;
    // Perspective projections only (w = -z); an orthographic one lights all.
    if (projection[2][3] != -1.0f || projection[3][3] != 0.0f || projection[0][1] != 0.0f ||
        projection[1][0] != 0.0f)
        return std::nullopt;
    glm::vec4 at = view * glm::vec4(center, 1.0f);
    if (!(at.w > 0.0f)) return std::nullopt;
    at /= at.w;
    // A NaN or infinity in any component makes the sum non-finite, so one test covers all three.
    if (!std::isfinite(at.x + at.y + at.z)) return std::nullopt;
    // View space looks down negative z, so the depth ahead of the eye is -z. A sphere that reaches
    // the eye's plane has no finite outline and ends in no box.
    const std::optional<glm::vec2> across = tangent_slopes(at.x, -at.z, radius);
    const std::optional<glm::vec2> up = tangent_slopes(at.y, -at.z, radius);
    if (!across || !up) return std::nullopt;
    // ndc = scale x slope - offset, per axis.
    const glm::vec2 x = projection[0][0] * *across - projection[2][0];
    // Clip y is p11 x y + p21 x z and w is -z, so the division turns the off-centre term into
    // -p21. It is zero for a symmetric projection.
    const glm::vec2 y = projection[1][1] * *up - projection[2][1];
    // A pixel of margin against rounding at the edges.
    const auto to_pixels = [](float ndc, std::int32_t origin, std::int32_t size, bool upper) {
        // On a width of 800, ndc -0.5 lands on 200 and is widened to 199, while 0.5 lands on 600
        // and is widened to 601. A sphere wholly off one side is clamped to the edge and leaves a
        // strip one pixel wide because of the same margin.
        const float on = (std::clamp(ndc, -1.0f, 1.0f) * 0.5f + 0.5f) * float(size);
        const std::int32_t pixel = upper ? std::int32_t(std::ceil(on)) + 1 : std::int32_t(std::floor(on)) - 1;
        return origin + std::clamp(pixel, 0, size);
    };
    // The smaller and larger ends are picked explicitly, since a negative projection scale swaps
    // them.
    const std::int32_t x0 = to_pixels(std::fmin(x[0], x[1]), viewport.x, viewport.width, false);
    const std::int32_t x1 = to_pixels(std::fmax(x[0], x[1]), viewport.x, viewport.width, true);
    const std::int32_t y0 = to_pixels(std::fmin(y[0], y[1]), viewport.y, viewport.height, false);
    const std::int32_t y1 = to_pixels(std::fmax(y[0], y[1]), viewport.y, viewport.height, true);
    if (!std::isfinite(x[0] + x[1] + y[0] + y[1])) return std::nullopt;
    return ScissorBox{x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
}

namespace {

// The 10 x 10 sphere's faces come within 0.9405 of its radius, the 16-sided
// cone's within cos(pi / 16) = 0.9808 of its circle: the volumes are grown
// so that their faces stay outside the reach.
constexpr float kSphereGrowth = 1.07f;
// Times the growth factor this is about 1.006, so even the points of the faces nearest the centre
// lie just beyond the light's reach. Changing the mesh's subdivision means changing both
// constants.
constexpr float kSphereInscribed = 0.9405f;
// Rounded down from 0.9808, so dividing by it widens the cone slightly more than the flat sides
// require.
constexpr float kConeInscribed = 0.98f;
// Wider cones are drawn as the sphere, which then has the smaller outline.
constexpr float kWidestConeHalfAngle = 1.0471976f;

// Columns x, y, z of a rotation taking +y to the unit direction.
glm::mat4 y_to(glm::vec3 y) {
    // Picks a helper axis that is not nearly parallel to y, since the cross product of
    // near-parallel vectors is close to zero and cannot be normalised reliably.
    const glm::vec3 other = std::fabs(y.x) < 0.9f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
    const glm::vec3 x = glm::normalize(glm::cross(y, other));
    // x and y are perpendicular unit vectors, so z needs no normalising. This operand order gives
    // a right-handed basis; the reverse would mirror the mesh and swap its front and back faces
    // for culling.
    const glm::vec3 z = glm::cross(x, y);
    return glm::mat4(glm::vec4(x, 0), glm::vec4(y, 0), glm::vec4(z, 0), glm::vec4(0, 0, 0, 1));
}

}  // namespace

// Finds a mesh placement that encloses the light's reach, so that its pass can shade the pixels
// under the mesh instead of a full-screen quad. A placement is returned only when the near plane
// cannot cut the faces and the whole volume ends before the far plane; otherwise the caller falls
// back to the quad. The plan's direction must have unit length.
std::optional<LightPassVolume> light_pass_volume(const LightPlan& plan, const LightSource& light,
                                                 const glm::mat4& view, const glm::mat4& projection) {
    if (plan.kind == LightKind::Directional) return std::nullopt;
    // Accepts perspective matrices whose w is -z and which have no x-y mixing. The two scales are
    // also tested because they are divisors below.
    if (projection[2][3] != -1.0f || projection[3][3] != 0.0f || projection[0][1] != 0.0f ||
        projection[1][0] != 0.0f || projection[0][0] == 0.0f || projection[1][1] == 0.0f)
        return std::nullopt;
    const float p22 = projection[2][2], p32 = projection[3][2];
    // Recovers the planes from a projection with depth in -1 to 1. With near 1 and far 3, p22 is
    // -2 and p32 is -3, which gives -3 / -3 = 1 here and -3 / -1 = 3 for the far plane.
    const float near = p32 / (p22 - 1.0f);
    // p22 is exactly -1 for an infinite far plane, where the division would be by zero.
    const float far = p22 == -1.0f ? std::numeric_limits<float>::infinity() : p32 / (p22 + 1.0f);
    if (!(near > 0.0f) || !(far > near)) return std::nullopt;
    // Every point farther from the eye than the near plane's corners lies
    // beyond the near plane.
    const float tx = (1.0f + std::fabs(projection[2][0])) / std::fabs(projection[0][0]);
    const float ty = (1.0f + std::fabs(projection[2][1])) / std::fabs(projection[1][1]);
    // Distance from the eye to the farthest near-plane corner, using the wider side of an
    // off-centre projection. With near 0.1 and both tangents 1 it is about 0.173.
    const float corner = near * std::sqrt(1.0f + tx * tx + ty * ty);

    const float r = plan.bounding_radius;
    if (!(r > 0.0f) || !std::isfinite(r)) return std::nullopt;
    const glm::vec4 at = view * glm::vec4(light.position, 1.0f);
    if (!(at.w > 0.0f)) return std::nullopt;
    // The eye is the origin of view space, so the length of the transformed position is its
    // distance to the light.
    const float eye = glm::length(glm::vec3(at) / at.w);
    if (!std::isfinite(eye)) return std::nullopt;

    LightPassVolume volume;
    if (const auto* spot = std::get_if<SpotLightSource>(&light.kind)) {
        // The lit angles are those whose cosine passes the cone's.
        const float half = std::acos(std::clamp(spot->cone_cosines().cone, -1.0f, 1.0f));
        // Wider spots leave this block and take the sphere below.
        if (half <= kWidestConeHalfAngle) {
            const float length = r * 1.01f;
            // The lit radius at the cap, widened for the flat sides and by one per cent more. With
            // a half angle of 45 degrees and r = 10, length is 10.1 and this is about 10.41.
            const float across = std::tan(half) * length / kConeInscribed * 1.01f;
            // The rim is the part of the cone farthest from its apex, so this bounds the whole
            // mesh for the far-plane test.
            const float bound = std::sqrt(length * length + across * across);
            // The eye's distance to the round cone around the faces is at
            // least its height over each of the cone's supporting planes.
            const glm::vec3 eye_at = glm::vec3(glm::inverse(view)[3]) - light.position;
            // The cone opens against the light's direction, so this is how far the eye lies down
            // the axis from the apex; it is negative when the eye is behind the light.
            const float along = -glm::dot(eye_at, plan.direction);
            // Adding the axial part back leaves only the sideways offset, whose length is the
            // distance from the axis.
            const float off = glm::length(eye_at + along * plan.direction);
            const float slope = std::atan2(across, length);
            // Heights of the eye over the apex plane, the base plane and the slanted side. The
            // largest is a lower bound on the distance to the cone, and none is positive when the
            // eye is inside.
            const float clearance = std::fmax(std::fmax(-along, along - length),
                                              off * std::cos(slope) - along * std::sin(slope));
            // An eye inside the cone therefore fails here and gets the full-screen quad, unlike
            // the sphere below, which accepts an eye well inside it.
            if (!(clearance > corner) || !(eye + bound < far)) return std::nullopt;
            // The cone's circle has radius 0.5 at length 1, its apex at the
            // origin, and it opens along -y: the light's direction is +y.
            volume.cone = true;
            // The mesh's base radius is 0.5, so the sideways scale is twice the wanted radius.
            // Scaling comes first, then rotation, then the move to the light.
            volume.world = glm::translate(glm::mat4(1.0f), light.position) * y_to(plan.direction) *
                           glm::scale(glm::mat4(1.0f), glm::vec3(2.0f * across, length, 2.0f * across));
            return volume;
        }
    }
    const float bound = r * kSphereGrowth;
    const bool outside = eye > bound + corner;
    // Between the two limits the near plane might cut a face and leave a hole in the lighting.
    // With r = 10 and corner 0.2 the bound is 10.7: an eye beyond 10.9 counts as outside, one
    // nearer than about 9.86 as inside, and anything between is refused.
    const bool inside = eye < bound * kSphereInscribed - corner;
    if (!(outside || inside) || !(eye + bound < far)) return std::nullopt;
    // The bound is used directly as the scale, which relies on a sphere mesh of radius 1.
    volume.world = glm::translate(glm::mat4(1.0f), light.position) * glm::scale(glm::mat4(1.0f), glm::vec3(bound));
    return volume;
}

// Alpha is only divided by 255; the curve applies to the three colour channels.
glm::vec4 linear_light_color(Color c) {
    return {linear_channel(c.r), linear_channel(c.g), linear_channel(c.b), c.a / 255.0f};
}

// Works out what render_light needs to know about a light before it issues any draw: reach, volume
// transform, shadow cascade and shadow fade. It touches no graphics state. A light of none of the
// three kinds gives no plan, which the caller treats as nothing to draw rather than as an error.
std::optional<LightPlan> plan_light(const LightSource& light, glm::vec3 observer_position,
                                    const QualitySettings& settings) {
    LightPlan plan;
    plan.distance = glm::distance(observer_position, light.position);
    const float d = plan.distance;
    if (const auto* spot = std::get_if<SpotLightSource>(&light.kind)) {
        plan.kind = LightKind::Spot;
        plan.range = spot->distance;
        // The cone's base radius is 0.5, hence the divisor a hair below it.
        plan.volume_xz = std::tan(spot->full_cone_angle / 2.0f + 0.034906585f) / 0.4998898f * plan.range;
        // Five per cent beyond the range, so a range of 10 gives a volume 10.5 long.
        plan.volume_y = plan.range * 1.05f;
        plan.shadow_distance = settings.spot_shadow_distance;
        plan.shadow_fade_range = settings.spot_shadow_fade_range;
        // The distance limit is inclusive; the light's own flag and the quality setting must agree
        // as well.
        plan.wants_shadows = plan.shadow_distance >= d && light.cast_shadows && settings.spot_shadows_enabled;
    } else if (const auto* point = std::get_if<PointLightSource>(&light.kind)) {
        plan.kind = LightKind::Point;
        plan.range = point->radius;
        plan.volume_xz = plan.volume_y = plan.range * 1.05f;
        plan.shadow_distance = settings.point_shadow_distance;
        plan.shadow_fade_range = settings.point_shadow_fade_range;
        plan.wants_shadows = plan.shadow_distance >= d && light.cast_shadows && settings.point_shadows_enabled;
    } else if (std::holds_alternative<DirectionalLightSource>(light.kind)) {
        plan.kind = LightKind::Directional;
        // An unbounded reach makes sphere_screen_box refuse a box, so a sun is not cut to part of
        // the screen.
        plan.range = std::numeric_limits<float>::max();
        plan.wants_shadows = light.cast_shadows && settings.csm_enabled;
    } else {
        return std::nullopt;
    }
    // Uses the largest scale axis so that the sphere covers a non-uniformly scaled light: range 10
    // with scale (1, 2, 1) gives 20.
    plan.bounding_radius = largest_component(light.scale) * plan.range;

    // Only the rotation is taken from the global transform; the volume's size comes from volume_xz
    // and volume_y, so the node's scale does not enter it here.
    const glm::quat rotation = nearest_rotation(glm::mat3(light.global_transform), 1.1920929e-6f);
    plan.volume_world = glm::translate(glm::mat4(1.0f), light.position) * glm::mat4_cast(rotation) *
                        glm::scale(glm::mat4(1.0f), glm::vec3(plan.volume_xz, plan.volume_y, plan.volume_xz));
    plan.direction = normalized_or(light.up_vector, glm::vec3(0.0f, 0.0f, 1.0f));

    const float D = plan.shadow_distance, F = plan.shadow_fade_range;
    // With a shadow distance of 50, lights nearer than 10 use cascade 0, those nearer than 20 use
    // 1 and the rest 2. An observer within the light's reach gets cascade 0 whatever the distance,
    // as its shadows can then be right in front of the eye.
    if (d < 0.2f * D || plan.bounding_radius >= d) plan.cascade = 0;
    else if (d < 0.4f * D) plan.cascade = 1;
    else plan.cascade = 2;

    // With distance 50 and fade range 10, fading starts at 40: a light at 45 gets 0.5 and one at
    // 50 gets 0. The clamp keeps the start from going negative when the fade range exceeds the
    // distance.
    const float fade_start = std::max(D - F, 0.0f);
    if (d > fade_start) {
        // A zero fade range would divide by zero and the shader's mix would
        // then make NaN of every pixel: past the start it is fully faded.
        plan.shadow_alpha = F > 0.0f ? 1.0f - (d - fade_start) / F : 0.0f;
    }
    return plan;
}

// Takes one light through culling, marking, query, shadow map, lighting pass and scatter. The
// order matters: the query counts pixels by the marks, and the lighting pass samples the shadow
// map. A culled light returns success without drawing; a failed step returns its error and skips
// the rest, with the counters of finished draws already added to the result.
GraphicsResult<void> DeferredLightRenderer::render_light(const DeferredLightingContext& c, const LightFrame& frame,
                                                         const LightSource& light, DeferredLightingResult& result) {
    const std::optional<LightPlan> planned = plan_light(light, c.observer.position.observer_position, c.settings);
    if (!planned) return {};
    const LightPlan& plan = *planned;
    // This test precedes everything, so a light whose sphere misses the frustum gets no scatter
    // either.
    if (!frame.frustum.is_intersects_sphere(light.position, plan.bounding_radius)) return {};

    const LightNames& n = names();
    const RendererResources& r = c.renderer_resources;
    const ObserverInfo& observer = c.observer.position;
    BackendFrameBuffer& target = *c.frame_buffer;
    PassCounters& counters = result.counters;
    LightingStatistics& stats = result.lighting;

    // The light's own pass shades only the pixels its reach can cover.
    const std::optional<ScissorBox> reach =
        plan.kind == LightKind::Directional
            ? std::nullopt
            : sphere_screen_box(observer.view_matrix, observer.projection_matrix, light.position,
                                plan.bounding_radius, frame.viewport);

    // No value selects the quad path in the spot and point branches below.
    const std::optional<LightPassVolume> volume =
        light_pass_volume(plan, light, observer.view_matrix, observer.projection_matrix);

    // Volume marking. The marks feed only the visibility query's pixel
    // count (FXAA, the one later reader of this stencil, writes its own):
    // with the queries off they are not drawn.
    if (c.settings.light_occlusion_culling_enabled) {
        // This name hides the outer optional of the same name inside the block: the marking uses
        // the plan's own volume transform, not the one chosen for the lighting pass.
        BackendGeometryBuffer& volume = plan.kind == LightKind::Spot ? *cone_ : *sphere_;
        const MaterialValue wvp(observer.view_projection() * plan.volume_world);
        const auto properties = PropertyGroup<1>::from({{{n.world_view_projection, &wvp}}});
        const auto material = RenderMaterial<1>::from({{
            {n.properties, GpuResourceBinding::property_group(properties.values())},
        }});
        // Culling front faces draws the back faces, which add one; the second round draws the
        // front faces, which subtract one. Adding first matters, because a stencil count clamped
        // at zero would lose a subtraction made before its matching addition.
        for (const auto& [cull, depth_fail] : {std::pair{CullFace::Front, StencilAction::Incr},
                                               std::pair{CullFace::Back, StencilAction::Decr}}) {
            auto marked = run_primary(*r.shaders.volume_marker_lighting, target, volume, frame.viewport, material,
                                      c.uniform_buffer_cache, counters, volume_marking_state(cull, depth_fail));
            if (!marked) return marked;
        }
    }

    // Visibility: answers of queries come in later frames.
    bool visible = true;
    if (plan.kind != LightKind::Directional && c.settings.light_occlusion_culling_enabled) {
        const std::optional<Visibility> known = c.visibility_cache.visibility_info(observer.observer_position, light.handle);
        // A query is issued while the answer is absent or says occluded, so a hidden light keeps
        // being asked about and can reappear.
        if (!known || *known == Visibility::Occluded) {
            if (auto begun = c.visibility_cache.begin_query(c.backend, observer.observer_position, light.handle); !begun)
                return begun;
            const MaterialValue wvp(frame.frame_matrix);
            const auto properties = PropertyGroup<1>::from({{{n.world_view_projection, &wvp}}});
            const auto material = RenderMaterial<1>::from({{
                {n.properties, GpuResourceBinding::property_group(properties.values())},
            }});
            auto counted = run_primary(*r.shaders.pixel_counter, target, *r.quad, frame.viewport, material,
                                       c.uniform_buffer_cache, counters);
            // Ends the query before the draw's result is checked; returning first would leave it
            // open on failure.
            c.visibility_cache.end_query();
            if (!counted) return counted;
        }
        // Read again after the query. A light with no answer stays undrawn for now, and any answer
        // other than Occluded lets it through.
        const std::optional<Visibility> now = c.visibility_cache.visibility_info(observer.observer_position, light.handle);
        visible = now && *now != Visibility::Occluded;
    }

    if (visible) {
        const glm::vec4 light_color = linear_light_color(light.color);
        // The lighting pass uses pass_matrix, which places the volume mesh in the world if there
        // is one and otherwise equals the full-screen matrix.
        const MaterialValue frame_matrix(frame.frame_matrix),
            pass_matrix(volume ? observer.view_projection() * volume->world : frame.frame_matrix),
            inverse_view_projection(frame.inverse_view_projection),
            color(light_color), camera(observer.observer_position), intensity(light.intensity);
        // Off again when the shadow renderer had to skip this light's map.
        bool shadowed = plan.wants_shadows;
        // The property groups below hold this value's address, so calling skipped() before the
        // draw is enough to turn the shader's shadows off.
        MaterialValue shadows_enabled(shadowed);
        const auto skipped = [&] {
            shadowed = false;
            shadows_enabled = MaterialValue(false);
        };
        const std::shared_ptr<BackendTexture>& depth = c.gbuffer.depth_texture();
        const std::shared_ptr<BackendTexture>& diffuse = c.gbuffer.diffuse_texture();
        const std::shared_ptr<BackendTexture>& normal = c.gbuffer.normal_texture();
        const std::shared_ptr<BackendTexture>& material_map = c.gbuffer.material_texture();
        const std::shared_ptr<BackendSampler>& nearest = r.nearest_clamp_sampler;

        if (const auto* spot = std::get_if<SpotLightSource>(&light.kind)) {
            // Stays the identity when no map was drawn; shadows_enabled is false in that case.
            glm::mat4 light_view_projection(1.0f);
            if (plan.wants_shadows) {
                // The full cone angle serves as the field of view of a square map, and the far
                // plane sits at the bounding radius, where the light ends.
                const glm::mat4 projection =
                    glm::perspectiveRH_NO(spot->full_cone_angle, 1.0f, 0.01f, plan.bounding_radius);
                const glm::vec3 up = normalized_or(light.look_vector, glm::vec3(0.0f, 1.0f, 0.0f));
                // The light shines against its direction vector, so the view looks at a point one
                // unit along -direction.
                const glm::mat4 view = glm::lookAtRH(light.position, light.position - plan.direction, up);
                auto shadow = spot_shadow_renderer.render(
                    c.backend, c.scene.graph, c.observer.render_mask, c.elapsed_time, light.position, view,
                    plan.bounding_radius, projection, c.geometry_cache, plan.cascade, c.shader_cache, c.texture_cache,
                    r, c.uniform_memory_allocator, c.dynamic_surface_cache, c.resource_hub);
                if (!shadow) return std::unexpected(std::move(shadow).error());
                // The counters are added before the shadowed flag is read, so a skipped map still
                // contributes whatever draws it reports.
                counters += *shadow;
                if (shadow->shadowed) {
                    stats.spot_shadow_maps_rendered += 1;
                    light_view_projection = projection * view;
                } else {
                    skipped();
                }
            }
            // Copies: a later cache lookup may move the entries.
            std::shared_ptr<BackendTexture> cookie = r.white_dummy;
            std::shared_ptr<BackendSampler> cookie_sampler = r.linear_wrap_sampler;
            // Remains false when the spot names no cookie or the cache returns none; the white
            // dummy then fills the texture slot.
            bool cookie_enabled = false;
            if (spot->cookie_texture)
                if (const TextureRenderData* found = c.texture_cache.get(c.backend, *spot->cookie_texture)) {
                    cookie = found->texture;
                    cookie_sampler = found->sampler;
                    cookie_enabled = true;
                }
            // These values are borrowed by pointer in the group that follows, so they must stay in
            // scope until run_primary returns. The inverse size is one texel of the chosen
            // cascade: an edge of 1024 gives about 0.00098.
            const MaterialValue light_matrix(light_view_projection), position(light.position),
                direction(plan.direction), radius(plan.bounding_radius),
                hotspot(spot->cone_cosines().hotspot), cone(spot->cone_cosines().cone),
                inv_size(1.0f / float(shadow_cascade_edge(spot_shadow_renderer.size(), plan.cascade))),
                bias(spot->shadow_bias), alpha(plan.shadow_alpha), cookie_on(cookie_enabled),
                soft(c.settings.spot_soft_shadows);
            const auto properties = PropertyGroup<17>::from({{
                {n.world_view_projection, &pass_matrix},
                {n.light_view_proj_matrix, &light_matrix},
                {n.inv_view_proj, &inverse_view_projection},
                {n.light_pos, &position},
                {n.light_color, &color},
                {n.camera_position, &camera},
                {n.light_direction, &direction},
                {n.light_radius, &radius},
                {n.half_hotspot_cone_angle_cos, &hotspot},
                {n.half_cone_angle_cos, &cone},
                {n.shadow_map_inv_size, &inv_size},
                {n.shadow_bias, &bias},
                {n.light_intensity, &intensity},
                {n.shadow_alpha, &alpha},
                {n.cookie_enabled, &cookie_on},
                {n.shadows_enabled, &shadows_enabled},
                {n.soft_shadows, &soft},
            }});
            const auto material = RenderMaterial<7>::from({{
                {n.depth_texture, GpuResourceBinding::texture(depth, nearest)},
                {n.color_texture, GpuResourceBinding::texture(diffuse, nearest)},
                {n.normal_texture, GpuResourceBinding::texture(normal, nearest)},
                {n.material_texture, GpuResourceBinding::texture(material_map, nearest)},
                {n.spot_shadow_texture,
                 GpuResourceBinding::texture(spot_shadow_renderer.cascade_texture(plan.cascade), nearest)},
                {n.cookie_texture, GpuResourceBinding::texture(cookie, cookie_sampler)},
                {n.properties, GpuResourceBinding::property_group(properties.values())},
            }});
            const DebugScope pass_scope = c.backend.begin_scope("SpotLight");
            // With a volume, its back faces are drawn under a reversed depth test; without one,
            // the quad is drawn with the pass's own state, cut to the reach box where there is
            // one.
            auto drawn = volume ? run_primary(*r.shaders.deferred_spot_light, target, volume->cone ? *cone_ : *sphere_,
                                              frame.viewport, material, c.uniform_buffer_cache, counters,
                                              back_faces_before_surfaces(*r.shaders.deferred_spot_light))
                                : run_primary(*r.shaders.deferred_spot_light, target, *r.quad, frame.viewport, material,
                                              c.uniform_buffer_cache, counters,
                                              limited_to(*r.shaders.deferred_spot_light, reach));
            if (!drawn) return drawn;
            // Counted after the draw has succeeded, so the statistics cover lights really drawn.
            stats.spot_lights_rendered += 1;
        } else if (const auto* point = std::get_if<PointLightSource>(&light.kind)) {
            if (plan.wants_shadows) {
                auto shadow = point_shadow_renderer.render(PointShadowRenderContext{
                    c.backend, c.scene.graph, c.observer.render_mask, c.elapsed_time, light.position,
                    plan.bounding_radius, c.geometry_cache, plan.cascade, c.shader_cache, c.texture_cache, r,
                    c.uniform_memory_allocator, c.dynamic_surface_cache, c.resource_hub});
                if (!shadow) return std::unexpected(std::move(shadow).error());
                counters += *shadow;
                if (shadow->shadowed)
                    stats.point_shadow_maps_rendered += 1;
                else
                    skipped();
            }
            const MaterialValue position(light.position), radius(plan.bounding_radius), bias(point->shadow_bias),
                alpha(plan.shadow_alpha), soft(c.settings.point_soft_shadows);
            const auto properties = PropertyGroup<11>::from({{
                {n.world_view_projection, &pass_matrix},
                {n.inv_view_proj, &inverse_view_projection},
                {n.light_color, &color},
                {n.light_pos, &position},
                {n.camera_position, &camera},
                {n.light_radius, &radius},
                {n.shadow_bias, &bias},
                {n.light_intensity, &intensity},
                {n.shadow_alpha, &alpha},
                {n.soft_shadows, &soft},
                {n.shadows_enabled, &shadows_enabled},
            }});
            const auto material = RenderMaterial<6>::from({{
                {n.depth_texture, GpuResourceBinding::texture(depth, nearest)},
                {n.color_texture, GpuResourceBinding::texture(diffuse, nearest)},
                {n.normal_texture, GpuResourceBinding::texture(normal, nearest)},
                {n.material_texture, GpuResourceBinding::texture(material_map, nearest)},
                {n.point_shadow_texture,
                 GpuResourceBinding::texture(point_shadow_renderer.cascade_texture(plan.cascade), nearest)},
                {n.properties, GpuResourceBinding::property_group(properties.values())},
            }});
            const DebugScope pass_scope = c.backend.begin_scope("PointLight");
            // A point light's volume can only be the sphere, so there is no choice of mesh as
            // there is for spots.
            auto drawn = volume ? run_primary(*r.shaders.deferred_point_light, target, *sphere_, frame.viewport,
                                              material, c.uniform_buffer_cache, counters,
                                              back_faces_before_surfaces(*r.shaders.deferred_point_light))
                                : run_primary(*r.shaders.deferred_point_light, target, *r.quad, frame.viewport,
                                              material, c.uniform_buffer_cache, counters,
                                              limited_to(*r.shaders.deferred_point_light, reach));
            if (!drawn) return drawn;
            stats.point_lights_rendered += 1;
        } else if (std::holds_alternative<DirectionalLightSource>(light.kind)) {
            // Called even when shadows are not wanted, because the cascade data it returns is also
            // what csm_data keeps.
            auto prepared = render_sun_shadows(c, light, plan.wants_shadows, result);
            if (!prepared) return std::unexpected(std::move(prepared).error());
            const ForwardCsmData csm = *prepared;
            // Covers both cases at once: shadows not wanted, and shadows wanted but skipped by the
            // renderer.
            if (!csm.shadows_enabled) skipped();
            const auto& cascades = csm_renderer.cascades();
            const MaterialValue view(observer.view_matrix),
                matrices(std::vector<glm::mat4>(csm.light_view_proj_matrices.begin(), csm.light_view_proj_matrices.end())),
                direction(plan.direction), bias(csm.shadow_bias), soft(csm.soft_shadows),
                distances(std::vector<float>(csm.cascade_distances.begin(), csm.cascade_distances.end()));
            const auto properties = PropertyGroup<12>::from({{
                {n.world_view_projection, &frame_matrix},
                {n.view_matrix, &view},
                {n.inv_view_proj, &inverse_view_projection},
                {n.light_view_proj_matrices, &matrices},
                {n.light_color, &color},
                {n.light_direction, &direction},
                {n.camera_position, &camera},
                {n.light_intensity, &intensity},
                {n.shadows_enabled, &shadows_enabled},
                {n.shadow_bias, &bias},
                {n.soft_shadows, &soft},
                {n.cascade_distances, &distances},
            }});
            const auto material = RenderMaterial<8>::from({{
                {n.depth_texture, GpuResourceBinding::texture(depth, nearest)},
                {n.color_texture, GpuResourceBinding::texture(diffuse, nearest)},
                {n.normal_texture, GpuResourceBinding::texture(normal, nearest)},
                {n.material_texture, GpuResourceBinding::texture(material_map, nearest)},
                {n.shadow_cascade0, GpuResourceBinding::texture(cascades[0].texture(), nearest)},
                {n.shadow_cascade1, GpuResourceBinding::texture(cascades[1].texture(), nearest)},
                {n.shadow_cascade2, GpuResourceBinding::texture(cascades[2].texture(), nearest)},
                {n.properties, GpuResourceBinding::property_group(properties.values())},
            }});
            const DebugScope pass_scope = c.backend.begin_scope("DirectionalLight");
            // Drawn over the whole viewport without a box, since a directional light reaches every
            // pixel.
            auto drawn = run_primary(*r.shaders.deferred_directional_light, target, *r.quad, frame.viewport,
                                     material, c.uniform_buffer_cache, counters);
            if (!drawn) return drawn;
            stats.directional_lights_rendered += 1;
            // Stored after a successful draw; with several directional lights the last one drawn
            // replaces the earlier ones.
            csm_data = csm;
        }
    }

    // Scatter is drawn for hidden lights too: the air in front of a wall
    // can glow although the light behind it is out of sight.
    if (c.settings.light_scatter_enabled && light.scatter_enabled) {
        auto scatter = render_scatter(c, frame, light);
        if (!scatter) return std::unexpected(std::move(scatter).error());
        counters += *scatter;
    }
    return {};
}

// Renders the cascades if wanted and gathers their matrices, distances and shadow settings into
// one value. The caller must test shadows_enabled before relying on the matrices, which are filled
// in either way.
GraphicsResult<ForwardCsmData> DeferredLightRenderer::render_sun_shadows(const DeferredLightingContext& c,
                                                                         const LightSource& light, bool wants_shadows,
                                                                         DeferredLightingResult& result) {
    bool shadowed = wants_shadows;
    if (wants_shadows) {
        auto shadow = csm_renderer.render(CsmRenderContext{
            c.backend, c.scene.graph, light, c.observer, c.geometry_cache, c.shader_cache, c.texture_cache,
            c.renderer_resources, c.uniform_memory_allocator, c.dynamic_surface_cache, c.resource_hub,
            glm::vec2(float(c.gbuffer.width()), float(c.gbuffer.height())), c.elapsed_time});
        if (!shadow) return std::unexpected(std::move(shadow).error());
        result.counters += *shadow;
        if (shadow->shadowed)
            result.lighting.csm_rendered += 1;
        else
            shadowed = false;
    }
    const auto& cascades = csm_renderer.cascades();
    ForwardCsmData csm;
    // Read after the render call above, so that a fresh render's matrices are picked up. Without
    // one, the cascades still hold whatever they held before, and shadows_enabled is false.
    for (std::size_t i = 0; i < 3; ++i) {
        csm.light_view_proj_matrices[i] = cascades[i].view_proj_matrix;
        csm.cascade_distances[i] = cascades[i].z_far;
    }
    if (const auto* directional = std::get_if<DirectionalLightSource>(&light.kind))
        csm.shadow_bias = directional->csm_options.shadow_bias;
    csm.shadows_enabled = shadowed;
    csm.soft_shadows = c.settings.csm_soft_shadows;
    return csm;
}

// Adds the glow of one point or spot light in two draws: the first marks its volume, the second
// runs the volumetric shader over the full-screen quad. The lighting inputs are converted to view
// space, unlike those of render_light's passes. The counters are local, so the caller adds them
// only on success.
GraphicsResult<PassCounters> DeferredLightRenderer::render_scatter(const DeferredLightingContext& c,
                                                                   const LightFrame& frame, const LightSource& light) {
    const DebugScope scope = c.backend.begin_scope("LightVolume");
    const LightNames& n = names();
    const RendererResources& r = c.renderer_resources;
    const ObserverInfo& observer = c.observer.position;
    BackendFrameBuffer& target = *c.frame_buffer;
    PassCounters counters;

    glm::vec4 view_position = observer.view_matrix * glm::vec4(light.position, 1.0f);
    if (view_position.w != 0.0f) view_position /= view_position.w;
    const glm::vec4 linear = linear_light_color(light.color);

    glm::mat4 volume_world;
    BackendGeometryBuffer* volume = nullptr;
    const RenderPassContainer* volumetric = nullptr;
    float cone_half_angle = 0.0f;
    if (const auto* point = std::get_if<PointLightSource>(&light.kind)) {
        // Five per cent larger than the radius, so the mesh's flat faces cut less into the sphere
        // the shader works with.
        volume_world = glm::translate(glm::mat4(1.0f), light.position) *
                       glm::scale(glm::mat4(1.0f), glm::vec3(point->radius * 1.05f));
        volume = scatter_sphere_.get();
        volumetric = r.shaders.point_volumetric.get();
    } else if (const auto* spot = std::get_if<SpotLightSource>(&light.kind)) {
        cone_half_angle = spot->full_cone_angle / 2.0f;
        // One degree is added to the half angle as a margin: a 60-degree cone of length 10 gets
        // tan(31 degrees) x 10, about 6.01, instead of 5.77. It is used as the scale undoubled,
        // unlike in light_pass_volume, because the scatter cone is a different mesh.
        const float across = std::tan(cone_half_angle + 0.017453292f) * spot->distance;
        // The scale is left out of the rotation because the distances below already give the size.
        const glm::mat4 rotation = glm::mat4(glm::mat3(c.scene.graph.global_transform_no_scale(light.handle)));
        volume_world = glm::translate(glm::mat4(1.0f), light.position) * rotation *
                       glm::scale(glm::mat4(1.0f), glm::vec3(across, spot->distance, across));
        volume = scatter_cone_.get();
        volumetric = r.shaders.spot_volumetric.get();
    } else {
        // Directional lights leave here with zero counters, before the stencil is cleared.
        return counters;
    }

    // Clears the stencil alone, keeping colour and depth. Marks left by render_light or by the
    // previous light's scatter would otherwise mix with this light's.
    target.clear(frame.viewport, std::nullopt, std::nullopt, 0);
    {
        const MaterialValue wvp(observer.view_projection() * volume_world);
        const auto properties = PropertyGroup<1>::from({{{n.world_view_projection, &wvp}}});
        const auto material = RenderMaterial<1>::from({{
            {n.properties, GpuResourceBinding::property_group(properties.values())},
        }});
        auto marked = run_primary(*r.shaders.volume_marker_volume, target, *volume, frame.viewport, material,
                                  c.uniform_buffer_cache, counters);
        if (!marked) return std::unexpected(std::move(marked).error());
    }

    // Position and inverse projection are both in view space, so the eye is the origin for the
    // shader. The colour loses its alpha here.
    const MaterialValue frame_matrix(frame.frame_matrix), inverse_projection(frame.inverse_projection),
        position{glm::vec3(view_position)}, color{glm::vec3(linear)}, scatter(light.scatter),
        intensity(light.intensity);
    const auto depth = GpuResourceBinding::texture(c.gbuffer.depth_texture(), r.nearest_clamp_sampler);
    GraphicsResult<void> drawn;
    if (const auto* point = std::get_if<PointLightSource>(&light.kind)) {
        const MaterialValue radius(point->radius);
        const auto properties = PropertyGroup<7>::from({{
            {n.world_view_projection, &frame_matrix},
            {n.inv_proj, &inverse_projection},
            {n.light_position, &position},
            {n.light_color, &color},
            {n.scatter_factor, &scatter},
            {n.intensity, &intensity},
            {n.light_radius, &radius},
        }});
        const auto material = RenderMaterial<2>::from({{
            {n.depth_sampler, depth},
            {n.properties, GpuResourceBinding::property_group(properties.values())},
        }});
        drawn = run_primary(*volumetric, target, *r.quad, frame.viewport, material, c.uniform_buffer_cache, counters);
    } else {
        // The light shines along its negated up vector. The zero w keeps the view's translation
        // out of a direction, and with an affine view it stays zero, so the division below is
        // skipped.
        glm::vec4 axis = observer.view_matrix * glm::vec4(-normalized_or(light.up_vector, glm::vec3(0, 0, 1)), 0.0f);
        if (axis.w != 0.0f) axis /= axis.w;
        // The cosine is of the true half angle, without the mesh's extra degree: a 60-degree cone
        // gives cos(30 degrees) = 0.866. The marked volume is thus a little wider than the cone
        // the shader lights.
        const MaterialValue direction{glm::vec3(axis)}, cone(std::cos(cone_half_angle));
        const auto properties = PropertyGroup<8>::from({{
            {n.world_view_projection, &frame_matrix},
            {n.inv_proj, &inverse_projection},
            {n.light_position, &position},
            {n.light_direction, &direction},
            {n.light_color, &color},
            {n.scatter_factor, &scatter},
            {n.intensity, &intensity},
            {n.cone_angle_cos, &cone},
        }});
        const auto material = RenderMaterial<2>::from({{
            {n.depth_sampler, depth},
            {n.properties, GpuResourceBinding::property_group(properties.values())},
        }});
        drawn = run_primary(*volumetric, target, *r.quad, frame.viewport, material, c.uniform_buffer_cache, counters);
    }
    // Both branches store their result in the same variable, so this one check serves point and
    // spot lights.
    if (!drawn) return std::unexpected(std::move(drawn).error());
    return counters;
}

}  // namespace quarn
