/*
 * Checks shader definitions from their text form through to the stored asset. Small helpers wrap
 * the fragment under test in a minimal definition and parse it, so a table row need only supply a
 * property kind, a resource list or a draw state. Success tests inspect the parsed structure,
 * while the error table looks for a message that names the culprit. One larger surface shader,
 * held as a string constant, is parsed directly, loaded through the hub from a written file, and
 * saved and read back. Its line layout matters, since one test checks the line numbers where
 * shader bodies start.
 */
#include <gtest/gtest.h>

#include <fmt/core.h>
#include <glm/glm.hpp>

#include <string>
#include <vector>

#include "foundation/shader/shader.hpp"
#include "foundation/shader/shader_loader.hpp"
#include "foundation/tests/material_test_support.hpp"
#include "foundation/visit/field_visitor.hpp"

namespace quarn {
namespace shader_test {

// Default draw state for with_resources, spelled out in full because DrawParameters has required
// fields: the error table shows a record that ends after depth_write being refused for its missing
// `stencil_test`.
constexpr std::string_view kOpaque = R"(DrawParameters(
                cull_face: Some(Back),
                color_write: ColorMask(red: true, green: true, blue: true, alpha: true),
                depth_write: true,
                stencil_test: None,
                depth_test: Some(Less),
                blend: None,
                stencil_op: StencilOp(fail: Keep, zfail: Keep, zpass: Keep, write_mask: 0xFFFF_FFFF),
                scissor_box: None,
            ))";

// A definition with the given resource entries and one pass.
std::string with_resources(std::string_view resources, std::string_view draw = kOpaque) {
    // Only the two single `{}` are placeholders, for the resource list and the draw state; each
    // doubled brace comes out as one, giving `void main() {}`. Inserted text is not scanned again,
    // so braces in the arguments need no doubling. An empty `resources` gives `resources: []`,
    // which lets a row aim its error at the draw state alone.
    return fmt::format(R"((
    name: "Test",
    resources: [{}],
    passes: [(name: "Forward", draw_parameters: {}, vertex_shader: "void main() {{}}", fragment_shader: "void main() {{}}")],
))",
                       resources, draw);
}

// Reports a failed parse together with the text that caused it, then hands back an empty
// definition so the test can go on. That result has no resources, which is why only_property tests
// for this before it indexes.
ShaderDefinition parse_ok(const std::string& text) {
    auto d = ShaderDefinition::from_str(text);
    EXPECT_TRUE(d) << (d ? "" : d.error().to_string()) << "\n" << text;
    return d ? std::move(*d) : ShaderDefinition{};
}

// Returns a reference into `d`, so callers keep the definition in a named variable for as long as
// they use the property. Without a property it refers to a static empty one, because a reference
// to a local would dangle.
const ShaderParam& only_property(const ShaderDefinition& d) {
    static const ShaderParam none;
    // The conditions run left to right: a resource must exist, be a property group and hold an
    // entry before index 0 is read. ADD_FAILURE records the failure without leaving the function,
    // and the comma operator then yields `none` as the result.
    if (d.resources.empty() || !d.resources[0].property_group() || d.resources[0].property_group()->properties.empty())
        return ADD_FAILURE() << "no property", none;
    return d.resources[0].property_group()->properties[0];
}

// ---- property defaults

