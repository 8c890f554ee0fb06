#pragma once
// Shader definitions: the one text form in which every shader of the system
// is written. A definition is a RON record:
//
//   (
//       name: "Example",
//       resources: [
//           (name: "diffuseTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
//           (name: "properties", kind: PropertyGroup([
//               (name: "diffuseColor", kind: Color(r: 255, g: 255, b: 255, a: 255)),
//               (name: "weights", kind: FloatArray(max_len: 4, value: [])),
//           ]), binding: 0),
//           (name: "quarn_instanceData", kind: PropertyGroup([]), binding: 1),
//       ],
//       disabled_passes: ["SpotShadow"],          // may be left out
//       passes: [
//           (
//               name: "GBuffer",
//               draw_parameters: DrawParameters(...),  // may be left out
//               vertex_shader: r#"...GLSL..."#,
//               fragment_shader: r#"...GLSL..."#,
//           ),
//       ],
//   )
//
// Property values left out ("Float()", "Matrix4()") are zero; array forms
// need `max_len` (1 or more). Matrices are written as their N x N numbers,
// column by column. Unknown fields, duplicate resource names, duplicate
// bindings of one resource class and duplicate property names are refused;
// so is a property group whose std140 block exceeds 16,384 bytes. The
// reserved groups whose layout the renderer fixes get that layout whatever
// the text lists.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/material/material_value.hpp"
#include "foundation/resource/resource_data.hpp"
#include "foundation/shader/draw_state.hpp"
#include "foundation/texture/cache_index.hpp"
#include "foundation/util/interned_string.hpp"
#include "foundation/util/uuid.hpp"

namespace quarn {

// Resource names with this prefix are filled by the renderer, never by a
// material.
inline constexpr std::string_view kReservedResourcePrefix = "quarn_";
inline bool is_reserved_resource_name(std::string_view name) { return name.starts_with(kReservedResourcePrefix); }

// Largest std140 block of one property group, in bytes.
inline constexpr std::uint32_t kMaxPropertyGroupBytes = 16384;

enum class SamplerShape : std::uint32_t {
    Sampler1D,
    Sampler2D,
    Sampler3D,
    SamplerCube,
    USampler1D,
    USampler2D,
    USampler3D,
    USamplerCube,
};
// "sampler2D", "usamplerCube", ...
std::string_view glsl_type(SamplerShape shape);

// The built-in texture bound when a material gives none.
enum class SamplerDefault : std::uint32_t { White, Normal, Black, Volume };

// A property's kind with its default value; arrays also carry their fixed
// GLSL length.
struct ShaderParamType {
    MaterialValue value;
    std::uint32_t max_len = 0;

    MaterialValueKind kind() const { return value.kind(); }
    // Whether a material value may stand for this property: same kind (an
    // array of any length).
    bool accepts(const MaterialValue& v) const { return v.kind() == kind(); }
    // "Float(value: 1.01)", "FloatArray(max_len: 3, value: [])".
    std::string debug_string() const;
    // "float name", "vec4 name[16]".
    std::string glsl_declaration(std::string_view name) const;

    bool operator==(const ShaderParamType&) const = default;
};

struct ShaderParam {
    InternedString name;
    ShaderParamType kind;

    bool operator==(const ShaderParam&) const = default;
};

struct ShaderTextureResource {
    SamplerShape kind = SamplerShape::Sampler2D;
    SamplerDefault fallback = SamplerDefault::White;

    bool operator==(const ShaderTextureResource&) const = default;
};

struct ShaderPropertyGroup {
    std::vector<ShaderParam> properties;

    const ShaderParam* find(std::string_view name) const;
    bool operator==(const ShaderPropertyGroup&) const = default;
};

using ShaderResourceType = std::variant<ShaderTextureResource, ShaderPropertyGroup>;

// Textures count their binding points (texture units) apart from property
// groups (uniform-block binding points).
struct ShaderResourceSpec {
    InternedString name;
    ShaderResourceType kind;
    std::uint32_t binding = 0;

