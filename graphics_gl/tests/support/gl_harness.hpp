#pragma once
// What the GL tests share: one context for the whole run, the built-in
// shader texts from the source tree, and a small raw-GL rig that draws one
// point through a program and reads back the pixel it covers.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/material/material_value.hpp"
#include "foundation/shader/shader.hpp"
#include "graphics_gl/server.hpp"

namespace quarn_gl::test {

// The server of this test run with its hidden 64 x 64 window, made on first
// use; null (with the reason) when none can be made.
GlGraphicsServer* shared_context(std::string* why);

// A test without a context is skipped on a developer machine, and fails in
// CI, where the offscreen driver must work.
#define QUARN_REQUIRE_GL_CONTEXT(var)                                               \
    std::string var##_why;                                                          \
    ::quarn_gl::GlGraphicsServer* var = ::quarn_gl::test::shared_context(&var##_why); \
    if (!var) {                                                                     \
        if (std::getenv("CI")) FAIL() << "no OpenGL context: " << var##_why;        \
        GTEST_SKIP() << "no OpenGL context: " << var##_why;                         \
    }

// A server with a context of its own, whose cache no raw GL rig disturbs;
// the shared context is current again when it goes.
struct OwnServer {
    std::unique_ptr<quarn::Window> window;
    std::shared_ptr<quarn::GraphicsBackend> backend;
    GlGraphicsServer* server = nullptr;
    GlGraphicsServer* shared = nullptr;
    ~OwnServer();
};
// Null (with the reason) when no context of these kinds can be made.
std::unique_ptr<OwnServer> own_server(std::span<const GlKind> kinds, std::string* why);

// `var` becomes the backend (a shared_ptr) of an OpenGL server of the test's
// own; skipped or failed as QUARN_REQUIRE_GL_CONTEXT when none can be made.
#define QUARN_REQUIRE_OWN_GL_SERVER(var)                                                         \
    std::string var##_why;                                                                       \
    const ::quarn_gl::GlKind var##_kinds[] = {::quarn_gl::GlKind::OpenGL};                       \
    auto var##_own = ::quarn_gl::test::own_server(var##_kinds, &var##_why);                      \
    if (!var##_own) {                                                                            \
        if (std::getenv("CI")) FAIL() << "no OpenGL context: " << var##_why;                     \
        GTEST_SKIP() << "no OpenGL context: " << var##_why;                                      \
    }                                                                                            \
    auto var = var##_own->backend

// The text of one of the engine's built-in shader files and its definition.
std::string built_in_shader_text(std::string_view file);
quarn::ShaderDefinition built_in_shader(std::string_view file);

// The data of a program's active uniform blocks, written member by member
// ("properties.swayTime", "quarn_boneMatrices.matrices[0]") at the offsets
// the driver reports, and bound at the blocks' binding points.
class UniformBlocks {
public:
    explicit UniformBlocks(GLuint program);
    ~UniformBlocks();
    UniformBlocks(const UniformBlocks&) = delete;
    UniformBlocks& operator=(const UniformBlocks&) = delete;

    // False when the member is not active in the program.
    bool set_bytes(std::string_view member, const void* data, std::size_t size);
    bool set(std::string_view member, float v) { return set_bytes(member, &v, sizeof v); }
    bool set(std::string_view member, std::uint32_t v) { return set_bytes(member, &v, sizeof v); }
    bool set(std::string_view member, std::int32_t v) { return set_bytes(member, &v, sizeof v); }
    bool set(std::string_view member, bool v) { return set(member, std::uint32_t(v)); }
    bool set(std::string_view member, glm::vec2 v) { return set_bytes(member, &v, sizeof v); }
    bool set(std::string_view member, glm::vec3 v) { return set_bytes(member, &v, sizeof v); }
    bool set(std::string_view member, glm::vec4 v) { return set_bytes(member, &v, sizeof v); }
    bool set(std::string_view member, const glm::mat4& v) { return set_bytes(member, &v, sizeof v); }
    // Scalars, vectors and colours (as four channels / 255).
    bool set(std::string_view member, const quarn::MaterialValue& v);
    // Every property's default, as a draw that binds no values packs them.
    void set_defaults(const quarn::ShaderResourceSpec& group);

    // Uploads every block and binds it at its binding point.
    void bind();

private:
    GLuint program_;
    std::map<GLuint, std::vector<std::uint8_t>> data_;  // by block index
    std::map<GLuint, GLuint> binding_;
    std::vector<GLuint> buffers_;
};

// A 3D texture of three floats per texel.
class Texture3D {
public:
    Texture3D(int width, int height, int depth, const std::vector<glm::vec3>& texels);
    ~Texture3D();
    Texture3D(const Texture3D&) = delete;
    Texture3D& operator=(const Texture3D&) = delete;
    GLuint id() const { return id_; }

private:
    GLuint id_ = 0;
};

// A 2D RGBA8 texture, nearest-filtered.
class Texture2D {
public:
    Texture2D(int width, int height, const std::vector<std::uint8_t>& rgba);
    ~Texture2D();
    Texture2D(const Texture2D&) = delete;
    Texture2D& operator=(const Texture2D&) = delete;
    GLuint id() const { return id_; }

private:
    GLuint id_ = 0;
};

struct VertexAttribute {
    GLuint location;
    GLint components;
    GLenum type;  // GL_FLOAT or GL_UNSIGNED_BYTE (not normalised)
    GLuint offset;
};
struct VertexLayout {
    GLsizei stride;
    std::vector<VertexAttribute> attributes;
};
// The engine's standard vertex records: position, first texture
// coordinates, normal, tangent, then the second texture coordinates
// (static) or bone weights and four byte bone indices (skinned).
VertexLayout static_vertex_layout();
VertexLayout skinned_vertex_layout();

// One vertex's bytes, written attribute by attribute.
class VertexBytes {
public:
    explicit VertexBytes(const VertexLayout& layout) : layout_(layout), bytes_(std::size_t(layout.stride), 0) {}
    VertexBytes& floats(GLuint location, std::vector<float> values);
    VertexBytes& bytes(GLuint location, std::vector<std::uint8_t> values);
    const std::vector<std::uint8_t>& data() const { return bytes_; }
    const VertexLayout& layout() const { return layout_; }

private:
    const VertexAttribute& at(GLuint location) const;
    VertexLayout layout_;
    std::vector<std::uint8_t> bytes_;
};

struct BoundTexture {
    GLuint unit;
    GLenum target;
    GLuint id;
};

// Draws the vertex as one point into a 1x1 target: a float colour
// attachment that receives the fragment output at `output_location`, and a
// depth attachment cleared to 1 with the depth test "less" on. Blending and
// culling are off. The vertex is drawn as vertex number `vertex_index`.
struct PointResult {
    glm::vec4 colour;
    float depth;
    // Whether a fragment survived (depth-only passes tell it by depth).
    bool drawn() const { return depth < 1.0f; }
};
PointResult draw_point(GLuint program, const VertexBytes& vertex, UniformBlocks& blocks,
                       const std::vector<BoundTexture>& textures, GLuint output_location, GLint vertex_index = 0);

// A world-view-projection that sends every vertex to the middle of the
// target, so any vertex lands on the 1x1 target's only pixel.
glm::mat4 to_target_centre();

}  // namespace quarn_gl::test
