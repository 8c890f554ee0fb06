// The reserved uniform blocks byte by byte, and the blocks written for one
// bundle from its material.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include <glm/ext/matrix_transform.hpp>

#include "engine/renderer/render_collect.hpp"
#include "engine/renderer/uniform_blocks.hpp"
#include "engine/tests/render_bundle_fixture.hpp"
#include "foundation/log/log.hpp"

namespace quarn {
namespace uniform_blocks_test {

// A written block, read back by offset.
struct Bytes {
    // An owned copy of the block, so it stays readable after the writer or the memory page it came
    // from has gone.
    std::vector<std::uint8_t> data;

    // Copies the value out with memcpy, so the offset need not suit T's alignment. A gtest ASSERT
    // can't be used in a function that returns a value, so a read past the end records a failure
    // and then returns T{} instead of touching memory outside the block.
    template <class T>
    T at(std::size_t offset) const {
        T v;
        EXPECT_LE(offset + sizeof(T), data.size()) << "offset " << offset;
        if (offset + sizeof(T) > data.size()) return T{};
        std::memcpy(&v, data.data() + offset, sizeof(T));
        return v;
    }
    float f(std::size_t offset) const { return at<float>(offset); }
    std::int32_t i(std::size_t offset) const { return at<std::int32_t>(offset); }
    glm::vec2 v2(std::size_t offset) const { return at<glm::vec2>(offset); }
    glm::vec3 v3(std::size_t offset) const { return at<glm::vec3>(offset); }
    glm::vec4 v4(std::size_t offset) const { return at<glm::vec4>(offset); }
    glm::mat4 m4(std::size_t offset) const { return at<glm::mat4>(offset); }
    // Tests the half-open range [from, to). An end beyond the block makes data.at() throw, so a
    // block that is too short can't pass as zeroed.
    bool zero(std::size_t from, std::size_t to) const {
        for (std::size_t k = from; k < to; ++k)
            if (data.at(k) != 0) return false;
        return true;
    }
};

// Runs one block function against a fresh writer and copies out what finish() returns, before the
// writer goes out of scope. The 16384 bytes of room exceed the blocks written through it here, so
// an overflow means a block has grown far past its layout.
template <class F>
Bytes written(F&& write) {
    UniformBlockWriter<16384> w;
    write(w);
    const auto finished = w.finish();
    EXPECT_FALSE(w.overflowed());
    return Bytes{{finished.begin(), finished.end()}};
}

// The default colour reads back as (1, 0, 0.2) since 51 / 255 = 0.2. Its alpha of 255 would read
// as 1, which lets the lights test tell alpha apart from what the block puts in the fourth
// component.
LightSource light(LightSourceVariant kind, glm::vec3 position, Color color = {255, 0, 51, 255}) {
    LightSource s;
    s.kind = std::move(kind);
    s.position = position;
    s.up_vector = {0, -1, 0};
    s.color = color;
    return s;
}

// The matrix takes bytes 0 to 63, and the three vec3 values start on 16-byte boundaries at 64, 80
// and 96. A float may fill the last four bytes of a vec3's slot, so the near distance sits at 96 +
// 12 = 108. The values end at 120 and the block is padded to 128.
TEST(UniformBlockLayout, CameraBlock) {
    const glm::mat4 world = glm::rotate(glm::translate(glm::mat4(1.0f), {1, 2, 3}), 1.0f, {0, 1, 0});
    ObserverInfo o;
    o.view_matrix = glm::inverse(world);
    o.projection_matrix = glm::mat4(2.0f);
    o.observer_position = {1, 2, 3};
    o.z_near = 0.5f;
    o.z_far = 40.0f;
    const Bytes b = written([&](Std140Writer& w) { write_camera_block(w, o); });
    ASSERT_EQ(b.data.size(), 128u);
    EXPECT_EQ(b.m4(0), o.projection_matrix * o.view_matrix);
    EXPECT_EQ(b.v3(64), glm::vec3(1, 2, 3));
    // Up and side are columns 1 and 0 of the camera's world matrix. The block gets only the view
    // matrix and has to invert it back, so the comparison allows for rounding.
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(b.v3(80)[k], world[1][k], 1e-5f);
        EXPECT_NEAR(b.v3(96)[k], world[0][k], 1e-5f);
    }
    EXPECT_EQ(b.f(108), 0.5f);
    EXPECT_EQ(b.f(112), 40.0f);
    // The depth range is stored ready-made: 40 - 0.5 = 39.5.
    EXPECT_EQ(b.f(116), 39.5f);

