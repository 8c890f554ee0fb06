// A bot's window nobody sees: its frames build no shot or blast pictures,
// yet what the bot, the network and the physics read turns out the same
// as in a seen window; seen again, it presents again.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <tuple>
#include <vector>

#include "client/effects/grenade_visuals.hpp"
#include "client/presentation/presentation_step.hpp"
#include "client/tests/support/effects_frame.hpp"
#include "engine/scene/sound/sound.hpp"

namespace client {
namespace {

using game::PlayerId;
using game::SurfaceMaterial;
using game::weapon::WeaponType;

struct Frame : effects_test::EffectsFrame {
    explicit Frame(bool unseen) {
        game.unseen_window = unseen;
        wall({-20, -1, -20}, {20, 0, 20}, SurfaceMaterial::Concrete);
        wall({-5, -1, -13}, {5, 5, -12}, SurfaceMaterial::Wood);
    }
    // Every node but the sounds: what a frame leaves to be drawn.
    std::size_t picture_nodes() {
        std::size_t n = 0;
        auto& pool = graph().pool();
        for (std::uint32_t i = 0; i < pool.record_count(); ++i) {
            const auto h = pool.handle_from_index(i);
            if (h.is_some() && !graph()[h].cast<quarn::sound::Sound>()) ++n;
        }
        return n;
    }
    void remote_shot(std::uint32_t shooter, std::uint32_t seed) {
        game.pending_remote_shots.emplace_back(PlayerId{shooter}, std::uint8_t(WeaponType::Rifle), seed, 0.0f,
                                               glm::vec3(0, 1, 0), glm::vec3(0, 0, -1), std::uint8_t(0));
    }
    void local_shot() {
        game.pending_shells.emplace_back(glm::vec3(0, 1, 0), glm::vec3(0, 0, -1), glm::vec3(1, 0, 0),
                                         WeaponType::Rifle, 5u);
        game.pending_muzzle_flash = std::tuple(glm::vec3(0, 1, 0), glm::vec3(0, 0, -1), FlashParams{1.2f, 0.95f, 0.033f});
        game.pending_tracers.emplace_back(glm::vec3(0, 1, 0), glm::vec3(0, 1, -12), 500.0f, WeaponType::Rifle);
        game.pending_impact_particles.emplace_back(glm::vec3(0, 1, -12), 0.0f, SurfaceMaterial::Wood,
                                                   glm::vec3(0, 0, 1));
        game.pending_blood_vfx.emplace_back(glm::vec3(1, 1, -3), glm::vec3(0, 0, -1), true);
    }
    void detonate(std::uint32_t id, WeaponType kind, glm::vec3 at) {
        game.pending_server_detonations.emplace_back(id, std::uint8_t(kind), std::array<float, 3>{at.x, at.y, at.z});
    }
    // The step of the remote shots alone, through the game's own steps.
    void remote_shots_step() {
        auto c = context(1.0f / 60.0f);
        presentation::GameFrameSteps steps(game, c);
        ASSERT_TRUE(steps.has_scene());
        steps.remote_shots_and_impacts();
    }
};

// What the bot's context and the server see of the clouds.
using CloudRecord = std::tuple<glm::vec3, float, float, bool, float>;
std::vector<CloudRecord> clouds_of(const Game& game) {
    std::vector<CloudRecord> out;
    for (const SmokeCloud& c : game.smoke_clouds)
        out.emplace_back(c.position, c.lifetime, c.age, c.is_smoke_wall, c.overlay_radius);
    return out;
}

struct Played {
    std::vector<std::vector<CloudRecord>> clouds;
    std::vector<std::size_t> grenades;
    std::size_t pictures_before = 0;
    std::size_t most_pictures = 0;
    bool queues_empty = true;
};

// A thrown smoke, a flash and a blast go off while shots land; then two
// seconds of frames, a remote shot in each.
Played play(bool unseen) {
    Frame f(unseen);
    Grenade flying;
    flying.id = 5;
    flying.grenade_type = std::uint8_t(WeaponType::Smoke);
    flying.handle = game_grenade::create_grenade_visual_mesh(f.graph(), flying.grenade_type, {4, 3, 4});
    f.game.grenades.push_back(flying);
    f.frame();
    Played run;
    run.pictures_before = f.picture_nodes();
    f.detonate(7, WeaponType::Flashbang, {1, 1, 1});
    f.detonate(5, WeaponType::Smoke, {4, 0, 4});
    f.detonate(8, WeaponType::HE, {-3, 0.2f, 2});
    f.local_shot();
    for (std::uint32_t i = 0; i < 120; ++i) {
        f.remote_shot(2, i);
        f.frame();
        run.clouds.push_back(clouds_of(f.game));
        run.grenades.push_back(f.game.grenades.size());
        run.most_pictures = std::max(run.most_pictures, f.picture_nodes());
        run.queues_empty = run.queues_empty && f.game.pending_remote_shots.empty() && f.game.pending_shells.empty() &&
                           !f.game.pending_muzzle_flash && f.game.pending_tracers.empty() &&
                           f.game.pending_impact_particles.empty() && f.game.pending_blood_vfx.empty() &&
                           f.game.pending_server_detonations.empty();
    }
    return run;
}

TEST(UnseenWindow, KeepsTheCloudsAndGrenadesTheBotReadsAndBuildsNoPictures) {
    const Played seen = play(false);
    const Played unseen = play(true);
    // The flash and the blast expire on time, the smoke wall stays.
    EXPECT_EQ(unseen.clouds, seen.clouds);
    ASSERT_EQ(unseen.clouds.back().size(), 1u);
    EXPECT_TRUE(std::get<3>(unseen.clouds.back()[0]));
    EXPECT_EQ(unseen.clouds.front().size(), 3u);
    // The detonated grenade leaves the sky in both.
    EXPECT_EQ(unseen.grenades, seen.grenades);
    EXPECT_EQ(unseen.grenades.front(), 0u);
    EXPECT_TRUE(seen.queues_empty);
    EXPECT_TRUE(unseen.queues_empty);
    // Seen, the same frames are full of pictures; unseen, not one is made.
    EXPECT_GT(seen.most_pictures, seen.pictures_before + 100);
    // Less the grenade that left the sky.
    EXPECT_EQ(unseen.most_pictures + 1, unseen.pictures_before);
}

TEST(UnseenWindow, ARemoteShooterIsKickedAsInASeenWindow) {
    std::vector<std::tuple<float, float, float>> kicks;
    for (const bool unseen : {false, true}) {
        SCOPED_TRACE(unseen);
        Frame f(unseen);
        f.game.character_manager.emplace();
        game::character::CharacterInstance rig;
        rig.muzzle_marker = f.pivot({2, 1.5f, 0});
        f.game.character_manager->characters.emplace(PlayerId{2}, std::move(rig));
        // Followed in first person: the viewmodel takes the kick too.
        f.game.spectator_mode = SpectatorMode::FollowPlayer;
        f.game.spectated_player_id = PlayerId{2};
        f.remote_shot(2, 77);
        f.remote_shot(9, 78);
        f.remote_shots_step();
        EXPECT_TRUE(f.game.pending_remote_shots.empty());
        const auto& kicked = f.game.character_manager->characters.at(PlayerId{2});
        kicks.emplace_back(kicked.recoil_progress, kicked.recoil_jitter, f.game.viewmodel.recoil_progress);
        EXPECT_EQ(f.game.muzzle_flashes.size(), unseen ? 0u : 2u);
    }
    EXPECT_EQ(kicks[1], kicks[0]);
    EXPECT_EQ(std::get<0>(kicks[1]), 1.0f);
    EXPECT_EQ(std::get<2>(kicks[1]), 1.0f);
}

TEST(UnseenWindow, SeenAgainItPresentsItsSmokeWallsAndNewShots) {
    Frame f(true);
    f.detonate(5, WeaponType::Smoke, {4, 0, 4});
    f.frame();
    for (int i = 0; i < 60; ++i) f.frame();
    ASSERT_EQ(f.game.smoke_clouds.size(), 1u);
    EXPECT_TRUE(f.game.smoke_clouds[0].nodes.empty());
    EXPECT_EQ(f.named("SmokeCore"), 0u);

    f.game.unseen_window = false;
    f.remote_shot(2, 77);
    f.frame();
    const SmokeCloud& wall = f.game.smoke_clouds.at(0);
    EXPECT_EQ(f.named("SmokeCore"), 1u);
    EXPECT_EQ(f.named("SmokeRotor"), 3u);
    ASSERT_EQ(wall.nodes.size(), 1u);
    EXPECT_EQ(wall.rotors.size(), 3u);
    // Past its bloom: the whole size, where the grenade went off.
    EXPECT_EQ(f.position_of(wall.nodes[0]), glm::vec3(4, 0, 4));
    EXPECT_EQ(f.scale_of(wall.nodes[0]), glm::vec3(1.0f));
    EXPECT_EQ(f.game.muzzle_flashes.size(), 1u);
    EXPECT_EQ(f.game.bullet_tracers.size(), 1u);
    EXPECT_EQ(f.game.shells.size(), 1u);
    EXPECT_EQ(f.game.bullet_holes.size(), 1u);
    // Built once: the next frames keep the same volume.
    const auto core = wall.nodes[0];
    f.frame();
    EXPECT_EQ(f.game.smoke_clouds.at(0).nodes.at(0), core);
    EXPECT_EQ(f.named("SmokeCore"), 1u);
}

}  // namespace
}  // namespace client
