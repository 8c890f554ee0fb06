/*
 * Builds the engine's built-in resources from files embedded in the program and from generated
 * meshes, and hands them out by reference. Small helpers pair a name and a fixed UUID either with
 * a decoder for embedded bytes or with data that is already made. Each built-in defined here is a
 * function-local static created by the first call of its accessor, and a material's initialiser
 * calls its shader's accessor, so the shader is ready first. The accessors in the unnamed
 * namespace are reached from outside through thin forwarding functions, while all() calls every
 * accessor in its list and so creates whatever does not exist yet.
 */
#include "engine/core/built_in_resources.hpp"

#include <fmt/format.h>

#include <string_view>

#include "engine/core/built_in/built_in_files.hpp"
#include "engine/core/pending_resources.hpp"
#include "engine/core/resource_kinds.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "engine/scene/sky_box.hpp"
#include "foundation/material/material.hpp"
#include "foundation/shader/shader.hpp"
#include "foundation/texture/texture_decode.hpp"
#include "foundation/ui/font_atlas.hpp"

namespace quarn::built_ins {

namespace {

using Decoded = std::expected<std::unique_ptr<ResourceData>, std::string>;

// An unknown hint is no error at this point: find returns an empty span, and the decoders turn
// that into a message. The comparison is exact, so a leading "./" is part of the hint.
BuiltInDataSource source(std::string_view hint) {
    return BuiltInDataSource{std::string(hint), built_in_files::find(hint)};
}

// Emptiness is tested first, so a file missing from the build is reported as such and not as a
// parse error.
Decoded decode_shader(const BuiltInDataSource& s) {
    if (s.bytes.empty()) return std::unexpected(std::string("the file is not embedded"));
    auto shader = ShaderAsset::from_buf(s.bytes);
    if (!shader) return std::unexpected(shader.error().to_string());
    return std::make_unique<ShaderAsset>(std::move(*shader));
}

// id names the resource while hint finds its bytes, and the two may differ. The parsed UUID is
// dereferenced without a test, so uuid must be well-formed text; the callers in this file pass
// literals.
BuiltInResource shader(std::string_view id, std::string_view uuid, std::string_view hint) {
    return BuiltInResource::from_data_source(std::string(id), *Uuid::parse(uuid), source(hint), decode_shader);
}

// Works like decode_shader, with import options passed on to the texture loader. Failures come
// back as text, never as a null pointer.
Decoded decode_texture(const BuiltInDataSource& s, const TextureImportOptions& options) {
    if (s.bytes.empty()) return std::unexpected(std::string("the file is not embedded"));
    auto texture = load_texture_from_memory(s.bytes, options);
    if (!texture) return std::unexpected(texture.error().to_string());
    return std::make_unique<TextureAsset>(std::move(*texture));
}

BuiltInResource texture(std::string_view id, std::string_view uuid, std::string_view hint,
                        TextureImportOptions options = {}) {
    // A decoder is called with the data source alone, so the lambda supplies the options as well.
    return BuiltInResource::from_data_source(std::string(id), *Uuid::parse(uuid), source(hint),
                                             [&](const BuiltInDataSource& s) { return decode_texture(s, options); });
}

// Reads four bytes as a big-endian number, most significant first: 00 01 00 00 gives 0x00010000.
// Each shifted byte is widened to unsigned first, because a plain byte would promote to int and a
// top byte of 0x80 or more would reach the sign bit. Nothing is range-checked here, so the caller
// must make sure that at + 3 lies inside the span.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// A font is its file, checked to be a TrueType or OpenType font whose table
// directory lies inside the file and holds the character map and header
// tables, and then read by FreeType.
Decoded decode_font(const BuiltInDataSource& s) {
    const auto b = s.bytes;
    // The fixed header takes 12 bytes, so past this test the version and the table count can be
    // read.
    if (b.size() < 12) return std::unexpected(std::string("the file is too short for a font"));
    const std::uint32_t version = be32(b, 0);
    // A font collection, which starts with the tag ttcf, is refused here too.
    if (version != 0x00010000u && version != 0x74727565u /* true */ && version != 0x4F54544Fu /* OTTO */)
        return std::unexpected(fmt::format("unknown font version {:#010x}", version));
    // The count is a 16-bit big-endian number, at most 65535, so the size computed from it below
    // cannot overflow.
    const std::size_t tables = std::size_t(b[4]) << 8 | b[5];
    // Each directory record takes 16 bytes after the header: ten tables need 12 + 160 = 172 bytes.
    // Passing this test is what keeps the reads in the loop inside the file.
    if (tables == 0 || 12 + 16 * tables > b.size()) return std::unexpected(std::string("bad font table directory"));
    bool cmap = false, head = false;
    for (std::size_t i = 0; i < tables; ++i) {
        const std::size_t at = 12 + 16 * i;
        // The tag is four bytes with no terminator, so its length is given explicitly.
        const std::string_view tag(reinterpret_cast<const char*>(b.data() + at), 4);
        // Within a record the tag is followed by a checksum, which is not verified, then by offset
        // and length. Both are held in 64 bits so that their sum cannot wrap: 0xFFFFFFF0 + 0x20
        // would come to 0x10 in 32 bits and pass the test below.
        const std::uint64_t offset = be32(b, at + 8), length = be32(b, at + 12);
        if (offset + length > b.size()) return std::unexpected(fmt::format("font table {} lies past the end", tag));
        cmap |= tag == "cmap";
        head |= tag == "head";
    }
    // The cmap table maps characters to glyphs and head holds the units per em that glyphs are
    // scaled by, so a font without either is refused before FreeType sees it.
    if (!cmap || !head) return std::unexpected(std::string("the font lacks its cmap or head table"));
    // The font gets its own copy of the bytes in a vector.
    auto font = FontAsset::from_bytes(std::vector<std::uint8_t>(b.begin(), b.end()));
    if (!font) return std::unexpected(std::move(font).error());
    return std::make_unique<FontAsset>(std::move(*font));
}

// The hint doubles as the resource's name, so changing one here changes the other.
BuiltInResource font(std::string_view uuid, std::string_view hint) {
    return BuiltInResource::from_data_source(std::string(hint), *Uuid::parse(uuid), source(hint), decode_font);
}

// Reads no embedded file: the name and UUID are attached to a PendingResourceData tagged with the
// style kind, not to decoded data.
BuiltInResource style(std::string_view id, std::string_view uuid) {
    return BuiltInResource::embedded(std::string(id), *Uuid::parse(uuid),
                                     std::make_unique<PendingResourceData>(resource_kind::style(), "Style"));
}

// The shader argument must be a built-in that holds a ShaderAsset, since its resource is taken as
// that type; the material's properties start from that shader's defaults. Inside this function the
// parameter hides the helper of the same name.
BuiltInResource material(std::string_view id, std::string_view uuid, const BuiltInResource& shader) {
    auto data = MaterialAsset::from_shader_defaults(shader.resource.typed<ShaderAsset>());
    return BuiltInResource::embedded(std::string(id), *Uuid::parse(uuid), std::make_unique<MaterialAsset>(std::move(data)));
}

// Takes the mesh by value and moves it to the heap, so a freshly generated surface is not copied
// on the way.
BuiltInResource surface(std::string_view id, std::string_view uuid, SurfaceData data) {
    return BuiltInResource::embedded(std::string(id), *Uuid::parse(uuid), std::make_unique<SurfaceData>(std::move(data)));
}

// Each built-in made once, on first use.
#define QUARN_BUILT_IN(fn, ...)                          \
    const BuiltInResource& fn() {                        \
        static const BuiltInResource r = __VA_ARGS__;    \
        return r;                                        \
    }

// Because these are local statics, a material can call its shader's accessor in its own
// initialiser without depending on the order of global initialisation. The language also makes
// concurrent first calls wait for a single initialisation. A UUID identifies its resource, so it
// must stay unique and unchanged when an entry is edited.
QUARN_BUILT_IN(standard_2d_shader, shader("standard/standard2d.shader", "37d119fe-6844-4a48-a155-5033496c5f39",
                                          "standard/standard2d.shader"))
QUARN_BUILT_IN(standard_particle_system_shader,
               shader("standard/standard_particle_system.shader", "b6e1e736-4bac-4d32-9fa3-3d6f41b691e6",
                      "standard/standard_particle_system.shader"))
QUARN_BUILT_IN(standard_sprite_shader, shader("standard/standard_sprite.shader", "681b0314-9229-4c8a-aaea-ca5943a82e84",
                                              "standard/standard_sprite.shader"))
QUARN_BUILT_IN(standard_terrain_shader,
               shader("standard/terrain.shader", "530bba30-8969-43ae-9cd6-487a7c7cff20", "standard/terrain.shader"))
QUARN_BUILT_IN(standard_two_sides_shader,
               shader("standard/standard-two-sides.shader", "25848314-bd2d-431e-a603-1ecabf697bab",
                      "standard/standard-two-sides.shader"))
QUARN_BUILT_IN(standard_tile_shader,
               shader("standard/tile.shader", "cea689e2-49a8-4446-b4ab-2b4ad80da18f", "standard/tile.shader"))
QUARN_BUILT_IN(standard_widget_shader,
               shader("standard/widget.shader", "fcefd1c1-ff5a-4de2-8e48-ae8e0ffdb58d", "standard/widget.shader"))

QUARN_BUILT_IN(regular_font, font("071cb27f-1edc-40e6-8f11-dbe02d7c9978", "./built_in_font.ttf"))
QUARN_BUILT_IN(bold_font, font("40521ddf-2dc8-490d-bc8b-935081a93d51", "./built_in_bold.ttf"))
QUARN_BUILT_IN(italic_font, font("0d6bb719-e1e9-4b34-bdcd-667a52529c9a", "./built_in_italic.ttf"))
QUARN_BUILT_IN(bold_italic_font, font("c533e00c-1265-4f29-9d2d-eaf225725877", "./bold_italic.ttf"))

QUARN_BUILT_IN(placeholder_texture, texture("default.png", "7061251c-2a26-468e-8f91-632e27aa6dc3", "default.png"))
QUARN_BUILT_IN(pure_color_texture, texture("pure_color.png", "9fa93b31-ca8b-467d-8d82-6c6a92cfb9ce", "pure_color.png"))

QUARN_BUILT_IN(default_style, style("Default Style", "aecf3850-c8e5-4c19-ba14-63eeaa3e4d0f"))
QUARN_BUILT_IN(light_style, style("Light Style", "b90eb8e0-15ab-4d1c-9970-cfd825096a23"))

QUARN_BUILT_IN(standard_material,
               material("Standard Material", "debb5dfc-26ab-4471-94f8-f7b27b36f91e", standard_shader()))
QUARN_BUILT_IN(standard_2d_material,
               material("Standard 2D Material", "be89048a-9dd6-4a60-a664-a3a1f2676cb9", standard_2d_shader()))
QUARN_BUILT_IN(standard_sprite_material,
               material("Standard Sprite Material", "f0c16227-3329-40fd-bc3c-50185f19d2b5", standard_sprite_shader()))
QUARN_BUILT_IN(standard_terrain_material,
               material("Standard Terrain Material", "7b2a8c58-3032-41d1-888e-e9803a49cb24", standard_terrain_shader()))
QUARN_BUILT_IN(standard_two_sides_material, material("Standard Two Sides Material", "72e7a870-9223-4013-ac9b-389aeb3ec2ec",
                                                     standard_two_sides_shader()))
QUARN_BUILT_IN(standard_particle_system_material,
               material("Standard Particle System Material", "5da8ee78-ba1a-46f9-b602-3f3b780e97ba",
                        standard_particle_system_shader()))
QUARN_BUILT_IN(standard_widget_material,
               material("Standard Widget Material", "ce8732fb-f9a9-488f-8060-c346065f42d3", standard_widget_shader()))

QUARN_BUILT_IN(cube_surface,
               surface("Cube Surface", "d3a4604a-e1c6-430b-b524-8d3213723952", SurfaceData::make_cube(glm::mat4(1.0f))))
QUARN_BUILT_IN(quad_surface, surface("Quad Surface", "a124317f-640b-4c1b-9fdc-af62f745eeba", SurfaceData::make_quad()))
QUARN_BUILT_IN(cylinder_surface, surface("Cylinder Surface", "16300ec8-4446-41a7-8ad6-9b45428d0b1b",
                                         SurfaceData::make_cylinder(32, 1.0f, 1.0f, glm::mat4(1.0f))))
QUARN_BUILT_IN(sphere_surface, surface("Sphere Surface", "ff1811ba-b9ad-4c37-89b8-503f79aaa4bd",
                                       SurfaceData::make_sphere(32, 32, 1.0f, glm::mat4(1.0f))))
QUARN_BUILT_IN(cone_surface, surface("Cone Surface", "e4e79405-39c5-4fe4-ba3e-c961f3d7379e",
                                     SurfaceData::make_cone(32, 1.0f, 1.0f, glm::mat4(1.0f))))
QUARN_BUILT_IN(torus_surface, surface("Torus Surface", "d2bb5455-c72e-475d-90da-e3a7bd5b7d07", SurfaceData::make_torus()))

#undef QUARN_BUILT_IN

}  // namespace

// Defined outside the unnamed namespace, so other source files can call it directly.
// standard_material above uses it before this point, which works through an earlier declaration
// from a header.
const BuiltInResource& standard_shader() {
    static const BuiltInResource r =
        shader("standard/standard.shader", "f5f887c1-9fff-466c-9b4e-f771f19bb6fe", "standard/standard.shader");
    return r;
}

// Here the name and the hint differ: the resource is called GltfShader, while its bytes are looked
// up as gltf_standard.shader.
const BuiltInResource& gltf_shader() {
    static const BuiltInResource r = shader("GltfShader", "33ee0142-f345-4c0a-9aca-d1f684a3485b", "gltf_standard.shader");
    return r;
}

const BuiltInResource& gltf_foliage_shader() {
    static const BuiltInResource r =
        shader("GltfFoliageShader", "5c1a5f9a-6a6e-4c1e-9a3a-f00d5e7a9c10", "foliage.shader");
    return r;
}

// These forwarders return the same static objects as the file-local accessors. Their names have to
// differ from those: a function of the same name and parameters in the enclosing namespace would
// make the unqualified calls in this file ambiguous.
const BuiltInResource& tile_shader() { return standard_tile_shader(); }
const BuiltInResource& terrain_shader() { return standard_terrain_shader(); }
const BuiltInResource& placeholder_texture_built_in() { return placeholder_texture(); }
const BuiltInResource& regular_font_built_in() { return regular_font(); }
const BuiltInResource& standard_widget_material_built_in() { return standard_widget_material(); }
const BuiltInResource& standard_widget_shader_built_in() { return standard_widget_shader(); }
// Creates only the mesh that is asked for: a first request for Torus leaves the other shapes
// unbuilt.
const BuiltInResource& surface_built_in(BuiltInSurface shape) {
    // With no default case, compilers can warn when a new enumerator is not handled here.
    switch (shape) {
        case BuiltInSurface::Cube: return cube_surface();
        case BuiltInSurface::Sphere: return sphere_surface();
        case BuiltInSurface::Cylinder: return cylinder_surface();
        case BuiltInSurface::Cone: return cone_surface();
        case BuiltInSurface::Quad: return quad_surface();
        case BuiltInSurface::Torus: return torus_surface();
    }
    // Reached only by a value outside the cases above; the cube then stands in, so a valid
    // reference is returned.
    return cube_surface();
}
const BuiltInResource& standard_2d_material_built_in() { return standard_2d_material(); }
const BuiltInResource& standard_particle_system_shader_built_in() { return standard_particle_system_shader(); }
const BuiltInResource& standard_sprite_shader_built_in() { return standard_sprite_shader(); }
const BuiltInResource& standard_2d_shader_built_in() { return standard_2d_shader(); }

// The first call does the remaining decoding and mesh generation, so it can cost far more than
// later ones. Each call returns a new vector holding copies of the built-ins. The list is kept by
// hand: a new accessor does not appear in it until it is added. Its order need not put shaders
// before materials, as a material creates its own shader on demand.
std::vector<BuiltInResource> all() {
    return {
        standard_shader(),
        standard_2d_shader(),
        standard_particle_system_shader(),
        standard_sprite_shader(),
        standard_terrain_shader(),
        standard_two_sides_shader(),
        standard_tile_shader(),
        standard_widget_shader(),
        gltf_shader(),
        gltf_foliage_shader(),
        skybox_front(),
        skybox_back(),
        skybox_top(),
        skybox_bottom(),
        skybox_left(),
        skybox_right(),
        regular_font(),
        bold_font(),
        italic_font(),
        bold_italic_font(),
        placeholder_texture(),
        pure_color_texture(),
        default_style(),
        light_style(),
        standard_material(),
        standard_2d_material(),
        standard_sprite_material(),
        standard_terrain_material(),
        standard_two_sides_material(),
        standard_particle_system_material(),
        standard_widget_material(),
        cube_surface(),
        quad_surface(),
        cylinder_surface(),
        sphere_surface(),
        cone_surface(),
        torus_surface(),
    };
}

}  // namespace quarn::built_ins
