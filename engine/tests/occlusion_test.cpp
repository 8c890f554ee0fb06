// Occlusion culling's CPU side on a recording back end: tiles, the order of
// candidates, and how a read-back lands in the grid of cells.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>

#include "engine/renderer/cache/uniform.hpp"
#include "engine/renderer/occlusion/occlusion_tester.hpp"
#include "engine/renderer/renderer_resources.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/tests/support/recording_backend.hpp"

namespace quarn {
namespace occlusion_test {

// With tiles of 16 pixels this gives 64 / 16 + 1 = 5 tiles on each side, the grid that the tile
// numbers below refer to.
constexpr std::uint32_t kSize = 64;

// 90 degrees, looking down -Z from the origin.
glm::mat4 looking_down_minus_z() {
    // A point at (x, y, -d) lands at x / d and y / d between -1 and 1. Its pixel column is (x / d
    // + 1) x 32 and its row, from the top, (1 - y / d) x 32; dividing by 16 gives the tile.
    return glm::perspective(glm::radians(90.0f), 1.0f, 0.1f, 100.0f) *
           glm::lookAt(glm::vec3(0.0f), glm::vec3(0, 0, -1), glm::vec3(0, 1, 0));
}

TEST(OcclusionTiles, OneMoreTileThanWholeTilesOnEachSide) {
    // 1920 / 16 + 1 = 121, and 1080 / 16 is cut to 67 before the one is added. An exact multiple
    // gets the extra tile too: 16 pixels give 2, while 15 give 1.
    EXPECT_EQ(tile_counts({1920, 1080}), glm::uvec2(121, 68));
    EXPECT_EQ(tile_counts({16, 15}), glm::uvec2(2, 1));

    auto backend = test::RecordingBackend::make();
    ASSERT_TRUE(OcclusionTester::create(*backend, 1920, 1080));
    std::vector<std::string> made;
    for (const std::string& call : backend->calls)
        if (call.starts_with("create_")) made.push_back(call);
    // The sizes depend on one another. The tile buffer is 121 x 33 = 3993 texels wide, as a tile
    // takes 33 words, a count and 32 objects. The read buffer holds 121 x 68 = 8228 values of 4
    // bytes, one mask for each texel of the optimized texture. A matrix takes four RGBA32F texels,
    // so the storage starts with room for one.
    EXPECT_EQ(made, (std::vector<std::string>{
                        "create_texture OcclusionTesterDepthStencilTexture Rectangle 1920x1080 D24S8 mips 1",
                        "create_texture OcclusionTesterVisibilityMask Rectangle 1920x1080 RGBA8 mips 1",
                        "create_texture OcclusionTesterTileBuffer Rectangle 3993x68 R32UI mips 1",
                        "create_frame_buffer OcclusionTesterVisibilityMask",
                        "create_texture OptimizedVisibilityTexture Rectangle 121x68 R32UI mips 1",
                        "create_frame_buffer OptimizedVisibilityTexture",
                        "create_async_read_buffer OcclusionReadBuffer 4 8228",
                        "create_texture MatrixStorage Rectangle 4x1 RGBA32F mips 1",
                    }));
}

TEST(OcclusionTiles, ProjectedBoxesCoverTilesCountedFromTheTop) {
    struct Case {
        const char* what;
        BoundingBox box;
        TileRange tiles;
    };
    // A range is first column, first row, last column, last row, with both ends included. For the
    // box ahead, x = 1 at depth 9 gives pixels 28.4 to 35.6, so columns 1 to 2. For the box above,
    // y / d runs from 4 / 11 to 6 / 9, which is pixels 10.7 to 20.4 from the top, so rows 0 to 1.
    const Case cases[] = {
        {"ahead", {{-1, -1, -11}, {1, 1, -9}}, {1, 1, 2, 2}},
        {"above the centre: top rows", {{-1, 4, -11}, {1, 6, -9}}, {1, 0, 2, 1}},
        {"far right: clamped to the last column", {{99, -1, -11}, {101, 1, -9}}, {4, 1, 4, 2}},
        // Corners behind the camera divided by w itself would reach the
        // left half.
        {"straddling the camera plane", {{0.5f, -1, -2}, {1, 1, 2}}, {2, 1, 3, 3}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(screen_tile_range(c.box, looking_down_minus_z(), {kSize, kSize}), c.tiles) << c.what;
}

TEST(OcclusionTiles, TheThirtyThirdObjectOfATileGetsNoSlot) {
    TileBuffer tiles(5, 5);
    // Every object covers the same two tiles, so both fill up together; the 33rd is dropped and
    // the count stays at 32 instead of running past the array.
    for (std::uint32_t i = 0; i < 33; ++i) tiles.add_object(i, TileRange{0, 0, 1, 0});
    for (std::uint32_t x : {0u, 1u}) {
        EXPECT_EQ(tiles.tile(x, 0).count, 32u);
        EXPECT_EQ(tiles.tile(x, 0).objects[31], 31u);
    }
    EXPECT_EQ(tiles.tile(2, 0).count, 0u);
    // Words as the tile texture takes them: count, then the objects.
    std::uint32_t words[34];
    // 132 bytes are the 33 words of tile 0, so the copy starts at tile 1. Its 34 words are that
    // whole tile and the first word of tile 2, which shows that the dropped object did not spill
    // over.
    std::memcpy(words, tiles.bytes().data() + 132, sizeof(words));
    EXPECT_EQ(words[0], 32u);
    EXPECT_EQ(words[1], 0u);
    EXPECT_EQ(words[33], 0u) << "the next tile's count";
    tiles.reset_counts();
    EXPECT_EQ(tiles.tile(1, 0).count, 0u);
}

// A tester of 64 x 64 pixels (5 x 5 tiles) with pivots to test, whose
// read-backs the test scripts.
struct TesterRig {
    // Members are initialised in the order they are declared, and the ones below are built from
    // the back end, so it has to stay first. The value() calls make a failed creation stop the
    // test right here.
    std::shared_ptr<test::RecordingBackend> backend = test::RecordingBackend::make();
    RendererResources resources = RendererResources::create(*backend).value();
    UniformBufferCache uniform_buffers{backend};
    OcclusionTester tester = OcclusionTester::create(*backend, kSize, kSize).value();
    std::shared_ptr<BackendTexture> depth =
        backend->create_2d_render_target("SceneDepth", GpuPixelFormat::D24S8, kSize, kSize).value();
    std::shared_ptr<BackendFrameBuffer> depth_source =
        backend->create_frame_buffer(FrameAttachment{AttachmentRole::DepthStencil, depth, 0}, {}).value();
    Graph graph;
    const PoolHandle<Node> root = graph.add_node(PivotBuilder(BaseBuilder()).build_node());
    // The position handed to the next test; it decides which cell of the grid the read-back
    // belongs to.
    glm::vec3 observer{0.0f};

    // The graph is updated after each box because the test works on global transforms, which a
    // freshly added node does not have yet. A size is the full edge length, as the scale applies
    // to a unit cube.
    PoolHandle<Node> add_box(glm::vec3 at, float size) {
        const auto h = graph.add_node(
            PivotBuilder(BaseBuilder().with_local_transform(
                             TransformBuilder().with_local_position(at).with_local_scale(glm::vec3(size)).build()))
                .build_node());
        GraphUpdateSwitches switches;
        switches.advance_physics = false;
        graph.update(glm::vec2(kSize), 0.0f, switches);
        return h;
    }
    void test(std::vector<PoolHandle<Node>> objects) {
        // Dropping earlier draws lets drawn() count those of the latest test alone.
        backend->draws.clear();
        auto r = tester.try_run_visibility_test(*backend, graph, objects, *depth_source, observer,
                                                looking_down_minus_z(), uniform_buffers, resources);
        ASSERT_TRUE(r) << r.error().to_string();
    }
    // Answers the pending read-back with these tile masks, (x, y from the
    // top) -> mask, and applies it.
    void answer(std::vector<std::pair<glm::uvec2, std::uint32_t>> masks) {
        // The read-back stores its rows from the bottom up, so row y from the top sits at h - 1 -
        // y. In the 5 x 5 grid tile (2, 0) starts at byte (4 x 5 + 2) x 4 = 88. Tiles that are not
        // listed keep mask 0, meaning they saw nothing.
        const std::uint32_t w = tester.w_tiles(), h = tester.h_tiles();
        std::vector<std::uint8_t> bytes(std::size_t(w) * h * 4, 0);
        for (const auto& [tile, mask] : masks)
            std::memcpy(&bytes[(std::size_t(h - 1 - tile.y) * w + tile.x) * 4], &mask, 4);
        // The bytes must be queued before the apply, which finds nothing to read otherwise.
        backend->pixel_reads.push_back(std::move(bytes));
        tester.apply_visibility_results(graph);
    }
    std::size_t drawn(std::string_view program) const {
        std::size_t n = 0;
        for (const test::RecordedDraw& d : backend->draws) n += d.program == program;
        return n;
    }
    // The tile and bit the object got first, scanning rows from the top.
    std::pair<glm::uvec2, std::uint32_t> slot_of(PoolHandle<Node> node) const {
        // Tiles store an index into the tester's sorted list, not into the list the test passed
        // in, so the node is looked up there first. A node missing from it gets the list's size as
        // index, matches no tile and ends in the failure below.
        const auto& list = tester.objects_to_test();
        const auto index = std::uint32_t(std::find(list.begin(), list.end(), node) - list.begin());
        for (std::uint32_t y = 0; y < tester.h_tiles(); ++y)
            for (std::uint32_t x = 0; x < tester.w_tiles(); ++x) {
                const OcclusionTile& t = tester.tiles().tile(x, y);
                for (std::uint32_t b = 0; b < t.count; ++b)
                    if (t.objects[b] == index) return {{x, y}, 1u << b};
            }
        ADD_FAILURE() << "no slot";
        return {};
    }
};

TEST(OcclusionTester, AFirstTestFromACellOnlyCreatesTheCell) {
    TesterRig rig;
    const auto box = rig.add_box({0, 0, -10}, 2);
    rig.test({box});
    // Without a cell there is nothing to test against, so no box is drawn. The optimizer pass and
    // the transfer still run, since the cell comes into being when their read-back is applied.
    EXPECT_TRUE(rig.tester.objects_to_test().empty());
    EXPECT_EQ(rig.drawn("Visibility_Primary"), 0u);
    EXPECT_EQ(rig.drawn("VisibilityOptimizer_Primary"), 1u);
    EXPECT_EQ(rig.backend->calls_starting("schedule_pixels_transfer").size(), 1u);

    // While the read-back is out, a test changes nothing, not even the
    // stored position.
    rig.backend->calls.clear();
    // The observer moves while the first read-back is pending. Were the new position stored, the
    // answer would create a cell at x = 5 instead of at the origin, which the last three checks
    // tell apart.
    rig.observer = {5, 0, 0};
    rig.test({box});
    EXPECT_EQ(rig.backend->calls, (std::vector<std::string>{"push_debug_group VisibilityTest", "pop_debug_group"}));
    // Nothing arrived yet: no cell.
    rig.tester.apply_visibility_results(rig.graph);
    EXPECT_EQ(rig.tester.grid_cache().cell({0, 0, 0}), nullptr);

    rig.answer({});
    ASSERT_NE(rig.tester.grid_cache().cell({0.4f, 0, 0}), nullptr) << "the cell of the test's position";
    EXPECT_TRUE(rig.tester.grid_cache().cell({0, 0, 0})->empty());
    EXPECT_EQ(rig.tester.grid_cache().cell({5, 0, 0}), nullptr);
}

TEST(OcclusionTester, AReadBackRecordsWhatItsTilesSawAndWhatHoldsTheObserver) {
    TesterRig rig;
    const auto high = rig.add_box({0, 6, -12}, 2);
    const auto low = rig.add_box({0, -6, -11}, 2);
    const auto around = rig.add_box({0.2f, 0, 0.5f}, 1.5f);
    const auto far = rig.add_box({0, 0, -40}, 1);
    rig.test({high, low, around, far});
    // The first round creates the cell; the boxes are tested from the second round on.
    rig.answer({});

    rig.test({high, low, around, far});
    // The list is sorted from near to far, whatever order the objects came in. The box around the
    // observer leads, then low at depth 11, high at 12 and far at 40.
    EXPECT_EQ(rig.tester.objects_to_test(), (std::vector<PoolHandle<Node>>{around, low, high, far}));
    ASSERT_EQ(rig.drawn("Visibility_Primary"), 1u);
    EXPECT_EQ(rig.backend->draws[0].instances, 4u);
    // Each box grown by 0.005 on every side.
    ASSERT_EQ(rig.tester.matrix_storage().matrices().size(), 4u);
    // Matrix 1 belongs to the second object of the sorted list, the low box. Its edge is 2 + 2 x
    // 0.005 = 2.01, and column 3 holds the position, which growing leaves alone.
    const glm::mat4 low_box = rig.tester.matrix_storage().matrices()[1];
    EXPECT_NEAR(low_box[0][0], 2.01f, 1e-5f);
    EXPECT_NEAR(low_box[3][1], -6.0f, 1e-5f);
    const auto& matrices = dynamic_cast<const test::FakeTexture&>(*rig.tester.matrix_storage().texture()).spec;
    // Four matrices of four texels each: the storage has grown from the 4 x 1 it was created with.
    EXPECT_EQ(test::describe(matrices.shape), "Rectangle 16x1");

    // Only the high box's tile saw it; the mask of the bottom row is read
    // from the first row of the read-back.
    const auto [tile, bit] = rig.slot_of(high);
    // The high box spans y / d from 5 / 13 to 7 / 11, which is pixels 11.6 to 19.7 from the top,
    // so rows 0 and 1.
    EXPECT_LE(tile.y, 1u);
    // The box covers several tiles, and the others answer 0. One tile that saw it is enough to
    // make it visible.
    rig.answer({{tile, bit}});
    const NodeVisibilityMap& cell = *rig.tester.grid_cache().cell({0, 0, 0});
    EXPECT_EQ(cell.entry(high), true);
    EXPECT_EQ(cell.entry(low), false);
    EXPECT_EQ(cell.entry(around), true) << "the observer is inside its box";
    EXPECT_EQ(cell.entry(far), false);

    // Seen objects are not tested again; one alone is drawn without
    // instancing, and a later sighting makes it visible for good.
    rig.test({high, low, around});
    // High and around are already visible, and far was not passed in, so low is the one object
    // left to test.
    EXPECT_EQ(rig.tester.objects_to_test(), std::vector<PoolHandle<Node>>{low});
    ASSERT_EQ(rig.drawn("Visibility_Primary"), 1u);
    // An instance count of 0 is how the back end records a plain, non-instanced draw.
    EXPECT_EQ(rig.backend->draws[0].instances, 0u);
    rig.answer({rig.slot_of(low)});
    EXPECT_TRUE(rig.tester.grid_cache().cell({0, 0, 0})->is_visible(low));
    EXPECT_FALSE(rig.tester.grid_cache().cell({0, 0, 0})->is_visible(far)) << "an object left out keeps its entry";
}

TEST(OcclusionTester, AnObjectWithoutASlotInAnyTileIsNotRecordedHidden) {
    TesterRig rig;
    // 33 small boxes in line behind each other, all inside tile (2, 2).
    std::vector<PoolHandle<Node>> boxes;
    for (int i = 0; i < 33; ++i) {
        // Both x / d and y / d stay at 0.25 in size for each distance from 5 to 37, which puts the
        // centres at pixel (40, 40), the middle of tile (2, 2). The boxes are small enough not to
        // reach a neighbour.
        const float d = 5.0f + float(i);
        boxes.push_back(rig.add_box({0.25f * d, -0.25f * d, -d}, 0.05f));
    }
    rig.test(boxes);
    rig.answer({});
    rig.test(boxes);
    // Slots go to the nearest objects first, so the farthest of the 33 is the one left over.
    ASSERT_EQ(rig.tester.tiles().tile(2, 2).count, 32u);
    rig.answer({});
    const NodeVisibilityMap& cell = *rig.tester.grid_cache().cell({0, 0, 0});
    for (int i = 0; i < 32; ++i) EXPECT_EQ(cell.entry(boxes[i]), false) << i;
    // A zero mask says hidden only for an object that had a bit in it. Without a slot nothing is
    // known, so no entry is written, and an object without an entry counts as visible. Recording
    // false here would hide a box that was never looked at.
    EXPECT_EQ(cell.entry(boxes[32]), std::nullopt) << "the farthest was never drawn";
    EXPECT_TRUE(cell.is_visible(boxes[32]));
}

}  // namespace occlusion_test
}  // namespace quarn
