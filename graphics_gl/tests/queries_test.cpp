/*
 * Checks the life of occlusion queries against recorded GL calls: names are pooled by the server,
 * results are polled, and a query may outlive its server. The recorder's query_available and
 * query_result fields play the part of the GPU.
 */
#include <gtest/gtest.h>

#include "graphics_gl/query.hpp"
#include "graphics_gl/tests/gl_recorder.hpp"

namespace quarn_gl::queries_test {

using gl_recorder::call;
using quarn::QueryMode;
using quarn::QueryOutcome;
using Calls = std::vector<std::string>;

// The cast is unchecked, so it may only be given queries that came from a GL server.
gl::Uint id_of(const std::shared_ptr<quarn::BackendQuery>& q) { return static_cast<const GlQuery&>(*q).id(); }

TEST(Queries, ReleasedNamesAreHandedOutAgainLastFirst) {
    gl_recorder::Scope gl;
    auto server = gl.server();
    auto a = *server->create_query();
    auto b = *server->create_query();
    auto c = *server->create_query();
    const gl::Uint ids[] = {id_of(a), id_of(b), id_of(c)};
    a.reset();
    b.reset();
    c.reset();
    gl.take();
    std::vector<std::shared_ptr<quarn::BackendQuery>> again;
    for (int i = 0; i < 3; ++i) again.push_back(*server->create_query());
    EXPECT_EQ(std::vector<gl::Uint>({id_of(again[0]), id_of(again[1]), id_of(again[2])}),
              std::vector<gl::Uint>({ids[2], ids[1], ids[0]}));
    // No GL call at all: the names come from the pool, which works as a stack. Released as a, b,
    // c, they return as c, b, a.
    EXPECT_EQ(gl.take(), Calls{});
}

TEST(Queries, ResultsArePolledWithoutWaiting) {
    gl_recorder::Scope gl;
    auto server = gl.server();
    auto query = *server->create_query();
    const gl::Uint id = id_of(query);
    gl.take();
    EXPECT_FALSE(query->is_started());
    EXPECT_FALSE(query->try_get_result().has_value());
    // Ending a query that was never begun must not reach GL, where EndQuery without an active
    // query is an error.
    query->end();
    EXPECT_EQ(gl.take(), Calls{});
    EXPECT_EQ(query->debug_text(), fmt::format("GlQuery {{ id: {}, pipeline_state: (Weak), active_query: None }}", id));

    query->begin(QueryMode::SamplesPassed);
    query->end();
    EXPECT_TRUE(query->is_started());
    EXPECT_EQ(gl.take(), (Calls{call("BeginQuery", GL_SAMPLES_PASSED, id), call("EndQuery", GL_SAMPLES_PASSED)}));
    // The result is not available yet, so the poll returns empty instead of stalling until the GPU
    // is done.
    EXPECT_FALSE(query->try_get_result().has_value());
    gl.recorder.query_available = 1;
    gl.recorder.query_result = 4096;
    // Reading does not use the result up; a second poll gives the same 4096.
    for (int poll = 0; poll < 2; ++poll)
        EXPECT_EQ(query->try_get_result(), (QueryOutcome{QueryOutcome::SamplesCount{4096}}));

    // The mode of the last begin decides the outcome's type: a raw 0 becomes false here, not a
    // count of 0.
    gl.recorder.query_result = 0;
    query->begin(QueryMode::AnySamplesPassed);
    query->end();
    EXPECT_EQ(query->try_get_result(), (QueryOutcome{QueryOutcome::AnySamples{false}}));

    // The query holds its server weakly. Once the server is gone, beginning, polling and releasing
    // all turn into no-ops without GL calls.
    server.reset();
    gl.take();
    query->begin(QueryMode::SamplesPassed);
    EXPECT_FALSE(query->try_get_result().has_value());
    query.reset();
    EXPECT_EQ(gl.take(), Calls{});
}

}  // namespace quarn_gl::queries_test
