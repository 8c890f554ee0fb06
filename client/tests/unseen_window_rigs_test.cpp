// The other players' rigs in a bot's window nobody sees: through the
// client's frame, the engine's step and the animation pass, their machines
// and poses wait while their bodies follow the players as in a seen window,
// so the bot's context is the same; a frame asked of the window, a death or
// the window seen again poses them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include <glm/geometric.hpp>

#include "client/bot_brain/bot_context.hpp"
#include "client/tests/support/presentation_frame.hpp"
#include "engine/scene/physics/collider.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "game/character/character_instance.hpp"
#include "game/character/character_manager.hpp"

namespace unseen_window_rigs_test {
namespace {

namespace M = game::protocol::messages;
using game::PlayerId;
using game::character::CharacterInstance;

constexpr float kDt = 1.0f / 192.0f;
constexpr std::array<PlayerId, 2> kPlayers{PlayerId{2}, PlayerId{3}};

// What the bot and the physics read of one rig: its body and capsule.
struct Body {
    glm::vec3 position{0.0f};
    float capsule_top = 0.0f;
    bool operator==(const Body&) const = default;
};

// What the bot's brain reads of a step.
struct Context {
    std::array<std::optional<float>, client::BOT_PROBE_COUNT> probes;
    std::array<bool, client::BOT_PROBE_COUNT> danger;
    std::vector<bool> visible;
    std::optional<float> grenade_ray;
    std::vector<Body> bodies;
    bool operator==(const Context&) const = default;
};

struct Rigs : presentation_test::PresentationFrame {
    explicit Rigs(bool unseen) {
        game.unseen_window = unseen;
        game.character_manager = game::character::CharacterManager::new_with_cosmetics(hub());
        game.my_player_id = PlayerId{1};
        game.local_team = game::Team::Red;
        game.game_phase = client::GamePhase::Playing;
        game.player.state.position = game::WorldPos(0.0f, 0.0f, 0.0f);
        floor_and_wall();
        float x = 2.0f;
        for (const PlayerId id : kPlayers) {
            M::NetworkPlayer p;
            p.id = id;
            // Both enemies: the bot reads an enemy's sight line in every window.
            p.team = game::Team::Blue;
            p.position = game::WorldPos(x, 0.0f, 4.0f);
            p.current_weapon = std::uint8_t(game::weapon::WeaponType::Rifle);
            p.is_alive = p.is_grounded = true;
            p.health = 100.0f;
            game.remote_players[id] = p;
            x += 2.0f;
        }
    }

    void floor_and_wall() {
        for (const auto& [centre, half] : {std::pair(glm::vec3(0, -0.5f, 0), glm::vec3(30, 0.5f, 30)),
                                           std::pair(glm::vec3(0, 2, 8), glm::vec3(6, 2, 0.2f))}) {
            quarn::Transform at;
            at.set_position(centre);
            const auto body = quarn::RigidBodyBuilder(quarn::BaseBuilder().with_local_transform(at))
                                  .with_body_type(quarn::RigidBodyType::Static)
                                  .build(graph());
            const auto collider = quarn::ColliderBuilder(quarn::BaseBuilder())
                                      .with_shape(quarn::CuboidShape{half})
                                      .build(graph());
            graph().link_nodes(collider, body);
        }
    }

    // The players run sideways and turn; one crouches after a while.
    void move_players(int step) {
        for (auto& [id, p] : game.remote_players) {
            const float speed = id == PlayerId{2} ? 4.5f : 2.0f;
            p.velocity = game::WorldVec(speed, 0.0f, 0.0f);
            p.position = game::WorldPos(glm::vec3(p.position) + glm::vec3(speed * kDt, 0.0f, 0.0f));
            p.intent_x = 1;
            p.rotation = glm::angleAxis(0.002f * float(step), glm::vec3(0, 1, 0));
            p.is_crouching = id == PlayerId{3} && step > 120;
        }
    }

    // The client's frame, the engine's step and the animation pass, as a
    // fixed step of the loop runs them.
    void step(int n = 1) {
        for (int i = 0; i < n; ++i) {
            move_players(steps++);
            auto c = context(kDt);
            game.update_audio_and_vfx(c);
            session.executor.engine->pre_update(kDt, quarn::LoopController::headless(running), lag);
            EXPECT_TRUE(game.post_update(c).has_value());
        }
    }
    // A frame the window system asked for.
    void draw() {
        auto c = context(kDt);
        EXPECT_TRUE(game.before_rendering(c).has_value());
    }

    CharacterInstance& rig(PlayerId id) { return game.character_manager->characters.at(id); }
    glm::vec3 world(quarn::PoolHandle<quarn::Node> h) { return graph()[h].base().global_position(); }
    glm::quat local_rotation(quarn::PoolHandle<quarn::Node> h) { return *graph()[h].base().local_transform().rotation(); }
    bool machine_on(PlayerId id) { return graph()[rig(id).absm].base().is_enabled(); }

