/*
 * Builds GPU programs with create_program on a real GL context and checks both outcomes: the error
 * value when a stage, the link or the resource list is bad, and the bindings and std140 offsets
 * the driver reports when a program builds. The number passed after each stage's text is the count
 * of definition lines before that body, which lets a test compare a line in the compiler's log
 * with a line of the definition. kVertex and kFragment are the well-formed halves, used wherever a
 * test breaks just the other stage or is about resources.
 */
#include <gtest/gtest.h>

#include "foundation/log/log.hpp"
#include "graphics_gl/program.hpp"
#include "graphics_gl/tests/support/gl_harness.hpp"

namespace quarn_gl {
namespace gl_program_test {

using test::built_in_shader;

constexpr std::string_view kVertex = "\nlayout(location = 0) in vec3 p;\nvoid main() { gl_Position = vec4(p, 1.0); }\n";
constexpr std::string_view kFragment = "\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

// Yields null when the error holds another alternative, so each caller asserts on the pointer and
// prints the real error before reading through it. The pointer leads into e, so the error must
// outlive it.
template <class Kind>
const Kind* kind_of(const GraphicsError& e) {
    return std::get_if<Kind>(&e.kind);
}

TEST(GlProgram, CompileErrorsNameTheStageAndPointIntoTheDefinitionText) {
    QUARN_REQUIRE_GL_CONTEXT(context);
    // The faulty statement is the body's third line; the body begins on
    // line 40 of its definition text, so its lines are shifted by 39.
    const std::string broken_vertex = "\nvoid main() {\n    gl_Position = vec4(undeclared);\n}\n";
    const std::string broken_fragment = "\nout vec4 c;\nvoid main() { c = undeclared; }\n";
    // The views point into the strings above, which therefore have to outlive the table.
    struct Case {
        std::string_view vertex, fragment;
        const char* shader_name;
    };
    const Case cases[] = {
        {broken_vertex, kFragment, "Broken_VertexShader"},
        {kVertex, broken_fragment, "Broken_FragmentShader"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shader_name);
        // Both stages get the same shift, so the line alone could not tell them apart; the check
        // on shader_name shows that the right stage was blamed. The other stage is well formed,
        // which leaves one possible culprit.
        auto p = create_program(*context, "Broken", c.vertex, 39, c.fragment, 39, {});
        ASSERT_FALSE(p.has_value());
        const auto* failed = kind_of<GraphicsError::ShaderCompilationFailed>(p.error());
        ASSERT_NE(failed, nullptr) << p.error().to_string();
        EXPECT_EQ(failed->shader_name, c.shader_name);
        EXPECT_TRUE(p.error().to_string().starts_with(
            fmt::format("Compilation of \"{}\" shader has failed: ", c.shader_name)));
        // Drivers write "0:42(...)" or "0(42)".
        const std::string& log = failed->error_message;
        EXPECT_NE(log.find(":42("), std::string::npos) << log;
    }
}

TEST(GlProgram, LinkErrorsCarryTheLinkerLog) {
    QUARN_REQUIRE_GL_CONTEXT(context);
    // Compiles alone; the linker finds no body for the declared function.
    const std::string fragment = "\nvec4 neverDefined();\nout vec4 c;\nvoid main() { c = neverDefined(); }\n";
    // The line shifts are 0 because no line number is checked for a link error.
    auto p = create_program(*context, "Mismatch", kVertex, 0, fragment, 0, {});
    ASSERT_FALSE(p.has_value());
    const auto* failed = kind_of<GraphicsError::ShaderLinkingFailed>(p.error());
    ASSERT_NE(failed, nullptr) << p.error().to_string();
    // The wording of a linker log belongs to the driver, so the test asks only that there is one.
    // The prefix checked next is fixed text, and it carries the bare program name because a link
    // concerns both stages.
    EXPECT_FALSE(failed->error_message.empty());
    EXPECT_TRUE(p.error().to_string().starts_with("Linking shader \"Mismatch\" failed: "));
}

TEST(GlProgram, RefusesResourcesThatCannotBeBoundApart) {
    QUARN_REQUIRE_GL_CONTEXT(context);
    // The bindings differ, 0 and 1, so the clash is in the name alone. Neither body uses t, which
    // shows that the refusal comes from the list and not from the GLSL compiler.
    const std::vector<quarn::ShaderResourceSpec> twice{
        {quarn::InternedString("t"), quarn::ShaderTextureResource{}, 0},
        {quarn::InternedString("t"), quarn::ShaderTextureResource{}, 1},
    };
    auto p = create_program(*context, "Twice", kVertex, 0, kFragment, 0, twice);
    ASSERT_FALSE(p.has_value());
    EXPECT_EQ(p.error().to_string(),
              "Custom error: There are two or more resources with same name t in the Twice_VertexShader GPU program.");
}

TEST(GlProgram, EmptyPropertyGroupIsLeftOutWithAWarning) {
    QUARN_REQUIRE_GL_CONTEXT(context);
    const std::vector<quarn::ShaderResourceSpec> resources{
        {quarn::InternedString("extra"), quarn::ShaderPropertyGroup{}, 0},
    };
    // The capture has to exist before the program is built, or the warnings would be gone by the
    // time they are counted.
    quarn::log::Capture log;
    auto p = create_program(*context, "Empty", kVertex, 0, kFragment, 0, resources);
    ASSERT_TRUE(p.has_value()) << p.error().to_string();
    // Once per stage.
    EXPECT_EQ(log.count("Uniform block extra is empty and will be ignored!"), 2u);
}

// Every pass program of both glTF surface shaders: textures on their units,
// blocks on their binding points, and block members where the std140 table
// puts them, so that the renderer's packed blocks land on the right members.
TEST(GlProgram, ResourcesSitWhereTheDefinitionPutsThem) {
    QUARN_REQUIRE_GL_CONTEXT(context);
    for (const char* file : {"gltf_standard.shader", "foliage.shader"}) {
        const quarn::ShaderDefinition d = built_in_shader(file);
        for (const quarn::ShaderPass& pass : d.passes) {
            const std::string name = d.name + "_" + pass.name.str();
            SCOPED_TRACE(name);
            auto p = create_program(*context, name, pass.vertex_shader, std::int64_t(pass.vertex_shader_line) - 1,
                                    pass.fragment_shader, std::int64_t(pass.fragment_shader_line) - 1, d.resources);
            ASSERT_TRUE(p.has_value()) << p.error().to_string();
            const GLuint id = (*p)->id();
            // Resources that the linker dropped are skipped below, so a program in which nothing
            // was active would pass without one comparison. These counters rule that out.
            int active_textures = 0, active_members = 0;
            for (const quarn::ShaderResourceSpec& r : d.resources) {
                if (r.texture()) {
                    const GLint location = glGetUniformLocation(id, r.name.c_str());
                    // A uniform the pass does not use is removed at link time and has no location.
                    // That is normal, as every pass is given the whole resource list of its
                    // definition.
                    if (location < 0) continue;
                    ++active_textures;
                    // Starts at a value no binding has, so a query that writes nothing fails the
                    // comparison. The value of a sampler uniform is its texture unit.
                    GLint unit = -1;
                    glGetUniformiv(id, location, &unit);
                    EXPECT_EQ(unit, GLint(r.binding)) << r.name.view();
                    continue;
                }
                // The block is looked up with a leading U, but its members further down go by the
                // resource name alone.
                const std::string block = "U" + r.name.str();
                const GLuint index = glGetUniformBlockIndex(id, block.c_str());
                if (index == GL_INVALID_INDEX) continue;
                GLint binding = -1;
                glGetActiveUniformBlockiv(id, index, GL_UNIFORM_BLOCK_BINDING, &binding);
                EXPECT_EQ(binding, GLint(r.binding)) << block;
                const auto& properties = r.property_group()->properties;
                for (std::size_t i = 0; i < properties.size(); ++i) {
                    std::string member = r.name.str() + "." + properties[i].name.str();
                    // GL lists a uniform array under its element 0, and the offset of that element
                    // is where the array starts.
                    if (properties[i].kind.max_len > 0) member += "[0]";
                    const GLchar* names[] = {member.c_str()};
                    GLuint u = GL_INVALID_INDEX;
                    glGetUniformIndices(id, 1, names, &u);
                    if (u == GL_INVALID_INDEX) continue;
                    ++active_members;
                    GLint offset = -1;
                    glGetActiveUniformsiv(id, 1, &u, GL_UNIFORM_OFFSET, &offset);
                    // Where the table puts the member: the block up to and
                    // including it, less the member's own size.
                    const auto upto = quarn::std140_block_size(std::span(properties).first(i + 1));
                    // A member taken alone starts at offset 0, so this is its size without any
                    // padding in front. Padding that alignment puts before it in the block stays
                    // in the first figure, and the difference is the aligned offset.
                    const auto own = quarn::std140_block_size(std::span(properties).subspan(i, 1));
                    EXPECT_EQ(offset, GLint(*upto - *own)) << member;
                }
            }
            EXPECT_GT(active_textures, 0);
            EXPECT_GT(active_members, 0);
        }
    }
}

// Names, parameter orders and result types of the whole shared library, as
// shader texts call them.
constexpr std::string_view kEveryLibraryFunction = R"(
out vec4 outColor;
void main() {
    float minT, maxT;
    bool solved = S_SolveQuadraticEq(1.0, -3.0, 2.0, minT, maxT);
    bool hit = S_RaySphereIntersection(vec3(0.0), vec3(0.0, 0.0, 1.0), vec3(0.0, 0.0, 5.0), 1.0, minT, maxT);
    vec3 p = S_Project(vec3(1.0), mat4(1.0)) + S_UnProject(vec3(0.5), mat4(1.0));
    TPBRContext ctx = TPBRContext(vec3(1.0), vec3(0.0, 0.0, 1.0), vec3(0.0, 0.0, 1.0), vec3(0.0, 0.0, 1.0), 0.5, 0.5,
                                  vec3(1.0));
    vec3 light = S_PBR_CalculateLight(ctx) + S_FresnelSchlickRoughness(0.5, vec3(0.04), 0.5) +
                 S_FresnelSchlick(0.5, vec3(0.04)) + S_RayleighScatter(vec3(0.0), vec3(1.0, 0.0, 0.0), vec3(0.0, 1.0, 0.0), 2.0);
    vec3 n = vec3(0.0, 0.0, 1.0);
    float f = S_LightDistanceAttenuation(1.0, 2.0) + S_DistributionGGX(n, n, 0.5) + S_GeometrySmith(n, n, n, 0.5) +
              S_GeometrySchlickGGX(0.5, 0.5) + S_InScatter(vec3(0.0), vec3(1.0, 0.0, 0.0), vec3(0.0, 1.0, 0.0), 2.0) +
              S_PointShadow(true, true, 1.0, 0.01, vec3(1.0), cubeMap) +
              S_SpotShadowFactor(true, true, 0.01, vec3(0.0), mat4(1.0), 1.0 / 64.0, flatMap) + S_Luminance(vec3(1.0)) +
              Internal_FetchHeight(flatMap, vec2(0.5), 0.0);
    vec2 tc = S_ComputeParallaxTextureCoordinates(flatMap, n, vec2(0.5), 0.0, 0.05) +
              S_ComputeParallaxOverFlatHeight(flatMap, 0.5, n, vec2(0.5), 0.0, 0.05) +
              S_RotateVec2(vec2(1.0, 0.0), PI) +
              vec2(S_LinearIndexToPosition(5, 4));
    mat4 m = S_FetchMatrix(flatMap, 0);
    TBlendShapeOffsets o = S_FetchBlendShapeOffsets(volume, 1, 0);
    vec3 c = S_ConvertYxyToRgb(S_ConvertRgbToYxy(vec3(0.5))) + S_ConvertXyzToRgb(S_ConvertRgbToXyz(vec3(0.5))) +
             S_ConvertYxyToXyz(S_ConvertXyzToYxy(vec3(0.5)));
    vec4 s = S_LinearToSRGB(vec4(0.5)) + S_SRGBToLinear(vec4(0.5));
    outColor = vec4(p + light + o.position + o.normal + o.tangent + c + m[0].xyz, f + tc.x + tc.y) + s +
               vec4(float(solved) + float(hit));
}
)";

TEST(GlProgram, EveryLibraryFunctionLinksOnBothFlavours) {
    // The fragment text uses these three samplers without declaring them, so the declarations have
    // to come from this list. The shapes must fit the calls, for instance a 3D sampler for the
    // blend-shape storage.
    const std::vector<quarn::ShaderResourceSpec> resources{
        {quarn::InternedString("flatMap"), quarn::ShaderTextureResource{quarn::SamplerShape::Sampler2D}, 0},
        {quarn::InternedString("cubeMap"), quarn::ShaderTextureResource{quarn::SamplerShape::SamplerCube}, 1},
        {quarn::InternedString("volume"), quarn::ShaderTextureResource{quarn::SamplerShape::Sampler3D}, 2},
    };
    for (GlKind kind : {GlKind::OpenGL, GlKind::OpenGLES}) {
        SCOPED_TRACE(kind == GlKind::OpenGL ? "330 core" : "300 es");
        std::string why;
        // A list of one kind leaves the server no other flavour to fall back on, so each round
        // really tests the one named in the trace.
        const GlKind kinds[] = {kind};
        auto own = test::own_server(kinds, &why);
        if (!own) {
            // A missing context counts as a failure where CI is set, so the coverage cannot vanish
            // there unnoticed; elsewhere it is a skip. Both macros return from the test, so a
            // first flavour that is unavailable also ends the run for the second.
            if (std::getenv("CI")) FAIL() << why;
            GTEST_SKIP() << why;
        }
        auto p = create_program(*own->server, "Library", kVertex, 0, kEveryLibraryFunction, 0, resources);
        EXPECT_TRUE(p.has_value()) << p.error().to_string();
    }
}

// A fault in a built-in shader is reported at its line of the .shader file.
TEST(GlProgram, CompileErrorsPointIntoTheBuiltInShaderFile) {
    QUARN_REQUIRE_GL_CONTEXT(context);
    std::string text = test::built_in_shader_text("gltf_standard.shader");
    const std::string statement = "outColor = properties.diffuseColor * texture(diffuseTexture, tc);";
    const std::size_t at = text.find(statement);
    // Fails here if the shader file no longer holds this exact statement, before the replacement
    // uses the position.
    ASSERT_NE(at, std::string::npos);
    // The new text has no newline and neither had the old one, so no line of the file moves.
    text.replace(at, statement.size(), "outColor = undeclaredThing;");
    const auto line = std::count(text.begin(), text.begin() + std::ptrdiff_t(at), '\n') + 1;
    auto d = quarn::ShaderDefinition::from_str(text);
    ASSERT_TRUE(d.has_value()) << d.error().to_string();
    // Several passes may have a fragment shader, so the one that received the faulty text is found
    // by searching for it.
    const auto pass = std::find_if(d->passes.begin(), d->passes.end(), [](const quarn::ShaderPass& p) {
        return p.fragment_shader.find("undeclaredThing") != std::string::npos;
    });
    ASSERT_NE(pass, d->passes.end());
    auto p = create_program(*context, "Faulty", pass->vertex_shader, std::int64_t(pass->vertex_shader_line) - 1,
                            pass->fragment_shader, std::int64_t(pass->fragment_shader_line) - 1, d->resources);
    ASSERT_FALSE(p.has_value());
    const auto* failed = kind_of<GraphicsError::ShaderCompilationFailed>(p.error());
    ASSERT_NE(failed, nullptr) << p.error().to_string();
    // The compiler counts lines within the body; the shift passed above has to turn that into the
    // line of the whole file for this to match.
    EXPECT_NE(failed->error_message.find(fmt::format(":{}(", line)), std::string::npos) << line << failed->error_message;
}

}  // namespace
}  // namespace quarn_gl
