// The shot-effect builders: seeded looks, geometry and placement.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <set>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "client/effects/impact_vfx.hpp"
#include "client/effects/muzzle_flash.hpp"
#include "client/effects/seeded_random.hpp"
#include "client/effects/shell_eject.hpp"
#include "client/effects/streak_mesh.hpp"
#include "client/tests/support/audio_scene.hpp"
#include "engine/scene/light/point_light.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "engine/scene/mesh/vertex_buffer.hpp"
#include "foundation/material/material.hpp"
#include "foundation/texture/texture.hpp"

namespace {

using game::weapon::WeaponType;
using quarn::StaticVertex;

// Gives a typed copy of the packed vertices, so a test may keep it after the mesh is gone or the
// graph has changed. The buffer has to hold whole StaticVertex records: its byte count is divided
// to size the vector and then copied in full.
std::vector<StaticVertex> vertices_of(const quarn::Surface& surface) {
    const auto raw = surface.data->data()->vertex_buffer().raw_data();
    std::vector<StaticVertex> out(raw.size() / sizeof(StaticVertex));
    std::memcpy(out.data(), raw.data(), raw.size());
    return out;
}

// The reference points into the node held by the graph, so it is good only while that node lives.
// Tests that remove the node do so after their last read through it.
const quarn::Mesh& mesh_of(quarn::Graph& graph, quarn::PoolHandle<quarn::Node> h) {
    const auto* mesh = graph[h].cast<quarn::Mesh>();
    EXPECT_NE(mesh, nullptr);
    return *mesh;
}

// Reads the tint from the material's diffuseColor property. A material without that property gives
// transparent black instead of a crash, which then shows up as a colour mismatch in the tests that
// expect a real tint.
quarn::Color colour_of(const quarn::Surface& surface) {
    const auto* value = surface.material->data()->property("properties", "diffuseColor");
    return value ? std::get<quarn::Color>(value->data()) : quarn::Color{0, 0, 0, 0};
}

// Values worked out by hand from the published finaliser.
TEST(EffectRandom, GoldenValues) {
    // These pin the exact output of the hash. The looks, launches and counts tested below are
    // drawn from seeds, so a change in the mixing would alter effects everywhere while each one
    // still looked plausible.
    EXPECT_FLOAT_EQ(client::effects::seeded_unit_random(0, 0), 0.5733975768089294f);
    EXPECT_FLOAT_EQ(client::effects::seeded_unit_random(7, 0xD1), 0.6361525058746338f);
    EXPECT_FLOAT_EQ(client::effects::seeded_unit_random(123456, 0xA11E), 0.15419983863830566f);
    // One object carries the state from draw to draw, so the order of these three calls matters:
    // the fraction is what comes after two next() calls, not the first value for 42.
    client::effects::ChainedDraws draws{42};
    EXPECT_EQ(draws.next(), 0x3805EA2Cu);
    EXPECT_EQ(draws.next(), 0xD74F4AC0u);
    EXPECT_FLOAT_EQ(draws.fraction(), 0.75697713624686f);
}

TEST(MuzzleFlash, SpikeBaseIsACircleAcrossTheAxisAndTheTipOnIt) {
    std::vector<StaticVertex> v;
    std::vector<quarn::TriangleDefinition> t;
    // An axis along +Y and an oblique one stand beside +Z, so a base circle that is only right for
    // one axis fails the dot product check below.
    for (const glm::vec3 dir : {glm::vec3(0, 0, 1), glm::vec3(0, 1, 0), glm::normalize(glm::vec3(1, -0.95f, 0.2f))}) {
        v.clear();
        t.clear();
        v.resize(2);  // the triangles index past what was there
        client::muzzle_flash::push_spike(v, t, dir, 0.3f, 0.05f, 0.7f);
        // A spike is four vertices, three on the base and then the tip. With two already there the
        // base takes 2, 3 and 4 and the tip takes 5. Its four triangles are the base cap and three
        // sides.
        ASSERT_EQ(v.size(), 6u);
        ASSERT_EQ(t.size(), 4u);
        for (int k = 2; k < 5; ++k) {
            EXPECT_NEAR(glm::length(v[k].position), 0.05f, 1e-6f);
            EXPECT_NEAR(glm::dot(v[k].position, dir), 0.0f, 1e-6f);
            // The base normals point backwards along the spike. The many-seeds test relies on
            // this: it picks out tips by a positive normal z, which a base vertex of a spike near
            // +Z does not have.
            EXPECT_EQ(v[k].normal, -dir);
        }
        EXPECT_NEAR(glm::distance(v[5].position, 0.3f * dir), 0.0f, 1e-6f);
        // The cap runs 2, 4, 3, against the order of the sides, so that a shared edge is walked in
        // opposite directions by its two triangles: 2 to 4 in the cap, 4 to 2 in the last side.
        // That keeps all faces turned outwards, and the last side wraps round to the first base
        // vertex.
        EXPECT_EQ(t[0].indices, (std::array<std::uint32_t, 3>{2, 4, 3}));
        EXPECT_EQ(t[3].indices, (std::array<std::uint32_t, 3>{4, 2, 5}));
    }
}

// Truncation shows where a channel falls between two bytes. Half of 255 is 127.5 and must give
// 127, not 128; hue 359 leaves blue at 1/60, which is 4.25 and gives 4.
TEST(MuzzleFlash, HsvBytesAreTruncated) {
    struct Case {
        float h, s, v;
        quarn::Color want;
    } cases[] = {
        {0, 1, 1, {255, 0, 0, 255}},   {120, 1, 1, {0, 255, 0, 255}}, {240, 0.5f, 1, {127, 127, 255, 255}},
        {60, 0, 0.5f, {127, 127, 127, 255}}, {30, 1, 1, {255, 127, 0, 255}}, {359, 1, 1, {255, 0, 4, 255}},
    };
    for (const auto& c : cases) {
        const quarn::Color got = client::muzzle_flash::hsv_to_rgba8(c.h, c.s, c.v);
        EXPECT_EQ(got, c.want) << c.h << " " << c.s << " " << c.v;
    }
}

// The spike counts a seed must produce in each layer. They are fixed results of the hash, so they
// change only if the draws or their order change.
struct FlashCase {
    std::uint32_t seed;
    std::size_t core_spikes, petals;
};

TEST(MuzzleFlash, OneSeedOneLookAndLayerCountsFromTheHash) {
    const auto mask = client::emission_mask::build_white_emission_texture();
    quarn::Scene scene = quarn::Scene::create();
    quarn::Graph& graph = scene.graph;
    for (const FlashCase c : {FlashCase{0, 4, 4}, FlashCase{1, 4, 5}, FlashCase{3, 3, 4}, FlashCase{4, 3, 5}}) {
        // Both builds get the same arguments, seed included, and live side by side in one graph.
        // Comparing them shows that the look comes from the seed alone and not from a counter or
        // from what was built before.
        const auto a = client::muzzle_flash::build_flash_mesh(graph, {1, 2, 3}, {0, 0, 1}, 1, 1, mask, c.seed);
        const auto b = client::muzzle_flash::build_flash_mesh(graph, {1, 2, 3}, {0, 0, 1}, 1, 1, mask, c.seed);
        const auto& ma = mesh_of(graph, a);
        const auto& mb = mesh_of(graph, b);
        ASSERT_EQ(ma.surfaces().size(), 2u);
        EXPECT_EQ(graph[a].base().name().view(), "MuzzleFlash");
        // Surface 0 holds the petals and surface 1 the core, four vertices to a spike. Seed 4,
        // with five petals and three core spikes, gives 20 and 12 vertices.
        EXPECT_EQ(vertices_of(ma.surfaces()[0]).size(), 4 * c.petals) << c.seed;
        EXPECT_EQ(vertices_of(ma.surfaces()[1]).size(), 4 * c.core_spikes) << c.seed;
        EXPECT_EQ(ma.surfaces()[1].data->data()->geometry_buffer().size(), 4 * c.core_spikes);
        for (int s = 0; s < 2; ++s) {
            EXPECT_EQ(vertices_of(ma.surfaces()[s]), vertices_of(mb.surfaces()[s]));
            EXPECT_EQ(colour_of(ma.surfaces()[s]), colour_of(mb.surfaces()[s]));
        }
        EXPECT_EQ(ma.render_path(), quarn::RenderPath::Deferred);
        EXPECT_FALSE(*graph[a].base().cast_shadows());
    }
}

TEST(MuzzleFlash, ColoursAndCountsStayInTheirRangesOverManySeeds) {
    const auto mask = client::emission_mask::build_white_emission_texture();
    quarn::Scene scene = quarn::Scene::create();
    quarn::Graph& graph = scene.graph;
    std::set<std::size_t> petal_counts;
    for (std::uint32_t seed = 0; seed < 64; ++seed) {
        // The product wraps modulo 2^32, which spreads the small loop numbers over the whole seed
        // range: 1 gives 2654435761 and 2 gives 1013904226. The multiplier is odd, so no two loop
        // values share a seed.
        const auto h = client::muzzle_flash::build_flash_mesh(graph, {}, {0, 0, 1}, 1, 1, mask, seed * 2654435761u);
        const auto& mesh = mesh_of(graph, h);
        petal_counts.insert(vertices_of(mesh.surfaces()[0]).size() / 4);
        const quarn::Color petal = colour_of(mesh.surfaces()[0]), core = colour_of(mesh.surfaces()[1]);
        // The core must run red, green, blue in falling order, so it stays between red and yellow.
        // For the petals only red has to lead; green and blue may come in either order.
        EXPECT_TRUE(core.r >= core.g && core.g >= core.b) << seed;
        EXPECT_TRUE(petal.r >= petal.g && petal.r >= petal.b) << seed;
        // Every core tip lies within the 0.21 rad cone around +Z.
        for (const auto& v : vertices_of(mesh.surfaces()[1]))
            if (v.normal.z > 0) {
                // The cosine falls as the angle grows, so a z of at least cos(0.21), about 0.978,
                // means at most 0.21 rad off the axis. The positions are local to the node, so the
                // aim plays no part here.
                EXPECT_GE(glm::normalize(v.position).z, std::cos(0.21f) - 1e-5f);
            }
        // Dropping the node keeps the graph from filling up over 64 builds. The mesh reference
        // above is dead from here on.
        graph.remove_node(h);
    }
    // Comparing whole sets checks both ways: no seed gives a count outside 4 to 6, and each of the
    // three does turn up among these seeds.
    EXPECT_EQ(petal_counts, (std::set<std::size_t>{4, 5, 6}));
}

TEST(MuzzleFlash, ScalesStretchTipsOrWidenBases) {
    const auto mask = client::emission_mask::build_white_emission_texture();
    quarn::Scene scene = quarn::Scene::create();
    quarn::Graph& graph = scene.graph;
    // All three builds use seed 9, so their vertices match one to one by index. Only the two scale
    // arguments differ, the first for length and the second for width.
    const auto base = vertices_of(mesh_of(graph, client::muzzle_flash::build_flash_mesh(graph, {}, {0, 0, 1}, 1, 1, mask, 9)).surfaces()[1]);
    const auto longer = vertices_of(mesh_of(graph, client::muzzle_flash::build_flash_mesh(graph, {}, {0, 0, 1}, 2, 1, mask, 9)).surfaces()[1]);
    const auto wider = vertices_of(mesh_of(graph, client::muzzle_flash::build_flash_mesh(graph, {}, {0, 0, 1}, 1, 2, mask, 9)).surfaces()[1]);
    for (std::size_t i = 0; i < base.size(); ++i) {
        // The tip is the last of each four vertices. The base circle is centred on the origin, so
        // the length scale leaves it alone and the width scale leaves the tip alone; a mix-up of
        // the two factors fails on both lines.
        const bool tip = i % 4 == 3;
        EXPECT_NEAR(glm::distance(longer[i].position, tip ? 2.0f * base[i].position : base[i].position), 0, 1e-6f);
        EXPECT_NEAR(glm::distance(wider[i].position, tip ? base[i].position : 2.0f * base[i].position), 0, 1e-6f);
    }
}

TEST(MuzzleFlash, AimTurnsTheNodeFromPlusZ) {
    const auto mask = client::emission_mask::build_white_emission_texture();
    quarn::Scene scene = quarn::Scene::create();
    quarn::Graph& graph = scene.graph;
    // The direction need not be of unit length, and a zero one leaves the node unturned instead of
    // producing NaN in its rotation.
    struct Case {
        glm::vec3 dir;
        glm::vec3 plus_z_becomes;
    } cases[] = {{{0, 0, 1}, {0, 0, 1}}, {{0, 0, 0}, {0, 0, 1}}, {{0, 0, -3}, {0, 0, -1}}, {{2, 0, 0}, {1, 0, 0}}};
    for (const auto& c : cases) {
        const auto h = client::muzzle_flash::build_flash_mesh(graph, {}, c.dir, 1, 1, mask, 1);
        const glm::quat q = graph[h].base().local_transform().rotation().get();
        EXPECT_NEAR(glm::distance(q * glm::vec3(0, 0, 1), c.plus_z_becomes), 0, 1e-5f);
    }
    // Straight back is a half turn about +Y, not about some other axis.
    const auto back = client::muzzle_flash::build_flash_mesh(graph, {}, {0, 0, -1}, 1, 1, mask, 1);
    const glm::quat q = graph[back].base().local_transform().rotation().get();
    // Turning +Z to -Z can be done about any axis across it, and the loop above could not tell
    // them apart. The absolute value is taken because q and -q are the same rotation.
    EXPECT_NEAR(std::abs(q.y), 1.0f, 1e-6f);
}

TEST(MuzzleFlash, MaskAndLight) {
    const auto mask = client::emission_mask::build_white_emission_texture();
    const auto texture = mask.data();
    // Four bytes are a single opaque white texel, so the mask leaves an emission colour unchanged
    // wherever it is sampled.
    EXPECT_EQ(std::vector<std::uint8_t>(texture->data().begin(), texture->data().end()),
              (std::vector<std::uint8_t>{255, 255, 255, 255}));
    EXPECT_EQ(texture->minification_filter(), quarn::TextureMinificationFilter::Linear);
    EXPECT_EQ(texture->magnification_filter(), quarn::TextureMagnificationFilter::Linear);
    // Each call makes a new resource with its own id. Code that wants effects to share one texture
    // has to build it once and pass the handle on, as these tests do.
    EXPECT_NE(mask.resource_uuid(), client::emission_mask::build_white_emission_texture().resource_uuid());

    quarn::Scene scene = quarn::Scene::create();
    quarn::Graph& graph = scene.graph;
    const auto light = client::game_combat::create_muzzle_flash_effect(graph, {1, 2, 3});
    const auto* point = graph[light].cast<quarn::PointLight>();
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(*point->radius, 5.0f);
    EXPECT_EQ(graph[light].base().local_transform().position().get(), glm::vec3(1, 2, 3));
}

TEST(Streak, SpansItsLengthAlongTheDirection) {
    quarn::Scene scene = quarn::Scene::create();
    quarn::Graph& graph = scene.graph;
    // The streak's long axis is its local Y. A zero direction falls back to +X, and straight down
    // is included because it is the exact opposite of +Y, where the turn has no single axis.
    struct Case {
        glm::vec3 dir;
        glm::vec3 plus_y_becomes;
    } cases[] = {{{0, 0, 1}, {0, 0, 1}}, {{0, 0, 0}, {1, 0, 0}}, {{0, 5, 0}, {0, 1, 0}}, {{0, -1, 0}, {0, -1, 0}}};
    for (const auto& c : cases) {
        const auto h = client::game_combat::create_streak_mesh(graph, {1, 1, 1}, c.dir, {255, 0, 0, 255},
                                                               {0.035f, 0.8f, 0.035f}, "BulletTracer", std::nullopt);
        // The world transform is read straight after creation with no tick in between, so the
        // hierarchy has to be brought up to date by hand.
        graph.update_hierarchical_data_recursively(graph.root());
        const glm::mat4 world = graph[h].base().global_transform();
        // For the zero direction the local point (0, 1, 0) must land at (1.8, 1, 1): the position
        // plus 0.8 along +X. The first column's length below checks that the thickness was not
        // stretched as well.
        EXPECT_NEAR(glm::distance(glm::vec3(world * glm::vec4(0, 1, 0, 1)), glm::vec3(1) + 0.8f * c.plus_y_becomes), 0,
                    1e-5f);
        EXPECT_NEAR(glm::length(glm::vec3(world[0])), 0.035f, 1e-6f);
        const auto& mesh = mesh_of(graph, h);
        EXPECT_EQ(mesh.render_path(), quarn::RenderPath::Deferred);
        EXPECT_EQ(mesh.surfaces()[0].material->data()->texture("emissionTexture"), std::nullopt);
    }
    const auto glowing = client::game_combat::create_streak_mesh(
        graph, {}, {1, 0, 0}, {255, 255, 255, 255}, glm::vec3(1), "Fragment",
        client::game_combat::StreakEmission{{2, 2, 2}, client::emission_mask::build_white_emission_texture()});
    EXPECT_NE(mesh_of(graph, glowing).surfaces()[0].material->data()->texture("emissionTexture"), std::nullopt);
}

TEST(ShellEject, CasingsByWeaponAndFrame) {
    quarn::Scene scene = quarn::Scene::create();
    quarn::Graph& graph = scene.graph;
    const glm::vec3 muzzle(10, 1, 5);
    // A level rifle shot along -Z with the right hand at +X.
    const auto rifle = client::shell_eject::spawn(graph, muzzle, {0, 0, -1}, {1, 0, 0}, WeaponType::Rifle, 77, true);
    ASSERT_TRUE(rifle);
    // In this frame the offset reads as 0.035 to the right, 0.02 up and 0.22 back from the muzzle,
    // against the shot. The casing starts at (10.035, 1.02, 5.22).
    EXPECT_NEAR(glm::distance(rifle->position, muzzle + glm::vec3(0.035f, 0.02f, 0.22f)), 0, 1e-6f);
    EXPECT_EQ(graph[rifle->handle].base().name().view(), "ShellCasing");
    EXPECT_FALSE(*graph[rifle->handle].base().cast_shadows());
    EXPECT_TRUE(rifle->is_local);
    EXPECT_FALSE(rifle->hit_surface);
    EXPECT_NEAR(glm::distance(rifle->rotation * glm::vec3(0, 1, 0), glm::vec3(0, 0, -1)), 0, 1e-6f);
    // Only the local flag differs from the first call. Velocity and spin must not depend on it, so
    // a seed throws the casing the same way for the shooter and for everyone else.
    const auto again = client::shell_eject::spawn(graph, muzzle, {0, 0, -1}, {1, 0, 0}, WeaponType::Rifle, 77, false);
    EXPECT_EQ(again->velocity, rifle->velocity);
    EXPECT_EQ(again->angular, rifle->angular);

    // Counted before the refused spawns and compared after them, so a refusal that had already
    // added a node would be noticed.
    const std::size_t before = graph.pool().alive_count();
    struct None {
        WeaponType weapon;
        glm::vec3 forward, right;
    } none[] = {{WeaponType::Knife, {0, 0, -1}, {1, 0, 0}}, {WeaponType::HE, {0, 0, -1}, {1, 0, 0}},
                {WeaponType::Rifle, {0, 0, -1}, {0, 0, -2}}, {WeaponType::Rifle, {0, 0, 0}, {1, 0, 0}},
                {WeaponType::Pistol, {0, 0, -1}, {0, 0, 0}}};
    // A knife and a grenade throw no casing. The other three have no usable frame: right parallel
    // to forward, no forward, or no right, so there is no sideways direction to throw towards.
    for (const auto& c : none) EXPECT_FALSE(client::shell_eject::spawn(graph, muzzle, c.forward, c.right, c.weapon, 1, true));
    EXPECT_EQ(graph.pool().alive_count(), before);
    // Straight down: a half turn, so the casing's axis points down too.
    const auto down = client::shell_eject::spawn(graph, muzzle, {0, -1, 0}, {1, 0, 0}, WeaponType::Pistol, 1, true);
    ASSERT_TRUE(down);
    EXPECT_NEAR(glm::distance(down->rotation * glm::vec3(0, 1, 0), glm::vec3(0, -1, 0)), 0, 1e-6f);
}

TEST(ShellEject, LaunchStaysInItsBandsOverSeeds) {
    quarn::Scene scene = quarn::Scene::create();
    quarn::Graph& graph = scene.graph;
    for (std::uint32_t seed = 0; seed < 200; ++seed) {
        const auto s = client::shell_eject::spawn(graph, {}, {0, 0, -1}, {1, 0, 0}, WeaponType::Rifle, seed, true);
        ASSERT_TRUE(s);
        // With right at +X and the shot along -Z, the axes separate the three parts of the launch:
        // x is rightward, y up and z back. Each has its own base speed and varies by 15% either
        // way, the upper end excluded: 1.8 gives 1.53 up to just under 2.07.
        EXPECT_GE(s->velocity.x, 1.8f * 0.85f);
        EXPECT_LT(s->velocity.x, 1.8f * 1.15f);
        EXPECT_GE(s->velocity.y, 0.8f * 0.85f);
        EXPECT_LT(s->velocity.y, 0.8f * 1.15f);
        EXPECT_GE(s->velocity.z, 0.25f * 0.85f);
        EXPECT_LT(s->velocity.z, 0.25f * 1.15f);
        for (int k = 0; k < 3; ++k) {
            EXPECT_GE(s->angular[k], -8.0f);
            EXPECT_LT(s->angular[k], 8.0f);
        }
        graph.remove_node(s->handle);
    }
}

TEST(ImpactChips, LaunchConeSeedsAndShade) {
    audio_test::AudioScene world;
    // A roof over the shaded point only.
    world.add_box({4, 3, -1}, {6, 3.2f, 1});
    // The tick lets the physics world take in the roof, so that the shade test can hit it.
    world.tick();
    auto& graph = world.scene.graph;
    const auto mask = client::emission_mask::build_white_emission_texture();
    const glm::vec3 sun(0, -1, 0);
    for (std::size_t m = 0; m < game::surface_material::kSurfaceMaterialCount; ++m) {
        const auto material = game::SurfaceMaterial(m);
        const auto& style = client::impact_vfx::style_for(material);
        const glm::vec3 normal = glm::normalize(glm::vec3(0.3f, 1, -0.2f));
        // The two bursts differ only in where they land. The sun's vector points down, so looking
        // back towards it from (5, 0, 0) meets the roof, while the origin has open sky.
        const auto lit = client::impact_vfx::spawn(graph, {0, 0, 0}, normal, style, 1234, sun, mask);
        const auto shade = client::impact_vfx::spawn(graph, {5, 0, 0}, normal, style, 1234, sun, mask);
        ASSERT_EQ(lit.chips.size(), style.chip_count);
        EXPECT_EQ(lit.lifetime, style.lifetime);
        EXPECT_EQ(lit.base_color, style.color);
        if (style.emissive) {
            EXPECT_EQ(shade.base_color, style.color) << m;
        } else {
            // Shade leaves a fifth of each channel, rounded to the nearest: 128 gives 25.6 and so
            // 26. Emissive chips make their own light and keep their full colour.
            EXPECT_EQ(shade.base_color.r, std::uint8_t(std::round(style.color.r * 0.2f))) << m;
            EXPECT_EQ(shade.base_color.g, std::uint8_t(std::round(style.color.g * 0.2f))) << m;
        }
        EXPECT_EQ(lit.material.data()->texture("emissionTexture").has_value(), style.emissive);
        for (std::size_t i = 0; i < lit.chips.size(); ++i) {
            const auto& chip = lit.chips[i];
            const float speed = glm::length(chip.velocity);
            EXPECT_GE(speed, style.speed_min - 1e-4f);
            EXPECT_LE(speed, style.speed_max + 1e-4f);
            EXPECT_GE(glm::dot(chip.velocity / speed, normal), style.min_cos - 1e-5f) << m;
            // Each coordinate may be off by up to 0.02, so the farthest start is a corner of that
            // cube, at √3 × 0.02 or about 0.035. The burst is at the origin, so the length is the
            // offset itself.
            EXPECT_LE(glm::length(chip.start_pos), std::sqrt(3.0f) * 0.02f + 1e-6f);
            EXPECT_EQ(chip.start_pos, chip.prev_pos);
            // One seed, one burst, the same chips wherever it lands.
            EXPECT_EQ(chip.velocity, shade.chips[i].velocity);
            EXPECT_EQ(chip.size, shade.chips[i].size);
            EXPECT_EQ(graph[chip.handle].base().name().view(), "ImpactChip");
            EXPECT_EQ(graph[chip.handle].base().local_transform().scale().get(), glm::vec3(chip.size));
        }
        if (lit.chips.size() > 1) {
            EXPECT_NE(lit.chips[0].velocity, lit.chips[1].velocity);
        }
    }
    // No sun: no shade test; no chips: still a material and colour.
    auto empty = client::impact_vfx::style_for(game::SurfaceMaterial::Concrete);
    // This changes a local copy, so the shared style for concrete keeps its chips.
    empty.chip_count = 0;
    const auto none = client::impact_vfx::spawn(graph, {5, 0, 0}, {0, 0, 0}, empty, 1, {0, 0, 0}, mask);
    EXPECT_TRUE(none.chips.empty());
    EXPECT_EQ(none.base_color, empty.color);
    EXPECT_TRUE(none.material.data());
}

}  // namespace
