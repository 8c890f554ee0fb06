// Grenades in flight: the local throw bounces, rolls and stops on the
// client, server grenades follow their records, shadows lie under the sun.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include <glm/gtc/quaternion.hpp>

#include "client/effects/grenade_visuals.hpp"
#include "client/presentation/game_grenade.hpp"
#include "client/tests/support/effects_frame.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "engine/scene/mesh/vertex_buffer.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/material/material.hpp"
#include "foundation/shader/shader.hpp"
#include "foundation/texture/texture.hpp"
#include "game/character/assets.hpp"

namespace client {
namespace {

using game::weapon::WeaponType;
namespace gg = game_grenade;
// One frame at 60 Hz. Gravity takes 15.24 * DT off the vertical speed in a step this long, so
// several throws below start with that much added to make the speed after gravity a round number.
constexpr float DT = 1.0f / 60.0f;

// Parses the shader text in memory and wraps it as an embedded resource, so the shadow tests load
// no shader file.
quarn::ResourceHandle<quarn::ShaderAsset> soft_shadow_shader() {
    return quarn::ResourceHandle<quarn::ShaderAsset>::new_embedded(
        quarn::ShaderAsset(*quarn::ShaderDefinition::from_str(game::character::soft_shadow_shader_text())));
}

const quarn::Mesh& mesh_of(quarn::Graph& graph, quarn::PoolHandle<quarn::Node> h) {
    const auto* mesh = graph[h].cast<quarn::Mesh>();
    EXPECT_NE(mesh, nullptr);
    return *mesh;
}
// Reads from the first surface only, so the node must be a mesh with at least one surface.
const quarn::MaterialValue* property_of(quarn::Graph& graph, quarn::PoolHandle<quarn::Node> h, const char* name) {
    return mesh_of(graph, h).surfaces().front().material->data()->property("properties", name);
}

// Each test gets a fresh game and scene graph from EffectsFrame. The tests fill game.grenades by
// hand, step, then read back the same records, the nodes made for them and the queued bounce
// sounds.
struct GrenadeFlight : effects_test::EffectsFrame, ::testing::Test {
    // Runs the grenade update alone, so queued bounces stay in pending_grenade_bounces for the
    // tests to count.
    void step(float dt = DT) { gg::update_grenade_visuals(game, graph(), dt); }
    // Leaves the id at its default, which is what makes the update fly this grenade itself; the
    // server grenades below are given an id. The returned reference points into game.grenades and
    // dies with the next push_back.
    Grenade& predicted(glm::vec3 at, glm::vec3 velocity, float fuse = 3.0f) {
        Grenade g;
        g.grenade_type = std::uint8_t(WeaponType::HE);
        g.physics = {at, velocity, fuse};
        game.grenades.push_back(g);
        return game.grenades.back();
    }
    // The top face is at y = 0, and a grenade at rest on it has its centre at y = 0.1.
    void floor() { wall({-20, -1, -20}, {20, 0, 20}, game::SurfaceMaterial::Concrete); }
};

TEST_F(GrenadeFlight, AWallSendsAThrowBackSlowerWithOneSound) {
    wall({3, -5, -5}, {3.5f, 5, 5}, game::SurfaceMaterial::Concrete);
    // Without the wall, 10 m/s would carry it 0.167 m in one step, from 2.9 to 3.07 and past the
    // face at x = 3. The upward speed cancels one step of gravity, leaving y at exactly 0.
    predicted({2.9f, 2, 0}, {10, 15.24f * DT, 0});
    step();
    Grenade& g = game.grenades[0];
    // The wall gives back 0.6 of the speed: 10 becomes -6. The grenade ends 0.15 short of the
    // face, while the sound is placed 0.05 short of it.
    EXPECT_NEAR(g.physics.velocity.x, -6.0f, 1e-4f);
    EXPECT_NEAR(g.physics.velocity.y, 0.0f, 1e-4f);
    EXPECT_NEAR(g.physics.position.x, 2.85f, 1e-5f);
    ASSERT_EQ(game.pending_grenade_bounces.size(), 1u);
    EXPECT_NEAR(game.pending_grenade_bounces[0].x, 2.95f, 1e-4f);

    // Back at the wall at once: no second sound until 0.15 s have passed.
    g.physics.position.x = 2.9f;
    g.physics.velocity = {10, 15.24f * DT, 0};
    // This contact comes 0.1 s after the first sound, so the grenade still turns back but stays
    // silent.
    step(0.1f);
    EXPECT_NEAR(g.physics.velocity.x, -6.0f, 1e-4f);
    EXPECT_EQ(game.pending_grenade_bounces.size(), 1u);
    g.physics.position = {2.9f, 2, 0};
    // The next step lasts 0.06 s, so the upward speed that cancels gravity is scaled to match.
    // Together with the 0.1 s before, 0.16 s have passed since the first sound and a second one is
    // due.
    g.physics.velocity = {10, 15.24f * 0.06f, 0};
    step(0.06f);
    EXPECT_EQ(game.pending_grenade_bounces.size(), 2u);
}

TEST_F(GrenadeFlight, TheGroundBouncesRollsAndStopsAThrow) {
    floor();
    // A bounce returns 0.4 of the fall: 3 gives 1.2 and 6 gives 2.4, of which only the harder one
    // is heard. A fall of 1.5 gives no bounce, and rolling then costs 4.5 * DT = 0.075 m/s, so 1
    // becomes 0.925. From 0.2 friction alone would leave 0.125, but a roll that slow is stopped
    // outright.
    const struct {
        float fall;  // m/s downward at the contact
        float roll;  // m/s along x
        float up;
        float rolled;
        std::size_t sounds;
    } cases[] = {
        {3.0f, 0.0f, 1.2f, 0.0f, 0},
        {1.5f, 1.0f, 0.0f, 1.0f - 4.5f * DT, 0},
        {0.0f, 0.2f, 0.0f, 0.0f, 0},
        {6.0f, 0.0f, 2.4f, 0.0f, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fall);
        game.grenades.clear();
        game.pending_grenade_bounces.clear();
        // Starts at resting height, with the upward term making the speed at contact exactly -fall
        // once gravity is applied.
        predicted({0, 0.1f, 0}, {c.roll, -c.fall + 15.24f * DT, 0});
        step();
        const auto& p = game.grenades[0].physics;
        EXPECT_NEAR(p.velocity.y, c.up, 1e-4f);
        EXPECT_NEAR(p.velocity.x, c.rolled, 1e-4f);
        EXPECT_NEAR(p.position.y, 0.1f, 1e-5f);
        EXPECT_EQ(game.pending_grenade_bounces.size(), c.sounds);
    }
}

// A fast local throw at the invisible wall, and up into a ceiling thinner
// than one frame's flight: the grenade stays on the near side all along.
TEST_F(GrenadeFlight, AFastThrowPassesNeitherAnInvisibleWallNorAThinCeiling) {
    // At 20 m/s the first throw covers 0.33 m a frame. The second climbs up to 0.2 m a frame
    // towards a ceiling only 0.02 m thick, so looking only at where a frame ends could miss it. No
    // material stands for the invisible wall.
    const struct {
        const char* name;
        glm::vec3 lo, hi;
        std::optional<game::SurfaceMaterial> material;
        glm::vec3 at, velocity;
        int axis;  // the surface faces back along it
        float surface;
    } cases[] = {
        {"invisible wall", {3, 0, -5}, {4, 9, 5}, std::nullopt, {0, 1.5f, 0}, {20, 2, 0}, 0, 3.0f},
        {"thin ceiling", {-5, 3, -5}, {5, 3.02f, 5}, game::SurfaceMaterial::Concrete, {0, 2, 0}, {2, 12, 0}, 1, 3.0f},
    };
    floor();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wall(c.lo, c.hi, c.material);
        predicted(c.at, c.velocity);
        // Two seconds of flight, less than the default 3 s fuse, so grenades[0] exists throughout.
        for (int frame = 0; frame < 120; ++frame) {
            step();
            const glm::vec3 p = game.grenades[0].physics.position;
            // Written as a negated less-than so that a NaN position fails too.
            if (!(p[c.axis] < c.surface)) {
                ADD_FAILURE() << "past the surface on frame " << frame << " at " << p.x << " " << p.y << " " << p.z;
                break;
            }
        }
        // Only the grenade goes. The invisible wall still stands during the ceiling case, which
        // checks y alone.
        game.grenades.clear();
    }
}

// A bomb site's volume is a sensor: a throw from inside rises out through
// its top and falls back to the floor instead of resting on it.
TEST_F(GrenadeFlight, AZoneVolumeNeitherTurnsNorHoldsAThrow) {
    floor();
    const auto zone = quarn::RigidBodyBuilder(quarn::BaseBuilder().with_local_transform(
                                                  quarn::TransformBuilder().with_local_position({0, 0.8f, 0}).build()))
                          .with_body_type(quarn::RigidBodyType::Static)
                          .build(graph());
    // Half-heights of 0.8 around a centre at y = 0.8 make the volume span y = 0 to 1.6.
    const auto volume = quarn::ColliderBuilder(quarn::BaseBuilder())
                            .with_shape(quarn::CuboidShape{{5, 0.8f, 5}})
                            .with_sensor(true)
                            .build(graph());
    graph().link_nodes(volume, zone);
    sync();
    // From y = 1 at 8 m/s up, the peak is about 1 + 64 / (2 * 15.24) = 3.1, well clear of the
    // volume's top.
    predicted({0, 1, 0}, {1, 8, 0});
    float highest = 0.0f;
    for (int frame = 0; frame < 120; ++frame) {
        step();
        highest = std::max(highest, game.grenades[0].physics.position.y);
    }
    EXPECT_GT(highest, 2.5f);
    // Resting on the volume would leave it near 1.7; 0.1 is its height on the floor.
    EXPECT_NEAR(game.grenades[0].physics.position.y, 0.1f, 1e-4f);
}

TEST_F(GrenadeFlight, APredictedThrowGoesWithItsFuseAServerOneStays) {
    // The fuse is shorter than one step, so it runs out in the first.
    predicted({0, 5, 0}, {0, 0, 0}, 0.01f);
    // Copied before any step, so it has no node of its own yet and carries the same short fuse.
    // Only the id tells the two apart.
    Grenade server = game.grenades[0];
    server.id = 7;
    game.grenades.push_back(server);
    step();
    ASSERT_EQ(game.grenades.size(), 1u);
    EXPECT_EQ(game.grenades[0].id, 7u);
    EXPECT_TRUE(graph().is_valid_handle(game.grenades[0].handle));
    // The predicted one's mesh went with it.
    std::size_t meshes = 0;
    // Walks every slot of the node pool, skipping those without a live handle, so a mesh left
    // behind by the removed grenade would be counted.
    auto& pool = graph().pool();
    for (std::uint32_t i = 0; i < pool.record_count(); ++i)
        if (const auto h = pool.handle_from_index(i); h.is_some() && graph()[h].cast<quarn::Mesh>()) ++meshes;
    EXPECT_EQ(meshes, 1u);
}

TEST_F(GrenadeFlight, AServerGrenadeFollowsItsRecord) {
    Grenade g;
    g.id = 3;
    g.grenade_type = std::uint8_t(WeaponType::Smoke);
    g.physics.position = {1, 2, 3};
    g.rotation = glm::angleAxis(0.5f, glm::vec3(0, 1, 0));
    game.grenades.push_back(g);
    step();
    const auto h = game.grenades[0].handle;
    ASSERT_TRUE(graph().is_valid_handle(h));
    EXPECT_EQ(position_of(h), glm::vec3(1, 2, 3));
    EXPECT_EQ(*graph()[h].base().local_transform().rotation(), g.rotation);

    game.grenades[0].physics.position = {4, 5, 6};
    game.grenades[0].rotation = glm::angleAxis(1.0f, glm::vec3(1, 0, 0));
    step();
    EXPECT_EQ(position_of(h), glm::vec3(4, 5, 6));
    EXPECT_EQ(*graph()[h].base().local_transform().rotation(), game.grenades[0].rotation);
    // Snapshots move it, not the client's flight.
    EXPECT_EQ(game.grenades[0].physics.position, glm::vec3(4, 5, 6));
}

TEST_F(GrenadeFlight, EachKindHasItsShapeAndColourAndOthersStop) {
    // HE reaches 0.029 both up and sideways; the other three are taller than wide, 0.065 by 0.038.
    const struct {
        WeaponType kind;
        quarn::Color colour;
        float half_height;
    } cases[] = {
        {WeaponType::Flashbang, {220, 220, 200, 255}, 0.065f},
        {WeaponType::Smoke, {80, 80, 90, 255}, 0.065f},
        {WeaponType::Molotov, {180, 80, 30, 255}, 0.065f},
        {WeaponType::HE, {60, 120, 60, 255}, 0.029f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.kind));
        const auto h = gg::create_grenade_visual_mesh(graph(), std::uint8_t(c.kind), {1, 1, 1});
        EXPECT_EQ(std::get<quarn::Color>(property_of(graph(), h, "diffuseColor")->data()), c.colour);
        const auto raw = mesh_of(graph(), h).surfaces().front().data->data()->vertex_buffer().raw_data();
        std::vector<quarn::StaticVertex> v(raw.size() / sizeof(quarn::StaticVertex));
        // Copies the raw bytes into typed vertices, which relies on the mesh storing its vertices
        // in the StaticVertex layout.
        std::memcpy(v.data(), raw.data(), raw.size());
        float lo = 1e9f, hi = -1e9f, r = 0.0f;
        // Takes the lowest and highest y and the widest distance from the y axis. These are local
        // coordinates, so the position {1, 1, 1} given above does not enter into them.
        for (const auto& x : v) lo = std::min(lo, x.position.y), hi = std::max(hi, x.position.y),
                                r = std::max(r, std::hypot(x.position.x, x.position.z));
        EXPECT_NEAR(lo, -c.half_height, 1e-4f);
        EXPECT_NEAR(hi, c.half_height, 1e-4f);
        EXPECT_NEAR(r, c.kind == WeaponType::HE ? 0.029f : 0.038f, 1e-4f);
    }
    // Turns a fatal stop into a FatalError for as long as it lives, so the message can be checked
    // instead of the process ending.
    quarn::ScopedFatalThrow throws;
    try {
        gg::create_grenade_visual_mesh(graph(), std::uint8_t(WeaponType::Rifle), {});
        ADD_FAILURE() << "a rifle is no grenade";
    } catch (const quarn::FatalError& e) {
        EXPECT_EQ(std::string(e.what()), "create_grenade_visual_mesh called with non-grenade type Rifle");
    }
}

