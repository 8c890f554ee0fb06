/*
 * Checks how a ray finds a character, from the coarse tests around a rig, through the pass over
 * its mesh triangles, to the choice of body zone and the queries over a whole map of players. Most
 * tests build a small scene, change local transforms, refresh the graph and only then cast,
 * comparing the distance or zone with one worked out by hand. The larger ones pose a rig at random
 * and compare with nearest_triangle and skinned_triangles, a slow double-precision reference. The
 * lag compensation tests record a pose, move the rig elsewhere, ask the pre-test about the
 * recorded pose, then restore it and run the real cast.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "game/character/hitbox.hpp"
#include "game/tests/soldier_fixture.hpp"

namespace character_hitbox_test {

using game::PlayerId;
using game::character::CharacterInstance;
using game::character::CharacterMap;
using game::character::Hitbox;
using game::character::MeshScope;
using game::character::NodeHandle;
using game::character::RigHit;
namespace hitbox = game::character::hitbox;
using soldier_fixture::Soldier;

TEST(CharacterHitbox, PrimitivesFollowTheBoneTable) {
    Soldier s;
    ASSERT_EQ(18u, s.rig.hit_primitives.size());
    // Primitive i is expected to come from table row i, so one index walks both and a reordering
    // on either side fails here. The failing index is printed with the mismatch.
    for (std::size_t i = 0; i < hitbox::kHitBones.size(); ++i) {
        const auto* sphere = std::get_if<game::character::HitSphere>(&s.rig.hit_primitives[i]);
        ASSERT_NE(nullptr, sphere);
        EXPECT_EQ(s.bone(hitbox::kHitBones[i].name), sphere->bone) << i;
        EXPECT_EQ(hitbox::kHitBones[i].hitbox, sphere->hitbox) << i;
        // With radius zero a primitive is just the point where its bone stands, so no bone gets a
        // head start over another through its size.
        EXPECT_EQ(0.0f, sphere->radius);
    }
}

// One ray and the answer expected for it. The origin is used as it stands, since the tables are
// run with the capsule's root at the world origin.
struct BroadCase {
    const char* what;
    glm::vec3 origin;
    glm::vec3 direction;
    bool crosses;
};

// The side cases bracket the radius: a ray 1.1 m from the axis crosses and one at 1.3 m does not.
// The height cases do the same for the top, where a start at 2.5 m is inside and a level ray at
// 3.5 m passes over. Direction matters too, as a ray pointing away from outside must fail although
// its line runs through the capsule.
TEST(CharacterHitbox, BroadCapsuleAroundTheVerticalAxis) {
    const BroadCase cases[] = {
        {"through the middle", {0, 1, -5}, {0, 0, 1}, true},
        {"1.3 m beside the axis", {1.3f, 1, -5}, {0, 0, 1}, false},
        {"1.1 m beside the axis", {1.1f, 1, -5}, {0, 0, 1}, true},
        {"pointing away", {0, 1, -5}, {0, 0, -1}, false},
        {"straight down onto the top sphere", {0, 10, 0}, {0, -1, 0}, true},
        {"straight up from below", {0, -10, 0}, {0, 1, 0}, true},
        {"straight down beside it", {1.3f, 10, 0}, {0, -1, 0}, false},
        {"over the top", {0, 3.5f, -5}, {0, 0, 1}, false},
        {"inside, between the end spheres, leaving", {0.3f, 1, -0.9f}, {0, 0, -1}, true},
        {"inside an end sphere", {0, 2.5f, 0}, {1, 0, 0}, true},
    };
    for (const BroadCase& c : cases)
        EXPECT_EQ(c.crosses, hitbox::crosses_broad_capsule(glm::vec3(0.0f), c.origin, c.direction)) << c.what;
    // The ray that went through the middle above now has the root 5 m to its side, which shows
    // that the capsule is placed at the given root and not at the world origin.
    EXPECT_FALSE(hitbox::crosses_broad_capsule({5, 0, 0}, {0, 1, -5}, {0, 0, 1}));
}

TEST(CharacterHitbox, TheCheapReachTestTakesEveryRayTheBroadCapsuleTakes) {
    // Rays grazing the capsule's side and end caps from all round, a root
    // off the origin: wherever the capsule says yes, so must the cheap test.
    const glm::vec3 root{2.0f, 0.5f, -3.0f};
    int grazing = 0;
    // The sweep goes from a side distance that the capsule takes to one it refuses, in steps of a
    // centimetre, so the samples lie close to the boundary where two differently computed tests
    // are most likely to disagree.
    for (float side = 1.1f; side <= 1.3f; side += 0.01f)
        for (float height = -1.6f; height <= 3.6f; height += 0.1f)
            for (int turn = 0; turn < 8; ++turn)
                for (const float tilt : {-0.6f, -0.1f, 0.0f, 0.1f, 0.6f}) {
                    // An eighth of a full turn per step, so the eight turns go once round the
                    // vertical axis.
                    const float a = static_cast<float>(turn) * 0.785398f;
                    const glm::vec3 across{std::cos(a), 0.0f, std::sin(a)};
                    const glm::vec3 beside{-across.z, 0.0f, across.x};
                    const glm::vec3 d = glm::normalize(across + glm::vec3(0.0f, tilt, 0.0f));
                    // The ray is built backwards from the point it should pass. `beside` is at
                    // right angles to both `across` and the vertical, so tilting the ray leaves it
                    // exactly `side` metres from the axis. At turn 0, side 1.1 and height 1, it
                    // passes root + (0, 1, 1.1) after travelling 6 m.
                    const glm::vec3 o = root + beside * side + glm::vec3(0.0f, height, 0.0f) - d * 6.0f;
                    // The rule holds in one direction only: the cheap test may let through a ray
                    // that the capsule refuses, but a ray it wrongly drops would be a lost hit.
                    if (!hitbox::crosses_broad_capsule(root, o, d)) continue;
                    ++grazing;
                    EXPECT_TRUE(hitbox::may_cross_broad_capsule(root, o, d))
                        << "side " << side << " height " << height << " turn " << turn << " tilt " << tilt;
                }
    // Without this the loop could pass by skipping every ray, for instance after a change to the
    // capsule's size.
    EXPECT_GT(grazing, 0);

    // It still turns away what passes well clear.
    const BroadCase clear[] = {
        {"1.5 m beside the axis", {1.5f, 1, -5}, {0, 0, 1}, false},
        {"pointing away", {0, 1, -5}, {0, 0, -1}, false},
        {"well over the top", {0, 5.0f, -5}, {0, 0, 1}, false},
        {"through the middle", {0, 1, -5}, {0, 0, 1}, true},
        {"starting inside", {0.3f, 1, 0}, {0, 0, -1}, true},
    };
    // Here the answers must match in both directions, so a cheap test that simply says yes to
    // everything fails on the first three rows.
    for (const BroadCase& c : clear)
        EXPECT_EQ(c.crosses, hitbox::may_cross_broad_capsule(glm::vec3(0.0f), c.origin, c.direction)) << c.what;
}

TEST(CharacterHitbox, ARayBesideTheBroadCapsuleNeverReachesTheMeshes) {
    Soldier s;
    // A box far out of the capsule would be hit if the mesh pass ran.
    const NodeHandle box = soldier_fixture::add_box(s.graph(), s.rig.root, {1.3f, 1.0f, 0.0f}, glm::vec3(0.2f));
    soldier_fixture::refresh(s.graph());
    EXPECT_EQ(std::nullopt, s.rig.raycast_hitboxes(s.graph(), {1.3f, 1.0f, -5.0f}, {0, 0, 1}, 100.0f));

    // Moved to x = 1.0 the box is within the capsule's reach. Its front face is at z = -0.1, so a
    // ray from z = -5 meets it after 4.9 m. This also proves that the box can be hit at all, which
    // gives the miss before it its meaning.
    s.graph()[box].base_mut().local_transform_mut().set_position({1.0f, 1.0f, 0.0f});
    soldier_fixture::refresh(s.graph());
    const auto hit = s.rig.raycast_hitboxes(s.graph(), {1.0f, 1.0f, -5.0f}, {0, 0, 1}, 100.0f);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(4.9f, hit->distance, 1e-4f);
}

// A ray and the zone it should report. The origin is relative to the soldier's root, and the test
// adds the soldier's position before casting.
struct ZoneCase {
    const char* what;
    glm::vec3 origin;
    glm::vec3 direction;
    Hitbox zone;
};

TEST(CharacterHitbox, TheNearestBoneNamesTheZone) {
    // The soldier stands away from the world origin, so bone positions taken without the root's
    // transform would give wrong zones.
    Soldier s({2.0f, 0.0f, 3.0f});
    const glm::vec3 at(2.0f, 0.0f, 3.0f);
    const ZoneCase cases[] = {
        {"down through the head", {0, 6, 0}, {0, -1, 0}, Hitbox::Head},
        {"face", {0, 1.7f, -5}, {0, 0, 1}, Hitbox::Head},
        {"right hand", {-0.8f, 1.44f, -5}, {0, 0, 1}, Hitbox::RightArm},
        {"left hand", {0.8f, 1.44f, -5}, {0, 0, 1}, Hitbox::LeftArm},
        {"left thigh", {0.1f, 0.8f, -5}, {0, 0, 1}, Hitbox::UpperLeg},
        {"right shin", {-0.1f, 0.3f, -5}, {0, 0, 1}, Hitbox::LowerLeg},
        {"hips", {0, 0.95f, -5}, {0, 0, 1}, Hitbox::Stomach},
        {"chest", {0, 1.3f, -5}, {0, 0, 1}, Hitbox::Chest},
    };
    for (const ZoneCase& c : cases) {
        const auto hit = s.rig.raycast_hitboxes(s.graph(), at + c.origin, c.direction, 100.0f);
        ASSERT_TRUE(hit) << c.what;
        EXPECT_EQ(c.zone, hit->hitbox) << c.what;
        // The rays start about 5 m in front of the body or 6 m above the ground, so a real surface
        // hit lies beyond 3 m. A shorter distance would mean that something other than the body's
        // surface was measured.
        EXPECT_GT(hit->distance, 3.0f) << c.what;
    }
    const auto head = s.rig.raycast_hitboxes(s.graph(), at + glm::vec3(0, 6, 0), {0, -1, 0}, 100.0f);
    ASSERT_TRUE(head);
    // From 6 m up, the top of the head at about 1.8 m is 4.2 m away. The tolerance leaves room for
    // the shape of the head mesh.
    EXPECT_NEAR(6.0f - 1.8f, head->distance, 0.15f);
}

TEST(CharacterHitbox, RigsWithoutHitBonesReportChestAndStaleRootsNothing) {
    // The zone is decided after the meshes are hit, so a rig that offers no hit bones still
    // reports a hit at head height, with Chest as the fallback.
    Soldier s(glm::vec3(0.0f), false);
    const auto hit = s.rig.raycast_hitboxes(s.graph(), {0, 1.7f, -5}, {0, 0, 1}, 100.0f);
    ASSERT_TRUE(hit);
    EXPECT_EQ(Hitbox::Chest, hit->hitbox);

    // The one primitive names a node that the graph does not hold, and it claims Head. It has to
    // be ignored, not placed at some default position, or the answer would become Head.
    s.rig.hit_primitives = {game::character::HitSphere{NodeHandle(9999, 1), 0.0f, Hitbox::Head}};
    EXPECT_EQ(Hitbox::Chest, s.rig.raycast_hitboxes(s.graph(), {0, 1.7f, -5}, {0, 0, 1}, 100.0f)->hitbox);

    CharacterInstance gone = s.rig;
    // A root that cannot be resolved leaves nothing to test against, so the result is empty. The
    // primitives do not matter in this case.
    gone.root = NodeHandle(9999, 1);
    EXPECT_EQ(std::nullopt, gone.raycast_hitboxes(s.graph(), {0, 1.7f, -5}, {0, 0, 1}, 100.0f));
}

// A bare rig with one unit box gives exact distances, which a soldier's mesh could not. The upper
// limit is exclusive because a hit at exactly the limit is refused, and the lower one because a
// hit at distance zero is.
TEST(CharacterHitbox, DistanceLimitsAreExclusiveAtBothEnds) {
    quarn::Scene scene = quarn::Scene::create();
    CharacterInstance rig;
    rig.root = quarn::PivotBuilder(quarn::BaseBuilder().with_name("Rig")).build(scene.graph);
    // Faces at z = -0.5 and z = 0.5.
    soldier_fixture::add_box(scene.graph, rig.root, {0, 1, 0}, glm::vec3(1.0f));
    soldier_fixture::refresh(scene.graph);

    // From z = -2.5 to the front face at z = -0.5 is exactly 2 m, so a limit of 2.0 refuses the
    // hit and 2.0001 accepts it.
    EXPECT_EQ(std::nullopt, rig.raycast_hitboxes(scene.graph, {0, 1, -2.5f}, {0, 0, 1}, 2.0f));
    const auto just_past = rig.raycast_hitboxes(scene.graph, {0, 1, -2.5f}, {0, 0, 1}, 2.0001f);
    ASSERT_TRUE(just_past);
    EXPECT_FLOAT_EQ(2.0f, just_past->distance);
    // Starting on the front face: that face is at t = 0, the back face counts.
    const auto from_face = rig.raycast_hitboxes(scene.graph, {0, 1, -0.5f}, {0, 0, 1}, 10.0f);
    ASSERT_TRUE(from_face);
    EXPECT_FLOAT_EQ(1.0f, from_face->distance);
}

// Guards against results carried over from an earlier cast. The box moves away and back, then
// keeps its place while its vertices change, so an answer remembered by transform alone would be
// out of date in the last step.
TEST(CharacterHitbox, TheMeshPassSeesWhereTheMeshIsNowAndWhatItHoldsNow) {
    quarn::Scene scene = quarn::Scene::create();
    CharacterInstance rig;
    rig.root = quarn::PivotBuilder(quarn::BaseBuilder().with_name("Rig")).build(scene.graph);
    const NodeHandle box = soldier_fixture::add_box(scene.graph, rig.root, {0, 1, 0}, glm::vec3(1.0f));
    // Refreshing inside the helper makes each measurement follow the latest change. A miss becomes
    // -1, which no hit can return, so it shows up as a plain mismatch and not as access to an
    // empty optional.
    auto distance = [&] {
        soldier_fixture::refresh(scene.graph);
        const auto hit = rig.raycast_hitboxes(scene.graph, {0, 1, -5}, {0, 0, 1}, 100.0f);
        return hit ? hit->distance : -1.0f;
    };
    auto place = [&](glm::vec3 at) { scene.graph[box].base_mut().local_transform_mut().set_position(at); };

    // The unit box has its front face half a metre before its centre, so from z = -5 the distance
    // is 4.5. With the centre moved to z = 1 it becomes 5.5.
    EXPECT_FLOAT_EQ(4.5f, distance());
    place({0, 1, 1});
    EXPECT_FLOAT_EQ(5.5f, distance()) << "moved";
    place({0, 1, 0});
    EXPECT_FLOAT_EQ(4.5f, distance()) << "moved back";

    // The same buffer rewritten in place, the box where it was: twice the
    // size.
    {
        const auto data = (*scene.graph[box].cast<quarn::Mesh>()->surfaces()[0].data).data();
        ASSERT_TRUE(data);
        // Both the surface data and this writer end with the block, so the edit is finished before
        // distance() casts again.
        auto vertices = data->modify_vertex_buffer();
        for (std::uint32_t v = 0; v < vertices.buffer().vertex_count(); ++v) {
            const auto p = vertices.buffer().read_3_f32(v, quarn::VertexAttributeUsage::Position);
            ASSERT_TRUE(p);
            ASSERT_TRUE(vertices.write_3_f32(v, quarn::VertexAttributeUsage::Position, *p * 2.0f));
        }
    }
    // Doubling the positions moves the front face from z = -0.5 to z = -1, so the distance falls
    // from 4.5 to 4.0 although the node's transform is unchanged.
    EXPECT_FLOAT_EQ(4.0f, distance()) << "rewritten";
}

// The nearest triangle a ray meets, by a plain test of every triangle in
// double precision; `det` tells how squarely the ray meets it.
std::optional<double> nearest_triangle(const std::vector<glm::dvec3>& corners,
                                       const std::vector<quarn::TriangleDefinition>& triangles, glm::dvec3 o,
                                       glm::dvec3 d, double* det_out = nullptr) {
    std::optional<double> best;
    for (const auto& tri : triangles) {
        // This is the Möller-Trumbore intersection. With a at the origin, e1 = (1,0,0), e2 =
        // (0,1,0) and a ray from (0.25, 0.25, -2) along +z, det is -1, u and w are both 0.25 and t
        // is 2.
        const glm::dvec3 a = corners[tri[0]], e1 = corners[tri[1]] - a, e2 = corners[tri[2]] - a;
        const glm::dvec3 p = glm::cross(d, e2);
        const double det = glm::dot(e1, p);
        // For a unit direction |det| is twice the triangle's area times the cosine of the angle to
        // its normal. It vanishes for a ray within the triangle's plane and for a triangle with no
        // area, and dividing by it would then be meaningless.
        if (std::abs(det) < 1e-12) continue;
        const glm::dvec3 s = o - a;
        const double u = glm::dot(s, p) / det;
        const glm::dvec3 q = glm::cross(s, e1);
        const double w = glm::dot(d, q) / det;
        const double t = glm::dot(e2, q) / det;
        // u and w are the weights of the second and third corners, so points on an edge still
        // count. Dividing by the signed det makes both faces count. t = 0 is refused, in line with
        // the exclusive lower limit of the pass under test.
        if (u < 0.0 || w < 0.0 || u + w > 1.0 || t <= 0.0) continue;
        // On equal distances the first triangle stays, and det_out goes with the triangle that was
        // kept.
        if (best && !(t < *best)) continue;
        best = t;
        if (det_out) *det_out = std::abs(det);
    }
    return best;
}

// A mesh of many triangles, shot from all around at each triangle's centre
// and next to its edges: the pass finds the nearest triangle the ray meets, as
// a plain test of every triangle in double precision does.
TEST(CharacterHitbox, TheMeshPassFindsTheNearestOfManyTriangles) {
    quarn::Scene scene = quarn::Scene::create();
    CharacterInstance rig;
    rig.root = quarn::PivotBuilder(quarn::BaseBuilder().with_name("Rig")).build(scene.graph);
    const glm::vec3 centre{0.0f, 1.0f, 0.0f};
    quarn::SurfaceResource data = quarn::SurfaceResource::new_embedded(
        quarn::SurfaceData::make_sphere(24, 24, 0.5f, glm::mat4(1.0f)));
    const NodeHandle ball = quarn::MeshBuilder(quarn::BaseBuilder().with_name("Ball"))
                                .with_surfaces({quarn::Surface(std::move(data), quarn::MaterialResource())})
                                .build(scene.graph);
    scene.graph[ball].base_mut().local_transform_mut().set_position(centre);
    scene.graph.link_nodes(ball, rig.root);
    soldier_fixture::refresh(scene.graph);

    std::vector<glm::dvec3> corners;
    std::vector<quarn::TriangleDefinition> triangles;
    {
        // The ball is only moved and neither turned nor scaled, so adding `centre` to each vertex
        // gives its world position for the reference.
        const auto surface = (*scene.graph[ball].cast<quarn::Mesh>()->surfaces()[0].data).data();
        ASSERT_TRUE(surface);
        for (std::uint32_t v = 0; v < surface->vertex_buffer().vertex_count(); ++v)
            corners.push_back(glm::dvec3(
                *surface->vertex_buffer().read_3_f32(v, quarn::VertexAttributeUsage::Position) + centre));
        const auto list = surface->geometry_buffer().triangles();
        triangles.assign(list.begin(), list.end());
    }
    // A coarse or empty mesh would make the comparison worthless, since finding the right triangle
    // among many is what is being tested.
    ASSERT_GT(triangles.size(), 200u);

    const auto nearest = [&](glm::dvec3 o, glm::dvec3 d) { return nearest_triangle(corners, triangles, o, d); };
    // Each triangle's centre and a point near one of its edges.
    std::vector<glm::dvec3> aims;
    for (const auto& tri : triangles) {
        aims.push_back((corners[tri[0]] + corners[tri[1]] + corners[tri[2]]) / 3.0);
        // The weights add up to 1, so the point is in the triangle's plane, and the small third
        // weight puts it just inside the edge between the first two corners. Errors in edge
        // handling show up here.
        aims.push_back(0.48 * corners[tri[0]] + 0.48 * corners[tri[1]] + 0.04 * corners[tri[2]]);
    }
    for (std::size_t i = 0; i < aims.size(); ++i) {
        const double angle = 0.37 * double(i);
        // The start circles the ball at 3 m while rising and falling by up to 0.8 m, so it stays
        // well outside the radius of 0.5 m and the directions vary from one aim to the next.
        const glm::dvec3 o = glm::dvec3(centre) + glm::dvec3(3.0 * std::cos(angle), 0.8 * std::sin(1.3 * angle),
                                                             3.0 * std::sin(angle));
        // The aimed triangle may be on the far side of the ball. The ray then meets a nearer one
        // first, which is why the distance is compared with the reference and not with the
        // distance to the aim.
        const glm::dvec3 d = glm::normalize(aims[i] - o);
        const auto expected = nearest(o, d);
        const auto hit = rig.raycast_hitboxes(scene.graph, game::WorldPos(glm::vec3(o)), game::WorldVec(glm::vec3(d)),
                                              100.0f);
        ASSERT_TRUE(expected) << i;
        ASSERT_TRUE(hit) << i;
        EXPECT_NEAR(*expected, hit->distance, 1e-4) << i;
    }
}

// Every triangle of the rig skinned in double precision from its bones as
// they stand now (the rigid weapon by its node's transform).
void skinned_triangles(const quarn::Graph& graph, NodeHandle root, std::vector<glm::dvec3>& corners,
                       std::vector<quarn::TriangleDefinition>& triangles) {
    // The global transforms must be up to date before this is called. A failed assertion in here
    // ends only this helper, so callers also check that they got enough triangles or corners.
    corners.clear();
    triangles.clear();
    std::vector<NodeHandle> stack{root};
    while (!stack.empty()) {
        const NodeHandle h = stack.back();
        stack.pop_back();
        const quarn::Node& node = graph[h];
        // Children are queued before the node is checked for a mesh, so meshes below plain pivots
        // and bones are reached as well.
        stack.insert(stack.end(), node.base().children().begin(), node.base().children().end());
        const quarn::Mesh* mesh = node.cast<quarn::Mesh>();
        if (!mesh) continue;
        for (const quarn::Surface& surface : mesh->surfaces()) {
            const auto data = (*surface.data).data();
            ASSERT_TRUE(data);
            const quarn::VertexBuffer& vb = data->vertex_buffer();
            const std::vector<NodeHandle>& bones = *surface.bones;
            const quarn::VertexAttribute* indices = vb.attribute(quarn::VertexAttributeUsage::BoneIndices);
            // Surfaces number their vertices from zero, but all of them go into one list. If 100
            // corners are already stored, the surface's triangle (0, 1, 2) becomes (100, 101,
            // 102).
            const auto first = static_cast<std::uint32_t>(corners.size());
            for (std::uint32_t v = 0; v < vb.vertex_count(); ++v) {
                const glm::dvec4 p(glm::dvec3(*vb.read_3_f32(v, quarn::VertexAttributeUsage::Position)), 1.0);
                // A surface without bones follows its own node, whereas a skinned one takes its
                // place from its bones alone and the mesh node's transform is left out.
                if (bones.empty()) {
                    corners.push_back(glm::dvec3(glm::dmat4(mesh->base.global_transform()) * p));
                    continue;
                }
                ASSERT_TRUE(indices);
                ASSERT_EQ(quarn::VertexAttributeDataType::U8, indices->data_type);
                // The bone indices are read as raw bytes, at the vertex's start plus the
                // attribute's offset. This is valid only because the attribute was just checked to
                // hold U8 values.
                const std::uint8_t* at = vb.raw_data().data() + v * vb.vertex_size() + indices->offset;
                const glm::vec4 w = *vb.read_4_f32(v, quarn::VertexAttributeUsage::BoneWeight);
                glm::dvec3 sum(0.0);
                for (int i = 0; i < 4; ++i) {
                    // Influences without weight, or with an index beyond the surface's bone list,
                    // add nothing. The remaining weights are not scaled up to make up for them.
                    if (!(w[i] > 0.0f) || at[i] >= bones.size()) continue;
                    const quarn::Base& bone = graph[bones[at[i]]].base();
                    // Read from right to left: the inverse bind transform takes the vertex from
                    // the bind pose into the bone's space, and the bone's global transform puts it
                    // where the bone is now. The weighted results are summed.
                    sum += double(w[i]) *
                           glm::dvec3(glm::dmat4(bone.global_transform()) * glm::dmat4(bone.inv_bind_pose_transform()) * p);
                }
                corners.push_back(sum);
            }
            for (const auto& tri : data->geometry_buffer().triangles())
                triangles.push_back({tri[0] + first, tri[1] + first, tri[2] + first});
        }
    }
}

// The soldier bent into random poses, shot from all around at points of
// its skinned triangles: the pass finds the nearest one as a plain skin and
// test of every triangle does. Poses come back (the pass keeps what it
// worked out for a pose), and each pose is shot at twice over.
TEST(CharacterHitbox, APosedRigIsHitWhereItsSkinnedTrianglesAre) {
    Soldier s;
    quarn::Graph& g = s.graph();
    std::vector<NodeHandle> bones;
    {
        std::vector<NodeHandle> stack{s.rig.root};
        while (!stack.empty()) {
            const NodeHandle h = stack.back();
            stack.pop_back();
            stack.insert(stack.end(), g[h].base().children().begin(), g[h].base().children().end());
            if (const quarn::Mesh* mesh = g[h].cast<quarn::Mesh>())
                for (const quarn::Surface& surface : mesh->surfaces())
                    for (const NodeHandle bone : *surface.bones)
                        if (std::find(bones.begin(), bones.end(), bone) == bones.end()) bones.push_back(bone);
        }
    }
    ASSERT_GT(bones.size(), 10u);
    std::vector<glm::quat> rest;
    // Poses are built from these saved rotations and not from the current ones. Otherwise bends
    // would pile up, and a seed used twice would not bring the same pose back.
    for (const NodeHandle bone : bones) rest.push_back(*g[bone].base().local_transform().rotation());

    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const auto pose = [&](unsigned seed) {
        // The generator is local and seeded per call, so a pose depends on its seed alone and not
        // on how many shots were drawn before it.
        std::mt19937 r(seed);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (std::size_t i = 0; i < bones.size(); ++i) {
            // The small offset along z keeps a draw of exactly zero from being normalised, which
            // would give an axis of NaNs.
            const glm::vec3 axis = glm::normalize(glm::vec3(u(r), u(r), u(r)) + glm::vec3(0.0f, 0.0f, 1e-3f));
            g[bones[i]].base_mut().local_transform_mut().set_rotation(rest[i] * glm::angleAxis(0.7f * u(r), axis));
        }
        g[s.rig.root].base_mut().local_transform_mut().set_position({u(r), 0.0f, u(r)});
        soldier_fixture::refresh(g);
    };

    std::vector<glm::dvec3> corners;
    std::vector<quarn::TriangleDefinition> triangles;
    // Seeds 1 and 2 return after other poses have come between, so a result kept for the wrong
    // pose would show as a wrong distance.
    for (const unsigned seed : {1u, 2u, 1u, 3u, 2u}) {
        pose(seed);
        skinned_triangles(g, s.rig.root, corners, triangles);
        ASSERT_GT(triangles.size(), 100u);
        const glm::dvec3 centre = glm::dvec3(g[s.rig.root].base().global_position()) + glm::dvec3(0.0, 1.0, 0.0);
        for (int shot = 0; shot < 120; ++shot) {
            const auto& tri = triangles[std::size_t(random()) % triangles.size()];
            // b is limited to what a leaves over, so the point stays inside the triangle. With a =
            // 0.6 and a middle draw, b is 0.4 * 0.5 = 0.2 and the first corner keeps the remaining
            // 0.2.
            const float a = 0.5f + 0.5f * unit(random), b = (1.0f - a) * (0.5f + 0.5f * unit(random));
            const glm::dvec3 aim = corners[tri[0]] + double(a) * (corners[tri[1]] - corners[tri[0]]) +
                                   double(b) * (corners[tri[2]] - corners[tri[0]]);
            const glm::dvec3 o = centre + 3.0 * glm::normalize(glm::dvec3(unit(random), 0.6 * unit(random), unit(random)));
            const glm::dvec3 d = glm::normalize(aim - o);
            double det = 0.0;
            const auto expected = nearest_triangle(corners, triangles, o, d, &det);
            // A ray grazing the triangle it meets first: single precision
            // declines it, as the pass is built to.
            if (det < 1e-6) continue;
            const auto hit = s.rig.raycast_hitboxes(g, game::WorldPos(glm::vec3(o)), game::WorldVec(glm::vec3(d)), 100.0f);
            ASSERT_TRUE(expected) << "pose " << seed << " shot " << shot;
            ASSERT_TRUE(hit) << "pose " << seed << " shot " << shot;
            EXPECT_NEAR(*expected, hit->distance, 1e-3) << "pose " << seed << " shot " << shot;
        }
    }
}

// A recorded pose: the rig's local transforms in enumeration order, as the
// server captures them.
std::vector<game::character::PoseBoneSample> record_pose(const quarn::Graph& g, const CharacterInstance& rig) {
    std::vector<game::character::PoseBoneSample> out;
    // Sample i belongs to pose_bones[i], and apply_pose depends on that order. Only position and
    // rotation are taken, so scale is not part of a pose.
    for (const NodeHandle bone : rig.pose_bones) {
        const quarn::Transform& t = g[bone].base().local_transform();
        out.push_back({*t.position(), *t.rotation()});
    }
    return out;
}

// As the server poses a rig for lag compensation.
void apply_pose(quarn::Graph& g, const CharacterInstance& rig, glm::vec3 position, float yaw,
                const std::vector<game::character::PoseBoneSample>& pose) {
    rig.update_transform(g, game::WorldPos(position), yaw);
    // An empty pose leaves the bones as they are and moves only the root, which the test below
    // uses to place a bent rig. If the lengths differ, the extra bones or samples are left out.
    for (std::size_t i = 0; i < pose.size() && i < rig.pose_bones.size(); ++i) {
        g[rig.pose_bones[i]].base_mut().local_transform_mut().set_position(pose[i].position);
        g[rig.pose_bones[i]].base_mut().local_transform_mut().set_rotation(pose[i].rotation);
    }
    // Comes last because the root and all the bones have changed by now, and casts or skinning
    // would otherwise see the old global transforms.
    g.update_global_transform_recursively(rig.root);
}

// Poses recorded from a bent soldier, tested while the rig stands in
// another: the pre-test on the recorded pose turns down no ray the posed
// rig's mesh pass would hit, on rays through its triangles, rays grazing
// its outermost points (head, feet, hands) from just inside to well past
// them, and rays that pass it by. Some of the near misses are turned down.
TEST(CharacterHitbox, APoseIsPassedOverOnlyWhenNoRayCouldHitIt) {
    Soldier s;
    quarn::Graph& g = s.graph();
    // The bones are listed before the weapon is attached, so the weapon is not part of the
    // recorded pose. It follows the hand as a rigid child.
    s.rig.pose_bones = game::character::BoneSnapshot::enumerate_descendants(g, s.rig.root);
    const NodeHandle hand = s.bone("DEF-hand.R");
    s.rig.weapon = soldier_fixture::add_box(g, hand, {0.0f, 0.1f, 0.0f}, glm::vec3(0.1f, 0.4f, 0.1f), "Weapon");
    std::vector<NodeHandle> bones;
    std::vector<glm::quat> rest;
    for (const NodeHandle bone : s.rig.pose_bones) {
        bones.push_back(bone);
        rest.push_back(*g[bone].base().local_transform().rotation());
    }
    const auto bend = [&](unsigned seed) {
        std::mt19937 r(seed);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (std::size_t i = 0; i < bones.size(); ++i) {
            const glm::vec3 axis = glm::normalize(glm::vec3(u(r), u(r), u(r)) + glm::vec3(0.0f, 0.0f, 1e-3f));
            g[bones[i]].base_mut().local_transform_mut().set_rotation(rest[i] * glm::angleAxis(0.9f * u(r), axis));
        }
        soldier_fixture::refresh(g);
    };

    struct Posed {
        unsigned seed;
        glm::vec3 position;
        float yaw;
    };
    const Posed cases[] = {
        {11u, {0.0f, 0.0f, 0.0f}, 0.0f}, {12u, {2.0f, 0.5f, -1.0f}, 1.3f}, {13u, {-3.0f, 0.0f, 4.0f}, -2.6f}};
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<glm::dvec3> corners;
    std::vector<quarn::TriangleDefinition> triangles;
    for (const MeshScope scope : {MeshScope::Everything, MeshScope::SkipWeapon}) {
        int passed_over = 0;
        for (const Posed& c : cases) {
            bend(c.seed);
            apply_pose(g, s.rig, c.position, c.yaw, {});
            // Recorded while the rig is bent and in place. The reference triangles are taken from
            // the same state, so the rays aim at exactly what this pose describes.
            const auto pose = record_pose(g, s.rig);
            skinned_triangles(g, s.rig.root, corners, triangles);
            ASSERT_FALSE(corners.empty());
            // The rays, worked out on the posed rig.
            std::vector<std::pair<glm::vec3, glm::vec3>> rays;
            const glm::vec3 centre = c.position + glm::vec3(0.0f, 1.0f, 0.0f);
            for (int i = 0; i < 60; ++i) {
                const auto& tri = triangles[std::size_t(random()) % triangles.size()];
                const glm::vec3 aim = glm::vec3((corners[tri[0]] + corners[tri[1]] + corners[tri[2]]) / 3.0);
                const glm::vec3 o =
                    centre + 3.0f * glm::normalize(glm::vec3(unit(random), 0.5f * unit(random), unit(random)));
                rays.push_back({o, glm::normalize(aim - o)});
            }
            // Past the outermost point along each axis, at a range of gaps,
            // along both other axes.
            for (int axis = 0; axis < 3; ++axis)
                for (const double side : {-1.0, 1.0}) {
                    // Finds the corner farthest out along this axis and side, so a ray displaced
                    // outwards from it leaves the whole rig on one side.
                    glm::dvec3 far = corners[0];
                    for (const glm::dvec3& p : corners)
                        if (side * p[axis] > side * far[axis]) far = p;
                    for (const float gap : {-0.01f, 0.0f, 0.002f, 0.01f, 0.019f, 0.03f, 0.1f})
                        for (int along = 1; along <= 2; ++along) {
                            glm::vec3 out(0.0f);
                            out[axis] = static_cast<float>(side);
                            glm::vec3 d(0.0f);
                            // Picks the two axes other than the outward one: for axis 1, `along`
                            // gives 2 and then 0. The ray thus runs past the extreme point and not
                            // towards it.
                            d[(axis + along) % 3] = 1.0f;
                            // A gap of -0.01 cuts 1 cm into the rig's extent, 0 touches the point,
                            // and 0.1 passes 10 cm clear.
                            const glm::vec3 passing = glm::vec3(far) + gap * out;
                            rays.push_back({passing - 3.0f * d, d});
                        }
                }
            for (int i = 0; i < 40; ++i) {
                const glm::vec3 o = centre + 4.0f * glm::normalize(glm::vec3(unit(random), unit(random), unit(random)));
                rays.push_back({o, glm::normalize(glm::vec3(unit(random), unit(random), unit(random)))});
            }

            // The rig stands in another pose while its recorded one is tested.
            bend(c.seed + 100u);
            apply_pose(g, s.rig, c.position + glm::vec3(0.7f, 0.0f, 0.0f), c.yaw + 1.0f, {});
            std::vector<bool> may;
            for (const auto& [o, d] : rays)
                may.push_back(s.rig.may_hit_posed(g, game::WorldPos(c.position), c.yaw, pose, o, {&d, 1}, scope));
            // All the pre-test answers are collected before this line, because it puts the rig
            // back into the recorded pose for the real casts.
            apply_pose(g, s.rig, c.position, c.yaw, pose);
            for (std::size_t i = 0; i < rays.size(); ++i) {
                const auto& [o, d] = rays[i];
                const auto hit = s.rig.raycast_hitboxes(g, game::WorldPos(o), game::WorldVec(d), 100.0f, scope);
                // A hit requires an earlier yes, while a yes without a hit is allowed, as the
                // pre-test only has to be cautious. A no followed by a hit would be a shot lost
                // under lag compensation.
                EXPECT_TRUE(!hit || may[i]) << "pose " << c.seed << " ray " << i << " at " << hit->distance;
                passed_over += may[i] ? 0 : 1;
            }
        }
        // A pre-test that always said yes would satisfy the check above, so at least one ray must
        // be turned down in each scope.
        EXPECT_GT(passed_over, 0);
    }
}

// What the pre-test cannot follow it leaves to the mesh pass.
TEST(CharacterHitbox, APoseThatCannotBeFollowedIsNeverPassedOver) {
    Soldier s;
    quarn::Graph& g = s.graph();
    s.rig.pose_bones = game::character::BoneSnapshot::enumerate_descendants(g, s.rig.root);
    const auto pose = record_pose(g, s.rig);
    // Far above the rig, straight down beside it: no mesh is near.
    const glm::vec3 o(5.0f, 10.0f, 0.0f);
    const glm::vec3 d(0.0f, -1.0f, 0.0f);
    // The baseline: with valid input this ray is turned down. Each later check spoils one thing,
    // so its yes can only come from that change.
    ASSERT_FALSE(s.rig.may_hit_posed(g, game::WorldPos(glm::vec3(0.0f)), 0.0f, pose, o, {&d, 1}));
    // Comparisons with NaN are false, so a rejection test can go either way depending on how it is
    // written. The yaw, the position and the direction are therefore each tried in turn.
    const float nan = std::nanf("");
    EXPECT_TRUE(s.rig.may_hit_posed(g, game::WorldPos(glm::vec3(0.0f)), nan, pose, o, {&d, 1}));
    EXPECT_TRUE(s.rig.may_hit_posed(g, game::WorldPos(glm::vec3(nan, 0.0f, 0.0f)), 0.0f, pose, o, {&d, 1}));
    const glm::vec3 bad(nan, -1.0f, 0.0f);
    EXPECT_TRUE(s.rig.may_hit_posed(g, game::WorldPos(glm::vec3(0.0f)), 0.0f, pose, o, {&bad, 1}));
    // A listed bone moved out of the rig would not be posed where the list
    // says.
    CharacterInstance moved = s.rig;
    // The list still holds the same bones but in another order, so samples would land on the wrong
    // ones.
    std::swap(moved.pose_bones[1], moved.pose_bones[moved.pose_bones.size() - 1]);
    EXPECT_TRUE(moved.may_hit_posed(g, game::WorldPos(glm::vec3(0.0f)), 0.0f, pose, o, {&d, 1}));
    CharacterInstance stale = s.rig;
    // An empty handle in the list leaves one sample without a bone to apply it to, and the rest of
    // the pose cannot make up for that.
    stale.pose_bones[2] = NodeHandle{};
    EXPECT_TRUE(stale.may_hit_posed(g, game::WorldPos(glm::vec3(0.0f)), 0.0f, pose, o, {&d, 1}));
}

TEST(CharacterHitbox, RaysFromInsideTheCapsuleReachTheMeshes) {
    Soldier s;
    // Between the end spheres and beside the axis: only the inside rule lets
    // this ray through.
    soldier_fixture::add_box(s.graph(), s.rig.root, {0.3f, 1.0f, 0.0f}, glm::vec3(0.2f));
    soldier_fixture::refresh(s.graph());
    // The start is about 0.95 m from the axis, within the capsule's radius. The box's front face
    // is at z = -0.1, so the distance from z = -0.9 is 0.8 m.
    const auto hit = s.rig.raycast_hitboxes(s.graph(), {0.3f, 1.0f, -0.9f}, {0, 0, 1}, 10.0f);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(0.8f, hit->distance, 1e-4f);
}

TEST(CharacterHitbox, ServerScopeSkipsTheWeaponSubtree) {
    Soldier s;
    const NodeHandle hand = s.bone("DEF-hand.R");
    // A cube of 0.6 m reaches at least 0.3 m from its centre in any direction, so a point 0.25 m
    // from the hand is inside it however the hand is turned.
    s.rig.weapon = soldier_fixture::add_box(s.graph(), hand, {0.0f, 0.0f, 0.0f}, glm::vec3(0.6f), "Weapon");
    soldier_fixture::refresh(s.graph());
    // Ahead of the hand, along the weapon only.
    const glm::vec3 muzzle_side = s.graph()[hand].base().global_position() + glm::vec3(0, 0, 0.25f);
    const glm::vec3 origin = muzzle_side + glm::vec3(0, 3, 0);
    EXPECT_TRUE(s.rig.raycast_hitboxes(s.graph(), origin, {0, -1, 0}, 10.0f));
    // The same ray finds nothing once the weapon is left out, which also shows that no part of the
    // body lies under it.
    EXPECT_EQ(std::nullopt, s.rig.raycast_hitboxes(s.graph(), origin, {0, -1, 0}, 10.0f, MeshScope::SkipWeapon));
}

// Every rig in one scene, filled by hand.
struct Crowd {
    Soldier base;
    CharacterMap characters;

    NodeHandle add(PlayerId player, glm::vec3 position) {
        CharacterInstance rig;
        rig.root = quarn::instantiate_or_stop(soldier_fixture::soldier_model(), base.scene);
        base.graph()[rig.root].base_mut().local_transform_mut().set_position(position);
        // The rig is placed and refreshed before its primitives are built, and its root is read
        // back from the map because the local instance has been moved from.
        soldier_fixture::refresh(base.graph());
        rig.hit_primitives = hitbox::build_hit_primitives(base.graph(), rig.root);
        characters.emplace(player, std::move(rig));
        return characters.at(player).root;
    }
};

TEST(CharacterHitbox, HitsOverAllRigsSortAndExclude) {
    Crowd crowd;
    // Removes the soldier that comes with `base`, so that only the rigs added below stand in the
    // scene.
    crowd.base.graph().remove_node(crowd.base.rig.root);
    crowd.add(PlayerId{1}, {0, 0, 0});
    crowd.add(PlayerId{2}, {0, 0, 5});
    crowd.add(PlayerId{3}, {0, 0, 10});
    // Player 4 stands 5 m to the side of the ray, so three hits are expected from four rigs.
    crowd.add(PlayerId{4}, {5, 0, 5});
    const glm::vec3 origin(0, 1.3f, -5), dir(0, 0, 1);
    const quarn::Graph& g = crowd.base.graph();

    // Player 99 is not in the map, so this excludes nobody and gives the full list that the later
    // checks are measured against.
    const auto all = hitbox::raycast_all_sorted(crowd.characters, g, PlayerId{99}, origin, dir, 100.0f);
    ASSERT_EQ(3u, all.size());
    EXPECT_EQ(PlayerId{1}, all[0].player);
    EXPECT_EQ(PlayerId{2}, all[1].player);
    EXPECT_EQ(PlayerId{3}, all[2].player);
    EXPECT_LT(all[0].distance, all[1].distance);

    const auto without_first = hitbox::raycast_all_sorted(crowd.characters, g, PlayerId{1}, origin, dir, 100.0f);
    ASSERT_EQ(2u, without_first.size());
    EXPECT_EQ(PlayerId{2}, without_first[0].player);
    // The whole hit is compared, so leaving out one player must not change what is reported for
    // the others.
    EXPECT_EQ(all[1], without_first[0]);

    EXPECT_EQ(all[0], hitbox::raycast_hitboxes_excluding(crowd.characters, g, {}, origin, dir, 100.0f));
    EXPECT_EQ(all[2], hitbox::raycast_hitboxes_excluding(crowd.characters, g, {PlayerId{1}, PlayerId{2}}, origin,
                                                         dir, 100.0f));
    // With the first two excluded only player 3 remains, about 15 m from the start, which is
    // beyond the limit of 12 m.
    EXPECT_EQ(std::nullopt, hitbox::raycast_hitboxes_excluding(crowd.characters, g, {PlayerId{1}, PlayerId{2}},
                                                               origin, dir, 12.0f));
}

TEST(CharacterHitbox, EqualDistancesKeepTheVisitingOrder) {
    Crowd crowd;
    crowd.base.graph().remove_node(crowd.base.rig.root);
    crowd.add(PlayerId{7}, {0, 0, 0});
    crowd.add(PlayerId{8}, {0, 0, 0});
    const glm::vec3 origin(0, 1.3f, -5), dir(0, 0, 1);
    // The map's order is read and not assumed, so the test holds whichever of the two players
    // comes first.
    const PlayerId first_visited = crowd.characters.begin()->first;

    const auto all = hitbox::raycast_all_sorted(crowd.characters, crowd.base.graph(), PlayerId{99}, origin, dir, 100.0f);
    ASSERT_EQ(2u, all.size());
    // Exact equality is intended: identical rigs at the same place must give the same distance, or
    // there would be no tie to settle.
    EXPECT_EQ(all[0].distance, all[1].distance);
    EXPECT_EQ(first_visited, all[0].player);
    // The single-hit query has to settle a tie as the sorted one does, which means that a later
    // rig replaces the best hit only if it is strictly nearer.
    const auto one = hitbox::raycast_hitboxes_excluding(crowd.characters, crowd.base.graph(), {}, origin, dir, 100.0f);
    ASSERT_TRUE(one);
    EXPECT_EQ(first_visited, one->player);
}

}  // namespace character_hitbox_test
