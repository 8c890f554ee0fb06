/*
 * Renders a directional light's shadow by cutting the observer's view into three distance slices
 * and fitting a light camera around each. For each slice, render builds a projection, turns it
 * into a frustum, bounds its corners in light space, then collects and draws the bundles seen from
 * there. The matrix and far distance are stored beside the depth map for later readers. The
 * cascades persist between frames, which lets an empty map that is already clear be skipped.
 */
#include "engine/renderer/shadow/csm_renderer.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/geometric.hpp>

#include "engine/renderer/light_source.hpp"
#include "engine/renderer/observer.hpp"
#include "engine/renderer/render_pass.hpp"

namespace quarn {

namespace {

// A vector too short to normalize, or one with a NaN length, fails the comparison and yields the
// fallback.
glm::vec3 direction_or(glm::vec3 v, glm::vec3 fallback) {
    const float length = glm::length(v);
    return length > FLT_EPSILON ? v / length : fallback;
}

// The first test accepts equal infinities; the second is needed because an infinite difference
// would pass the relative test. The absolute tolerance serves values near zero, the relative one
// large values: around 100 it is about 0.000012.
bool nearly_equal(float a, float b) {
    if (a == b) return true;
    if (std::isinf(a) || std::isinf(b)) return false;
    const float diff = std::abs(a - b);
    return diff <= FLT_EPSILON || diff <= std::max(std::abs(a), std::abs(b)) * FLT_EPSILON;
}

// The observer's projection cut down to one slice of distances.
glm::mat4 slice_projection(const Projection& projection, float near, float far, float aspect,
                           glm::vec2 frame_size) {
    // Keeps the observer's vertical size and replaces only the depth range.
    if (const auto* ortho = std::get_if<OrthographicProjection>(&projection))
        return OrthographicProjection{near, far, ortho->vertical_size}.matrix(frame_size);
    const float n = std::min(near, far);
    float f = std::max(near, far);
    // A perspective matrix divides by f - n, so a slice that is too thin is stretched.
    if (f - n < CAMERA_SEPARATION) f += CAMERA_SEPARATION;
    return glm::perspectiveRH_NO(std::get<PerspectiveProjection>(projection).fov, aspect, n, f);
}

struct LightCamera {
    glm::vec3 eye;
    glm::mat4 view;
    glm::mat4 projection;
};

// An orthographic camera that looks along -up at the slice, its box the
// slice's exact light-space bounds with the depth range widened for
// casters outside the slice. Nothing when the box is empty.
std::optional<LightCamera> fit_light_camera(const ViewFrustum& slice, glm::vec3 up, glm::vec3 look) {
    const glm::vec3 center = slice.center();
    // With up at unit length, the eye lies one unit from the slice's center, which therefore has
    // view z = 1.
    const glm::vec3 eye = center - up;
    const glm::mat4 view = glm::lookAtLH(eye, center, look);
    // Starts inverted, so the first corner sets both bounds.
    glm::vec3 lo(FLT_MAX), hi(-FLT_MAX);
    for (const glm::vec3& corner : slice.corners()) {
        const glm::vec3 p(view * glm::vec4(corner, 1.0f));
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    // Written as a negation so that NaN bounds are refused as well. A flat box would make the
    // projection divide by zero.
    if (!(hi.x > lo.x && hi.y > lo.y && hi.z > lo.z)) return std::nullopt;
    // Pushes both ends outward whatever their sign: -49 and 51 become -490 and 510.
    const float z_min = lo.z < 0.0f ? lo.z * 10.0f : lo.z / 10.0f;
    const float z_max = hi.z < 0.0f ? hi.z / 10.0f : hi.z * 10.0f;
    // View z grows along up, but a right-handed projection looks toward smaller z. With -490 and
    // 510, depth runs from view z 490 down to -510, so it increases along -up. Changing the
    // handedness of only one of the two matrices reverses that.
    const glm::mat4 projection = glm::orthoRH_NO(lo.x, hi.x, lo.y, hi.y, z_min, z_max);
    if (!is_finite_matrix(projection * view)) return std::nullopt;
    return LightCamera{eye, view, projection};
}

}  // namespace

GraphicsResult<CsmRenderer> CsmRenderer::create(GraphicsBackend& backend, std::uint64_t size,
                                                ShadowMapPrecision precision) {
    CsmRenderer renderer;
    renderer.size_ = size;
    renderer.precision_ = precision;
    for (auto& cascade : renderer.cascades_) {
        // All three cascades use the edge for index 0 and so have equal maps. They start with
        // known_empty false, which forces a clear on first use.
        auto frame_buffer = make_depth_only_target(backend, "CsmCascadeTexture", precision, shadow_cascade_edge(size, 0));
        if (!frame_buffer) return std::unexpected(std::move(frame_buffer).error());
        cascade.frame_buffer = std::move(*frame_buffer);
    }
    return renderer;
}

GraphicsResult<ShadowPassCounters> CsmRenderer::render(const CsmRenderContext& context) {
    const DebugScope scope = context.backend.begin_scope("CascadedShadowMap");
    const auto* directional = std::get_if<DirectionalLightSource>(&context.light.kind);
    if (!directional) return ShadowPassCounters{};

    const glm::vec3 up = direction_or(context.light.up_vector, {0, 1, 0});
    const glm::vec3 look = direction_or(context.light.look_vector, {0, 0, 1});
    // The look-at has no side axis then.
    if (!(glm::length(glm::cross(look, up)) > FLT_EPSILON)) return ShadowPassCounters{};

    const ObserverInfo& observer = context.observer.position;
    const glm::vec3 far_planes = directional->csm_options.split_options.cascade_far_planes(observer.z_far);
    // Four bounds make three slices: slice i runs from z[i] to z[i + 1], so neighbours share a
    // bound.
    const float z[4] = {observer.z_near, far_planes[0], far_planes[1], far_planes[2]};
    const float ratio = context.frame_size.x / context.frame_size.y;
    // A frame of 0 by 0 gives NaN, which no comparison catches, hence the separate test.
    const float aspect = std::isnan(ratio) || ratio < CAMERA_SEPARATION ? CAMERA_SEPARATION : ratio;
    const ShadowPassSources sources{context.backend,          context.graph,
                                    context.observer.render_mask, context.elapsed_time,
                                    context.geometry_cache,   context.shader_cache,
                                    context.texture_cache,    context.renderer_resources,
                                    context.uniform_memory_allocator, context.dynamic_surface_cache,
                                    problems_};
    // Clamped before the cast, so a huge edge cannot turn negative.
    const std::int32_t edge = std::int32_t(std::min<std::uint32_t>(shadow_cascade_edge(size_, 0), INT32_MAX));
    const Rect viewport{0, 0, edge, edge};

    ShadowPassCounters total;
    total.shadowed = true;
    for (std::size_t i = 0; i < cascades_.size(); ++i) {
        const DebugScope cascade_scope = context.backend.begin_scope("Cascade " + std::to_string(i));
        const float near = z[i];
        float far = z[i + 1];
        // Keeps the slice from having no depth; the adjusted value is also the one stored in the
        // cascade.
        if (nearly_equal(far, near)) far += near * (2.0f * FLT_EPSILON);

        const glm::mat4 slice = slice_projection(context.observer.projection, near, far, aspect, context.frame_size);
        const std::optional<LightCamera> camera =
            fit_light_camera(observer_frustum(slice * observer.view_matrix), up, look);
        if (!camera) {
            total.shadowed = false;
            continue;
        }
        CsmCascade& cascade = cascades_[i];
        // Updated even when the map is not redrawn below, since the slice moves with the observer.
        cascade.view_proj_matrix = camera->projection * camera->view;
        cascade.z_far = far;

        ObserverInfo light_view;
        light_view.view_matrix = camera->view;
        light_view.projection_matrix = camera->projection;
        light_view.observer_position = camera->eye;
        // These are distances along the observer's view, not the depth range of the light's box.
        light_view.z_near = near;
        light_view.z_far = far;
        // Only what lies in the cascade's box is collected; a cascade with
        // nothing in it that is still clear from an earlier frame is left
        // as it is.
        const RenderDataBundleStorage storage =
            collect_shadow_bundles(sources, light_view, render_pass_names().directional_shadow);
        const bool empty = storage.bundles().empty();
        // With casters in one frame and none in the next two, the map is drawn, then cleared, then
        // left alone.
        if (empty && cascade.known_empty) continue;
        clear_shadow_depth(*cascade.frame_buffer, viewport);
        // Reset before drawing, so that an error return cannot leave a partly drawn map marked as
        // empty.
        cascade.known_empty = false;
        auto drawn = draw_shadow_bundles(sources, storage, *cascade.frame_buffer, viewport,
                                         render_pass_names().directional_shadow, glm::vec3(0.0f));
        if (!drawn) return std::unexpected(std::move(drawn).error());
        total += *drawn;
        cascade.known_empty = empty;
    }
    return total;
}

}  // namespace quarn
