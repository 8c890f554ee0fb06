/*
 * Draws a user interface's draw list into a frame buffer. UiRenderer::render uploads the list's
 * vertices and triangles, lets plan_batches join neighbouring commands and write their uniform
 * blocks, uploads those blocks in one go, and then has draw_batch issue the draws in list order.
 * That order is fixed: batches hold locations in the uniform memory, which must be uploaded before
 * a draw binds them. Renderer::render_ui picks the back buffer or a cached frame buffer for a
 * texture target around this, and render_user_interfaces runs it for the contexts that need
 * drawing.
 */
#include "engine/renderer/ui_renderer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <glm/ext/matrix_clip_space.hpp>

#include "engine/core/built_in_resources.hpp"
#include "engine/core/renderer.hpp"
#include "engine/core/user_interfaces.hpp"
#include "engine/renderer/cache/shader_cache.hpp"
#include "engine/renderer/cache/texture_cache.hpp"
#include "engine/renderer/renderer_resources.hpp"
#include "engine/renderer/renderer_statistics.hpp"
#include "engine/renderer/uniform_blocks.hpp"
#include "foundation/material/material.hpp"
#include "foundation/texture/texture.hpp"
#include "foundation/ui/font_atlas.hpp"

namespace quarn {

namespace {

// Names compared against shader resources and passes for each command; interned once so that the
// loops do not build them again.
struct UiNames {
    InternedString widget_data{"quarn_widgetData"};
    InternedString widget_texture{"quarn_widgetTexture"};
    InternedString forward{"Forward"};
    InternedString solid_forward{"SolidForward"};
    InternedString clip{"Clip"};
};

const UiNames& ui_names() {
    static const UiNames names;
    return names;
}

// The page's texture, made again from its pixels when the toolkit changed
// them; none when the font, its atlas or the page is missing.
std::optional<ResourceHandle<TextureAsset>> font_page_texture(const UiCommandTexture::Font& glyphs) {
    if (glyphs.font.is_none()) return std::nullopt;
    auto font = glyphs.font.data();
    if (!font) return std::nullopt;
    // The page depends on both the glyph height and the page index, so one font can have several
    // textures.
    FontAtlasPage* page = font->page(glyphs.height, glyphs.page_index);
    if (!page) return std::nullopt;
    if (!page->texture || page->modified) {
        const std::uint32_t size = font->page_size();
        // A page of the wrong size keeps its old texture.
        if (auto made = TextureAsset::from_bytes(TextureKind::rectangle(size, size), TexturePixelKind::R8, page->pixels)) {
            // A new resource takes the place of the old one, so the texture cache sees a different
            // handle. The flag is cleared only on success; after a failure the next call tries
            // again.
            page->texture = ResourceHandle<TextureAsset>::new_embedded(std::move(*made));
            page->modified = false;
        }
    }
    return page->texture;
}

GpuTextureBinding widget_texture_binding(const UiRenderArgs& args, const UiCommandTexture& texture,
                                         std::uint32_t binding) {
    const RendererResources& r = args.renderer_resources;
    // Starts from the white texture and a default sampler, so a command with no texture, an empty
    // handle or a texture the cache cannot supply still gets a complete binding.
    GpuTextureBinding out{r.white_dummy, r.linear_wrap_sampler, binding};
    std::optional<ResourceHandle<TextureAsset>> source;
    if (const auto* t = std::get_if<UiCommandTexture::Texture>(&texture.value)) source = t->texture;
    else if (const auto* f = std::get_if<UiCommandTexture::Font>(&texture.value)) source = font_page_texture(*f);
    if (!source || source->is_none()) return out;
    if (const TextureRenderData* gpu = args.texture_cache.get(args.backend, *source)) {
        // Texture and sampler are replaced together, so the sampler always belongs to the texture
        // it is bound with.
        out.texture = gpu->texture;
        out.sampler = gpu->sampler;
    }
    return out;
}

// State for the forward draw of a batch. There is no depth test or depth write, so what lies on
// top is decided by draw order alone, and culling is off, so the winding of a triangle does not
// matter. With this blend a source of 1.0 at alpha 0.25 over 0.2 gives 0.25 + 0.75 * 0.2 = 0.4.
DrawState forward_state(std::optional<StencilFunc> stencil, std::optional<ScissorBox> scissor) {
    DrawState state;
    state.cull_face = std::nullopt;
    state.color_write = ColorMask::all(true);
    state.depth_write = false;
    state.depth_test = std::nullopt;
    state.stencil_test = stencil;
    state.stencil_op = StencilOp{};
    state.blend = BlendParameters{
        BlendFunc{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendFactor::SrcAlpha,
                  BlendFactor::OneMinusSrcAlpha},
        BlendEquation{BlendMode::Add, BlendMode::Add}};
    state.scissor_box = scissor;
    return state;
}

// The widget block with the bounds given in place of the command's.
void write_widget_fields(Std140Writer& w, const UiDrawCommand& command, const UiRect& b, const glm::mat4& projection,
                         glm::vec2 frame_size) {
    // Values for a solid brush with no gradient; the branches below override only what their brush
    // uses, so a radial brush leaves end at zero and both gradients leave the colour white.
    Color solid = Color::WHITE;
    std::span<const UiGradientPoint> points;
    glm::vec2 origin(0.0f), end(0.0f);
    std::uint32_t brush_type = 0;
    if (const auto* s = std::get_if<UiBrush::Solid>(&command.brush.value)) {
        solid = s->color;
    } else if (const auto* l = std::get_if<UiBrush::LinearGradient>(&command.brush.value)) {
        points = l->points;
        origin = l->from;
        end = l->to;
        brush_type = 1;
    } else if (const auto* r = std::get_if<UiBrush::RadialGradient>(&command.brush.value)) {
        points = r->points;
        origin = r->center;
        brush_type = 2;
    }
    // Points beyond the block's capacity are dropped, which also keeps the copies below inside
    // their arrays.
    points = points.first(std::min(points.size(), kMaxGradientPoints));
    std::array<Color, kMaxGradientPoints> colors{};
    std::array<float, kMaxGradientPoints> stops{};
    for (std::size_t i = 0; i < points.size(); ++i) {
        colors[i] = points[i].color;
        stops[i] = points[i].stop;
    }
    // std140 offsets follow from the order of the fields, so these writes have to stay in the
    // order of the shader's block. plan_batches compares the same bytes, so a field added here
    // also takes part in deciding which commands may be joined.
    w.write(projection);
    w.write(command.transform);
    w.write(solid);
    w.write_array(std::span<const Color>(colors.data(), points.size()), kMaxGradientPoints);
    w.write_array(std::span<const float>(stops.data(), points.size()), kMaxGradientPoints);
    w.write(origin);
    w.write(end);
    w.write(frame_size);
    w.write(glm::vec2(b.x, b.y));
    // The far corner, not the size: bounds at (10, 20) of 100 x 30 are written as (10, 20) and
    // (110, 50).
    w.write(glm::vec2(b.x + b.width, b.y + b.height));
    w.write(std::holds_alternative<UiCommandTexture::Font>(command.texture.value));
    w.write(command.opacity);
    w.write(brush_type);
    // The count after clamping, so it never exceeds the array capacity.
    w.write(std::uint32_t(points.size()));
}

// Whether the scissor cuts nothing of the command: every vertex of its
// triangles, where the widget shader's projection puts it in the window,
// lies inside the box. A triangle covers no sample outside its vertices'
// bounds, and a pixel outside the box has its samples strictly outside it;
// the GPU's rounding of a vertex is far below that margin.
bool scissor_cuts_nothing(const UiRenderArgs& args, const UiDrawCommand& command, const ScissorBox& box) {
    // The triangle range must already lie within the list, because it is not checked here;
    // plan_batches calls this only for joinable commands. An empty range cuts nothing and gives
    // true.
    const UiDrawList& list = args.draw_list;
    const Rect& view = args.viewport;
    const double left = box.x, right = double(box.x) + double(box.width);
    const double bottom = box.y, top = double(box.y) + double(box.height);
    // Maps UI units to window pixels, for a viewport whose size differs from the frame size.
    const double scale_x = double(view.width) / double(args.frame_size.x);
    const double scale_y = double(view.height) / double(args.frame_size.y);
    for (std::size_t t = command.triangles_start; t < command.triangles_end; ++t)
        for (const std::uint32_t index : list.triangles[t]) {
            // A triangle that points past the vertices cannot be proved to fit, so its command
            // keeps the scissor.
            if (index >= list.vertices.size()) return false;
            const glm::vec3 world = command.transform * glm::vec3(list.vertices[index].position, 1.0f);
            // y grows downwards in the UI, upwards in the window.
            const double x = double(view.x) + double(world.x) * scale_x;
            // With a 600-high frame and viewport at y = 0, a vertex at UI y = 100 lands at window
            // y = 500.
            const double y = double(view.y) + (double(args.frame_size.y) - double(world.y)) * scale_y;
            // Written as a negated test so that a NaN coordinate, for which each comparison is
            // false, also counts as outside.
            if (!(x >= left && x <= right && y >= bottom && y <= top)) return false;
        }
    return true;
}

}  // namespace

// The form with the command's own bounds, used for the blocks the shader reads; the batch key may
// be written with empty bounds instead.
void write_widget_data(Std140Writer& w, const UiDrawCommand& command, const glm::mat4& projection,
                       glm::vec2 frame_size) {
    write_widget_fields(w, command, command.bounds, projection, frame_size);
}

// Outward to whole pixels by its edges: rounding the size alone loses the
// last row or column a box at a fractional origin reaches into.
ScissorBox ui_scissor_box(const UiRect& clip, std::int32_t viewport_height) {
    // For y = 10.5 and height 20 the edges 10.5 and 30.5 become 10 and 31, so the box is 21 high,
    // not 20.
    const float left = std::floor(clip.x), top = std::floor(clip.y);
    const float right = std::ceil(clip.x + clip.width), bottom = std::ceil(clip.y + clip.height);
    // The scissor origin is at the bottom of the window, so the box starts at the viewport height
    // less the lower UI edge: in a 600-high viewport a lower edge of 31 gives y = 569.
    return ScissorBox{saturating_i32(left), saturating_i32(float(viewport_height) - bottom), saturating_i32(right - left),
                      saturating_i32(bottom - top)};
}

// Makes a colour texture in the target's format and a depth-stencil texture of the same size. The
// stencil part is what draw_batch masks with when a command has clipping geometry.
GraphicsResult<std::shared_ptr<BackendFrameBuffer>> make_ui_frame_buffer(glm::vec2 size, GraphicsBackend& backend,
                                                                         GpuPixelFormat format) {
    const std::uint32_t width = saturating_u32(size.x), height = saturating_u32(size.y);
    auto color = backend.create_texture(
        TextureSpec{"UiFbTexture", TextureShape::rectangle(width, height), format, 1, 0, 1000, std::nullopt});
    if (!color) return std::unexpected(std::move(color).error());
    auto depth = backend.create_2d_render_target("UiDepthStencil", GpuPixelFormat::D24S8, width, height);
    if (!depth) return std::unexpected(std::move(depth).error());
    return backend.create_frame_buffer(FrameAttachment{AttachmentRole::DepthStencil, std::move(*depth), 0},
                                       {FrameAttachment{AttachmentRole::Color, std::move(*color), 0}});
}

// Makes the two geometry buffers empty and dynamic, since their contents are replaced while
// rendering: one for the whole draw list, one for the clipping geometry of a single command.
GraphicsResult<UiRenderer> UiRenderer::create(GraphicsBackend& backend) {
    auto make = [&](std::string name, std::vector<AttributeSpec> attributes) {
        GeometrySpec spec;
        spec.name = std::move(name);
        // The stride is the whole UiVertex for both buffers, so the clipping buffer takes the same
        // vertex arrays and skips the attributes it does not declare.
        spec.buffers.push_back(VertexBufferSpec{std::vector<std::uint8_t>{}, sizeof(UiVertex),
                                                BufferUsageHint::DynamicDraw, std::move(attributes)});
        spec.elements = ElementSpec{PrimitiveKind::Triangles, {}};
        spec.usage = BufferUsageHint::DynamicDraw;
        return backend.create_geometry_buffer(std::move(spec));
    };
    // Two floats here, two more at location 1 and four normalised bytes at location 2 make 8 + 8 +
    // 4 = 20 bytes, which has to agree with the layout of UiVertex.
    const AttributeSpec position{0, AttributeType::Float, 2, false, 0};
    auto geometry = make("UiGeometryBuffer", {position, AttributeSpec{1, AttributeType::Float, 2, false, 0},
                                              AttributeSpec{2, AttributeType::UnsignedByte, 4, true, 0}});
    if (!geometry) return std::unexpected(std::move(geometry).error());
    // Only the position of each 20-byte vertex.
    auto clipping = make("UiClippingGeometryBuffer", {position});
    if (!clipping) return std::unexpected(std::move(clipping).error());
    UiRenderer renderer;
    renderer.geometry_ = std::move(*geometry);
    renderer.clipping_geometry_ = std::move(*clipping);
    return renderer;
}

// Writes one uniform block for each property group the shader declares and notes its binding and
// its location in the uniform memory. draw_batch later looks the blocks up by binding, so nothing
// is bound here.
void UiRenderer::write_command_blocks(const UiRenderArgs& args, const UiDrawCommand& command,
                                      const glm::mat4& projection, const MaterialAsset& material,
                                      const ShaderAsset& shader, CommandBlocks& out) {
    out = CommandBlocks{};
    UniformBlockWriter<2048> widget;
    UniformBlockWriter<kMaxPropertyGroupBytes> group;
    // Also records the location in out.widget, where the clip pass finds it without knowing the
    // binding the command's own shader uses.
    auto write_widget = [&] {
        widget.clear();
        write_widget_data(widget, command, projection, args.frame_size);
        out.widget = args.uniform_memory.allocate(widget);
        return *out.widget;
    };
    for (const ShaderResourceSpec& resource : shader.definition().resources) {
        const ShaderPropertyGroup* properties = resource.property_group();
        // Textures and other resources have no block, and out.groups has room for
        // kMaxCommandGroups entries, so the count is tested before anything is allocated.
        if (!properties || out.group_count == kMaxCommandGroups) continue;
        UniformBlockLocation location;
        if (resource.name == ui_names().widget_data) {
            location = write_widget();
        } else {
            group.clear();
            write_material_property_group(group, *properties, resource.name.view(), material);
            // A group that wrote no bytes gets no entry, and draw_batch then binds nothing for it.
            if (group.len() == 0) continue;
            location = args.uniform_memory.allocate(group);
        }
        out.groups[out.group_count++] = {resource.binding, location};
    }
    // The clip pass reads the command's projection and transform from it.
    if (!out.widget && command.clipping_geometry) write_widget();
}

// Turns the commands into batches, each drawn as one run of triangles. A command is compared only
// with the batch just before it, so joining never changes the draw order. It extends that batch
// when material, block bytes, scissor, texture and sampler agree and its triangles follow on
// directly; if only the last conditions fail, it starts a new batch that shares the blocks.
void UiRenderer::plan_batches(const UiRenderArgs& args, const glm::mat4& projection) {
    const UiDrawList& list = args.draw_list;
    const Uuid standard_widget_shader = built_ins::standard_widget_shader_built_in().resource_uuid();
    UniformBlockWriter<2048> key;
    // batch_key_ may keep old bytes: with no batch before it, the first command cannot match and
    // writes the key afresh.
    batches_.clear();
    for (std::size_t i = 0; i < list.commands.size(); ++i) {
        const UiDrawCommand& command = list.commands[i];
        // A command whose material or shader is not ready is left out.
        if (command.material.is_none()) continue;
        auto material = command.material.data();
        if (!material || material->shader().is_none()) continue;
        const bool standard_shader = material->shader().resource_uuid() == standard_widget_shader;
        auto shader = material->shader().data();
        if (!shader) continue;

        Batch batch;
        batch.command = i;
        batch.triangles_end = command.triangles_end;
        // Clipping geometry needs its own stencil pass, so such a command stands alone. The range
        // test also guards the vertex walk in scissor_cuts_nothing.
        batch.joinable = !command.clipping_geometry && command.triangles_start <= command.triangles_end &&
                         command.triangles_end <= list.triangles.size();
        const ScissorBox box = ui_scissor_box(command.clip_bounds, args.viewport.height);
        // A scissor that would cut nothing is left off, so neighbours with different clip boxes
        // can still agree and be joined. The joinable test has to come first, as it vouches for
        // the triangle range.
        if (!batch.joinable || !scissor_cuts_nothing(args, command, box)) batch.scissor = box;
        if (shader->definition().find_resource(ui_names().widget_texture.view())) {
            // The binding number 0 is a placeholder; only the texture and sampler are kept, and
            // draw_batch takes the number from the shader's resource.
            GpuTextureBinding texture = widget_texture_binding(args, command.texture, 0);
            batch.texture = std::move(texture.texture);
            batch.sampler = std::move(texture.sampler);
        }
        // The standard widget shader reads the bounds only for a gradient.
        const bool reads_bounds = !standard_shader || !std::holds_alternative<UiBrush::Solid>(command.brush.value);
        key.clear();
        // For a solid brush with the standard shader the bounds are left empty in the key, so
        // widgets that differ only in their bounds still match. The key is scratch and is not
        // placed in the uniform memory.
        write_widget_fields(key, command, reads_bounds ? command.bounds : UiRect{}, projection, args.frame_size);
        const std::span<const std::uint8_t> key_bytes = key.finish();

        const Batch* last = batches_.empty() ? nullptr : &batches_.back();
        // batch_key_ always describes the last batch: it is rewritten with each new set of blocks,
        // and a batch that shares blocks has the same bytes. The material is compared apart, since
        // its own property groups are not in the key.
        const bool same_blocks = last && last->joinable && batch.joinable &&
                                 list.commands[last->command].material == command.material &&
                                 std::ranges::equal(key_bytes, batch_key_);
        if (same_blocks && last->triangles_end == command.triangles_start && last->scissor == batch.scissor &&
            last->texture == batch.texture && last->sampler == batch.sampler) {
            // With a batch ending at triangle 12, a command for 12 to 18 moves the end to 18, and
            // both go out in one draw. The batch keeps its first command, whose brush kind and
            // material hold for all joined ones.
            batches_.back().triangles_end = command.triangles_end;
            continue;
        }
        // The blocks of the batch before: the back end then sees the same
        // bindings, and a software rasteriser copies no new shader state.
        if (same_blocks) {
            batch.blocks = last->blocks;
        } else {
            batch_key_.assign(key_bytes.begin(), key_bytes.end());
            write_command_blocks(args, command, projection, *material, *shader, batch.blocks);
        }
        // This may move the batches in memory, so last must not be used after it.
        batches_.push_back(std::move(batch));
    }
}

// Draws one batch, with a stencil pass ahead of it when its command has clipping geometry. The
// batch's scissor, texture and blocks come from plan_batches; the rest is read from its first
// command.
GraphicsResult<PassCounters> UiRenderer::draw_batch(const UiRenderArgs& args, const Batch& batch) {
    const UiNames& names = ui_names();
    const UniformMemoryAllocator& memory = args.uniform_memory;
    const UiDrawCommand& command = args.draw_list.commands[batch.command];
    const CommandBlocks& blocks = batch.blocks;
    PassCounters counters;

    std::optional<StencilFunc> stencil;
    if (command.clipping_geometry) {
        const RenderPassContainer& widget_shader = *args.renderer_resources.shaders.widget;
        const RenderPassData* clip = widget_shader.pass(names.clip);
        if (!clip) return std::unexpected(GraphicsError::custom("No render pass with name Clip!"));
        // Each clipped command masks with its own geometry only.
        args.frame_buffer.clear(args.viewport, std::nullopt, std::nullopt, 0);
        // One buffer serves all clipped commands, so its contents have to be replaced before each
        // mask is drawn.
        clipping_geometry_->set_buffer_data(0, vertex_bytes(std::span<const UiVertex>(command.clipping_geometry->vertices)));
        clipping_geometry_->set_triangles(command.clipping_geometry->triangles);
        bindings_.bindings.clear();
        // The clip shader may use another binding number than the command's shader, so the shared
        // widget block is bound under this shader's own number.
        for (const ShaderResourceSpec& resource : widget_shader.resources())
            if (resource.name == names.widget_data && blocks.widget)
                bindings_.bindings.push_back(memory.binding(*blocks.widget, resource.binding));
        auto drawn = args.frame_buffer.draw(*clipping_geometry_, args.viewport, *clip->program, clip->draw_params,
                                            std::span<const GpuBindingGroup>(&bindings_, 1), DrawRange{DrawRange::All{}});
        if (!drawn) return std::unexpected(std::move(drawn).error());
        counters += PassCounters{1, drawn->triangles};
        // Only pixels covered exactly once.
        stencil = StencilFunc{CompareFunc::Equal, 1, 0xFFFF'FFFF};
    }

    // Start and count, not start and end: triangles 12 to 30 give 12 and 18. The start is the
    // first command's and the end that of the last one joined.
    const DrawRange range{DrawRange::Segment{command.triangles_start, batch.triangles_end - command.triangles_start}};
    auto material = command.material.data();
    // A material or shader that is not available skips the forward draw without an error, and the
    // mask drawn above is still counted.
    if (!material || material->shader().is_none()) return counters;
    RenderPassContainer* passes = args.shader_cache.get(args.backend, material->shader());
    if (!passes) return counters;
    const RenderPassData* forward = passes->pass(names.forward);
    if (!forward) return std::unexpected(GraphicsError::custom("No render pass with name Forward!"));
    // The same pixels for a solid brush, without the gradient's cost.
    if (std::holds_alternative<UiBrush::Solid>(command.brush.value))
        if (const RenderPassData* solid = passes->pass(names.solid_forward)) forward = solid;

    // The mask pass may have left its own bindings here.
    bindings_.bindings.clear();
    for (const ShaderResourceSpec& resource : passes->resources()) {
        if (resource.texture()) {
            if (resource.name == names.widget_texture) {
                const RendererResources& r = args.renderer_resources;
                // The texture resolved while planning is used, so the draw matches what the batch
                // was compared by; an unset one falls back to the white texture and default
                // sampler.
                bindings_.bindings.push_back(GpuBinding{GpuTextureBinding{
                    batch.texture ? batch.texture : r.white_dummy, batch.sampler ? batch.sampler : r.linear_wrap_sampler,
                    resource.binding}});
            } else {
                bindings_.bindings.push_back(GpuBinding{
                    make_texture_binding(args.backend, args.texture_cache, *material, resource, args.renderer_resources)});
            }
            continue;
        }
        // A linear search over the few groups of a batch. A resource without a block finds no
        // match and stays unbound.
        for (std::size_t i = 0; i < blocks.group_count; ++i)
            if (blocks.groups[i].first == resource.binding) {
                bindings_.bindings.push_back(memory.binding(blocks.groups[i].second, resource.binding));
                break;
            }
    }
    auto drawn = args.frame_buffer.draw(*geometry_, args.viewport, *forward->program, forward_state(stencil, batch.scissor),
                                        std::span<const GpuBindingGroup>(&bindings_, 1), range);
    // Emptied before the error is looked at, so both outcomes of the draw leave the list clear.
    bindings_.bindings.clear();
    if (!drawn) return std::unexpected(std::move(drawn).error());
    counters += PassCounters{1, drawn->triangles};
    return counters;
}

// Draws the whole list and returns the summed counters, or the first error. All batches index into
// the one vertex and triangle buffer filled here, which is what lets neighbouring triangle ranges
// be joined.
GraphicsResult<PassCounters> UiRenderer::render(const UiRenderArgs& args) {
    const UiDrawList& list = args.draw_list;
    geometry_->set_buffer_data(0, vertex_bytes(std::span<const UiVertex>(list.vertices)));
    geometry_->set_triangles(list.triangles);

    // y grows downwards.
    const glm::mat4 projection = glm::ortho(0.0f, args.frame_size.x, args.frame_size.y, 0.0f, -1.0f, 1.0f);
    plan_batches(args, projection);
    // Has to follow plan_batches, which fills the uniform memory, and precede the draws, which
    // read from it.
    if (auto uploaded = args.uniform_memory.upload(args.backend); !uploaded)
        return std::unexpected(std::move(uploaded).error());

    PassCounters counters;
    for (const Batch& batch : batches_) {
        auto drawn = draw_batch(args, batch);
        if (!drawn) return std::unexpected(std::move(drawn).error());
        counters += *drawn;
    }
    return counters;
}

// Renders one interface to the back buffer, or to a rectangle texture when the request names one.
// Only a texture target is cleared here; on the back buffer the interface is drawn over what is
// already there.
GraphicsResult<void> Renderer::render_ui(const UiRenderRequest& request) {
    const DebugScope scope = backend->begin_scope(fmt::format("UI {}", static_cast<const void*>(&request.ui)));
    std::shared_ptr<BackendFrameBuffer> target = back_buffer;
    glm::vec2 size(float(frame_size.width), float(frame_size.height));
    if (request.render_target) {
        const ResourceHandle<TextureAsset>& texture = *request.render_target;
        if (texture.is_none()) return std::unexpected(GraphicsError::custom("invalid render target state"));
        GpuPixelFormat format;
        {
            // The size and format are copied out so that the texture's data is held only within
            // this block.
            auto data = texture.data();
            if (!data) return std::unexpected(GraphicsError::custom("invalid render target state"));
            if (data->kind().type() != TextureKind::Type::Rectangle)
                return std::unexpected(GraphicsError::custom("ui can be rendered only in rectangle texture!"));
            size = glm::vec2(float(data->kind().width()), float(data->kind().height()));
            format = gpu_pixel_format(data->pixel_kind());
        }
        const std::size_t key = texture.untyped().identity_hash();
        // A cached frame buffer is reused only while size and format still match: a texture that
        // went from 512 x 512 to 1024 x 512 fails the test and gets a new one under the same key.
        const auto fits = [&](const BackendFrameBuffer& frame_buffer) {
            const auto colors = frame_buffer.color_attachments();
            return !colors.empty() && colors[0].texture->kind() == TextureShape::rectangle(std::uint32_t(size.x), std::uint32_t(size.y)) &&
                   colors[0].texture->pixel_kind() == format;
        };
        const auto found = ui_target_frame_buffers.find(key);
        if (found != ui_target_frame_buffers.end() && fits(*found->second)) {
            target = found->second;
        } else {
            auto made = make_ui_frame_buffer(size, *backend, format);
            if (!made) return std::unexpected(std::move(made).error());
            target = *made;
            ui_target_frame_buffers.insert_or_assign(key, target);
        }
        // Stencil starts at 0; the depth value has no effect on the forward draws, which do not
        // test depth.
        target->clear(Rect{0, 0, saturating_i32(size.x), saturating_i32(size.y)}, request.clear_color, 0.0f, 0);
    }

    // The viewport and the frame size are taken from the same size, so one UI unit covers one
    // pixel.
    auto counters = ui_renderer.render(UiRenderArgs{*backend, *target, request.ui.draw_list(), renderer_resources,
                                                    texture_cache, shader_cache, uniform_memory_allocator,
                                                    Rect{0, 0, saturating_i32(size.x), saturating_i32(size.y)}, size});
    if (!counters) return std::unexpected(std::move(counters).error());
    add_checked(statistics.geometry, *counters);

    if (request.render_target) {
        // Ties the texture resource to the colour attachment just drawn, so a later lookup in the
        // texture cache, such as a widget showing this interface, finds the rendered image.
        auto registered =
            texture_cache.try_register(*backend, *request.render_target, target->color_attachments()[0].texture);
        if (!registered) return std::unexpected(std::move(registered).error());
    }
    return {};
}

// Draws the interfaces in pool order and stops at the first error, leaving the ones after it
// undrawn.
GraphicsResult<void> Renderer::render_user_interfaces(ObjectPool<UiContext>& user_interfaces, ResourceHub& hub) {
    for (UiContext& ui : user_interfaces) {
        // An interface that renders on demand keeps its earlier image until it asks for a redraw;
        // the others are drawn on each call.
        if (ui.render_on_demand() && !ui.need_redraw()) continue;
        // Cleared before drawing, so a request raised from here on is kept for the next call.
        ui.clear_redraw_request();
        if (auto drawn = render_ui(UiRenderRequest{ui, hub, ui.render_target(), Rgba8{255, 255, 255, 255}}); !drawn)
            return drawn;
    }
    return {};
}

}  // namespace quarn
