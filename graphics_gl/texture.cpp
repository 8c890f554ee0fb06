/*
 * Creates, fills and releases GL textures and samplers for the graphics server. A texture does its
 * GL work through a temporary binding: it finds a texture unit with nothing bound, binds itself
 * there through the server's cache, and the binding's destructor empties the unit again. Creation
 * and later data changes share one upload routine, which also keeps the server's texture memory
 * counter in step with the stored byte size. Objects hold the server only weakly, so they may
 * outlive it; their destructors then do nothing. Failures come back as error values, except that
 * using a texture after its server is gone stops the program.
 */
#include "graphics_gl/texture.hpp"

#include <epoxy/gl.h>
#include <fmt/format.h>

#include <algorithm>

#include "graphics_gl/pixel_format.hpp"
#include "graphics_gl/server.hpp"

namespace quarn_gl {

using namespace quarn;

namespace {

constexpr gl::Enum kMaxAnisotropy = 0x84FE;

gl::Enum to_gl(TextureMagnificationFilter f) { return f == TextureMagnificationFilter::Nearest ? GL_NEAREST : GL_LINEAR; }

gl::Enum to_gl(TextureMinificationFilter f) {
    // Indexed by the enumerator's value, so the rows must stay in the order in which the
    // enumerators are declared.
    static constexpr gl::Enum table[] = {GL_NEAREST,
                                         GL_NEAREST_MIPMAP_NEAREST,
                                         GL_NEAREST_MIPMAP_LINEAR,
                                         GL_LINEAR,
                                         GL_LINEAR_MIPMAP_NEAREST,
                                         GL_LINEAR_MIPMAP_LINEAR};
    return table[std::size_t(f)];
}

gl::Enum to_gl(TextureWrapMode m) {
    // Follows the order of the TextureWrapMode enumerators in the same way.
    static constexpr gl::Enum table[] = {GL_REPEAT, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER, GL_MIRRORED_REPEAT,
                                         GL_MIRROR_CLAMP_TO_EDGE};
    return table[std::size_t(m)];
}

// This is also the order in which the faces lie in the data of a cube level, since the upload loop
// takes its face index from here.
constexpr gl::Enum kCubeFaces[] = {GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_X,
                                   GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y,
                                   GL_TEXTURE_CUBE_MAP_POSITIVE_Z, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z};

// One level (one face of a cube level) given to GL.
void specify_level(const GlFunctions& fn, const PixelFormatInfo& f, const TextureShape& shape, gl::Enum target,
                   gl::Int level, LevelSize s, gl::Sizei bytes, const void* pixels) {
    // The uncompressed calls take the internal format as a signed integer, the compressed ones as
    // an enum.
    const gl::Int internal = gl::Int(f.internal_format);
    switch (shape.kind) {
        case TextureShape::Kind::Line:
            // Only the compressed calls need the byte count; for the others GL works it out from
            // size, format and type. A null pixel pointer there allocates the level without
            // filling it.
            if (f.compressed) fn.CompressedTexImage1D(target, level, f.internal_format, gl::Sizei(s.width), 0, bytes, pixels);
            else fn.TexImage1D(target, level, internal, gl::Sizei(s.width), 0, f.format, f.type, pixels);
            return;
        case TextureShape::Kind::Rectangle:
        case TextureShape::Kind::Cube: {
            // Cube faces are square, so the width serves as the height. The target is then a
            // single face, not the cube itself.
            const gl::Sizei height = gl::Sizei(shape.kind == TextureShape::Kind::Cube ? s.width : s.height);
            if (f.compressed)
                fn.CompressedTexImage2D(target, level, f.internal_format, gl::Sizei(s.width), height, 0, bytes, pixels);
            else fn.TexImage2D(target, level, internal, gl::Sizei(s.width), height, 0, f.format, f.type, pixels);
            return;
        }
        case TextureShape::Kind::Volume:
            if (f.compressed)
                fn.CompressedTexImage3D(target, level, f.internal_format, gl::Sizei(s.width), gl::Sizei(s.height),
                                        gl::Sizei(s.depth), 0, bytes, pixels);
            else
                fn.TexImage3D(target, level, internal, gl::Sizei(s.width), gl::Sizei(s.height), gl::Sizei(s.depth), 0,
                              f.format, f.type, pixels);
            return;
    }
}

}  // namespace

// Unbinding goes through the server rather than straight to GL, so the unit cache learns that the
// unit is empty and can offer it again.
TempBinding::~TempBinding() {
    if (server_) server_->set_texture(unit_, target_, 0);
}

GlTexture::GlTexture(std::weak_ptr<GlGraphicsServer> state, gl::Uint id, TextureShape shape, GpuPixelFormat pixel_kind,
                     std::uint64_t byte_size)
    : state_(std::move(state)), shape_(shape), byte_size_(byte_size), id_(id), pixel_kind_(pixel_kind) {
    // Adds the same field that the destructor later subtracts. Whatever changes byte_size_ in
    // between has to change the counter by the same amount, as upload does.
    if (auto server = state_.lock()) server->memory.borrow_mut()->textures += byte_size_;
}

// Every unit slot that names the texture is emptied first, so that the
// cache never holds a name GL may hand out again.
GlTexture::~GlTexture() {
    auto server = state_.lock();
    // Without a server there is no function table to call GL through, and no counter or cache left
    // to correct.
    if (!server) return;
    server->memory.borrow_mut()->textures -= byte_size_;
    {
        auto state = server->inner_state.borrow_mut();
        for (TextureUnit& unit : state->texture_units)
            for (TextureSlot& slot : unit.slots)
                if (slot.texture == id_) slot.texture = 0;
    }
    server->gl.fn.DeleteTextures(1, &id_);
}

std::expected<std::shared_ptr<GlTexture>, GraphicsError> GlTexture::new_(GlGraphicsServer& server, TextureSpec spec) {
    // The last level is one below the count: 1000 asked of nine levels becomes 8. A count of 0 is
    // handled apart, because subtracting 1 from it would wrap around.
    const std::uint32_t max_level = std::min(spec.max_level, spec.mip_count == 0 ? 0 : spec.mip_count - 1);
    // Clamped to the maximum already reduced above, so the base never lies beyond it.
    const std::uint32_t base_level = std::min(spec.base_level, max_level);

    gl::Uint id = 0;
    server.gl.fn.GenTextures(1, &id);
    if (id == 0) return std::unexpected(GraphicsError("Unable to create Texture object"));
    // From here on the object owns the name. Each early return below destroys it, which hands the
    // name back to GL.
    auto texture = std::make_shared<GlTexture>(server.self(), id, spec.shape, spec.pixel_kind);
    if (auto size = texture->upload(spec.shape, spec.pixel_kind, spec.mip_count, spec.data); !size)
        return std::unexpected(std::move(size).error());

    // The binding used by upload ended when it returned, so a new one is needed for the
    // parameters.
    auto binding = texture->make_temp_binding();
    if (!binding) return std::unexpected(std::move(binding).error());
    server.label(GL_TEXTURE, id, spec.name);
    server.gl.fn.TexParameteri(binding->target(), GL_TEXTURE_BASE_LEVEL, gl::Int(base_level));
    // Replaces the maximum that upload set from the mip count alone, so this has to come after it.
    server.gl.fn.TexParameteri(binding->target(), GL_TEXTURE_MAX_LEVEL, gl::Int(max_level));
    return texture;
}

// Binds the texture to the lowest empty unit for as long as the result lives; the caller must keep
// it until its last GL call on the target. Fails when every unit has something bound, without
// disturbing any of them.
std::expected<TempBinding, GraphicsError> GlTexture::make_temp_binding() const {
    auto server = state_.lock();
    if (!server) stop("a texture is used after its graphics server is gone");
    std::optional<std::uint32_t> free;
    {
        // The block ends the borrow before set_texture, which changes these same units, is called.
        auto state = server->inner_state.borrow();
        for (std::uint32_t unit = 0; unit < kTextureUnitCount && !free; ++unit)
            if (state->texture_units[unit].is_empty()) free = unit;
    }
    if (!free) return std::unexpected(GraphicsError(std::string(kTextureUnitsExceeded)));
    // The target comes from the stored shape, so a caller changing the shape must store the new
    // one first.
    const gl::Enum target = to_gl(shape_.kind);
    server->set_texture(*free, target, id_);
    return TempBinding(std::move(server), *free, target);
}

// Replaces shape, format and all levels, and returns the new byte size. Without data, uncompressed
// levels are allocated but not filled.
std::expected<std::uint64_t, GraphicsError> GlTexture::upload(TextureShape shape, GpuPixelFormat pixel_kind,
                                                              std::uint32_t mip_count,
                                                              const std::optional<std::vector<std::uint8_t>>& data) {
    // Zero counts as one level; it also keeps mip_count - 1 below from wrapping around.
    mip_count = std::max(mip_count, 1u);
    const std::uint64_t size = texture_byte_size(shape, pixel_kind, mip_count);
    // The size must match exactly, so data that is too long is refused as well.
    if (data && data->size() != size)
        return std::unexpected(GraphicsError(GraphicsError::InvalidTextureData{size, data->size()}));

    auto server = state_.lock();
    if (!server) stop("a texture is used after its graphics server is gone");
    // The binding is taken before anything is recorded, so a refusal leaves
    // the texture as it was.
    const TextureShape old_shape = shape_;
    // Stored early because make_temp_binding picks its target from it: a texture going from 2D to
    // cube has to be bound as a cube.
    shape_ = shape;
    auto binding = make_temp_binding();
    if (!binding) {
        shape_ = old_shape;
        return std::unexpected(std::move(binding).error());
    }
    pixel_kind_ = pixel_kind;
    {
        auto memory = server->memory.borrow_mut();
        // The old size is part of the total, so taking it off first cannot go below zero: 64 - 64
        // + 256 = 256.
        memory->textures = memory->textures - byte_size_ + size;
    }
    byte_size_ = size;

    const GlFunctions& fn = server->gl.fn;
    const gl::Enum target = binding->target();
    const PixelFormatInfo& format = pixel_format_info(pixel_kind);
    // GL's default maximum is 1000; without this a texture with fewer levels than a full chain
    // would be incomplete when sampled with mipmaps.
    fn.TexParameteri(target, GL_TEXTURE_MAX_LEVEL, gl::Int(mip_count - 1));
    // Tells GL how the rows of the data are padded. Compressed data comes in blocks, not rows, and
    // does not use it.
    if (!format.compressed) fn.PixelStorei(GL_UNPACK_ALIGNMENT, format.alignment);
    if (format.swizzle && server->gl.has_extension("GL_ARB_texture_swizzle"))
        fn.TexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, format.swizzle->data());
    if (format.compressed && !data) return std::unexpected(GraphicsError(GraphicsError::EmptyTextureData{}));

