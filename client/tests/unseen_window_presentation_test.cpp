// The first-person picture of a bot's window nobody sees, through the
// client's frame and the engine's step: the viewmodel's wall ray, the
// reflection-probe weights and the sky labels wait,
// while the view bob the footsteps follow and the bomb team the labels
// remember move on as in a seen window; seen again, the next frame shows
// the picture a seen window shows.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "client/game_bomb/sky_labels.hpp"
#include "client/presentation/viewmodel.hpp"
#include "client/tests/support/presentation_frame.hpp"
#include "engine/scene/physics/collider.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/sprite.hpp"
#include "foundation/texture/texture.hpp"

namespace unseen_window_presentation_test {
namespace {

using game::PlayerId;
using game::Team;

constexpr float kDt = 1.0f / 60.0f;

struct Frames : presentation_test::PresentationFrame {
    explicit Frames(bool unseen) {
        game.unseen_window = unseen;
        game.my_player_id = PlayerId{1};
        game.local_team = Team::Red;
        game.game_phase = client::GamePhase::Playing;
        game.player.state.position = game::WorldPos(0.0f, 0.0f, 0.0f);
        game.player.state.is_grounded = true;
        game.player.state.velocity = game::WorldVec(0.0f, 0.0f, 4.0f);
        viewmodel_with_a_model();
        probes_around_the_start();
        spawn_label();
        // One step places the camera; the wall goes just ahead of it.
        step();
        wall_ahead_of_the_camera(0.3f);
        settle();
    }

    // The hub loads on its own threads from the working folder, which the
    // next window's fixture moves for a moment: its loads end first.
    void settle() {
        for (const auto& r : hub().resources()) (void)r.wait_for(std::chrono::seconds(30));
    }

    // The held weapon's model as a bare node: the pose, not the mesh, is
    // what this looks at.
    void viewmodel_with_a_model() {
        client::Viewmodel& vm = game.viewmodel;
        vm = client::Viewmodel::create(scene(), game.camera);
        vm.weapon_model = quarn::PivotBuilder(quarn::BaseBuilder()).build(graph());
        graph().link_nodes(vm.weapon_model, vm.weapon_pivot);
        const auto& weapons = game.player.weapons;
        vm.current_weapon = weapons.current_weapon().type();
        game.last_weapon_slot = weapons.current_slot;
        game.last_weapon_type = weapons.current_weapon().type();
    }

    // A probe over the start and the map's default one.
    void probes_around_the_start() {
        client::HdriProbeSystem probes;
        client::hdri_probes::Marker near;
        near.raw_name = "near";
        near.easing = client::Easing::Soft;
        near.aabb = quarn::BoundingBox::from_min_max(glm::vec3(-20.0f), glm::vec3(20.0f));
        near.probe_index = 1;
        client::hdri_probes::Marker sky;
        sky.raw_name = "sky";
        sky.probe_index = 0;
        probes.markers = {sky, near};
        game.hdri_probes = probes;
    }

    // The blue spawn as the map load leaves it, before a frame names it.
    void spawn_label() {
        const auto texture = quarn::ResourceHandle<quarn::TextureAsset>::new_embedded(
            quarn::TextureAsset::new_render_target(4, 4));
        game.sky_labels = {{client::game_bomb::build_label_sprite(graph(), glm::vec3(0, 29, 90), texture),
                            {0, 0, 90}, true, true, std::nullopt, "SPAWN"}};
    }

    void wall_ahead_of_the_camera(float distance) {
        const glm::mat4& m = graph()[game.camera].base().global_transform();
        const glm::vec3 look = glm::normalize(glm::vec3(m[2]));
        quarn::Transform at;
        at.set_position(glm::vec3(m[3]) + look * (distance + 0.5f));
        const auto body = quarn::RigidBodyBuilder(quarn::BaseBuilder().with_local_transform(at))
                              .with_body_type(quarn::RigidBodyType::Static)
                              .build(graph());
        const auto collider = quarn::ColliderBuilder(quarn::BaseBuilder())
                                  .with_shape(quarn::CuboidShape{{0.5f, 0.5f, 0.5f}})
                                  .build(graph());
        graph().link_nodes(collider, body);
    }

