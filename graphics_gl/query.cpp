/*
 * Runs occlusion queries on names drawn from a pool in the server's inner state. A query takes a
 * pooled or new name, holds the server weakly and gives the name back when destroyed. Call begin,
 * then end, then poll try_get_result; once the server is gone, these do nothing or return no
 * result.
 */
#include "graphics_gl/query.hpp"

#include <epoxy/gl.h>
#include <fmt/format.h>

#include "graphics_gl/server.hpp"

namespace quarn_gl {

using namespace quarn;

namespace {

gl::Enum to_gl(QueryMode mode) { return mode == QueryMode::SamplesPassed ? GL_SAMPLES_PASSED : GL_ANY_SAMPLES_PASSED; }

}  // namespace

std::expected<std::shared_ptr<GlQuery>, GraphicsError> GlQuery::new_(GlGraphicsServer& server) {
    auto state = server.inner_state.borrow_mut();
    gl::Uint id = 0;
    if (!state->queries.empty()) {
        id = state->queries.back();
        state->queries.pop_back();
    } else {
        // A new name is generated only when the pool is empty; zero afterwards means that GL made
        // none.
        server.gl.fn.GenQueries(1, &id);
        if (id == 0) return std::unexpected(GraphicsError("Unable to create Query object"));
    }
    return std::make_shared<GlQuery>(id, server.self());
}

GlQuery::~GlQuery() {
    if (auto server = pipeline_state_.lock()) server->inner_state.borrow_mut()->queries.push_back(id_);
}

std::string GlQuery::debug_text() const {
    std::string active = "None";
    if (active_query_)
        active = *active_query_ == QueryMode::SamplesPassed ? "Some(SamplesPassed)" : "Some(AnySamplesPassed)";
    return fmt::format("GlQuery {{ id: {}, pipeline_state: (Weak), active_query: {} }}", id_, active);
}

void GlQuery::begin(QueryMode mode) {
    auto server = pipeline_state_.lock();
    if (!server) return;
    server->gl.fn.BeginQuery(to_gl(mode), id_);
    active_query_ = mode;
}

void GlQuery::end() {
    auto server = pipeline_state_.lock();
    // The mode stays set after the end, since try_get_result needs it to decode the value.
    if (!server || !active_query_) return;
    server->gl.fn.EndQuery(to_gl(*active_query_));
}

std::optional<QueryOutcome> GlQuery::try_get_result() {
    auto server = pipeline_state_.lock();
    if (!server || !active_query_) return std::nullopt;
    // Availability is asked first, because fetching an unfinished result would block until the GPU
    // is done.
    gl::Uint available = 0;
    server->gl.fn.GetQueryObjectuiv(id_, GL_QUERY_RESULT_AVAILABLE, &available);
    if (available == 0) return std::nullopt;
    gl::Uint value = 0;
    server->gl.fn.GetQueryObjectuiv(id_, GL_QUERY_RESULT, &value);
    if (*active_query_ == QueryMode::SamplesPassed) return QueryOutcome{QueryOutcome::SamplesCount{value}};
    return QueryOutcome{QueryOutcome::AnySamples{value != 0}};
}

}  // namespace quarn_gl