    std::uint64_t offset = 0;
    const std::uint32_t levels = std::min(mip_count, kMaxTextureLevels);
    for (std::uint32_t level = 0; level < levels; ++level) {
        const LevelSize s = level_size(shape, level);
        const bool cube = shape.kind == TextureShape::Kind::Cube;
        // The level size covers all six faces of a cube, while GL takes them one at a time: a 2 x
        // 2 RGBA8 level is 96 bytes, or 16 for a face.
        const std::uint64_t image = cube ? level_byte_size(shape, pixel_kind, level) / 6 : level_byte_size(shape, pixel_kind, level);
        for (int face = 0; face < (cube ? 6 : 1); ++face) {
            const void* pixels = data ? data->data() + offset : nullptr;
            specify_level(fn, format, shape, cube ? kCubeFaces[face] : target, gl::Int(level), s, gl::Sizei(image), pixels);
            // Levels and faces lie in the data without gaps, so the next image starts where this
            // one ends.
            offset += image;
        }
    }
    return size;
}

// Passes on the error of upload and drops the size, which upload has already stored and counted.
std::expected<void, GraphicsError> GlTexture::set_data(TextureShape shape, GpuPixelFormat pixel_kind,
                                                       std::uint32_t mip_count,
                                                       std::optional<std::vector<std::uint8_t>> data) {
    auto size = upload(shape, pixel_kind, mip_count, data);
    if (!size) return std::unexpected(std::move(size).error());
    return {};
}

