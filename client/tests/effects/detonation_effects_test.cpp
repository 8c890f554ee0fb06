// Server detonations: each takes its grenade out of the sky, queues its
// sound and builds its kind's effect once; what is not a grenade is dropped.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "client/effects/detonation_effects.hpp"
#include "client/effects/grenade_visuals.hpp"
#include "client/tests/support/effects_frame.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "engine/scene/mesh/vertex_buffer.hpp"
#include "engine/scene/sound/sound.hpp"
#include "foundation/log/log.hpp"

namespace client {
namespace {

using game::weapon::WeaponType;
namespace de = detonation_effects;

// Detonations are queued as the server reports them, and one handler call drains the queue: it
// removes the matching grenade with its nodes, queues a sound and builds the effect for that kind.
// Smoke, flashbang and HE effects land in the smoke clouds, with streaks, blast indicators and
// scorches in lists of their own, while a molotov makes a fire zone. Most tests call the handler
// alone through run(); one runs a whole frame to check the order of building, ageing and flight.
// The last two pin the flames' random draws, whose order the cluster's shape depends on.
struct Detonations : effects_test::EffectsFrame, ::testing::Test {
    // The kind travels as a raw byte and the point as three floats, so a test can also queue kinds
    // and coordinates that the handler must refuse.
    void queue(std::uint32_t id, WeaponType kind, glm::vec3 at) {
        game.pending_server_detonations.emplace_back(id, std::uint8_t(kind), std::array<float, 3>{at.x, at.y, at.z});
    }
    void run() { game.handle_server_grenade_detonations(scene(), hub()); }
    std::string name_of(quarn::PoolHandle<quarn::Node> h) { return std::string(graph()[h].base().name().view()); }
    // A slab 40 m on a side with its top at y = 0. Without ground a molotov finds no tiles to burn
    // on.
    void floor() { wall({-20, -1, -20}, {20, 0, 20}, game::SurfaceMaterial::Concrete); }
};

TEST_F(Detonations, TwoInOneFrameBuildTwoWholeEffectsInQueueOrder) {
    Grenade flying;
    flying.id = 5;
    flying.grenade_type = std::uint8_t(WeaponType::Smoke);
    // A real node, so that the test can see it leave the graph and not just the list.
    flying.handle = game_grenade::create_grenade_visual_mesh(graph(), flying.grenade_type, {0, 3, 0});
    flying.shadow_handle = pivot({0, 0, 0});
    game.grenades.push_back(flying);
    // The same id of another kind is not this grenade.
    Grenade other = flying;
    other.grenade_type = std::uint8_t(WeaponType::HE);
    // The handles are cleared because the copy would otherwise share nodes that go away with the
    // smoke grenade.
    other.handle = other.shadow_handle = {};
    game.grenades.push_back(other);

    // The capture has to be in place before run(), or the warning would be missed.
    quarn::log::Capture log;
    queue(99, WeaponType::Flashbang, {1, 1, 1});
    queue(5, WeaponType::Smoke, {4, 0, 4});
    run();

    EXPECT_TRUE(game.pending_server_detonations.empty());
    EXPECT_EQ(log.count("GrenadeDetonated for unknown id 99 type Flashbang — likely lost GrenadeThrown"), 1u);
    // Only id 99 draws the warning; id 5 was found by its id and kind together.
    EXPECT_EQ(log.count("unknown id"), 1u);
    ASSERT_EQ(game.grenades.size(), 1u);
    EXPECT_EQ(game.grenades[0].grenade_type, std::uint8_t(WeaponType::HE));
    EXPECT_FALSE(graph().is_valid_handle(flying.handle));
    EXPECT_FALSE(graph().is_valid_handle(flying.shadow_handle));

    // The unknown flashbang is heard too: the sound does not depend on finding the grenade.
    ASSERT_EQ(game.pending_grenade_sounds.size(), 2u);
    EXPECT_EQ(game.pending_grenade_sounds[0], std::tuple(glm::vec3(1, 1, 1), WeaponType::Flashbang));
    EXPECT_EQ(game.pending_grenade_sounds[1], std::tuple(glm::vec3(4, 0, 4), WeaponType::Smoke));

    // The unknown flashbang still pops: particles, 40 streaks, its shell.
    ASSERT_EQ(game.smoke_clouds.size(), 2u);
    const SmokeCloud& flash = game.smoke_clouds[0];
    ASSERT_EQ(flash.nodes.size(), 2u);
    EXPECT_EQ(name_of(flash.nodes[0]), "FlashbangPop");
    EXPECT_EQ(name_of(flash.nodes[1]), "FlashbangSparks");
    // The pop sits 0.3 m above the reported point: y goes from 1 to 1.3.
    EXPECT_EQ(position_of(flash.nodes[0]), glm::vec3(1, 1.3f, 1));
    EXPECT_FLOAT_EQ(flash.lifetime, 0.9f);
    EXPECT_FALSE(flash.is_smoke_wall);
    // All forty belong to the flashbang, and so does the one indicator below; the smoke adds
    // neither.
    EXPECT_EQ(game.bullet_tracers.size(), 40u);
    ASSERT_EQ(game.blast_indicators.size(), 1u);
    EXPECT_EQ(name_of(game.blast_indicators[0].node), "FlashBlastIndicator");
    EXPECT_FLOAT_EQ(game.blast_indicators[0].target_radius, 19.0f);

    const SmokeCloud& smoke = game.smoke_clouds[1];
    EXPECT_TRUE(smoke.is_smoke_wall);
    EXPECT_EQ(smoke.rotors.size(), 3u);
    EXPECT_TRUE(smoke.fade_materials.empty());
    // An infinite start age is one the cloud can never reach, so its alpha does not begin to fade
    // with age.
    EXPECT_TRUE(std::isinf(smoke.fade_alpha_start_age));
    EXPECT_FLOAT_EQ(smoke.lifetime, 60.0f);
    EXPECT_FLOAT_EQ(smoke.bloom_duration, 0.8f);
    // The cloud grows from nothing to full size over the 0.8 s of its bloom.
    EXPECT_FLOAT_EQ(smoke.bloom_start_scale, 0.0f);
    EXPECT_FLOAT_EQ(smoke.overlay_radius, 6.0f);
    EXPECT_EQ(smoke.overlay_tint, quarn::Color::rgba(115, 115, 120, 255));
}

TEST_F(Detonations, NonGrenadesAndNonFinitePointsAreDropped) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    quarn::log::Capture log;
    queue(1, WeaponType::Rifle, {0, 0, 0});
    queue(2, WeaponType::Bomb, {0, 0, 0});
    // One bad coordinate is enough to drop the whole detonation, be it NaN here or infinity below.
    queue(3, WeaponType::Molotov, {0, nan, 0});
    queue(4, WeaponType::HE, {std::numeric_limits<float>::infinity(), 0, 0});
    run();
    EXPECT_TRUE(game.pending_server_detonations.empty());
    EXPECT_TRUE(game.pending_grenade_sounds.empty());
    EXPECT_TRUE(game.smoke_clouds.empty());
    EXPECT_TRUE(game.fire_zones.empty());
    EXPECT_TRUE(game.bullet_tracers.empty());
    // Two, not four: the rifle and the bomb are turned away for their kind, without this message.
    EXPECT_EQ(log.count("non-finite"), 2u);
}

TEST_F(Detonations, AnHeBlastLeavesFireballSparksStreaksAndAScorch) {
    floor();
    queue(8, WeaponType::HE, {2, 0.2f, 2});
    run();
    ASSERT_EQ(game.smoke_clouds.size(), 1u);
    const SmokeCloud& he = game.smoke_clouds[0];
    EXPECT_EQ(name_of(he.nodes[0]), "HEFireball");
    EXPECT_EQ(name_of(he.nodes[1]), "HESparks");
    // The sparks start half a metre above the burst: 0.2 + 0.5 = 0.7.
    EXPECT_EQ(position_of(he.nodes[1]), glm::vec3(2, 0.7f, 2));
    EXPECT_FLOAT_EQ(he.lifetime, 1.4f);
    EXPECT_EQ(game.bullet_tracers.size(), 60u);
    ASSERT_EQ(game.char_patches.size(), 1u);
    EXPECT_EQ(game.char_patches[0].base_color, quarn::Color::rgba(18, 14, 12, 230));
    ASSERT_EQ(game.blast_indicators.size(), 1u);
    EXPECT_EQ(name_of(game.blast_indicators[0].node), "HEBlastIndicator");
    EXPECT_TRUE(game.fire_zones.empty());
}

TEST_F(Detonations, AMolotovBurnsOnEveryTileTheServerWouldPick) {
    floor();
    const glm::vec3 at{0.3f, 0.1f, -2.7f};
    quarn::log::Capture log;
    queue(11, WeaponType::Molotov, at);
    run();
    EXPECT_TRUE(log.contains("MOLOTOV fire at"));
    ASSERT_EQ(game.fire_zones.size(), 1u);
    const FireZone& zone = game.fire_zones[0];
    // The expected tiles come from the shared game function, given the same point and scene, so
    // the flames drawn cannot drift from the tiles it picks.
    const auto expected = game::scene_util::compute_molotov_fire_tiles(graph(), game::WorldPos(at));
    const std::size_t n = zone.tiles.size();
    // More than one tile is needed for the delays below to spread; a lone tile would be the
    // farthest and the nearest at once.
    ASSERT_GT(n, 1u);
    ASSERT_EQ(n, expected.size());
    EXPECT_EQ(zone.flame_batches.size(), 3 * n);
    // Counting the nodes in the scene as well shows that each batch has its own.
    EXPECT_EQ(named("MolotovFlameCluster"), 3 * n);
    EXPECT_FLOAT_EQ(zone.lifetime, 7.8f);
    EXPECT_FLOAT_EQ(zone.bloom_duration, 0.25f);

    // The starting values lie where the first tile replaces them or does no harm: delays run from
    // 0 to 0.3 s, so 1 is above them all.
    float farthest = 0.0f, nearest = 1.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const FireTile& t = zone.tiles[i];
        EXPECT_EQ(t.center_x, expected[i].x);
        EXPECT_EQ(position_of(t.handle), glm::vec3(t.center_x, t.ground_y + 0.05f, t.center_z));
        // Tiles are built almost invisibly small; the bloom brings them up to size.
        EXPECT_EQ(scale_of(t.handle), glm::vec3(0.001f));
        const float s = std::sin(17.37f * t.center_x + 9.71f * t.center_z);
        // The speed follows from the tile's centre and lies between 0.4 and 1.4, so no tile stands
        // still. Only its size is compared, not the direction of the spin.
        EXPECT_FLOAT_EQ(std::abs(t.rotation_speed), std::abs(s) + 0.4f);
        farthest = std::max(farthest, t.bloom_delay);
        nearest = std::min(nearest, t.bloom_delay);
    }
    EXPECT_FLOAT_EQ(farthest, 0.3f);
    EXPECT_FLOAT_EQ(nearest, 0.0f);
    // Batches lie in tile order, three to a tile: 0 to 2 belong to tile 0, 3 to 5 to tile 1.
    for (std::size_t b = 0; b < zone.flame_batches.size(); ++b) EXPECT_EQ(zone.flame_batches[b].tile_idx, b / 3);

