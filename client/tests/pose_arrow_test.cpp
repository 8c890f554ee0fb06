// Debug pose arrows: shaft and head sizes, the colour on the standard
// shader, the deferred path, and nothing shared between arrows or pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "client/core/pose_arrow.hpp"
#include "engine/core/built_in_resources.hpp"
#include "engine/scene/base.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/mesh/surface.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/material/material.hpp"

namespace pose_arrow_test {

// Spawns pose arrows in a fresh scene and reads their geometry and materials back from the graph.
// extent_of() reduces a surface to its Y range and its widest distance from the Y axis, which the
// size test compares with the expected shaft and head. Extent starts inverted, y0 above y1, so
// that the first vertex sets both ends. The second test collects ids to show that two arrows share
// nothing.
struct Extent {
    float y0 = 1e9f, y1 = -1e9f, radius = 0.0f;
};

// Positions are read as stored in the surface, without the node's transform. A surface without
// vertices keeps the starting values of 1e9 and -1e9, which fail the checks.
Extent extent_of(const quarn::Surface& surface) {
    Extent e;
    auto data = surface.data->data();
    const quarn::VertexBuffer& vertices = data->vertex_buffer();
    for (std::uint32_t i = 0; i < vertices.vertex_count(); ++i) {
        const glm::vec3 p = vertices.read_3_f32(i, quarn::VertexAttributeUsage::Position).value();
        e.y0 = std::min(e.y0, p.y);
        e.y1 = std::max(e.y1, p.y);
        e.radius = std::max(e.radius, std::sqrt(p.x * p.x + p.z * p.z));
    }
    return e;
}

TEST(PoseArrow, ShaftAndHeadStandAlongYWithTheirSizes) {
    struct Case {
        float length, radius;
        float shaft, tip;
    };
    // The head is 0.18 long and comes out of the length: 1.7 - 0.18 = 1.52 of shaft. The shaft
    // never gets shorter than 0.05, so lengths 0.1 and -1.0 both end at 0.05 + 0.18 = 0.23.
    const Case cases[] = {{1.7f, 0.04f, 1.52f, 1.7f}, {0.1f, 0.05f, 0.05f, 0.23f}, {-1.0f, 0.03f, 0.05f, 0.23f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        quarn::Scene scene = quarn::Scene::create();
        const auto h = client::game_init::spawn_pose_arrow(scene.graph, quarn::Color{255, 220, 40, 255}, c.length,
                                                           c.radius);
        const quarn::Node& node = scene.graph[h];
        EXPECT_EQ(node.base().name().view(), "PoseArrow");
        const auto* mesh = node.cast<quarn::Mesh>();
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->render_path(), quarn::RenderPath::Deferred);
        ASSERT_EQ(mesh->surfaces().size(), 2u);
        const Extent shaft = extent_of(mesh->surfaces()[0]);
        const Extent head = extent_of(mesh->surfaces()[1]);
        EXPECT_NEAR(shaft.y0, 0.0f, 1e-6f);
        EXPECT_NEAR(shaft.y1, c.shaft, 1e-5f);
        EXPECT_NEAR(shaft.radius, c.radius, 1e-5f);
        // The head starts exactly where the shaft ends, without gap or overlap.
        EXPECT_NEAR(head.y0, c.shaft, 1e-5f);
        EXPECT_NEAR(head.y1, c.tip, 1e-5f);
        EXPECT_NEAR(head.radius, 2.2f * c.radius, 1e-5f);
        for (const quarn::Surface& s : mesh->surfaces()) {
            auto material = s.material->data();
            ASSERT_TRUE(material);
            EXPECT_EQ(material->shader().resource_uuid(), quarn::built_ins::standard_shader().resource_uuid());
            const quarn::MaterialValue* colour = material->property("properties", "diffuseColor");
            ASSERT_NE(colour, nullptr);
            EXPECT_EQ(*colour, quarn::MaterialValue(quarn::Color{255, 220, 40, 255}));
        }
    }
}

TEST(PoseArrow, TwoArrowsOfOneColourShareNoResourceOrId) {
    quarn::Scene scene = quarn::Scene::create();
    std::set<quarn::Uuid> ids;
    // Counts the ids inserted: one per node and two per surface, so 1 + 2 * 2 = 5 per arrow and 10
    // in all. A shared id would leave the set smaller than the count.
    std::size_t count = 0;
    for (int i = 0; i < 2; ++i) {
        // Both arrows get the same colour and sizes, so a resource reused for equal input would
        // show up as a repeated id.
        const auto h = client::game_init::spawn_pose_arrow(scene.graph, quarn::Color{70, 235, 90, 255}, 1.05f, 0.05f);
        const quarn::Node& node = scene.graph[h];
        ids.insert(node.base().instance_id().id);
        ++count;
        for (const quarn::Surface& s : node.cast<quarn::Mesh>()->surfaces()) {
            ids.insert(s.data->resource_uuid());
            ids.insert(s.material->resource_uuid());
            count += 2;
        }
    }
    EXPECT_EQ(ids.size(), count);
}

}  // namespace pose_arrow_test
