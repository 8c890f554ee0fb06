/*
 * Compiles each pass of a shader definition into a program and later draws with it, matching the
 * material's values to the shader's resources by name. Size and count limits are checked once,
 * before anything is compiled, so the draw can fill its fixed storage without checking again. A
 * draw walks the resources in definition order, collects textures and freshly written uniform
 * blocks in one shared binding group, and empties that group on the way out. Variants that read
 * placeholder textures as a single texel are compiled on demand from the kept pass texts and
 * cached, failures included.
 */
#include "engine/renderer/render_pass.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "engine/renderer/cache/uniform.hpp"
#include "engine/renderer/single_texel_reads.hpp"
#include "foundation/log/log.hpp"
#include "foundation/shader/uniform_block_writer.hpp"

namespace quarn {

// The local static is built during the first call, so code that runs while other globals are still
// being initialised can use the names too.
const RenderPassNames& render_pass_names() {
    static const RenderPassNames names;
    return names;
}

bool is_shadow_pass(const InternedString& name) {
    const RenderPassNames& n = render_pass_names();
    return name == n.directional_shadow || name == n.spot_shadow || name == n.point_shadow;
}

namespace {

// The largest block a uniform page of this back end takes (strictly less
// than the page).
std::uint64_t uniform_page_size(const BackendCapabilities& caps) {
    // A back end that reports 65536 keeps 65536, while one that reports 2147483648 is held to
    // 1048576.
    return std::min<std::uint64_t>(caps.max_uniform_block_size, 1'048'576);
}

// Data the draw could not hold: refused here, so no draw overflows its
// fixed storage.
std::optional<std::string> unfit_resources(const ShaderDefinition& shader, const BackendCapabilities& caps) {
    // Every resource counts, even a reserved one or an empty group that the draw later skips. The
    // limit also matches the 32 bits of the placeholder mask, one per resource.
    if (shader.resources.size() > kMaxDrawBindings)
        return fmt::format("Shader {} has {} resources, a draw binds at most {}.", shader.name,
                           shader.resources.size(), kMaxDrawBindings);
    const std::uint64_t page = uniform_page_size(caps);
    for (const ShaderResourceSpec& r : shader.resources) {
        const ShaderPropertyGroup* group = r.property_group();
        if (!group) continue;
        const auto size = std140_block_size(group->properties);
        // Rounded up to a multiple of 16: 20 bytes give 35 / 16 * 16 = 32. A group whose size
        // cannot be computed counts as UINT64_MAX and so fails the next test.
        const std::uint64_t padded = size ? (*size + 15) / 16 * 16 : UINT64_MAX;
        // The first limit is the capacity of the staging block in run_pass_sorted. The second is
        // strict: a padded size of 65536 is refused when the page is 65536.
        if (padded > kMaxPropertyGroupBytes || padded >= page)
            return fmt::format("Property group {} of shader {} needs {} bytes, a uniform page of {} bytes holds less.",
                               r.name.view(), shader.name, padded, page);
    }
    return std::nullopt;
}

}  // namespace

RenderPassContainer::RenderPassContainer(std::unordered_map<InternedString, RenderPassData> passes,
                                         std::vector<ShaderResourceSpec> resources, Clock& clock,
                                         std::string shader_name, std::vector<ShaderPass> sources)
    : passes_(std::move(passes)),
      resources_(std::move(resources)),
      shader_name_(std::move(shader_name)),
      sources_(std::move(sources)),
      mismatch_log_(clock) {
    // Reserved once for the largest draw, since run_pass_sorted adds at most one binding per
    // resource. A container constructed directly, without create, has not been through the
    // resource count check.
    bindings_.bindings.reserve(kMaxDrawBindings);
}

GraphicsResult<std::shared_ptr<RenderPassContainer>> RenderPassContainer::create(GraphicsBackend& backend,
                                                                                 const ShaderDefinition& shader,
                                                                                 Clock& clock) {
    // Checked before the first program is compiled, so a refused shader costs no GPU work.
    if (auto unfit = unfit_resources(shader, backend.capabilities()))
        return std::unexpected(GraphicsError::custom(std::move(*unfit)));
    std::unordered_map<InternedString, RenderPassData> passes;
    for (const ShaderPass& pass : shader.passes) {
        const std::string program_name = shader.name + "_" + pass.name.str();
        auto program = backend.create_program(program_name, pass.vertex_shader, pass.vertex_shader_line,
                                              pass.fragment_shader, pass.fragment_shader_line, shader.resources);
        if (!program)
            return std::unexpected(GraphicsError::custom("Failed to create " + program_name +
                                                         " shader' GPU program. Reason: " +
                                                         program.error().to_string()));
        // Overwriting lets the last pass of a name win. pass_reading_placeholders searches the
        // texts from the back for the same reason, and the two must stay in step or a variant
        // would be built from another pass's text.
        passes.insert_or_assign(pass.name, RenderPassData{std::move(*program), pass.draw_parameters});
    }
    // The passes are copied along with their texts and line numbers, because variants may be
    // compiled long after the definition is gone.
    return std::make_shared<RenderPassContainer>(std::move(passes), shader.resources, clock, shader.name,
                                                 shader.passes);
}

GraphicsResult<std::shared_ptr<RenderPassContainer>> RenderPassContainer::from_str(GraphicsBackend& backend,
                                                                                   std::string_view text,
                                                                                   Clock& clock) {
    auto definition = ShaderDefinition::from_str(text);
    if (!definition) return std::unexpected(GraphicsError::custom(definition.error().to_string()));
    return create(backend, *definition, clock);
}

// The pointer leads into passes_, which is not changed after construction, so it holds as long as
// the container does.
const RenderPassData* RenderPassContainer::pass(const InternedString& name) const {
    const auto it = passes_.find(name);
    return it == passes_.end() ? nullptr : &it->second;
}

const RenderPassData* RenderPassContainer::pass_reading_placeholders(GraphicsBackend& backend,
                                                                    const InternedString& name,
                                                                    std::uint32_t placeholders) const {
    const RenderPassData* base = pass(name);
    // An unknown name gives null and an empty mask gives the ordinary pass, both without touching
    // the cache.
    if (!base || placeholders == 0) return base;
    const auto key = std::pair(name.hash(), placeholders);
    // An entry with a null program records an earlier attempt that gave no variant, so the
    // ordinary pass is returned without compiling again.
    if (const auto found = variants_.find(key); found != variants_.end())
        return found->second.program ? &found->second : base;

    // Inserted before the work starts, so each early return below leaves the null program behind
    // as the mark for next time. std::map keeps its elements in place when others are added, so
    // variant pointers handed out earlier stay valid.
    RenderPassData& made = variants_[key];  // a null program until it compiles
    // The last pass of the name is the one drawn.
    const auto source = std::find_if(sources_.rbegin(), sources_.rend(),
                                     [&](const ShaderPass& p) { return p.name == name; });
    // With no pass text under this name there is nothing to rewrite, as in a container built
    // without sources.
    if (source == sources_.rend()) return base;
    // Bound placeholders follow the resource's fallback; the normal one's
    // 128s are not exact in every normalized format, so it is fetched.
    std::vector<PlaceholderRead> samplers;
    // The bound of 32 keeps the shift below the width of the mask, beyond which it would be
    // undefined. A mask of 5 picks resources 0 and 2, provided they are 2D textures; other kinds
    // are passed over.
    for (std::size_t i = 0; i < resources_.size() && i < 32; ++i) {
        const ShaderTextureResource* texture = resources_[i].texture();
        if (!(placeholders >> i & 1u) || !texture || texture->kind != SamplerShape::Sampler2D) continue;
        const PlaceholderTexel texel = texture->fallback == SamplerDefault::White   ? PlaceholderTexel::White
                                       : texture->fallback == SamplerDefault::Black ? PlaceholderTexel::OpaqueBlack
                                                                                    : PlaceholderTexel::Fetched;
        samplers.push_back(PlaceholderRead{resources_[i].name.view(), texel});
    }
    const std::optional<std::string> vertex = with_single_texel_reads(source->vertex_shader, samplers);
    const std::optional<std::string> fragment = with_single_texel_reads(source->fragment_shader, samplers);
    // An empty result means that the stage needed no rewriting. If only one stage changed, the
    // other is compiled from its original text and line.
    if (!vertex && !fragment) return base;
    // The helper line in front moves the text down by one.
    auto program = backend.create_program(
        fmt::format("{}_{}_{:x}", shader_name_, name.view(), placeholders), vertex ? *vertex : source->vertex_shader,
        std::int64_t(source->vertex_shader_line) - (vertex ? 1 : 0), fragment ? *fragment : source->fragment_shader,
        std::int64_t(source->fragment_shader_line) - (fragment ? 1 : 0), resources_);
    if (!program) {
        EngineLog::err(fmt::format("The {} pass of {} is drawn with its placeholder textures filtered: {}",
                                   name.view(), shader_name_, program.error().to_string()));
        return base;
    }
    // Filling the entry turns the mark into a usable variant. Only the program differs; the draw
    // state is that of the ordinary pass.
    made = RenderPassData{std::move(*program), base->draw_params};
    return &made;
}

// material must be sorted by name hash, because find_named searches it by halving;
// NamedValuesContainer::from sees to that. The program comes from pass(), so placeholder variants
// are not drawn through here.
GraphicsResult<DrawCounters> RenderPassContainer::run_pass_sorted(
    const InternedString& pass_name, BackendFrameBuffer& frame_buffer, BackendGeometryBuffer& geometry, Rect viewport,
    std::span<const NamedRenderValue<GpuResourceBinding>> material, UniformBufferCache& uniform_buffers, DrawRange range,
    const std::optional<DrawState>& state_override, std::optional<std::size_t> instances) const {
    const RenderPassData* pass = this->pass(pass_name);
    if (!pass) return std::unexpected(GraphicsError::custom(fmt::format("No render pass with name {}!", pass_name.view())));

    // Dropped on every way out, so no buffer or texture outlives the draw here.
    struct Release {
        GpuBindingGroup& group;
        ~Release() { group.bindings.clear(); }
    } release{bindings_};
    bindings_.bindings.clear();

    // One staging block serves all groups in turn: it is cleared for each, filled, and passed to
    // the uniform cache before the next group starts.
    UniformBlockWriter<kMaxPropertyGroupBytes> block;
    for (const ShaderResourceSpec& resource : resources_) {
        if (resource.is_reserved()) continue;
        const GpuResourceBinding* bound = find_named(material, resource.name);
        if (resource.texture()) {
            // A property group bound under a texture's name gives null here, just like a missing
            // name. Textures have no default at this point, so either case ends the draw with an
            // error.
            const auto* texture = bound ? std::get_if<GpuResourceBinding::TextureBinding>(&bound->value) : nullptr;
            if (!texture)
                return std::unexpected(GraphicsError::custom(
                    fmt::format("No texture bound to {} resource binding!", resource.name.view())));
            bindings_.bindings.push_back(GpuBinding{GpuTextureBinding{*texture->texture, *texture->sampler, resource.binding}});
            continue;
        }
        const ShaderPropertyGroup& group = *resource.property_group();
        // The back end declares no block for an empty group.
        if (group.properties.empty()) continue;
        // Null when the name is missing or holds a texture; every property of the group then takes
        // the shader's default.
        const auto* values = bound ? std::get_if<GpuResourceBinding::PropertyGroupBinding>(&bound->value) : nullptr;
        block.clear();
        // Written in the definition's order, whatever the order of the material's values, because
        // std140 offsets follow from the order of the members.
        for (const ShaderParam& param : group.properties) {
            const MaterialValue* value = nullptr;
            // A plain scan, so these values need not be sorted; the first one with the name wins.
            if (values)
                for (const NamedRenderValue<const MaterialValue*>& v : values->values)
                    if (v.name == param.name) {
                        value = v.value;
                        break;
                    }
            if (value && !param.kind.accepts(*value)) {
                // Throttled by property name alone, so properties of the same name in different
                // groups share one allowance. Only the message is held back; the default is used
                // either way.
                if (mismatch_log_.allow(param.name.hash()))
                    EngineLog::err(fmt::format("Unable to use material property {} because of mismatching types.Expected "
                                               "{} got {}. Fallback to shader default value.",
                                               param.name.view(), param.kind.debug_string(), value->debug_string()));
                value = nullptr;
            }
            // The length limit comes from the definition even when the value is the material's.
            block.write_value(value ? *value : param.kind.value, param.kind.max_len);
        }
        auto buffer = uniform_buffers.write(block);
        // Leaving here also runs Release, which drops the bindings collected so far.
        if (!buffer) return std::unexpected(std::move(buffer).error());
        bindings_.bindings.push_back(GpuBinding{GpuBufferBinding{std::move(*buffer), resource.binding, std::nullopt}});
    }
    // An override replaces the pass's draw state as a whole; nothing is merged.
    const DrawState& state = state_override ? *state_override : pass->draw_params;
    const std::span<const GpuBindingGroup> groups(&bindings_, 1);
    // Any given count takes the instanced call, 0 and 1 included. The draw is finished before
    // Release runs, so the group is still filled while the back end reads it.
    if (instances) return frame_buffer.draw_instances(*instances, geometry, viewport, *pass->program, state, groups, range);
    return frame_buffer.draw(geometry, viewport, *pass->program, state, groups, range);
}

}  // namespace quarn
