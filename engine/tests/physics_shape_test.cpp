/*
 * Checks how collision shapes are built and hit by rays, and how mesh and terrain data are baked
 * into shape input. The first half builds shapes through the make_ functions and compares ray
 * hits, refusals, margins and part counts with values worked out by hand. The second half feeds
 * in-memory sources, FakeMesh and FakeTerrain, to bake_triangles and bake_heightfield, which pull
 * data through read callbacks and see a loading state for each surface or chunk. Most tests are
 * tables of named cases, and the name is printed with a failure to tell which row broke.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/scene/physics/collision_geometry.hpp"
#include "engine/scene/physics/native_shape.hpp"

namespace quarn {
namespace physics_shape_test {

// A finite reach far beyond the longest distance in the table below, 5, so the limit does not
// decide any case.
constexpr float INF = 1e30f;

// Casts rays from outside at shapes in their own space, with unit directions, so the expected toi
// is a plain distance. For the cone of half height 1 and radius 1, the radius at y = 0 is 0.5, so
// a ray from x = 3 travels 2.5. Both triangle cases expect a normal facing back along the ray,
// whichever side is struck.
TEST(PhysicsShape, RaysAgainstAnalyticShapes) {
    struct Case {
        const char* name;
        SharedNativeShape shape;
        glm::vec3 origin, dir;
        // Empty when the ray must miss; the row's normal is then not looked at.
        std::optional<float> toi;
        glm::vec3 normal;
    };
    const Case cases[] = {
        {"ball", make_ball_shape(0.5f), {0, 3, 0}, {0, -1, 0}, 2.5f, {0, 1, 0}},
        {"ball miss", make_ball_shape(0.5f), {0, 3, 0.6f}, {0, -1, 0}, std::nullopt, {}},
        {"cuboid side", make_cuboid_shape({1, 2, 3}), {5, 0, 0}, {-1, 0, 0}, 4.0f, {1, 0, 0}},
        {"cuboid top", make_cuboid_shape({1, 2, 3}), {0.5f, 7, 2.5f}, {0, -1, 0}, 5.0f, {0, 1, 0}},
        {"cylinder side", make_cylinder_shape(1, 0.5f), {3, 0.5f, 0}, {-1, 0, 0}, 2.5f, {1, 0, 0}},
        {"cylinder cap", make_cylinder_shape(1, 0.5f), {0.2f, -4, 0}, {0, 1, 0}, 3.0f, {0, -1, 0}},
        {"cone base", make_cone_shape(1, 1), {0, -3, 0}, {0, 1, 0}, 2.0f, {0, -1, 0}},
        {"cone apex", make_cone_shape(1, 1), {0, 3, 0}, {0, -1, 0}, 2.0f, {0, 1, 0}},
        {"cone side", make_cone_shape(1, 1), {3, 0, 0}, {-1, 0, 0}, 2.5f, glm::normalize(glm::vec3(1, 0.5f, 0))},
        {"capsule body", make_capsule_shape({0, 0, 0}, {0, 2, 0}, 0.5f), {3, 1, 0}, {-1, 0, 0}, 2.5f, {1, 0, 0}},
        {"capsule end", make_capsule_shape({0, 0, 0}, {0, 2, 0}, 0.5f), {0, 5, 0}, {0, -1, 0}, 2.5f, {0, 1, 0}},
        {"triangle front", make_triangle_shape({0, 0, 0}, {1, 0, 0}, {0, 0, 1}), {0.2f, -2, 0.2f}, {0, 1, 0},
         2.0f, {0, -1, 0}},
        {"triangle back", make_triangle_shape({0, 0, 0}, {1, 0, 0}, {0, 0, 1}), {0.2f, 2, 0.2f}, {0, -1, 0},
         2.0f, {0, 1, 0}},
        {"segment crossed", make_segment_shape({0, 0, -1}, {0, 0, 1}), {-2, 0, 0.5f}, {1, 0, 0}, 2.0f, {-1, 0, 0}},
        {"segment missed", make_segment_shape({0, 0, -1}, {0, 0, 1}), {-2, 0.01f, 0.5f}, {1, 0, 0}, std::nullopt,
         {}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.shape) << c.name;
        auto hit = cast_local_ray(*c.shape, c.origin, c.dir, INF, true);
        // Both sides must agree on hit or miss before the values are read, since a miss leaves
        // neither optional with anything to dereference.
        ASSERT_EQ(hit.has_value(), c.toi.has_value()) << c.name;
        if (!hit) continue;
        EXPECT_NEAR(hit->toi, *c.toi, 1e-5f) << c.name;
        // The length of the difference checks direction and unit length at once: a normal that
        // points the right way but is not normalized fails too.
        EXPECT_NEAR(glm::length(hit->normal - c.normal), 0.0f, 1e-5f) << c.name;
    }
}

// The start (0.1, 0.1, 0.1) lies inside all the shapes. The cone is the tightest to judge: at y =
// 0.1 its radius is 0.45, while the point is about 0.14 from the axis.
TEST(PhysicsShape, SolidVolumesHitAtZeroFromInside) {
    const SharedNativeShape shapes[] = {
        make_ball_shape(1),
        make_cuboid_shape({1, 1, 1}),
        make_cylinder_shape(1, 1),
        make_cone_shape(1, 1),
        make_capsule_shape({0, -0.5f, 0}, {0, 0.5f, 0}, 0.5f),
    };
    for (const auto& s : shapes) {
        auto hit = cast_local_ray(*s, {0.1f, 0.1f, 0.1f}, {1, 0, 0}, 10, true);
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->toi, 0.0f);
        // A ray that starts inside crosses no surface, so callers must expect a zero normal here
        // and not normalize it.
        EXPECT_EQ(hit->normal, glm::vec3(0.0f));
        EXPECT_EQ(hit->feature, FeatureId::unknown());
    }
    // Hollow, a box is left through its far face.
    auto exit = cast_local_ray(*make_cuboid_shape({1, 1, 1}), {0, 0, 0}, {1, 0, 0}, 10, false);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->toi, 1.0f);
}

// A refused shape comes back as an empty pointer, so the result has to be tested before it is
// dereferenced.
TEST(PhysicsShape, RefusedShapes) {
    // Negative zero compares equal to zero, so a bare less-than-zero test would let it pass. The
    // cylinder must refuse it as a half height, while the cone below accepts it.
    EXPECT_FALSE(make_cylinder_shape(-0.0f, 1));
    EXPECT_FALSE(make_cylinder_shape(1, -1));
    EXPECT_TRUE(make_cone_shape(-0.0f, 1));
    // Index 2 needs a third vertex and only two are given.
    EXPECT_FALSE(make_trimesh_shape({{0, 0, 0}, {1, 0, 0}}, {{0, 1, 2}}));
    EXPECT_FALSE(make_trimesh_shape({}, {}));
    EXPECT_FALSE(make_trimesh_shape({{0, 0, NAN}, {1, 0, 0}, {0, 0, 1}}, {{0, 1, 2}}));
    HeightfieldData short_heights;
    short_heights.rows = 2;
    short_heights.cols = 2;
    // Two rows of two columns need four heights, and this is one short.
    short_heights.heights = {0, 0, 0};
    EXPECT_FALSE(make_heightfield_shape(short_heights));
    // One flat triangle encloses no volume. The same points and indices are accepted as a trimesh
    // in the margin test below.
    EXPECT_FALSE(make_convex_decomposition_shape({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 1, 2}}));
}

TEST(PhysicsShape, MarginsKeepFlatFacesExact) {
    // The two boxes fit a margin of a tenth of the smallest half extent, capped at 0.04: 0.5 would
    // give 0.05 and is cut to 0.04, while 0.1 gives 0.01.
    EXPECT_EQ(native_shape_margin(*make_cuboid_shape({5, 0.5f, 5})), 0.04f);
    EXPECT_FLOAT_EQ(native_shape_margin(*make_cuboid_shape({0.1f, 0.1f, 0.1f})), 0.01f);
    // The ball's margin is its whole radius.
    EXPECT_EQ(native_shape_margin(*make_ball_shape(0.3f)), 0.3f);
    EXPECT_EQ(native_shape_margin(*make_triangle_shape({0, 0, 0}, {1, 0, 0}, {0, 0, 1})), 0.0f);
    EXPECT_EQ(native_shape_margin(*make_trimesh_shape({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 1, 2}})), 0.0f);
}

// Pieces are told apart by shared vertices, so the two tetrahedra, at x 0 to 1 and x 5 to 6, must
// become two convex parts with a gap between them.
TEST(PhysicsShape, ConvexDecompositionHasOnePartPerConnectedPiece) {
    std::vector<glm::vec3> v;
    std::vector<IndexedTriangle> t;
    // Two closed tetrahedra that share no vertex.
    for (float x : {0.0f, 5.0f}) {
        // Indices count from the start of the whole vertex list, so the second tetrahedron's begin
        // at 4.
        const std::uint32_t base = std::uint32_t(v.size());
        v.insert(v.end(), {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}, {x, 0, 1}});
        // All four faces are wound outward; the first, for example, has its normal along -Z.
        t.insert(t.end(), {{base, base + 2, base + 1},
                           {base, base + 1, base + 3},
                           {base, base + 3, base + 2},
                           {base + 1, base + 2, base + 3}});
    }
    auto shape = make_convex_decomposition_shape(v, t);
    ASSERT_TRUE(shape);
    EXPECT_EQ(native_shape_part_count(*shape), 2u);
    auto hit = cast_local_ray(*shape, {5.2f, 5, 0.2f}, {0, -1, 0}, 10, true);
    ASSERT_TRUE(hit);
    // The slanted face satisfies (x - 5) + y + z = 1, so at x = 5.2 and z = 0.2 the ray meets it
    // at y = 0.6, which is 4.4 below its start.
    EXPECT_NEAR(hit->toi, 5.0f - 0.6f, 1e-5f);
    // A single hull around both pieces would fill the gap at x = 3 and stop this ray.
    EXPECT_FALSE(cast_local_ray(*shape, {3, 5, 0.2f}, {0, -1, 0}, 10, true));
    EXPECT_EQ(cast_local_ray(*shape, {0.1f, 0.1f, 0.1f}, {0, -1, 0}, 10, true)->toi, 0.0f);
}

// ---- baking ------------------------------------------------------------

struct FakeSurface {
    SourceDataState state = SourceDataState::Loaded;
    std::vector<glm::vec3> positions;
    std::vector<IndexedTriangle> triangles;
};

// A mesh source whose surfaces the tests edit directly, including into states and indices that
// baking must reject.
struct FakeMesh final : CollisionMeshSource {
    std::vector<FakeSurface> surfaces;

    std::size_t surface_count() const override { return surfaces.size(); }
    // The callback runs before this returns, and only for a loaded surface. The reader is a local
    // that points into surfaces, so it must not be kept after the callback ends.
    SourceDataState read_surface(std::size_t i,
                                 const std::function<void(const SurfaceGeometryReader&)>& read) const override {
        struct Reader final : SurfaceGeometryReader {
            const FakeSurface* s;
            std::size_t vertex_count() const override { return s->positions.size(); }
            std::optional<glm::vec3> position(std::uint32_t v) const override {
                // An index past the end gives an empty result instead of reading out of bounds,
                // which lets the baker report a bad triangle.
                if (v >= s->positions.size()) return std::nullopt;
                return s->positions[v];
            }
            std::size_t triangle_count() const override { return s->triangles.size(); }
            IndexedTriangle triangle(std::size_t t) const override { return s->triangles[t]; }
        } reader;
        reader.s = &surfaces[i];
        if (surfaces[i].state == SourceDataState::Loaded) read(reader);
        return surfaces[i].state;
    }
};

// A unit square in the XZ plane, split along the diagonal from vertex 0 to vertex 2. Vertex 2 is
// (1, 0, 1), off the origin on both axes, so scaling and moving show in it.
FakeMesh quad_mesh() {
    FakeMesh m;
    m.surfaces.push_back({SourceDataState::Loaded, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 1, 2}, {0, 2, 3}}});
    return m;
}

TEST(PhysicsShape, TrimeshBaking) {
    const FakeMesh quad = quad_mesh();
    FakeMesh loading = quad_mesh();
    // One loaded surface is not enough: a pending one beside it must fail the whole bake with
    // Loading, not yield half a mesh.
    loading.surfaces.push_back({SourceDataState::Pending, {}, {}});
    FakeMesh failed = quad_mesh();
    // Put in front of the good surface, so that baking has to carry on past a failed one rather
    // than stop there.
    failed.surfaces.insert(failed.surfaces.begin(), FakeSurface{SourceDataState::Failed, {}, {}});
    FakeMesh broken = quad_mesh();
    // The quad has vertices 0 to 3, so 4 is the first index out of range.
    broken.surfaces[0].triangles.push_back({0, 1, 4});

    const glm::mat4 scaled = glm::scale(glm::mat4(1.0f), glm::vec3(2.0f));
    // The collider moved by +1 along X sees the mesh at -1.
    const glm::mat4 offset = glm::translate(glm::mat4(1.0f), glm::vec3(-1, 0, 0));

    struct Case {
        const char* name;
        std::vector<TrimeshBakeSource> sources;
        // Empty means the bake must succeed, even when it yields no triangles, as with no sources
        // or a null mesh.
        std::optional<BakeError::Kind> error;
        std::size_t vertices, triangles;
        glm::vec3 third_vertex;
    };
    const Case cases[] = {
        {"plain", {{&quad, glm::mat4(1.0f)}}, std::nullopt, 4, 2, {1, 0, 1}},
        {"scaled", {{&quad, scaled}}, std::nullopt, 4, 2, {2, 0, 2}},
        {"offset", {{&quad, offset}}, std::nullopt, 4, 2, {0, 0, 1}},
        {"listed twice", {{&quad, glm::mat4(1.0f)}, {&quad, glm::mat4(1.0f)}}, std::nullopt, 4, 4, {1, 0, 1}},
        {"no sources", {}, std::nullopt, 0, 0, {}},
        {"not a mesh", {{nullptr, glm::mat4(1.0f)}}, std::nullopt, 0, 0, {}},
        {"still loading", {{&loading, glm::mat4(1.0f)}}, BakeError::Kind::Loading, 0, 0, {}},
        {"failed surface", {{&failed, glm::mat4(1.0f)}}, std::nullopt, 4, 2, {1, 0, 1}},
        {"index out of range", {{&broken, glm::mat4(1.0f)}}, BakeError::Kind::BadData, 0, 0, {}},
    };
    for (const Case& c : cases) {
        auto baked = bake_triangles(c.sources);
        ASSERT_EQ(baked.has_value(), !c.error) << c.name;
        if (!baked) {
            EXPECT_EQ(baked.error().kind, *c.error) << c.name;
            continue;
        }
        EXPECT_EQ(baked->vertices.size(), c.vertices) << c.name;
        EXPECT_EQ(baked->triangles.size(), c.triangles) << c.name;
        // Empty bakes have no third vertex to compare.
        if (c.vertices > 2) {
            EXPECT_EQ(baked->vertices[2], c.third_vertex) << c.name;
        }
    }
    // Rows are picked by position, so a case added above "listed twice" or "index out of range"
    // shifts these numbers. Listing the quad twice adds no vertices, so the second copy's first
    // triangle, number 2, has the same indices as triangle 0.
    auto twice = bake_triangles(cases[3].sources);
    EXPECT_EQ(twice->triangles[2], twice->triangles[0]);
    EXPECT_NE(bake_triangles(cases[8].sources).error().detail.find("vertex 4"), std::string::npos);
}

// A terrain of 5 x 5 texel chunks. Baking drops the outermost texel on each side, which leaves 3 x
// 3 heights and 2 x 2 cells for each chunk.
struct FakeTerrain final : CollisionHeightSource {
    glm::uvec2 size{5, 5};
    glm::vec2 chunk{10, 20};
    bool holes = false;
    glm::vec3 scale{1, 2, 3};
    struct Chunk {
        glm::ivec2 grid;
        SourceDataState heights_state = SourceDataState::Loaded;
        std::vector<float> heights;
        // Missing unless a test supplies a mask, and a chunk without one has no holes.
        SourceDataState mask_state = SourceDataState::Missing;
        std::vector<std::uint8_t> mask;
    };
    std::vector<Chunk> chunks;

    glm::uvec2 height_map_size() const override { return size; }
    glm::vec2 chunk_size() const override { return chunk; }
    bool holes_enabled() const override { return holes; }
    glm::vec3 local_scale() const override { return scale; }
    std::size_t chunk_count() const override { return chunks.size(); }
    glm::ivec2 chunk_grid_position(std::size_t i) const override { return chunks[i].grid; }
    SourceDataState read_heights(std::size_t i, const std::function<void(std::span<const float>)>& read) const override {
        if (chunks[i].heights_state == SourceDataState::Loaded) read(chunks[i].heights);
        return chunks[i].heights_state;
    }
    SourceDataState read_hole_mask(std::size_t i,
                                   const std::function<void(std::span<const std::uint8_t>)>& read) const override {
        if (chunks[i].mask_state == SourceDataState::Loaded) read(chunks[i].mask);
        return chunks[i].mask_state;
    }

    // Texel (x, y) holds 10 * y + x + offset.
    Chunk make_chunk(glm::ivec2 grid, float offset = 0.0f) const {
        Chunk c;
        c.grid = grid;
        // Rows of x within y, so texel (x, y) sits at y * size.x + x. The current size is used, so
        // a test that changes it afterwards keeps the old number of heights.
        for (std::uint32_t y = 0; y < size.y; ++y)
            for (std::uint32_t x = 0; x < size.x; ++x) c.heights.push_back(float(10 * y + x) + offset);
        return c;
    }
};

TEST(PhysicsShape, HeightfieldFromOneChunk) {
    FakeTerrain t;
    // Away from grid position (0, 0) on purpose: the field must cover just the chunk, not the
    // empty grid before it.
    t.chunks.push_back(t.make_chunk({4, 7}));
    auto field = bake_heightfield(t);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->rows, 3u);
    EXPECT_EQ(field->cols, 3u);
    // Texels 1..3 in both directions, times the Y scale.
    EXPECT_EQ(field->height(0, 0), 11.0f * 2);
    // The first argument is the row, along texel y, and the second the column, along x. Texel (1,
    // 3) holds 31 and texel (3, 1) holds 13, so swapped axes would fail.
    EXPECT_EQ(field->height(2, 0), 31.0f * 2);
    EXPECT_EQ(field->height(0, 2), 13.0f * 2);
    // X and Z hold the chunk size times the local scale. Y stays 1 because the heights are already
    // scaled, and applying it again would double them.
    EXPECT_EQ(field->scale, glm::vec3(10 * 1, 1, 20 * 3));
    EXPECT_TRUE(field->removed_cells.empty());
}

TEST(PhysicsShape, HeightfieldSharesEdgesAndHonoursHoles) {
    FakeTerrain t;
    t.holes = true;
    t.chunks.push_back(t.make_chunk({0, 0}));
    t.chunks.push_back(t.make_chunk({1, 0}, 100.0f));
    t.chunks[0].mask_state = SourceDataState::Loaded;
    // Bytes run along a row first, so byte 1 is cell (0, 1) and byte 2 is cell (1, 0). The values
    // 127 and 128 pin the cut: 127 is a hole and 128 is solid.
    t.chunks[0].mask.assign(4, 255);  // one byte per cell: 2 x 2
    t.chunks[0].mask[1] = 127;  // cell (0, 1)
    t.chunks[0].mask[2] = 128;
    auto field = bake_heightfield(t);
    ASSERT_TRUE(field);
    // Two chunks of three columns share one, which gives 3 + 3 - 1 = 5.
    EXPECT_EQ(field->cols, 5u);
    // The shared column comes from the later chunk.
    EXPECT_EQ(field->height(0, 2), (11.0f + 100.0f) * 2);
    EXPECT_TRUE(field->is_removed(0, 1));
    EXPECT_FALSE(field->is_removed(0, 0));
    EXPECT_FALSE(field->is_removed(1, 0));
    // Column 3 belongs to the second chunk, which has no mask and so stays solid although holes
    // are enabled.
    EXPECT_FALSE(field->is_removed(0, 3));

    // The hole lets a ray through; its neighbour stops one.
    HeightfieldData flat = *field;
    // Level ground makes the expected hit distance exactly the ray's starting height; the removed
    // cells stay as baked.
    std::fill(flat.heights.begin(), flat.heights.end(), 0.0f);
    // The scale spans the whole field, centred on the origin: 4 columns of cells over x from -2 to
    // 2, and 2 rows over z from -1 to 1.
    flat.scale = glm::vec3(4, 1, 2);  // cells of 1 x 1
    auto shape = make_heightfield_shape(flat);
    ASSERT_TRUE(shape);
    // Cell (0, 1) spans x in [-1, 0], z in [-1, 0].
    EXPECT_FALSE(cast_local_ray(*shape, {-0.5f, 1, -0.5f}, {0, -1, 0}, 10, true));
    auto hit = cast_local_ray(*shape, {-1.5f, 1, -0.5f}, {0, -1, 0}, 10, true);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->toi, 1.0f);
}

TEST(PhysicsShape, HeightfieldRefusesBrokenOrUnfinishedData) {
    struct Case {
        const char* name;
        // Damages a terrain that is otherwise good, so each row tests one fault.
        std::function<void(FakeTerrain&)> setup;
        BakeError::Kind kind;
    };
    const Case cases[] = {
        {"no chunks", [](FakeTerrain& t) { t.chunks.clear(); }, BakeError::Kind::Empty},
        {"height map too short", [](FakeTerrain& t) { t.chunks[0].heights.pop_back(); }, BakeError::Kind::BadData},
        {"size below 3", [](FakeTerrain& t) { t.size = {2, 5}; }, BakeError::Kind::BadData},
        {"no height map", [](FakeTerrain& t) { t.chunks[0].heights_state = SourceDataState::Missing; },
         BakeError::Kind::BadData},
        {"height map loading", [](FakeTerrain& t) { t.chunks[0].heights_state = SourceDataState::Pending; },
         BakeError::Kind::Loading},
        {"mask too short",
         [](FakeTerrain& t) {
             t.holes = true;
             t.chunks[0].mask_state = SourceDataState::Loaded;
             // The chunk has 2 x 2 cells, so three bytes leave the last one without a value.
             t.chunks[0].mask.assign(3, 0);
         },
         BakeError::Kind::BadData},
    };
    for (const Case& c : cases) {
        FakeTerrain t;
        // Made before setup runs, so the chunk holds 25 heights even in the case that shrinks the
        // size to 2 x 5.
        t.chunks.push_back(t.make_chunk({0, 0}));
        c.setup(t);
        auto field = bake_heightfield(t);
        ASSERT_FALSE(field) << c.name;
        EXPECT_EQ(field.error().kind, c.kind) << c.name;
    }
}

}  // namespace
}  // namespace quarn
