/*
 * Checks GPU buffers and geometry layouts by comparing the GL calls they issue with exact expected
 * lists. A recorder logs the calls, and take() hands over the log and starts a new one, so each
 * comparison covers what ran since the previous take(). The same tests read the server's memory
 * counter, which has to follow storage as it grows and return to zero when buffers go. Error
 * values and fatal stops are checked apart, the latter under a guard that turns a stop into an
 * exception.
 */
#include <gtest/gtest.h>

#include "foundation/log/fatal.hpp"
#include "graphics_gl/buffer.hpp"
#include "graphics_gl/geometry_buffer.hpp"
#include "graphics_gl/tests/gl_recorder.hpp"

namespace quarn_gl::buffers_test {

using gl_recorder::call;
using quarn::AttributeSpec;
using quarn::AttributeType;
using quarn::GeometrySpec;
using quarn::GraphicsError;
using quarn::VertexBufferSpec;
using Calls = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

// Bytes the server counts as held by buffers, read afresh at each call so a test can compare it
// before and after a step.
std::uint64_t buffer_memory(const GlGraphicsServer& server) { return server.memory_usage().buffers; }

// Builds four vertices per buffer and two triangles over them. The two attributes take 3 floats
// each, 24 bytes together, so an element_size of 24 fits exactly while 20 makes the second
// attribute run past the vertex. The indices take 2 x 3 x 4 = 24 bytes.
GeometrySpec quad(std::size_t element_size, std::size_t buffers = 1) {
    GeometrySpec spec;
    spec.name = "Quad";
    for (std::size_t i = 0; i < buffers; ++i) {
        VertexBufferSpec vb;
        vb.data = Bytes(element_size * 4, 0);
        vb.element_size = element_size;
        vb.attributes = {AttributeSpec{0, AttributeType::Float, 3, false, 0},
                         AttributeSpec{1, AttributeType::Float, 3, false, 0}};
        spec.buffers.push_back(std::move(vb));
    }
    const quarn::TriangleIndices triangles[] = {{0, 1, 2}, {0, 2, 3}};
    spec.elements = quarn::ElementSpec::triangles(triangles);
    return spec;
}

TEST(Buffers, StorageGrowsToTheLongestWriteAndTheCounterFollows) {
    gl_recorder::Scope gl;
    auto server = gl.server();
    auto made = server->create_buffer({"B", 0, quarn::BufferRole::Uniform, quarn::BufferUsageHint::DynamicDraw});
    ASSERT_TRUE(made.has_value());
    quarn::BackendBuffer& buffer = **made;
    const gl::Uint id = static_cast<GlBuffer&>(buffer).id();
    // A requested size of 0 allocates nothing: the name is generated and bound once, with no
    // BufferData, and the target is left unbound.
    EXPECT_EQ(gl.take(), (Calls{call("GenBuffers", 1), call("BindBuffer", GL_UNIFORM_BUFFER, id),
                                call("BindBuffer", GL_UNIFORM_BUFFER, 0)}));

    struct Step {
        std::size_t bytes;
        Calls calls;
        std::size_t size;
    };
    // Storage is replaced when a write is longer than it, and otherwise updated in place. Writing
    // 64 bytes allocates, 16 then goes through BufferSubData and leaves the size at 64, 100
    // allocates again, and 0 makes no GL call at all, not even a bind. The order matters because
    // each row starts from the size the row before left.
    const Step steps[] = {
        {64, {call("BindBuffer", GL_UNIFORM_BUFFER, id), call("BufferData", GL_UNIFORM_BUFFER, 64, "data", GL_DYNAMIC_DRAW)}, 64},
        {16, {call("BindBuffer", GL_UNIFORM_BUFFER, id), call("BufferSubData", GL_UNIFORM_BUFFER, 0, 16)}, 64},
        {100, {call("BindBuffer", GL_UNIFORM_BUFFER, id), call("BufferData", GL_UNIFORM_BUFFER, 100, "data", GL_DYNAMIC_DRAW)}, 100},
        {0, {}, 100},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.bytes);
        ASSERT_TRUE(buffer.write_data(Bytes(s.bytes, 1)).has_value());
        EXPECT_EQ(gl.take(), s.calls);
        EXPECT_EQ(buffer.size(), s.size);
        EXPECT_EQ(buffer_memory(*server), s.size);
    }
    // Dropping the buffer has to take its 100 bytes off the counter and delete the name once.
    made->reset();
    EXPECT_EQ(buffer_memory(*server), 0u);
    EXPECT_EQ(gl.take(), (Calls{call("DeleteBuffers", id)}));
}

