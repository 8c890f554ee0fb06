/*
 * Builds the geometry-buffer targets and fills them for one observer per call. Creation makes six
 * textures, binds them all in one frame buffer, binds the diffuse and normal textures again in a
 * second one for decals, and adds an occlusion tester of the same size. Filling clears the
 * targets, draws the deferred bundles, launches the visibility test over the depth just written
 * when culling is on, and draws decals last because they sample that depth and the decal mask. An
 * error ends the fill at once, leaving whatever was drawn so far in the targets.
 */
#include "engine/renderer/gbuffer.hpp"

#include <algorithm>
#include <cmath>

#include <glm/matrix.hpp>

#include "engine/renderer/cache/texture_cache.hpp"
#include "engine/renderer/cache/uniform.hpp"
#include "engine/renderer/observer.hpp"
#include "engine/renderer/occlusion/occlusion_tester.hpp"
#include "engine/renderer/renderer_resources.hpp"
#include "engine/scene/decal.hpp"
#include "engine/scene/graph/graph.hpp"

namespace quarn {

namespace {

FrameAttachment color_attachment(const std::shared_ptr<BackendTexture>& texture) {
    return FrameAttachment{AttachmentRole::Color, texture, 0};
}

// All zeros for a singular matrix, as the decal shader expects.
glm::mat4 inverse_or_zero(const glm::mat4& m) {
    const float det = glm::determinant(m);
    // A NaN determinant compares unequal to zero, so isfinite is needed to catch it along with
    // infinity. Without this test the inverse would carry infinities or NaN into the uniforms.
    if (det == 0.0f || !std::isfinite(det)) return glm::mat4(0.0f);
    return glm::inverse(m);
}

}  // namespace

glm::vec4 decal_color(Color c) {
    // Zero gives 0 and 255 gives 1; 128 becomes 0.502, and 0.502 to the power 2.2 is about 0.22.
    auto linear = [](std::uint8_t v) { return std::clamp(std::pow(v / 255.0f, 2.2f), 0.0f, 1.0f); };
    // Alpha is a plain fraction and skips the curve: 128 gives 0.502, not 0.22.
    return {linear(c.r), linear(c.g), linear(c.b), c.a / 255.0f};
}

// The special members are defaulted here because the header only forward-declares OcclusionTester,
// and the unique_ptr to it needs the complete type to destroy one.
GBuffer::GBuffer(GBuffer&&) noexcept = default;
GBuffer& GBuffer::operator=(GBuffer&&) noexcept = default;
GBuffer::~GBuffer() = default;

GraphicsResult<GBuffer> GBuffer::create(GraphicsBackend& backend, std::int32_t width, std::int32_t height) {
    struct Target {
        const char* name;
        GpuPixelFormat format;
    };
    // Row order is a contract with the structured binding after the loop, which names the textures
    // by position. Depth-stencil sits third although it is not a colour target. A new row also
    // needs the array size, the loop bound and the binding changed.
    static constexpr Target targets[] = {
        {"GBufferDiffuseTexture", GpuPixelFormat::RGBA8},      {"GBufferNormalTexture", GpuPixelFormat::RGB10A2},
        {"GBufferDepthStencilTexture", GpuPixelFormat::D24S8}, {"GBufferAmbientTexture", GpuPixelFormat::RGB10A2},
        {"GBufferMaterialTexture", GpuPixelFormat::RGBA8},     {"GBufferDecalMaskTexture", GpuPixelFormat::R8UI},
    };
    std::shared_ptr<BackendTexture> made[6];
    for (std::size_t i = 0; i < 6; ++i) {
        auto texture = backend.create_2d_render_target(targets[i].name, targets[i].format, std::uint32_t(width),
                                                       std::uint32_t(height));
        // Textures made in earlier rounds are held by the local array, so returning here releases
        // them.
        if (!texture) return std::unexpected(std::move(texture).error());
        made[i] = std::move(*texture);
    }
    const auto& [diffuse, normal, depth, ambient, material, mask] = made;

    GBuffer g;
    // The colour order fixes the indices used by the header's accessors: diffuse 0, normal 1,
    // ambient 2, material 3, mask 4. Reordering this list without them would hand readers the
    // wrong texture.
    auto frame_buffer = backend.create_frame_buffer(
        FrameAttachment{AttachmentRole::DepthStencil, depth, 0},
        {color_attachment(diffuse), color_attachment(normal), color_attachment(ambient), color_attachment(material),
         color_attachment(mask)});
    if (!frame_buffer) return std::unexpected(std::move(frame_buffer).error());
    g.frame_buffer_ = std::move(*frame_buffer);
    // Shares the diffuse and normal textures with the main frame buffer but has no depth and no
    // mask attached. The decal pass can therefore sample depth and mask without reading a texture
    // it is also rendering to.
    auto decal_frame_buffer =
        backend.create_frame_buffer(std::nullopt, {color_attachment(diffuse), color_attachment(normal)});
    if (!decal_frame_buffer) return std::unexpected(std::move(decal_frame_buffer).error());
    g.decal_frame_buffer_ = std::move(*decal_frame_buffer);
    g.render_pass_name_ = InternedString("GBuffer");
    auto tester = OcclusionTester::create(backend, std::uint32_t(width), std::uint32_t(height));
    if (!tester) return std::unexpected(std::move(tester).error());
    g.occlusion_tester_ = std::make_unique<OcclusionTester>(std::move(*tester));
    g.width_ = width;
    g.height_ = height;
    return g;
}

GraphicsResult<PassCounters> GBuffer::fill(const GBufferFillContext& context) {
    const DebugScope scope = context.backend.begin_scope("GBuffer");
    const bool culling = context.occlusion_culling_enabled;
    // Results of earlier tests are taken in before the cell is looked up, so the filter below
    // works with the newest answers.
    if (culling) occlusion_tester_->apply_visibility_results(context.graph);
    const Rect viewport{0, 0, width_, height_};
    // Depth starts at 1, the far end of the range, and stencil at 0.
    frame_buffer_->clear(viewport, Rgba8{0, 0, 0, 0}, 1.0f, 0);
    const NodeVisibilityMap* cell =
        culling ? occlusion_tester_->grid_cache().cell(context.observer.position.observer_position) : nullptr;
    InstanceFilter instance_filter = [](const SurfaceInstanceData&) { return true; };
    // A missing or empty cell holds no answers for this observer position, so the filter that
    // keeps everything stays in place. The lambda borrows the cell pointer, which must remain
    // valid until the bundles are drawn.
    if (cell && !cell->empty())
        instance_filter = [cell](const SurfaceInstanceData& instance) {
            return cell->is_visible(PoolHandle<Node>(instance.node_handle));
        };

    BundleDrawContext draw;
    draw.texture_cache = &context.texture_cache;
    draw.render_pass_name = render_pass_name_;
    draw.frame_buffer = frame_buffer_.get();
    draw.uniform_memory = &context.uniform_memory_allocator;
    draw.renderer_resources = &context.renderer_resources;
    draw.viewport = viewport;
    draw.ambient_color = Color{255, 255, 255, 255};
    draw.use_parallax_mapping = context.use_parallax_mapping;
    const BundleDrawCaches caches{context.backend, context.geometry_cache, context.shader_cache, context.problems};
    // Bundles of other render paths are left out of this draw, though their nodes still become
    // candidates in run_visibility_test.
    auto counters = render_to_frame_buffer(
        context.bundle_storage, caches, [](const RenderDataBundle& b) { return b.path == RenderPath::Deferred; },
        instance_filter, draw);
    if (!counters) return counters;
    // Runs once the surfaces are drawn, so the frame buffer holds this frame's depth. Decals can
    // wait, since their frame buffer has no depth attachment and they cannot change the result.
    if (culling)
        if (auto tested = run_visibility_test(context); !tested) return std::unexpected(std::move(tested).error());

    auto decals = draw_decals(context);
    if (!decals) return std::unexpected(std::move(decals).error());
    *counters += *decals;
    return counters;
}

GraphicsResult<void> GBuffer::run_visibility_test(const GBufferFillContext& context) {
    // Forward-path instances are candidates too: they hide nothing here but
    // may be hidden.
    candidate_set_.clear();
    // The list and the set are cleared together: the set only filters repeats, while the list is
    // what the tester receives, in bundle order.
    candidates_.clear();
    for (const RenderDataBundle& bundle : context.bundle_storage.bundles())
        for (const SurfaceInstanceData& instance : bundle.instances) {
            const PoolHandle<Node> node(instance.node_handle);
            // A node with three surface instances appears three times in the bundles but is
            // inserted, and so tested, once.
            if (candidate_set_.insert(node).second) candidates_.push_back(node);
        }
    return occlusion_tester_->try_run_visibility_test(
        context.backend, context.graph, candidates_, *frame_buffer_, context.observer.position.observer_position,
        context.observer.position.view_projection(), context.uniform_buffer_cache, context.renderer_resources);
}

// Draws the shared cube once for each Decal node in the graph's pool, placed by the node's global
// transform, into the diffuse and normal targets. Neither the frustum nor the occlusion answers
// are consulted here.
GraphicsResult<PassCounters> GBuffer::draw_decals(const GBufferFillContext& context) {
    static const InternedString properties_name("properties"), world_view_projection("worldViewProjection"),
        inv_view_proj("invViewProj"), inv_world_decal("invWorldDecal"), resolution_name("resolution"),
        color_name("color"), layer_name("layerIndex"), scene_depth("sceneDepth"), diffuse_name("diffuseTexture"),
        normal_name("normalTexture"), mask_name("decalMask");
    const RendererResources& r = context.renderer_resources;
    const glm::mat4 view_projection = context.observer.position.view_projection();
    // The camera does not change during the pass, so its inverse is computed once; the decal's own
    // matrices are computed inside the loop.
    const MaterialValue inverse_view_projection(inverse_or_zero(view_projection));
    const MaterialValue resolution{glm::vec2(float(width_), float(height_))};
    const std::shared_ptr<BackendTexture>& depth = depth_texture();
    const std::shared_ptr<BackendTexture>& mask = decal_mask_texture();
    const Rect viewport{0, 0, width_, height_};

    PassCounters counters;
    for (const Node& node : context.graph.pool()) {
        const Decal* decal = node.cast<Decal>();
        if (!decal) continue;
        const glm::mat4& world = decal->base.global_transform();
        // This and the values after it are named locals because the property group stores their
        // addresses, which must stay valid until run_pass returns.
        const MaterialValue wvp(view_projection * world);
        const MaterialValue inverse_world(inverse_or_zero(world));
        const MaterialValue color(decal_color(*decal->color));
        const MaterialValue layer(std::uint32_t(*decal->layer));

        // Each entry is copied right after its lookup: the next lookup may add
        // an entry and move the others, and the bindings borrow what they name.
        struct Bound {
            std::shared_ptr<BackendTexture> texture;
            std::shared_ptr<BackendSampler> sampler;
        };
        auto bound = [&](const std::optional<ResourceHandle<TextureAsset>>& texture,
                         const std::shared_ptr<BackendTexture>& dummy) {
            // A decal without a texture and a lookup that yields nothing end the same way: the
            // dummy with a linear clamp sampler, so each binding of the material is filled.
            const TextureRenderData* found = texture ? context.texture_cache.get(context.backend, *texture) : nullptr;
            return found ? Bound{found->texture, found->sampler} : Bound{dummy, r.linear_clamp_sampler};
        };
        const Bound diffuse = bound(*decal->diffuse_texture, r.white_dummy);
        const Bound normal = bound(*decal->normal_texture, r.normal_dummy);

        const auto properties = PropertyGroup<6>::from(std::array<NamedRenderValue<const MaterialValue*>, 6>{{
            {world_view_projection, &wvp},
            {inv_view_proj, &inverse_view_projection},
            {inv_world_decal, &inverse_world},
            {resolution_name, &resolution},
            {color_name, &color},
            {layer_name, &layer},
        }});
        const auto material = RenderMaterial<5>::from(std::array<NamedRenderValue<GpuResourceBinding>, 5>{{
            {scene_depth, GpuResourceBinding::texture(depth, r.nearest_clamp_sampler)},
            {diffuse_name, GpuResourceBinding::texture(diffuse.texture, diffuse.sampler)},
            {normal_name, GpuResourceBinding::texture(normal.texture, normal.sampler)},
            {mask_name, GpuResourceBinding::texture(mask, r.nearest_clamp_sampler)},
            {properties_name, GpuResourceBinding::property_group(properties.values())},
        }});
        auto drawn = r.shaders.decal->run_pass(render_pass_names().primary, *decal_frame_buffer_, *r.cube, viewport,
                                               material, context.uniform_buffer_cache, DrawRange{DrawRange::All{}},
                                               std::nullopt);
        if (!drawn) return std::unexpected(std::move(drawn).error());
        counters.draw_calls += 1;
        counters.triangles += drawn->triangles;
    }
    return counters;
}

}  // namespace quarn
