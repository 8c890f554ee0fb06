/*
 * Checks the server's handling of weapon drops, the off hand and reloads by what changes in the
 * inventory, on the ground and in the messages sent out. Most tests admit a FakeClient, write
 * straight into the live player record, call a handler on gs() and read the client's queue. The
 * reload tests add a deadline counted in ticks of 1/192 s. The last two go through the network
 * instead: they send frames and requests, move the clock by one tick and let pass() handle what
 * has arrived.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <numbers>

#include "engine/scene/graph/graph.hpp"
#include "foundation/log/log.hpp"
#include "game/net_sim.hpp"
#include "server/tests/support/fake_client.hpp"
#include "server/tests/support/test_server.hpp"

namespace drops_test {

namespace msg = game::protocol::messages;
using game::Team;
using game::WorldPos;
using game::WorldVec;
using game::protocol::messages::InputFrame;
using game::protocol::messages::RoundState;
using game::protocol::messages::ServerMessage;
using game::weapon::Weapon;
using game::weapon::WeaponInventory;
using game::weapon::WeaponSlot;
using game::weapon::WeaponType;
using server::PlayerId;
using server_test_support::FakeClient;

constexpr WorldPos SPOT{-40.0f, 0.0f, 0.0f};
constexpr std::uint8_t tag(WeaponType t) { return static_cast<std::uint8_t>(t); }

// The helpers return references into the server's own player records, so a test arranges its case
// and checks the result through the same calls.
class Hands : public server_test_support::SharedServerTest {
protected:
    void SetUp() override { gs().match.phase = RoundState::Warmup; }
    void TearDown() override {
        // Nothing may stay on the ground, since a later case checks that dropped_weapons is empty
        // and would find an earlier drop.
        gs().clear_ground_weapons();
        SharedServerTest::TearDown();
    }
    // Yaw 0 looks along +z and pi/2 along +x, as the expected positions assume. The tests rely on
    // a new player having a pistol in hand.
    PlayerId player(FakeClient& c, float yaw = 0.0f, float pitch = 0.0f) {
        const PlayerId id = server().admit(c.addr());
        auto& s = gs().server_players.at(id).state;
        s.position = SPOT;
        s.team = Team::Red;
        s.yaw = yaw;
        s.pitch = pitch;
        return id;
    }
    static WeaponInventory& inv(PlayerId id) { return gs().server_players.at(id).inventory; }
    // receive() empties the client's queue, so the other messages read here are lost. A test that
    // also needs inventory updates must call receive() once and search that batch twice.
    static std::vector<ServerMessage::WeaponDropped> dropped(FakeClient& c) {
        std::vector<ServerMessage::WeaponDropped> out;
        for (const auto& m : c.receive())
            if (const auto* d = std::get_if<ServerMessage::WeaponDropped>(&m)) out.push_back(*d);
        return out;
    }
    static std::size_t inventory_updates(const std::vector<ServerMessage>& got) {
        return std::count_if(got.begin(), got.end(),
                             [](const ServerMessage& m) { return std::holds_alternative<ServerMessage::InventoryUpdate>(m); });
    }
};

void expect_near(const glm::vec3& got, const glm::vec3& want) {
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.y, want.y, 1e-5f);
    EXPECT_NEAR(got.z, want.z, 1e-5f);
}

// Hand 1 means the off hand; the values 2 and 255 count as the main hand just as 0 does. With the
// off hand empty, the player is left holding the knife.
TEST_F(Hands, EveryHandButOnePutsTheMainWeaponDownAhead) {
    const float yaw = 0.5f, pitch = 0.3f;
    for (std::uint8_t hand : {0, 2, 255}) {
        SCOPED_TRACE(int{hand});
        FakeClient c(server().addr());
        const PlayerId id = player(c, yaw, pitch);
        ASSERT_EQ(inv(id).current_slot, WeaponSlot::Pistol);
        gs().handle_drop_weapon(id, hand);
        EXPECT_FALSE(inv(id).pistol);
        EXPECT_EQ(inv(id).current_slot, WeaponSlot::Knife);
        const auto got = c.receive();
        EXPECT_EQ(inventory_updates(got), 1u);
        std::vector<ServerMessage::WeaponDropped> d;
        for (const auto& m : got)
            if (const auto* w = std::get_if<ServerMessage::WeaponDropped>(&m)) d.push_back(*w);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].weapon_type, tag(WeaponType::Pistol));
        const float cp = std::cos(pitch);
        // The gun starts 1.1 below the eye, which is 1.7 above the feet, and 0.5 ahead, shortened
        // by the cosine of the pitch. For yaw 0.5 and pitch 0.3 that is about 0.229 in x, 0.6 in y
        // and 0.419 in z.
        expect_near(d[0].position, {SPOT.x + 0.5f * std::sin(yaw) * cp, SPOT.y + 1.7f - 1.1f,
                                    SPOT.z + 0.5f * std::cos(yaw) * cp});
        expect_near(d[0].velocity, {0.6f * std::sin(yaw) * cp, 0.0f, 0.6f * std::cos(yaw) * cp});
        // gtest calls these two once per test, not per loop turn, so the loop does it by hand to
        // clear the ground for the next case.
        TearDown();
        SetUp();
    }
}

// Here the player does not fall back to the knife: the SMG moves to the primary slot and is drawn.
// The single drop message shows that it was not tossed too.
TEST_F(Hands, DroppingTheMainGunBringsTheOffHandGunHome) {
    FakeClient c(server().addr());
    const PlayerId id = player(c);
    inv(id).offhand = Weapon(WeaponType::SMG);
    gs().handle_drop_weapon(id, 0);
    EXPECT_FALSE(inv(id).pistol);
    EXPECT_FALSE(inv(id).offhand);
    ASSERT_TRUE(inv(id).primary);
    EXPECT_EQ(inv(id).primary->type(), WeaponType::SMG);
    EXPECT_EQ(inv(id).current_slot, WeaponSlot::Primary);
    const auto d = dropped(c);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].weapon_type, tag(WeaponType::Pistol));
}

TEST_F(Hands, TheOffHandGunIsTossedWithHalfTheRunningSpeed) {
    FakeClient c(server().addr());
    const PlayerId id = player(c);
    gs().server_players.at(id).state.velocity = WorldVec{0.0f, 0.0f, 6.0f};
    inv(id).offhand = Weapon(WeaponType::Rifle);
    gs().handle_drop_weapon(id, 1);
    EXPECT_FALSE(inv(id).offhand);
    const auto d = dropped(c);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].weapon_type, tag(WeaponType::Rifle));
    // The toss gives 3 ahead and 1 up, and half the running speed is added: 0.5 * 6 + 3 = 6 along
    // z.
    expect_near(d[0].velocity, {0.0f, 1.0f, 6.0f});
    // Tossed from 1.55 above the feet, not from the 0.6 of a gun put down.
    expect_near(d[0].position, {SPOT.x, SPOT.y + 1.7f - 0.15f, SPOT.z + 0.4f});
}

// The main hand's grenade leaves as the off hand's gun does, thrown ahead,
// not set down at the feet like the main hand's gun.
TEST_F(Hands, AMainHandGrenadeIsTossedNotPutDown) {
    FakeClient c(server().addr());
    // This pitch is about 50 degrees. A toss that followed it would go ahead at about 3 * 0.64 =
    // 1.9, so the expected speed of 3 shows that the pitch is left out.
    const PlayerId id = player(c, 0.0f, 0.8727f);
    inv(id).utility.push_back(Weapon(WeaponType::HE));
    inv(id).utility.push_back(Weapon(WeaponType::HE));
    inv(id).current_slot = WeaponSlot::HE;
    gs().handle_drop_weapon(id, 0);
    EXPECT_EQ(inv(id).utility.size(), 1u);
    EXPECT_EQ(inv(id).current_slot, WeaponSlot::HE);
    const auto d = dropped(c);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].weapon_type, tag(WeaponType::HE));
    expect_near(d[0].position, {SPOT.x, SPOT.y + 1.7f - 0.15f, SPOT.z + 0.4f});
    expect_near(d[0].velocity, {0.0f, 1.0f, 3.0f});
}

// The first three cases must leave the inventory as it was and send no update. In the last one the
// smoke goes back to the utility list, which is announced with one update although nothing reaches
// the ground.
TEST_F(Hands, DropsThatPutNothingDownSayWhy) {
    const struct {
        const char* name;
        std::uint8_t hand;
        std::function<void(PlayerId)> arrange;
        const char* log;
        bool update;
    } cases[] = {
        {"knife out", 0, [](PlayerId id) { inv(id).switch_to_slot(WeaponSlot::Knife); },
         "holds non-droppable slot Knife", false},
        {"empty off hand", 1, [](PlayerId) {}, "has no offhand to drop", false},
        {"dead", 0, [](PlayerId id) { gs().server_players.at(id).state.is_alive = false; }, "is dead", false},
        {"grenade in the off hand", 1, [](PlayerId id) { inv(id).offhand = Weapon(WeaponType::Smoke); },
         "hand 1 dropping None", true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        FakeClient c(server().addr());
        const PlayerId id = player(c);
        k.arrange(id);
        const WeaponInventory before = inv(id);
        quarn::log::Capture log;
        gs().handle_drop_weapon(id, k.hand);
        EXPECT_TRUE(log.contains(k.log));
        EXPECT_TRUE(gs().ordnance.dropped_weapons.empty());
        const auto got = c.receive();
        EXPECT_EQ(inventory_updates(got), k.update ? 1u : 0u);
        if (!k.update) EXPECT_EQ(inv(id), before);
        else EXPECT_EQ(inv(id).utility.back().type(), WeaponType::Smoke);
        TearDown();
        SetUp();
    }
}

// The same request works both ways: it takes the pistol from its slot to the off hand, and the
// next time back home.
TEST_F(Hands, LoadingTheOffHandAndBack) {
    FakeClient c(server().addr());
    const PlayerId id = player(c);
    gs().handle_load_offhand(id, tag(WeaponType::Pistol));
    EXPECT_FALSE(inv(id).pistol);
    ASSERT_TRUE(inv(id).offhand);
    EXPECT_EQ(inv(id).offhand->type(), WeaponType::Pistol);
    EXPECT_EQ(inv(id).current_slot, WeaponSlot::Knife);

    gs().handle_load_offhand(id, tag(WeaponType::Pistol));
    EXPECT_FALSE(inv(id).offhand);
    ASSERT_TRUE(inv(id).pistol);
    EXPECT_EQ(inv(id).pistol->type(), WeaponType::Pistol);

    // A big pistol took the pistol slot meanwhile: the pistol is released.
    gs().handle_load_offhand(id, tag(WeaponType::Pistol));
    // The slot is empty while the pistol is in the off hand, so it can be filled directly, which
    // leaves the pistol nowhere to return to.
    inv(id).pistol = Weapon(WeaponType::BigPistol);
    (void)c.receive();
    gs().handle_load_offhand(id, tag(WeaponType::Pistol));
    EXPECT_FALSE(inv(id).offhand);
    EXPECT_EQ(inv(id).pistol->type(), WeaponType::BigPistol);
    const auto d = dropped(c);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].weapon_type, tag(WeaponType::Pistol));
    // A released gun starts right above the feet and goes straight up, with no step ahead as in a
    // drop from the main hand.
    EXPECT_EQ(d[0].position, (WorldPos{SPOT.x, SPOT.y + 0.6f, SPOT.z}));
    EXPECT_EQ(d[0].velocity, (WorldVec{0.0f, 1.2f, 0.0f}));
}

TEST_F(Hands, LoadRequestsThatDoNotQualifyAreIgnored) {
    FakeClient c(server().addr());
    const PlayerId id = player(c);
    // The knife being out is what makes the knife request fail; the same request passes at the end
    // of the test, once the pistol is drawn.
    inv(id).switch_to_slot(WeaponSlot::Knife);
    (void)c.receive();
    // Among the rest are the bomb, a raw 200, and a rifle and a smoke that the test never gave the
    // player.
    for (std::uint8_t weapon : {tag(WeaponType::Knife), tag(WeaponType::Bomb), std::uint8_t{200}, tag(WeaponType::Rifle),
                                tag(WeaponType::Smoke)}) {
        gs().handle_load_offhand(id, weapon);
    }
    EXPECT_FALSE(inv(id).offhand);
    EXPECT_EQ(inventory_updates(c.receive()), 0u);

    // With a gun out, a spare knife goes to the off hand.
    inv(id).switch_to_slot(WeaponSlot::Pistol);
    gs().handle_load_offhand(id, tag(WeaponType::Knife));
    ASSERT_TRUE(inv(id).offhand);
    EXPECT_EQ(inv(id).offhand->type(), WeaponType::Knife);
}

class Reloads : public Hands {
protected:
    static server::ServerPlayer& sp(PlayerId id) { return gs().server_players.at(id); }
    // Claims a start at the newest client tick the server has from this player. The claim
    // therefore earns no time, and the deadline is the full reload time from the current game
    // tick.
    static void reload(PlayerId id, WeaponType kind, std::uint8_t keep_hand = 0) {
        gs().handle_start_reload(id, tag(kind), keep_hand, sp(id).max_client_tick);
    }
    // Rounds a part of a tick up to a whole one: 0.01 s is 1.92 ticks and becomes 2.
    static std::uint64_t ticks_for(float seconds) { return static_cast<std::uint64_t>(std::ceil(seconds * 192.0f)); }
};

// With keep_hand 1 the rifle is put down and the off-hand pistol moves to its own slot, whichever
// weapon the request names. The reload starts when it names the pistol; for the rifle the deadline
// stays 0.
TEST_F(Reloads, KeepingTheOffHandGunPutsTheMainGunDown) {
    for (WeaponType requested : {WeaponType::Pistol, WeaponType::Rifle}) {
        SCOPED_TRACE(game::weapon::debug_name(requested));
        FakeClient c(server().addr());
        const PlayerId id = player(c);
        inv(id).pistol.reset();
        inv(id).primary = Weapon(WeaponType::Rifle);
        inv(id).switch_to_slot(WeaponSlot::Primary);
        inv(id).offhand = Weapon(WeaponType::Pistol);
        inv(id).offhand_held = true;
        reload(id, requested, 1);
        EXPECT_FALSE(inv(id).primary);
        EXPECT_EQ(inv(id).pistol->type(), WeaponType::Pistol);
        EXPECT_EQ(inv(id).current_slot, WeaponSlot::Pistol);
        ASSERT_EQ(dropped(c).size(), 1u);
        const bool started = requested == WeaponType::Pistol;
        EXPECT_EQ(sp(id).reload_end_tick,
                  started ? gs().game_state.tick + ticks_for(game::weapon::weapon_def(WeaponType::Pistol).tactical_reload_time)
                          : 0u);
        TearDown();
        SetUp();
    }
}

// With a knife in the main hand there is no gun to put down, so keep_hand has nothing to decide
// and even 7 gives the same result.
TEST_F(Reloads, AnOffHandGunBesideAKnifeGoesHomeWhateverTheKeepHand) {
    for (std::uint8_t keep : {0, 1, 7}) {
        SCOPED_TRACE(int{keep});
        FakeClient c(server().addr());
        const PlayerId id = player(c);
        inv(id).switch_to_slot(WeaponSlot::Knife);
        inv(id).offhand = Weapon(WeaponType::Rifle);
        inv(id).offhand_held = true;
        reload(id, WeaponType::Rifle, keep);
        EXPECT_FALSE(inv(id).offhand);
        EXPECT_EQ(inv(id).primary->type(), WeaponType::Rifle);
        EXPECT_EQ(inv(id).current_slot, WeaponSlot::Primary);
        EXPECT_TRUE(dropped(c).empty());
        EXPECT_TRUE(gs().ordnance.dropped_weapons.empty());
        TearDown();
        SetUp();
    }
}

TEST_F(Reloads, TheDeadlineFollowsTheSharedWeaponRule) {
    const struct {
        const char* name;
        std::uint32_t ammo;
        bool chambered;
        std::uint64_t ticks;
    } cases[] = {
        {"empty", 0, false, 576},
        {"tactical", 10, true, ticks_for(game::weapon::weapon_def(WeaponType::Rifle).tactical_reload_time)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        FakeClient c(server().addr());
        const PlayerId id = player(c);
        inv(id).primary = Weapon(WeaponType::Rifle);
        inv(id).primary->ammo = k.ammo;
        inv(id).primary->chamber_loaded = k.chambered;
        inv(id).switch_to_slot(WeaponSlot::Primary);
        quarn::log::Capture log;
        reload(id, WeaponType::Rifle);
        EXPECT_TRUE(log.contains(fmt::format("StartReload route: player {} weapon_id 5 keep_hand 0", id)));
        const std::uint64_t deadline = gs().game_state.tick + k.ticks;
        EXPECT_EQ(sp(id).reload_end_tick, deadline);
        EXPECT_EQ(sp(id).reload_weapon, tag(WeaponType::Rifle));
        // Moves the game on, so that a second request that restarted the reload would give a later
        // deadline than the saved one.
        server().tick();
        reload(id, WeaponType::Rifle);
        EXPECT_EQ(sp(id).reload_end_tick, deadline) << "a running reload is not restarted";
        TearDown();
        SetUp();
    }
}

// A client that fires whenever its own copy of the rifle allows, reloads
// when empty and once early, and sends its last eight frames every tick
// through a jittery, lossy link.
TEST_F(Reloads, AnHonestClientReloadingAndFiringOnIsNeverRefused) {
    constexpr float HALF_PI = std::numbers::pi_v<float> / 2.0f;
    FakeClient a(server().addr()), watcher(server().addr());
    const PlayerId shooter = player(a, HALF_PI);
    const PlayerId watching = player(watcher);
    gs().server_players.at(watching).state.position = WorldPos{SPOT.x, SPOT.y, SPOT.z - 20.0f};
    gs().server_players.at(shooter).inventory.primary = Weapon(WeaponType::Rifle);
    gs().server_players.at(shooter).inventory.switch_to_slot(WeaponSlot::Primary);
    // Clears what the switch may have left, because the client's own copy below never switched and
    // must start level with the server's rifle.
    gs().server_players.at(shooter).inventory.primary->switch_cooldown = 0.0f;
    gs().net_sim.emplace(*game::net_sim::NetSimProfile::preset("internet"), 11);
    server().pass();

    quarn::log::Capture log;
    // The client's model of the rifle decides when shots and reloads are sent. Its ammo and
    // reserve must match the server's at the end.
    Weapon own(WeaponType::Rifle);
    std::deque<InputFrame> window;
    std::size_t fired = 0, relayed = 0, reloads = 0;
    std::uint32_t seq = 0;
    bool tactical_done = false;
    const glm::vec3 eye{SPOT.x, SPOT.y + 1.7f, SPOT.z};
    for (std::uint64_t t = 1; t <= 2300; ++t) {
        own.advance_tick();
        InputFrame f;
        f.client_tick = game::Tick{t};
        f.yaw = HALF_PI;
        f.current_weapon = tag(WeaponType::Rifle);
        const bool empty = own.ammo == 0;
        const bool early = !tactical_done && own.ammo == 10;
        if (!own.is_reloading && own.reserve > 0 && (empty || early)) {
            own.start_reload();
            tactical_done = tactical_done || early;
            ++reloads;
            // The request names the client tick at which the reload began, so that a delay on the
            // link need not move the start.
            a.send_reliable(seq++, msg::ClientMessage(msg::ClientMessage::StartReload{tag(WeaponType::Rifle), 0, game::Tick{t}}));
        }
        if (own.fire()) {
            msg::ShotRequest s;
            s.weapon_id = tag(WeaponType::Rifle);
            s.origin = eye;
            s.direction = glm::vec3(1.0f, 0.0f, 0.0f);
            f.fire = true;
            f.shot = s;
            ++fired;
        }
        window.push_back(f);
        // A frame goes out in up to eight batches in a row, so a single lost packet loses no shot,
        // but the server also sees the same shot several times.
        if (window.size() > 8) window.pop_front();
        a.send(msg::ClientMessage(msg::ClientMessage::InputBatch{{window.begin(), window.end()}, std::nullopt}));
        // Heard from now and then, so that it is not timed out.
        if (t % 100 == 0) watcher.send(msg::ClientMessage(msg::ClientMessage::InputBatch{{}, std::nullopt}));
        server().clock.advance(std::chrono::nanoseconds(5'208'333));
        server().pass();
        for (const auto& m : watcher.receive()) relayed += std::holds_alternative<ServerMessage::WeaponFired>(m);
    }
    // About half a second without new input, so that shots still on the link reach the server and
    // their WeaponFired messages reach the watcher.
    for (int t = 0; t < 100; ++t) {
        server().clock.advance(std::chrono::nanoseconds(5'208'333));
        server().pass();
        for (const auto& m : watcher.receive()) relayed += std::holds_alternative<ServerMessage::WeaponFired>(m);
    }
    // The server is shared, so the simulated link must not stay on for later tests.
    gs().net_sim.reset();
    EXPECT_EQ(reloads, 2u);
    EXPECT_GT(fired, 55u);
    EXPECT_EQ(log.count("before it could fire"), 0u);
    // Equality rules out both a lost shot and one played twice from a resent frame.
    EXPECT_EQ(relayed, fired);
    const Weapon& server_rifle = *gs().server_players.at(shooter).inventory.primary;
    EXPECT_EQ(server_rifle.ammo, own.ammo);
    EXPECT_EQ(server_rifle.reserve, own.reserve);
}

// An empty rifle whose reload request reaches the server `late` ticks after
// the client began it, its frames flowing meanwhile (a reliable message
// lost and resent), then one shot at `fire_at` ticks after that start. The
// request claims `claimed` ticks before the true start.
TEST_F(Reloads, AShotAtTheClientsReloadEndIsTakenHoweverLateTheRequestCame) {
    const std::uint64_t reload = ticks_for(game::weapon::weapon_def(WeaponType::Rifle).reload_time);
    // Take a reload of 576 ticks, which from a start at 400 ends at 976. In "resent once" the
    // request arrives at 430; counted from there the reload would end at 1006, yet the shot at 976
    // must be taken. In the last case the request claims a start at 100, which would fit the shot
    // at 676, but the client's frames had already reached 400 when it was sent, so the shot is
    // refused.
    const struct {
        const char* name;
        std::uint64_t late;
        std::uint64_t claimed;
        std::uint64_t fire_at;
        bool refused;
    } cases[] = {
        {"on time", 0, 0, reload, false},
        {"resent once", 30, 0, reload, false},
        {"the last resend", 77, 0, reload, false},
        {"a shot before the reload could end", 30, 0, reload - 20, true},
        {"a start claimed long before the frames", 0, 300, reload - 300, true},
    };
    // Must exceed the largest claim, 300, because START - k.claimed is unsigned and would wrap
    // below zero.
    constexpr std::uint64_t START = 400;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        FakeClient a(server().addr());
        const PlayerId id = player(a);
        inv(id).primary = Weapon(WeaponType::Rifle);
        inv(id).primary->ammo = 0;
        inv(id).primary->chamber_loaded = false;
        inv(id).switch_to_slot(WeaponSlot::Primary);
        inv(id).primary->switch_cooldown = 0.0f;
        server().pass();

        quarn::log::Capture log;
        std::deque<InputFrame> window;
        bool shot = false;
        for (std::uint64_t t = 1; !shot; ++t) {
            InputFrame f;
            f.client_tick = game::Tick{t};
            f.current_weapon = tag(WeaponType::Rifle);
            if (t == START + k.late) {
                a.send_reliable(0, msg::ClientMessage(msg::ClientMessage::StartReload{
                                       tag(WeaponType::Rifle), 0, game::Tick{START - k.claimed}}));
            }
            if (t == START + k.fire_at) {
                f.fire = true;
                f.shot = msg::ShotRequest{};
                f.shot->weapon_id = tag(WeaponType::Rifle);
                f.shot->origin = glm::vec3{SPOT.x, SPOT.y + 1.7f, SPOT.z};
                f.shot->direction = glm::vec3(1.0f, 0.0f, 0.0f);
                shot = true;
            }
            window.push_back(f);
            if (window.size() > 8) window.pop_front();
            a.send(msg::ClientMessage(msg::ClientMessage::InputBatch{{window.begin(), window.end()}, std::nullopt}));
            server().clock.advance(std::chrono::nanoseconds(5'208'333));
            server().pass();
        }
        const Weapon& rifle = *inv(id).primary;
        if (k.refused) {
            EXPECT_EQ(log.count("before it could fire"), 1u);
            EXPECT_EQ(rifle.ammo, 0u);
        } else {
            EXPECT_EQ(log.count("before it could fire"), 0u);
            // The rifle began empty, so this count needs a finished reload and one shot.
            EXPECT_EQ(rifle.ammo, rifle.def().magazine_size - 1);
        }
        TearDown();
        SetUp();
    }
}

}  // namespace drops_test
