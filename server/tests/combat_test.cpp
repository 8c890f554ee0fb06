/*
 * Feeds input frames to a shared test server and checks movement limits, deaths, hit resolution
 * with lag compensation, reloads and the rate of fire. Most tests admit players through fake
 * clients, place them at fixed spots, queue frames that face +x and run ticks, then read the
 * server state or the messages a client received. A shot travels inside a frame and may name the
 * past server tick its target was seen at. WatchedRigs can stand in for the server's rigs to
 * record which of them a shot moves. The server outlives each test, so TearDown has to take back
 * whatever a test put into its scene.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <set>
#include <span>

#include "engine/scene/graph/graph.hpp"
#include "foundation/log/log.hpp"
#include "game/net_sim.hpp"
#include "server/tests/support/fake_client.hpp"
#include "server/tests/support/test_server.hpp"

namespace combat_test {

namespace msg = game::protocol::messages;
using game::Team;
using game::WorldPos;
using game::protocol::messages::InputFrame;
using game::protocol::messages::RoundState;
using game::protocol::messages::ServerMessage;
using game::protocol::messages::ShotRequest;
using game::weapon::Weapon;
using game::weapon::WeaponSlot;
using game::weapon::WeaponType;
using server::PlayerId;
using server_test_support::FakeClient;

// The yaw that faces +x: yaw is measured as atan2(x, z), so +x gives atan2(1, 0), a quarter turn.
constexpr float HALF_PI = std::numbers::pi_v<float> / 2.0f;

// The target stood in the line of fire when the shooter saw it and has
// stepped out since; a bystander stepped into the line since; another stands
// just clear of it.
struct LineOfFire {
    PlayerId shooter, target, stepped_in, clear;
    // The server tick just before the target and the bystander moved. It is a double because
    // rewind times may fall between ticks.
    double seen = 0.0;
};

// The server's rigs behind a watcher that notes every rig a shot moves for
// lag compensation, and that can answer the cheap reach check with "yes"
// for every rig, so that a shot rewinds them all.
class WatchedRigs final : public server::CharacterRigs {
public:
    // Takes the rigs out of the server, which has none until install puts the watcher in their
    // place.
    WatchedRigs(server::GameServer& s, bool reach_all) : inner_(std::move(s.rigs)), reach_all_(reach_all) {}

    // Installs a watcher in the server and returns it.
    static WatchedRigs& install(server::GameServer& s, bool reach_all) {
        auto w = std::make_unique<WatchedRigs>(s, reach_all);
        // The reference is taken before the pointer moves into the server; it stays valid until
        // remove destroys the watcher.
        WatchedRigs& out = *w;
        s.rigs = std::move(w);
        return out;
    }
    // Gives the server its own rigs back; this object goes with it.
    static void remove(server::GameServer& s) {
        // The cast gives null when no watcher is installed, so TearDown can call this after every
        // test.
        auto* w = dynamic_cast<WatchedRigs*>(s.rigs.get());
        // The move empties inner_ before the old pointer is destroyed, so the watcher can hand
        // over its own member and die in the same statement. References from install dangle after
        // this, so moved has to be read or copied first.
        if (w) s.rigs = std::move(w->inner_);
    }

    // Players whose rig was moved for a rewind. Being a set, it tells who was moved but not how
    // often.
    std::set<PlayerId> moved;

    void update_player(quarn::Scene& scene, const server::RigUpdate& u) override { inner_->update_player(scene, u); }
    void remove_stale_players(quarn::Scene& scene, const std::vector<PlayerId>& keep) override {
        inner_->remove_stale_players(scene, keep);
    }
    void apply_aim_and_look(quarn::Scene& scene) override { inner_->apply_aim_and_look(scene); }
    std::optional<float> body_yaw(PlayerId p) const override { return inner_->body_yaw(p); }
    std::optional<game::scene_loader::ColliderHandle> collider(PlayerId p) const override {
        return inner_->collider(p);
    }
    server::SharedPose capture_pose(const quarn::Scene& scene, PlayerId p) override {
        return inner_->capture_pose(scene, p);
    }
    bool capture_pose_into(const quarn::Scene& scene, PlayerId p, server::BonePose& out) override {
        return inner_->capture_pose_into(scene, p, out);
    }
    void set_transform_for_lag_comp(quarn::Scene& scene, PlayerId p, WorldPos position, float yaw, float pitch,
                                    const server::BonePose* pose) override {
        moved.insert(p);
        inner_->set_transform_for_lag_comp(scene, p, position, yaw, pitch, pose);
    }
    bool may_reach(PlayerId p, WorldPos root, glm::vec3 origin, glm::vec3 direction) const override {
        // Answering yes for everyone switches the shortcut off and makes the shot rewind all
        // candidates, which gives the reference result to compare with.
        return reach_all_ || inner_->may_reach(p, root, origin, direction);
    }
    std::vector<server::PlayerHit> raycast_all_sorted(const quarn::Scene& scene, PlayerId skip, WorldPos origin,
                                                      game::WorldVec direction, float max_distance) const override {
        return inner_->raycast_all_sorted(scene, skip, origin, direction, max_distance);
    }
    void raycast_sorted_excluding(const quarn::Scene& scene, PlayerId skip, std::span<const PlayerId> left_out,
                                  WorldPos origin, game::WorldVec direction, float max_distance,
                                  std::vector<server::PlayerHit>& out) const override {
        inner_->raycast_sorted_excluding(scene, skip, left_out, origin, direction, max_distance, out);
    }
    void log_hitbox_bones(const quarn::Scene& scene, PlayerId p, std::string_view tag) const override {
        inner_->log_hitbox_bones(scene, p, tag);
    }

private:
    std::unique_ptr<server::CharacterRigs> inner_;
    bool reach_all_;
};

class Combat : public server_test_support::SharedServerTest {
protected:
    // Warmup lets players move and shoot; the buy phase and the match end do not.
    void SetUp() override {
        gs().match.phase = RoundState::Warmup;
        gs().match.rules.mode = game::GameMode::Comp;
        next_tick_.clear();
    }
    // The watcher goes first, so the cleanup below works on the server's own rigs. Nodes of
    // dropped weapons must leave the scene before the list is cleared, since the list holds their
    // handles. An empty keep list removes all rigs.
    void TearDown() override {
        WatchedRigs::remove(gs());
        for (auto& w : gs().ordnance.dropped_weapons)
            if (gs().scene.graph.is_valid_handle(w.body)) gs().scene.graph.remove_node(w.body);
        gs().ordnance.dropped_weapons.clear();
        gs().combat = {};
        gs().rigs->remove_stale_players(gs().scene, {});
        SharedServerTest::TearDown();
    }

    // A player standing still at the spot, facing +x.
    PlayerId player_at(FakeClient& c, WorldPos at, Team team = Team::Red) {
        const PlayerId id = server().admit(c.addr(), server::ClientStage::Playing, team);
        place(id, at);
        return id;
    }
    // Writes the position to both the simulated state and the game state, which would otherwise
    // disagree until the next applied frame. Velocity is cleared so the player does not drift from
    // the spot.
    void place(PlayerId id, WorldPos at) {
        auto& p = gs().server_players.at(id);
        p.state.position = at;
        p.state.velocity = {};
        p.state.yaw = HALF_PI;
        p.state.team = gs().game_state.get_player(id)->team;
        gs().game_state.get_player(id)->position = at;
    }
    // The player's next frame: idle, facing +x, with the weapon it holds.
    InputFrame frame(PlayerId id) {
        InputFrame f;
        // Client ticks start at 1 and rise by one with each frame built, even if that frame is
        // never queued.
        f.client_tick = game::Tick{++next_tick_[id]};
        f.yaw = HALF_PI;
        const auto& inv = gs().server_players.at(id).inventory;
        // Names the weapon already held, because another type would ask the server to switch
        // weapons.
        f.current_weapon = static_cast<std::uint8_t>(inv.current_weapon().type());
        return f;
    }
    void queue(PlayerId id, InputFrame f) { gs().server_players.at(id).input_queue.push_back(f); }
    // One tick in which every listed player applies one idle frame.
    void idle_tick(std::initializer_list<PlayerId> ids) {
        for (PlayerId id : ids) queue(id, frame(id));
        server().tick();
    }
    // A rifle in the hand, ready to fire.
    void give_rifle(PlayerId id) {
        auto& inv = gs().server_players.at(id).inventory;
        inv.primary = Weapon(WeaponType::Rifle);
        inv.switch_to_slot(WeaponSlot::Primary);
        // Cleared so that the fresh switch to the rifle does not hold back the first shot.
        inv.primary->switch_cooldown = 0.0f;
    }
    // A shot from the player's eye at the point.
    ShotRequest shot_at(PlayerId id, glm::vec3 target, double rewind = 0.0) {
        const auto& s = gs().server_players.at(id).state;
        // Eye height is 1.7 m standing and 1.7 - 0.6 = 1.1 m fully crouched.
        const glm::vec3 eye{s.position.x, s.position.y + 1.7f - 0.6f * s.crouch_progress, s.position.z};
        ShotRequest r;
        r.weapon_id = static_cast<std::uint8_t>(gs().server_players.at(id).inventory.current_weapon().type());
        r.origin = eye;
        r.direction = glm::normalize(target - eye);
        // Zero asks for no rewind; the shot then meets players where they stand now.
        r.rewind_to_server_tick = rewind;
        return r;
    }
    // The frame carrying it, its view along the shot.
    InputFrame firing(PlayerId id, const ShotRequest& shot) {
        InputFrame f = frame(id);
        // Yaw and pitch are derived from the shot itself, so view and direction agree. Pitch is
        // positive when looking down: a direction with y = -0.5 gives about +0.52 rad.
        f.yaw = std::atan2(shot.direction.x, shot.direction.z);
        f.pitch = -std::asin(shot.direction.y);
        f.fire = true;
        f.shot = shot;
        return f;
    }

    // Four players on a line: the shooter with the weapon at (-20, -4), the
    // rest placed as LineOfFire says, seen by the shooter at `seen`.
    LineOfFire line_of_fire(FakeClient& a, FakeClient& b, FakeClient& c, FakeClient& d, WeaponType weapon,
                            bool target_crouched) {
        // While the shooter looks, the target is on the line z = -4, stepped_in is 4 m to one side
        // and clear is 1.4 m to the other. After the swap the target is 3 m off the line and
        // stepped_in stands on it, so a shot without the rewind would meet the wrong player.
        LineOfFire l;
        l.shooter = player_at(a, {-20.0f, 0.0f, -4.0f}, Team::Red);
        l.target = player_at(b, {-12.0f, 0.0f, -4.0f}, Team::Blue);
        l.stepped_in = player_at(c, {-16.0f, 0.0f, -8.0f}, Team::Blue);
        l.clear = player_at(d, {-14.0f, 0.0f, -2.6f}, Team::Blue);
        const std::initializer_list<PlayerId> everyone{l.shooter, l.target, l.stepped_in, l.clear};
        auto& inv = gs().server_players.at(l.shooter).inventory;
        inv.primary = Weapon(weapon);
        inv.switch_to_slot(WeaponSlot::Primary);
        inv.primary->switch_cooldown = 0.0f;
        // Crouched well before the tick the shooter saw.
        for (int i = 0; i < 60; ++i) {
            for (PlayerId id : everyone) {
                InputFrame f = frame(id);
                f.crouch = id == l.target && target_crouched;
                queue(id, f);
            }
            server().tick();
        }
        // Read after the last tick at the old places and before the swap, so a rewind to it finds
        // everyone where the shooter saw them.
        l.seen = static_cast<double>(gs().game_state.tick);
        place(l.target, {-12.0f, 0.0f, -1.0f});
        place(l.stepped_in, {-16.0f, 0.0f, -4.0f});
        // Ten ticks at the new places put the old ones firmly in the past, so the next tick
        // resolves a shot 11 ticks after seen.
        for (int i = 0; i < 10; ++i) idle_tick(everyone);
        return l;
    }

    // Picks the messages of one kind from a batch and keeps their order.
    template <class T>
    static std::vector<T> all_of(const std::vector<ServerMessage>& got) {
        std::vector<T> out;
        for (const auto& m : got)
            if (const auto* hit = std::get_if<T>(&m)) out.push_back(*hit);
        return out;
    }
    float health(PlayerId id) { return gs().game_state.get_player(id)->health; }

    // The last client tick used per player. Tests that need a gap or want to take a tick back
    // change it directly.
    std::map<PlayerId, std::uint64_t> next_tick_;
};

// ---- input step

TEST_F(Combat, AtMost32FramesApplyPerTickTheOldestGo) {
    FakeClient c(server().addr());
    const PlayerId id = player_at(c, {-40.0f, 0.0f, 0.0f});
    // All 40 frames wait in one tick's queue. The oldest 8 are dropped and the newest 32 applied,
    // so the last applied tick is 40, and the queue ends empty instead of carrying a backlog.
    for (int i = 0; i < 40; ++i) queue(id, frame(id));
    server().tick();
    const auto& p = gs().server_players.at(id);
    EXPECT_TRUE(p.input_queue.empty());
    EXPECT_EQ(p.diag_frames, 32u);
    EXPECT_EQ(p.diag_queue_max, 40u);
    EXPECT_EQ(p.last_applied_client_tick, 40u);
    EXPECT_EQ(gs().game_state.get_player(id)->acked_client_tick.value, 40u);
    // The history gains one sample per server tick, however many frames were applied in it.
    EXPECT_EQ(p.pose_history.samples().size(), 1u);
}

TEST_F(Combat, APlayerWithoutInputStaysPutAndRecordsNoSample) {
    FakeClient c(server().addr());
    // In the air: any simulated tick would let it fall.
    const PlayerId id = player_at(c, {-40.0f, 3.0f, 0.0f});
    server().tick();
    const auto& p = gs().server_players.at(id);
    EXPECT_EQ(p.state.position.y, 3.0f);
    EXPECT_TRUE(p.pose_history.samples().empty());
    EXPECT_EQ(p.diag_starved_ticks, 1u);
    EXPECT_EQ(p.diag_observed_ticks, 1u);
}

// A client's frames may come three to a tick, every third tick: the ringing
// still fades by its step on every tick, as for a client sending each tick.
TEST_F(Combat, TheRingingFadesOnEveryTickHoweverTheFramesAreBatched) {
    FakeClient a(server().addr()), b(server().addr());
    const PlayerId steady = player_at(a, {-40.0f, 0.0f, 0.0f});
    const PlayerId batched = player_at(b, {-40.0f, 0.0f, 4.0f});
    // Both start at full ringing, and 96 ticks hold 32 batches of three, so both players have sent
    // 96 frames by the end.
    for (PlayerId id : {steady, batched}) gs().game_state.get_player(id)->tinnitus_level = 1.0f;
    for (int t = 0; t < 96; ++t) {
        queue(steady, frame(steady));
        if (t % 3 == 0)
            for (int k = 0; k < 3; ++k) queue(batched, frame(batched));
        server().tick();
    }
    const float steady_level = gs().game_state.get_player(steady)->tinnitus_level;
    // 96 steps of 0.0009375 take off 0.09, which leaves 0.91. The tolerance covers the rounding of
    // repeated float subtraction.
    EXPECT_NEAR(steady_level, 1.0f - 96 * 0.00093750004f, 1e-4f);
    // Exact equality is meant here: both levels must have gone through the same sequence of steps.
    EXPECT_EQ(gs().game_state.get_player(batched)->tinnitus_level, steady_level);
}

// Warmup serves as the control: there the same frames move the player and fire the shot. In the
// other two phases the player stays put and no shot is relayed, but crouching still works.
TEST_F(Combat, BuyPhaseAndMatchEndIgnoreMovementKeysAndShots) {
    for (RoundState phase : {RoundState::BuyPhase, RoundState::MatchEnd, RoundState::Warmup}) {
        SCOPED_TRACE(static_cast<int>(phase));
        FakeClient shooter_client(server().addr());
        FakeClient watcher(server().addr());
        gs().match.phase = phase;
        const PlayerId id = player_at(shooter_client, {-40.0f, 0.0f, 0.0f});
        (void)player_at(watcher, {-40.0f, 0.0f, 10.0f});
        InputFrame f = firing(id, shot_at(id, {-30.0f, 1.0f, 0.0f}));
        // Twenty frames stay below the limit of 32 per tick, so none is dropped, above all not the
        // first one with the shot.
        for (int i = 0; i < 20; ++i) {
            InputFrame step = frame(id);
            step.forward = true;
            step.crouch = true;
            // Only the shot is carried over, not the fire flag, and in warmup that alone has to
            // produce one WeaponFired.
            if (i == 0) step.shot = f.shot;
            queue(id, step);
        }
        server().tick();
        const auto& s = gs().server_players.at(id).state;
        const bool gated = phase != RoundState::Warmup;
        EXPECT_EQ(s.position.x == -40.0f && s.position.z == 0.0f, gated);
        EXPECT_GT(s.crouch_progress, 0.0f);
        EXPECT_EQ(all_of<ServerMessage::WeaponFired>(watcher.receive()).size(), gated ? 0u : 1u);
        server().forget_participants();
        gs().rigs->remove_stale_players(gs().scene, {});
    }
}

TEST_F(Combat, TheKillZoneProbeCatchesOnlyPlayersOverTheZone) {
    // The example map's zone is the box x -90..90, y -25..-24, z -60..60; the
    // probe reaches 0.2 m below the feet.
    const struct {
        const char* name;
        WorldPos at;
        bool dies;
    } cases[] = {
        {"feet 0.15 m over the top", {0.0f, -23.85f, 0.0f}, true},
        {"feet 0.4 m over the top", {0.0f, -23.6f, 0.0f}, false},
        {"inside by the side", {89.8f, -24.5f, 0.0f}, true},
        {"just beside it", {90.6f, -24.5f, 0.0f}, false},
        {"inside by the far end", {0.0f, -24.5f, 59.8f}, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        FakeClient c(server().addr());
        const PlayerId id = player_at(c, k.at);
        // One frame is needed, because a player without input is not simulated.
        queue(id, frame(id));
        server().tick();
        const auto died = all_of<ServerMessage::PlayerDied>(c.receive());
        EXPECT_EQ(k.dies, !died.empty());
        EXPECT_EQ(k.dies, !gs().game_state.get_player(id)->is_alive);
        TearDown();
        SetUp();
    }
}

// Both deaths have no shooter: the player is named as its own attacker in PlayerDamaged,
// PlayerDied has no killer, and both count as kill-zone deaths.
TEST_F(Combat, KillZoneAndRunawaySpeedKillWithTheGunDroppedBesideThePlayer) {
    const struct {
        const char* name;
        WorldPos at;
        game::WorldVec velocity;
    } cases[] = {
        {"kill zone", {0.0f, -23.9f, 0.0f}, {}},
        {"speed", {-40.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 319.5f * 192.0f}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        FakeClient c(server().addr());
        const PlayerId id = player_at(c, k.at);
        gs().server_players.at(id).state.velocity = k.velocity;
        queue(id, frame(id));
        server().tick();
        // Received once and searched three times below.
        const auto got = c.receive();
        const auto damaged = all_of<ServerMessage::PlayerDamaged>(got);
        const auto died = all_of<ServerMessage::PlayerDied>(got);
        const auto dropped = all_of<ServerMessage::WeaponDropped>(got);
        ASSERT_EQ(damaged.size(), 1u);
        EXPECT_EQ(damaged[0], (ServerMessage::PlayerDamaged{id, id, 10000.0f, 0.0f, false, msg::Hitbox::Chest}));
        ASSERT_EQ(died.size(), 1u);
        EXPECT_FALSE(died[0].killer);
        EXPECT_TRUE(std::holds_alternative<msg::KillType::KillZone>(died[0].kill_type));
        ASSERT_EQ(dropped.size(), 1u);
        // Read after the tick, so the position includes the movement of the fatal frame.
        const auto& s = gs().server_players.at(id).state;
        const float c_ = std::cos(s.yaw), s_ = std::sin(s.yaw);
        EXPECT_EQ(dropped[0].weapon_type, static_cast<std::uint8_t>(WeaponType::Pistol));
        // The offset is 0.25 m sideways from the view. Facing +x the cosine is 0 and the sine 1,
        // so the gun appears at z + 0.25 and at unchanged x.
        EXPECT_NEAR(dropped[0].position.x, s.position.x - 0.25f * c_, 1e-4f);
        EXPECT_NEAR(dropped[0].position.y, s.position.y + 0.7f, 1e-4f);
        EXPECT_NEAR(dropped[0].position.z, s.position.z + 0.25f * s_, 1e-4f);
        EXPECT_FALSE(gs().server_players.at(id).inventory.pistol);
        EXPECT_FALSE(gs().game_state.get_player(id)->is_alive);
        TearDown();
        SetUp();
    }
}

// ---- shots

TEST_F(Combat, AMovingTargetIsHitWhereTheShooterSawIt) {
    FakeClient a(server().addr()), b(server().addr());
    const PlayerId shooter = player_at(a, {-20.0f, 0.0f, -4.0f}, Team::Red);
    const PlayerId target = player_at(b, {-10.0f, 0.0f, -4.0f}, Team::Blue);
    give_rifle(shooter);
    // The target's first frame, so its pose history begins with the tick stored in seen.
    idle_tick({shooter, target});
    const double seen = static_cast<double>(gs().game_state.tick);
    place(target, {-10.0f, 0.0f, -2.5f});
    for (int i = 0; i < 10; ++i) idle_tick({shooter, target});

    // Where it was 10 ticks ago: a hit with the rewind, a miss without.
    const struct {
        double rewind;
        bool hit;
    } cases[] = {{seen, true}, {0.0, false}, {seen - 0.5, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.rewind);
        const float before = health(target);
        // Lets each case fire regardless of the shot before it.
        gs().server_players.at(shooter).inventory.primary->fire_cooldown = 0.0f;
        queue(shooter, firing(shooter, shot_at(shooter, {-10.0f, 1.33f, -4.0f}, k.rewind)));
        queue(target, frame(target));
        server().tick();
        EXPECT_EQ(health(target) < before, k.hit);
        for (int i = 0; i < 25; ++i) idle_tick({shooter, target});
    }
    // Put back where it stands.
    const auto back = gs().rigs->raycast_all_sorted(gs().scene, shooter, {-20.0f, 1.33f, -2.5f},
                                                    {1.0f, 0.0f, 0.0f}, 50.0f);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].player, target);
}

TEST_F(Combat, AShotHitsTheRigsItReachesWhereTheyStoodAndPassesTheOthersAsWhenAllWereRewound) {
    // Each shot goes once with the rigs it cannot reach left where they are,
    // once with every rig rewound, and must do exactly the same.
    const struct {
        const char* what;
        WeaponType weapon;
        bool crouched;
        float aim_height;
        bool clear_in_reach;  // of some pellet, though none hits it
    } cases[] = {{"rifle at the chest", WeaponType::Rifle, false, 1.33f, false},
                 {"rifle at a crouched head", WeaponType::Rifle, true, 1.1f, false},
                 {"shotgun's spread", WeaponType::Shotgun, false, 1.2f, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        FakeClient a(server().addr()), b(server().addr()), c(server().addr()), d(server().addr());
        const LineOfFire l = line_of_fire(a, b, c, d, k.weapon, k.crouched);
        const std::initializer_list<PlayerId> everyone{l.shooter, l.target, l.stepped_in, l.clear};
        auto& inv = gs().server_players.at(l.shooter).inventory;

        std::map<PlayerId, float> taken[2];
        std::set<PlayerId> rewound[2];
        // The flag doubles as the index into taken and rewound: 0 for the run with the reach
        // check, 1 for the run that rewinds everyone.
        for (const bool reach_all : {false, true}) {
            for (PlayerId id : everyone) {
                // With 1000 health nobody dies from the shot, so the loss of health equals the
                // full damage in both runs.
                gs().game_state.get_player(id)->health = 1000.0f;
                gs().mirror_player_health_from_authoritative(id);
            }
            inv.primary->fire_cooldown = 0.0f;
            inv.primary->ammo = 5;
            // Both runs ask for the same past tick, 11 ticks back in the first and 37 in the
            // second, both within the window.
            ShotRequest shot = shot_at(l.shooter, {-12.0f, k.aim_height, -4.0f}, l.seen);
            // The same seed gives the same pellet spread, without which the damage of the two runs
            // could not be compared.
            shot.shot_seed = 7;
            queue(l.shooter, firing(l.shooter, shot));
            for (PlayerId id : {l.target, l.stepped_in, l.clear}) queue(id, frame(id));
            WatchedRigs& rigs = WatchedRigs::install(gs(), reach_all);
            server().tick();
            // Copied now, because the next statement destroys the watcher.
            rewound[reach_all] = rigs.moved;
            WatchedRigs::remove(gs());
            for (PlayerId id : everyone) taken[reach_all][id] = 1000.0f - health(id);
            for (int i = 0; i < 25; ++i) idle_tick(everyone);
        }
        EXPECT_GT(taken[0][l.target], 0.0f);
        // In the first run this rig is not rewound and stands right in the line of fire. It must
        // take nothing all the same, so a rig left in place has to be kept out of the ray test
        // too.
        EXPECT_EQ(taken[0][l.stepped_in], 0.0f);
        EXPECT_EQ(taken[0][l.clear], 0.0f);
        EXPECT_EQ(taken[0], taken[1]);
        const std::set<PlayerId> in_reach =
            k.clear_in_reach ? std::set<PlayerId>{l.target, l.clear} : std::set<PlayerId>{l.target};
        // The reach check goes by where a player stood at the rewound time: stepped_in was 4 m off
        // the line then and is out. The shotgun's spread brings clear into reach although no
        // pellet hits it.
        EXPECT_EQ(rewound[0], in_reach);
        EXPECT_EQ(rewound[1], (std::set<PlayerId>{l.target, l.stepped_in, l.clear}));
        TearDown();
        SetUp();
    }
}

TEST_F(Combat, TheBoneLogShowsEachRigWhereTheShotMetItAndRewindsNoMoreThanTheReachCheckAllows) {
    FakeClient a(server().addr()), b(server().addr()), c(server().addr()), d(server().addr());
    const LineOfFire l = line_of_fire(a, b, c, d, WeaponType::Rifle, false);
    const std::initializer_list<PlayerId> everyone{l.shooter, l.target, l.stepped_in, l.clear};
    auto& inv = gs().server_players.at(l.shooter).inventory;
    // The default level writes the lines; a level above info builds none,
    // even with an observer that would see every record.
    for (const quarn::log::Level level : {quarn::log::Level::Info, quarn::log::Level::Warn}) {
        SCOPED_TRACE(static_cast<int>(level));
        inv.primary->fire_cooldown = 0.0f;
        inv.primary->ammo = 5;
        queue(l.shooter, firing(l.shooter, shot_at(l.shooter, {-12.0f, 1.33f, -4.0f}, l.seen)));
        for (PlayerId id : {l.target, l.stepped_in, l.clear}) queue(id, frame(id));
        WatchedRigs& rigs = WatchedRigs::install(gs(), false);
        quarn::log::Capture log;
        // Set while the capture is active, so at Warn the absence of lines is due to the level and
        // not to a missing observer.
        quarn::log::set_level(level);
        server().tick();
        // Put back before the first check, so a failing assertion cannot leave the shared log at
        // another level.
        quarn::log::set_level(quarn::log::Level::Info);
        // Holds at both levels: writing the bone lines must not cause further rewinds.
        EXPECT_EQ(rigs.moved, std::set<PlayerId>{l.target});
        WatchedRigs::remove(gs());

        // Every zone's z per player, from the lines.
        std::map<PlayerId, std::vector<float>> zone_z;
        for (const auto& r : log.records()) {
            unsigned player = 0;
            float x = 0.0f, y = 0.0f, z = 0.0f;
            const auto pos = r.message.find("pos=(");
            // Skips the other records, and bone lines without a position.
            if (!r.message.starts_with("[HBBONE SHOT] player=#") || pos == std::string::npos) continue;
            EXPECT_EQ(r.target, "game::character");
            EXPECT_EQ(r.level, quarn::log::Level::Info);
            ASSERT_EQ(std::sscanf(r.message.c_str(), "[HBBONE SHOT] player=#%u", &player), 1);
            ASSERT_EQ(std::sscanf(r.message.c_str() + pos, "pos=(%f,%f,%f)", &x, &y, &z), 3);
            zone_z[PlayerId{player}].push_back(z);
        }
        if (level != quarn::log::Level::Info) {
            EXPECT_TRUE(zone_z.empty());
            // The Warn pass has nothing more to compare.
            continue;
        }
        EXPECT_FALSE(zone_z.contains(l.shooter));
        // The target where the shooter saw it; the others where they stand.
        const std::map<PlayerId, float> expected{{l.target, -4.0f}, {l.stepped_in, -4.0f}, {l.clear, -2.6f}};
        for (const auto& [id, want] : expected) {
            SCOPED_TRACE(id.value);
            ASSERT_FALSE(zone_z[id].empty());
            // Zones spread around the middle of the body, so half a metre is allowed; the wrong
            // places are at least 3 m away.
            for (float z : zone_z[id]) EXPECT_NEAR(z, want, 0.5f);
        }
        for (int i = 0; i < 25; ++i) idle_tick(everyone);
    }
}

TEST_F(Combat, RewindsBeyond77TicksOrAheadWarnAndUseCurrentPlaces) {
    FakeClient a(server().addr()), b(server().addr());
    const PlayerId shooter = player_at(a, {-20.0f, 0.0f, -4.0f}, Team::Red);
    const PlayerId target = player_at(b, {-10.0f, 0.0f, -4.0f}, Team::Blue);
    give_rifle(shooter);
    // Fills more history than the window allows, so a refusal at 78 ticks comes from the limit and
    // not from a missing pose.
    for (int i = 0; i < 80; ++i) idle_tick({shooter, target});
    place(target, {-10.0f, 0.0f, -2.5f});
    idle_tick({shooter, target});
    // Ticks back from the tick that resolves the shot; none means no rewind.
    const struct {
        std::optional<double> back;
        bool warned;
        bool hit;
    } cases[] = {{77.0, false, true}, {78.0, true, false}, {-1.0, true, false}, {std::nullopt, false, false}};
    for (const auto& k : cases) {
        // The shot resolves in the tick about to run, hence the plus one.
        const double now = static_cast<double>(gs().game_state.tick + 1);
        const double rewind = k.back ? now - *k.back : 0.0;
        SCOPED_TRACE(rewind);
        quarn::log::Capture capture;
        gs().server_players.at(shooter).inventory.primary->fire_cooldown = 0.0f;
        const float before = health(target);
        queue(shooter, firing(shooter, shot_at(shooter, {-10.0f, 1.33f, -4.0f}, rewind)));
        queue(target, frame(target));
        server().tick();
        EXPECT_EQ(capture.contains("[SHOT-DBG] lag-comp rewind out of window for attacker #"), k.warned);
        EXPECT_EQ(health(target) < before, k.hit);
        gs().game_state.get_player(target)->health = 100.0f;
        gs().mirror_player_health_from_authoritative(target);
    }
}

TEST_F(Combat, HitboxesScaleTheRifleAndTheHitregLineSaysHow) {
    // The soldier faces +x, so its legs stand apart along z.
    const struct {
        float height;
        float z;
        msg::Hitbox hitbox;
        float damage;
    } cases[] = {{1.62f, -4.0f, msg::Hitbox::Head, 148.0f},
                 {1.33f, -4.0f, msg::Hitbox::Chest, 37.0f},
                 {1.05f, -4.0f, msg::Hitbox::Stomach, 46.25f},
                 {0.8f, -3.9f, msg::Hitbox::UpperLeg, 27.75f},
                 {0.3f, -3.88f, msg::Hitbox::LowerLeg, 14.8f}};
    FakeClient a(server().addr()), b(server().addr());
    const PlayerId shooter = player_at(a, {-20.0f, 0.0f, -4.0f}, Team::Red);
    const PlayerId target = player_at(b, {-10.0f, 0.0f, -4.0f}, Team::Blue);
    give_rifle(shooter);
    idle_tick({shooter, target});
    for (const auto& k : cases) {
        SCOPED_TRACE(k.height);
        quarn::log::Capture capture;
        // Full health of 100 would not survive the head shot of 148 and would cap the measured
        // loss.
        gs().game_state.get_player(target)->health = 1000.0f;
        gs().mirror_player_health_from_authoritative(target);
        gs().server_players.at(shooter).inventory.primary->fire_cooldown = 0.0f;
        queue(shooter, firing(shooter, shot_at(shooter, {-10.0f, k.height, k.z})));
        queue(target, frame(target));
        server().tick();
        EXPECT_NEAR(1000.0f - health(target), k.damage, 1e-3f);
        EXPECT_TRUE(capture.contains(fmt::format("[HITREG] attacker=##{} target=##{} hitbox={} dmg={:.1f} (base=37.0",
                                                 shooter.value, target.value, msg::name(k.hitbox), k.damage)));
        for (int i = 0; i < 25; ++i) idle_tick({shooter, target});
    }
}

TEST_F(Combat, APaneBeforeTheWallShattersOneBehindItDoesNot) {
    // The warehouse's first south window, shot from the south (nothing in
    // between) and from the north (its north wall in between).
    const struct {
        float z;
        bool shatters;
    } cases[] = {{2.0f, true}, {20.0f, false}};
    auto& panes = gs().glass.panes;
    // The size stands for not found and is checked after the loop; if several names match, the
    // last one is taken.
    std::size_t near_pane = panes.size();
    for (std::size_t i = 0; i < panes.size(); ++i)
        if (panes[i].raw_name.find("warehouse_1") != std::string::npos) near_pane = i;
    ASSERT_LT(near_pane, panes.size());
    for (const auto& k : cases) {
        SCOPED_TRACE(k.z);
        FakeClient a(server().addr());
        const PlayerId shooter = player_at(a, {-12.0f, 0.0f, k.z});
        give_rifle(shooter);
        idle_tick({shooter});
        (void)a.receive();
        queue(shooter, firing(shooter, shot_at(shooter, panes[near_pane].origin)));
        server().tick();
        std::size_t broken = 0;
        for (const auto& pane : panes) broken += !pane.alive;
        // Counts broken panes over the whole map, so a shot that shatters a different window fails
        // as well.
        EXPECT_EQ(broken, k.shatters ? 1u : 0u);
        EXPECT_EQ(!panes[near_pane].alive, k.shatters);
        const auto breaks = all_of<ServerMessage::GlassBreak>(a.receive());
        ASSERT_EQ(breaks.size(), k.shatters ? 1u : 0u);
        if (k.shatters) {
            EXPECT_EQ(breaks[0].pane_id, panes[near_pane].id);
        }
        // The map is shared with later tests, so its glass is made whole again.
        for (auto& pane : panes) pane.alive = true;
        server().forget_participants();
    }
}

TEST_F(Combat, AGrenadeOnTheGroundInTheLineOfFireHalvesTheDamageBehindIt) {
    FakeClient a(server().addr()), b(server().addr());
    const PlayerId shooter = player_at(a, {-20.0f, 0.0f, -4.0f}, Team::Red);
    const PlayerId target = player_at(b, {-10.0f, 0.0f, -4.0f}, Team::Blue);
    give_rifle(shooter);
    idle_tick({shooter, target});
    const glm::vec3 eye{-20.0f, 1.7f, -4.0f};
    const glm::vec3 chest{-10.0f, 1.33f, -4.0f};
    // The grenade hangs midway on the line from eye to chest, at (-15, 1.515, -4), so the shot
    // passes through it before reaching the target. The chest damage of 37 becomes 18.5 and leaves
    // 81.5 health.
    gs().spawn_dropped_weapon(Weapon(WeaponType::Smoke), WorldPos(eye + (chest - eye) * 0.5f), {}, PlayerId{999});
    queue(shooter, firing(shooter, shot_at(shooter, chest)));
    queue(target, frame(target));
    server().tick();
    EXPECT_FLOAT_EQ(health(target), 100.0f - 37.0f * 0.5f);
}

TEST_F(Combat, ASilentAimShotIsReportedOnlyForAKnownShooter) {
    for (bool known : {true, false}) {
        SCOPED_TRACE(known);
        quarn::log::Capture capture;
        FakeClient a(server().addr());
        const PlayerId shooter = player_at(a, {-40.0f, 0.0f, 20.0f});
        if (known) gs().clients.at(shooter).client_id = "client-a";
        give_rifle(shooter);
        // Aimed at eye height, so the direction is level. Turning the yaw alone then changes the
        // angle by exactly that amount, which the log gives as 2.00.
        InputFrame f = firing(shooter, shot_at(shooter, {-30.0f, 1.7f, 20.0f}));
        // Turns the view away after the shot was built; the shot keeps its direction.
        f.yaw += 2.0f * std::numbers::pi_v<float> / 180.0f;
        queue(shooter, f);
        server().tick();
        EXPECT_EQ(capture.contains(fmt::format("[ANTICHEAT] silent-aim shot from P{} (client-a): direction deviates 2.00 "
                                               "deg from same-frame view",
                                               shooter.value)),
                  known);
        server().forget_participants();
    }
}

TEST_F(Combat, ReloadsCompleteAtTheirEndTickShellByShellAndStopWhenTheWeaponChanges) {
    FakeClient a(server().addr());
    const PlayerId id = player_at(a, {-40.0f, 0.0f, 20.0f});
    auto& p = gs().server_players.at(id);
    p.inventory.primary = Weapon(WeaponType::Shotgun);
    p.inventory.switch_to_slot(WeaponSlot::Primary);
    p.inventory.primary->ammo = 6;
    p.reload_weapon = static_cast<std::uint8_t>(WeaponType::Shotgun);
    // Due in the next tick, so one idle tick completes the shell.
    p.reload_end_tick = gs().game_state.tick + 1;
    idle_tick({id});
    EXPECT_EQ(p.inventory.primary->ammo, 7u);
    // The next shell 0.7 s on: ceil(0.7 * 192) ticks.
    EXPECT_EQ(p.reload_end_tick, gs().game_state.tick + 135);
    EXPECT_FALSE(p.inventory.primary->is_reloading);
    p.reload_end_tick = gs().game_state.tick + 1;
    idle_tick({id});
    EXPECT_EQ(p.inventory.primary->ammo, 8u);
    // With 8 shells the magazine is full, and an end tick of 0 means that no reload is running.
    EXPECT_EQ(p.reload_end_tick, 0u);

    // The shell would be due in the very tick of the switch. The switch wins: the reload ends and
    // no shell is added.
    p.inventory.primary->ammo = 2;
    p.reload_weapon = static_cast<std::uint8_t>(WeaponType::Shotgun);
    p.reload_end_tick = gs().game_state.tick + 1;
    InputFrame to_pistol = frame(id);
    to_pistol.current_weapon = static_cast<std::uint8_t>(WeaponType::Pistol);
    queue(id, to_pistol);
    server().tick();
    EXPECT_EQ(p.reload_end_tick, 0u);
    EXPECT_EQ(p.inventory.primary->ammo, 2u);
}

// ---- fire gate

TEST_F(Combat, ShotsComeOnlyAsFastAsTheWeaponFiresAndNeverFromAnEmptyMagazine) {
    FakeClient a(server().addr()), watcher(server().addr());
    const PlayerId shooter = player_at(a, {-40.0f, 0.0f, 20.0f});
    (void)player_at(watcher, {-40.0f, 0.0f, -20.0f});
    give_rifle(shooter);
    // The rifle fires every 0.1 s, 19.2 client ticks: one shot every 10
    // client ticks is twice its rate.
    for (int i = 0; i < 10; ++i) {
        InputFrame f = firing(shooter, shot_at(shooter, {-30.0f, 1.0f, 20.0f}));
        // frame has already advanced the tick by one, so nine more put the shots at client ticks
        // 10, 20 and so on up to 100.
        next_tick_[shooter] += 9;
        f.client_tick = game::Tick{next_tick_[shooter]};
        queue(shooter, f);
        server().tick();
    }
    // After the shot at tick 10 the next is allowed from 29.2 on, so 20 is refused and 30
    // accepted. That repeats at 50, 70 and 90: five shots, and 30 - 5 = 25 rounds are left.
    EXPECT_EQ(gs().server_players.at(shooter).inventory.primary->ammo, 25u);
    EXPECT_EQ(all_of<ServerMessage::WeaponFired>(watcher.receive()).size(), 5u);

    gs().server_players.at(shooter).inventory.primary->ammo = 0;
    // Moves far past the interval of 19.2 ticks, so only the empty magazine can refuse this shot.
    next_tick_[shooter] += 200;
    queue(shooter, firing(shooter, shot_at(shooter, {-30.0f, 1.0f, 20.0f})));
    server().tick();
    EXPECT_TRUE(all_of<ServerMessage::WeaponFired>(watcher.receive()).empty());
}

TEST_F(Combat, AMagazineFiredAtExactlyTheRateOverAJitteryLinkIsResolvedWhole) {
    FakeClient a(server().addr()), watcher(server().addr());
    const PlayerId shooter = player_at(a, {-40.0f, 0.0f, 20.0f});
    (void)player_at(watcher, {-40.0f, 0.0f, -20.0f});
    give_rifle(shooter);
    // A simulated link with a fixed seed of 7. It belongs to the shared server, so it is removed
    // again at the end.
    gs().net_sim.emplace(*game::net_sim::NetSimProfile::preset("internet"), 7);
    server().pass();
    // The client fires whenever its own copy of the rifle lets it, and
    // sends its last eight frames every tick.
    Weapon own(WeaponType::Rifle);
    std::deque<InputFrame> window;
    std::size_t relayed = 0;
    for (int t = 0; t < 800; ++t) {
        own.advance_tick();
        InputFrame f = frame(shooter);
        f.current_weapon = static_cast<std::uint8_t>(WeaponType::Rifle);
        // firing builds a second frame and so uses up a second client tick. The lambda gives the
        // shot the tick of the frame it replaces and takes the extra one back, which keeps the
        // sequence free of gaps.
        if (own.fire()) f = [&] {
            InputFrame s = firing(shooter, shot_at(shooter, {-30.0f, 1.0f, 20.0f}));
            s.client_tick = f.client_tick;
            --next_tick_[shooter];
            return s;
        }();
        window.push_back(f);
        // Each frame travels in up to eight successive batches, so a lost or late packet costs
        // nothing, and the server must apply each frame only once.
        if (window.size() > 8) window.pop_front();
        a.send(msg::ClientMessage(msg::ClientMessage::InputBatch{{window.begin(), window.end()}, std::nullopt}));
        // One tick at 192 per second, 1/192 s in nanoseconds.
        server().clock.advance(std::chrono::nanoseconds(5'208'333));
        server().pass();
        relayed += all_of<ServerMessage::WeaponFired>(watcher.receive()).size();
    }
    // The client is done: 30 shots with 19.2 ticks between them take about 557 of the 800 ticks.
    // These passes let delayed packets arrive before the totals are compared.
    for (int t = 0; t < 100; ++t) {
        server().clock.advance(std::chrono::nanoseconds(5'208'333));
        server().pass();
        relayed += all_of<ServerMessage::WeaponFired>(watcher.receive()).size();
    }
    EXPECT_EQ(own.ammo, 0u);
    EXPECT_EQ(gs().server_players.at(shooter).inventory.primary->ammo, 0u);
    // Exactly the 30 rounds of the magazine: fewer would mean that jitter cost a shot, more that a
    // repeated frame fired twice.
    EXPECT_EQ(relayed, 30u);
    gs().net_sim.reset();
}

}  // namespace combat_test
