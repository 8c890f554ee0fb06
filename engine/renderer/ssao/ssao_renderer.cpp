/*
 * Computes ambient occlusion for one view in two passes: the first reads the G-buffer and writes a
 * float target, the second hands that target to SsaoBlur, whose own texture is the result. create
 * draws the random kernel and noise once, and render reuses them on every call, sending them along
 * with the current matrices and radius. Both targets share the size kept in width_ and height_,
 * which is fixed at creation, so a view of another size needs a new create.
 */
#include "engine/renderer/ssao/ssao_renderer.hpp"

#include <random>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include "engine/renderer/blit.hpp"
#include "engine/renderer/cache/uniform.hpp"
#include "engine/renderer/gbuffer.hpp"
#include "engine/renderer/renderer_resources.hpp"

namespace quarn {

namespace {

// Seeded from the system's entropy once per thread, so two renderers
// never share a kernel.
std::mt19937& thread_random() {
    // random_device is read only when a thread first gets here. Later calls on that thread
    // continue the same sequence, so renderers created one after another get different draws
    // without reseeding.
    thread_local std::mt19937 generator{std::random_device{}()};
    return generator;
}

// 1081 gives 540. A size of 1 would halve to 0, and that or a negative size is raised to 1 before
// the cast to unsigned.
std::uint32_t half_at_least_one(std::int32_t size) { return std::uint32_t(std::max(size / 2, 1)); }

// Points in the +z hemisphere, crowding towards the centre as i grows
// slowly. A draw too short to normalise is drawn again.
std::array<glm::vec3, ScreenSpaceAmbientOcclusionRenderer::kKernelSize> make_kernel(std::mt19937& random) {
    std::uniform_real_distribution<float> signed_unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::array<glm::vec3, ScreenSpaceAmbientOcclusionRenderer::kKernelSize> kernel;
    for (std::size_t i = 0; i < kernel.size(); ++i) {
        glm::vec3 v;
        do {
            v.x = signed_unit(random);
            v.y = signed_unit(random);
            v.z = unit(random);
        } while (glm::length(v) <= 1.1920929e-7f);
        // The length grows with the square of t: i = 0 gives 0.1, i = 16 gives 0.1 + 0.9 * 0.25 =
        // 0.325 and i = 31 about 0.94, so half of the points lie within a third of the unit
        // radius.
        const float t = float(i) / float(kernel.size());
        kernel[i] = glm::normalize(v) * (0.1f + 0.9f * t * t);
    }
    return kernel;
}

// 4 x 4 RGB8 texels: random red and green, blue 0.
std::vector<std::uint8_t> make_noise(std::mt19937& random) {
    // Drawn as int because the standard distributions do not accept 8-bit types. Both ends are
    // inclusive, so 255 does not occur.
    std::uniform_int_distribution<int> byte(0, 254);
    std::vector<std::uint8_t> texels;
    // 16 texels of 3 bytes each.
    texels.reserve(48);
    for (int i = 0; i < 16; ++i) {
        const auto r = std::uint8_t(byte(random));
        const auto g = std::uint8_t(byte(random));
        texels.insert(texels.end(), {r, g, 0});
    }
    return texels;
}

// The inverse divides by the determinant, so a singular matrix would fill the uniform with
// infinities or NaN; a zero matrix keeps the values finite.
glm::mat4 inverse_or_zero_when_singular(const glm::mat4& m) {
    return glm::determinant(m) == 0.0f ? glm::mat4(0.0f) : glm::inverse(m);
}

}  // namespace

GraphicsResult<ScreenSpaceAmbientOcclusionRenderer> ScreenSpaceAmbientOcclusionRenderer::create(
    GraphicsBackend& backend, std::int32_t width, std::int32_t height) {
    ScreenSpaceAmbientOcclusionRenderer renderer;
    renderer.width_ = half_at_least_one(width);
    renderer.height_ = half_at_least_one(height);
    auto ssao_texture =
        backend.create_2d_render_target("SsaoTexture", GpuPixelFormat::R32F, renderer.width_, renderer.height_);
    if (!ssao_texture) return std::unexpected(std::move(ssao_texture).error());
    // Only a reference is taken here; no numbers are drawn until both targets exist.
    std::mt19937& random = thread_random();
    auto blur = SsaoBlur::create(backend, renderer.width_, renderer.height_);
    if (!blur) return std::unexpected(std::move(blur).error());
    renderer.blur_ = std::move(*blur);
    auto frame_buffer =
        backend.create_frame_buffer(std::nullopt, {FrameAttachment{AttachmentRole::Color, std::move(*ssao_texture)}});
    if (!frame_buffer) return std::unexpected(std::move(frame_buffer).error());
    renderer.frame_buffer_ = std::move(*frame_buffer);
    // The kernel is drawn before the noise from the same generator, so swapping the two changes
    // both for a given generator state.
    renderer.kernel_ = make_kernel(random);
    auto noise = backend.create_texture(TextureSpec{"SsaoNoise", TextureShape::rectangle(4, 4), GpuPixelFormat::RGB8, 1,
                                                    0, 1000, make_noise(random)});
    if (!noise) return std::unexpected(std::move(noise).error());
    renderer.noise_ = std::move(*noise);
    return renderer;
}

GraphicsResult<PassCounters> ScreenSpaceAmbientOcclusionRenderer::render(
    GraphicsBackend& backend, const GBuffer& gbuffer, const glm::mat4& projection_matrix, const glm::mat4& view_matrix,
    const std::shared_ptr<BackendGeometryBuffer>& quad, const RendererResources& renderer_resources,
    UniformBufferCache& uniform_buffer_cache) {
    static const InternedString depth_name("depthSampler");
    static const InternedString normal_name("normalSampler");
    static const InternedString noise_name("noiseSampler");
    static const InternedString properties_name("properties");
    static const InternedString matrix_name("worldViewProjection");
    static const InternedString inverse_projection_name("inverseProjectionMatrix");
    static const InternedString projection_name("projectionMatrix");
    static const InternedString kernel_name("kernel");
    static const InternedString noise_scale_name("noiseScale");
    static const InternedString view_name("viewMatrix");
    static const InternedString radius_name("radius");

    const DebugScope scope = backend.begin_scope("SSAO");
    const Rect viewport{0, 0, std::int32_t(width_), std::int32_t(height_)};
    frame_buffer_->clear(viewport, Rgba8{0, 0, 0, 0}, 1.0f, std::nullopt);

    const MaterialValue frame_matrix(make_viewport_matrix(viewport.width, viewport.height));
    // A camera with a singular projection still draws, with zeros in place of the inverse.
    const MaterialValue inverse_projection(inverse_or_zero_when_singular(projection_matrix));
    const MaterialValue projection(projection_matrix);
    const MaterialValue kernel(std::vector<glm::vec3>(kernel_.begin(), kernel_.end()));
    // The number of 4-texel noise tiles that fit across the target: at 960 x 540 it is 240 x 135.
    // The 0.25 has to follow the size of the noise texture made in create.
    const MaterialValue noise_scale(glm::vec2(float(width_) * 0.25f, float(height_) * 0.25f));
    // The 3 x 3 part keeps the view's rotation and drops its translation, which directions such as
    // normals must not pick up.
    const MaterialValue view{glm::mat3(view_matrix)};
    const MaterialValue radius_value(radius);
    // The group refers to the values above by pointer, so they have to stay alive until run_pass
    // is done.
    const auto properties = PropertyGroup<7>::from({{
        {matrix_name, &frame_matrix},
        {inverse_projection_name, &inverse_projection},
        {projection_name, &projection},
        {kernel_name, &kernel},
        {noise_scale_name, &noise_scale},
        {view_name, &view},
        {radius_name, &radius_value},
    }});
    // The noise alone gets the wrapping sampler, since it is tiled over the target; depth and
    // normals are clamped, so a lookup past the edge does not fetch from the opposite side.
    const auto material = RenderMaterial<4>::from({{
        {depth_name, GpuResourceBinding::texture(gbuffer.depth_texture(), renderer_resources.nearest_clamp_sampler)},
        {normal_name, GpuResourceBinding::texture(gbuffer.normal_texture(), renderer_resources.nearest_clamp_sampler)},
        {noise_name, GpuResourceBinding::texture(noise_, renderer_resources.nearest_wrap_sampler)},
        {properties_name, GpuResourceBinding::property_group(properties.values())},
    }});
    auto occlusion =
        renderer_resources.shaders.ssao->run_pass(render_pass_names().primary, *frame_buffer_, *quad, viewport,
                                                  material, uniform_buffer_cache, DrawRange{DrawRange::All{}},
                                                  std::nullopt);
    if (!occlusion) return std::unexpected(std::move(occlusion).error());

    // The blur reads this pass's colour texture and writes to its own frame buffer, so no texture
    // is read and written in the same draw. It has to come second, as it needs the finished
    // occlusion.
    auto blurred = blur_.render(backend, frame_buffer_->color_attachments()[0].texture, *quad, renderer_resources,
                                uniform_buffer_cache);
    if (!blurred) return std::unexpected(std::move(blurred).error());
    return PassCounters{2, occlusion->triangles + blurred->triangles};
}

}  // namespace quarn
