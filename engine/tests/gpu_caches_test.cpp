/*
 * Runs the texture, geometry and shader caches against a backend that records its calls as text
 * and fails the ones a test names. The tests share one pattern: look a resource up, change it or
 * let time pass, look it up again, then compare the recorded calls. Call counts add up over a
 * whole test, so each expected number includes the steps before it. A cache keeps the slot number
 * of its entry in the resource's own cache_index, which is why several tests read that cell.
 */
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/renderer/cache/geometry_cache.hpp"
#include "engine/renderer/cache/shader_cache.hpp"
#include "engine/renderer/cache/texture_cache.hpp"
#include "engine/tests/core_test_support.hpp"
#include "engine/tests/support/recording_backend.hpp"
#include "foundation/log/log.hpp"

namespace gpu_caches_test {

using namespace quarn;

// A loaded texture of one RGBA8 pixel, hence exactly four bytes. The path becomes the name of the
// GPU texture, which later checks look for.
ResourceHandle<TextureAsset> texture(std::string path) {
    return ResourceHandle<TextureAsset>::new_ok(
        Uuid::new_v4(), ResourceKind::external(std::move(path)),
        TextureAsset::from_bytes(TextureKind::rectangle(1, 1), TexturePixelKind::RGBA8, {1, 2, 3, 4}).value());
}

// The steps build on each other: the same picture goes through a filter change, new texels, a
// failed sampler and expiry, and a new step in the middle shifts the counts below it.
TEST(TextureCache, FollowsTheTexturesCountersAndLivesWhileLookedUp) {
    auto backend = test::RecordingBackend::make();
    TextureCache cache;
    auto picture = texture("data/picture.png");
    const TextureRenderData* first = cache.get(*backend, picture);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(backend->calls_starting("create_texture"),
              std::vector<std::string>{"create_texture data/picture.png Rectangle 1x1 RGBA8 mips 1"});
    // Copied out of the entry, so that later lookups can be compared with it even after the entry
    // has changed.
    const auto gpu_texture = first->texture;

    // A filter change: one new sampler, the same texture, no upload.
    picture.data()->set_minification_filter(TextureMinificationFilter::Nearest);
    const TextureRenderData* filtered = cache.get(*backend, picture);
    EXPECT_EQ(filtered->texture, gpu_texture);
    // One sampler came with the texture and one with the filter change.
    EXPECT_EQ(backend->count("create_sampler"), 2u);
    // With nothing changed since the last lookup, the sampler stays and the count remains 2.
    EXPECT_EQ(cache.get(*backend, picture)->sampler, filtered->sampler);
    EXPECT_EQ(backend->count("create_sampler"), 2u);
    EXPECT_EQ(backend->count("texture_set_data"), 0u);

    // New texels: sent once into the same texture.
    picture.data()->data_mut()[0] = 9;
    // One write followed by two lookups gives one upload, so the first lookup must have noted the
    // new state.
    EXPECT_EQ(cache.get(*backend, picture)->texture, gpu_texture);
    cache.get(*backend, picture);
    EXPECT_EQ(backend->count("texture_set_data"), 1u);
    EXPECT_EQ(backend->count("create_texture"), 1u);

    // A sampler that cannot be made keeps the old one; the next lookup
    // tries again.
    picture.data()->set_magnification_filter(TextureMagnificationFilter::Nearest);
    backend->fail("create_sampler");
    const auto kept = cache.get(*backend, picture)->sampler;
    EXPECT_EQ(kept, filtered->sampler);
    EXPECT_NE(cache.get(*backend, picture)->sampler, kept);
    // Failed attempts are recorded too: two samplers from before, the failed third and the retry
    // make 4.
    EXPECT_EQ(backend->count("create_sampler"), 4u);

    // Looked up within every 60 s it stays; then it goes, and comes back new.
    for (int i = 0; i < 3; ++i) {
        // The three steps add up to 150 s, well over the limit, yet each lookup starts the 60 s
        // anew and the entry lives on.
        cache.update(50.0f);
        ASSERT_NE(cache.get(*backend, picture), nullptr);
    }
    EXPECT_EQ(backend->count("create_texture"), 1u);
    // Exactly 60 s since the last lookup is already enough to drop the entry.
    cache.update(60.0f);
    EXPECT_EQ(cache.alive_count(), 0u);
    // Dropping an entry also clears the resource's cell, so the next lookup is a plain miss and
    // creates a second texture.
    EXPECT_FALSE(picture.data()->cache_index().is_assigned());
    cache.get(*backend, picture);
    EXPECT_EQ(backend->count("create_texture"), 2u);
}

// Four lookups in turn: two where creation fails, one of a texture that is not loaded, and one
// that succeeds without any reset of the cache.
TEST(TextureCache, LogsACreationFailureOnceAndRetriesQuietly) {
    auto backend = test::RecordingBackend::make();
    TextureCache cache;
    auto picture = texture("bad.png");
    auto loading = ResourceHandle<TextureAsset>(
        UntypedResourceHandle::new_unloaded(Uuid::new_v4(), ResourceKind::external("later.png"), TextureAsset::static_type_uuid()));
    log::Capture capture;
    // The number picks the call that fails, so these two lines fail the first and the second
    // creation and let the third pass.
    backend->fail("create_texture", 1, "no memory");
    backend->fail("create_texture", 2, "no memory");
    EXPECT_EQ(cache.get(*backend, picture), nullptr);
    EXPECT_EQ(cache.get(*backend, picture), nullptr);
    EXPECT_EQ(cache.get(*backend, loading), nullptr);
    EXPECT_NE(cache.get(*backend, picture), nullptr);
    EXPECT_EQ(capture.count("Failed to create GPU texture from texture. Reason: Custom error: no memory"), 1u);
    // One record in total shows that neither the second failure nor the lookup of the unloaded
    // texture logged anything.
    EXPECT_EQ(capture.records().size(), 1u);

    // Where get() gives null for an unloaded texture, upload() returns the reason as an error.
    EXPECT_EQ(cache.upload(*backend, loading).error().to_string(), "Custom error: Texture is not loaded yet!");
}

// Covers both orders, lookup before registration and registration before lookup. In both, the
// registered GPU texture has to win and the resource's own bytes must not be sent into it.
TEST(TextureCache, ARegisteredRenderTargetServesItsNewestTexture) {
    auto backend = test::RecordingBackend::make();
    TextureCache cache;
    auto target = ResourceHandle<TextureAsset>::new_embedded(TextureAsset::new_render_target(16, 16));
    // Looked up before its first render: a texture of its own (empty) bytes.
    const auto own = cache.get(*backend, target)->texture;
    auto drawn = backend->create_2d_render_target("Frame", GpuPixelFormat::RGBA8, 16, 16).value();
    // The target already has an entry from the lookup above, so registering has to replace the
    // texture in it.
    ASSERT_TRUE(cache.try_register(*backend, target, drawn).has_value());
    EXPECT_EQ(cache.get(*backend, target)->texture, drawn);
    EXPECT_NE(drawn, own);
    // Resized: a new texture registered again.
    auto resized = backend->create_2d_render_target("Frame", GpuPixelFormat::RGBA8, 32, 32).value();
    ASSERT_TRUE(cache.try_register(*backend, target, resized).has_value());
    EXPECT_EQ(cache.get(*backend, target)->texture, resized);
    // Two registrations and the lookups after them sent no texels.
    EXPECT_EQ(backend->count("texture_set_data"), 0u);

    // Registered first: no upload of the resource's bytes over it, ever.
    auto fresh = ResourceHandle<TextureAsset>::new_embedded(TextureAsset::new_render_target(8, 8));
    // This resource has no entry yet, so registering has to make one by itself.
    auto gpu = backend->create_2d_render_target("Other", GpuPixelFormat::RGBA8, 8, 8).value();
    ASSERT_TRUE(cache.try_register(*backend, fresh, gpu).has_value());
    EXPECT_EQ(cache.get(*backend, fresh)->texture, gpu);
    EXPECT_EQ(backend->count("texture_set_data"), 0u);
}

// Each call makes separate surface data with its own cache cell, so two quads never share a buffer
// in these tests.
SurfaceResource quad() { return SurfaceResource::new_embedded(SurfaceData::make_unit_xy_quad()); }

// Follows one surface from creation through partial updates, a rebuild and a failed rebuild, while
// a second surface holds another slot and later expires. The lookup itself carries the time to
// live in seconds.
TEST(GeometryCache, SendsOnlyWhatChangedAndRebuildsInTheSameSlot) {
    auto backend = test::RecordingBackend::make();
    GeometryCache cache;
    auto surface = quad();
    auto other = quad();
    const auto first = cache.get(*backend, surface, 60.0f).value();
    ASSERT_TRUE(cache.get(*backend, other, 60.0f).has_value());
    EXPECT_EQ(backend->calls_starting("create_geometry_buffer"),
              std::vector<std::string>(2, "create_geometry_buffer GeometryBuffer vertices 4 elements 2"));
    // The fake buffer exposes the description it was created from. Two triangles over four corners
    // make the 6 indices checked below.
    const auto* spec = &dynamic_cast<test::FakeGeometry&>(*first).spec;
    EXPECT_EQ(spec->buffers[0].attributes.size(), 5u);
    EXPECT_EQ(spec->buffers[0].element_size, 56u);
    EXPECT_EQ(spec->elements.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));