TEST(ShaderDefinition, PropertyKindsReadTheirDefaults) {
    struct Case {
        const char* kind_text;
        MaterialValue expected;
        // Stays 0 for kinds that are not arrays.
        std::uint32_t max_len;
    };
    // An omitted value falls back to zero, false or an empty list, so `Matrix4()` is all zeros and
    // not the identity. Whole numbers are taken for floats, and hex digits may be grouped with
    // underscores. The four numbers of `Matrix2` fill columns, (1, 2) first and then (3, 4).
    // `max_len` may stand before or after `value` and does not trim it: five values with `max_len:
    // 2` are all kept.
    const Case cases[] = {
        {"Float(value: 1.01)", 1.01f, 0},
        {"Float()", 0.0f, 0},
        {"Float(value: 2)", 2.0f, 0},
        {"Int(value: -7)", std::int32_t(-7), 0},
        {"UInt(value: 0xFFFF_FFFF)", std::uint32_t(0xFFFFFFFF), 0},
        {"Bool()", false, 0},
        {"Bool(value: true)", true, 0},
        {"Vector2(value: (1.0, 0.0))", glm::vec2(1, 0), 0},
        {"Vector3(value: (2.0, 2.0, 2.0))", glm::vec3(2, 2, 2), 0},
        {"Vector4(value: [1, 2, 3, 4])", glm::vec4(1, 2, 3, 4), 0},
        {"Matrix4()", glm::mat4(0.0f), 0},
        {"Matrix2(value: (1, 2, 3, 4))", glm::mat2(glm::vec2(1, 2), glm::vec2(3, 4)), 0},
        {"Color(r: 255, g: 128, b: 0, a: 255)", Color{255, 128, 0, 255}, 0},
        {"FloatArray(max_len: 3, value: [])", std::vector<float>{}, 3},
        {"Vector3Array(max_len: 2, value: [(1, 2, 3)])", std::vector<glm::vec3>{{1, 2, 3}}, 2},
        {"UIntArray(value: [1, 2, 3, 4, 5], max_len: 2)", std::vector<std::uint32_t>{1, 2, 3, 4, 5}, 2},
        {"Matrix3Array(max_len: 1)", std::vector<glm::mat3>{}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind_text);
        const auto d = parse_ok(with_resources(
            fmt::format(R"((name: "properties", kind: PropertyGroup([(name: "p", kind: {})]), binding: 0))",
                        c.kind_text)));
        const ShaderParam& p = only_property(d);
        EXPECT_EQ(p.name, "p");
        EXPECT_EQ(p.kind.value, c.expected) << p.kind.value.debug_string();
        EXPECT_EQ(p.kind.max_len, c.max_len);
    }
}

// The GLSL array size comes from `max_len`, not from the values present: `b` holds one vector but
// is declared `vec4 b[16]`. A Color is declared as a vec4. `accepts` judges the type and not the
// length, so 40 vectors pass for `max_len: 16`, while an integer is refused for a Float.
TEST(ShaderDefinition, DebugAndGlslFormsOfProperties) {
    const auto d = parse_ok(with_resources(R"((name: "g", kind: PropertyGroup([
        (name: "a", kind: Float(value: 1.5)),
        (name: "b", kind: Vector4Array(max_len: 16, value: [(1, 2, 3, 4)])),
        (name: "c", kind: Color(r: 1, g: 2, b: 3, a: 4)),
    ]), binding: 0))"));
    const auto& props = d.resources[0].property_group()->properties;
    ASSERT_EQ(props.size(), 3u);
    EXPECT_EQ(props[0].kind.debug_string(), "Float(value: 1.5)");
    EXPECT_EQ(props[1].kind.debug_string(), "Vector4Array(max_len: 16, value: [(1, 2, 3, 4)])");
    EXPECT_EQ(props[2].kind.debug_string(), "Color(r: 1, g: 2, b: 3, a: 4)");
    EXPECT_EQ(props[0].kind.glsl_declaration("a"), "float a");
    EXPECT_EQ(props[1].kind.glsl_declaration("b"), "vec4 b[16]");
    EXPECT_EQ(props[2].kind.glsl_declaration("c"), "vec4 c");
    EXPECT_TRUE(props[1].kind.accepts(std::vector<glm::vec4>(40)));
    EXPECT_FALSE(props[0].kind.accepts(std::int32_t(1)));
}

// ---- errors