    // The client's frame, the engine's step and the animation pass.
    void step(int n = 1) {
        for (int i = 0; i < n; ++i) {
            auto c = context(kDt);
            game.update_audio_and_vfx(c);
            session.executor.engine->pre_update(kDt, quarn::LoopController::headless(running), lag);
            EXPECT_TRUE(game.post_update(c).has_value());
        }
    }

    float probe_weight() const { return game.hdri_probes->markers[1].current_weight; }
    const client::SkyLabel& label() const { return game.sky_labels.at(0); }
    float label_size() { return graph()[label().sprite].cast<quarn::Sprite>()->size.get(); }
};

struct Played {
    std::vector<float> bob;
    float pullback = 0.0f;
    float probe_weight = 0.0f;
    std::string label_text;
    float label_size = 0.0f;
    std::optional<Team> bomb_team;
};

Played play(bool unseen) {
    Frames f(unseen);
    Played out;
    f.game.bomb_carrier_team = Team::Blue;
    for (int i = 0; i < 60; ++i) {
        f.step();
        out.bob.push_back(f.game.viewmodel.bob_phase);
    }
    out.pullback = f.game.viewmodel.wall_pullback_z;
    out.probe_weight = f.probe_weight();
    out.label_text = f.label().last_text;
    out.label_size = f.label_size();
    out.bomb_team = f.game.last_bomb_carrier_team;
    return out;
}

// The same steps in a seen and an unseen window: the bob the footsteps
// follow and the remembered bomb team are the same; only the seen window
// pulls the weapon back from the wall, eases the probes and names the labels.
TEST(UnseenWindowPresentation, ThePictureWaitsWhileWhatTheGameReadsMovesOn) {
    const Played seen = play(false);
    const Played unseen = play(true);
    EXPECT_EQ(unseen.bob, seen.bob);
    EXPECT_NE(seen.bob.front(), seen.bob.back());
    EXPECT_EQ(unseen.bomb_team, Team::Blue);
    EXPECT_EQ(seen.bomb_team, Team::Blue);

    // The wall's face 0.3 m ahead: 0.55 - 0.3 back.
    EXPECT_NEAR(seen.pullback, 0.25f, 1e-3f);
    EXPECT_EQ(unseen.pullback, 0.0f);
    EXPECT_GT(seen.probe_weight, 0.9f);
    EXPECT_EQ(unseen.probe_weight, 0.0f);
    EXPECT_EQ(seen.label_text, "ENEMY SPAWN");
    EXPECT_EQ(unseen.label_text, "SPAWN");
    EXPECT_NE(unseen.label_size, seen.label_size);
}

// Seen again, its next frame takes the wall's pull-back at once, eases the
// probes over the whole wait and names the labels, as the seen window has.
TEST(UnseenWindowPresentation, SeenAgainTheNextFrameShowsThePicture) {
    Frames seen(false), unseen(true);
    for (Frames* f : {&seen, &unseen}) f->step(59);
    unseen.game.unseen_window = false;
    for (Frames* f : {&seen, &unseen}) f->step();
    EXPECT_NEAR(unseen.game.viewmodel.wall_pullback_z, seen.game.viewmodel.wall_pullback_z, 1e-3f);
    EXPECT_GT(unseen.game.viewmodel.wall_pullback_z, 0.2f);
    EXPECT_NEAR(unseen.probe_weight(), seen.probe_weight(), 1e-4f);
    EXPECT_EQ(unseen.game.hdri_probes->waited, 0.0f);
    EXPECT_EQ(unseen.scene().active_hdri_probes, seen.scene().active_hdri_probes);
    EXPECT_NEAR(unseen.scene().hdri_probe_blend, seen.scene().hdri_probe_blend, 1e-4f);
    EXPECT_EQ(unseen.label().last_text, seen.label().last_text);
    EXPECT_EQ(unseen.label_size(), seen.label_size());
    seen.settle();
}

}  // namespace
}  // namespace unseen_window_presentation_test
