/*
 * Creates hidden-window GL contexts for tests and runs single-point draws whose colour and depth
 * can be read back. A test normally gets a context first, fills a UniformBlocks and a VertexBytes,
 * and hands them to draw_point, which uploads the blocks, draws and reads the pixel. The helpers
 * that call GL directly work on whichever context is current, so it must stay the same from
 * creating an object to destroying it. Wrong use of the helpers mostly throws, while a uniform
 * member that is not active only returns false.
 */
#include "graphics_gl/tests/support/gl_harness.hpp"

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace quarn_gl::test {

GlGraphicsServer* shared_context(std::string* why) {
    struct Shared {
        GlGraphicsServer* server = nullptr;
        quarn::Window* window = nullptr;
        std::shared_ptr<quarn::GraphicsBackend>* backend = nullptr;
        std::string error;
    };
    // Kept for the whole process and never torn down: closing the display
    // unloads the driver, whose allocations then look leaked to the leak
    // checker.
    static const Shared shared = [] {
        // Runs once, on the first call. A failure is kept as well: later calls return null with
        // the same error and do not try again.
        Shared s;
        quarn::WindowAttributes attributes;
        attributes.title = "graphics_gl tests";
        attributes.inner_size = quarn::PhysicalSize{64, 64};
        attributes.visible = false;
        constexpr GlKind kinds[] = {GlKind::OpenGL, GlKind::OpenGLES};
        auto created = GlGraphicsServer::create(0, std::nullopt, attributes, false, kinds);
        if (!created) {
            s.error = created.error().to_string();
            return s;
        }
        // release() and the shared_ptr made with new take both objects out of reach of any
        // destructor, so they outlast static destruction.
        s.window = created->first.release();
        s.backend = new std::shared_ptr<quarn::GraphicsBackend>(std::move(created->second));
        s.server = static_cast<GlGraphicsServer*>(s.backend->get());
        return s;
    }();
    if (why) *why = shared.error;
    // Done on each call, not just the first, because another server's context may have become
    // current since.
    if (shared.server) shared.server->make_current();
    return shared.server;
}

OwnServer::~OwnServer() {
    // The resets are written out because members are destroyed only after this body, and
    // make_current has to come after both are gone. The backend goes before its window. Copies of
    // the backend pointer must be dropped earlier, or the server outlives this reset.
    backend.reset();
    window.reset();
    if (shared) shared->make_current();
}

std::unique_ptr<OwnServer> own_server(std::span<const GlKind> kinds, std::string* why) {
    auto own = std::make_unique<OwnServer>();
    // Fetched before the new context is made, so the destructor can return to it, also when
    // creation fails below and own is discarded. It may be null. Judge success by the returned
    // pointer, since why can hold the shared context's error even when this server was made.
    own->shared = shared_context(why);
    quarn::WindowAttributes attributes;
    attributes.inner_size = quarn::PhysicalSize{64, 64};
    attributes.visible = false;
    auto created = GlGraphicsServer::create(0, std::nullopt, attributes, false, kinds);
    if (!created) {
        if (why) *why = created.error().to_string();
        return nullptr;
    }
    own->window = std::move(created->first);
    own->backend = std::move(created->second);
    own->server = static_cast<GlGraphicsServer*>(own->backend.get());
    return own;
}

std::string built_in_shader_text(std::string_view file) {
    const std::string path = std::string(TARVEX_SOURCE_DIR) + "/engine/core/built_in/shaders/" + std::string(file);
    // Binary mode keeps the file's line endings as they are.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

quarn::ShaderDefinition built_in_shader(std::string_view file) {
    auto d = quarn::ShaderDefinition::from_str(built_in_shader_text(file));
    if (!d) throw std::runtime_error(std::string(file) + ": " + d.error().to_string());
    return std::move(*d);
}

// ---- uniform blocks

UniformBlocks::UniformBlocks(GLuint program) : program_(program) {
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORM_BLOCKS, &count);
    for (GLuint i = 0; i < GLuint(count); ++i) {
        GLint size = 0, binding = 0;
        glGetActiveUniformBlockiv(program, i, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
        glGetActiveUniformBlockiv(program, i, GL_UNIFORM_BLOCK_BINDING, &binding);
        // One zeroed byte image per block, in the size the driver reports, so a member that is
        // never set is uploaded as zero bytes. Both maps are keyed by block index, which need not
        // equal the binding point.
        data_[i].assign(std::size_t(size), 0);
        binding_[i] = GLuint(binding);
    }
}

UniformBlocks::~UniformBlocks() {
    // Needs the context in which bind() made the buffers to be current.
    if (!buffers_.empty()) glDeleteBuffers(GLsizei(buffers_.size()), buffers_.data());
}

bool UniformBlocks::set_bytes(std::string_view member, const void* data, std::size_t size) {
    // The driver reports an array's offset for its first element only: a
    // later element "a[i]" lies i array strides after "a[0]".
    std::string name(member);
    // For "quarn_boneMatrices.matrices[2]" element becomes 2 and the name looked up ends in "[0]".
    // A name without brackets keeps element 0 and is looked up as given.
    std::size_t element = 0;
    if (name.ends_with(']')) {
        const std::size_t open = name.rfind('[');
        if (open == std::string::npos) return false;
        element = std::stoul(name.substr(open + 1, name.size() - open - 2));
        name = name.substr(0, open) + "[0]";
    }
    const GLchar* names[] = {name.c_str()};
    GLuint index = GL_INVALID_INDEX;
    glGetUniformIndices(program_, 1, names, &index);
    if (index == GL_INVALID_INDEX) return false;
    // A uniform outside any block reports block index -1, which the check before the copy turns
    // into false.
    GLint block = -1, offset = -1, stride = 0, length = 1;
    glGetActiveUniformsiv(program_, 1, &index, GL_UNIFORM_BLOCK_INDEX, &block);
    glGetActiveUniformsiv(program_, 1, &index, GL_UNIFORM_OFFSET, &offset);
    if (element > 0) {
        glGetActiveUniformsiv(program_, 1, &index, GL_UNIFORM_ARRAY_STRIDE, &stride);
        glGetActiveUniformsiv(program_, 1, &index, GL_UNIFORM_SIZE, &length);
        // GL_UNIFORM_SIZE is the number of active array elements, so with a length of 4 the last
        // index accepted is 3. With a stride of 64, element 2 moves the offset by 128.
        if (element >= std::size_t(length)) return false;
        offset += GLint(element) * stride;
    }
    auto it = data_.find(GLuint(block));
    // The whole value must end inside the block's image. The bytes are then copied as they lie, so
    // the caller's value must already have the block's layout; a glm::mat4 fits where the matrix
    // stride is 16.
    if (block < 0 || offset < 0 || it == data_.end() || std::size_t(offset) + size > it->second.size()) return false;
    std::memcpy(it->second.data() + offset, data, size);
    return true;
}

bool UniformBlocks::set(std::string_view member, const quarn::MaterialValue& v) {
    if (auto x = v.get_if<float>()) return set(member, *x);
    if (auto x = v.get_if<std::int32_t>()) return set(member, *x);
    if (auto x = v.get_if<std::uint32_t>()) return set(member, *x);
    // A bool takes four bytes in a uniform block, so the overload called here widens it to
    // std::uint32_t.
    if (auto x = v.get_if<bool>()) return set(member, *x);
    if (auto x = v.get_if<glm::vec2>()) return set(member, *x);
    if (auto x = v.get_if<glm::vec3>()) return set(member, *x);
    if (auto x = v.get_if<glm::vec4>()) return set(member, *x);
    if (auto x = v.get_if<glm::mat4>()) return set(member, *x);
    // Channels from 0 to 255 become 0 to 1: 255 gives 1.0 and 51 gives 0.2.
    if (auto x = v.get_if<quarn::Color>())
        return set(member, glm::vec4(x->r, x->g, x->b, x->a) / 255.0f);
    // An unhandled kind throws instead of returning false, so it can't be mistaken for a member
    // that is not active.
    throw std::logic_error("value kind not handled by the test rig: " + v.debug_string());
}

void UniformBlocks::set_defaults(const quarn::ShaderResourceSpec& group) {
    // Parameter swayTime of group "properties" is written as "properties.swayTime". Results are
    // ignored on purpose, because a program need not use every property.
    for (const quarn::ShaderParam& p : group.property_group()->properties)
        set(group.name.str() + "." + p.name.str(), p.kind.value);
}

void UniformBlocks::bind() {
    // Each call uploads into new buffers and keeps the old ones until destruction. Values set
    // afterwards stay in data_ and reach GL only with another bind().
    for (auto& [block, bytes] : data_) {
        GLuint buffer = 0;
        glGenBuffers(1, &buffer);
        buffers_.push_back(buffer);
        glBindBuffer(GL_UNIFORM_BUFFER, buffer);
        glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(bytes.size()), bytes.data(), GL_STREAM_DRAW);
        glBindBufferBase(GL_UNIFORM_BUFFER, binding_[block], buffer);
    }
    // Clears only the general binding; the indexed ones that the program reads from stay.
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
}

// ---- textures and vertices

Texture2D::Texture2D(int width, int height, const std::vector<std::uint8_t>& rgba) {
    glGenTextures(1, &id_);
    glBindTexture(GL_TEXTURE_2D, id_);
    // Rows are read without padding. This is context state and stays set after the constructor.
    // The pixel data must hold width * height * 4 bytes, so 64 for a 4 x 4 texture.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // Only level 0 exists, and the default minifying filter would want mipmaps and leave the
    // texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
}

Texture2D::~Texture2D() { glDeleteTextures(1, &id_); }

Texture3D::Texture3D(int width, int height, int depth, const std::vector<glm::vec3>& texels) {
    // GL reads the texels through a bare pointer, so a short vector would be read past its end.
    // They are ordered x first, then y, then z: in a 2 x 2 x 2 texture, texel (1, 0, 1) is element
    // 1 + 0 + 4 = 5.
    if (texels.size() != std::size_t(width * height * depth)) throw std::logic_error("texel count");
    glGenTextures(1, &id_);
    glBindTexture(GL_TEXTURE_3D, id_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGB32F, width, height, depth, 0, GL_RGB, GL_FLOAT, texels.data());
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_3D, 0);
}

