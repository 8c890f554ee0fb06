/*
 * Checks how shader parameters become bytes in uniform buffers, from single blocks up to whole
 * pages. A writer lays values out by the std140 rules, and the tests compare its finished words or
 * its length with what is expected. The allocator places finished blocks at aligned offsets in
 * fixed-size pages, and upload() sends the changed pages to a recording back end whose call list
 * is then inspected. A separate pool gives each block a buffer of its own. Both are reset at the
 * start of a frame, before blocks are written, and the pages are uploaded last.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>

#include "engine/renderer/cache/uniform.hpp"
#include "engine/tests/graph_test_support.hpp"
#include "engine/tests/support/recording_backend.hpp"
#include "foundation/shader/shader.hpp"
#include "foundation/shader/uniform_block_writer.hpp"

namespace uniform_memory_test {

using namespace quarn;

// The block as 32-bit words; integer words compare by their bits.
std::vector<std::uint32_t> words(std::span<const std::uint8_t> bytes) {
    // The division drops a tail shorter than four bytes; finished blocks are a multiple of 16 long
    // and lose nothing.
    std::vector<std::uint32_t> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}
// Gives a float's bit pattern, so that one expected list can mix floats and integers: f(1) is
// 0x3F800000, a plain 1 is an integer or a true bool.
std::uint32_t f(float v) { return std::bit_cast<std::uint32_t>(v); }

TEST(UniformBlockWriter, PacksByTheStd140Rules) {
    struct Case {
        const char* name;
        std::function<void(Std140Writer&)> write;
        std::vector<std::uint32_t> expected;  // after finishing (a multiple of 16)
    };
    const glm::mat2 m2(1, 2, 3, 4);
    const glm::mat3 m3(1, 2, 3, 4, 5, 6, 7, 8, 9);
    // The lists spell out padding as zeros. A float before a 2-vector ends at byte 4, the vector
    // moves on to byte 8, and word 1 stays 0. In an array each matrix column takes a 16-byte slot:
    // two 2x2 matrices need 2 * 2 * 16 = 64 bytes, or 16 words, and the matrix that wasn't
    // supplied is zero.
    const Case cases[] = {
        {"a float fills the rest of a 3-vector", [](Std140Writer& w) { w.write(glm::vec3(1, 2, 3)).write(4.0f); },
         {f(1), f(2), f(3), f(4)}},
        {"a 3-vector after a 3-vector starts on the next 16",
         [](Std140Writer& w) { w.write(glm::vec3(1, 2, 3)).write(glm::vec3(4, 5, 6)); },
         {f(1), f(2), f(3), 0, f(4), f(5), f(6), 0}},
        {"a 2-vector aligns to 8", [](Std140Writer& w) { w.write(1.0f).write(glm::vec2(2, 3)); },
         {f(1), 0, f(2), f(3)}},
        {"bool and int are 32-bit", [](Std140Writer& w) { w.write(true).write(std::int32_t(-2)).write(7u); },
         {1, std::uint32_t(-2), 7, 0}},
        {"colour channels / 255", [](Std140Writer& w) { w.write(Color{255, 0, 51, 255}); },
         {f(1), f(0), f(0.2f), f(1)}},
        {"2x2 matrix columns padded to 16", [&](Std140Writer& w) { w.write(1.0f).write(m2); },
         {f(1), 0, 0, 0, f(1), f(2), 0, 0, f(3), f(4), 0, 0}},
        {"3x3 matrix columns padded to 16", [&](Std140Writer& w) { w.write(m3); },
         {f(1), f(2), f(3), 0, f(4), f(5), f(6), 0, f(7), f(8), f(9), 0}},
        {"float[3] with one value is 48 bytes",
         [](Std140Writer& w) { w.write_value(MaterialValue(std::vector<float>{5}), 3); },
         {f(5), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a longer array is cut to its length",
         [](Std140Writer& w) { w.write_value(MaterialValue(std::vector<float>{1, 2, 3}), 2); },
         {f(1), 0, 0, 0, f(2), 0, 0, 0}},
        {"a 2x2 matrix array takes a slot per column",
         [&](Std140Writer& w) { w.write_value(MaterialValue(std::vector<glm::mat2>{m2}), 2); },
         {f(1), f(2), 0, 0, f(3), f(4), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a colour value packs as four floats", [](Std140Writer& w) { w.write_value(MaterialValue(Color{0, 255, 0, 0}), 0); },
         {0, f(1), 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UniformBlockWriter<256> w;
        c.write(w);
        EXPECT_EQ(words(w.finish()), c.expected);
        EXPECT_FALSE(w.overflowed());
    }
}

TEST(UniformBlockWriter, AgreesWithTheBlockSizeOfEveryKindAndNeverOverflows) {
    for (std::uint32_t k = 0; k < kMaterialValueKindCount; ++k) {
        const auto kind = MaterialValueKind(k);
        SCOPED_TRACE(std::string(to_string(kind)));
        // A float first, so that every kind's alignment shows.
        const ShaderParam lead{InternedString("lead"), {MaterialValue(1.0f), 0}};
        const ShaderParam param{InternedString("p"), {MaterialValue::zero(kind), 3}};
        UniformBlockWriter<512> w;
        w.write_value(lead.kind.value, 0).write_value(param.kind.value, param.kind.max_len);
        const std::vector<ShaderParam> props{lead, param};
        // The length is read without calling finish() first, so the writer and the size
        // computation must also agree on where the block ends.
        EXPECT_EQ(w.len(), std140_block_size(props));
    }

    // A 4x4 matrix needs 64 bytes and the writer holds 32: the flag is set and the length stops at
    // the capacity.
    UniformBlockWriter<32> small;
    small.write(glm::mat4(1.0f));
    EXPECT_TRUE(small.overflowed());
    EXPECT_EQ(small.len(), 32u);
}

// A block of `bytes` bytes of floats.
Std140Writer& fill(Std140Writer& w, std::size_t bytes) {
    // Clearing first lets a used writer be passed in. The size should be a multiple of four, as a
    // remainder is dropped by the division below.
    w.clear();
    for (std::size_t i = 0; i < bytes / 4; ++i) w.write(float(i));
    return w;
}

TEST(UniformMemoryAllocator, PlacesBlocksAtAlignedOffsetsFirstFit) {
    UniformMemoryAllocator memory(512, 256);
    UniformBlockWriter<16384> a;
    fill(a, 200);
    UniformBlockWriter<16384> b;
    fill(b, 300);
    UniformBlockWriter<16384> c;
    fill(c, 48);
    // A location reads page, offset, size. The 200 bytes round up to 208, the next multiple of 16,
    // and the reported size includes that padding.
    EXPECT_EQ(memory.allocate(a), (UniformBlockLocation{0, 0, 208}));
    // Page 0 has 256 bytes left after alignment: too few.
    EXPECT_EQ(memory.allocate(b), (UniformBlockLocation{1, 0, 304}));
    // The search begins at page 0 again, where 48 bytes fit at 256. The page's bytes then end at
    // 256 + 48 = 304: they grow with the blocks, not to the full page size.
    EXPECT_EQ(memory.allocate(c), (UniformBlockLocation{0, 256, 48}));
    EXPECT_EQ(memory.pages()[0].bytes.size(), 304u);
    // The gap up to the offset is zero.
    EXPECT_EQ(memory.pages()[0].bytes[220], 0);

    UniformMemoryAllocator pages(16384, 256);
    UniformBlockWriter<512> first, second;
    fill(first, 100);
    fill(second, 100);
    EXPECT_EQ(pages.allocate(first), (UniformBlockLocation{0, 0, 112}));
    EXPECT_EQ(pages.allocate(second), (UniformBlockLocation{0, 256, 112}));

    // A block must stay strictly below the page size.
    UniformMemoryAllocator tight(512, 16);
    UniformBlockWriter<16384> almost;
    fill(almost, 496);
    EXPECT_EQ(tight.allocate(almost), (UniformBlockLocation{0, 0, 496}));
    UniformBlockWriter<16384> whole;
    fill(whole, 512);
    EXPECT_NE(graph_test::stop_text([&] { tight.allocate(whole); }), "");
    UniformBlockWriter<16> empty;
    EXPECT_NE(graph_test::stop_text([&] { tight.allocate(empty); }), "");
}

TEST(UniformMemoryAllocator, UploadsOnlyChangedPagesAndKeepsBuffersAcrossFrames) {
    auto backend = test::RecordingBackend::make();
    UniformMemoryAllocator memory = UniformMemoryAllocator::for_capabilities(backend->caps);
    UniformBufferCache pool(backend);
    EXPECT_EQ(memory.page_size(), 16384u);
    EXPECT_EQ(memory.alignment(), 256u);

    std::vector<std::shared_ptr<BackendBuffer>> first_frame;
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        // Both resets free last frame's space but keep the backend buffers, which is why three
        // frames create just two pool buffers and two page buffers.
        pool.mark_all_unused();
        memory.clear();
        std::vector<std::shared_ptr<BackendBuffer>> handed;
        for (int i = 0; i < 2; ++i) {
            UniformBlockWriter<64> block;
            handed.push_back(pool.write(fill(block, 64)).value());
        }
        // Within a frame each pooled buffer is given out once.
        EXPECT_NE(handed[0], handed[1]);
        if (frame == 0) first_frame = handed;
        else EXPECT_EQ(handed, first_frame);
        // The second block starts at 8192, the next multiple of 256, and ends at 16192. The third
        // no longer fits and opens page 1.
        for (int i = 0; i < 3; ++i) {
            UniformBlockWriter<8000> block;
            memory.allocate(fill(block, 8000));
        }
        ASSERT_TRUE(memory.upload(*backend).has_value());
        const std::size_t writes = backend->count("buffer_write");
        ASSERT_TRUE(memory.upload(*backend).has_value());
        EXPECT_EQ(backend->count("buffer_write"), writes);
    }
    EXPECT_EQ(backend->calls_starting("create_buffer"),
              (std::vector<std::string>{"create_buffer UniformBuffer0 64 kind 2 usage 2",
                                        "create_buffer UniformBuffer1 64 kind 2 usage 2",
                                        "create_buffer UniformMemoryPage0 16384 kind 2 usage 2",
                                        "create_buffer UniformMemoryPage1 16384 kind 2 usage 2"}));

    // A page that got a block after its upload is sent again whole, alone.
    UniformBlockWriter<16384> late;
    fill(late, 16);
    // Page 0 is used up to 16192, so its next aligned offset is 16384, the end of the page. Page 1
    // takes the block at 8192, which makes 8208 bytes to send.
    memory.allocate(late);
    const std::size_t writes = backend->count("buffer_write");
    ASSERT_TRUE(memory.upload(*backend).has_value());
    EXPECT_EQ(backend->calls_starting("buffer_write").back(), "buffer_write UniformMemoryPage1 8208");
    EXPECT_EQ(backend->count("buffer_write"), writes + 1);

    // Errors end the upload and are returned.
    memory.clear();
    UniformBlockWriter<16384> again;
    fill(again, 16);
    memory.allocate(again);
    // The scripted failure is used up by the first upload, so the second one succeeds.
    backend->fail("buffer_write");
    EXPECT_FALSE(memory.upload(*backend).has_value());
    EXPECT_TRUE(memory.upload(*backend).has_value());
}

}  // namespace uniform_memory_test
