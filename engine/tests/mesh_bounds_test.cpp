/*
 * Builds a box mesh in a graph and checks its local box, its world box and how the local box
 * follows a change of surfaces. The world box is read only after the global transforms were
 * updated from the root, since that step carries the placement into it. The mesh is then given
 * other surfaces, and finally none.
 */
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/scene/mesh/surface_data.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/pivot.hpp"

namespace quarn::mesh_bounds_test {

TEST(MeshBounds, SurfacesGiveTheLocalBoxAndTheGlobalTransformCarriesIt) {
    Graph graph;
    graph.add_node(PivotBuilder(BaseBuilder().with_name("Root")).build_node());
    // Scaling by 2 turns the cube's x range of -0.5 to 0.5 into -1 to 1, and the move by 2 then
    // makes it 1 to 3.
    const Transform placed = TransformBuilder().with_local_position({2, 0, 0}).with_local_scale({2, 1, 1}).build();
    const auto mesh = MeshBuilder(BaseBuilder().with_name("Box").with_local_transform(placed))
                          .with_surfaces({Surface(SurfaceResource::new_embedded(SurfaceData::make_cube(glm::mat4(1.0f))),
                                                  MaterialResource::new_embedded(MaterialAsset()))})
                          .build(graph);
    graph.update_global_transform_recursively(graph.root());
    const Mesh& m = *graph[mesh].cast<Mesh>();
    EXPECT_EQ(BoundingBox::from_min_max(glm::vec3(-0.5f), glm::vec3(0.5f)), m.local_bounding_box());
    // Holds after the read above; the box is not left marked stale.
    EXPECT_FALSE(m.local_bounding_box_dirty());
    EXPECT_EQ(BoundingBox::from_min_max({1, -0.5f, -0.5f}, {3, 0.5f, 0.5f}), graph[mesh]->world_bounding_box());

    // New surfaces mark the box stale; a surface not loaded adds nothing.
    graph[mesh].cast<Mesh>()->surfaces_mut() = {
        Surface(SurfaceResource(UntypedResourceHandle::new_unloaded(Uuid::new_v4(), ResourceKind::external("a.surface"),
                                                                    SurfaceData::static_type_uuid())),
                MaterialResource::new_embedded(MaterialAsset())),
        Surface(SurfaceResource::new_embedded(SurfaceData::make_cube(glm::scale(glm::mat4(1.0f), {4, 4, 4}))),
                MaterialResource::new_embedded(MaterialAsset()))};
    // The cube scaled by 4 reaches from -2 to 2, and no transform update is needed for the local
    // box.
    EXPECT_EQ(BoundingBox::from_min_max(glm::vec3(-2), glm::vec3(2)), m.local_bounding_box());
    graph[mesh].cast<Mesh>()->surfaces_mut().clear();
    EXPECT_TRUE(m.local_bounding_box().is_empty());
}

}  // namespace quarn::mesh_bounds_test
