#pragma once
// The views a scene is drawn from in one frame: every enabled camera, and
// the six cube faces of every reflection probe that is due for capture.
// Rebuilt every frame, never stored.
#include <cstdint>
#include <optional>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include "engine/renderer/render_collect.hpp"
#include "engine/scene/camera.hpp"
#include "engine/scene/environment_lighting_source.hpp"
#include "foundation/graphics/frame_buffer.hpp"
#include "foundation/math/color.hpp"
#include "foundation/math/view_frustum.hpp"

namespace quarn {

class Scene;
class TextureAsset;

struct ReflectionProbeData {
    CubeFace cube_face = CubeFace::PositiveX;
    EnvironmentLightingSource environment_lighting_source = EnvironmentLightingSource::SkyBox;
    Color ambient_lighting_color;
};

struct Observer {
    PoolHandle<Node> handle;
    // A camera's target texture, or the probe's cube.
    std::optional<ResourceHandle<TextureAsset>> render_target;
    ObserverInfo position;
    ViewFrustum frustum;
    // Pixels of the target.
    Rect viewport;
    BitMask render_mask = BitMask::all();
    Projection projection{PerspectiveProjection{}};
    std::optional<ResourceHandle<TextureAsset>> environment_map;
    // Absent for cameras, whose scene's lighting source and ambient colour
    // apply.
    std::optional<ReflectionProbeData> reflection_probe_data;
};

struct ObserversCollection {
    // Graph order.
    std::vector<Observer> cameras;
    // Graph order, six faces a probe in face order.
    std::vector<Observer> reflection_probes;

    // Takes every globally enabled camera that is enabled, and every
    // globally enabled probe not yet rendered, whose flag it then sets.
    // frame_size: the scene's frame in pixels, each side at least 1.
    static ObserversCollection from_scene(Scene& scene, glm::vec2 frame_size);
};

// The camera's fractions of a target of that size in whole pixels: origin
// truncated, sides truncated and at least 1; saturating, NaN as 0.
Rect camera_viewport(const ViewportRect& fractions, glm::vec2 target_size);
// The frustum of the matrix, or of a fixed perspective (90 degrees, aspect
// 1, near 0.01, far about 1024) when the matrix gives none.
ViewFrustum observer_frustum(const glm::mat4& view_projection);
// Direction and up vector of each cube face's view, in CubeFace order.
struct CubeFaceView {
    CubeFace face;
    glm::vec3 direction;
    glm::vec3 up;
};
const std::array<CubeFaceView, 6>& cube_face_views();

}  // namespace quarn