    // A view without an inverse: no up or side, and no NaN.
    o.view_matrix = glm::mat4(0.0f);
    const Bytes singular = written([&](Std140Writer& w) { write_camera_block(w, o); });
    // Comparing with zero also rules out NaN, because NaN equals nothing.
    EXPECT_EQ(singular.v3(80), glm::vec3(0.0f));
    EXPECT_EQ(singular.v3(96), glm::vec3(0.0f));
}

// The block is a 16-byte header followed by four arrays of sixteen 16-byte entries, so the arrays
// start at 16, 272, 528 and 784 and the size is 16 + 4 * 256 = 1040. Twenty lights go in, one each
// of three kinds and then seventeen point lights, so the last four must be left out.
TEST(UniformBlockLayout, LightsBlockHoldsTheFirstSixteenByKind) {
    std::vector<LightSource> lights;
    lights.push_back(light(OtherLightSource{}, {1, 1, 1}));
    lights.push_back(light(SpotLightSource{1.0f, 0.5f, 12.0f, 0.0f, std::nullopt}, {2, 2, 2}));
    lights.push_back(light(DirectionalLightSource{}, {3, 3, 3}));
    for (int k = 3; k < 20; ++k) lights.push_back(light(PointLightSource{float(k), 0.0f}, {float(k), 0, 0}));
    // Each light's intensity sits beside its cut-offs, never in its colour.
    for (std::size_t k = 0; k < lights.size(); ++k) lights[k].intensity = 0.5f + float(k);
    const Bytes b = written([&](Std140Writer& w) { write_lights_block(w, lights); });
    ASSERT_EQ(b.data.size(), 1040u);
    EXPECT_EQ(b.i(0), 16);
    struct Entry {
        std::size_t i;
        float w;
        glm::vec2 parameters;
    };
    // The fourth colour component depends on the kind: 12 from the spot light, infinity for the
    // directional one, the point light's own first value, and 0 for the other kind. A spot light's
    // angles are halved before the cosine, 0.5 to cos(0.25) and 1.0 to cos(0.5). Kinds with no
    // cone but a reach get -1, the lowest possible cosine, so no angle falls below it. Index 15 is
    // the last slot.
    const Entry entries[] = {
        {0, 0.0f, {0, 0}},
        {1, 12.0f, {std::cos(0.25f), std::cos(0.5f)}},
        {2, std::numeric_limits<float>::infinity(), {-1, -1}},
        {15, 15.0f, {-1, -1}},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.i);
        EXPECT_EQ(b.v4(16 + 16 * e.i), glm::vec4(1.0f, 0.0f, 0.2f, e.w));
        // The intensity of light i is 0.5 + i, so an entry taken from the wrong light shows up.
        EXPECT_EQ(b.v4(272 + 16 * e.i), glm::vec4(e.parameters, 0.5f + float(e.i), 0.0f));
        EXPECT_EQ(b.v3(528 + 16 * e.i), lights[e.i].position);
        EXPECT_EQ(b.v3(784 + 16 * e.i), glm::vec3(0, -1, 0));
    }

    // Entries past the count stay zero.
    const Bytes two = written([&](Std140Writer& w) { write_lights_block(w, std::span(lights).first(2)); });
    EXPECT_EQ(two.i(0), 2);
    // Two entries fill 32 bytes of each array; the check runs from there to the array's end at
    // base + 256.
    for (std::size_t base : {16u, 272u, 528u, 784u}) EXPECT_TRUE(two.zero(base + 32, base + 256)) << base;
}

