/*
 * Fills ShadersContainer and RendererResources through a chain of creations that can each fail;
 * the first failure returns its error and the partly filled local object is dropped. Shader
 * programs are built from the text of built-in files. Some come from an edited copy of that text,
 * with the digit of a #define overwritten in place and, for the ambient pass with a sun, extra
 * declarations spliced in. RendererResources::create makes textures, the buffer, samplers and
 * geometry first and the shaders last. Callers thus get either a complete set or an error, and
 * sampler_fallback later picks among the finished textures.
 */
#include "engine/renderer/renderer_resources.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <glm/mat4x4.hpp>

#include "engine/core/built_in/built_in_files.hpp"
#include "engine/renderer/cache/geometry_cache.hpp"
#include "engine/scene/mesh/surface_data.hpp"

namespace quarn {

namespace {

// Fixes the three numeric fields of the spec for every texture made here, so callers choose only
// name, shape, format and texels. The texels are taken by value and moved into the spec, and their
// number has to fit the shape and format.
GraphicsResult<std::shared_ptr<BackendTexture>> texture(GraphicsBackend& backend, std::string name, TextureShape shape,
                                                        GpuPixelFormat format, std::vector<std::uint8_t> texels) {
    return backend.create_texture(TextureSpec{std::move(name), shape, format, 1, 0, 1000, std::move(texels)});
}

// One wrap mode serves all three axes. The spec takes the magnification filter before the
// minification filter, the reverse of the parameters here.
GraphicsResult<std::shared_ptr<BackendSampler>> sampler(GraphicsBackend& backend, TextureMinificationFilter min,
                                                        TextureMagnificationFilter mag, TextureWrapMode wrap) {
    return backend.create_sampler(SamplerSpec{mag, min, 1.0f, -1000.0f, 1000.0f, 0.0f, wrap, wrap, wrap});
}

// Lays the same texel end to end: {0, 0, 0, 255} six times gives 24 bytes. Zero times gives an
// empty vector.
std::vector<std::uint8_t> repeat(std::vector<std::uint8_t> texel, std::size_t times) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), texel.begin(), texel.end());
    return out;
}

// Views the bytes as characters without copying them, so the result is good only while the storage
// behind find lives. The length comes from the byte count; nothing here relies on a terminating
// zero.
std::string_view built_in_text(std::string_view hint) {
    const auto bytes = built_in_files::find(hint);
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The shader text with the value of one of its `#define NAME v` lines
// replaced, for a program variant.
GraphicsResult<std::shared_ptr<RenderPassContainer>> shader_variant(GraphicsBackend& backend, std::string_view hint,
                                                                   std::string_view define, char value) {
    // An owned copy, because the edit below must not touch the built-in text that other programs
    // are built from.
    std::string text(built_in_text(hint));
    const std::size_t at = text.find(define);
    // A missing line is an error. Going on would build the unedited program and hand it out as the
    // variant.
    if (at == std::string::npos)
        return std::unexpected(GraphicsError::custom(fmt::format("The shader {} has no line '{}'", hint, define)));
    // Overwrites the last character of the matched line, so define has to end in the one character
    // that changes. "#define FXAA_MARK_EDGES 0" has 25 characters, so the digit sits at at + 24.
    // The text keeps its length, and only the first match is edited.
    text[at + define.size() - 1] = value;
    return RenderPassContainer::from_str(backend, text);
}

}  // namespace