// Builds a sampler whose parameters are fixed from the spec at creation. The name passes to the
// returned object, whose destructor deletes it.
std::expected<std::shared_ptr<GlSampler>, GraphicsError> GlSampler::new_(GlGraphicsServer& server,
                                                                         const SamplerSpec& spec) {
    const GlFunctions& fn = server.gl.fn;
    gl::Uint id = 0;
    fn.GenSamplers(1, &id);
    if (id == 0) return std::unexpected(GraphicsError("Unable to create Sampler object"));
    fn.BindSampler(0, id);
    fn.SamplerParameteri(id, GL_TEXTURE_MAG_FILTER, gl::Int(to_gl(spec.mag_filter)));
    fn.SamplerParameteri(id, GL_TEXTURE_MIN_FILTER, gl::Int(to_gl(spec.min_filter)));
    fn.SamplerParameterf(id, GL_TEXTURE_LOD_BIAS, spec.lod_bias);
    fn.SamplerParameterf(id, GL_TEXTURE_MIN_LOD, spec.min_lod);
    fn.SamplerParameterf(id, GL_TEXTURE_MAX_LOD, spec.max_lod);
    // A CPU rasterizer filters anisotropically by walking the pixel's whole
    // footprint: a far, minified surface then costs seconds in one tile.
    const float anisotropy = server.gl.software_rasterizer() ? 1.0f : std::clamp(spec.anisotropy, 1.0f, 16.0f);
    // Below 1 the value is raised and above 16 lowered: 0 is sent as 1 and 64 as 16. A software
    // rasterizer gets 1 whatever was asked.
    fn.SamplerParameterf(id, kMaxAnisotropy, anisotropy);
    fn.SamplerParameteri(id, GL_TEXTURE_WRAP_S, gl::Int(to_gl(spec.s_wrap)));
    fn.SamplerParameteri(id, GL_TEXTURE_WRAP_T, gl::Int(to_gl(spec.t_wrap)));
    fn.SamplerParameteri(id, GL_TEXTURE_WRAP_R, gl::Int(to_gl(spec.r_wrap)));
    // A sampler left on the unit would override the parameters of the textures bound there.
    fn.BindSampler(0, 0);
    return std::make_shared<GlSampler>(server.self(), id);
}

GlSampler::~GlSampler() {
    // Does nothing once the server is gone, as with textures.
    if (auto server = state_.lock()) server->gl.fn.DeleteSamplers(1, &id_);
}

// The doubled braces are how fmt prints a single one, giving for example "GlSampler { state:
// (Weak), id: 1 }".
std::string GlSampler::debug_text() const { return fmt::format("GlSampler {{ state: (Weak), id: {} }}", id_); }

}  // namespace quarn_gl
