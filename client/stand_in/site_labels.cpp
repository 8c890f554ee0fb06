// Until the HUD's outline builder is connected: an outline is an empty node
// where the frame will be.
#include "client/map_load/site_labels.hpp"

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/transform.hpp"

namespace client::site_labels {

quarn::PoolHandle<quarn::Node> create_zone_outline(quarn::Graph& graph, const quarn::BoundingBox& box, quarn::Color) {
    const glm::vec3 at((box.min.x + box.max.x) / 2.0f, box.max.y + 0.03f, (box.min.z + box.max.z) / 2.0f);
    return quarn::PivotBuilder(quarn::BaseBuilder().with_name("plant_zone_outline").with_local_transform(
                                   quarn::TransformBuilder().with_local_position(at).build()))
        .build(graph);
}

}  // namespace client::site_labels
