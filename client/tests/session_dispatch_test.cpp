// The per-frame intake in play: envelopes unwrapped once, every message to its
// handler in arrival order, the session's own handlers.
#include <gtest/gtest.h>

#include <cmath>

#include "client/tests/support/session_fixture.hpp"
#include "foundation/log/log.hpp"
#include "game/tuning.hpp"

namespace session_dispatch_test {

using client::GameState;
using client_test_support::FakeServer;
using client_test_support::Session;
using game::PlayerId;
using game::Team;
using game::protocol::messages::ClientMessage;
using game::protocol::messages::ServerMessage;
namespace messages = game::protocol::messages;
using M = ServerMessage;

constexpr PlayerId kMe{1};
constexpr PlayerId kBob{2};

// One message of every tag but ConnectAccepted and ConnectRejected, which
// leave play; each with an effect the test below looks for (none yet for the
// handlers other work fills).
std::vector<ServerMessage> one_of_each_in_play() {
    // The number after each entry is the message's index in the variant, which the test compares
    // with its list of tags. The order matters as well, since several entries build on the state
    // left by earlier ones.
    std::vector<ServerMessage> all;
    all.push_back(M::CareerWeapons{{messages::WeaponCareer{5}}});  // 1
    M::MapInfo info;
    // A single non-zero byte is enough to recognise this hash once it is stored.
    info.sha256[0] = 0x2a;
    all.push_back(info);                                            // 2
    all.push_back(M::ServerTick{game::Tick{100}});                  // 3
    all.push_back(M::BaselineSnapshot{});                           // 4
    all.push_back(M::CvarUpdate{"weapon_dual_wield_spread_mult", 1.75f});  // 5
    all.push_back(M::Pong{1, 2, "srv", 0});                         // 7 (echo 0: no sample)
    M::GameState snapshot;  // its ground weapons replace the list; a pick-up below takes one
    snapshot.dropped_weapons.resize(2);
    // The pick-up further down names 77, so 78 alone is left on the ground. The snapshot has to
    // come first, because it replaces the whole list.
    snapshot.dropped_weapons[0].id = 77;
    snapshot.dropped_weapons[1].id = 78;
    all.push_back(snapshot);                                        // 8
    all.push_back(M::SpectatorEconomy{{messages::SpectatorEconomyEntry{kBob, 900}}});  // 9
    M::PlayerJoined joined;
    joined.player_id = PlayerId{3};
    joined.name = "Cleo";
    // The join has to come before the leave: the leave message carries just the id, and the log
    // line takes the name from what the join stored.
    all.push_back(joined);                                          // 10
    all.push_back(M::PlayerLeft{PlayerId{3}, messages::LeaveReason::TimedOut});  // 11
    all.push_back(M::ReportStatus{kBob, 2});                        // 12
    all.push_back(M::KickVoteTally{kBob, 2, 3});                    // 13
    all.push_back(M::PlayerDamaged{});                              // 14
    all.push_back(M::PlayerDied{});                                 // 15
    all.push_back(M::PlayerRespawned{});                            // 16
    all.push_back(M::WeaponFired{});                                // 17
    all.push_back(M::WeaponDropped{});                              // 18
    all.push_back(M::WeaponPickedUp{77, kBob, 5});                  // 19
    all.push_back(M::PlayerSound{});                                // 20
    // The last argument marks team chat, which puts (TEAM) before the name in the log line.
    all.push_back(M::Chat{kBob, "Bob", "hi", true});                // 21
    messages::MatchState state;
    state.round_state = messages::RoundState::Playing;
    // One less than the number in the RoundStarted that follows, so a final value of 4 shows that
    // the later message took effect.
    state.round_number = 3;
    all.push_back(M::MatchState{state});                            // 22
    all.push_back(M::RoundStarted{game::Tick{50}, 4, {}});          // 23
    all.push_back(M::RoundEnded{game::Tick{60}, Team::Red, messages::RoundEndReason::Elimination, 4, 0});  // 24
    all.push_back(M::HalfTime{true});                               // 25
    all.push_back(M::OvertimeStarted{10000});                       // 26
    all.push_back(M::MatchEnded{Team::Red, 16, 3, std::nullopt});   // 27
    all.push_back(M::MatchStats{{messages::MatchStatLine{"Alice"}}});  // 28
    all.push_back(M::BanAnnounce{"Eve", messages::BanAnnounceReason::ChatSpam, true, false});  // 29
    all.push_back(M::PlayerReady{kBob, true});                      // 30
    all.push_back(M::ShortStartConsent{kBob, true});                // 31
    all.push_back(M::GrenadeThrown{});                              // 32
    all.push_back(M::CookedGrenadeDropped{});                       // 33
    all.push_back(M::GrenadeDetonated{});                           // 34
    all.push_back(M::PlayerFlashed{});                              // 35
    messages::BombState bomb;
    // The bomb messages that carry a tick count up from 70 to 73, so the last tick recorded tells
    // that the explosion was applied too.
    bomb.planter_id = kBob;
    bomb.position = glm::vec3(1, 2, 3);
    all.push_back(M::BombStateUpdate{game::Tick{70}, bomb});        // 36
    all.push_back(M::BombPlanted{game::Tick{71}, glm::vec3(1, 2, 3), kBob, Team::Red});  // 37
    all.push_back(M::BombDefused{game::Tick{72}, kBob});            // 38
    // A different place from the planting, so the position kept for the explosion sound can only
    // be this message's.
    all.push_back(M::BombExploded{game::Tick{73}, glm::vec3(4, 5, 6)});  // 39
    all.push_back(M::BombCarrierUpdate{kBob, Team::Red});           // 40
    all.push_back(M::BombThrown{kBob, glm::vec3(7, 8, 9), glm::vec3(0)});  // 41
    // Undoes the throw before it: after the pick-up no dropped bomb is left in the world, and Bob
    // is the carrier again.
    all.push_back(M::BombPickedUp{kBob, glm::vec3(7, 8, 9)});       // 42
    all.push_back(M::GlassBreak{});                                 // 43
    all.push_back(M::MoneyUpdate{kBob, 4100, 300, messages::MoneyReason::KillReward});  // 44
    all.push_back(M::MapVoteStarted{{"a", "b"}, 20});               // 45
    all.push_back(M::MapVoteCounts{{3, 1}});                        // 46
    // Closes the vote but leaves the counts in place, so the test can still read 3 and 1
    // afterwards.
    all.push_back(M::MapVoteResult{"a"});                           // 47
    M::InventoryUpdate inventory;
    inventory.player_id = kBob;
    inventory.tick = game::Tick{80};
    all.push_back(inventory);                                       // 48
    // The same kind of message as the earlier ready message, but inside an envelope and about the
    // local player. It sets is_ready, which shows that the content of an envelope reaches the
    // normal handler.
    all.push_back(M::Reliable{5, ServerMessage(M::PlayerReady{kMe, true})});       // 49
    all.push_back(M::VoiceFrame{});                                 // 50
    return all;
}

TEST(NetSessionDispatch, EveryTagReachesItsHandler) {
    Session s;
    s.play(kMe);
    const auto all = one_of_each_in_play();
    std::vector<std::size_t> tags;
    for (const auto& m : all) tags.push_back(m.index());
    // Guards the list itself: a tag left out of it fails here by number. The upper bound is
    // written by hand, so a message type added after 50 goes unnoticed until the bound is raised.
    for (std::size_t tag = 0; tag <= 50; ++tag) {
        if (tag == 0 || tag == 6) continue;  // they leave play
        EXPECT_NE(std::ranges::find(tags, tag), tags.end()) << "tag " << tag;
    }
    // Started after play, so lines logged while joining do not add to the counts below.
    quarn::log::Capture log;
    // All the messages are waiting before the pump, so the checks below see the state after the
    // last of them, not after each one.
    for (const auto& m : all) s.server.send(m);
    s.pump();

    EXPECT_EQ(s.game.game_state, GameState::Playing);
    EXPECT_EQ(s.game.my_weapons.size(), 1u);
    EXPECT_EQ((*s.game.server_map_sha256)[0], 0x2a);
    // A baseline has no use once in play. Its handler's whole visible effect is this line.
    EXPECT_EQ(log.count("BaselineSnapshot in Playing state ignored (post-promotion stale send)"), 1u);
    EXPECT_EQ(game::tuning::find("weapon_dual_wield_spread_mult")->value(), 1.75f);
    EXPECT_EQ(s.game.spectator_economy.at(kBob).money, 900u);
    // The name outlives the player's leaving, which came right after the join.
    EXPECT_EQ(s.game.name_cache.at(PlayerId{3}), "Cleo");
    EXPECT_EQ(log.count("Cleo left (TimedOut)"), 1u);
    EXPECT_EQ(s.game.reported_players.at(kBob), 2u);
    EXPECT_EQ(s.game.kick_tallies.at(kBob), (std::tuple<std::uint16_t, std::uint16_t>{2, 3}));
    EXPECT_EQ(s.game.latest_dropped_weapons.size(), 1u);
    EXPECT_EQ(log.count("[(TEAM) Bob]: hi"), 1u);
    EXPECT_EQ(s.game.round_number, 4u);
    EXPECT_TRUE(s.game.round_summary_visible);
    EXPECT_TRUE(s.game.sides_swapped);
    EXPECT_TRUE(s.game.is_overtime);
    EXPECT_TRUE(s.game.match_recap_active);
    EXPECT_EQ(s.game.match_stat_rows.size(), 1u);
    EXPECT_EQ(s.game.ban_announce_message, "Eve's account was banned for spamming chat");
    EXPECT_TRUE(s.game.peer_ready.contains(kBob));
    EXPECT_TRUE(s.game.peer_short_consent.contains(kBob));
    EXPECT_EQ(s.game.last_bomb_state_tick, 73u);
    EXPECT_TRUE(s.game.pending_bomb_plant_start_sound.has_value());
    EXPECT_TRUE(s.game.pending_bomb_plant_sound);
    EXPECT_TRUE(s.game.pending_bomb_defuse_sound.has_value());
    EXPECT_EQ(s.game.pending_bomb_explode_sound, (std::array<float, 3>{4, 5, 6}));
    EXPECT_EQ(s.game.bomb_carrier, kBob);
    EXPECT_EQ(log.count("Bomb thrown by player"), 1u);
    EXPECT_FALSE(s.game.dropped_bomb_pose.has_value());
    EXPECT_EQ(s.game.peer_money.at(kBob), 4100u);
    EXPECT_EQ(s.game.map_vote_votes, (std::vector<std::uint32_t>{3, 1}));
    EXPECT_FALSE(s.game.map_vote_active);
    EXPECT_EQ(s.game.last_inventory_ticks.at(kBob), 80u);
    EXPECT_TRUE(s.game.is_ready);
    // The echo of 0 is no measurement, so the ping stays at its starting value.
    EXPECT_EQ(s.game.current_ping_ms, 0u);
}

TEST(NetSessionDispatch, AnEnvelopeIsAppliedOnceAndANestedOneNever) {
    Session s;
    s.play(kMe);
    quarn::log::Capture log;
    // Three copies of one envelope with the same number, as a sender repeats it against loss. The
    // chat line must appear once.
    s.server.send_reliable_repeated(9, M::Chat{kBob, "Bob", "once", false}, 3);
    // The outer number is new, so it is the nesting that gets this message refused, with a log
    // line and no chat line.
    s.server.send(M::Reliable{10, ServerMessage(M::Reliable{11, ServerMessage(M::Chat{kBob, "Bob", "nested", false})})});
    s.pump();
    // The same number again, after the first pump has finished: numbers already applied are
    // remembered from one intake to the next.
    s.server.send_reliable(9, M::Chat{kBob, "Bob", "once", false});
    s.pump();
    ASSERT_EQ(s.game.chat_messages.size(), 1u);
    EXPECT_EQ(std::get<1>(s.game.chat_messages[0]), "once");
    EXPECT_EQ(log.count("nested in another"), 1u);
}

TEST(NetSessionDispatch, MessagesApplyInArrivalOrder) {
    Session s;
    s.play(kMe);
    // Each pair ends by undoing its first message. Applied the other way round, Bob would stay
    // ready and a tally of 1 of 3 would remain.
    s.server.send(M::PlayerReady{kBob, true});
    s.server.send(M::PlayerReady{kBob, false});
    s.server.send(M::KickVoteTally{kBob, 1, 3});
    s.server.send(M::KickVoteTally{kBob, 0, 3});
    s.pump();
    EXPECT_FALSE(s.game.peer_ready.contains(kBob));
    // A tally of 0 removes the entry; it is not kept as a zero.
    EXPECT_FALSE(s.game.kick_tallies.contains(kBob));
}

TEST(NetSessionDispatch, NoConnectionNoMessages) {
    Session s(false);
    // The intake has to return quietly when there is no connection to read from.
    s.game.receive_and_process_server_messages();
    EXPECT_TRUE(s.game.chat_messages.empty());
}

// A reload's ConnectAccepted restarts the map session even for the same map:
// the server's tick restarted.
TEST(NetSessionDispatch, ConnectAcceptedInPlayStartsAFreshMapSession) {
    // The same map is the harder case: a check for a changed path alone would skip the restart.
    for (const bool same_map : {true, false}) {
        Session s;
        s.play(kMe);
        const std::string map = same_map ? *s.game.current_map_path : Session::map_file("other");
        // Leftovers of the old map session, each set to a value that the reset below must visibly
        // clear.
        s.game.latest_server_tick = 5000;
        s.game.peer_money[kBob] = 10;
        s.game.last_inventory_ticks[kBob] = 4000;
        s.game.is_ready = true;
        s.game.server_map_sha256 = std::array<std::uint8_t, 32>{};
        M::ConnectAccepted accepted;
        accepted.player_id = PlayerId{6};
        accepted.team = Team::Blue;
        accepted.spawn_position = glm::vec3(4, 5, 6);
        accepted.map = map;
        s.server.send(accepted);
        s.pump();
        EXPECT_EQ(s.game.game_state, GameState::LoadingMap) << same_map;
        EXPECT_EQ(s.game.my_player_id, PlayerId{6});
        EXPECT_EQ(s.game.local_team, Team::Blue);
        EXPECT_EQ(s.game.player.state.position.z, 6.0f);
        // The map becomes pending and the current path is emptied, so even the same file is loaded
        // again.
        EXPECT_EQ(s.game.pending_map_path, map);
        EXPECT_FALSE(s.game.current_map_path);
        EXPECT_FALSE(s.game.map_loaded);
        EXPECT_FALSE(s.game.server_map_sha256);
        // Has to return to 0, since a restarted server counts from low ticks, which would all lie
        // behind the old 5000. The inventory tick of 4000 is cleared for the same reason.
        EXPECT_EQ(s.game.latest_server_tick, 0u);
        EXPECT_TRUE(s.game.peer_money.empty());
        EXPECT_TRUE(s.game.last_inventory_ticks.empty());
        EXPECT_FALSE(s.game.is_ready);
    }
}

TEST(NetSessionDispatch, AnUnusableMapNameInPlayEndsTheConnection) {
    Session s;
    s.play(kMe);
    M::ConnectAccepted accepted;
    accepted.player_id = kMe;
    // Begins with the maps folder but climbs out of it: the two parent steps cancel data/maps and
    // leave a plain secret beside data.
    accepted.map = "data/maps/../../secret";
    s.server.send(accepted);
    s.pump();
    EXPECT_EQ(s.game.game_state, GameState::MainMenu);
    EXPECT_FALSE(s.game.network);
    EXPECT_TRUE(s.game.disconnect_notice);
    // The name is refused before the running map is torn down, so the old map is still loaded in
    // the menu.
    EXPECT_TRUE(s.game.map_loaded);
    // The server is told of the departure, and told once.
    EXPECT_EQ(FakeServer::count<ClientMessage::Disconnect>(s.server.receive_for(1)), 1u);
}

// Only the server's reload message reloads the map: a tick alone never does,
// one far back is noted in one line.
TEST(NetSessionDispatch, AServerTickFarBackIsIgnoredWithOneLine) {
    Session s;
    s.play(kMe);
    const std::string map = *s.game.current_map_path;
    s.game.latest_server_tick = 10'000;
    quarn::log::Capture log;
    // The ticks are 9808, 9807, 0 and 20000. Going back exactly 192 passes without a line; 193 and
    // 10000 back are noted, which makes the two lines counted below.
    for (std::uint64_t tick : {10'000u - 192u, 10'000u - 193u, 0u, 20'000u}) s.server.send(M::ServerTick{game::Tick{tick}});
    s.pump();
    EXPECT_EQ(s.game.game_state, GameState::Playing);
    EXPECT_EQ(s.game.current_map_path, map);
    EXPECT_TRUE(s.game.map_loaded);
    // The jump ahead to 20000 does not move this value either: a ServerTick leaves it as it was.
    EXPECT_EQ(s.game.latest_server_tick, 10'000u);
    EXPECT_EQ(log.count("Ignored a ServerTick that went back from 10000"), 2u);
}

TEST(NetSessionDispatch, PongKeepsTheAverageAndThirtySamples) {
    Session s(false);
    // The session's clock has to read this same time, because each expected ping is the clock
    // minus the echoed time.
    const std::uint64_t now_ms = 1'700'000'000'000ull;
    s.game.handle_pong(M::Pong{0, 0, "", 0});
    EXPECT_EQ(s.game.current_ping_ms, 0u);
    EXPECT_TRUE(s.game.ping_history.empty());
    // The first sample becomes the average as it is, with nothing older to weigh it against.
    s.game.handle_pong(M::Pong{0, 0, "", now_ms - 100});
    EXPECT_EQ(s.game.current_ping_ms, 100u);
    s.game.handle_pong(M::Pong{0, 0, "", now_ms - 50});
    EXPECT_EQ(s.game.current_ping_ms, 90u);  // (4 * 100 + 50) / 5
    s.game.handle_pong(M::Pong{0, 0, "", now_ms + 5000});  // from the future: 0
    EXPECT_EQ(s.game.ping_history.back(), 0u);
    s.game.handle_pong(M::Pong{0, 0, "", 1});  // decades ago: no overflow
    // The difference is about 1.7 trillion milliseconds, far above what 32 bits hold, so it stops
    // at the largest value and does not wrap to a small, believable ping.
    EXPECT_EQ(s.game.ping_history.back(), UINT32_MAX);
    // Four samples are already stored, so these make 34. The limit of 30 pushes out the four
    // oldest, and the front is then a 20.
    for (int i = 0; i < 30; ++i) s.game.handle_pong(M::Pong{0, 0, "", now_ms - 20});
    EXPECT_EQ(s.game.ping_history.size(), 30u);
    EXPECT_EQ(s.game.ping_history[0], 20u);
}

}  // namespace session_dispatch_test

namespace session_dispatch_halftime_test {

using client_test_support::Session;
using game::protocol::messages::MoneyReason;
using M = game::protocol::messages::ServerMessage;
constexpr game::PlayerId kSelf{1};

// The last round's bonuses arrive before the half-time reset: at the next
// round start none of them is announced over the reset wallet, while an
// ordinary round start still announces its bonus.
TEST(NetSessionDispatch, HalfTimeDropsTheQueuedBonusAnnouncements) {
    // The ordinary round start is the control case: it shows that the bonus would be announced if
    // half-time had not come between.
    for (const bool half_time : {false, true}) {
        SCOPED_TRACE(half_time);
        Session s;
        s.play(kSelf);
        // Sets the wallet to 3400 and queues the 1400 as a bonus to announce at the next round
        // start.
        s.server.send(M::MoneyUpdate{kSelf, 3400, 1400, MoneyReason::RoundLoss});
        if (half_time) s.server.send(M::HalfTime{true});
        // Sent last, because the round start is what turns queued bonuses into the message and its
        // timer.
        s.server.send(M::RoundStarted{game::Tick{10}, 3, {}});
        s.pump();
        // Half-time replaces the wallet with 800 whatever it held, so an announced 1400 would not
        // match the money shown.
        EXPECT_EQ(s.game.player.weapons.money, half_time ? 800u : 3400u);
        if (half_time) {
            EXPECT_FALSE(s.game.round_bonus_timer > 0.0f);
        } else {
            EXPECT_GT(s.game.round_bonus_timer, 0.0f);
            EXPECT_EQ(s.game.round_bonus_message, "Round Loss Bonus: +$1400\n");
        }
        // Empty either way: dropped by half-time, or used up by the announcement, so no bonus is
        // repeated a round later.
        EXPECT_TRUE(s.game.pending_bonuses.empty());
    }
}

}  // namespace session_dispatch_halftime_test