TEST_F(GrenadeFlight, TheShadowLiesUnderTheSunAndFadesWithHeight) {
    floor();
    wall({3, 0, -5}, {3.5f, 5, 5}, game::SurfaceMaterial::Concrete);
    const auto shadow = gg::create_blob_shadow(graph(), soft_shadow_shader());
    const float inv = 1.0f / std::sqrt(2.0f);
    // Alpha is 0.325 * (1 - drop / 3), where drop is the height lost on the way to the surface:
    // 1.5 gives 0.1625, and 3.5 is out of range and hidden. A sun of length 3 gives the same
    // result as a unit one. In the last row the 45 degree ray travels 0.71 m but drops 0.5, and
    // 0.5 is what counts. The shadow lies 0.02 off the surface along its normal.
    const struct {
        glm::vec3 at;
        glm::vec3 sun;
        bool shown;
        float alpha;
        glm::vec3 lies_at;
        glm::vec3 up;
    } cases[] = {
        {{0, 1.5f, 0}, {0, -1, 0}, true, 0.1625f, {0, 0.02f, 0}, {0, 1, 0}},
        {{0, 0.3f, 0}, {0, -3, 0}, true, 0.325f * 0.9f, {0, 0.02f, 0}, {0, 1, 0}},
        {{0, 3.5f, 0}, {0, -1, 0}, false, 0, {}, {}},
        {{0, 1.5f, 0}, {1, 0, 0}, false, 0, {}, {}},
        {{0, 1.5f, 0}, {0, 0, 0}, false, 0, {}, {}},
        // Near the wall the sun's ray meets the wall first: tilted onto it.
        {{2.5f, 1.0f, 0}, {inv, -inv, 0}, true, 0.325f * (1.0f - 0.5f / 3.0f), {2.98f, 0.5f, 0}, {-1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y << " sun " << c.sun.x << "," << c.sun.y);
        // Shown again before the call, so a hidden result must come from this update and not from
        // the row before.
        graph()[shadow].base_mut().set_visibility(true);
        gg::update_grenade_blob_shadow(graph(), shadow, c.at, c.sun);
        ASSERT_EQ(graph()[shadow].base().visibility(), c.shown);
        if (!c.shown) continue;
        EXPECT_NEAR(*property_of(graph(), shadow, "alpha")->get_if<float>(), c.alpha, 1e-4f);
        const glm::vec3 p = position_of(shadow);
        EXPECT_NEAR(glm::distance(p, c.lies_at), 0.0f, 1e-3f) << p.x << "," << p.y << "," << p.z;
        // The shadow's own y axis, which must match the normal of the surface it lies on.
        const glm::vec3 up = *graph()[shadow].base().local_transform().rotation() * glm::vec3(0, 1, 0);
        EXPECT_NEAR(glm::distance(up, c.up), 0.0f, 1e-4f);
    }
    // A stale handle is no error.
    graph().remove_node(shadow);
    gg::update_grenade_blob_shadow(graph(), shadow, {0, 1, 0}, {0, -1, 0});
}

// A bot's window nobody sees flies the throw as a seen one (its bounces
// are heard, its fuse runs) but leaves the shadow where it was; seen again,
// the next step lays the shadow under the grenade.
TEST_F(GrenadeFlight, AnUnseenWindowFliesTheThrowAndLeavesItsShadow) {
    floor();
    game.sun_dir = {0, -1, 0};
    predicted({0, 2, 0}, {3, 0, 0});
    step();
    // Attached by hand after the first step, so the step that follows is the first to lay it.
    game.grenades[0].shadow_handle = gg::create_blob_shadow(graph(), soft_shadow_shader());
    const auto shadow = game.grenades[0].shadow_handle;
    step();
    const glm::vec3 laid = position_of(shadow);
    EXPECT_NEAR(laid.x, game.grenades[0].physics.position.x, 1e-4f);

    game.unseen_window = true;
    // 45 steps are 0.75 s. The fall from 2 to 0.1 takes about 0.5 s and lands at roughly 7.6 m/s,
    // hard enough to be heard, after some 1.5 m of travel along x.
    for (int i = 0; i < 45; ++i) step();
    EXPECT_EQ(position_of(shadow), laid);
    EXPECT_GT(game.grenades[0].physics.position.x, laid.x + 1.0f);
    EXPECT_FALSE(game.pending_grenade_bounces.empty());

    game.unseen_window = false;
    step();
    EXPECT_NEAR(position_of(shadow).x, game.grenades[0].physics.position.x, 1e-4f);
}

TEST(SmokePuffTexture, IsASoftWhiteDiscOnOpaqueBlack) {
    const auto texture = gg::make_smoke_puff_texture();
    const auto data = texture.data();
    ASSERT_TRUE(data);
    const auto bytes = data->data();
    ASSERT_EQ(bytes.size(), 64u * 64u * 4u);
    // Four bytes a pixel, row by row, with alpha last.
    const auto px = [&](int row, int col) { return &bytes[std::size_t((row * 64 + col) * 4)]; };
    // Centre pixels sit 0.707 from the middle: e = (1 - 0.707/31.5)/0.85 > 1.
    EXPECT_EQ(px(31, 31)[0], 255);
    // The corner is 44.5 from the middle, beyond the 31.5 radius, so its value is held at 0.
    EXPECT_EQ(px(0, 0)[0], 0);
    // Row 31, column 8: distance 23.505 -> e = 0.2986, v = 255 e^2 (3 - 2e) = 54.6.
    EXPECT_EQ(px(31, 8)[0], 54);
    EXPECT_EQ(px(31, 8)[1], 54);
    EXPECT_EQ(px(31, 8)[2], 54);
    // The diagonal runs from black corner through white centre to black corner, so alpha is seen
    // to stay full whatever the brightness.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(px(i, i)[3], 255);
}

}  // namespace
}  // namespace client
