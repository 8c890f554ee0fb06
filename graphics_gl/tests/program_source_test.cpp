#include "graphics_gl/program_source.hpp"

#include <gtest/gtest.h>

#include "graphics_gl/shader_library.hpp"

namespace quarn_gl {
namespace program_source_test {

quarn::ShaderDefinition definition(std::string_view resources) {
    const std::string text = "(name: \"Test\", resources: [" + std::string(resources) + "], passes: [])";
    auto d = quarn::ShaderDefinition::from_str(text);
    if (!d) ADD_FAILURE() << d.error().to_string();
    return d ? std::move(*d) : quarn::ShaderDefinition{};
}

TEST(ProgramSource, StagePartsComeInOrder) {
    for (GlKind api : {GlKind::OpenGL, GlKind::OpenGLES}) {
        const std::string s = stage_source(api, "uniform sampler2D tex;\n", "void main() {}\n", 42);
        const std::string_view version = api == GlKind::OpenGL ? "#version 330 core\n" : "#version 300 es\n";
        SCOPED_TRACE(std::string(version));
        EXPECT_TRUE(s.starts_with(version));
        const auto prelude = s.find("precision highp float;");
        const auto library = s.find("void S_FetchBlendShapeOffsets(");
        const auto declarations = s.find("uniform sampler2D tex;");
        const auto line = s.find("\n#line 42\nvoid main() {}\n");
        ASSERT_NE(prelude, std::string::npos);
        ASSERT_NE(library, std::string::npos);
        ASSERT_NE(declarations, std::string::npos);
        ASSERT_NE(line, std::string::npos);
        EXPECT_LT(prelude, library);
        EXPECT_LT(library, declarations);
        EXPECT_LT(declarations, line);
        EXPECT_TRUE(s.ends_with("void main() {}\n"));
    }
    // Without a start line the numbering is left alone.
    EXPECT_EQ(stage_source(GlKind::OpenGL, "", "body", 0).find("#line"), std::string::npos);
}

TEST(ProgramSource, DeclarationsFollowTheResourceList) {
    const auto d = definition(R"(
        (name: "blendShapesStorage", kind: Texture(kind: Sampler3D, fallback: Volume), binding: 7),
        (name: "decalMask", kind: Texture(kind: USampler2D, fallback: White), binding: 1),
        (name: "nothing", kind: PropertyGroup([]), binding: 3),
        (name: "properties", kind: PropertyGroup([
            (name: "diffuseColor", kind: Color(r: 255, g: 255, b: 255, a: 255)),
            (name: "layerIndex", kind: UInt(value: 0)),
            (name: "weights", kind: FloatArray(max_len: 3, value: [])),
        ]), binding: 0),
        (name: "quarn_boneMatrices", kind: PropertyGroup([]), binding: 2),
    )");
    std::vector<std::string> empty;
    const std::string text = resource_declarations(d.resources, &empty);
    EXPECT_EQ(text,
              "uniform sampler3D blendShapesStorage;\n"
              "uniform usampler2D decalMask;\n"
              "struct Tproperties {\n"
              "    vec4 diffuseColor;\n"
              "    uint layerIndex;\n"
              "    float weights[3];\n"
              "};\n"
              "layout(std140) uniform Uproperties { Tproperties properties; };\n"
              "struct Tquarn_boneMatrices {\n"
              "    mat4 matrices[255];\n"
              "};\n"
              "layout(std140) uniform Uquarn_boneMatrices { Tquarn_boneMatrices quarn_boneMatrices; };\n");
    EXPECT_EQ(empty, std::vector<std::string>{"nothing"});
}

TEST(ProgramSource, ResourcesMustBeBindableApart) {
    // Built directly: the definition reader refuses these lists itself, but
    // programs may be made from lists of any origin.
    const auto texture = [](const char* name, std::uint32_t binding) {
        return quarn::ShaderResourceSpec{quarn::InternedString(name), quarn::ShaderTextureResource{}, binding};
    };
    const auto group = [](const char* name, std::uint32_t binding) {
        return quarn::ShaderResourceSpec{quarn::InternedString(name), quarn::ShaderPropertyGroup{}, binding};
    };
    struct Case {
        const char* what;
        std::vector<quarn::ShaderResourceSpec> resources;
        const char* error;  // null: accepted
    };
    const Case cases[] = {
        {"texture and group share a number", {texture("a", 0), group("b", 0)}, nullptr},
        {"same name",
         {texture("a", 0), group("a", 1)},
         "There are two or more resources with same name a in the P GPU program."},
        {"two textures on one unit",
         {texture("a", 2), group("g", 2), texture("b", 2)},
         "Resource a and b using the same binding point 2 in the P GPU program."},
        {"two groups on one point",
         {group("a", 1), group("b", 1)},
         "Resource a and b using the same binding point 1 in the P GPU program."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto error = check_resources("P", c.resources);
        if (!c.error) {
            EXPECT_FALSE(error.has_value());
        } else {
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->to_string(), std::string("Custom error: ") + c.error);
        }
    }
}

}  // namespace
}  // namespace quarn_gl
