/*
 * Builds three cube maps of falling edge and, for one light at a time, fills one of them with six
 * 90-degree views of the scene. Creation pairs each colour cube with a single flat depth texture,
 * and rendering attaches the cube's faces to that frame buffer in turn. For each face it clears,
 * aims a camera and hands over to draw_shadow_pass, which collects the scene afresh for that
 * camera. The counters of the six passes are summed, and the first failing pass ends the render.
 */
#include "engine/renderer/shadow/point_shadow_renderer.hpp"

#include <algorithm>
#include <string>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/gtc/constants.hpp>

#include "engine/renderer/observer.hpp"
#include "engine/renderer/render_pass.hpp"
#include "foundation/log/fatal.hpp"
#include "graphics_gl/frame_buffer.hpp"

namespace quarn {

namespace {

constexpr std::string_view kFaceNames[] = {"PositiveX", "NegativeX", "PositiveY",
                                           "NegativeY", "PositiveZ", "NegativeZ"};

}  // namespace

GraphicsResult<PointShadowMapRenderer> PointShadowMapRenderer::create(GraphicsBackend& backend, std::uint64_t size,
                                                                      ShadowMapPrecision precision) {
    // The cube must stay colour attachment 0, because cascade_texture reads it back from there.
    auto make_cascade = [&](std::uint32_t edge) -> GraphicsResult<std::shared_ptr<BackendFrameBuffer>> {
        auto depth = backend.create_2d_render_target("PointShadowMapDepthTexture", shadow_map_format(precision),
                                                     edge, edge);
        if (!depth) return std::unexpected(std::move(depth).error());
        auto cube = backend.create_texture(TextureSpec{"PointLightShadowCubeMap", TextureShape::cube(edge),
                                                       GpuPixelFormat::R16F, 1, 0, 1000, std::nullopt});
        if (!cube) return std::unexpected(std::move(cube).error());
        return backend.create_frame_buffer(FrameAttachment{AttachmentRole::Depth, std::move(*depth), 0},
                                           {FrameAttachment{AttachmentRole::Color, std::move(*cube), 0}});
    };
    PointShadowMapRenderer renderer;
    renderer.size_ = size;
    renderer.precision_ = precision;
    // A size of 1024 gives edges 1024, 512 and 256. A failure returns the backend's error and
    // drops the partly filled renderer.
    for (std::size_t i = 0; i < renderer.cascades_.size(); ++i) {
        auto frame_buffer = make_cascade(shadow_cascade_edge(size, i));
        if (!frame_buffer) return std::unexpected(std::move(frame_buffer).error());
        renderer.cascades_[i] = std::move(*frame_buffer);
    }
    return renderer;
}

GraphicsResult<ShadowPassCounters> PointShadowMapRenderer::render(const PointShadowRenderContext& context) {
    const DebugScope scope = context.backend.begin_scope("PointShadowMap");
    if (context.cascade >= cascades_.size())
        invariant_failed("point shadow map: the cascade index must be below 3, got {}", context.cascade);
    const float r = context.z_far;
    // Returns before any clear, so the cube still holds what was drawn into it last.
    if (!usable_shadow_far_distance(r)) return ShadowPassCounters{};

    BackendFrameBuffer& target = *cascades_[context.cascade];
    // The 8-bit colour clear cannot hold a distance.
    auto* gl_target = dynamic_cast<quarn_gl::GlFrameBuffer*>(&target);
    if (!gl_target)
        invariant_failed("point shadow cube-map clear: the frame buffer is not an OpenGL frame buffer, and only "
                         "the OpenGL back end has the float colour clear");

    // Derived from size_ the same way as in create, so the viewport covers the whole face. The cap
    // keeps the conversion to a signed edge from overflowing.
    const std::int32_t e = std::int32_t(std::min<std::uint32_t>(shadow_cascade_edge(size_, context.cascade), INT32_MAX));
    const Rect viewport{0, 0, e, e};
    // A right-angle field of view at aspect 1 covers exactly one cube face, so the six views meet
    // without gaps or overlap.
    const glm::mat4 projection = glm::perspectiveRH_NO(glm::half_pi<float>(), 1.0f, kShadowCameraNear, r);
    // Farther than any face can store: an empty direction never shadows.
    const float c = r + 1.0f;
    const ShadowPassSources sources{context.backend,          context.graph,
                                    context.render_mask,      context.elapsed_time,
                                    context.geometry_cache,   context.shader_cache,
                                    context.texture_cache,    context.renderer_resources,
                                    context.uniform_memory_allocator, context.dynamic_surface_cache,
                                    problems_};
    ShadowPassCounters total;
    // Set before drawing: a light that reaches no surface still counts as shadowed, since the
    // cleared cube is a valid result.
    total.shadowed = true;
    for (const CubeFaceView& face : cube_face_views()) {
        const DebugScope face_scope =
            context.backend.begin_scope("Face " + std::string(kFaceNames[std::size_t(face.face)]));
        // The face is attached first because both clears and the draw act on whichever face the
        // target currently holds.
        target.set_cubemap_face(0, face.face, 0);
        // The six faces share one depth texture, so depth left by the previous face would hide
        // surfaces of this one.
        clear_shadow_depth(target, viewport);
        gl_target->clear_color_f32(e, e, {c, c, c, c});

        ObserverInfo camera;
        camera.view_matrix = glm::lookAtRH(context.light_position, context.light_position + face.direction, face.up);
        camera.projection_matrix = projection;
        camera.observer_position = context.light_position;
        camera.z_near = kShadowCameraNear;
        camera.z_far = r;
        auto drawn = draw_shadow_pass(sources, target, viewport, camera, render_pass_names().point_shadow,
                                      context.light_position);
        // Faces finished before the failure keep their new contents, and the caller gets the error
        // instead of partial counters.
        if (!drawn) return std::unexpected(std::move(drawn).error());
        total += *drawn;
    }
    return total;
}

}  // namespace quarn
