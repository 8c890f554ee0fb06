/*
 * Asks single mesh nodes for their render data and inspects the bundles that land in the storage.
 * The fixture owns the graph, the storage and the cache of dynamic surfaces; its collect method
 * updates the global transforms, points a context at those members and calls the node. Storage and
 * cache fill up over several collects until the next frame is begun, which is how the tests tell
 * data of one frame from a static batch that lasts. The tests cover what keeps a mesh from being
 * drawn, skinning, dynamic streaming and static batches. Depth sorting and the transform of a
 * single vertex are tested without the fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/renderer/cache/dynamic_surface_cache.hpp"
#include "engine/renderer/render_collect.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/pivot.hpp"

namespace quarn {
namespace mesh_collect_test {

using U = VertexAttributeUsage;

// `count` static vertices along x, triangles over consecutive triples.
SurfaceResource strip(std::uint32_t count) {
    // Vertices left over after the last full triple belong to no triangle: 255 and 256 vertices
    // both give 85 triangles.
    std::vector<StaticVertex> v(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        v[i].position = glm::vec3(float(i), 0, 0);
        v[i].normal = glm::vec3(0, 1, 0);
        v[i].tangent = glm::vec4(1, 0, 0, 1);
    }
    std::vector<std::uint8_t> bytes(count * sizeof(StaticVertex));
    // An empty vector may return a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (count) std::memcpy(bytes.data(), v.data(), bytes.size());
    std::vector<TriangleDefinition> triangles;
    // The test adds to i instead of subtracting from count, because count - 2 would wrap around
    // for an unsigned count below 2.
    for (std::uint32_t i = 0; i + 2 < count; i += 3) triangles.push_back({{i, i + 1, i + 2}});
    return SurfaceResource::new_embedded(
        SurfaceData(*VertexBuffer::new_with_layout(static_vertex_layout(), count, std::move(bytes)),
                    TriangleBuffer(std::move(triangles))));
}

MaterialResource new_material() { return MaterialResource::new_embedded(MaterialAsset()); }

class MeshCollect : public ::testing::Test {
protected:
    // The root has to exist before collect is called, as that updates the transforms starting from
    // it.
    MeshCollect() { root_ = graph_.add_node(PivotBuilder(BaseBuilder().with_name("Root")).build_node()); }

    // A default handle is none, so without a parent the node stays where the builder put it.
    PoolHandle<Node> add(MeshBuilder builder, PoolHandle<Node> parent = {}) {
        const auto h = std::move(builder).build(graph_);
        if (parent.is_some()) graph_.link_nodes(h, parent);
        return h;
    }
    static MeshBuilder mesh_with(std::vector<Surface> surfaces, BaseBuilder base = BaseBuilder()) {
        return MeshBuilder(std::move(base)).with_surfaces(std::move(surfaces));
    }
    Mesh& mesh(PoolHandle<Node> h) { return *graph_[h].cast<Mesh>(); }

    // Returns the node's own verdict on whether its children are to be visited; it does not walk
    // to them itself. Repeated calls add to the same storage, so a test for a later frame must
    // call next_frame first.
    CollectFlow collect(PoolHandle<Node> h, std::string_view pass = "GBuffer") {
        // Changes to local transforms made since the last call reach the global ones here, so
        // tests need not update by hand after moving a node.
        graph_.update_global_transform_recursively(graph_.root());
        RenderCollectContext context;
        context.observer_info.view_matrix = view_;
        context.storage = &storage_;
        context.graph = &graph_;
        context.render_pass_name = pass;
        context.dynamic_surface_cache = &cache_;
        // Without a frustum the context gets a null pointer, and the mesh is then not culled by
        // position.
        context.frustum = frustum_ ? &*frustum_ : nullptr;
        context.render_mask = mask_;
        context.node = h.erased();
        return graph_[h]->collect_render_data(context);
    }
    // The next frame: a new storage, the dynamic surfaces emptied.
    void next_frame() {
        // Both are emptied together because bundles in the storage can refer to streamed surfaces
        // from the cache.
        storage_.clear();
        cache_.clear();
    }
    std::size_t vertices_in(const RenderDataBundle& b) { return b.data.data()->vertex_buffer().vertex_count(); }

    Graph graph_;
    PoolHandle<Node> root_;
    glm::mat4 view_{1.0f};
    // With no frustum and a full mask, neither gate holds anything back unless a test sets these.
    std::optional<ViewFrustum> frustum_;
    BitMask mask_ = BitMask::all();
    RenderDataBundleStorage storage_;
    DynamicSurfaceCache cache_;
};

// Each case changes one condition of a mesh that would otherwise give one bundle. The result is
// Continue even when nothing is pushed, since a mesh that is not drawn says nothing about its
// children.
TEST_F(MeshCollect, GatesPushNothingButTheChildrenAreStillVisited) {
    struct Case {
        std::string_view what;
        std::function<void(Mesh&)> setup;
        std::string_view pass;
        BitMask observer_mask;
        bool far_frustum;
        std::size_t bundles;
    };
    const Case cases[] = {
        {"drawn", [](Mesh&) {}, "GBuffer", BitMask::all(), false, 1},
        {"no shared mask bit", [](Mesh& m) { m.base.set_render_mask(BitMask{1}); }, "GBuffer", BitMask{2}, false, 0},
        {"hidden", [](Mesh& m) { m.base.set_global_visibility(false); }, "GBuffer", BitMask::all(), false, 0},
        {"disabled", [](Mesh& m) { m.base.set_global_enabled(false); }, "GBuffer", BitMask::all(), false, 0},
        {"outside the frustum", [](Mesh&) {}, "GBuffer", BitMask::all(), true, 0},
        {"outside the frustum, culling off", [](Mesh& m) { m.base.set_frustum_culling(false); }, "GBuffer",
         BitMask::all(), true, 1},
        {"shadow pass, no shadows", [](Mesh& m) { m.base.set_cast_shadows(false); }, "SpotShadow", BitMask::all(), false, 0},
        {"shadow pass, casting", [](Mesh&) {}, "PointShadow", BitMask::all(), false, 1},
        {"forward pass, no shadows", [](Mesh& m) { m.base.set_cast_shadows(false); }, "Forward", BitMask::all(), false, 1},
    };
    // The camera stands at z = 100 and looks away from the origin, and its far plane is 10 units
    // off, so a mesh at the origin lies outside.
    const glm::mat4 far_view = glm::lookAt(glm::vec3(0, 0, 100), glm::vec3(0, 0, 200), glm::vec3(0, 1, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        next_frame();
        const auto h = add(mesh_with({Surface(strip(3), new_material())}));
        // Settles the new node before the setup writes its global flags directly. Collect updates
        // once more, and the hidden and disabled cases need their flags to survive that.
        graph_.update_global_transform_recursively(graph_.root());
        c.setup(mesh(h));
        mask_ = c.observer_mask;
        frustum_ = c.far_frustum ? ViewFrustum::from_view_projection_matrix(
                                       glm::perspective(1.0f, 1.0f, 0.1f, 10.0f) * far_view)
                                 : std::nullopt;
        EXPECT_EQ(collect(h, c.pass), CollectFlow::Continue);
        EXPECT_EQ(storage_.bundles().size(), c.bundles);
        // Removed so that the next case starts with the root alone.
        graph_.remove_node(h);
    }
}

// Signed depth becomes an unsigned index by scaling with 1000 and adding INT64_MAX, so nearer and
// farther objects sort around the middle: 0.5 gives 500 above it and -0.5 gives 500 below.
TEST(MeshSortIndex, DepthTimesThousandAroundTheMiddle) {
    constexpr std::uint64_t middle = std::uint64_t(INT64_MAX);
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float z;
        std::uint64_t index;
    };
    // NaN counts as depth 0. Infinity saturates at INT64_MAX, and twice that is UINT64_MAX - 1.
    // Minus infinity would fall one below zero and is held at 0, as is -9.3e15, whose thousandfold
    // is beyond the signed range.
    const Case cases[] = {{0.5f, middle + 500},
                          {-0.5f, middle - 500},
                          {std::nanf(""), middle},
                          {inf, UINT64_MAX - 1},
                          {-inf, 0},
                          {-9.3e15f, 0}};
    for (const Case& c : cases) EXPECT_EQ(sort_index_from_depth(c.z), c.index) << c.z;
    ObserverInfo observer;
    // The view moves z = 1.5 to 0.5, which gives 500 above the middle; x and y play no part.
    observer.view_matrix = glm::translate(glm::mat4(1.0f), {0, 0, -1});
    EXPECT_EQ(observer_sort_index(observer, {3, 4, 1.5f}), middle + 500);
}

// Dynamic batching is requested here, yet the surface is pushed as instances, because skinned
// surfaces with blend shapes are not streamed.
TEST_F(MeshCollect, SkinnedSurfacesPassBoneMatricesAndWeightsThroughOneMaterialCopy) {
    const auto bone = graph_.add_node(PivotBuilder(BaseBuilder().with_local_transform(
                                                       TransformBuilder().with_local_position({0, 2, 0}).build()))
                                          .build_node());
    // The bone stands at y = 2 and its inverse bind pose takes away 1, so their product is a move
    // by 1.
    graph_[bone].base_mut().set_inv_bind_pose_transform(glm::translate(glm::mat4(1.0f), {0, -1, 0}));
    // No node has this handle. The bone list must still keep its length, with an identity matrix
    // in the missing bone's place, or the later indices would shift.
    const PoolHandle<Node> dead{999, 1};

    SurfaceResource data = strip(3);
    BlendShapesContainer shapes;
    shapes.blend_shape_storage = ResourceHandle<TextureAsset>::new_embedded(TextureAsset());
    data.data()->set_blend_shapes_container(shapes);
    const MaterialResource material = new_material();
    std::vector<BlendShape> weights{{0.0f, "a"}, {50.0f, "b"}, {100.0f, "c"}};
    const auto h = add(mesh_with({SurfaceBuilder(data).with_material(material).with_bones({bone, dead}).build()},
                                 BaseBuilder().with_local_transform(TransformBuilder().with_local_position({5, 0, 0}).build()))
                           .with_blend_shapes(weights)
                           .with_batching_mode(BatchingMode::Dynamic));
    // Collected twice without a new frame: if the material were copied anew each time, the two
    // instances would have different materials and end up in two bundles.
    collect(h);
    collect(h);
    ASSERT_EQ(storage_.bundles().size(), 1u);
    const RenderDataBundle& b = storage_.bundles()[0];
    ASSERT_EQ(b.instances.size(), 2u);
    const SurfaceInstanceData& i = b.instances[0];
    // The mesh itself stands at x = 5, but its transform is left out, because the bone matrices
    // already lead to world space.
    EXPECT_EQ(i.world_transform, glm::mat4(1.0f));
    ASSERT_EQ(i.bone_matrices.size(), 2u);
    EXPECT_EQ(i.bone_matrices[0], glm::translate(glm::mat4(1.0f), {0, 1, 0}));
    EXPECT_EQ(i.bone_matrices[1], glm::mat4(1.0f));
    // Weights are given in percent and passed as fractions, so 50 becomes 0.5.
    EXPECT_EQ(i.blend_shapes_weights, (std::vector<float>{0.0f, 0.5f, 1.0f}));
    EXPECT_EQ(i.node_handle, h.erased());
    // The texture reaches a copy of the material, the same copy every time.
    EXPECT_NE(b.material, material);
    EXPECT_EQ(b.material.data()->texture("blendShapesStorage"), shapes.blend_shape_storage);
    EXPECT_FALSE(material.data()->texture("blendShapesStorage"));
}

// Streaming copies vertices into a shared surface and moves them to world space on the way. It
// applies below 256 vertices and not to meshes with blend shapes; others keep their own surface
// and transform.
TEST_F(MeshCollect, DynamicStreamsSmallPlainSurfacesInWorldSpace) {
    struct Case {
        std::string_view what;
        std::uint32_t vertices;
        bool blend_shapes;
        bool streamed;
    };
    const Case cases[] = {
        {"255 vertices", 255, false, true},
        {"256 vertices", 256, false, false},
        {"blend shapes on the mesh", 3, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        next_frame();
        std::vector<BlendShape> shapes;
        // One default shape is enough; the surface data itself has no blend shape storage here.
        if (c.blend_shapes) shapes.push_back({});
        const auto h = add(mesh_with({Surface(strip(c.vertices), new_material())},
                                     BaseBuilder().with_local_transform(
                                         TransformBuilder().with_local_position({0, 0, 7}).build()))
                               .with_batching_mode(BatchingMode::Dynamic)
                               .with_blend_shapes(shapes));
        collect(h);
        ASSERT_EQ(storage_.bundles().size(), 1u);
        const RenderDataBundle& b = storage_.bundles()[0];
        ASSERT_EQ(b.instances.size(), 1u);
        // A streamed bundle refers to a surface other than the mesh's own.
        EXPECT_EQ(b.data != *mesh(h).surfaces()[0].data, c.streamed);
        // Streamed vertices already include the mesh's transform, so applying it again would move
        // them twice. The mesh stands at z = 7, so an identity matrix can only mean streaming.
        EXPECT_EQ(b.instances[0].world_transform == glm::mat4(1.0f), c.streamed);
        if (c.streamed) {
            auto data = b.data.data();
            EXPECT_EQ(data->vertex_buffer().vertex_count(), c.vertices);
            // Vertex 2 lies at x = 2 in the strip and gets z = 7 from the mesh.
            EXPECT_EQ(data->vertex_buffer().read_3_f32(2, U::Position).value(), glm::vec3(2, 0, 7));
        }
        graph_.remove_node(h);
    }
    // Two streamed meshes on one material share one surface; indices follow.
    next_frame();
    const MaterialResource shared = new_material();
    const auto a = add(mesh_with({Surface(strip(3), shared)}).with_batching_mode(BatchingMode::Dynamic));
    const auto b = add(mesh_with({Surface(strip(6), shared)}).with_batching_mode(BatchingMode::Dynamic));
    collect(a);
    collect(b);
    ASSERT_EQ(storage_.bundles().size(), 1u);
    auto data = storage_.bundles()[0].data.data();
    EXPECT_EQ(data->vertex_buffer().vertex_count(), 9u);
    // The second strip's last triangle is 3, 4, 5 on its own; the three vertices of the first mesh
    // before it turn that into 6, 7, 8.
    EXPECT_EQ(data->geometry_buffer().triangles().back(), (TriangleDefinition{{6, 7, 8}}));
}

// A static parent draws its descendants as merged surfaces. Materials are told apart by resource
// and not by content, so two equal but separate ones give two batches.
TEST_F(MeshCollect, StaticBatchBakesTheSubtreeOncePerLayoutAndMaterial) {
    struct Case {
        std::string_view what;
        bool same_material;
        std::size_t batches;
    };
    const Case cases[] = {{"one material resource", true, 1}, {"two equal material resources", false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        next_frame();
        const MaterialResource m1 = new_material(), m2 = c.same_material ? m1 : new_material();
        // The parent has a surface and a material of its own, so baking it by mistake would add a
        // batch and raise the vertex count from 6 to 9.
        const auto parent = add(mesh_with({Surface(strip(3), new_material())}).with_batching_mode(BatchingMode::Static));
        const auto left = add(mesh_with({Surface(strip(3), m1)}, BaseBuilder().with_local_transform(
                                                                    TransformBuilder().with_local_position({0, 10, 0}).build())),
                              parent);
        add(mesh_with({Surface(strip(3), m2)}), parent);
        // Skip keeps the children from being visited, as they would otherwise be drawn a second
        // time beside the batch.
        EXPECT_EQ(collect(parent), CollectFlow::Skip);
        ASSERT_EQ(storage_.bundles().size(), c.batches);
        std::size_t vertices = 0;
        for (const RenderDataBundle& b : storage_.bundles()) {
            vertices += vertices_in(b);
            EXPECT_EQ(b.instances[0].node_handle, parent.erased());
            // Never the parent's own surface.
            EXPECT_NE(b.data, *mesh(parent).surfaces()[0].data);
        }
        EXPECT_EQ(vertices, 6u);
        // Baked in world space once: moving a child later changes nothing.
        mesh(left).base.local_transform_mut().set_position({0, 50, 0});
        next_frame();
        // The child's global position is now at y = 50, because collect updates the transforms,
        // but the batch is used as it was baked.
        collect(parent);
        BoundingBox box;
        for (const RenderDataBundle& b : storage_.bundles()) {
            auto d = b.data.data();
            for (std::uint32_t i = 0; i < d->vertex_buffer().vertex_count(); ++i)
                box.add_point(d->vertex_buffer().read_3_f32(i, U::Position).value());
        }
        // The left child was at y = 10 when it was baked; a second bake would give 50 here.
        EXPECT_EQ(box.max.y, 10.0f);
        graph_.remove_node(parent);
    }
}

// A node that streams one triangle, as particles and sprites do.
class StreamingNode : public NodeImpl<StreamingNode> {
public:
    static constexpr std::string_view TYPE_NAME = "quarn_impl::scene::tests::StreamingNode";
    static Uuid type_uuid() { return Uuid::from_literal("0f5b2d8e-8a44-4a55-9a0d-6f3d8c0e1a11"); }
    void describe(Describer& d) { d.type(TYPE_NAME); }

    CollectFlow collect_render_data(RenderCollectContext& context) override {
        auto fill = [](VertexBufferRefMut& v, TriangleBufferRefMut& t) {
            // Taken before the vertices are added, so it is the index of the first new one.
            const std::uint32_t start = v.buffer().vertex_count();
            std::vector<std::uint8_t> bytes(3 * sizeof(StaticVertex));
            (void)v.extend_from_slice(bytes);
            // Indices count from the node's own first vertex; the push adds start to them, so the
            // triangle stays right behind other nodes' vertices.
            const TriangleDefinition tri[] = {{{0, 1, 2}}};
            t.push_triangles_with_offset(start, tri);
        };
        // Storage and cache come from the context and not from the node, so the caller decides
        // where the triangle ends up.
        context.storage->push_triangles(*context.dynamic_surface_cache, static_vertex_layout(), material,
                                        RenderPath::Forward, 0, base.self_handle().erased(), fill);
        return CollectFlow::Continue;
    }

    Base base;
    // Made once per node, so repeated pushes name the same material resource.
    MaterialResource material = MaterialResource::new_embedded(MaterialAsset());
};

// Follows one batch through its life: held back while a surface is pending, baked, reused in the
// next frame, dropped by a change of mode, and at last empty.
TEST_F(MeshCollect, StaticBatchWaitsForLoadingAndOutlivesTheFrame) {
    // The parent has no surface, so what the batch holds can only come from below it.
    const auto parent = add(MeshBuilder(BaseBuilder()).with_batching_mode(BatchingMode::Static));
    StreamingNode streaming;
    streaming.base = BaseBuilder().build_base();
    const auto streamer = graph_.add_node(Node::make(std::move(streaming)));
    graph_.link_nodes(streamer, parent);
    // Pending means that loading has begun and not ended, which is what holds the bake back.
    const SurfaceResource pending(UntypedResourceHandle::new_pending(Uuid::new_v4(), ResourceKind::external("a.surface"),
                                                                     SurfaceData::static_type_uuid()));
    const auto loading = add(mesh_with({Surface(pending, new_material())}), parent);

    // Nothing is baked while a surface below is loading, nor in a shadow pass.
    EXPECT_EQ(collect(parent), CollectFlow::Skip);
    EXPECT_TRUE(storage_.bundles().empty());
    graph_.remove_node(loading);
    EXPECT_EQ(collect(parent, "DirectionalShadow"), CollectFlow::Skip);
    EXPECT_TRUE(storage_.bundles().empty());
    // The default pass with the pending surface gone: the first collect that may bake.
    collect(parent);
    ASSERT_EQ(storage_.bundles().size(), 1u);

    // The streamed triangle belongs to the batch, not to the frame's cache.
    next_frame();
    collect(parent);
    ASSERT_EQ(storage_.bundles().size(), 1u);
    // The frame's cache was emptied in between, so these three vertices must be owned by the
    // batch.
    EXPECT_EQ(vertices_in(storage_.bundles()[0]), 3u);
    EXPECT_EQ(cache_.size(), 0u);

    // Dropping the batch makes it bake again from scratch.
    mesh(parent).set_batching_mode(BatchingMode::Static);
    // Setting the mode that is already in force keeps the batch.
    EXPECT_EQ(mesh(parent).batch_container().lock()->batches.size(), 1u);
    // A real change of mode drops the batches at once, without waiting for the next collect.
    mesh(parent).set_batching_mode(BatchingMode::Dynamic);
    EXPECT_TRUE(mesh(parent).batch_container().lock()->batches.empty());
    // An empty subtree pushes nothing.
    graph_.remove_node(streamer);
    // Static again, but with the streaming node gone there is nothing left to bake.
    mesh(parent).set_batching_mode(BatchingMode::Static);
    next_frame();
    EXPECT_EQ(collect(parent), CollectFlow::Skip);
    EXPECT_TRUE(storage_.bundles().empty());
}

TEST(MeshTransformVertex, MovesPointsAndDirectionsOfFourByteShapesOnly) {
    // Scales first and moves second: the point (1, 1, 1) becomes (2, 2, 2) and then (3, 4, 5).
    const glm::mat4 m = glm::scale(glm::translate(glm::mat4(1.0f), {1, 2, 3}), glm::vec3(2));
    StaticVertex v;
    v.position = {1, 1, 1};
    v.normal = {0, 1, 0};
    v.tangent = {1, 0, 0, -1};
    v.tex_coord = {0.5f, 0.5f};
    // A view of v itself, so the transform changes the vertex in place.
    auto bytes = std::as_writable_bytes(std::span(&v, 1));
    // A buffer with no vertices, made only to obtain the layout that the transform reads offsets
    // from.
    const auto layout = *VertexBuffer::new_with_layout(static_vertex_layout(), 0, {});
    transform_vertex(std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()), layout.layout(), m);
    EXPECT_EQ(v.position, glm::vec3(3, 4, 5));
    // Directions are scaled but not moved, and they are not brought back to unit length.
    EXPECT_EQ(v.normal, glm::vec3(0, 2, 0));
    // The fourth component is a sign and not part of the direction, so it must come through
    // unchanged.
    EXPECT_EQ(v.tangent, glm::vec4(2, 0, 0, -1));
    EXPECT_EQ(v.tex_coord, glm::vec2(0.5f));

    // A three-component tangent is left alone.
    const VertexAttributeDescriptor short_tangent[] = {{U::Position, VertexAttributeDataType::F32, 3, 0, 0, false},
                                                       {U::Tangent, VertexAttributeDataType::F32, 3, 0, 1, false}};
    // Three floats of position followed directly by three of tangent.
    float raw[] = {1, 1, 1, 1, 0, 0};
    const auto short_layout = *VertexBuffer::new_with_layout(short_tangent, 0, {});
    transform_vertex(std::span(reinterpret_cast<std::uint8_t*>(raw), sizeof raw), short_layout.layout(), m);
    EXPECT_EQ(raw[0], 3.0f);
    // A transformed tangent would read 2 here, while the position before it was moved as usual.
    EXPECT_EQ(raw[3], 1.0f);
    EXPECT_EQ(raw[4], 0.0f);
}

}  // namespace mesh_collect_test
}  // namespace quarn