    Context bot_context() {
        Context out;
        const client::BotContext c = client::assemble_bot_context(game, &graph(), PlayerId{2});
        out.probes = c.probe_distances;
        out.danger = c.danger_flags;
        for (const PlayerId id : kPlayers) out.visible.push_back(c.visible_players.at(id));
        // A ray that counts every collider, as a thrown grenade's flight
        // asks: through both players' capsules.
        quarn::RayCastOptions ray;
        ray.ray_origin = glm::vec3(0.0f, 1.0f, 4.0f);
        ray.ray_direction = glm::vec3(1.0f, 0.0f, 0.0f);
        ray.max_len = 20.0f;
        ray.sort_results = true;
        std::vector<quarn::Intersection> hits;
        graph().physics().cast_ray(ray, hits);
        if (!hits.empty()) out.grenade_ray = hits.front().toi;
        for (const PlayerId id : kPlayers) {
            const CharacterInstance& r = rig(id);
            const auto* capsule = graph()[r.collider].cast<quarn::Collider>();
            const auto& shape = std::get<quarn::CapsuleShape>(capsule->shape());
            out.bodies.push_back({world(r.collider_body), shape.end.y});
        }
        return out;
    }

    int steps = 0;
};

// The rigs' pose relative to their roots: bone, then player.
using Pose = std::vector<glm::vec3>;
Pose pose_of(Rigs& f) {
    Pose out;
    for (const PlayerId id : kPlayers) {
        if (!f.game.character_manager->characters.contains(id)) continue;
        const CharacterInstance& r = f.rig(id);
        // As the frame draws it: the last layers' turns included.
        f.graph().update_global_transform_recursively(r.root);
        for (const auto bone : {r.hand_bone, r.hand_bone_l, r.arm_bone, r.back_bomb_bone})
            out.push_back(f.world(bone) - f.world(r.root));
    }
    return out;
}
// The farthest a bone of `a` lies from the same bone of `b`.
float farthest(const Pose& a, const Pose& b) {
    float most = 0.0f;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) most = std::max(most, glm::length(a[i] - b[i]));
    return most;
}

struct Played {
    std::vector<Context> contexts;
    Pose before_frame;
    Pose drawn;
    std::vector<glm::vec3> fallen;
    // The same bodies ten steps on.
    std::vector<glm::vec3> later;
};

// 240 steps, the bot's context read after each; the first player dies; a
// frame is asked for; ten steps more.
Played play(bool unseen) {
    Rigs f(unseen);
    Played out;
    f.step();
    EXPECT_EQ(f.game.character_manager->characters.size(), 2u);
    const auto hand = f.rig(PlayerId{2}).hand_bone;
    const glm::vec3 hand_at = f.world(hand);
    const auto thigh = f.rig(PlayerId{2}).foot_ik_l->thigh;
    const glm::quat thigh_turn = f.local_rotation(thigh);
    for (int i = 0; i < 240; ++i) {
        f.step();
        out.contexts.push_back(f.bot_context());
    }
    for (const PlayerId id : kPlayers) {
        SCOPED_TRACE(id.value);
        EXPECT_EQ(f.machine_on(id), !unseen);
        EXPECT_EQ(f.rig(id).held_pose.has_value(), unseen);
        if (unseen && f.rig(id).held_pose) {
            EXPECT_NEAR(f.rig(id).held_pose->seconds, 241.0f * kDt, 1e-4f);
        }
    }
    EXPECT_EQ(f.rig(PlayerId{3}).current_animation, game::character::AnimationState::CrouchWalking);
    // Outlines and name plates are only pictures: an unseen window makes none.
    EXPECT_EQ(f.game.player_outlines.size(), unseen ? 0u : 2u);
    EXPECT_EQ(f.game.nameplate_sprites.size(), unseen ? 0u : 2u);
    // Unseen, the model stood still and unposed while its player ran; seen, it ran along.
    EXPECT_EQ(f.world(hand) == hand_at, unseen);
    EXPECT_EQ(f.local_rotation(thigh) == thigh_turn, unseen);

    // The first player dies, then a frame is asked for.
    f.game.queue_remote_ragdoll(PlayerId{2}, glm::vec3(0, 0, 1), 2.0f);
    f.step();
    EXPECT_TRUE(f.game.ragdolls.contains(PlayerId{2}));
    if (f.game.ragdolls.contains(PlayerId{2}))
        for (const auto body : f.game.ragdolls.at(PlayerId{2}).bodies) out.fallen.push_back(f.world(body));
    out.before_frame = pose_of(f);
    f.draw();
    out.drawn = pose_of(f);
    const CharacterInstance& r = f.rig(PlayerId{3});
    EXPECT_EQ(f.world(r.root), f.world(r.collider_body));
    EXPECT_FALSE(f.machine_on(PlayerId{3}) && unseen);
    if (unseen) {
        // Held again, from the pose drawn.
        EXPECT_TRUE(r.held_pose.has_value());
        if (r.held_pose) {
            EXPECT_EQ(r.held_pose->seconds, 0.0f);
            EXPECT_FALSE(r.held_pose->placement.has_value());
        }
    }
    const glm::vec3 drawn_hand = f.world(r.hand_bone);
    f.step(10);
    EXPECT_EQ(f.world(r.hand_bone) == drawn_hand, unseen);
    if (f.game.ragdolls.contains(PlayerId{2})) {
        EXPECT_EQ(f.game.ragdolls.at(PlayerId{2}).frozen, unseen);
        for (const auto body : f.game.ragdolls.at(PlayerId{2}).bodies) out.later.push_back(f.world(body));
    }
    return out;
}

// The same steps in a seen and an unseen window: the bot reads the same
// each step, while only the seen window poses the rigs between frames.
TEST(UnseenWindowRigs, TheBotReadsWhatASeenWindowGivesWhileTheRigsWait) {
    const Played seen = play(false);
    const Played unseen = play(true);
    ASSERT_EQ(unseen.contexts.size(), seen.contexts.size());
    for (std::size_t i = 0; i < seen.contexts.size(); ++i) ASSERT_TRUE(unseen.contexts[i] == seen.contexts[i]) << i;
    // Both players stand in the grenade ray's way, in the bot's sight.
    EXPECT_TRUE(seen.contexts.back().grenade_ray.has_value());
    EXPECT_EQ(seen.contexts.back().visible, (std::vector<bool>{true, true}));
    EXPECT_GT(seen.contexts.back().bodies[0].position.x, 5.0f);

    // A frame asked for shows about the pose a seen window shows (the
    // crouched player's, the farthest off: clips that came into play during
    // the wait run from where they stood).
    ASSERT_EQ(unseen.drawn.size(), seen.drawn.size());
    EXPECT_LT(farthest(unseen.drawn, seen.drawn), 0.2f);
    EXPECT_LT(farthest(unseen.drawn, seen.drawn), 0.25f * farthest(unseen.before_frame, seen.drawn));

    // The dead fall from where they ran, in about that pose.
    ASSERT_EQ(unseen.fallen.size(), seen.fallen.size());
    ASSERT_FALSE(unseen.fallen.empty());
    for (std::size_t i = 0; i < seen.fallen.size(); ++i)
        EXPECT_LT(glm::length(unseen.fallen[i] - seen.fallen[i]), 0.06f) << i;
    // Not where its model was last posed, at the start.
    EXPECT_GT(unseen.fallen[0].x, 7.0f);
    // Seen, the body falls on; unseen, it lies where it fell.
    ASSERT_EQ(seen.later.size(), seen.fallen.size());
    ASSERT_EQ(unseen.later.size(), unseen.fallen.size());
    EXPECT_GT(glm::length(seen.later[0] - seen.fallen[0]), 0.01f);
    for (std::size_t i = 0; i < unseen.fallen.size(); ++i) EXPECT_EQ(unseen.later[i], unseen.fallen[i]) << i;
}

// Seen again, the rigs are posed every step from the first one on, their
// recorded poses starting again there.
TEST(UnseenWindowRigs, SeenAgainTheRigsArePosedEachStep) {
    Rigs f(true);
    f.step(100);
    f.game.unseen_window = false;
    f.step();
    const CharacterInstance& r = f.rig(PlayerId{2});
    EXPECT_FALSE(r.held_pose.has_value());
    EXPECT_TRUE(f.machine_on(PlayerId{2}));
    EXPECT_EQ(f.world(r.root), f.world(r.collider_body));
    EXPECT_FALSE(r.bone_snapshot.prev_time.has_value());
    EXPECT_EQ(r.bone_snapshot.prev_rot, r.bone_snapshot.curr_rot);
    std::vector<glm::vec3> hands;
    for (int i = 0; i < 3; ++i) {
        hands.push_back(f.world(r.hand_bone) - f.world(r.root));
        f.step();
    }
    EXPECT_NE(hands[0], hands[1]);
    EXPECT_NE(hands[1], hands[2]);
    EXPECT_NE(r.bone_snapshot.prev_rot, r.bone_snapshot.curr_rot);
    EXPECT_EQ(f.game.player_outlines.size(), 2u);
    EXPECT_EQ(f.game.nameplate_sprites.size(), 2u);
}

}  // namespace
}  // namespace unseen_window_rigs_test
