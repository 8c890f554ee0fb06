/*
 * Turns the scene graph into the list of views to render: one observer for each enabled camera and
 * six, one per cube face, for a reflection probe still waiting for its update.
 * ObserversCollection::from_scene walks the node pool and hands each node to a helper that fills
 * in matrices, clip planes, frustum, viewport and render mask. Both helpers set the view and
 * projection matrices before asking for the frustum, which is derived from their product.
 * Collecting also changes the scene, because a probe is marked updated as soon as its faces are
 * queued.
 */
#include "engine/renderer/observer.hpp"

#include <cmath>
#include <limits>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>

#include "engine/scene/probe.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/texture/texture.hpp"

namespace quarn {

namespace {

constexpr float kSeparation = 1.1920929e-6f;

// Converting a float outside the target range to an integer is undefined in C++, so the limits are
// tested first. 2147483647 has no exact float and rounds up to 2147483648, hence >= catches the
// first value that no longer fits.
std::int32_t saturate_i32(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(v);
}

// Viewport fractions refer to the camera's own render target when that is a loaded rectangle
// texture; in every other case they refer to the frame.
glm::vec2 camera_target_size(const Camera& camera, glm::vec2 frame_size) {
    if (const auto& target = camera.render_target(); target && target->is_ok())
        if (auto texture = target->data(); texture && texture->kind().type() == TextureKind::Type::Rectangle)
            return {float(texture->kind().width()), float(texture->kind().height())};
    return frame_size;
}

Observer camera_observer(PoolHandle<Node> handle, const Camera& camera, glm::vec2 frame_size) {
    Observer o;
    o.handle = handle;
    o.render_target = camera.render_target();
    o.position.view_matrix = camera.view_matrix();
    o.position.projection_matrix = camera.projection_matrix();
    o.position.observer_position = camera.base.global_position();
    o.position.z_near = camera.z_near();
    o.position.z_far = camera.z_far();
    o.frustum = observer_frustum(o.position.view_projection());
    o.viewport = camera_viewport(camera.viewport(), camera_target_size(camera, frame_size));
    o.render_mask = *camera.base.render_mask();
    o.projection = camera.projection();
    o.environment_map = camera.environment();
    return o;
}

void add_probe_faces(std::vector<Observer>& out, PoolHandle<Node> handle, const ReflectionProbe& probe) {
    const float r = float(probe.resolution());
    // Sorted, so planes entered in reverse order still work.
    const float near = std::min(*probe.z_near, *probe.z_far);
    float far = std::max(*probe.z_near, *probe.z_far);
    if (far - near < kSeparation) far += kSeparation;
    // A quarter turn in radians: with a square aspect, six such views meet edge to edge around the
    // probe.
    const float fov = 1.5707964f;
    const glm::mat4 projection = glm::perspectiveRH_NO(fov, std::max(r / r, kSeparation), near, far);
    const glm::vec3 position = probe.capture_position();
    for (const CubeFaceView& face : cube_face_views()) {
        Observer o;
        o.handle = handle;
        o.render_target = probe.render_target();
        o.position.view_matrix = glm::lookAtRH(position, position + face.direction, face.up);
        o.position.projection_matrix = projection;
        o.position.observer_position = position;
        o.position.z_near = near;
        o.position.z_far = far;
        o.frustum = observer_frustum(o.position.view_projection());
        o.viewport = Rect{0, 0, saturate_i32(r), saturate_i32(r)};
        o.render_mask = *probe.base.render_mask();
        o.projection = PerspectiveProjection{fov, near, far};
        o.reflection_probe_data =
            ReflectionProbeData{face.face, *probe.environment_lighting_source, *probe.ambient_lighting_color};
        out.push_back(std::move(o));
    }
}

}  // namespace

// The up vectors follow the cube map face orientation, hence -Y on the side faces. The two
// vertical faces need a Z axis, since lookAt breaks down when up is parallel to the direction.
const std::array<CubeFaceView, 6>& cube_face_views() {
    static const std::array<CubeFaceView, 6> views{{
        {CubeFace::PositiveX, {1, 0, 0}, {0, -1, 0}},
        {CubeFace::NegativeX, {-1, 0, 0}, {0, -1, 0}},
        {CubeFace::PositiveY, {0, 1, 0}, {0, 0, 1}},
        {CubeFace::NegativeY, {0, -1, 0}, {0, 0, -1}},
        {CubeFace::PositiveZ, {0, 0, 1}, {0, -1, 0}},
        {CubeFace::NegativeZ, {0, 0, -1}, {0, -1, 0}},
    }};
    return views;
}

// Truncates to whole pixels: half of a 1921 pixel width gives 960. Width and height are kept at 1
// or more, so a zero or NaN size still yields one pixel, while the position may be negative.
Rect camera_viewport(const ViewportRect& fractions, glm::vec2 target_size) {
    return Rect{saturate_i32(std::trunc(fractions.position.x * target_size.x)),
                saturate_i32(std::trunc(fractions.position.y * target_size.y)),
                std::max(saturate_i32(std::trunc(fractions.size.x * target_size.x)), 1),
                std::max(saturate_i32(std::trunc(fractions.size.y * target_size.y)), 1)};
}

ViewFrustum observer_frustum(const glm::mat4& view_projection) {
    if (auto frustum = ViewFrustum::from_view_projection_matrix(view_projection)) return *frustum;
    glm::mat4 fallback(0.0f);
    fallback[0][0] = 1.0f;
    fallback[1][1] = 1.0f;
    fallback[2][2] = -1.0000196f;
    fallback[2][3] = -1.0f;
    fallback[3][2] = -0.020000195f;
    return *ViewFrustum::from_view_projection_matrix(fallback);
}

ObserversCollection ObserversCollection::from_scene(Scene& scene, glm::vec2 frame_size) {
    ObserversCollection out;
    for (auto [handle, node] : scene.graph.pool_mut().pairs()) {
        // Comes before the probe's flag is touched, so a disabled probe stays pending until it is
        // enabled.
        if (!node.base().is_globally_enabled()) continue;
        if (const Camera* camera = node.cast<Camera>()) {
            if (camera->is_enabled()) out.cameras.push_back(camera_observer(handle, *camera, frame_size));
        } else if (ReflectionProbe* probe = node.cast<ReflectionProbe>()) {
            if (probe->updated()) continue;
            add_probe_faces(out.reflection_probes, handle, *probe);
            // Set when the faces are queued, not once they are drawn; later collections skip the
            // probe until the flag is cleared.
            probe->set_updated(true);
        }
    }
    return out;
}

}  // namespace quarn
