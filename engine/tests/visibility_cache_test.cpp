// The light visibility cache on a recording back end whose queries answer
// what the test scripts, and the cells positions fall into.
#include <gtest/gtest.h>

#include <limits>

#include "engine/renderer/visibility.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/tests/support/recording_backend.hpp"
#include "foundation/log/fatal.hpp"

namespace quarn {
namespace visibility_cache_test {

// A key is the position times the cells per metre, rounded for each axis: 0.24 * 2 = 0.48 gives 0,
// 0.26 * 2 = 0.52 gives 1, and -0.25 * 2 = -0.5 gives -1. NaN becomes 0, and values beyond the
// range of 32 bits stop at its ends.
TEST(CellKeys, RoundHalvesAwayFromZeroAndSaturate) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max(), min = std::numeric_limits<std::int32_t>::min();
    struct Case {
        glm::vec3 p;
        CellGranularity g;
        CellKey key;
    };
    const Case cases[] = {
        {{0.24f, 0, 0}, {2, 2, 2}, {0, 0, 0}},
        {{0.26f, 0, 0}, {2, 2, 2}, {1, 0, 0}},
        {{-0.25f, 0.25f, 0}, {2, 2, 2}, {-1, 1, 0}},
        {{0.5f, -1.5f, 2.49f}, {1, 1, 1}, {1, -2, 2}},
        {{nan, 1e10f, -1e10f}, {1, 1, 1}, {0, max, min}},
    };
    for (const Case& c : cases) {
        const CellKey k = cell_key(c.p, c.g);
        EXPECT_TRUE(k == c.key) << c.p.x << " " << c.p.y << " " << c.p.z << " -> " << k.x << " " << k.y << " " << k.z;
    }
}

struct CacheRig {
    std::shared_ptr<test::RecordingBackend> backend = test::RecordingBackend::make();
    ObserverVisibilityCache cache;
    // A made-up handle is enough: the cache tests identify lights by handle and have no graph to
    // look them up in.
    const PoolHandle<Node> light{7, 1};
    const glm::vec3 here{0.0f};

    // Starts and ends one query. If the start fails, the assertion leaves this helper before
    // end_query(), but the calling test goes on.
    void query(PoolHandle<Node> node, glm::vec3 from) {
        ASSERT_TRUE(cache.begin_query(*backend, from, node));
        cache.end_query();
    }
    // Queues an outcome for the back end to report; the cache takes it in at its next update().
    void answer(bool passed) { backend->query_results.push_back(QueryOutcome{QueryOutcome::AnySamples{passed}}); }
};

TEST(ObserverVisibilityCache, AnswersMovePendingAndOccludedLightsButNeverBackFromVisible) {
    struct Case {
        const char* what;
        std::vector<bool> answers;
        Visibility final;
    };
    const Case cases[] = {
        {"seen", {true}, Visibility::Visible},
        {"hidden", {false}, Visibility::Occluded},
        {"hidden, then seen", {false, true}, Visibility::Visible},
        {"seen, then hidden", {true, false}, Visibility::Visible},
    };
    for (const Case& c : cases) {
        CacheRig rig;
        // A light that was never queried has no entry at all, which is different from Pending.
        EXPECT_EQ(rig.cache.visibility_info(rig.here, rig.light), std::nullopt);
        for (bool passed : c.answers) {
            rig.query(rig.light, rig.here);
            // The first update finds no outcome and must keep the query; the one after answer()
            // settles it.
            rig.cache.update(rig.here);
            EXPECT_EQ(rig.cache.pending_queries().size(), 1u) << "no answer yet: the query waits";
            rig.answer(passed);
            rig.cache.update(rig.here);
        }
        EXPECT_EQ(rig.cache.visibility_info(rig.here, rig.light), c.final) << c.what;
        EXPECT_TRUE(rig.cache.pending_queries().empty()) << c.what;
    }

    // Queries are any-samples queries, begun and ended in pairs; a first
    // query leaves the light Pending in its own cell only.
    CacheRig rig;
    rig.query(rig.light, rig.here);
    // The list is read before any update, so it holds the calls of the one query and no polling.
    EXPECT_EQ(rig.backend->calls, (std::vector<std::string>{"create_query", "query_begin 1", "query_end"}));
    // The cache's cells are half a metre wide and centred on multiples of 0.5, so 0.24 shares the
    // cell of the origin and 0.26 belongs to the next.
    EXPECT_EQ(rig.cache.visibility_info({0.24f, 0, 0}, rig.light), Visibility::Pending);
    EXPECT_EQ(rig.cache.visibility_info({0.26f, 0, 0}, rig.light), std::nullopt);
    // A sample count is no answer here.
    rig.backend->query_results.push_back(QueryOutcome{QueryOutcome::SamplesCount{5}});
    rig.cache.update(rig.here);
    EXPECT_EQ(rig.cache.pending_queries().size(), 1u);
    EXPECT_EQ(rig.cache.visibility_info(rig.here, rig.light), Visibility::Pending);
}

TEST(ObserverVisibilityCache, FarCellsGoAndTheirLateAnswersAreDropped) {
    CacheRig rig;
    rig.query(rig.light, rig.here);
    // 99.9 * 2 rounds to 200, so this second cell has its centre at 100.0 and stays close to the
    // observer throughout.
    rig.query(PoolHandle<Node>{8, 1}, {99.9f, 0, 0});
    // 99.75 m to the first cell's centre: it stays.
    rig.cache.update({99.75f, 0, 0});
    EXPECT_EQ(rig.cache.cell_count(), 2u);
    // At exactly 100 m from its centre the first cell is removed.
    rig.cache.update({100.0f, 0, 0});
    EXPECT_EQ(rig.cache.cell_count(), 1u);

    // Two answers are needed, because the query of the removed cell is still pending and takes one
    // of them.
    rig.answer(true);
    rig.answer(true);
    rig.cache.update({100.0f, 0, 0});
    EXPECT_TRUE(rig.cache.pending_queries().empty());
    EXPECT_EQ(rig.cache.visibility_info(rig.here, rig.light), std::nullopt) << "not made again by the answer";
    EXPECT_EQ(rig.cache.visibility_info({99.9f, 0, 0}, PoolHandle<Node>{8, 1}), Visibility::Visible);
}

TEST(ObserverVisibilityCache, FailuresAndBrokenPairing) {
    CacheRig rig;
    rig.backend->fail("create_query", 1, "no queries");
    // Nothing may be left behind by a failed start: the light gets no entry, and no query counts
    // as begun.
    const auto failed = rig.cache.begin_query(*rig.backend, rig.here, rig.light);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().to_string(), "Custom error: no queries");
    EXPECT_EQ(rig.cache.visibility_info(rig.here, rig.light), std::nullopt);