TEST(UniformBlockLayout, SettingsCsmIblAndLightData) {
    const Bytes settings = written([](Std140Writer& w) { write_graphics_settings_block(w, true); });
    // A single flag is written as a 4-byte integer, and the block is padded to 16 bytes.
    EXPECT_EQ(settings.data.size(), 16u);
    EXPECT_EQ(settings.i(0), 1);

    const Bytes no_csm = written([](Std140Writer& w) { write_csm_block(w, std::nullopt); });
    ASSERT_EQ(no_csm.data.size(), 256u);
    // Without cascades the matrices are identity rather than zero, while the distances, the bias
    // and both flags are zero, so the block reads as shadows disabled.
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(no_csm.m4(64 * k), glm::mat4(1.0f));
    EXPECT_TRUE(no_csm.zero(192, 256));

    // Only the third matrix is set, which shows that index 2 lands at 2 * 64 = 128.
    CsmBlockData csm;
    csm.light_view_projection_matrices[2] = glm::mat4(3.0f);
    csm.cascade_distances = {5.0f, 25.0f, 64.0f};
    csm.shadow_bias = 0.25f;
    csm.shadows_enabled = true;
    csm.soft_shadows = true;
    const Bytes with_csm = written([&](Std140Writer& w) { write_csm_block(w, csm); });
    EXPECT_EQ(with_csm.m4(128), glm::mat4(3.0f));
    // Under std140 each element of a float array takes 16 bytes, so the three distances lie at
    // 192, 208 and 224 and the bias follows at 240. The flags are plain scalars and pack tightly
    // after it.
    EXPECT_EQ(with_csm.f(192), 5.0f);
    EXPECT_EQ(with_csm.f(208), 25.0f);
    EXPECT_EQ(with_csm.f(224), 64.0f);
    EXPECT_EQ(with_csm.f(240), 0.25f);
    EXPECT_EQ(with_csm.i(244), 1);
    EXPECT_EQ(with_csm.i(248), 1);

    const Bytes no_ibl = written([](Std140Writer& w) { write_ibl_block(w, std::nullopt); });
    ASSERT_EQ(no_ibl.data.size(), 112u);
    EXPECT_TRUE(no_ibl.zero(0, 112));

    // Each slot takes 48 bytes: three vec3 values on 16-byte boundaries, with the float tucked in
    // behind the third. Slot 0 starts at 16 and slot 1 at 64, so their floats are at 48 + 12 = 60
    // and 96 + 12 = 108.
    IblBlockData ibl;
    ibl.probe_blend = 0.75f;
    ibl.skybox_lighting = true;
    ibl.slots[0] = {{-1, -2, -3}, {1, 2, 3}, {0, 0, 1}, 1.0f};
    ibl.slots[1] = {{-4, -5, -6}, {4, 5, 6}, {0, 1, 0}, 1.0f};
    const Bytes with_ibl = written([&](Std140Writer& w) { write_ibl_block(w, ibl); });
    EXPECT_EQ(with_ibl.f(0), 0.75f);
    EXPECT_EQ(with_ibl.i(4), 1);
    EXPECT_EQ(with_ibl.v3(16), glm::vec3(-1, -2, -3));
    EXPECT_EQ(with_ibl.v3(32), glm::vec3(1, 2, 3));
    EXPECT_EQ(with_ibl.v3(48), glm::vec3(0, 0, 1));
    EXPECT_EQ(with_ibl.f(60), 1.0f);
    EXPECT_EQ(with_ibl.v3(64), glm::vec3(-4, -5, -6));
    EXPECT_EQ(with_ibl.v3(80), glm::vec3(4, 5, 6));
    EXPECT_EQ(with_ibl.v3(96), glm::vec3(0, 1, 0));
    EXPECT_EQ(with_ibl.f(108), 1.0f);

    const Bytes light_data = written([](Std140Writer& w) { write_light_data_block(w, {1, 2, 3}, Color{255, 0, 51, 255}); });
    ASSERT_EQ(light_data.data.size(), 32u);
    // The position takes 12 bytes, but a vec4 must start on a multiple of 16, so the colour begins
    // at 16.
    EXPECT_EQ(light_data.v3(0), glm::vec3(1, 2, 3));
    EXPECT_EQ(light_data.v4(16), glm::vec4(1.0f, 0.0f, 0.2f, 1.0f));
}

