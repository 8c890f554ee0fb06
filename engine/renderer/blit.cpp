/*
 * Draws a texture over a viewport by running the blit shader's primary pass on the unit quad, with
 * a two-entry material made of the source texture and the viewport matrix, and hands back that
 * pass's counters or error.
 */
#include "engine/renderer/blit.hpp"

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>

#include "engine/renderer/cache/uniform.hpp"
#include "engine/renderer/renderer_resources.hpp"

namespace quarn {

glm::mat4 make_viewport_matrix(std::int32_t width, std::int32_t height) {
    const float w = float(width), h = float(height);
    // The scale applies first, then the projection: at 800 by 600 the quad corner (1, 1) becomes
    // (800, 600) and lands at clip (1, -1).
    return glm::ortho(0.0f, w, h, 0.0f, -1.0f, 1.0f) * glm::scale(glm::mat4(1.0f), glm::vec3(w, h, 1.0f));
}

GraphicsResult<DrawCounters> blit_pixels(UniformBufferCache& uniform_buffers, BackendFrameBuffer& destination,
                                         const std::shared_ptr<BackendTexture>& source,
                                         const RenderPassContainer& blit_shader, Rect viewport,
                                         const RendererResources& resources) {
    static const InternedString texture_name("diffuseTexture");
    static const InternedString properties_name("properties");
    static const InternedString matrix_name("worldViewProjection");
    // The property group takes this value's address, so it must stay alive until run_pass returns.
    const MaterialValue matrix(make_viewport_matrix(viewport.width, viewport.height));
    const auto properties = PropertyGroup<1>::from({{{matrix_name, &matrix}}});
    const auto material = RenderMaterial<2>::from({{
        {texture_name, GpuResourceBinding::texture(source, resources.nearest_clamp_sampler)},
        {properties_name, GpuResourceBinding::property_group(properties.values())},
    }});
    return blit_shader.run_pass(render_pass_names().primary, destination, *resources.quad, viewport, material,
                                uniform_buffers, DrawRange{DrawRange::All{}}, std::nullopt);
}

}  // namespace quarn