    // While this object lives, a fatal stop arrives as a FatalError that the test can catch.
    const ScopedFatalThrow throws;
    try {
        // The failed begin_query() above opened no query, so this end has no partner.
        rig.cache.end_query();
        ADD_FAILURE() << "no stop";
    } catch (const FatalError& e) {
        EXPECT_NE(std::string(e.what()).find("begin_query/end_query calls mismatch!"), std::string::npos) << e.what();
    }
}

TEST(VisibilityCache, ObserversFollowTheirNodeAndGoWithIt) {
    auto backend = test::RecordingBackend::make();
    Graph graph;
    graph.add_node(PivotBuilder(BaseBuilder()).build_node());
    const auto camera = PivotBuilder(BaseBuilder().with_local_transform(
                                         TransformBuilder().with_local_position({3, 0, 0}).build()))
                            .build(graph);
    GraphUpdateSwitches switches;
    switches.advance_physics = false;
    // Brings the camera's world position up to date before the observer data is taken from it.
    graph.update(glm::vec2(8, 8), 0.0f, switches);

    VisibilityCache visibility;
    // Asking for a camera not seen before creates its entry, at the node's current position and
    // with an empty cache.
    ObserverData& data = visibility.observer_data(camera, graph);
    EXPECT_EQ(data.observer_position, glm::vec3(3, 0, 0));
    ASSERT_TRUE(data.visibility_cache.begin_query(*backend, data.observer_position, PoolHandle<Node>{9, 1}));
    data.visibility_cache.end_query();

    // Moved 200 m: the upkeep takes the new position and evicts the cell.
    graph[camera].base_mut().local_transform_mut().set_position({203, 0, 0});
    // The graph update has to run before the observers are refreshed, so that they see the moved
    // node.
    graph.update(glm::vec2(8, 8), 0.0f, switches);
    visibility.update_observers(graph);
    ASSERT_EQ(visibility.observers().size(), 1u);
    EXPECT_EQ(visibility.observers().at(camera).observer_position, glm::vec3(203, 0, 0));
    // The queried cell lies at x = 3, which is 200 m from the new position and beyond the 100 m
    // limit.
    EXPECT_EQ(visibility.observers().at(camera).visibility_cache.cell_count(), 0u);

    graph.remove_node(camera);
    // Removing the node doesn't touch the cache by itself; the entry goes when the observers are
    // next updated.
    visibility.update_observers(graph);
    EXPECT_TRUE(visibility.observers().empty());
}

}  // namespace visibility_cache_test
}  // namespace quarn
