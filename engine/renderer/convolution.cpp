/*
 * Fills cube maps by drawing a cube into a frame buffer, face by face, while a shader samples the
 * source texture. Both classes share this path: create makes the target with cube_target, render
 * hands each level to draw_faces, and cube_map gives out the texture behind the colour attachment.
 * The specular map repeats the six draws per mip level with rising roughness; the irradiance map
 * does them once at a fixed side. Objects must come from create, since a default-constructed one
 * has no frame buffer.
 */
#include "engine/renderer/convolution.hpp"

#include <cmath>

#include <glm/ext/matrix_transform.hpp>

#include "engine/renderer/cache/uniform.hpp"
#include "engine/renderer/observer.hpp"
#include "engine/renderer/renderer_resources.hpp"
#include "foundation/log/fatal.hpp"

namespace quarn {

namespace {

// A perspective projection with a 90 degree field of view: the two ones are 1 / tan(45 degrees),
// so the six square faces meet edge to edge without gap or overlap. Depth runs from -1 at near to
// 1 at far: for z = -0.0125, clip z is about -0.0125 and w is 0.0125, which gives -1.
glm::mat4 face_projection() {
    constexpr float near = 0.0125f, far = 32.0f;
    // Starts from zeros rather than the identity because m[3][3] has to stay 0 for w to equal -z.
    glm::mat4 m(0.0f);
    m[0][0] = 1.0f;
    m[1][1] = 1.0f;
    m[2][2] = (far + near) / (near - far);
    m[3][2] = 2.0f * far * near / (near - far);
    m[2][3] = -1.0f;
    return m;
}

// Right-handed, from the origin.
glm::mat4 face_view_projection(const CubeFaceView& view) {
    return face_projection() * glm::lookAtRH(glm::vec3(0.0f), view.direction, view.up);
}

// The cube map becomes the only colour attachment, at index 0, which both draw_faces and
// first_color count on.
GraphicsResult<std::shared_ptr<BackendFrameBuffer>> cube_target(GraphicsBackend& backend, std::string name,
                                                               std::uint32_t size, std::uint32_t mip_count) {
    auto cube = backend.create_texture(
        TextureSpec{std::move(name), TextureShape::cube(size), GpuPixelFormat::RGB8, mip_count, 0, mip_count, std::nullopt});
    if (!cube) return std::unexpected(std::move(cube).error());
    return backend.create_frame_buffer(std::nullopt, {FrameAttachment{AttachmentRole::Color, std::move(*cube)}});
}

const std::shared_ptr<BackendTexture>& first_color(const BackendFrameBuffer& frame_buffer) {
    const auto colors = frame_buffer.color_attachments();
    if (colors.empty())
        invariant_failed("index out of range: a convolution frame buffer has no colour attachment "
                         "(engine/renderer/convolution.cpp)");
    return colors[0].texture;
}

// The six faces of one level, each cleared to white and then drawn whole.
GraphicsResult<PassCounters> draw_faces(BackendFrameBuffer& frame_buffer, const RenderPassContainer& shader,
                                        std::uint32_t level, std::uint32_t side,
                                        const std::shared_ptr<BackendTexture>& source,
                                        float roughness, UniformBufferCache& uniform_buffer_cache,
                                        const RendererResources& renderer_resources) {
    static const InternedString environment_name("environmentMap");
    static const InternedString properties_name("properties");
    static const InternedString matrix_name("worldViewProjection");
    static const InternedString roughness_name("roughness");
    const Rect viewport{0, 0, std::int32_t(side), std::int32_t(side)};
    const MaterialValue roughness_value(roughness);
    PassCounters counters;
    for (const CubeFaceView& face : cube_face_views()) {
        // Has to come before the clear and the draw, which would otherwise hit the face or level
        // selected last.
        frame_buffer.set_cubemap_face(0, face.face, level);
        frame_buffer.clear(viewport, Rgba8{255, 255, 255, 255}, std::nullopt, std::nullopt);
        // The property group holds only the address of this value, so it must live until run_pass
        // has returned.
        const MaterialValue matrix(face_view_projection(face));
        // The irradiance shader declares no roughness and leaves it unread.
        const auto properties = PropertyGroup<2>::from({{{matrix_name, &matrix}, {roughness_name, &roughness_value}}});
        const auto material = RenderMaterial<2>::from({{
            {environment_name, GpuResourceBinding::texture(source, renderer_resources.linear_clamp_sampler)},
            {properties_name, GpuResourceBinding::property_group(properties.values())},
        }});
        auto drawn = shader.run_pass(render_pass_names().primary, frame_buffer, *renderer_resources.cube, viewport,
                                     material, uniform_buffer_cache, DrawRange{DrawRange::All{}}, std::nullopt);
        if (!drawn) return std::unexpected(std::move(drawn).error());
        counters += PassCounters{1, drawn->triangles};
    }
    return counters;
}

}  // namespace

// Spreads the levels evenly from 0 to 1: with 8 levels, level 0 gives 0, level 3 gives 3/7, about
// 0.43, and level 7 gives 1.
float EnvironmentMapSpecularConvolution::level_roughness(std::uint32_t level, std::uint32_t mip_count) {
    // A single level would be 0 / 0, a NaN the shader cannot sample with.
    return mip_count <= 1 ? 0.0f : float(level) / float(mip_count - 1);
}

GraphicsResult<EnvironmentMapSpecularConvolution> EnvironmentMapSpecularConvolution::create(GraphicsBackend& backend,
                                                                                          std::uint32_t size) {
    // Enough levels to halve the side down to 1: 512 gives 9 + 1 = 10 levels, and 300 gives 8 + 1
    // = 9, with sides 300, 150, 75, 37, 18, 9, 4, 2 and 1. Zero is handled apart because log2(0)
    // is minus infinity, which has no valid conversion to an integer.
    const std::uint32_t mip_count = size == 0 ? 1 : std::uint32_t(std::floor(std::log2(float(size)))) + 1;
    auto frame_buffer = cube_target(backend, "EnvironmentMapSpecularConvolution", size, mip_count);
    if (!frame_buffer) return std::unexpected(std::move(frame_buffer).error());
    EnvironmentMapSpecularConvolution convolution;
    convolution.frame_buffer_ = std::move(*frame_buffer);
    convolution.mip_count_ = mip_count;
    convolution.size_ = size;
    return convolution;
}

GraphicsResult<PassCounters> EnvironmentMapSpecularConvolution::render(GraphicsBackend& backend,
                                                                       const std::shared_ptr<BackendTexture>& source,
                                                                       UniformBufferCache& uniform_buffer_cache,
                                                                       const RendererResources& renderer_resources) {
    const DebugScope scope = backend.begin_scope("EnvironmentMapSpecularConvolution");
    PassCounters counters;
    for (std::uint32_t level = 0; level < mip_count_; ++level) {
        // The side passed here becomes the viewport, so it has to shrink with the level. The lower
        // bound of 1 matters for size 0, whose single level would otherwise get an empty viewport.
        auto drawn = draw_faces(*frame_buffer_, *renderer_resources.shaders.reflection_cube_map_prefilter, level,
                                std::max(size_ >> level, 1u), source, level_roughness(level, mip_count_),
                                uniform_buffer_cache, renderer_resources);
        if (!drawn) return std::unexpected(std::move(drawn).error());
        counters += *drawn;
    }
    return counters;
}

const std::shared_ptr<BackendTexture>& EnvironmentMapSpecularConvolution::cube_map() const {
    return first_color(*frame_buffer_);
}

GraphicsResult<EnvironmentMapIrradianceConvolution> EnvironmentMapIrradianceConvolution::create(
    GraphicsBackend& backend) {
    auto frame_buffer = cube_target(backend, "EnvironmentMapIrradianceConvolution", kSize, 1);
    if (!frame_buffer) return std::unexpected(std::move(frame_buffer).error());
    EnvironmentMapIrradianceConvolution convolution;
    convolution.frame_buffer_ = std::move(*frame_buffer);
    return convolution;
}

GraphicsResult<PassCounters> EnvironmentMapIrradianceConvolution::render(GraphicsBackend& backend,
                                                                         const std::shared_ptr<BackendTexture>& source,
                                                                         UniformBufferCache& uniform_buffer_cache,
                                                                         const RendererResources& renderer_resources) {
    const DebugScope scope = backend.begin_scope("EnvironmentMapIrradianceConvolution");
    return draw_faces(*frame_buffer_, *renderer_resources.shaders.irradiance, 0, kSize, source, 0.0f,
                      uniform_buffer_cache, renderer_resources);
}

const std::shared_ptr<BackendTexture>& EnvironmentMapIrradianceConvolution::cube_map() const {
    return first_color(*frame_buffer_);
}

}  // namespace quarn