    // Positions only: the vertices go again, the triangles do not.
    (void)surface.data()->modify_vertex_buffer().write_3_f32(0, VertexAttributeUsage::Position, {5, 5, 5});
    // Same buffer, new contents. The write touches 12 bytes, but the whole vertex buffer is sent:
    // 4 vertices of 56 bytes are 224.
    EXPECT_EQ(cache.get(*backend, surface, 60.0f).value(), first);
    // Sends nothing more, or the list below would hold a second call.
    cache.get(*backend, surface, 60.0f);
    EXPECT_EQ(backend->calls_starting("geometry_set"),
              std::vector<std::string>{"geometry_set_buffer_data GeometryBuffer 0 224"});
    (void)surface.data()->modify_geometry_buffer();
    // Opening the geometry buffer for modification counts as a change even though no triangle was
    // touched, so both triangles are sent again.
    cache.get(*backend, surface, 60.0f);
    EXPECT_EQ(backend->calls_starting("geometry_set").back(), "geometry_set_triangles GeometryBuffer 2");

    // A new attribute: a new buffer under the same slot.
    const std::size_t slot = surface.data()->cache_index().get();
    (void)surface.data()->modify_vertex_buffer().add_attribute(
        VertexAttributeDescriptor{VertexAttributeUsage::Color, VertexAttributeDataType::U8, 4, 0, 7, true});
    // The new attribute changes the vertex layout, so sending data into the old buffer is not
    // enough and another one is created.
    const auto rebuilt = cache.get(*backend, surface, 60.0f).value();
    EXPECT_NE(rebuilt, first);
    EXPECT_EQ(surface.data()->cache_index().get(), slot);
    EXPECT_EQ(dynamic_cast<test::FakeGeometry&>(*rebuilt).spec.buffers[0].attributes.back().location, 7u);
    // Two for the first lookups of the quads, one for the rebuild.
    EXPECT_EQ(backend->count("create_geometry_buffer"), 3u);

