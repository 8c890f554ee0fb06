#pragma once
// GPU programs made from one vertex and one fragment body and the resource
// list of their shader definition.
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "foundation/graphics/gpu_program.hpp"
#include "foundation/graphics/graphics_error.hpp"
#include "foundation/shader/shader.hpp"
#include "graphics_gl/gl_functions.hpp"

namespace quarn_gl {

class GlGraphicsServer;

// A linked program whose textures sit on their texture units and whose
// property-group blocks sit on their binding points.
class GlProgram final : public quarn::BackendProgram {
public:
    GlProgram(gl::Uint id, std::string name, std::weak_ptr<GlGraphicsServer> state);
    ~GlProgram() override;
    GlProgram(const GlProgram&) = delete;
    GlProgram& operator=(const GlProgram&) = delete;

    gl::Uint id() const { return id_; }
    const std::string& name() const { return name_; }

private:
    gl::Uint id_;
    std::string name_;
    std::weak_ptr<GlGraphicsServer> state_;
};

// Start lines are the lines of the definition text where each body begins,
// so that compiler messages point into that text (0: no mapping).
std::expected<std::shared_ptr<GlProgram>, quarn::GraphicsError> create_program(
    GlGraphicsServer& server, std::string_view name, std::string_view vertex_source, std::uint32_t vertex_start_line,
    std::string_view fragment_source, std::uint32_t fragment_start_line,
    std::span<const quarn::ShaderResourceSpec> resources);

}  // namespace quarn_gl