    // The fire loop, when its file is there, loops at the burst point.
    const auto* loop = graph().try_get(zone.ambient_sound);
    ASSERT_NE(loop, nullptr);
    EXPECT_TRUE(loop->cast<quarn::sound::Sound>()->looping());
}

TEST_F(Detonations, AMolotovWithNoTilesStillMakesAZone) {
    // No ground to burn on.
    queue(12, WeaponType::Molotov, {0, 50, 0});
    run();
    ASSERT_EQ(game.fire_zones.size(), 1u);
    EXPECT_TRUE(game.fire_zones[0].tiles.empty());
    EXPECT_TRUE(game.fire_zones[0].flame_batches.empty());
    // The burst is heard even where nothing burns.
    EXPECT_EQ(game.pending_grenade_sounds.size(), 1u);
}

TEST_F(Detonations, AFrameBuildsTheEffectsThenAgesThemAndFliesTheThrow) {
    floor();
    queue(1, WeaponType::Smoke, {0, 1, 0});
    queue(2, WeaponType::Molotov, {5, 0.1f, 5});
    Grenade throw_;
    // No node is given to this grenade; the frame has to make one, as the last check shows.
    throw_.grenade_type = std::uint8_t(WeaponType::Flashbang);
    throw_.physics = {{0, 5, 0}, {1, 0, 0}, 2.0f};
    game.grenades.push_back(throw_);
    // The effects are built before the ageing step, so they are already 0.1 s old after the frame
    // that made them. The throw moves 1 m/s * 0.1 s = 0.1 m and its fuse falls from 2.0 to 1.9.
    frame(0.1f);
    EXPECT_TRUE(game.pending_server_detonations.empty());
    ASSERT_EQ(game.smoke_clouds.size(), 1u);
    EXPECT_FLOAT_EQ(game.smoke_clouds[0].age, 0.1f);
    ASSERT_EQ(game.fire_zones.size(), 1u);
    EXPECT_FLOAT_EQ(game.fire_zones[0].age, 0.1f);
    ASSERT_EQ(game.grenades.size(), 1u);
    EXPECT_NEAR(game.grenades[0].physics.position.x, 0.1f, 1e-6f);
    EXPECT_FLOAT_EQ(game.grenades[0].physics.fuse_timer, 1.9f);
    EXPECT_TRUE(graph().is_valid_handle(game.grenades[0].handle));
}