    // A failed rebuild keeps the old buffer.
    (void)surface.data()->modify_vertex_buffer().add_attribute(
        VertexAttributeDescriptor{VertexAttributeUsage::Custom0, VertexAttributeDataType::F32, 1, 0, 8, false});
    backend->fail("create_geometry_buffer");
    // The caller sees the error, while both entries stay alive in the cache.
    EXPECT_FALSE(cache.get(*backend, surface, 60.0f).has_value());
    EXPECT_EQ(cache.alive_count(), 2u);

    // Time to live 0: gone at the next step; the freed slot is taken next.
    const std::size_t other_slot = other.data()->cache_index().get();
    // This lookup replaces the 60 s given earlier with 0, so even a tiny step ends the entry. The
    // first surface still has its 60 s and survives the same step.
    cache.get(*backend, other, 0.0f);
    cache.update(0.001f);
    EXPECT_EQ(cache.alive_count(), 1u);
    EXPECT_FALSE(other.data()->cache_index().is_assigned());
    auto third = quad();
    cache.get(*backend, third, 60.0f);
    EXPECT_EQ(third.data()->cache_index().get(), other_slot);
}

// Five lookups of one shader: three fail, the fourth compiles it and the fifth is served from the
// cache. The injected clock lets the test cross the one-second limit without waiting.
TEST(ShaderCache, RetriesAFailingShaderAndLogsItOnceASecond) {
    auto backend = test::RecordingBackend::make();
    core_test::FakeClock clock;
    ShaderCache cache(clock);
    // A single pass, so each attempt to compile makes one create_program call.
    auto shader = ResourceHandle<ShaderAsset>::new_embedded(ShaderAsset::from_str(
        R"((name: "S", resources: [], passes: [(name: "Forward", vertex_shader: "", fragment_shader: "")]))").value());
    log::Capture capture;
    for (int i = 0; i < 3; ++i) backend->fail("create_program", i + 1, "syntax error");
    EXPECT_EQ(cache.get(*backend, shader), nullptr);
    EXPECT_EQ(cache.get(*backend, shader), nullptr);
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(cache.get(*backend, shader), nullptr);
    // Logged at the first failure and again after the clock moved by a second; the second failure
    // came in between and stayed silent. The name in the text joins shader and pass, S and
    // Forward.
    EXPECT_EQ(capture.count("Custom error: Failed to create S_Forward shader' GPU program. Reason: Custom error: "
                            "syntax error"),
              2u);
    // The clock has not moved since the last failure, so the one-second limit holds back the log
    // and not the retry.
    RenderPassContainer* compiled = cache.get(*backend, shader);
    ASSERT_NE(compiled, nullptr);
    EXPECT_EQ(cache.get(*backend, shader), compiled);
    // Three failures and one success; the lookup just above added none.
    EXPECT_EQ(backend->count("create_program"), 4u);

    auto not_loaded = ResourceHandle<ShaderAsset>(
        UntypedResourceHandle::new_unloaded(Uuid::new_v4(), ResourceKind::external("s.shader"), ShaderAsset::static_type_uuid()));
    EXPECT_EQ(cache.get(*backend, not_loaded), nullptr);
}