// Each program goes into a local result first and is moved into its field only after the check. An
// early return destroys the local container, and with it the references to the programs built so
// far.
GraphicsResult<ShadersContainer> ShadersContainer::create(GraphicsBackend& backend) {
    ShadersContainer shaders;
    auto decal = RenderPassContainer::from_str(backend, built_in_text("renderer/decal.shader"));
    if (!decal) return std::unexpected(std::move(decal).error());
    shaders.decal = std::move(*decal);
    auto blit = RenderPassContainer::from_str(backend, built_in_text("renderer/blit.shader"));
    if (!blit) return std::unexpected(std::move(blit).error());
    shaders.blit = std::move(*blit);
    auto visibility_optimizer =
        RenderPassContainer::from_str(backend, built_in_text("renderer/visibility_optimizer.shader"));
    if (!visibility_optimizer) return std::unexpected(std::move(visibility_optimizer).error());
    shaders.visibility_optimizer = std::move(*visibility_optimizer);
    auto visibility = RenderPassContainer::from_str(backend, built_in_text("renderer/visibility.shader"));
    if (!visibility) return std::unexpected(std::move(visibility).error());
    shaders.visibility = std::move(*visibility);
    // Pointers to members let one loop body fill fields of the same type; field and file are
    // paired here, so a new entry needs both.
    for (auto [field, hint] : {std::pair{&ShadersContainer::ssao, "renderer/ssao.shader"},
                               std::pair{&ShadersContainer::blur, "renderer/blur.shader"},
                               std::pair{&ShadersContainer::reflection_cube_map_prefilter,
                                         "renderer/reflection_cube_map_prefilter.shader"},
                               std::pair{&ShadersContainer::irradiance, "renderer/irradiance.shader"}}) {
        auto made = RenderPassContainer::from_str(backend, built_in_text(hint));
        if (!made) return std::unexpected(std::move(made).error());
        shaders.*field = std::move(*made);
    }
    auto deferred_spot_light = RenderPassContainer::from_str(backend, built_in_text("renderer/deferred_spot_light.shader"));
    if (!deferred_spot_light) return std::unexpected(std::move(deferred_spot_light).error());
    shaders.deferred_spot_light = std::move(*deferred_spot_light);
    auto deferred_point_light = RenderPassContainer::from_str(backend, built_in_text("renderer/deferred_point_light.shader"));
    if (!deferred_point_light) return std::unexpected(std::move(deferred_point_light).error());
    shaders.deferred_point_light = std::move(*deferred_point_light);
    auto deferred_directional_light = RenderPassContainer::from_str(backend, built_in_text("renderer/deferred_directional_light.shader"));
    if (!deferred_directional_light) return std::unexpected(std::move(deferred_directional_light).error());
    shaders.deferred_directional_light = std::move(*deferred_directional_light);
    {
        // The block builds sixteen programs from one source text: eight sets of maps, each without
        // and with the sun.
        const std::string_view text = built_in_text("renderer/ambient_light.shader");
        // Both strings must match the shader source to the character, including the default digit
        // at the end, which is the character that gets replaced.
        constexpr std::string_view every_map = "#define AMBIENT_READS 3", no_sun = "#define AMBIENT_SUN 0";
        // The sun's resources go after the last map and the last property
        // of the ambient pass, for the programs that add the sun only.
        constexpr std::string_view last_map = "binding: 10),\n", last_property = "(name: \"probeParallaxEnabled1\", kind: Float()),\n";
        // The bindings go on from the last map's 10, so a map added to the ambient shader at 11
        // would collide with these and has to shift them.
        constexpr std::string_view sun_maps =
            "        (name: \"shadowCascade0\", kind: Texture(kind: Sampler2D, fallback: White), binding: 11),\n"
            "        (name: \"shadowCascade1\", kind: Texture(kind: Sampler2D, fallback: White), binding: 12),\n"
            "        (name: \"shadowCascade2\", kind: Texture(kind: Sampler2D, fallback: White), binding: 13),\n";
        // These declarations are inserted as shader source, so the names, kinds and array lengths
        // have to agree with what the sun's part of the shader reads. The arrays hold three
        // entries, one for each shadow cascade.
        constexpr std::string_view sun_properties =
            "(name: \"viewMatrix\", kind: Matrix4()),\n"
            "(name: \"lightViewProjMatrices\", kind: Matrix4Array(max_len: 3, value: [])),\n"
            "(name: \"lightColor\", kind: Vector4()),\n"
            "(name: \"lightDirection\", kind: Vector3()),\n"
            "(name: \"lightIntensity\", kind: Float()),\n"
            "(name: \"shadowsEnabled\", kind: Bool()),\n"
            "(name: \"shadowBias\", kind: Float()),\n"
            "(name: \"softShadows\", kind: Bool()),\n"
            "(name: \"cascadeDistances\", kind: FloatArray(max_len: 3, value: [])),\n";
        // The offsets are taken once from the unedited text. They hold for each mask because every
        // round starts from a fresh copy.
        const std::size_t at = text.find(every_map), sun_at = text.find(no_sun), maps_end = text.find(last_map),
                          properties_end = text.find(last_property);
        // Besides finding all four strings, this demands the order maps, properties, AMBIENT_READS
        // line. The insertions below count on the properties lying after the maps.
        if (at == std::string_view::npos || sun_at == std::string_view::npos || maps_end == std::string_view::npos ||
            properties_end == std::string_view::npos || !(maps_end < properties_end && properties_end < at))
            return std::unexpected(GraphicsError::custom("The ambient light shader names no set of maps or no sun"));
        // The mask is written as a single digit, which works for the eight values 0 to 7. Mask 5,
        // binary 101, becomes '5': the first probe is read and the occlusion map is replaced by
        // the placeholder.
        for (std::size_t mask = 0; mask < shaders.ambient_light_reading.size(); ++mask) {
            std::string variant(text);
            variant[at + every_map.size() - 1] = char('0' + mask);
            // Built before the sun edits, so that one string can serve first the plain program and
            // then the one with the sun.
            auto made = RenderPassContainer::from_str(backend, variant);
            if (!made) return std::unexpected(std::move(made).error());
            shaders.ambient_light_reading[mask] = std::move(*made);
            // Has to come before the insertions: sun_at is an offset into the unedited text, and
            // an insertion in front of it would leave it pointing at another character.
            variant[sun_at + no_sun.size() - 1] = '1';
            // The later position is filled first. Inserting the properties does not move maps_end,
            // while inserting the maps first would push the properties' place back by
            // sun_maps.size().
            variant.insert(properties_end + last_property.size(), sun_properties);
            variant.insert(maps_end + last_map.size(), sun_maps);
            auto with_sun = RenderPassContainer::from_str(backend, variant);
            if (!with_sun) return std::unexpected(std::move(with_sun).error());
            shaders.ambient_and_sun_reading[mask] = std::move(*with_sun);
        }
        // Mask 3 writes the digit the source already has, so entry 3 is the unedited program. The
        // field shares that container instead of building it a second time.
        shaders.ambient_light = shaders.ambient_light_reading[3];
    }
    auto volume_marker_lighting = RenderPassContainer::from_str(backend, built_in_text("renderer/volume_marker_lighting.shader"));
    if (!volume_marker_lighting) return std::unexpected(std::move(volume_marker_lighting).error());
    shaders.volume_marker_lighting = std::move(*volume_marker_lighting);
    auto pixel_counter = RenderPassContainer::from_str(backend, built_in_text("renderer/pixel_counter.shader"));
    if (!pixel_counter) return std::unexpected(std::move(pixel_counter).error());
    shaders.pixel_counter = std::move(*pixel_counter);
    auto spot_volumetric = RenderPassContainer::from_str(backend, built_in_text("renderer/spot_volumetric.shader"));
    if (!spot_volumetric) return std::unexpected(std::move(spot_volumetric).error());
    shaders.spot_volumetric = std::move(*spot_volumetric);
    auto point_volumetric = RenderPassContainer::from_str(backend, built_in_text("renderer/point_volumetric.shader"));
    if (!point_volumetric) return std::unexpected(std::move(point_volumetric).error());
    shaders.point_volumetric = std::move(*point_volumetric);
    auto volume_marker_volume = RenderPassContainer::from_str(backend, built_in_text("renderer/volume_marker_volume.shader"));
    if (!volume_marker_volume) return std::unexpected(std::move(volume_marker_volume).error());
    shaders.volume_marker_volume = std::move(*volume_marker_volume);
    auto sky_box = RenderPassContainer::from_str(backend, built_in_text("renderer/sky_box.shader"));
    if (!sky_box) return std::unexpected(std::move(sky_box).error());
    shaders.sky_box = std::move(*sky_box);
    auto debug = RenderPassContainer::from_str(backend, built_in_text("renderer/debug.shader"));
    if (!debug) return std::unexpected(std::move(debug).error());
    shaders.debug = std::move(*debug);
    auto widget = RenderPassContainer::from_str(backend, built_in_text("standard/widget.shader"));
    if (!widget) return std::unexpected(std::move(widget).error());
    shaders.widget = std::move(*widget);
    // Only the first entry spells out std::pair; the element type is deduced from it and the
    // braced entries convert to it. Removing or moving that entry means another one has to name
    // the type.
    for (auto [field, file] : {std::pair{&ShadersContainer::fxaa, "renderer/fxaa.shader"},
                               {&ShadersContainer::hdr_adaptation, "renderer/hdr_adaptation.shader"},
                               {&ShadersContainer::hdr_luminance, "renderer/hdr_luminance.shader"},
                               {&ShadersContainer::hdr_downscale, "renderer/hdr_downscale.shader"},
                               {&ShadersContainer::hdr_map, "renderer/hdr_map.shader"},
                               {&ShadersContainer::bloom, "renderer/bloom.shader"},
                               {&ShadersContainer::gaussian_blur, "renderer/gaussian_blur.shader"}}) {
        auto made = RenderPassContainer::from_str(backend, built_in_text(file));
        if (!made) return std::unexpected(std::move(made).error());
        shaders.*field = std::move(*made);
    }
    // Comes from the same file as the fxaa field, with the edge switch turned from 0 to 1, so a
    // change to that shader reaches both programs.
    auto fxaa_edge_marks = shader_variant(backend, "renderer/fxaa.shader", "#define FXAA_MARK_EDGES 0", '1');
    if (!fxaa_edge_marks) return std::unexpected(std::move(fxaa_edge_marks).error());
    shaders.fxaa_edge_marks = std::move(*fxaa_edge_marks);
    return shaders;
}

