/*
 * Writes surfaces out, reads them back in text and binary form and through the resource hub, and
 * tests transforming geometry and pushing triangles. Nearly every test starts from
 * triangle_surface(), whose values differ from vertex to vertex so that swapped or shifted data
 * shows up. text_of() and read_text() turn a surface into text and back, and replace_line() edits
 * that text in between to imitate older or damaged files. The edits rely on the vertex buffer
 * being written before the triangles, as the first matching line is the one replaced.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/resource_loaders.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "engine/scene/mesh/surface_data_loader.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"

namespace quarn {
namespace surface_store_test {

using U = VertexAttributeUsage;

// Three static vertices with distinct bytes and one triangle.
SurfaceData triangle_surface(std::vector<TriangleDefinition> triangles = {{{0, 1, 2}}}) {
    // Vertex i sits at (i, 2i + 1, -0.5), so vertex 1 is at (1, 3, -0.5); the transform test uses
    // that position.
    std::vector<StaticVertex> v(3);
    for (int i = 0; i < 3; ++i) {
        v[std::size_t(i)].position = glm::vec3(float(i), 2.0f * float(i) + 1.0f, -0.5f);
        v[std::size_t(i)].tex_coord = glm::vec2(0.25f * float(i), 1.0f);
        v[std::size_t(i)].normal = glm::vec3(0, 0, 1);
        v[std::size_t(i)].tangent = glm::vec4(1, 0, 0, -1);
    }
    // The structs are copied as raw bytes, which works only while StaticVertex has the same size
    // and member order as static_vertex_layout().
    std::vector<std::uint8_t> bytes(v.size() * sizeof(StaticVertex));
    std::memcpy(bytes.data(), v.data(), bytes.size());
    SurfaceData data(*VertexBuffer::new_with_layout(static_vertex_layout(), 3, std::move(bytes)),
                     TriangleBuffer(std::move(triangles)));
    (void)data.modify_vertex_buffer();  // counter 1, so that it is seen to be stored
    return data;
}

// Takes a non-const reference because visit() serves both directions: a default-constructed
// visitor collects the fields, a loaded one fills them in.
std::string text_of(SurfaceData& data) {
    FieldVisitor w;
    EXPECT_TRUE(data.visit("SurfaceData", w));
    return *w.save_text_to_string();
}

// Text that cannot be parsed and text that parses but holds invalid data come back as the same
// kind of error, and a partly filled surface is never returned.
std::expected<SurfaceData, FieldVisitError> read_text(const std::string& text) {
    auto v = FieldVisitor::load_text_from_memory(text);
    if (!v) return std::unexpected(v.error());
    SurfaceData data;
    if (auto r = data.visit("SurfaceData", *v); !r) return std::unexpected(r.error());
    return data;
}

std::vector<TriangleDefinition> triangles_of(const SurfaceData& d) {
    auto t = d.geometry_buffer().triangles();
    return {t.begin(), t.end()};
}

void expect_same_vertices(const VertexBuffer& a, const VertexBuffer& b) {
    EXPECT_EQ(a.vertex_count(), b.vertex_count());
    EXPECT_EQ(a.vertex_size(), b.vertex_size());
    EXPECT_TRUE(std::ranges::equal(a.layout(), b.layout()));
    EXPECT_TRUE(std::ranges::equal(a.raw_data(), b.raw_data()));
    // Only presence is compared, since each pointer leads into its own buffer. This covers the
    // lookup by usage, which the comparison of the layouts alone would not.
    for (std::size_t u = 0; u < kVertexAttributeUsageCount; ++u)
        EXPECT_EQ(a.attribute(U(u)) != nullptr, b.attribute(U(u)) != nullptr) << u;
}

// Replaces the whole line that contains `key` (the first one after `anchor`).
std::string replace_line(std::string text, std::string_view key, std::string_view line, std::string_view anchor = {}) {
    const auto from = anchor.empty() ? 0 : text.find(anchor);
    EXPECT_NE(from, std::string::npos) << anchor;
    const auto at = text.find(key, from);
    EXPECT_NE(at, std::string::npos) << key;
    // On the first line rfind returns npos, and adding 1 wraps it to 0, the start of the text. The
    // newline at the end of the line is not replaced, so an empty replacement leaves a blank line
    // that the reader has to accept.
    const auto begin = text.rfind('\n', at) + 1;
    const auto end = text.find('\n', at);
    return text.replace(begin, end - begin, line);
}

TEST(SurfaceStore, RoundTripsInBothFormsKeepingLayoutHashAndCounter) {
    SurfaceData source = triangle_surface();
    // The same source is written anew for each form, so neither pass depends on the other.
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        FieldVisitor w;
        ASSERT_TRUE(source.visit("SurfaceData", w));
        auto r = binary ? FieldVisitor::load_binary_from_memory(*w.save_binary_to_memory())
                        : FieldVisitor::load_text_from_memory(*w.save_text_to_string());
        ASSERT_TRUE(r);
        SurfaceData read;
        ASSERT_TRUE(read.visit("SurfaceData", *r));
        expect_same_vertices(source.vertex_buffer(), read.vertex_buffer());
        EXPECT_EQ(read.vertex_buffer().layout_hash(), source.vertex_buffer().layout_hash());
        // The 1 comes from the modification made in triangle_surface(); a counter that was not
        // stored would read as 0.
        EXPECT_EQ(read.vertex_buffer().modifications_counter(), 1u);
        EXPECT_EQ(triangles_of(read), triangles_of(source));
        EXPECT_EQ(read.geometry_buffer().modifications_counter(), 0u);
        EXPECT_FALSE(read.blend_shapes_container());
    }
}

TEST(SurfaceStore, OlderFormsAndMissingOptionalKeysStillRead) {
    SurfaceData source = triangle_surface();
    const std::string text = text_of(source);

    // The per-byte list that came before the blob.
    const auto bytes = source.vertex_buffer().raw_data();
    // The old form lists each byte as a numbered item after a length. Three vertices of 56 bytes
    // make 168 items here.
    std::string legacy = fmt::format("Data {{\nLength: u32 = {}\n", bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) legacy += fmt::format("Item{}: u8 = {}\n", i, bytes[i]);
    legacy += "}";
    // The first "Data: blob" belongs to the vertex buffer; the triangle blob further down stays in
    // its current form.
    auto old = read_text(replace_line(text, "Data: blob", legacy));
    ASSERT_TRUE(old) << old.error().message();
    expect_same_vertices(source.vertex_buffer(), old->vertex_buffer());

    // Without the optional keys the defaults stay.
    std::string bare = text;
    // Each of these two keys occurs once, while "Normalized:" is written for every attribute and
    // so needs the loop below.
    for (std::string_view key : {"LayoutHash:", "ModificationsCounter:"}) bare = replace_line(bare, key, "");
    while (bare.find("Normalized:") != std::string::npos) bare = replace_line(bare, "Normalized:", "");
    auto read = read_text(bare);
    ASSERT_TRUE(read) << read.error().message();
    // The hash is not worked out again from the layout when its key is absent; it stays 0, so it
    // no longer matches a buffer with the same layout.
    EXPECT_EQ(read->vertex_buffer().layout_hash(), 0u);
    EXPECT_EQ(read->vertex_buffer().modifications_counter(), 0u);
    for (const VertexAttribute& a : read->vertex_buffer().layout()) EXPECT_FALSE(a.normalized);
    EXPECT_TRUE(std::ranges::equal(read->vertex_buffer().raw_data(), bytes));
}

TEST(SurfaceStore, BrokenStoredDataFailsTheRead) {
    SurfaceData source = triangle_surface();
    const std::string text = text_of(source);
    // Each case damages one line of a valid text and names a part of the message to expect. The
    // anchor picks a later occurrence when the key is found more than once, as with "Id:" and
    // "Data: blob".
    struct Case {
        std::string_view what;
        std::string_view key;
        std::string_view line;
        std::string_view message;  // a part of the error text
        std::string_view anchor = {};
    };
    // Some of the values are chosen just past a limit. Four vertices need 4 * 56 = 224 bytes but
    // 168 are stored; an attribute of 8 bytes moved to offset 60 ends at 68, beyond the 56 of the
    // vertex; and the 22 hex digits of the triangle blob are 11 bytes, one short of a triangle.
    const Case cases[] = {
        {"usage id 23", "Id: u32 = 0", "Id: u32 = 23", "Unknown ID for type `VertexAttributeUsage`: `23`"},
        {"data type id 4", "Id:", "Id: u32 = 4", "Unknown ID for type `VertexAttributeDataType`: `4`", "DataType"},
        {"more vertices than bytes", "VertexCount:", "VertexCount: u32 = 4", "need"},
        {"attribute past the vertex", "Offset: u8 = 48", "Offset: u8 = 60", "ends past"},
        {"shared shader location", "ShaderLocation: u8 = 1", "ShaderLocation: u8 = 0", "shader location 0"},
        {"sparse slot empty", "IsSome: u8 = 1", "IsSome: u8 = 0", "slot"},
        {"triangle blob of 11 bytes", "Data: blob", "Data: blob = <0000000001000000020000>", "12 bytes per triangle",
         "GeometryBuffer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto read = read_text(replace_line(text, c.key, c.line, c.anchor));
        ASSERT_FALSE(read);
        // Matching part of the message makes sure that the read failed for the intended reason and
        // not because the edit broke the text.
        EXPECT_NE(read.error().message().find(c.message), std::string::npos) << read.error().message();
    }
    // A triangle naming a vertex past the count.
    SurfaceData past = triangle_surface({{{0, 1, 3}}});
    auto read = read_text(text_of(past));
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().message().find("names vertex 3"), std::string::npos) << read.error().message();
}

// Builds a hub of its own with one worker and keeps the registry in the test's directory. The
// loaders are set up before the hub is handed out, because a request needs them to turn a file
// into a surface.
std::shared_ptr<ResourceHub> hub_in(const std::filesystem::path& dir) {
    auto hub = std::make_shared<ResourceHub>(AsyncTaskPool::create(1).value(),
                                             ResourceRegistryLocation{dir / "resources.registry", dir});
    initialize_resource_manager_loaders(*hub, nullptr, nullptr, nullptr);
    return hub;
}

TEST(SurfaceStore, SurfaceFilesSaveAndLoadThroughTheHub) {
    using namespace std::chrono_literals;
    // The process id in the name keeps test runs at the same time from using each other's files.
    const auto dir = std::filesystem::temp_directory_path() / fmt::format("surface-store-test-{}", ::getpid());
    std::filesystem::create_directories(dir);
    SurfaceData source = triangle_surface();
    (void)source.modify_geometry_buffer();
    ASSERT_TRUE(source.save(dir / "tri.surface"));
    // Without "GeometryBuffer/Data".
    {
        std::string text = text_of(source);
        // The temporary stream is closed at the end of the statement, so the whole file is on disk
        // before the hub opens it.
        std::ofstream(dir / "broken.surface") << replace_line(text, "Data: blob", "", "GeometryBuffer");
    }

    auto hub = hub_in(dir);
    auto loaded = hub->request<SurfaceData>(dir / "tri.surface");
    // Loading runs on the worker, so the test waits for it, up to a limit; anything but success
    // stops here, as the data is used next.
    ASSERT_EQ(loaded.wait_for(30s), LoadStateKind::Ok);
    {
        auto data = loaded.data();
        expect_same_vertices(source.vertex_buffer(), data->vertex_buffer());
        EXPECT_EQ(triangles_of(*data), triangles_of(source));
        // The triangle buffer of the source was modified before saving, yet the loaded one starts
        // at 0, unlike the vertex counter, which is kept.
        EXPECT_EQ(data->geometry_buffer().modifications_counter(), 0u);
        EXPECT_FALSE(data->blend_shapes_container());
    }
    auto broken = hub->request<SurfaceData>(dir / "broken.surface");
    // A damaged file has to end in the error state; a request that never finished would fail this
    // check too.
    EXPECT_EQ(broken.wait_for(30s), LoadStateKind::LoadError);
    std::filesystem::remove_all(dir);
}

TEST(SurfaceGeometryTransform, PositionsMoveAndDirectionsFollowTheInverseTranspose) {
    struct Case {
        std::string_view what;
        glm::mat4 m;
        glm::vec3 position;  // of vertex 1 at (1, 3, -0.5)
        glm::vec3 normal;    // from (0, 0, 1)
        glm::vec4 tangent;   // from (1, 0, 0, -1)
    };
    // Directions use the inverse transpose and are not normalised afterwards, so a scale of 2
    // halves them to length 0.5. The scale (1, 0, 1) has no inverse and turns them into zero
    // instead of failing. The w of the tangent is kept in each case. For the translation, (1, 3,
    // -0.5) + (1, 2, 3) gives (2, 5, 2.5).
    const Case cases[] = {
        {"translation", glm::translate(glm::mat4(1.0f), {1, 2, 3}), {2, 5, 2.5f}, {0, 0, 1}, {1, 0, 0, -1}},
        {"uniform scale 2", glm::scale(glm::mat4(1.0f), glm::vec3(2)), {2, 6, -1}, {0, 0, 0.5f}, {0.5f, 0, 0, -1}},
        {"singular", glm::scale(glm::mat4(1.0f), {1, 0, 1}), {1, 0, -0.5f}, {0, 0, 0}, {0, 0, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SurfaceData data = triangle_surface();
        const auto before = data.vertex_buffer().modifications_counter();
        ASSERT_TRUE(data.transform_geometry(c.m));
        const VertexBuffer& vb = data.vertex_buffer();
        EXPECT_EQ(vb.read_3_f32(1, U::Position).value(), c.position);
        EXPECT_EQ(vb.read_3_f32(1, U::Normal).value(), c.normal);
        EXPECT_EQ(vb.read_4_f32(1, U::Tangent).value(), c.tangent);
        // The whole transform goes through one view, whatever the number of vertices.
        EXPECT_EQ(vb.modifications_counter(), before + 1);
    }
    // Without normals the first position is moved before the error.
    const VertexAttributeDescriptor position_only[] = {{U::Position, VertexAttributeDataType::F32, 3, 0, 0, false}};
    const float p[] = {1, 1, 1, 2, 2, 2};
    std::vector<std::uint8_t> bytes(sizeof p);
    std::memcpy(bytes.data(), p, sizeof p);
    SurfaceData bare(*VertexBuffer::new_with_layout(position_only, 2, std::move(bytes)), TriangleBuffer());
    auto r = bare.transform_geometry(glm::translate(glm::mat4(1.0f), {1, 0, 0}));
    ASSERT_FALSE(r);
    // Vertices are handled one after the other, position first and then normal, so the error comes
    // up at vertex 0 after its position was written. Nothing is rolled back: vertex 0 stays at (2,
    // 1, 1), vertex 1 is untouched and the modification is counted.
    EXPECT_EQ(r.error(), VertexFetchError::no_such_attribute(U::Normal));
    EXPECT_EQ(bare.vertex_buffer().read_3_f32(0, U::Position).value(), glm::vec3(2, 1, 1));
    EXPECT_EQ(bare.vertex_buffer().read_3_f32(1, U::Position).value(), glm::vec3(2, 2, 2));
    EXPECT_EQ(bare.vertex_buffer().modifications_counter(), 1u);
}

TEST(SurfaceTriangles, PushingAddsTheOffsetToEveryIndex) {
    TriangleBuffer buffer;
    {
        auto view = buffer.modify();
        const TriangleDefinition quad[] = {{{0, 1, 2}}, {{2, 3, 0}}};
        // The container variant must treat each index alike, wherever it stands in the triangle:
        // {2, 3, 0} becomes {12, 13, 10}.
        view.push_triangles_iter_with_offset(10, std::vector<TriangleDefinition>(std::begin(quad), std::end(quad)));
    }
    EXPECT_EQ(std::vector<TriangleDefinition>(buffer.triangles().begin(), buffer.triangles().end()),
              (std::vector<TriangleDefinition>{{{10, 11, 12}}, {{12, 13, 10}}}));
    EXPECT_EQ(buffer.modifications_counter(), 1u);
}

}  // namespace surface_store_test
}  // namespace quarn
