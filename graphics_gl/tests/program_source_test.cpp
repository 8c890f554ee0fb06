/*
 * Pins down how the full text of a shader stage is put together and how compiler messages are
 * mapped back to the caller's lines. The tests compare strings and numbers alone, without a GL
 * context. Declarations built by resource_declarations go into assemble_stage, which returns the
 * text along with a line offset; rewrite_compiler_log takes such an offset and adds it to the line
 * numbers in a driver's log. A line break added to the wrapping texts therefore shifts the offsets
 * expected here as well.
 */
#include "graphics_gl/program_source.hpp"

#include <gtest/gtest.h>

#include "graphics_gl/shader_library.hpp"

namespace quarn_gl {
namespace program_source_test {

// Parses a definition that holds just the given resources. A parse error is recorded without
// ending the test, and an empty definition is returned in its place, so the caller's expectations
// still run and fail on their own terms.
quarn::ShaderDefinition definition(std::string_view resources) {
    const std::string text = "(name: \"Test\", resources: [" + std::string(resources) + "], passes: [])";
    auto d = quarn::ShaderDefinition::from_str(text);
    if (!d) ADD_FAILURE() << d.error().to_string();
    return d ? std::move(*d) : quarn::ShaderDefinition{};
}

// Counts breaks, not lines: a last line without a break adds nothing, so "body" gives 0.
std::int64_t line_breaks(std::string_view text) { return std::count(text.begin(), text.end(), '\n'); }

TEST(ProgramSource, WrappingTextsHaveTheirExactBytes) {
    // Exact sizes catch a lost space or line break that is hard to see in a diff. 43 equals the 18
    // bytes of "#version 330 core\n" plus the 25 bytes of the include line expected in the next
    // test.
    EXPECT_EQ(kShaderHeader.size(), 43u);
    EXPECT_EQ(kEsPrecisionPrelude.size(), 223u);
    EXPECT_EQ(kShaderTrailer.size(), 19u);
    EXPECT_TRUE(kEsPrecisionPrelude.starts_with("\n precision highp float;\n precision highp int;\n"));
    EXPECT_TRUE(kEsPrecisionPrelude.ends_with(" precision highp samplerCube;\n "));
    // The library's last line brings no break of its own, so line_breaks(shader_library()) leaves
    // that one out. The counts used below depend on this.
    EXPECT_FALSE(shader_library().ends_with("\n"));
}

TEST(ProgramSource, StageIsHeaderLibraryTrailerDeclarationsThenText) {
    const std::int64_t library = line_breaks(shader_library());
    struct Case {
        GlKind kind;
        std::string_view version;
        std::int64_t before;  // line breaks ahead of the declarations
    };
    // The ES count is 8 higher because its precision prelude has that many more line breaks than
    // the desktop prelude.
    const Case cases[] = {
        {GlKind::OpenGL, "#version 330 core\n", library + 5},
        {GlKind::OpenGLES, "#version 300 es\n", library + 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version));
        // The body opens with the desktop version line for both kinds. The ending checked below
        // shows that this line is replaced by the kind's own, so under ES it reads "#version 300
        // es".
        const std::string body = "#version 330 core\nvoid main() {}\n";
        const StageSource s = assemble_stage(c.kind, "uniform sampler2D tex;\n", body, 0);
        EXPECT_TRUE(s.text.starts_with(std::string(c.version) + "// include 'shared.glsl'\n"));
        const std::string library_start =
            std::string(c.kind == GlKind::OpenGLES ? kEsPrecisionPrelude : kDesktopPrelude) +
            std::string(shader_library()) + std::string(kShaderTrailer) + "uniform sampler2D tex;\n";
        const std::size_t header = c.version.size() + std::string_view("// include 'shared.glsl'\n").size();
        // Comparing inside EXPECT_TRUE keeps a failure from printing the whole library twice.
        EXPECT_TRUE(s.text.substr(header, library_start.size()) == library_start);
        EXPECT_TRUE(s.text.ends_with(std::string(c.version) + "void main() {}\n"));
        // The declaration's single break and the c.before breaks ahead of it are taken from the
        // caller's offset of 0. If the library had 100 breaks, desktop would give 0 - 1 - 105 =
        // -106.
        EXPECT_EQ(s.log_line_offset, -1 - c.before);
    }
    // Without declarations the text follows the trailer; the caller's
    // offset shifts the lines.
    const StageSource plain = assemble_stage(GlKind::OpenGL, "", "body", 39);
    EXPECT_TRUE(plain.text.ends_with(std::string(kShaderTrailer) + "body"));
    EXPECT_EQ(plain.log_line_offset, 39 - (library + 5));
}

TEST(ProgramSource, SamplersInOrderThenBlocksInReverse) {
    const auto d = definition(R"(
        (name: "A", kind: PropertyGroup([(name: "diffuseColor", kind: Color(r: 255, g: 255, b: 255, a: 255)),
                                         (name: "shininess", kind: Float(value: 1.0))]), binding: 0),
        (name: "blendShapesStorage", kind: Texture(kind: Sampler3D, fallback: Volume), binding: 7),
        (name: "nothing", kind: PropertyGroup([]), binding: 3),
        (name: "B", kind: PropertyGroup([(name: "weights", kind: FloatArray(max_len: 3, value: [])),
                                         (name: "layerIndex", kind: UInt(value: 0))]), binding: 1),
        (name: "decalMask", kind: Texture(kind: USampler2D, fallback: White), binding: 1),
    )");
    std::vector<std::string> empty;
    const std::string text = resource_declarations(d.resources, &empty);
    // Textures come first in list order, then the groups from last to first, so B is written
    // before A although A is listed first. The binding numbers leave no trace in the text.
    EXPECT_EQ(text,
              "uniform sampler3D blendShapesStorage;\n"
              "uniform usampler2D decalMask;\n"
              "struct TB{\n"
              "\tfloat weights[3];\n"
              "\tuint layerIndex;\n"
              "};\n"
              "layout(std140) uniform UB { TB B; };\n"
              "struct TA{\n"
              "\tvec4 diffuseColor;\n"
              "\tfloat shininess;\n"
              "};\n"
              "layout(std140) uniform UA { TA A; };\n");
    // A group without properties gets no block, since GLSL has no empty structs, and its name is
    // reported through the second argument. The text has 12 line breaks: 2 samplers plus 5 lines
    // for each of the two blocks.
    EXPECT_EQ(empty, std::vector<std::string>{"nothing"});
    // The declarations' lines count in the offset.
    EXPECT_EQ(assemble_stage(GlKind::OpenGL, text, "", 0).log_line_offset,
              -12 - (line_breaks(shader_library()) + 5));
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
    // Numbers and names must be unique among textures and among groups separately; a texture and a
    // group may share both. When two entries clash in number and name at once, the number is what
    // gets reported.
    const Case cases[] = {
        {"texture and group share a number and a name", {texture("a", 0), group("a", 0)}, nullptr},
        {"two textures of one name",
         {texture("a", 0), group("g", 1), texture("a", 1)},
         "There are two or more resources with same name a in the P GPU program."},
        {"two textures on one unit",
         {texture("a", 2), group("g", 2), texture("b", 2)},
         "Resource a and b using the same binding point 2 in the P GPU program."},
        {"binding is checked before the name",
         {group("a", 1), group("a", 1)},
         "Resource a and a using the same binding point 1 in the P GPU program."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto error = validate_resources("P", c.resources);
        if (!c.error) {
            EXPECT_FALSE(error.has_value());
        } else {
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->to_string(), std::string("Custom error: ") + c.error);
        }
    }
}

TEST(ProgramSource, CompilerLogLinesAreShiftedInTheVendorsForm) {
    struct Case {
        const char* vendor;
        std::string_view log;
        std::string_view rewritten;
    };
    const Case cases[] = {
        {"NVIDIA Corporation", "0(440) : error C0000: syntax error", "0(5) : error C0000: syntax error"},
        {"NVIDIA Corporation", "0(432) : error, () and (x) stay", "0(-3) : error, () and (x) stay"},
        {"ATI Technologies Inc. (AMD)", "ERROR: 0:440: 'x' : undeclared identifier",
         "ERROR: -435:5: 'x' : undeclared identifier"},
        {"Intel", "ERROR: 0:440: 'x' : undeclared identifier", "ERROR: -435:5: 'x' : undeclared identifier"},
        // llvmpipe: "Mesa/X.org" is none of the three.
        {"Mesa/X.org", "0:440(12): error: `x' undeclared", "0:5(12): error: `x' undeclared"},
        {"Mesa/X.org", "0:99999999999999999999(1): too long", "0:99999999999999999999(1): too long"},
        // A negative replacement is not scanned again.
        {"Mesa/X.org", "0:1: a", "0:-434: a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        EXPECT_EQ(rewrite_compiler_log(c.log, vendor_from(c.vendor), -435), c.rewritten);
    }
    EXPECT_EQ(vendor_from("Mesa/X.org"), GlVendor::Other);
}

}  // namespace program_source_test
}  // namespace quarn_gl