    const ShaderTextureResource* texture() const { return std::get_if<ShaderTextureResource>(&kind); }
    const ShaderPropertyGroup* property_group() const { return std::get_if<ShaderPropertyGroup>(&kind); }
    bool is_reserved() const { return is_reserved_resource_name(name.view()); }

    bool operator==(const ShaderResourceSpec&) const = default;
};

// std140 size in bytes of a property group: properties in order, each padded
// to its alignment; ends where the last property ends. nullopt when it does
// not fit 32 bits.
std::optional<std::uint64_t> std140_block_size(std::span<const ShaderParam> properties);

// The fixed member list of a reserved group whose layout the renderer owns
// ("quarn_cameraData", "quarn_lightData", "quarn_graphicsSettings",
// "quarn_lightsBlock", "quarn_instanceData", "quarn_boneMatrices",
// "quarn_widgetData"); nullopt for any other name.
std::optional<std::vector<ShaderParam>> reserved_property_layout(std::string_view group_name);

struct ShaderPass {
    InternedString name;
    DrawState draw_parameters;
    // Whether the text gave draw parameters (passes without them are drawn
    // with a state their caller supplies).
    bool has_draw_parameters = false;
    std::string vertex_shader;
    std::string fragment_shader;
    // 1-based lines of the definition text holding each body's opening
    // quote, so that compiler messages map back to the text.
    std::uint32_t vertex_shader_line = 0;
    std::uint32_t fragment_shader_line = 0;
};

class ShaderError {
public:
    enum class Kind { Io, Parse, NotUtf8 };

    static ShaderError io(std::string detail) { return {Kind::Io, std::move(detail)}; }
    static ShaderError parse(std::string detail) { return {Kind::Parse, std::move(detail)}; }
    static ShaderError not_utf8() { return {Kind::NotUtf8, {}}; }

    Kind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }
    // "A file load error has occurred " + detail, "A parsing error has
    // occurred " + detail, "Bytes does not represent Utf8-encoded string.".
    std::string to_string() const;

private:
    ShaderError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
    Kind kind_;
    std::string detail_;
};

struct ShaderDefinition {
    std::string name;
    std::vector<ShaderResourceSpec> resources;
    std::vector<std::string> disabled_passes;
    std::vector<ShaderPass> passes;

    static std::expected<ShaderDefinition, ShaderError> from_str(std::string_view text);
    // As from_str, for bytes that must first be UTF-8.
    static std::expected<ShaderDefinition, ShaderError> from_buf(std::span<const std::uint8_t> bytes);

    const ShaderResourceSpec* find_resource(std::string_view name) const;
    // The last pass of that name (a later pass replaces an earlier one).
    const ShaderPass* find_pass(std::string_view name) const;
    bool is_pass_disabled(std::string_view name) const;
};

class ShaderAsset final : public ResourceData {
public:
    static Uuid static_type_uuid();

    ShaderAsset() = default;
    explicit ShaderAsset(ShaderDefinition definition) : definition_(std::move(definition)) {}

    // Keep the text: it is the stored form of the shader.
    static std::expected<ShaderAsset, ShaderError> from_str(std::string_view text);
    static std::expected<ShaderAsset, ShaderError> from_buf(std::span<const std::uint8_t> bytes);

    const ShaderDefinition& definition() const { return definition_; }
    // The definition text, when the shader was read from one.
    const std::string& source() const { return source_; }
    // The renderer's cache slot of the compiled shader.
    CacheIndex& cache_index() const { return cache_index_; }

    // ResourceData
    Uuid type_uuid() const override { return static_type_uuid(); }
    std::unique_ptr<ResourceData> clone_box() const override { return std::make_unique<ShaderAsset>(*this); }
    void describe_fields(Describer& d) override;
    // Region {"Definition": the text}; reading parses it again.
    VisitResult visit(std::string_view name, FieldVisitor& v) override;

private:
    ShaderDefinition definition_;
    std::string source_;
    mutable CacheIndex cache_index_;
};

}  // namespace quarn