// Two matrices take 128 bytes, the weight count and the bone flag sit in the next 16, and 128
// weights packed four to a vec4 take 512, which makes 656. The size is the same however many
// weights an instance has.
TEST(UniformBlockLayout, InstanceAndBoneBlocksKeepTheirCaps) {
    SurfaceInstanceData instance;
    instance.world_transform = glm::translate(glm::mat4(1.0f), {1, 2, 3});
    instance.blend_shapes_weights = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    const glm::mat4 vp(2.0f);
    const Bytes b = written([&](Std140Writer& w) { write_instance_block(w, instance, vp); });
    ASSERT_EQ(b.data.size(), 656u);
    EXPECT_EQ(b.m4(0), instance.world_transform);
    EXPECT_EQ(b.m4(64), vp * instance.world_transform);
    EXPECT_EQ(b.i(128), 5);
    EXPECT_EQ(b.i(132), 0);
    EXPECT_EQ(b.v4(144), glm::vec4(0.1f, 0.2f, 0.3f, 0.4f));
    // Five weights fill the first vec4 and one component of the second; the unused components are
    // zero.
    EXPECT_EQ(b.v4(160), glm::vec4(0.5f, 0, 0, 0));
    EXPECT_TRUE(b.zero(176, 656));

    // Beyond 128 weights and 255 bones the rest is dropped, and the count
    // says what the block holds, so no shader reads past it.
    instance.blend_shapes_weights.assign(200, 1.0f);
    instance.blend_shapes_weights[127] = 0.5f;
    instance.bone_matrices.assign(300, glm::mat4(4.0f));
    instance.bone_matrices[254] = glm::mat4(5.0f);
    const Bytes capped = written([&](Std140Writer& w) { write_instance_block(w, instance, vp); });
    EXPECT_EQ(capped.data.size(), 656u);
    EXPECT_EQ(capped.i(128), 128);
    // This is a flag, not a count: 300 bones give 1 and none give 0. The matrices themselves go
    // into a block of their own.
    EXPECT_EQ(capped.i(132), 1);
    // Weight 127 is component 3 of vec4 31, since 31 * 4 + 3 = 127. It ends at byte 656, the
    // block's last.
    EXPECT_EQ(capped.v4(144 + 16 * 31).w, 0.5f);
    // Room for exactly 255 matrices of 64 bytes. The 16384 bytes that written() offers would hold
    // a 256th without overflowing, so the cap is tested with this tighter writer.
    UniformBlockWriter<16320> bones;
    write_bone_matrices_block(bones, instance.bone_matrices);
    EXPECT_FALSE(bones.overflowed());
    const auto bone_bytes = bones.finish();
    ASSERT_EQ(bone_bytes.size(), 16320u);
    const Bytes bb{{bone_bytes.begin(), bone_bytes.end()}};
    EXPECT_EQ(bb.m4(0), glm::mat4(4.0f));
    EXPECT_EQ(bb.m4(64 * 254), glm::mat4(5.0f));

    const glm::mat4 two[] = {glm::mat4(1.0f), glm::mat4(2.0f)};
    const Bytes few = written([&](Std140Writer& w) { write_bone_matrices_block(w, two); });
    ASSERT_EQ(few.data.size(), 16320u);
    EXPECT_EQ(few.m4(64), glm::mat4(2.0f));
    // Two matrices end at byte 128; the block keeps its full size and the rest is zero.
    EXPECT_TRUE(few.zero(128, 16320));
}

// The context points at the allocator in the same object, so the fixture has to outlive its use. A
// copy's context would go on writing into the original's memory.
struct BundleBlocks {
    UniformMemoryAllocator memory{65536, 256};
    BundleDrawContext context;
    BundleBlocks() { context.uniform_memory = &memory; }
    // A location is a page index plus a byte range within that page. The range is copied out, so
    // later writes to the page don't alter the result.
    Bytes block(const UniformBlockLocation& at) const {
        const auto& page = memory.pages()[at.page].bytes;
        return Bytes{{page.begin() + std::ptrdiff_t(at.offset), page.begin() + std::ptrdiff_t(at.offset + at.size)}};
    }
};