Texture3D::~Texture3D() { glDeleteTextures(1, &id_); }

VertexLayout static_vertex_layout() {
    // Each entry is location, component count, type and byte offset. The floats are packed: 12, 8,
    // 12, 16 and 8 bytes give the offsets 0, 12, 20, 32 and 48 and the stride 56.
    return {56, {{0, 3, GL_FLOAT, 0}, {1, 2, GL_FLOAT, 12}, {2, 3, GL_FLOAT, 20}, {3, 4, GL_FLOAT, 32},
                 {4, 2, GL_FLOAT, 48}}};
}

VertexLayout skinned_vertex_layout() {
    // Matches the static record up to offset 48; then come 16 bytes of weights and four single
    // bytes, so the stride is 64 + 4 = 68.
    return {68, {{0, 3, GL_FLOAT, 0}, {1, 2, GL_FLOAT, 12}, {2, 3, GL_FLOAT, 20}, {3, 4, GL_FLOAT, 32},
                 {4, 4, GL_FLOAT, 48}, {5, 4, GL_UNSIGNED_BYTE, 64}}};
}

const VertexAttribute& VertexBytes::at(GLuint location) const {
    for (const VertexAttribute& a : layout_.attributes)
        if (a.location == location) return a;
    throw std::logic_error("no attribute at location " + std::to_string(location));
}