// Evaluates the expression once, then returns its error from the enclosing function or moves the
// value into a field of a local that must be called r. Commas in brace lists do not split the
// arguments, because they stand inside the parentheses of a call. The do/while makes each use a
// single statement.
#define QUARN_TRY_SET(field, expression)                                \
    do {                                                                \
        auto made = (expression);                                       \
        if (!made) return std::unexpected(std::move(made).error());     \
        r.field = std::move(*made);                                     \
    } while (false)

// The steps are independent of one another except for the stub buffer, which has to exist before
// it is written.
GraphicsResult<RendererResources> RendererResources::create(GraphicsBackend& backend) {
    using Min = TextureMinificationFilter;
    using Mag = TextureMagnificationFilter;
    using Wrap = TextureWrapMode;
    const auto one = TextureShape::rectangle(1, 1);
    RendererResources r;
    QUARN_TRY_SET(white_dummy, texture(backend, "WhiteDummy", one, GpuPixelFormat::RGBA8, {255, 255, 255, 255}));
    QUARN_TRY_SET(black_dummy, texture(backend, "BlackDummy", one, GpuPixelFormat::RGBA8, {0, 0, 0, 255}));
    // A cube of edge 1 has one texel on each of six faces, so opaque black is repeated six times.
    QUARN_TRY_SET(environment_dummy, texture(backend, "EnvironmentDummy", TextureShape::cube(1), GpuPixelFormat::RGBA8,
                                             repeat({0, 0, 0, 255}, 6)));
    const auto lut = built_in_files::find("renderer/brdf_lut.rg16f");
    // RG16F takes four bytes a texel, so 256 x 256 texels are 262144 bytes. The file is copied as
    // raw texels with no header skipped.
    QUARN_TRY_SET(brdf_lut, texture(backend, "BrdfLut", TextureShape::rectangle(256, 256), GpuPixelFormat::RG16F,
                                    std::vector<std::uint8_t>(lut.begin(), lut.end())));
    // With the usual decoding 2c - 1, this is about (0.004, 0.004, 1): a normal pointing straight
    // out of the surface, which leaves the shading nearly unchanged.
    QUARN_TRY_SET(normal_dummy, texture(backend, "NormalDummy", one, GpuPixelFormat::RGBA8, {128, 128, 255, 255}));
    // Unlike the black placeholder, alpha is zero here too, so the two are not interchangeable for
    // a shader that reads the fourth channel.
    QUARN_TRY_SET(metallic_dummy, texture(backend, "MetallicDummy", one, GpuPixelFormat::RGBA8, {0, 0, 0, 0}));
    QUARN_TRY_SET(volume_dummy,
                  texture(backend, "VolumeDummy", TextureShape::volume(1, 1, 1), GpuPixelFormat::RGBA8, {0, 0, 0, 0}));
    QUARN_TRY_SET(bone_matrices_stub_uniform_buffer,
                  backend.create_buffer(BufferSpec{"BoneMatricesStubBuffer", kBoneMatricesBytes, BufferRole::Uniform,
                                                   BufferUsageHint::StaticDraw}));
    // The buffer spec carries a size but no contents, so the zeros are uploaded in a separate
    // step. It covers the whole block, 255 matrices of 64 bytes, and a failed write ends the
    // creation like a failed allocation.
    if (auto zeroed = r.bone_matrices_stub_uniform_buffer->write_data(std::vector<std::uint8_t>(kBoneMatricesBytes, 0));
        !zeroed)
        return std::unexpected(std::move(zeroed).error());
    QUARN_TRY_SET(linear_clamp_sampler, sampler(backend, Min::Linear, Mag::Linear, Wrap::ClampToEdge));
    // Differs from the sampler above only in minification, where it also blends between mip
    // levels.
    QUARN_TRY_SET(linear_mipmap_linear_clamp_sampler,
                  sampler(backend, Min::LinearMipMapLinear, Mag::Linear, Wrap::ClampToEdge));
    QUARN_TRY_SET(linear_wrap_sampler, sampler(backend, Min::Linear, Mag::Linear, Wrap::Repeat));
    QUARN_TRY_SET(nearest_clamp_sampler, sampler(backend, Min::Nearest, Mag::Nearest, Wrap::ClampToEdge));
    QUARN_TRY_SET(nearest_wrap_sampler, sampler(backend, Min::Nearest, Mag::Nearest, Wrap::Repeat));
    QUARN_TRY_SET(quad, GeometryBufferExt::from_surface_data(SurfaceData::make_unit_xy_quad(), "UnitQuad", backend));
    // The identity matrix leaves the cube as make_cube builds it.
    QUARN_TRY_SET(cube, GeometryBufferExt::from_surface_data(SurfaceData::make_cube(glm::mat4(1.0f)), "UnitCube", backend));
    // Last in the chain, so one shader that fails to build also discards the textures, samplers
    // and geometry made above.
    QUARN_TRY_SET(shaders, ShadersContainer::create(backend));
    return r;
}

#undef QUARN_TRY_SET

// Returns a reference to a field, so it must not outlive this object; copy the pointer to keep the
// texture. The environment and metallic placeholders cannot be reached this way and are used
// through their fields.
const std::shared_ptr<BackendTexture>& RendererResources::sampler_fallback(SamplerDefault fallback) const {
    switch (fallback) {
        case SamplerDefault::White: return white_dummy;
        case SamplerDefault::Normal: return normal_dummy;
        case SamplerDefault::Black: return black_dummy;
        case SamplerDefault::Volume: return volume_dummy;
    }
    // Reached only by a value outside the four cases. Without a default label, compilers can warn
    // when an enumerator is added and not handled.
    return white_dummy;
}

}  // namespace quarn