TEST(ShaderDefinition, RefusesBadDefinitionsWithThePlaceNamed) {
    const std::string group = R"((name: "g", kind: PropertyGroup([(name: "p", kind: {})]), binding: 0))";
    // fmt::runtime is needed because `group` is an ordinary string, which fmt cannot check as a
    // format at compile time.
    const auto prop = [&](std::string_view kind) { return with_resources(fmt::format(fmt::runtime(group), kind)); };
    struct Case {
        const char* what;
        std::string text;
        // A part of the message to search for. Only the first row pins a position: 1:8 is the
        // column just after the seven characters of `(name: `.
        std::string error;
    };
    // Each row is meant to break one rule, so that the message can be tied to it. The size row
    // sits just over the limit: 1025 vectors of 16 bytes are 16400, and 1024 would be exactly
    // 16384. The duplicate rows give the two entries different kinds, and the resources different
    // bindings too, so the name alone is what clashes. The texture row does the reverse, with
    // different names on unit 3. Unknown fields are refused rather than skipped, which catches a
    // misspelt `disabled_passes`.
    const Case cases[] = {
        {"not RON", "(name: ", "A parsing error has occurred 1:8: "},
        {"missing name", R"((resources: [], passes: []))", "missing field `name`"},
        {"missing passes", R"((name: "x", resources: []))", "missing field `passes`"},
        {"misspelt field", R"((name: "x", resources: [], passes: [], disabled_pases: []))",
         "unknown field `disabled_pases`"},
        {"unknown property kind", prop("Float5(value: 1)"), "unknown variant `Float5`"},
        {"array without max_len", prop("FloatArray(value: [])"), "missing field `max_len`"},
        {"array of length 0", prop("FloatArray(max_len: 0, value: [])"), "`max_len` must be at least 1"},
        {"vector of the wrong size", prop("Vector3(value: (1, 2))"), "expected 3 values, found 2"},
        {"colour channel out of range", prop("Color(r: 256, g: 0, b: 0, a: 0)"), "out of range"},
        {"colour channel missing", prop("Color(r: 1, g: 0, b: 0)"), "missing field `a`"},
        {"Int out of range", prop("Int(value: 3000000000)"), "out of range"},
        {"group beyond one block", prop("Vector4Array(max_len: 1025, value: [])"),
         "property group `g` needs 16400 bytes, at most 16384"},
        {"unknown sampler",
         with_resources(R"((name: "t", kind: Texture(kind: Sampler4D, fallback: White), binding: 0))"),
         "unknown variant `Sampler4D`"},
        {"unknown resource kind", with_resources(R"((name: "t", kind: Buffer([]), binding: 0))"),
         "unknown variant `Buffer`"},
        {"duplicate resource",
         with_resources(R"((name: "t", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
                           (name: "t", kind: PropertyGroup([]), binding: 1))"),
         "duplicate resource `t`"},
        {"two textures on one unit",
         with_resources(R"((name: "a", kind: Texture(kind: Sampler2D, fallback: White), binding: 3),
                           (name: "b", kind: Texture(kind: SamplerCube, fallback: Black), binding: 3))"),
         "resources `a` and `b` use the same texture unit 3"},
        {"duplicate property",
         with_resources(R"((name: "g", kind: PropertyGroup([(name: "p", kind: Float()), (name: "p", kind: Int())]),
                            binding: 0))"),
         "duplicate property `p`"},
        {"unknown cull face", with_resources("", R"(DrawParameters(cull_face: Some(Left)))"),
         "unknown variant `Left`"},
        {"draw parameters cut short",
         with_resources("", R"(DrawParameters(cull_face: None, color_write: ColorMask(red: true, green: true,
                           blue: true, alpha: true), depth_write: true))"),
         "missing field `stencil_test`"},
        {"wrong record name", with_resources("", R"(BlendParameters(cull_face: None))"),
         "expected record `DrawParameters`, found `BlendParameters`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto d = ShaderDefinition::from_str(c.text);
        // Must be fatal, since the lines below read the error, which exists only when parsing
        // failed.
        ASSERT_FALSE(d);
        EXPECT_EQ(d.error().kind(), ShaderError::Kind::Parse);
        const std::string text = d.error().to_string();
        EXPECT_TRUE(text.starts_with("A parsing error has occurred ")) << text;
        EXPECT_NE(text.find(c.error), std::string::npos) << text;
    }

    // The byte 0xFF cannot occur in UTF-8. The encoding is reported with a message of its own,
    // without the parsing prefix or a position.
    const std::uint8_t not_utf8[] = {'(', 'n', 'a', 'm', 'e', ':', ' ', '"', 0xFF, '"', ')'};
    auto bad = ShaderDefinition::from_buf(not_utf8);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().to_string(), "Bytes does not represent Utf8-encoded string.");
}