VertexBytes& VertexBytes::floats(GLuint location, std::vector<float> values) {
    const VertexAttribute& a = at(location);
    // The values must fill the attribute exactly, which also keeps the copy inside the record.
    if (a.type != GL_FLOAT || values.size() != std::size_t(a.components)) throw std::logic_error("float attribute");
    std::memcpy(bytes_.data() + a.offset, values.data(), values.size() * sizeof(float));
    return *this;
}

VertexBytes& VertexBytes::bytes(GLuint location, std::vector<std::uint8_t> values) {
    const VertexAttribute& a = at(location);
    // These bytes reach the shader as whole numbers in float form, 3 as 3.0, because draw_point
    // passes them unnormalised.
    if (a.type != GL_UNSIGNED_BYTE || values.size() != std::size_t(a.components)) throw std::logic_error("bytes");
    std::memcpy(bytes_.data() + a.offset, values.data(), values.size());
    return *this;
}

// ---- drawing

PointResult draw_point(GLuint program, const VertexBytes& vertex, UniformBlocks& blocks,
                       const std::vector<BoundTexture>& textures, GLuint output_location, GLint vertex_index) {
    GLuint target = 0, depth = 0, framebuffer = 0, vao = 0, vbo = 0;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 1, 1, 0, GL_RGBA, GL_FLOAT, nullptr);
    glGenTextures(1, &depth);
    glBindTexture(GL_TEXTURE_2D, depth);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT32F, 1, 1, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
    // Fragment output i goes to draw buffer i: only the wanted one reaches
    // the attachment.
    std::vector<GLenum> draw_buffers(output_location + 1, GL_NONE);
    // For output_location 2 the list is none, none, attachment 0.
    draw_buffers[output_location] = GL_COLOR_ATTACHMENT0;
    glDrawBuffers(GLsizei(draw_buffers.size()), draw_buffers.data());
    // A failed expectation marks the test as failed but does not leave the function, so the
    // cleanup below still runs.
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    glViewport(0, 0, 1, 1);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    // Must come before the clears, since a depth clear obeys the depth mask too.
    glDepthMask(GL_TRUE);
    const float clear[4] = {-1000.0f, -1000.0f, -1000.0f, -1000.0f};
    // The index counts draw buffers, not attachments, hence output_location. A colour of -1000 in
    // the result means that no fragment wrote the pixel.
    glClearBufferfv(GL_COLOR, GLint(output_location), clear);
    glClearBufferfi(GL_DEPTH_STENCIL, 0, 1.0f, 0);

    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    std::vector<std::uint8_t> vertices;
    // Every vertex up to vertex_index is a copy of the same record, so a shader that reads
    // gl_VertexID sees the wanted number with unchanged attributes. Index 2 needs three copies,
    // 168 bytes at a stride of 56.
    for (GLint i = 0; i <= vertex_index; ++i) vertices.insert(vertices.end(), vertex.data().begin(), vertex.data().end());
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size()), vertices.data(), GL_STATIC_DRAW);
    for (const VertexAttribute& a : vertex.layout().attributes) {
        glEnableVertexAttribArray(a.location);
        glVertexAttribPointer(a.location, a.components, a.type, GL_FALSE, vertex.layout().stride,
                              reinterpret_cast<const void*>(std::uintptr_t(a.offset)));
    }
    for (const BoundTexture& t : textures) {
        glActiveTexture(GL_TEXTURE0 + t.unit);
        glBindTexture(t.target, t.id);
    }
    // Uploads the blocks as they stand now, so members have to be set before draw_point is called.
    blocks.bind();
    glUseProgram(program);
    glDrawArrays(GL_POINTS, vertex_index, 1);
    glUseProgram(0);

    PointResult result{glm::vec4(0.0f), 0.0f};
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, &result.colour[0]);
    glReadPixels(0, 0, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &result.depth);
    // GL keeps an error until it is asked for, so one raised before this function can show up here
    // as well.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // Unbinds what was bound and returns to unit 0. Not everything is restored: the viewport, for
    // one, stays at 1 x 1.
    for (const BoundTexture& t : textures) {
        glActiveTexture(GL_TEXTURE0 + t.unit);
        glBindTexture(t.target, 0);
    }
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(1, &vbo);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &target);
    glDeleteTextures(1, &depth);
    glDisable(GL_DEPTH_TEST);
    return result;
}

glm::mat4 to_target_centre() {
    // With only the last element set, a position (x, y, z, 1) becomes (0, 0, 0, 1), the centre of
    // clip space. Under the default depth range that is depth 0.5, which passes the "less" test
    // against the cleared 1.
    glm::mat4 m(0.0f);
    m[3][3] = 1.0f;
    return m;
}

}  // namespace quarn_gl::test

