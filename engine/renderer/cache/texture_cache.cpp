/*
 * Keeps a GPU texture and sampler for texture resources that are looked up, uploaded or
 * registered. get makes the pair on a miss and otherwise brings it up to date by comparing two
 * counters, one for the texels and one for the sampler properties. upload makes the pair ahead of
 * the first lookup, and try_register stores a GPU texture supplied by the caller under the
 * resource. All three find entries through the cache index in the texture's data and restart their
 * time to live.
 */
#include "engine/renderer/cache/texture_cache.hpp"

#include <vector>

#include "foundation/log/log.hpp"

namespace quarn {

namespace {

CacheIndex* texture_cell(ResourceData& data) {
    auto* texture = dynamic_cast<TextureAsset*>(&data);
    return texture ? &texture->cache_index() : nullptr;
}

// Empty data is passed on as absent, not as an array of length zero.
std::optional<std::vector<std::uint8_t>> texels(const TextureAsset& texture) {
    if (texture.data().empty()) return std::nullopt;
    return std::vector<std::uint8_t>(texture.data().begin(), texture.data().end());
}

GraphicsError not_loaded() { return GraphicsError::custom("Texture is not loaded yet!"); }

}  // namespace

// The switch has no default, so a compiler can warn when a new kind lacks a case; RGBA8 at the end
// is reached only by a value outside the cases.
GpuPixelFormat gpu_pixel_format(TexturePixelKind kind) {
    using T = TexturePixelKind;
    using G = GpuPixelFormat;
    switch (kind) {
        case T::R8: return G::R8;
        case T::RGB8: return G::RGB8;
        case T::RGBA8: return G::RGBA8;
        case T::RG8: return G::RG8;
        case T::R16: return G::R16;
        case T::RG16: return G::RG16;
        case T::BGR8: return G::BGR8;
        case T::BGRA8: return G::BGRA8;
        case T::RGB16: return G::RGB16;
        case T::RGBA16: return G::RGBA16;
        case T::DXT1RGB: return G::DXT1RGB;
        case T::DXT1RGBA: return G::DXT1RGBA;
        case T::DXT3RGBA: return G::DXT3;
        case T::DXT5RGBA: return G::DXT5;
        case T::R8RGTC: return G::RGTC1;
        case T::RG8RGTC: return G::RGTC2;
        case T::RGB32F: return G::RGB32F;
        case T::RGBA32F: return G::RGBA32F;
        case T::Luminance8: return G::L8;
        case T::LuminanceAlpha8: return G::LA8;
        case T::Luminance16: return G::L16;
        case T::LuminanceAlpha16: return G::LA16;
        case T::RGB16F: return G::RGB16F;
        case T::R32F: return G::R32F;
        case T::R16F: return G::R16F;
        case T::SRGBA8: return G::SRGBA8;
        case T::SRGB8: return G::SRGB8;
    }
    return G::RGBA8;
}

// A cube takes one edge length, so only its width is read.
TextureShape gpu_texture_shape(const TextureKind& kind) {
    switch (kind.type()) {
        case TextureKind::Type::Line: return TextureShape::line(kind.width());
        case TextureKind::Type::Rectangle: return TextureShape::rectangle(kind.width(), kind.height());
        case TextureKind::Type::Cube: return TextureShape::cube(kind.width());
        case TextureKind::Type::Volume: return TextureShape::volume(kind.width(), kind.height(), kind.depth());
    }
    return TextureShape::rectangle(kind.width(), kind.height());
}

SamplerSpec sampler_spec(const TextureAsset& t) {
    return SamplerSpec{t.magnification_filter(), t.minification_filter(), t.anisotropy(), t.min_lod(), t.max_lod(),
                       t.lod_bias(), t.s_wrap_mode(), t.t_wrap_mode(), t.r_wrap_mode()};
}

// Texture and sampler succeed together or the call fails, so get and upload never store half a
// pair. The two counters record the state that was uploaded, and get compares against them later.
GraphicsResult<TextureRenderData> create_gpu_texture(GraphicsBackend& backend, const ResourceKind& kind,
                                                     const TextureAsset& texture) {
    TextureSpec spec;
    if (kind.is_external()) spec.name = kind.path().string();
    spec.shape = gpu_texture_shape(texture.kind());
    spec.pixel_kind = gpu_pixel_format(texture.pixel_kind());
    spec.mip_count = texture.mip_count();
    spec.base_level = texture.base_level();
    spec.max_level = texture.max_level();
    spec.data = texels(texture);
    auto gpu = backend.create_texture(std::move(spec));
    if (!gpu) return std::unexpected(std::move(gpu).error());
    auto sampler = backend.create_sampler(sampler_spec(texture));
    if (!sampler) return std::unexpected(std::move(sampler).error());
    return TextureRenderData{std::move(*gpu), std::move(*sampler), texture.modifications_counter(),
                             texture.sampler_properties_modifications()};
}

TextureCache::TextureCache(Clock& clock) : slots_(&texture_cell), sampler_log_(clock) {}

const TextureRenderData* TextureCache::get(GraphicsBackend& backend, const ResourceHandle<TextureAsset>& resource) {
    auto texture = resource.data();
    if (!texture) return nullptr;
    CacheEntry<TextureRenderData>* entry = slots_.get(texture->cache_index());
    if (entry) {
        entry->time_to_live = kTimeToLive;
    } else {
        auto created = create_gpu_texture(backend, resource.kind(), *texture);
        if (!created) {
            // Creation is tried again at every lookup, but insert reports true only for an
            // identity not yet in failed_, so a lasting failure does not fill the log.
            if (failed_.insert(resource.untyped().identity_hash()).second)
                EngineLog::err("Failed to create GPU texture from texture. Reason: " + created.error().to_string());
            return nullptr;
        }
        entry = &slots_.insert(std::move(*created), kTimeToLive, resource.untyped(), texture->cache_index());
    }

    TextureRenderData& gpu = entry->value;
    // Shape, format and mip count go with the texels, so a resource that changed size or format is
    // sent by the same call.
    if (gpu.modifications_counter != texture->modifications_counter()) {
        auto sent = gpu.texture->set_data(gpu_texture_shape(texture->kind()), gpu_pixel_format(texture->pixel_kind()),
                                          texture->mip_count(), texels(*texture));
        // The counter moves only on success; after a failure the entry is still returned and the
        // next lookup sends again.
        if (sent) gpu.modifications_counter = texture->modifications_counter();
        else EngineLog::err("Unable to upload new texture data to GPU. Reason: " + sent.error().to_string());
    }
    // Counted apart from the texels: with the sampler counter at 2 against a stored 1 and equal
    // texel counters, a new sampler is made and no texels are sent.
    if (gpu.sampler_modifications != texture->sampler_properties_modifications()) {
        // A sampler that cannot be made keeps the old one and its counter:
        // the next lookup tries again.
        if (auto sampler = backend.create_sampler(sampler_spec(*texture))) {
            gpu.sampler = std::move(*sampler);
            gpu.sampler_modifications = texture->sampler_properties_modifications();
        } else if (sampler_log_.allow(resource.untyped().identity_hash())) {
            EngineLog::err("Unable to create new sampler for texture. Reason: " + sampler.error().to_string());
        }
    }
    // Points into the slot array, so a later insert that grows the array or an update that drops
    // the entry ends its validity.
    return &gpu;
}

// With an entry present this only restarts its time; changed texels wait for get. Errors go back
// to the caller and are not logged here.
GraphicsResult<void> TextureCache::upload(GraphicsBackend& backend, const ResourceHandle<TextureAsset>& resource) {
    auto texture = resource.data();
    if (!texture) return std::unexpected(not_loaded());
    if (auto* entry = slots_.get(texture->cache_index())) {
        entry->time_to_live = kTimeToLive;
        return {};
    }
    auto created = create_gpu_texture(backend, resource.kind(), *texture);
    if (!created) return std::unexpected(std::move(created).error());
    slots_.insert(std::move(*created), kTimeToLive, resource.untyped(), texture->cache_index());
    return {};
}

GraphicsResult<void> TextureCache::try_register(GraphicsBackend& backend, const ResourceHandle<TextureAsset>& resource,
                                                std::shared_ptr<BackendTexture> gpu_texture) {
    auto texture = resource.data();
    if (!texture) return std::unexpected(not_loaded());
    if (auto* entry = slots_.get(texture->cache_index())) {
        entry->time_to_live = kTimeToLive;
        // A target made again (resized) or first drawn after an earlier
        // lookup made a copy of the resource's own bytes: serve the new one.
        if (entry->value.texture != gpu_texture) {
            entry->value.texture = std::move(gpu_texture);
            // Without this, get could see an older counter and send the resource's own bytes into
            // the registered texture.
            entry->value.modifications_counter = texture->modifications_counter();
        }
        return {};
    }
    auto sampler = backend.create_sampler(sampler_spec(*texture));
    if (!sampler) return std::unexpected(std::move(sampler).error());
    // Current counters mark the registered texture as up to date, so get sends nothing until the
    // resource changes.
    slots_.insert(TextureRenderData{std::move(gpu_texture), std::move(*sampler), texture->modifications_counter(),
                                    texture->sampler_properties_modifications()},
                  kTimeToLive, resource.untyped(), texture->cache_index());
    return {};
}

}  // namespace quarn
