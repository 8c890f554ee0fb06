/*
 * Drives compiled render passes and the shader text rewriting against a back end that records
 * calls instead of drawing. A test writes a shader as text, compiles it through the rig, draws
 * with a material and then reads the recorded program names, bindings and uniform bytes. Failures
 * are scripted on the same back end before the call that should meet them, so the order of
 * scripting and calling matters. The tests of named values, shadow pass names and placeholder text
 * need no back end and call the functions directly.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "engine/renderer/cache/uniform.hpp"
#include "engine/renderer/render_pass.hpp"
#include "engine/renderer/single_texel_reads.hpp"
#include "engine/tests/core_test_support.hpp"
#include "engine/tests/support/recording_backend.hpp"
#include "foundation/log/log.hpp"

namespace render_pass_test {

using namespace quarn;

// A pass of empty bodies: the fake compiles anything.
std::string pass(std::string_view name) {
    // The outer parentheses belong to the raw string, the inner pair to the text, and the trailing
    // comma lets results be joined inside a list. pass("A") gives (name: "A", vertex_shader: "",
    // fragment_shader: ""), with its comma.
    return fmt::format(R"((name: "{}", vertex_shader: "", fragment_shader: ""),)", name);
}

// The shader of most draws here: one texture and one property group.
constexpr std::string_view kShader = R"((
    name: "Probe",
    resources: [
        (name: "diffuseTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        (name: "properties", kind: PropertyGroup([
            (name: "threshold", kind: Float(value: 1.01)),
            (name: "zero", kind: Float()),
            (name: "tint", kind: Vector4(value: (1, 2, 3, 4))),
            (name: "weights", kind: FloatArray(max_len: 2, value: [7])),
        ]), binding: 3),
        (name: "quarn_sceneDepth", kind: Texture(kind: Sampler2D, fallback: White), binding: 5),
        (name: "quarn_instanceData", kind: PropertyGroup([]), binding: 1),
    ],
    passes: [(name: "Primary", vertex_shader: "", fragment_shader: "")],
))";

// Reads a recorded buffer as floats, padding included, so a test can compare the whole layout and
// not just the values. A 64 byte buffer gives 16 floats; bytes past the last whole float are left
// out.
std::vector<float> floats(const test::FakeBuffer& buffer) {
    std::vector<float> out(buffer.bytes.size() / 4);
    std::memcpy(out.data(), buffer.bytes.data(), out.size() * 4);
    return out;
}

// The members are initialised in the order they are declared, and the uniform cache, target, quad,
// texture and sampler are made from the back end. It must therefore stay the first member.
struct Rig {
    std::shared_ptr<test::RecordingBackend> backend = test::RecordingBackend::make();
    core_test::FakeClock clock;
    UniformBufferCache uniforms{backend};
    std::shared_ptr<BackendFrameBuffer> target = backend->back_buffer();
    std::shared_ptr<BackendGeometryBuffer> quad = backend->create_geometry_buffer(GeometrySpec{"Quad", {}, {}, BufferUsageHint::StaticDraw}).value();
    std::shared_ptr<BackendTexture> texture = backend->create_texture(TextureSpec{"Picture", TextureShape::rectangle(1, 1), GpuPixelFormat::RGBA8, 1, 0, 1000, std::nullopt}).value();
    std::shared_ptr<BackendSampler> sampler = backend->create_sampler(SamplerSpec{}).value();

    // For text that must compile, since the result is unwrapped at once. Tests of refused text
    // call from_str themselves to look at the error. The fake clock goes in here, so advancing it
    // later moves the time the shader sees.
    std::shared_ptr<RenderPassContainer> compile(std::string_view text) {
        return RenderPassContainer::from_str(*backend, text, clock).value();
    }
    // The material's size is a template parameter, so one helper serves materials with one binding
    // and with two. The result is handed back unchecked for the failure tests.
    template <std::size_t N>
    GraphicsResult<DrawCounters> draw(const RenderPassContainer& shader, const RenderMaterial<N>& material,
                                      std::string_view pass = "Primary") {
        return shader.run_pass(InternedString(pass), *target, *quad, Rect{0, 0, 16, 16}, material, uniforms,
                               DrawRange{DrawRange::All{}}, std::nullopt);
    }
};

TEST(RenderPass, CompilesOneProgramPerPassNamedAfterShaderAndPass) {
    Rig rig;
    // The name Primary appears twice on purpose. The last entry turns depth_write off, which is
    // the mark that tells below which of the two was kept.
    auto shader = rig.compile(R"((name: "Sky", resources: [], passes: [)" + pass("Primary") + pass("Forward") +
                              R"((name: "Primary", vertex_shader: "", fragment_shader: "",
                                   draw_parameters: DrawParameters(cull_face: None, color_write: ColorMask(red: true,
                                   green: true, blue: true, alpha: true), depth_write: false, stencil_test: None,
                                   depth_test: None, blend: None, stencil_op: StencilOp(fail: Keep, zfail: Keep,
                                   zpass: Keep, write_mask: 0), scissor_box: None)),]))");
    // A repeated name is not skipped beforehand: the three entries are compiled in the order of
    // the text, the second Primary included.
    EXPECT_EQ(rig.backend->calls_starting("create_program"),
              (std::vector<std::string>{"create_program Sky_Primary", "create_program Sky_Forward",
                                        "create_program Sky_Primary"}));
    ASSERT_EQ(shader->pass_count(), 2u);
    // The later pass of a name is the one kept.
    EXPECT_FALSE(shader->pass(InternedString("Primary"))->draw_params.depth_write);
    // Three programs were made and two are alive, so the program of the replaced Primary was
    // released when the later one took its place.
    EXPECT_EQ(rig.backend->live_programs(), 2u);
}

TEST(RenderPass, RefusesWhatADrawCouldNotHold) {
    struct Case {
        const char* name;
        std::string text;
        std::uint64_t max_block;
        std::string error;
    };
    // 33 is one more than a draw can bind. Names and bindings run from 0 to 32 without repeats, so
    // the count is the one thing wrong with this shader.
    std::string many;
    for (int i = 0; i < 33; ++i)
        many += fmt::format(R"((name: "t{}", kind: Texture(kind: Sampler2D, fallback: White), binding: {}),)", i, i);
    // 16 matrices: 1024 bytes.
    const std::string big = R"((name: "B", resources: [(name: "g", kind: PropertyGroup([
        (name: "m", kind: Matrix4Array(max_len: 16, value: []))]), binding: 0)], passes: [)" + pass("Primary") + "])";
    const Case cases[] = {
        {"a failing pass", R"((name: "S", resources: [], passes: [)" + pass("A") + pass("B") + pass("C") + "])", 16384,
         "Custom error: Failed to create S_B shader' GPU program. Reason: Custom error: no compiler"},
        {"33 resources", R"((name: "Many", resources: [)" + many + "], passes: [" + pass("Primary") + "])", 16384,
         "Custom error: Shader Many has 33 resources, a draw binds at most 32."},
        {"a block as large as a page", big, 1024,
         "Custom error: Property group g of shader B needs 1024 bytes, a uniform page of 1024 bytes holds less."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.backend->caps.max_uniform_block_size = c.max_block;
        // Scripted for every case, but only shader S has enough passes to reach a second program.
        // There S_A succeeds and S_B fails, so the error names S_B. The other two shaders have a
        // single pass and fail for their own reason.
        rig.backend->fail("create_program", 2, "no compiler");
        auto shader = RenderPassContainer::from_str(*rig.backend, c.text, rig.clock);
        ASSERT_FALSE(shader.has_value());
        EXPECT_EQ(shader.error().to_string(), c.error);
        // Programs made before the failure are released with it.
        EXPECT_EQ(rig.backend->live_programs(), 0u);
    }
    Rig rig;
    // The block limit is exclusive: the 1024 byte group is refused above with a page of 1024 bytes
    // and accepted here with 1040. No failure is scripted on this rig.
    rig.backend->caps.max_uniform_block_size = 1040;
    EXPECT_TRUE(RenderPassContainer::from_str(*rig.backend, big, rig.clock).has_value());
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the message begins with this text. What the parser adds after it is left open.
    EXPECT_EQ(RenderPassContainer::from_str(*rig.backend, "(name: ", rig.clock).error().to_string().rfind(
                  "Custom error: A parsing error has occurred ", 0),
              0u);
}

TEST(RenderPass, BindsByNameAndPacksDefaultsForWhatIsNotBound) {
    Rig rig;
    auto shader = rig.compile(kShader);
    const InternedString texture("diffuseTexture"), properties("properties");

    // No property group bound: every default, the array cut to its length
    // with zeros after.
    const auto only_texture = RenderMaterial<1>::from({{{texture, GpuResourceBinding::texture(rig.texture, rig.sampler)}}});
    ASSERT_TRUE(rig.draw(*shader, only_texture).has_value());
    // Refers into the list of recorded draws, so it is read before the next draw is added to that
    // list.
    const test::RecordedDraw& plain = rig.backend->draws.back();
    EXPECT_EQ(plain.program, "Probe_Primary");
    EXPECT_EQ(plain.texture(0)->spec.name, "Picture");
    EXPECT_EQ(plain.bindings.size(), 2u);  // nothing reserved is bound here
    // Sixteen floats, 64 bytes. threshold and zero take floats 0 and 1; tint is a four-component
    // vector and must start on a 16 byte boundary, so floats 2 and 3 are padding. Array elements
    // are 16 bytes apart: weights[0] is float 8, and weights[1], which has no default, is a zero
    // at float 12.
    EXPECT_EQ(floats(*plain.uniform_buffer(3)),
              (std::vector<float>{1.01f, 0, 0, 0, 1, 2, 3, 4, 7, 0, 0, 0, 0, 0, 0, 0}));

    // Bound values replace their defaults; one of the wrong type does not.
    const MaterialValue threshold(0.5f), wrong(glm::vec3(9, 9, 9)), weights(std::vector<float>{1, 2, 3});
    // The group is given the addresses of the three values, so they are named locals that outlive
    // the draws below. zero is not listed and has to come from its default.
    const auto values = PropertyGroup<3>::from(
        {{{InternedString("threshold"), &threshold}, {InternedString("tint"), &wrong}, {InternedString("weights"), &weights}}});
    const auto material = RenderMaterial<2>::from({{
        {texture, GpuResourceBinding::texture(rig.texture, rig.sampler)},
        {properties, GpuResourceBinding::property_group(values.values())},
    }});
    log::Capture capture;
    // Four draws in two pairs, with the clock moved one second after each pair. Within a pair the
    // time stands still, so the mismatch on tint is reported by the first draw and held back for
    // the second: two lines in all.
    for (int second = 0; second < 2; ++second) {
        ASSERT_TRUE(rig.draw(*shader, material).has_value());
        ASSERT_TRUE(rig.draw(*shader, material).has_value());
        rig.clock.advance(std::chrono::seconds(1));
    }
    // threshold and weights come from the material, tint keeps its default of 1, 2, 3, 4. Three
    // weights were bound but max_len is 2, so 1 and 2 land on floats 8 and 12 and the 3 is
    // dropped.
    EXPECT_EQ(floats(*rig.backend->draws.back().uniform_buffer(3)),
              (std::vector<float>{0.5f, 0, 0, 0, 1, 2, 3, 4, 1, 0, 0, 0, 2, 0, 0, 0}));
    // Logged once a second, not once a draw.
    EXPECT_EQ(capture.count("Unable to use material property tint because of mismatching types.Expected Vector4"), 2u);
    EXPECT_TRUE(capture.contains("types.Expected Vector4(value: 1, 2, 3, 4) got Vector3(9, 9, 9). Fallback to shader "
                                 "default value."));
}

TEST(RenderPass, FailsWithoutItsPassOrATextureAndDrawsNothing) {
    Rig rig;
    auto shader = rig.compile(kShader);
    const InternedString texture("diffuseTexture");
    // An empty list is enough for a group binding. It is found under the texture's name but is of
    // the wrong kind, which must count as no texture and not be read as one.
    const std::vector<NamedRenderValue<const MaterialValue*>> none;
    struct Case {
        const char* name;
        RenderMaterial<1> material;
        std::string pass;
        std::string error;
    };
    // The first case has a complete material and only asks for a pass that does not exist. That
    // lets the same material serve again below for a draw that gets further.
    const Case cases[] = {
        {"unknown pass", RenderMaterial<1>::from({{{texture, GpuResourceBinding::texture(rig.texture, rig.sampler)}}}),
         "GBuffer", "Custom error: No render pass with name GBuffer!"},
        {"no texture", RenderMaterial<1>::from({{{InternedString("other"), GpuResourceBinding::texture(rig.texture, rig.sampler)}}}),
         "Primary", "Custom error: No texture bound to diffuseTexture resource binding!"},
        {"a group where the texture goes",
         RenderMaterial<1>::from({{{texture, GpuResourceBinding::property_group(none)}}}), "Primary",
         "Custom error: No texture bound to diffuseTexture resource binding!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto drawn = rig.draw(*shader, c.material, c.pass);
        ASSERT_FALSE(drawn.has_value());
        EXPECT_EQ(drawn.error().to_string(), c.error);
    }
    // The pass and the textures are checked before anything is drawn, so none of the failures
    // above left a recorded draw behind.
    EXPECT_TRUE(rig.backend->draws.empty());

    // A failing uniform buffer ends the draw with the back end's error.
    rig.backend->fail("create_buffer", 1, "out of memory");
    // Uses the first case's material with the default pass name Primary, so lookup and texture
    // binding succeed and the draw gets as far as asking for its uniform buffer.
    auto drawn = rig.draw(*shader, cases[0].material);
    ASSERT_FALSE(drawn.has_value());
    EXPECT_EQ(drawn.error().to_string(), "Custom error: out of memory");
}

TEST(RenderPass, NamedValuesSortByHashAndFindByName) {
    const InternedString a("alpha"), b("beta"), c("gamma");
    // The entries go in as 3, 1, 2, an order that follows neither the names nor the values, so
    // that from() has to do the sorting itself.
    const auto values = NamedValuesContainer<int, 3>::from({{{c, 3}, {a, 1}, {b, 2}}});
    // Compares neighbours instead of a fixed sequence, because the hash order has nothing to do
    // with the alphabet. Equal hashes are allowed.
    for (std::size_t i = 1; i < 3; ++i) EXPECT_LE(values.values()[i - 1].name.hash(), values.values()[i].name.hash());
    EXPECT_EQ(*values.get(a), 1);
    EXPECT_EQ(*values.get(b), 2);
    EXPECT_EQ(*values.get(c), 3);
    // A name that is not in the container gives null, so a caller has to test the result before
    // reading through it.
    EXPECT_EQ(values.get(InternedString("delta")), nullptr);
}

TEST(RenderPass, OnlyTheThreeShadowPassesAreShadowPasses) {
    // The last entry differs from SpotShadow only in the case of its first letter: the names are
    // compared exactly.
    const std::pair<const char*, bool> cases[] = {{"DirectionalShadow", true}, {"SpotShadow", true},
                                                  {"PointShadow", true},       {"Forward", false},
                                                  {"GBuffer", false},          {"spotShadow", false}};
    for (const auto& [name, shadow] : cases) EXPECT_EQ(is_shadow_pass(InternedString(name)), shadow) << name;
}

// The helpers go on one line in front, so compiler line numbers move by one.
TEST(RenderPass, PlaceholderReadsTakeTheOneTexelOfTheNamedSamplersOnly) {
    // Picks the replacement for each sampler: Fetched becomes quarn_texel0, White becomes
    // quarn_white and OpaqueBlack becomes quarn_black. diffuseTexture and heightTexture are left
    // out so that the cases can show reads which must stay.
    const PlaceholderRead samplers[] = {{"aoTexture", PlaceholderTexel::Fetched},
                                        {"normalTexture", PlaceholderTexel::Fetched},
                                        {"maskTexture", PlaceholderTexel::White},
                                        {"glowTexture", PlaceholderTexel::OpaqueBlack}};
    // Pairs of source and expected text, where nullopt means that nothing was replaced and no new
    // text is made. Only the function name changes; arguments and spacing stay as written. A call
    // with no comma after the sampler, as in texture(aoTexture), is not taken for a read.
    const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
        {"float ao = texture(aoTexture, tc).r;", "float ao = quarn_texel0(aoTexture, tc).r;"},
        {"x = texture ( normalTexture , tc, 1.0) + texture(diffuseTexture, tc);",
         "x = quarn_texel0 ( normalTexture , tc, 1.0) + texture(diffuseTexture, tc);"},
        {"texture(aoTexture,uv)", "quarn_texel0(aoTexture,uv)"},
        // Each sampler by its own placeholder's texel.
        {"texture(maskTexture, tc) * texture(glowTexture, tc, 2.0) + texture(aoTexture, tc)",
         "quarn_white(maskTexture, tc) * quarn_black(glowTexture, tc, 2.0) + quarn_texel0(aoTexture, tc)"},
        // Other calls, other samplers and longer names stay.
        {"textureLod(aoTexture, tc, 0.0); mytexture(aoTexture, tc); texture(aoTextureB, tc);", std::nullopt},
        {"S_Parallax(aoTexture, tc); textureSize(normalTexture, 0); textureSize(maskTexture, 0);", std::nullopt},
        // Parallax steps over a placeholder height take the form without reads.
        {"tc = S_ComputeParallaxTextureCoordinates(glowTexture, eye, tc, c, k) + texture(maskTexture, tc).xy;",
         "tc = quarn_parallax_black(glowTexture, eye, tc, c, k) + quarn_white(maskTexture, tc).xy;"},
        {"S_ComputeParallaxTextureCoordinates( aoTexture, e, t, 0.0, 0.1) "
         "S_ComputeParallaxTextureCoordinates(maskTexture, e, t, c, k)",
         "quarn_parallax_texel0( aoTexture, e, t, 0.0, 0.1) quarn_parallax_white(maskTexture, e, t, c, k)"},
        {"S_ComputeParallaxTextureCoordinates(heightTexture, e, t, c, k); "
         "S_ComputeParallaxTextureCoordinatesB(aoTexture, e)",
         std::nullopt},
        {"texture(aoTexture)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [source, expected] : cases) {
        const std::optional<std::string> rewritten = with_single_texel_reads(source, samplers);
        if (!expected) {
            EXPECT_FALSE(rewritten.has_value()) << source;
            continue;
        }
        ASSERT_TRUE(rewritten.has_value()) << source;
        // The helpers fill exactly one line, so everything after the first line break must equal
        // the expected text. A second helper line would show up in the comparison.
        const std::size_t line = rewritten->find('\n');
        ASSERT_NE(line, std::string::npos) << source;
        EXPECT_EQ(rewritten->substr(line + 1), *expected);
    }
}

// A pass whose text samples a placeholder gets one program per placeholder
// set, made once; a set its text never samples draws the pass itself.
TEST(RenderPass, PlaceholderVariantsAreCompiledOncePerSet) {
    Rig rig;
    // Three samplers whose list position and binding are the same number, 0 to 2, and all three
    // are sampled in the fragment text. In the masks below, bit 0 is diffuseTexture, bit 1
    // aoTexture and bit 2 cube.
    auto shader = rig.compile(R"((
        name: "Lit",
        resources: [
            (name: "diffuseTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
            (name: "aoTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 1),
            (name: "cube", kind: Texture(kind: SamplerCube, fallback: White), binding: 2),
        ],
        passes: [(name: "GBuffer", vertex_shader: "", fragment_shader: "c = texture(diffuseTexture, t) * texture(aoTexture, t) * texture(cube, d);")],
    ))");
    const InternedString gbuffer("GBuffer");
    const RenderPassData* base = shader->pass(gbuffer);
    EXPECT_EQ(shader->pass_reading_placeholders(*rig.backend, gbuffer, 0), base);
    const RenderPassData* ao = shader->pass_reading_placeholders(*rig.backend, gbuffer, 0b010);
    ASSERT_NE(ao, nullptr);
    EXPECT_NE(ao, base);
    // Asking again for the same set must give the same pointer, which shows that the variant is
    // kept and not compiled a second time.
    EXPECT_EQ(shader->pass_reading_placeholders(*rig.backend, gbuffer, 0b010), ao);
    EXPECT_NE(shader->pass_reading_placeholders(*rig.backend, gbuffer, 0b011), ao);
    // A cube sampler is never read as one texel.
    EXPECT_EQ(shader->pass_reading_placeholders(*rig.backend, gbuffer, 0b100), base);
    EXPECT_EQ(shader->pass_reading_placeholders(*rig.backend, InternedString("Forward"), 0b010), nullptr);
    // The pass itself and the variants for 0b010 and 0b011. The empty set, the repeated request,
    // the cube and the unknown pass made no program.
    EXPECT_EQ(rig.backend->calls_starting("create_program"),
              (std::vector<std::string>{"create_program Lit_GBuffer", "create_program Lit_GBuffer_2",
                                        "create_program Lit_GBuffer_3"}));

    // A variant that does not compile leaves the pass as it is, tried once.
    rig.backend->fail("create_program", 1, "no compiler");
    EXPECT_EQ(shader->pass_reading_placeholders(*rig.backend, gbuffer, 0b001), base);
    EXPECT_EQ(shader->pass_reading_placeholders(*rig.backend, gbuffer, 0b001), base);
    // The failed attempt is recorded as the fourth call. The second request for 0b001 adds no
    // fifth, so the failure is remembered and a broken variant is not compiled again on each draw.
    EXPECT_EQ(rig.backend->calls_starting("create_program").size(), 4u);
}

}  // namespace render_pass_test