TEST(Buffers, FailuresOfTheDriverAndOfAGoneServer) {
    gl_recorder::Scope gl;
    auto server = gl.server();
    // The recorder hands out no names here, so creation fails before any of the 32 bytes may be
    // counted.
    gl.recorder.refuse_names = true;
    auto refused = server->create_buffer({"B", 32, quarn::BufferRole::Vertex, quarn::BufferUsageHint::StaticDraw});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().to_string(), "Custom error: Unable to create Buffer object");
    EXPECT_EQ(buffer_memory(*server), 0u);
    gl.recorder.refuse_names = false;

    auto buffer = *server->create_buffer({"B", 32, quarn::BufferRole::Vertex, quarn::BufferUsageHint::StaticDraw});
    Bytes out(16);
    gl.recorder.refuse_map = true;
    auto unmapped = buffer->read_data(out);
    ASSERT_FALSE(unmapped.has_value());
    EXPECT_EQ(unmapped.error().to_string(), "Custom error: Unable to map buffer for reading");
    gl.recorder.refuse_map = false;
    ASSERT_TRUE(buffer->read_data(out).has_value());
    // The test writes nothing into this buffer, so the 0xAB bytes come from the recorder's mapping
    // and show that read_data copied out of the mapped range.
    EXPECT_EQ(out, Bytes(16, 0xAB));
    {
        quarn::ScopedFatalThrow throws;
        // One byte more than the 32 the buffer holds. Reading past the end is a caller's mistake
        // and stops fatally, unlike the failed map above, which comes back as an error.
        Bytes too_long(33);
        EXPECT_THROW((void)buffer->read_data(too_long), quarn::FatalError);
    }

    // The buffer outlives its server from here on. The log is emptied so that the last comparison
    // covers the buffer's own calls and not those of the server's teardown.
    server.reset();
    gl.take();
    // An empty write succeeds even without a server, because there is nothing to send. The
    // four-byte write and the read below do need one and report it as unavailable.
    EXPECT_TRUE(buffer->write_data({}).has_value());
    EXPECT_TRUE(buffer->write_data(Bytes(4)).error().is<GraphicsError::GraphicsServerUnavailable>());
    EXPECT_TRUE(buffer->read_data(out).error().is<GraphicsError::GraphicsServerUnavailable>());
    // With the server gone, the destructor must not issue DeleteBuffers.
    buffer.reset();
    EXPECT_EQ(gl.take(), Calls{});
}

TEST(Buffers, GeometryLayoutNamesAndElements) {
    gl_recorder::Scope gl;
    gl.recorder.extensions = {"GL_KHR_debug"};
    auto server = gl.server(/*named_objects=*/true);
    auto made = GlGeometryBuffer::new_(*server, quad(24, 2));
    ASSERT_TRUE(made.has_value()) << made.error().to_string();
    const Calls calls = gl.take();
    Calls labels, attributes;
    // Labels and attribute pointers are picked out in call order, so the checks below fix their
    // order without tying the test to the binds and uploads between them.
    for (const std::string& c : calls) {
        if (c.starts_with("ObjectLabel(")) labels.push_back(c);
        if (c.starts_with("VertexAttribPointer(")) attributes.push_back(c);
    }
    const GlGeometryBuffer& geometry = **made;
    EXPECT_EQ(labels, (Calls{call("ObjectLabel", GL_VERTEX_ARRAY, geometry.vertex_array_object(), "Quad"),
                             call("ObjectLabel", GL_BUFFER, geometry.element_buffer().id(), "QuadElementBuffer"),
                             call("ObjectLabel", GL_BUFFER, geometry.buffers()[0].id(), "QuadVertexBuffer0"),
                             call("ObjectLabel", GL_BUFFER, geometry.buffers()[1].id(), "QuadVertexBuffer1")}));
    const void* at0 = nullptr;
    // The second attribute starts after the first one's 3 x 4 = 12 bytes. Both use the whole
    // 24-byte vertex as stride.
    const void* at12 = reinterpret_cast<const void*>(std::uintptr_t(12));
    EXPECT_EQ(attributes[0], call("VertexAttribPointer", 0, 3, GL_FLOAT, 0, 24, at0));
    EXPECT_EQ(attributes[1], call("VertexAttribPointer", 1, 3, GL_FLOAT, 0, 24, at12));
    // The vertex array is left unbound.
    EXPECT_EQ(calls.back(), call("BindVertexArray", 0));

    EXPECT_EQ(geometry.element_count(), 2u);
    EXPECT_EQ(geometry.element_buffer().size(), 24u);
    // Five triangles need 5 x 12 = 60 bytes, more than the 24 held, so the element buffer grows.
    // The counter then reads 60 plus two vertex buffers of 4 x 24 = 96 bytes, 252 in all.
    const quarn::TriangleIndices five[5] = {};
    (*made)->set_triangles(five);
    EXPECT_EQ(geometry.element_count(), 5u);
    EXPECT_EQ(geometry.element_buffer().size(), 60u);
    EXPECT_EQ(buffer_memory(*server), 60u + 2 * 96u);

    quarn::ScopedFatalThrow throws;
    const quarn::LineIndices lines[1] = {};
    // The geometry was built from triangles, and its element kind cannot change to lines
    // afterwards. The next call fails on range: with two vertex buffers the valid indices are 0
    // and 1.
    EXPECT_THROW((*made)->set_lines(lines), quarn::FatalError);
    EXPECT_THROW((*made)->set_buffer_data(2, Bytes(4)), quarn::FatalError);
}

TEST(Buffers, AnOverrunLayoutReleasesEverythingItMade) {
    gl_recorder::Scope gl;
    auto server = gl.server();
    // The second attribute covers bytes 12 to 24 of a 20-byte vertex, so the layout is refused
    // after the GL objects have been made.
    auto made = GlGeometryBuffer::new_(*server, quad(20));
    ASSERT_FALSE(made.has_value());
    EXPECT_TRUE(made.error().is<GraphicsError::InvalidAttributeDescriptor>());
    EXPECT_EQ(buffer_memory(*server), 0u);
    const Calls calls = gl.take();
    const std::vector<std::string> tail(calls.end() - 4, calls.end());
    // Vertex buffer, element buffer, then the vertex array unbound and gone.
    EXPECT_TRUE(tail[0].starts_with("DeleteBuffers(")) << tail[0];
    EXPECT_TRUE(tail[1].starts_with("DeleteBuffers(")) << tail[1];
    EXPECT_EQ(tail[2], call("BindVertexArray", 0));
    EXPECT_EQ(tail[3], call("DeleteVertexArrays", 1));
    // The server's cached binding must agree with the unbind. A stale name here could make a later
    // bind of a reused name look redundant.
    EXPECT_EQ(server->inner_state.borrow()->vao, 0u);
}

}  // namespace quarn_gl::buffers_test