TEST(FlameRandom, DrawsFromTheWidenedBitsOfTheBurstPoint) {
    de::FlameRandom random({0.3f, 0.1f, -2.7f});
    // A float widened to a double has 29 zero bits at its end, and they show in the state, which
    // ends in e0000000. Seeding from the 32-bit floats would give other flames.
    EXPECT_EQ(random.state(), 0x335eaaaae0000000ull);
    // Worked out apart from the code, with 64-bit integer arithmetic.
    EXPECT_DOUBLE_EQ(random.next(), 0.5089207086712122);
    EXPECT_DOUBLE_EQ(random.next(), 0.5814645863138139);
    EXPECT_DOUBLE_EQ(random.next(), 0.006544152740389109);
    EXPECT_DOUBLE_EQ(random.next(), 0.15042129205539823);
}

TEST_F(Detonations, AFlameClusterIsTenBlocksFromTheSharedDraws) {
    const glm::vec3 at{0.3f, 0.1f, -2.7f};
    // The tile is handed in directly, so neither a floor nor the tile search is needed.
    const FireZone zone = de::build_fire_zone(graph(), at, {glm::vec3(1, 0, -2)});
    ASSERT_EQ(zone.flame_batches.size(), 3u);
    const FlameBatch& first = zone.flame_batches[0];
    const auto* mesh = graph()[first.handle].cast<quarn::Mesh>();
    ASSERT_NE(mesh, nullptr);
    EXPECT_FALSE(*graph()[first.handle].base().cast_shadows());
    const auto& data = *mesh->surfaces().front().data->data();
    // Ten blocks of 8 corners make 80 vertices, and ten of 12 triangles make 120, all in a single
    // surface.
    EXPECT_EQ(data.vertex_buffer().vertex_count(), 80u);
    EXPECT_EQ(data.geometry_buffer().triangles().size(), 120u);
    quarn::StaticVertex v0;
    // The buffer is raw bytes, so the first vertex is copied out instead of being read through a
    // cast pointer.
    std::memcpy(&v0, data.vertex_buffer().raw_data().data(), sizeof v0);
    EXPECT_NEAR(v0.position.x, -1.3571953579095442f, 1e-5f);
    EXPECT_NEAR(v0.position.y, 0.0853602470224723f, 1e-5f);
    EXPECT_NEAR(v0.position.z, -0.14272332999898113f, 1e-5f);
    // Draws 41 to 43 after the cluster's forty.
    EXPECT_NEAR(first.amplitude, 0.896041978802532f, 1e-6f);
    // Amplitude, frequency and phase take one draw each, in this order, after four draws for each
    // of the ten blocks. One more draw in a block would shift these and the clusters that follow.
    EXPECT_NEAR(first.frequency, 7.388407625257969f, 1e-5f);
    EXPECT_NEAR(first.phase, 1.3000543441160137f, 1e-5f);
    EXPECT_EQ(first.base_color, quarn::Color::rgba(255, 200, 30, 255));
    // The three clusters of a tile differ in colour, from yellow in the first to deep orange in
    // the last.
    EXPECT_EQ(zone.flame_batches[2].base_color, quarn::Color::rgba(255, 60, 0, 255));
    EXPECT_EQ(position_of(first.handle), glm::vec3(1, 0.1f, -2));
    // One tile, 0.99 m from the point: the farthest.
    EXPECT_FLOAT_EQ(zone.tiles[0].bloom_delay, 0.3f);
}

}  // namespace
}  // namespace client
