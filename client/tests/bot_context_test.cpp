// The bot's per-tick context over a small box scene: sounds it remembers,
// obstacle probes, the fire push on its goal, sight through smoke, and the
// match facts read from the client record; on the example map, an unseen
// bot's context against a seen one's, and the tick's rays cast as the brain
// reads them against those of the full assembly.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <tuple>

#include "client/bot_brain/bot_context.hpp"
#include "client/bot_brain/bot_view.hpp"
#include "client/core/test_player_setup.hpp"
#include "client/tests/match_test_support.hpp"
#include "client/nav_field/game_navigation.hpp"
#include "foundation/log/log.hpp"
#include "game/bench/support/example_map.hpp"

namespace bot_context_test {

using game::Team;
using match_test_support::BoxScene;
using match_test_support::MatchFixture;

// A bot at the origin in an empty scene. `game` refers into this object's own fixture, so a copy
// of a Bot would still point at the first one's game.
struct Bot {
    BoxScene s;
    MatchFixture f;
    client::Game& game = f.game;
    Bot() {
        game.local_team = Team::Red;
        // Standing at the origin lets the tests read distances straight from the coordinates they
        // place things at.
        game.player.state.position = glm::vec3(0.0f);
        game.player.state.yaw = 0.0f;  // facing +z
    }
    client::BotContext context(std::optional<game::PlayerId> target = {}) {
        return client::assemble_bot_context(game, s.graph(), target);
    }
    // Puts a living player into the client's record, on any team despite the name. An id that is
    // already there is overwritten.
    void enemy(std::uint32_t id, glm::vec3 at, Team team = Team::Blue) {
        game::protocol::messages::NetworkPlayer p;
        p.id = game::PlayerId(id);
        p.team = team;
        p.position = at;
        p.is_alive = true;
        game.remote_players[p.id] = p;
    }
};

// Everything of an input the server reads.
auto input_key(const game::PlayerInput& i) {
    // Copies the fields into a tuple so that two inputs compare with one ==. A field missing from
    // this list would be left out of every comparison below.
    return std::tuple(i.forward, i.backward, i.left, i.right, i.jump, i.crouch, i.walk, i.fire, i.secondary_fire,
                      i.reload, i.use_key, i.drop_key, i.mouse_delta.x, i.mouse_delta.y, i.weapon_slot, i.buy_weapon,
                      i.load_offhand, i.offhand_modifier, i.refund_weapon, i.toggle_buy_menu, i.zoom);
}

TEST(BotContext, SoundsAreForgottenAfter768Ticks) {
    Bot b;
    b.game.game_tick = 1000;
    // At tick 1000 the ages are 768, 769 and -5. The first is exactly at the limit and stays, the
    // second goes, and the third must not wrap round as an unsigned difference.
    b.game.bot_recent_sounds = {{game::PlayerId{1}, client::SoundEventKind::Footstep, glm::vec3(1, 0, 0), 232},
                                {game::PlayerId{2}, client::SoundEventKind::Gunshot, glm::vec3(2, 0, 0), 231},
                                {game::PlayerId{3}, client::SoundEventKind::Reload, glm::vec3(3, 0, 0), 1005}};
    const auto c = b.context();
    // The game's own list is checked, not just the context: assembling a context also prunes the
    // record it reads.
    ASSERT_EQ(b.game.bot_recent_sounds.size(), 2u) << "the 769-tick-old sound is dropped for good";
    ASSERT_EQ(c.heard_sounds.size(), 2u);
    EXPECT_EQ(c.heard_sounds[0].player, game::PlayerId{1});
    // 768 ticks at 192 per second are 4 s.
    EXPECT_FLOAT_EQ(c.heard_sounds[0].age_seconds, 4.0f);
    EXPECT_EQ(c.heard_sounds[1].age_seconds, 0.0f) << "a tick ahead counts as just heard";
}

TEST(BotContext, ProbesFindWallsAndLedgesAhead) {
    {
        Bot b;
        // Boxes are given by centre and half extents, so this wall runs from z = 3 to z = 4 and
        // the bot meets its face 3 m ahead.
        b.s.add_box({0.0f, 1.5f, 3.5f}, {5.0f, 1.5f, 0.5f});  // face at z = 3
        const auto c = b.context();
        ASSERT_TRUE(c.probe_distances[0]);
        // Probe 0 points where the bot looks and probe 8 the opposite way, so the indices go round
        // the bot and not from left to right.
        EXPECT_NEAR(*c.probe_distances[0], 3.0f, 1e-3f);
        EXPECT_FALSE(c.probe_distances[8]) << "behind is open";
    }
    {
        Bot b;
        b.s.add_box({0.0f, 0.5f, -2.2f}, {5.0f, 0.5f, 2.8f});  // a 1 m platform ending at z = 0.6
        // The platform is 1 m high, so the bot must be lifted onto it. At height 0 it would stand
        // inside the box.
        b.game.player.state.position = glm::vec3(0.0f, 1.0f, 0.0f);
        const auto c = b.context();
        ASSERT_TRUE(c.probe_distances[0]);
        // The edge is at 0.6 m but the probe answers 0.8. A ledge is reported a little beyond its
        // edge, whereas a wall is reported at its face.
        EXPECT_FLOAT_EQ(*c.probe_distances[0], 0.8f);
    }
    {
        // In the open, a probe that finds nothing stays empty instead of giving its full length,
        // and the same goes for the ceiling.
        Bot b;
        const auto c = b.context();
        for (std::size_t i = 0; i < client::BOT_PROBE_COUNT; ++i) {
            EXPECT_FALSE(c.probe_distances[i]) << i;
            EXPECT_FALSE(c.danger_flags[i]) << i;
        }
        EXPECT_FALSE(c.ceiling_distance);
    }
}

TEST(BotContext, AFireToTheLeftBendsTheGoalToTheRightAndIsFled) {
    Bot b;
    // One node under the bot whose field points ahead (+z).
    client::NavGrid grid;
    // Places the grid's single cell around the origin, so that the bot's position falls into it.
    grid.origin_x = grid.origin_z = -0.5f;
    grid.cols = grid.rows = 1;
    grid.nodes = {client::NavNode{0.0f, true, 2.5f, 0, 0}};
    // Column c owns the nodes from offset c up to offset c + 1, which is why one column needs two
    // entries.
    grid.column_offsets = {0, 1};
    b.game.nav_grid = grid;
    // The key must be the goal a Red bot has without a bomb in play, which is the other team's
    // spawn. The lists of the field run parallel to the grid's nodes.
    b.game.flow_fields["blue_spawn"] = client::FlowField{{5}, {glm::vec3(0, 0, 1)}, {client::FlowAction::Walk}};
    b.game.fire_zones.push_back(client::FireZone{glm::vec3(2.0f, 0.0f, 0.0f)});  // +x is the bot's left

    const auto c = b.context();
    ASSERT_TRUE(c.goal_flow);
    // The fire 2 m to the left adds -6.912 along x to the field's unit step along z. Normalised,
    // that is about (-0.990, 0, 0.143), so the goal turns almost fully sideways but keeps a little
    // of its forward part.
    const glm::vec3 want = glm::normalize(glm::vec3(-1.2f * 5.76f, 0.0f, 1.0f));
    EXPECT_NEAR(c.goal_flow->x, want.x, 1e-4f);
    EXPECT_NEAR(c.goal_flow->z, want.z, 1e-4f);
    // Bending the direction leaves the field's action as it was.
    EXPECT_EQ(c.goal_flow_action, client::FlowAction::Walk);
    ASSERT_TRUE(c.hazard);
    EXPECT_NEAR(c.hazard->direction.x, -1.0f, 1e-5f);
    // With a reach of 6.8 m a fire 2 m away gives 4.8 / 6.8 = 0.706.
    EXPECT_NEAR(c.hazard->strength, (6.8f - 2.0f) / 6.8f, 1e-5f);
    EXPECT_TRUE(c.danger_flags[12]) << "the ring point on the fire's side";
}

TEST(BotContext, SmokeWallsNearTheSightLineHideEnemies) {
    struct Case {
        const char* what;
        // Three states: empty places no cloud at all, while true and false place one that is or is
        // not a smoke wall.
        std::optional<bool> smoke_wall;
        glm::vec3 cloud;
        bool visible;
    };
    // The enemy is 20 m straight ahead and each cloud lies halfway along, so the cloud's x is its
    // distance to the side of the sight line. The limit falls between 4 m and 7 m.
    const Case cases[] = {
        {"no smoke", {}, {}, true},
        {"a smoke wall 4 m off the line", true, {4.0f, -1.0f, 10.0f}, false},
        {"a smoke wall 7 m off the line", true, {7.0f, -1.0f, 10.0f}, true},
        {"another cloud", false, {4.0f, -1.0f, 10.0f}, true},
    };
    for (const Case& c : cases) {
        Bot b;
        b.enemy(7, {0.0f, 0.0f, 20.0f});
        if (c.smoke_wall) {
            client::SmokeCloud cloud;
            cloud.position = c.cloud;
            cloud.is_smoke_wall = *c.smoke_wall;
            b.game.smoke_clouds.push_back(std::move(cloud));
        }
        // Naming the enemy as the target fills `target_visible` as well. It is a separate field
        // from the map of visible players, and the two have to agree.
        const auto ctx = b.context(game::PlayerId{7});
        EXPECT_EQ(ctx.visible_players.at(game::PlayerId{7}), c.visible) << c.what;
        EXPECT_EQ(ctx.target_visible, c.visible) << c.what;
    }
    Bot b;
    b.enemy(7, {0.0f, 0.0f, 20.0f});
    // No smoke here: the box spans x from -3 to 3 and reaches 3 m up, so it blocks the line by
    // itself.
    b.s.add_box({0.0f, 1.5f, 10.0f}, {3.0f, 1.5f, 0.2f});
    EXPECT_FALSE(b.context(game::PlayerId{7}).target_visible) << "a wall between";
}

// A bot among walls through buying, a live round, a flash, a death and a
// revival, its inputs fed back as moves: the tick that leaves the rays out
// where the brain answers early must decide exactly as one fed every ray.
TEST(BotContext, TheTickLeavesRaysOutOnlyWhereTheBrainNeverReadsThem) {
    // Tick takes the game's own path, which may skip rays. EveryRay assembles the full context as
    // the reference. NoRays passes no graph and serves as the control that shows whether the rays
    // matter here at all.
    enum class Feed { Tick, EveryRay, NoRays };
    struct Twin {
        // Each twin owns a complete scene, game and brain, so that none can disturb another and
        // all start out equal.
        Bot b;
        Feed feed;
        explicit Twin(Feed f) : feed(f) {
            b.s.add_box({0.0f, 1.5f, 4.0f}, {4.0f, 1.5f, 0.3f});
            b.s.add_box({-3.0f, 1.5f, 0.0f}, {0.3f, 1.5f, 3.0f});
            b.s.add_box({2.5f, 1.5f, -1.0f}, {0.5f, 1.5f, 0.5f});
            b.enemy(7, {1.0f, 0.0f, 8.0f});
            b.enemy(8, {6.0f, 0.0f, -2.0f});
            b.enemy(9, {-1.0f, 0.0f, 1.0f}, Team::Red);
            b.game.my_player_id = game::PlayerId{1};
            b.game.player.state.team = Team::Red;
            b.game.player.state.is_grounded = true;
            b.game.player.weapons.money = 4000;
            b.game.phase_timer = 90.0f;
            // The same seed for all three, because a different personality would make the
            // decisions differ for reasons that have nothing to do with rays.
            b.game.test_player.emplace().bot_brain = client::test_player_setup::make_bot_brain(7);
        }
        game::PlayerInput step() {
            client::Game& g = b.game;
            client::BotBrain& brain = *g.test_player->bot_brain;
            game::PlayerInput in;
            switch (feed) {
                // The two reference feeds pass the brain's current target themselves. The game's
                // own tick takes only the graph.
                case Feed::Tick: in = g.bot_tick_input(b.s.graph()); break;
                case Feed::EveryRay: in = brain.think(client::assemble_bot_context(g, b.s.graph(), brain.target_id)); break;
                case Feed::NoRays: in = brain.think(client::assemble_bot_context(g, nullptr, brain.target_id)); break;
            }
            // The input as a crude move, so that the next probes see a new place.
            game::PlayerState& st = g.player.state;
            st.yaw += in.mouse_delta.x * 0.002f;
            const glm::vec3 ahead(std::sin(st.yaw), 0.0f, std::cos(st.yaw));
            const glm::vec3 side(ahead.z, 0.0f, -ahead.x);
            const float speed = in.walk ? 0.012f : 0.025f;
            // Turning the key flags into numbers makes opposite keys cancel out.
            st.position += ahead * speed * (float(in.forward) - float(in.backward)) +
                           side * speed * (float(in.right) - float(in.left));
            // The clock advances after the brain has decided, once per step in every twin, so
            // equal indices mean equal ticks.
            ++g.game_tick;
            return in;
        }
    };
    const auto key = input_key;
    struct Stretch {
        const char* what;
        client::GamePhase phase;
        bool alive;
        float flash;
        int ticks;
    };
    // The stretches run one after another on the same twins. Brain, place and clock carry over, so
    // each change of phase meets a bot that is already under way.
    const Stretch stretches[] = {
        {"buying, frozen", client::GamePhase::BuyPhase, true, 0.0f, 80},
        {"warmup", client::GamePhase::Warmup, true, 0.0f, 80},
        {"live round", client::GamePhase::Playing, true, 0.0f, 400},
        {"blinded", client::GamePhase::Playing, true, 0.9f, 40},
        {"flash at the brain's threshold", client::GamePhase::Playing, true, 0.35f, 30},
        {"live again", client::GamePhase::Playing, true, 0.0f, 200},
        {"dead", client::GamePhase::Playing, false, 0.0f, 40},
        {"alive again", client::GamePhase::Playing, true, 0.0f, 300},
    };
    Twin tick(Feed::Tick), every(Feed::EveryRay), blind(Feed::NoRays);
    int blind_differs = 0;
    for (const Stretch& s : stretches) {
        for (Twin* t : {&tick, &every, &blind}) {
            t->b.game.game_phase = s.phase;
            t->b.game.player.state.is_alive = s.alive;
            t->b.game.flash_effect = client::FlashEffect{s.flash};
        }
        for (int i = 0; i < s.ticks; ++i) {
            const auto want = key(every.step());
            // Fatal, because the inputs are fed back as moves: after one difference the twins
            // stand in different places and later comparisons mean nothing.
            ASSERT_EQ(key(tick.step()), want) << s.what << ", tick " << i;
            // Exact equality is sound for these floats, since equal inputs go through the same
            // operations in both twins.
            ASSERT_EQ(tick.b.game.player.state.position, every.b.game.player.state.position) << s.what;
            // Once the blind twin has strayed it keeps differing, so the count is no measure of
            // anything. Only its being above zero matters.
            if (key(blind.step()) != want) ++blind_differs;
        }
    }
    EXPECT_GT(blind_differs, 0) << "the walls must matter to this bot, or the comparison shows nothing";
}

TEST(BotContext, MatchFactsFollowTheRecord) {
    struct Phase {
        client::GamePhase phase;
        bool buy, can_move, live;
    };
    // Buying and moving are separate facts: warmup allows both, the buy phase only the buying. The
    // round is live in neither.
    for (const Phase p : {Phase{client::GamePhase::Warmup, true, true, false},
                          {client::GamePhase::BuyPhase, true, false, false},
                          {client::GamePhase::Playing, false, false, true}}) {
        Bot b;
        b.game.game_phase = p.phase;
        const auto c = b.context();
        EXPECT_EQ(c.buy_phase, p.buy);
        EXPECT_EQ(c.buy_phase_can_move, p.can_move);
        EXPECT_EQ(c.round_live, p.live);
    }

    struct Bomb {
        const char* what;
        Team local;
        std::optional<Team> carrier, planted_by;
        bool team_planted;
    };
    // Before a plant `team_planted_bomb` follows the carrier's team, so it can be true with no
    // bomb planted. After it only the planting team counts, as in the third case, where Red
    // carried but Blue planted.
    const Bomb bombs[] = {
        {"carrier's team before the plant", Team::Red, Team::Red, {}, true},
        {"the other team before the plant", Team::Blue, Team::Red, {}, false},
        {"after the plant the carrier no longer counts", Team::Red, Team::Red, Team::Blue, false},
        {"the planting team", Team::Blue, Team::Red, Team::Blue, true},
        {"no carrier, no plant", Team::Red, {}, {}, false},
    };
    for (const Bomb& c : bombs) {
        Bot b;
        b.game.local_team = c.local;
        b.game.bomb_carrier_team = c.carrier;
        // The flag is derived from the team, so no case can claim a plant without a planter.
        b.game.bomb_state.planted = c.planted_by.has_value();
        b.game.bomb_state.planted_by_team = c.planted_by;
        EXPECT_EQ(b.context().team_planted_bomb, c.team_planted) << c.what;
    }

    Bot b;
    b.enemy(1, {30, 0, 0});
    b.enemy(2, {31, 0, 0}, Team::Red);
    b.enemy(3, {32, 0, 0}, Team::Spectator);
    b.game.player.weapons.pistol = game::weapon::Weapon(game::weapon::WeaponType::BigPistol);
    b.game.player.weapons.current_slot = game::weapon::WeaponSlot::Knife;
    auto c = b.context();
    // The bot counts itself: with player 2 that makes two Reds. The spectator is in neither count.
    EXPECT_EQ(c.alive_teammates, 2u);
    EXPECT_EQ(c.alive_enemies, 1u);
    EXPECT_FALSE(c.weapon_type) << "the knife is no gun";
    EXPECT_EQ(c.weapon_slot, 3u);
    // This asks what the bot owns, so it holds even while the knife is out.
    EXPECT_TRUE(c.has_big_pistol);
    b.game.player.weapons.current_slot = game::weapon::WeaponSlot::Pistol;
    // A context is a snapshot of the facts at assembly, so the change of slot shows only in a new
    // one.
    c = b.context();
    EXPECT_EQ(c.weapon_type, game::weapon::WeaponType::BigPistol);
    EXPECT_EQ(c.weapon_slot, 2u);
}

TEST(BotContext, TheGridIsBuiltOnceForABotWithItsFieldsAndMarkerProbe) {
    Bot b;
    b.game.bomb_zone_red_positions = {{5.0f, 1.0f, 5.0f}};
    b.game.bomb_zone_blue_positions = {{-5.0f, 1.0f, -5.0f}};
    b.game.spawns_red = {{glm::vec3(-5.0f, 0.0f, 5.0f), 0.0f}};
    b.game.spawns_blue = {{glm::vec3(5.0f, 0.0f, -5.0f), 0.0f}};
    // This call finds neither a loaded map nor a bot and builds nothing. It must not use up the
    // one build either, since the same function has to succeed further down.
    b.game.build_navigation_once(b.s.graph());
    EXPECT_FALSE(b.game.nav_grid) << "not a bot";

    b.game.map_loaded = true;
    b.game.test_player.emplace();
    b.game.test_player->bot_brain.emplace();
    // The capture has to exist before the build, because the lines checked below are written
    // during it.
    quarn::log::Capture log;
    b.game.build_navigation_once(b.s.graph());
    ASSERT_TRUE(b.game.nav_grid);
    // One field for each of the two zone markers and the two spawns.
    EXPECT_EQ(b.game.flow_fields.size(), 4u);
    // The marker floats at height 1, so the build has to look for the floor beneath it and finds
    // it at 0.
    EXPECT_TRUE(log.contains("bomb_red zone[0] marker=(5.0,1.0,5.0) floor_y=0.00"));
    EXPECT_TRUE(log.contains("Flow[bomb_blue_0]: distance@red_centroid=Some("));

    b.game.update_bot_goal();
    EXPECT_EQ(b.game.last_bot_goal_key, "blue_spawn");
    EXPECT_TRUE(log.contains("[BOT] objective: none -> blue_spawn (round 0, team Red)"));
    const auto c = b.context();
    EXPECT_EQ(c.objective_pos, glm::vec3(5.0f, 0.0f, -5.0f));
    EXPECT_TRUE(c.goal_flow);
    ASSERT_TRUE(c.enemy_spawn_dir);
    EXPECT_NEAR(glm::length(*c.enemy_spawn_dir), 1.0f, 1e-5f);
    ASSERT_EQ(c.plant_targets.size(), 1u);
    // A Red bot plants at the marker from the blue list. The position is the marker's own, at
    // height 1, not the floor below it.
    EXPECT_EQ(c.plant_targets[0], glm::vec3(-5.0f, 1.0f, -5.0f));
}

// Every fact the brain reads, equal in both contexts.
void expect_same_for_the_brain(const client::BotContext& a, const client::BotContext& b, const std::string& at) {
    // Adds the caller's label to every failure in this function, which otherwise would not show
    // the tick it happened at.
    SCOPED_TRACE(at);
    EXPECT_EQ(a.probe_distances, b.probe_distances);
    EXPECT_EQ(a.danger_flags, b.danger_flags);
    EXPECT_EQ(a.goal_flow, b.goal_flow);
    EXPECT_EQ(a.goal_flow_action, b.goal_flow_action);
    EXPECT_EQ(a.objective_pos, b.objective_pos);
    EXPECT_EQ(a.enemy_spawn_dir, b.enemy_spawn_dir);
    EXPECT_EQ(a.plant_targets, b.plant_targets);
    // Must be fatal, as the fields are read through both optionals next. It leaves only this
    // function, so the caller has to check for failures itself.
    ASSERT_EQ(a.hazard.has_value(), b.hazard.has_value());
    if (a.hazard) {
        EXPECT_EQ(a.hazard->direction, b.hazard->direction);
        EXPECT_EQ(a.hazard->strength, b.hazard->strength);
    }
    // The sizes must match before the loop indexes both lists by the first one's length.
    ASSERT_EQ(a.heard_sounds.size(), b.heard_sounds.size());
    for (std::size_t i = 0; i < a.heard_sounds.size(); ++i) {
        EXPECT_EQ(a.heard_sounds[i].player, b.heard_sounds[i].player);
        EXPECT_EQ(a.heard_sounds[i].position, b.heard_sounds[i].position);
        EXPECT_EQ(a.heard_sounds[i].age_seconds, b.heard_sounds[i].age_seconds);
    }
    // Sight lines are compared for living enemies only, since an unseen bot has no entries for its
    // teammates. Going through bot_view asks the question the way the brain does.
    for (const auto& [id, p] : *a.remote_players) {
        if (p.is_alive && client::bot_view::is_enemy_team(a, p.team)) {
            EXPECT_EQ(client::bot_view::visible(a, id), client::bot_view::visible(b, id)) << id.value;
        }
    }
    EXPECT_EQ(a.target_visible, b.target_visible);
    EXPECT_EQ(a.in_bomb_zone, b.in_bomb_zone);
    EXPECT_EQ(a.alive_teammates, b.alive_teammates);
    EXPECT_EQ(a.alive_enemies, b.alive_enemies);
    EXPECT_EQ(a.position, b.position);
    EXPECT_EQ(a.yaw, b.yaw);
    EXPECT_EQ(a.team, b.team);
}

// The same bot on the example map in a seen and an unseen window, among
// teammates, enemies and a spectator, fed its own inputs as moves: the
// unseen one leaves out the ceiling and the teammates' sight lines, and
// reads and decides exactly as the seen one, whatever its target.
TEST(BotContext, AnUnseenBotOnTheExampleMapReadsAndDecidesAsASeenOne) {
    ASSERT_TRUE(std::filesystem::exists(bench_support::EXAMPLE_MAP));
    const auto map = bench_support::load_example_map("client_tests_bot_context");
    const quarn::Graph& graph = map->scene.graph;
    ASSERT_FALSE(map->handles.spawn_nodes.empty());
    const glm::vec3 spawn = graph[map->handles.spawn_nodes.front()].base().global_position();

    // One complete game per window kind. The two are built alike except for `unseen_window`, so
    // any difference between them comes from that flag.
    struct Side {
        client::Game game;
        Side(const quarn::Graph& graph, glm::vec3 spawn, bool unseen) {
            game.unseen_window = unseen;
            game.my_player_id = game::PlayerId{1};
            game.local_team = game.player.state.team = Team::Red;
            game.player.state.position = spawn;
            game.player.state.is_grounded = true;
            game.player.weapons.money = 4000;
            game.game_phase = client::GamePhase::Playing;
            game.phase_timer = 90.0f;
            game.map_loaded = true;
            game.test_player.emplace().bot_brain = client::test_player_setup::make_bot_brain(5);
            for (std::uint32_t i = 0; i < 10; ++i) {
                game::protocol::messages::NetworkPlayer p;
                p.id = game::PlayerId{10 + i};
                // Ids 10 to 13 are Red, 14 to 18 Blue and 19 the spectator. Number 13 is dead, so
                // one teammate must be passed over.
                p.team = i < 4 ? Team::Red : i < 9 ? Team::Blue : Team::Spectator;
                p.is_alive = i != 3;
                p.health = 100.0f;
                const float a = float(i) * 0.7f;
                // Places the players on a circle of 7 m radius whose centre lies 7 m from the
                // spawn along z. Ten steps of 0.7 rad go once round, so they stand on all sides of
                // it.
                p.position = spawn + glm::vec3(7.0f * std::sin(a), 0.0f, 7.0f + 7.0f * std::cos(a));
                game.remote_players.emplace(p.id, p);
            }
            // A gunshot by the first enemy at tick 0. The test runs 400 ticks, short of the 768
            // after which sounds are forgotten, so it is heard throughout.
            game.bot_recent_sounds = {{game::PlayerId{14}, client::SoundEventKind::Gunshot, spawn, 0}};
            // Comes after the map flag and the brain are set, because without them no navigation
            // would be built.
            game.build_navigation_once(&graph);
            game.update_bot_goal();
        }
    };
    Side seen(graph, spawn, false), unseen(graph, spawn, true);
    ASSERT_TRUE(seen.game.nav_grid);
    const game::PlayerId teammate{11};

    bool saw_enemy = false;
    for (int tick = 0; tick < 400; ++tick) {
        for (Side* s : {&seen, &unseen}) {
            // Sways every player to and fro, each out of step by its id, so that sight lines open
            // and close. The shift depends only on tick and id and is the same on both sides.
            for (auto& [id, p] : s->game.remote_players)
                p.position.x += std::sin(float(tick) * 0.02f + float(id.value)) * 0.03f;
            s->game.update_bot_goal();
        }
        const std::string at = "tick " + std::to_string(tick);
        const auto target = seen.game.test_player->bot_brain->target_id;
        // The target decides which sight line is cast, so both sides must hold the same one before
        // their contexts can be compared.
        ASSERT_EQ(target, unseen.game.test_player->bot_brain->target_id) << at;
        const auto a = client::assemble_bot_context(seen.game, &graph, target);
        const auto b = client::assemble_bot_context(unseen.game, &graph, target);
        expect_same_for_the_brain(a, b, at);
        // The two intended differences are checked as well: the unseen bot has no ceiling distance
        // and no entry for a living teammate, while the seen one has that entry.
        EXPECT_FALSE(b.ceiling_distance) << at;
        EXPECT_TRUE(a.visible_players.contains(teammate)) << at;
        EXPECT_FALSE(b.visible_players.contains(teammate)) << at;
        for (const auto& [id, v] : a.visible_players) saw_enemy = saw_enemy || (v && id.value >= 14 && id.value < 19);
        // A teammate as the target keeps its sight line.
        EXPECT_EQ(client::assemble_bot_context(seen.game, &graph, teammate).target_visible,
                  client::assemble_bot_context(unseen.game, &graph, teammate).target_visible)
            << at;

        game::PlayerInput inputs[2];
        int k = 0;
        // The seen side comes first, so its input lands at index 0.
        for (Side* s : {&seen, &unseen}) {
            client::Game& g = s->game;
            const game::PlayerInput in = g.bot_tick_input(&graph);
            game::PlayerState& st = g.player.state;
            st.yaw += in.mouse_delta.x * 0.002f;
            const glm::vec3 ahead(std::sin(st.yaw), 0.0f, std::cos(st.yaw));
            const glm::vec3 side(ahead.z, 0.0f, -ahead.x);
            st.position += ahead * 0.025f * (float(in.forward) - float(in.backward)) +
                           side * 0.025f * (float(in.right) - float(in.left));
            ++g.game_tick;
            inputs[k++] = in;
        }
        ASSERT_EQ(input_key(inputs[0]), input_key(inputs[1])) << at;
        ASSERT_EQ(seen.game.player.state.position, unseen.game.player.state.position) << at;
        // The comparison above mostly uses checks that do not stop the test. Leaving here reports
        // the first bad tick instead of repeating its consequences for the rest of the 400.
        if (HasFailure()) return;
    }
    EXPECT_TRUE(saw_enemy) << "no enemy ever in sight: the sight lines were not put to the test";
}

// The tick's context casts the rays around the bot only as the brain reads
// them: every probe, ring point and the zone touch, read in any order,
// crouched or standing, by a fire, and after another
// assembly elsewhere gathered the colliders anew, equal those of the full
// assembly at the same place.
TEST(BotContext, RaysCastOnReadAnswerAsTheFullAssemblyOnTheExampleMap) {
    ASSERT_TRUE(std::filesystem::exists(bench_support::EXAMPLE_MAP));
    const auto map = bench_support::load_example_map("client_tests_bot_context_rays");
    const quarn::Graph& graph = map->scene.graph;
    const game::LoadedMapHandles& h = map->handles;
    ASSERT_FALSE(h.spawn_nodes.empty());
    ASSERT_FALSE(h.kill_zone_meshes.empty());
    // The floor under a zone's middle.
    const auto floor_of = [&](game::scene_loader::NodeHandle n) {
        const quarn::BoundingBox box = graph[n]->world_bounding_box();
        return glm::vec3((box.min.x + box.max.x) / 2.0f, box.min.y, (box.min.z + box.max.z) / 2.0f);
    };
    const glm::vec3 spawn = graph[h.spawn_nodes.front()].base().global_position();
    // The site this team attacks.
    const auto& sites =
        client::nav_field::side_flag(Team::Red, false) ? h.bomb_zone_red_meshes : h.bomb_zone_blue_meshes;
    ASSERT_FALSE(sites.empty());
    const glm::vec3 site = floor_of(sites.front());
    const glm::vec3 pit = floor_of(h.kill_zone_meshes.front());

    client::Game game;
    game.my_player_id = game::PlayerId{1};
    game.local_team = game.player.state.team = Team::Red;
    game.player.state.is_grounded = true;
    game.game_phase = client::GamePhase::Playing;
    game.phase_timer = 90.0f;
    game.unseen_window = true;
    if (!h.kill_zone_colliders.empty()) game.kill_zone_collider = h.kill_zone_colliders.front().transmute<quarn::Node>();
    game.bomb_zone_red_collider = h.bomb_zone_red_collider.transmute<quarn::Node>();
    game.bomb_zone_blue_collider = h.bomb_zone_blue_collider.transmute<quarn::Node>();
    game.fire_zones.push_back(client::FireZone{});
    // 5 m from the spawn is within the 6.8 m a fire reaches, so the places at the spawn are tested
    // with a hazard nearby.
    game.fire_zones.back().position = spawn + glm::vec3(-5.0f, 0.0f, 0.0f);
    game.map_loaded = true;
    game.test_player.emplace().bot_brain = client::test_player_setup::make_bot_brain(3);
    game.build_navigation_once(&graph);

    struct Place {
        const char* what;
        glm::vec3 feet;
        float yaw;
        float crouch;
        // True reads the probes from the last index down to the first, so that the answers cannot
        // depend on the order in which the brain asks.
        bool reverse_reads;
    };
    const Place places[] = {
        {"spawn", spawn, 0.0f, 0.0f, false},
        {"spawn, turned and crouched", spawn, 2.3f, 1.0f, true},
        {"on the site", site, 0.7f, 0.0f, false},
        {"beside the site", site + glm::vec3(3.0f, 0.0f, -2.0f), -1.9f, 0.5f, true},
        {"at the pit", pit, 1.1f, 0.0f, false},
        {"by the pit's edge", pit + glm::vec3(2.0f, 0.0f, 1.5f), -0.4f, 0.0f, true},
    };
    bool saw_probe = false, saw_danger = false, saw_zone = false;
    for (const Place& p : places) {
        SCOPED_TRACE(p.what);
        game.player.state.position = p.feet;
        game.player.state.yaw = p.yaw;
        game.player.state.crouch_progress = p.crouch;
        game.update_bot_goal();
        // Without a rays object the assembly casts everything at once. This is the reference for
        // the reads below.
        const client::BotContext full = client::assemble_bot_context(game, &graph, std::nullopt);
        // The lazy context keeps a pointer to this object, so it has to live as long as that
        // context is read.
        client::BotNearRays rays;
        const client::BotContext lazy = client::assemble_bot_context(game, &graph, std::nullopt, &rays);
        // Makes sure the assembly really left the casting to the rays object. Otherwise the test
        // would compare one full assembly with another.
        ASSERT_EQ(lazy.near_rays, &rays);
        // Another bot's assembly in this thread, somewhere else.
        game.player.state.position = p.feet + glm::vec3(40.0f, 0.0f, 40.0f);
        (void)client::assemble_bot_context(game, &graph, std::nullopt);
        // The bot is back in place before the first read, so both contexts answer for the same
        // spot although another assembly ran in between.
        game.player.state.position = p.feet;

        EXPECT_EQ(client::bot_view::in_bomb_zone(lazy), full.in_bomb_zone);
        for (int n = 0; n < int(client::BOT_PROBE_COUNT); ++n) {
            const int k = p.reverse_reads ? int(client::BOT_PROBE_COUNT) - 1 - n : n;
            // Read through bot_view, which casts on demand. The full context's fields are already
            // filled and can be read directly.
            EXPECT_EQ(client::bot_view::probe(lazy, k), full.probe_distances[std::size_t(k)]) << k;
            EXPECT_EQ(client::bot_view::danger(lazy, k), full.danger_flags[std::size_t(k)]) << k;
            // A second read answers from what the first one cast.
            EXPECT_EQ(client::bot_view::probe(lazy, k), full.probe_distances[std::size_t(k)]) << k;
            // Notes whether the reference ever found anything, because a comparison of empty
            // answers with empty answers would pass without proving much.
            saw_probe = saw_probe || full.probe_distances[std::size_t(k)].has_value();
            saw_danger = saw_danger || full.danger_flags[std::size_t(k)];
        }
        saw_zone = saw_zone || full.in_bomb_zone;
        // These two do not go through the rays object, and handing one in must not change them.
        EXPECT_EQ(lazy.target_visible, full.target_visible);
        EXPECT_EQ(lazy.goal_flow, full.goal_flow);
    }
    EXPECT_TRUE(saw_probe) << "no wall or ledge near any place: the probes were not put to the test";
    EXPECT_TRUE(saw_danger) << "no danger near any place: the ring was not put to the test";
    EXPECT_TRUE(saw_zone) << "never on the site: the zone touch was not put to the test";
}

}  // namespace bot_context_test