// ---- structure

TEST(ShaderDefinition, ReservedGroupsGetTheRendererLayout) {
    // A reserved name fixes the group's contents, whatever the text lists. An empty list is filled
    // in, and the `stale` property written for the instance data is gone afterwards. The cascade
    // group is written out in full and still ends up with its five properties.
    const auto d = parse_ok(with_resources(R"(
        (name: "quarn_cameraData", kind: PropertyGroup([
            // Autogenerated
        ]), binding: 0),
        (name: "quarn_instanceData", kind: PropertyGroup([(name: "stale", kind: Float())]), binding: 1),
        (name: "quarn_csmData", kind: PropertyGroup([
            (name: "lightViewProjMatrices", kind: Matrix4Array(value: [], max_len: 3)),
            (name: "cascadeDistances", kind: FloatArray(value: [], max_len: 3)),
            (name: "shadowBias", kind: Float()),
            (name: "shadowsEnabled", kind: Bool()),
            (name: "softShadows", kind: Bool()),
        ]), binding: 2),
        (name: "quarn_boneMatrices", kind: PropertyGroup([]), binding: 3),
        (name: "quarn_widgetData", kind: PropertyGroup([]), binding: 4),
        (name: "quarn_lightsBlock", kind: PropertyGroup([]), binding: 5),
        (name: "quarn_lightData", kind: PropertyGroup([]), binding: 6),
        (name: "quarn_graphicsSettings", kind: PropertyGroup([]), binding: 7),
    )"));
    ASSERT_EQ(d.resources.size(), 8u);
    // std140 sizes before the final padding to 16 (the renderer's tables).
    struct Expect {
        std::size_t count;
        std::uint64_t bytes;
    };
    // Listed in the order of the resources above, since the loop pairs them by index. The cascade
    // group shows how the bytes add up: three matrices take 192, three floats in an array take 16
    // each and so 48 more, and then one float and two bools of 4 bytes end at 252. The bone group
    // is 255 matrices of 64 bytes, 16320, which stays below the 16384 limit.
    const Expect expected[] = {{7, 120}, {5, 656}, {5, 252}, {1, 16320}, {14, 696}, {5, 1040}, {2, 32}, {1, 4}};
    for (std::size_t i = 0; i < d.resources.size(); ++i) {
        SCOPED_TRACE(d.resources[i].name.view());
        EXPECT_TRUE(d.resources[i].is_reserved());
        const auto& props = d.resources[i].property_group()->properties;
        EXPECT_EQ(props.size(), expected[i].count);
        EXPECT_EQ(std140_block_size(props), expected[i].bytes);
    }
    EXPECT_EQ(d.resources[0].property_group()->properties[2].name, "upVector");
    EXPECT_FALSE(d.resources[1].property_group()->find("stale"));
}

// Shaped like the built-in glTF surface shaders: eight textures, the
// material group with its defaults, five renderer groups, five passes.
constexpr std::string_view kSurfaceShader = R"(// Surface shader
(
    name: "GLTFFoliageShader",
    resources: [
        (name: "diffuseTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        (name: "normalTexture", kind: Texture(kind: Sampler2D, fallback: Normal), binding: 1),
        (name: "metallicRoughnessTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 2),
        (name: "heightTexture", kind: Texture(kind: Sampler2D, fallback: Black), binding: 3),
        (name: "emissionTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 4),
        (name: "lightmapTexture", kind: Texture(kind: Sampler2D, fallback: Black), binding: 5),
        (name: "aoTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 6),
        (name: "blendShapesStorage", kind: Texture(kind: Sampler3D, fallback: Volume), binding: 7),
        (
            name: "properties",
            kind: PropertyGroup([
                (name: "texCoordScale", kind: Vector2(value: (1.0, 1.0))),
                (name: "layerIndex", kind: UInt(value: 0)),
                (name: "emissionStrength", kind: Vector3(value: (2.0, 2.0, 2.0))),
                (name: "diffuseColor", kind: Color(r: 255, g: 255, b: 255, a: 255)),
                (name: "parallaxCenter", kind: Float(value: 0.0)),
                (name: "parallaxScale", kind: Float(value: 0.08)),
                (name: "metallicFactor", kind: Float(value: 1.0)),
                (name: "roughnessFactor", kind: Float(value: 1.0)),
                (name: "swayAmplitude", kind: Float(value: 0.08)),
                (name: "swayFrequency", kind: Float(value: 1.3)),
                (name: "swayFlutterAmp", kind: Float(value: 0.03)),
                (name: "swayFlutterFreq", kind: Float(value: 3.1)),
                (name: "swayMaskGamma", kind: Float(value: 1.0)),
                (name: "swayWaveHeight", kind: Float(value: 0.4)),
                (name: "swayTime", kind: Float(value: 0.0)),
                (name: "swayWindDir", kind: Vector2(value: (1.0, 0.0))),
            ]),
            binding: 0
        ),
        (name: "quarn_instanceData", kind: PropertyGroup([]), binding: 1),
        (name: "quarn_boneMatrices", kind: PropertyGroup([]), binding: 2),
        (name: "quarn_graphicsSettings", kind: PropertyGroup([]), binding: 3),
        (name: "quarn_cameraData", kind: PropertyGroup([]), binding: 4),
        (name: "quarn_lightData", kind: PropertyGroup([]), binding: 5),
    ],
    passes: [
        (
            name: "GBuffer",
            draw_parameters: DrawParameters(
                cull_face: None,
                color_write: ColorMask(red: true, green: true, blue: true, alpha: true),
                depth_write: true,
                stencil_test: None,
                depth_test: Some(Less),
                blend: None,
                stencil_op: StencilOp(fail: Keep, zfail: Keep, zpass: Keep, write_mask: 0xFFFF_FFFF),
                scissor_box: None,
            ),
            vertex_shader:
                r#"
                layout (location = 0) in vec3 vertexPosition;
                void main() { gl_Position = vec4(vertexPosition, 1.0); }
                "#,
            fragment_shader: r#"void main() {}"#,
        ),
        (
            name: "Forward",
            draw_parameters: DrawParameters(
                cull_face: None,
                color_write: ColorMask(red: true, green: true, blue: true, alpha: true),
                depth_write: true,
                stencil_test: None,
                depth_test: Some(Less),
                blend: Some(BlendParameters(
                    func: BlendFunc(sfactor: SrcAlpha, dfactor: OneMinusSrcAlpha,
                                    alpha_sfactor: SrcAlpha, alpha_dfactor: OneMinusSrcAlpha),
                    equation: BlendEquation(rgb: Add, alpha: Add),
                )),
                stencil_op: StencilOp(fail: Keep, zfail: Keep, zpass: Keep, write_mask: 0xFFFF_FFFF),
                scissor_box: None,
            ),
            vertex_shader: r#"void main() {}"#,
            fragment_shader: r#"void main() {}"#,
        ),
        (
            name: "DirectionalShadow",
            draw_parameters: DrawParameters(
                cull_face: None,
                color_write: ColorMask(red: false, green: false, blue: false, alpha: false),
                depth_write: true,
                stencil_test: None,
                depth_test: Some(Less),
                blend: None,
                stencil_op: StencilOp(fail: Keep, zfail: Keep, zpass: Keep, write_mask: 0xFFFF_FFFF),
                scissor_box: None,
            ),
            vertex_shader: r#"void main() {}"#,
            fragment_shader: r#"void main() {}"#,
        ),
        (
            name: "SpotShadow",
            draw_parameters: DrawParameters(
                cull_face: None,
                color_write: ColorMask(red: false, green: false, blue: false, alpha: false),
                depth_write: true,
                stencil_test: None,
                depth_test: Some(Less),
                blend: None,
                stencil_op: StencilOp(fail: Keep, zfail: Keep, zpass: Keep, write_mask: 0xFFFF_FFFF),
                scissor_box: None,
            ),
            vertex_shader: r#"void main() {}"#,
            fragment_shader: r#"void main() {}"#,
        ),
        (
            name: "PointShadow",
            draw_parameters: DrawParameters(
                cull_face: None,
                color_write: ColorMask(red: true, green: true, blue: true, alpha: true),
                depth_write: true,
                stencil_test: None,
                depth_test: Some(Less),
                blend: None,
                stencil_op: StencilOp(fail: Keep, zfail: Keep, zpass: Keep, write_mask: 0xFFFF_FFFF),
                scissor_box: None,
            ),
            vertex_shader: r#"void main() {}"#,
            fragment_shader: r#"void main() {}"#,
        ),
    ],
)
)";

// Reads the large constant and checks a sample of everything in it: textures, material defaults, a
// renderer group and the state of each pass. The 14 resources are eight textures, the material
// group and five renderer groups.
TEST(ShaderDefinition, ReadsASurfaceShaderWithItsPassesAndDrawStates) {
    auto shader = ShaderAsset::from_str(kSurfaceShader);
    ASSERT_TRUE(shader) << shader.error().to_string();
    const ShaderDefinition& d = shader->definition();
    EXPECT_EQ(d.name, "GLTFFoliageShader");
    ASSERT_EQ(d.resources.size(), 14u);

    const auto* normal = d.find_resource("normalTexture");
    ASSERT_TRUE(normal && normal->texture());
    EXPECT_EQ(normal->texture()->fallback, SamplerDefault::Normal);
    EXPECT_EQ(normal->binding, 1u);
    const auto* shapes = d.find_resource("blendShapesStorage");
    EXPECT_EQ(shapes->texture()->kind, SamplerShape::Sampler3D);
    EXPECT_EQ(glsl_type(shapes->texture()->kind), "sampler3D");

    // The material group shares binding 0 with the first texture.
    const auto* props = d.find_resource("properties");
    ASSERT_TRUE(props && props->property_group());
    EXPECT_EQ(props->binding, 0u);
    const auto& group = *props->property_group();
    ASSERT_EQ(group.properties.size(), 16u);
    EXPECT_EQ(group.find("emissionStrength")->kind.value, MaterialValue(glm::vec3(2.0f)));
    EXPECT_EQ(group.find("parallaxScale")->kind.value, MaterialValue(0.08f));
    EXPECT_EQ(group.find("layerIndex")->kind.value, MaterialValue(std::uint32_t(0)));
    EXPECT_EQ(group.find("diffuseColor")->kind.value, MaterialValue(Color::WHITE));
    EXPECT_EQ(group.find("swayWindDir")->kind.value, MaterialValue(glm::vec2(1, 0)));
    // The text gives this group an empty list, so the 255 comes from the renderer layout and not
    // from the file.
    EXPECT_EQ(d.find_resource("quarn_boneMatrices")->property_group()->properties[0].kind.max_len, 255u);

    ASSERT_EQ(d.passes.size(), 5u);
    // Same order as in the text; the index tests further down rely on it.
    const char* names[] = {"GBuffer", "Forward", "DirectionalShadow", "SpotShadow", "PointShadow"};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(names[i]);
        const ShaderPass& p = d.passes[i];
        EXPECT_EQ(p.name, names[i]);
        EXPECT_TRUE(p.has_draw_parameters);
        EXPECT_EQ(p.draw_parameters.cull_face, std::nullopt);
        EXPECT_EQ(p.draw_parameters.depth_test, CompareFunc::Less);
        EXPECT_TRUE(p.draw_parameters.depth_write);
        EXPECT_EQ(p.draw_parameters.stencil_test, std::nullopt);
        // A default StencilOp equals the one written in the text: Keep three times and a full
        // write mask.
        EXPECT_EQ(p.draw_parameters.stencil_op, StencilOp{});
        EXPECT_EQ(p.draw_parameters.scissor_box, std::nullopt);
        // Only the directional and spot shadow passes turn colour writes off. The point shadow
        // pass, index 4, keeps them on and so is not counted here.
        const bool shadow = i == 2 || i == 3;
        EXPECT_EQ(p.draw_parameters.color_write, ColorMask::all(!shadow));
        EXPECT_EQ(p.draw_parameters.blend.has_value(), i == 1);
    }
    const BlendParameters blend = *d.passes[1].draw_parameters.blend;
    // The extra parentheses keep the commas inside the braces from being read as separators
    // between macro arguments.
    EXPECT_EQ(blend.func, (BlendFunc{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendFactor::SrcAlpha,
                                     BlendFactor::OneMinusSrcAlpha}));
    EXPECT_EQ(blend.equation, (BlendEquation{BlendMode::Add, BlendMode::Add}));

    // Bodies keep their text; their start lines point at the opening quote.
    EXPECT_NE(d.passes[0].vertex_shader.find("layout (location = 0) in vec3 vertexPosition;"), std::string::npos);
    EXPECT_EQ(d.passes[0].vertex_shader_line, 55u);
    EXPECT_EQ(d.passes[0].fragment_shader_line, 59u);
    EXPECT_FALSE(shader->cache_index().is_assigned());
}

// Draw parameters can be left out, given as `None`, or wrapped in `Some(...)`; the surface shader
// shows the bare record as a fourth form. The first two both leave `has_draw_parameters` false,
// and a pass without the field carries a default DrawState. The `Some` pass uses values unlike the
// defaults, including a negative box height, which is kept as written.
TEST(ShaderDefinition, PassesWithoutDrawParametersAndRepeatedNames) {
    const auto d = parse_ok(R"((
        name: "Widget",
        resources: [],
        disabled_passes: ["GBuffer", "DirectionalShadow"],
        passes: [
            (name: "Forward", vertex_shader: "a", fragment_shader: "b"),
            (name: "Forward", vertex_shader: "c", fragment_shader: "d"),
            (name: "Clip", draw_parameters: None, vertex_shader: "e", fragment_shader: "f"),
            (name: "Primary", draw_parameters: Some(DrawParameters(
                cull_face: Some(Front),
                color_write: ColorMask(red: false, green: true, blue: false, alpha: true),
                depth_write: false,
                stencil_test: Some(StencilFunc(func: Equal, ref_value: 1, mask: 0xFF)),
                depth_test: None,
                blend: None,
                stencil_op: StencilOp(fail: Keep, zfail: Zero, zpass: IncrWrap, write_mask: 0xFF),
                scissor_box: Some(ScissorBox(x: 1, y: 2, width: 30, height: -4)),
            )), vertex_shader: "g", fragment_shader: "h"),
        ],
    ))");
    ASSERT_EQ(d.passes.size(), 4u);
    EXPECT_FALSE(d.passes[0].has_draw_parameters);
    EXPECT_FALSE(d.passes[2].has_draw_parameters);
    const DrawState& primary = d.passes[3].draw_parameters;
    EXPECT_EQ(primary.cull_face, CullFace::Front);
    EXPECT_EQ(primary.color_write, (ColorMask{false, true, false, true}));
    EXPECT_FALSE(primary.depth_write);
    EXPECT_EQ(primary.stencil_test, (StencilFunc{CompareFunc::Equal, 1, 0xFF}));
    EXPECT_EQ(primary.depth_test, std::nullopt);
    EXPECT_EQ(primary.stencil_op, (StencilOp{StencilAction::Keep, StencilAction::Zero, StencilAction::IncrWrap, 0xFF}));
    EXPECT_EQ(primary.scissor_box, (ScissorBox{1, 2, 30, -4}));
    EXPECT_EQ(d.passes[0].draw_parameters, DrawState{});
    // Both passes called `Forward` stay in the list, but lookup by name gives the later one, whose
    // vertex text is `c`. Names are case sensitive, so `forward` finds nothing.
    EXPECT_EQ(d.find_pass("Forward")->vertex_shader, "c");
    EXPECT_EQ(d.find_pass("forward"), nullptr);
    // A disabled name need not belong to a pass of this shader: there is no `GBuffer` pass here.
    EXPECT_TRUE(d.is_pass_disabled("GBuffer"));
    EXPECT_FALSE(d.is_pass_disabled("Forward"));
}

// ---- loader and stored form

TEST(ShaderLoader, LoadsDefinitionFilesAndReportsTheirErrors) {
    material_test::LoaderHub hub("shader_loader");
    // The loader is registered before the first request, so the hub has something to read
    // `.shader` files with.
    hub.hub().add_loader(std::make_shared<ShaderLoader>());
    hub.write("surface.shader", kSurfaceShader);
    // Valid up to the pass name, which is a number where text is needed. The file is a single
    // line, so the reported position has to start with `1:`.
    hub.write("broken.shader", "(name: \"x\", resources: [], passes: [(name: 1)])");

    auto good = hub.hub().request<ShaderAsset>(hub.path("surface.shader"));
    ASSERT_EQ(good.wait(), LoadStateKind::Ok);
    EXPECT_EQ(good.data()->definition().passes.size(), 5u);

    auto bad = hub.hub().request<ShaderAsset>(hub.path("broken.shader"));
    ASSERT_EQ(bad.wait(), LoadStateKind::LoadError);
    EXPECT_TRUE(bad.load_error()->text().starts_with("A parsing error has occurred 1:"))
        << bad.load_error()->text();
}

// Writes the asset to a binary field tree, reads that into a fresh asset and compares. Both visits
// use the name `Shader`, because the reader looks the data up under the name it was saved with.
TEST(ShaderLoader, StoredFormIsTheDefinitionText) {
    auto shader = ShaderAsset::from_str(kSurfaceShader).value();
    FieldVisitor w;
    ASSERT_TRUE(shader.visit("Shader", w));
    auto r = FieldVisitor::load_from_memory(w.save_binary_to_memory().value()).value();
    ShaderAsset back;
    ASSERT_TRUE(back.visit("Shader", r));
    EXPECT_EQ(back.definition().name, "GLTFFoliageShader");
    EXPECT_EQ(back.definition().passes[0].vertex_shader, shader.definition().passes[0].vertex_shader);
    // The source returns character for character, with its comments and spacing, rather than as
    // text rebuilt from the parsed fields.
    EXPECT_EQ(back.source(), kSurfaceShader);

    // A hand-written tree whose `Definition` field holds only an opening bracket. The tree itself
    // loads, so the failure shows up in visit, which passes on the parser's message.
    auto bad = FieldVisitor::load_text_from_memory("# quarn field tree 1\nShader {\n Definition: str = \"(\"\n}").value();
    ShaderAsset refused;
    auto result = refused.visit("Shader", bad);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message().starts_with("A parsing error has occurred")) << result.error().message();
}

}  // namespace
}  // namespace quarn
