#pragma once
// Occlusion queries of the OpenGL server. GL query names are never
// deleted: a released query returns its name to the server's pool.
#include <expected>
#include <memory>
#include <optional>

#include "foundation/graphics/graphics_error.hpp"
#include "foundation/graphics/query.hpp"
#include "graphics_gl/gl_functions.hpp"

namespace quarn_gl {

class GlGraphicsServer;

class GlQuery final : public quarn::BackendQuery {
public:
    static std::expected<std::shared_ptr<GlQuery>, quarn::GraphicsError> new_(GlGraphicsServer& server);
    GlQuery(gl::Uint id, std::weak_ptr<GlGraphicsServer> pipeline_state) : id_(id), pipeline_state_(std::move(pipeline_state)) {}
    ~GlQuery() override;
    GlQuery(const GlQuery&) = delete;
    GlQuery& operator=(const GlQuery&) = delete;

    std::string debug_text() const override;
    void begin(quarn::QueryMode mode) override;
    void end() override;
    bool is_started() const override { return active_query_.has_value(); }
    std::optional<quarn::QueryOutcome> try_get_result() override;

    gl::Uint id() const { return id_; }

private:
    gl::Uint id_;
    std::weak_ptr<GlGraphicsServer> pipeline_state_;
    std::optional<quarn::QueryMode> active_query_;
};

}  // namespace quarn_gl