// Resources outlive a renderer (the built-ins live as long as the process,
// and a suspended window makes its renderer again), so a cache meets cells
// that an earlier or another cache set: each is a miss there, never that
// cache's slot read as an entry of this one.
TEST(GpuCaches, ACacheServesEachResourceItsOwnEntryWhateverSlotAnotherCacheGaveIt) {
    auto backend = test::RecordingBackend::make();
    auto a = texture("data/a.png"), b = texture("data/b.png");
    // Different shapes on purpose: the quad's 6 indices tell below whose geometry came back.
    auto a_surface = quad(), b_surface = SurfaceResource::new_embedded(SurfaceData::make_cube(glm::mat4(1.0f)));
    // The pass name differs between the two shaders, so a mix-up shows in which pass can be found.
    const auto shader = [](const std::string& name, const std::string& pass) {
        return ResourceHandle<ShaderAsset>::new_embedded(
            ShaderAsset::from_str("(name: \"" + name + "\", resources: [], passes: [(name: \"" + pass +
                                  "\", vertex_shader: \"\", fragment_shader: \"\")])")
                .value());
    };
    auto a_shader = shader("A", "Forward"), b_shader = shader("B", "GBuffer");
    {
        // These caches end with the block, but the resources live on with whatever slots the
        // caches wrote into their cells.
        TextureCache gone;
        GeometryCache gone_geometry;
        ShaderCache gone_shaders;
        ASSERT_NE(gone.get(*backend, a), nullptr);
        ASSERT_TRUE(gone_geometry.get(*backend, a_surface, 60.0f).has_value());
        ASSERT_NE(gone_shaders.get(*backend, a_shader), nullptr);
    }
    TextureCache textures;
    GeometryCache geometry;
    ShaderCache shaders;
    // b takes the slot that a had in the gone caches.
    const auto b_texture = textures.get(*backend, b)->texture;
    const auto b_buffer = geometry.get(*backend, b_surface, 60.0f).value();
    ASSERT_NE(shaders.get(*backend, b_shader), nullptr);

    // The slot number left in a's cell now belongs to b. A cache that went by the number alone
    // would return b's texture here.
    const TextureRenderData* a_data = textures.get(*backend, a);
    ASSERT_NE(a_data, nullptr);
    EXPECT_NE(a_data->texture, b_texture);
    EXPECT_EQ(dynamic_cast<test::FakeTexture&>(*a_data->texture).spec.name, "data/a.png");
    const auto a_buffer = geometry.get(*backend, a_surface, 60.0f).value();
    EXPECT_NE(a_buffer, b_buffer);
    // 6 indices are the quad's; the cube of b_surface has more.
    EXPECT_EQ(dynamic_cast<test::FakeGeometry&>(*a_buffer).spec.elements.indices.size(), 6u);
    const RenderPassContainer* a_passes = shaders.get(*backend, a_shader);
    ASSERT_NE(a_passes, nullptr);
    EXPECT_NE(a_passes->pass(InternedString("Forward")), nullptr);
    EXPECT_EQ(a_passes->pass(InternedString("GBuffer")), nullptr);

    // Two caches at once: one that lets a go leaves the cell that the
    // other set, so the other finds its entry still.
    TextureCache other;
    // The lookup in a second cache takes over b's cell, which until now pointed into `textures`.
    ASSERT_NE(other.get(*backend, b), nullptr);
    // Drops a and b together from `textures`; for b it must not clear the cell, which is no longer
    // its own.
    textures.update(60.0f);
    EXPECT_EQ(textures.alive_count(), 0u);
    // Taken before the lookup, so that an equal count afterwards proves a hit and not a texture
    // made anew.
    const std::size_t created = backend->count("create_texture");
    EXPECT_NE(other.get(*backend, b), nullptr);
    EXPECT_EQ(backend->count("create_texture"), created);
}

}  // namespace gpu_caches_test