TEST(BundleUniforms, MaterialGroupsFollowTheShaderWithDefaultsForWhatIsMissingOrWrong) {
    // Four groups are declared but only two blocks are expected: the empty group and
    // quarn_instanceData get none. In "first", `a` takes bytes 0 to 3 and `b`, a vec4, moves up to
    // 16.
    const ShaderResource shader = render_bundle_fixture::shader(
        "Groups",
        R"((name: "first", kind: PropertyGroup([(name: "a", kind: Float(value: 7.0)), (name: "b", kind: Vector4(value: (1.0, 2.0, 3.0, 4.0)))]), binding: 3),
           (name: "second", kind: PropertyGroup([(name: "c", kind: Int(value: 9))]), binding: 4),
           (name: "empty", kind: PropertyGroup([]), binding: 5),
           (name: "quarn_instanceData", kind: PropertyGroup([]), binding: 1))",
        render_bundle_fixture::pass_text("GBuffer", false));
    const MaterialResource material = render_bundle_fixture::material_of(shader);
    // `b` of the wrong kind; `second` not set at all.
    material.data()->bind("first", MaterialPropertyGroup{{{"a", MaterialValue(0.5f)}, {"b", MaterialValue(3)}}});

    RenderDataBundle bundle{SurfaceResource(), material, 0, RenderPath::Deferred, {}};
    bundle.instances.resize(2);
    // Only the second instance has bones, so only its block comes with a bone matrices block.
    bundle.instances[1].bone_matrices.assign(2, glm::mat4(1.0f));
    BundleBlocks fx;
    log::Capture logs;
    const auto data = write_uniforms(bundle, glm::mat4(1.0f), fx.context);
    ASSERT_TRUE(data);
    EXPECT_EQ(logs.count("Unable to use material property b because of mismatching types."), 1u);
    ASSERT_EQ(data->material_property_group_blocks.size(), 2u);
    // Each entry pairs the binding declared in the shader with the block's location, so the
    // bindings are 3 and 4 rather than positions in the list.
    EXPECT_EQ(data->material_property_group_blocks[0].first, 3u);
    const Bytes first = fx.block(data->material_property_group_blocks[0].second);
    EXPECT_EQ(first.f(0), 0.5f);
    // The integer bound to `b` is reported and skipped, leaving the shader's default, while the
    // valid `a` beside it still takes effect.
    EXPECT_EQ(first.v4(16), glm::vec4(1, 2, 3, 4));
    EXPECT_EQ(data->material_property_group_blocks[1].first, 4u);
    EXPECT_EQ(fx.block(data->material_property_group_blocks[1].second).i(0), 9);
    ASSERT_EQ(data->instance_blocks.size(), 2u);
    EXPECT_FALSE(data->instance_blocks[0].bone_matrices);
    EXPECT_TRUE(data->instance_blocks[1].bone_matrices);

    // Nothing for a material that is not loaded, nor for one whose shader
    // is not.
    const RenderDataBundle loading{SurfaceResource(),
                                   MaterialResource(UntypedResourceHandle::new_pending(
                                       Uuid::new_v4(), ResourceKind::external("m.material"), MaterialAsset::static_type_uuid())),
                                   0, RenderPath::Deferred, {}};
    EXPECT_FALSE(write_uniforms(loading, glm::mat4(1.0f), fx.context));
    const RenderDataBundle no_shader{SurfaceResource(), MaterialResource::new_embedded(MaterialAsset()), 0,
                                     RenderPath::Deferred, {}};
    EXPECT_FALSE(write_uniforms(no_shader, glm::mat4(1.0f), fx.context));
}

TEST(BundleUniforms, GlobalBlocksAreAllocatedLightsFirst) {
    RenderDataBundleStorage storage;
    BundleBlocks fx;
    fx.context.use_parallax_mapping = true;
    const GlobalUniformBlocks g = write_global_uniform_blocks(storage, fx.context);
    const UniformBlockLocation in_order[] = {g.lights, g.camera, g.graphics_settings, g.csm, g.ibl};
    // The same sizes the layout tests establish for each block. Absent cascades and IBL data still
    // take up their full blocks, so the set of five doesn't depend on what the scene holds.
    const std::size_t sizes[] = {1040, 128, 16, 256, 112};
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(in_order[k].size, sizes[k]);
        if (k) {
            EXPECT_GT(in_order[k].offset, in_order[k - 1].offset);
        }
    }
    EXPECT_EQ(fx.block(g.graphics_settings).i(0), 1);
    // An empty storage still gets a lights block, with a count of 0.
    EXPECT_EQ(fx.block(g.lights).i(0), 0);
}

}  // namespace uniform_blocks_test
}  // namespace quarn
