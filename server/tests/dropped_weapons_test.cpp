/*
 * Lays weapons on the ground of a live server and checks who gets them, what is dropped in
 * exchange and when a drop is removed. Weapons reach a player in two ways:
 * auto_pickup_dropped_weapons takes what is underfoot, and handle_pickup_weapon answers a request
 * from further away. Clients learn the outcome from WeaponDropped, WeaponPickedUp and
 * InventoryUpdate, whose order some tests rely on. Most tests empty a FakeClient's queue with
 * receive just before the step they look at. Loops over cases call TearDown and SetUp themselves
 * between rounds, so each case starts with an empty floor.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <deque>

#include "engine/scene/graph/graph.hpp"
#include "foundation/log/log.hpp"
#include "server/tests/support/fake_client.hpp"
#include "server/tests/support/test_server.hpp"

namespace dropped_weapons_test {

using game::Team;
using game::WorldPos;
using game::protocol::messages::InputFrame;
using game::protocol::messages::RoundState;
using game::protocol::messages::ServerMessage;
using game::weapon::Weapon;
using game::weapon::WeaponSlot;
using game::weapon::WeaponType;
using server::PlayerId;
using server_test_support::FakeClient;

// The tests measure from this point. Its coordinates are whole numbers, so offsets such as 1.0 or
// 3.0 give exact distances and limits can be tested right on the edge.
constexpr WorldPos SPOT{-40.0f, 0.0f, 0.0f};

// Keeps the ground clear between tests and offers helpers to put a player and a weapon at chosen
// places.
class GroundWeapons : public server_test_support::SharedServerTest {
protected:
    // Pickups are refused in the buy phase, so tests start in Playing and change the phase only to
    // show that.
    void SetUp() override { gs().match.phase = RoundState::Playing; }
    // Bodies are removed from the scene before the list is cleared, because the list holds the
    // handles needed to find them. The validity check skips a body that has already gone.
    void TearDown() override {
        for (auto& w : gs().ordnance.dropped_weapons)
            if (gs().scene.graph.is_valid_handle(w.body)) gs().scene.graph.remove_node(w.body);
        gs().ordnance.dropped_weapons.clear();
        gs().match.phase = RoundState::Warmup;
        SharedServerTest::TearDown();
    }
    // Admits the client and then writes position and team straight into the server's state,
    // without any movement. The player starts with a pistol in hand and no primary.
    PlayerId player_at(FakeClient& c, WorldPos at) {
        const PlayerId id = server().admit(c.addr());
        auto& p = gs().server_players.at(id);
        p.state.position = at;
        p.state.team = Team::Red;
        return id;
    }
    // A weapon lying still, from nobody in particular.
    std::uint32_t lay(WeaponType kind, WorldPos at, game::WorldVec velocity = {}) {
        gs().spawn_dropped_weapon(Weapon(kind), at, velocity, PlayerId{999});
        return gs().ordnance.dropped_weapons.back().id;
    }
    bool lying(std::uint32_t id) {
        for (const auto& w : gs().ordnance.dropped_weapons)
            if (w.id == id) return true;
        return false;
    }
    // Picks the messages of one type out of a received batch and keeps their order.
    template <class T>
    static std::vector<T> all_of(const std::vector<ServerMessage>& got) {
        std::vector<T> out;
        for (const auto& m : got)
            if (const auto* hit = std::get_if<T>(&m)) out.push_back(*hit);
        return out;
    }
};

// Sideways reach and height are tested apart: 1.00 m to the side is still in and 1.01 m is out,
// 1.8 m above is in and 1.9 m is out. A weapon must also have nearly come to rest, with the limit
// somewhere between 1.4 and 1.6 m/s.
TEST_F(GroundWeapons, WalkingOverAWeaponPicksItWithinAMetreAndABodyHeight) {
    const struct {
        const char* name;
        WorldPos offset;
        game::WorldVec velocity;
        RoundState phase;
        bool picked;
    } cases[] = {
        {"1.00 m", {1.0f, 0.0f, 0.0f}, {}, RoundState::Playing, true},
        {"1.01 m", {1.01f, 0.0f, 0.0f}, {}, RoundState::Playing, false},
        {"1.8 m above", {0.0f, 1.8f, 0.0f}, {}, RoundState::Playing, true},
        {"1.9 m above", {0.0f, 1.9f, 0.0f}, {}, RoundState::Playing, false},
        {"0.5 m below", {0.0f, -0.5f, 0.0f}, {}, RoundState::Playing, true},
        {"sliding", {0.5f, 0.0f, 0.0f}, {1.6f, 0.0f, 0.0f}, RoundState::Playing, false},
        {"slow", {0.5f, 0.0f, 0.0f}, {1.4f, 0.0f, 0.0f}, RoundState::Playing, true},
        {"buy phase", {0.5f, 0.0f, 0.0f}, {}, RoundState::BuyPhase, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        gs().match.phase = k.phase;
        FakeClient c(server().addr());
        const PlayerId id = player_at(c, SPOT);
        const std::uint32_t drop = lay(WeaponType::Rifle, WorldPos(SPOT + k.offset), k.velocity);
        gs().auto_pickup_dropped_weapons();
        EXPECT_EQ(!lying(drop), k.picked);
        EXPECT_EQ(gs().server_players.at(id).inventory.primary.has_value(), k.picked);
        const auto picked = all_of<ServerMessage::WeaponPickedUp>(c.receive());
        EXPECT_EQ(picked.size(), k.picked ? 1u : 0u);
        if (k.picked) {
            EXPECT_EQ(picked[0], (ServerMessage::WeaponPickedUp{drop, id, static_cast<std::uint8_t>(WeaponType::Rifle)}));
            // Walking over a gun fills the slot but does not draw it; the pistol stays in hand. A
            // pickup by request with mode 0 does draw the gun.
            EXPECT_EQ(gs().server_players.at(id).inventory.current_slot, WeaponSlot::Pistol);
        }
        TearDown();
        SetUp();
    }
}

// A primary is taken only into an empty slot, and the pass goes on with grenades after it. The
// rifles show that list order decides, not distance: the first lies 0.3 m away and is taken, the
// second lies at 0.1 m and stays.
TEST_F(GroundWeapons, OneFirearmPerSlotButEveryGrenadeInOneTick) {
    FakeClient c1(server().addr()), c2(server().addr());
    const PlayerId a = player_at(c1, SPOT);
    const PlayerId b = player_at(c2, WorldPos(SPOT + glm::vec3(1.0f, 0.0f, 0.0f)));
    // Halfway between the two: exactly one of them gets it.
    const std::uint32_t shared = lay(WeaponType::Rifle, WorldPos(SPOT + glm::vec3(0.5f, 0.0f, 0.0f)));
    gs().auto_pickup_dropped_weapons();
    EXPECT_FALSE(lying(shared));
    // Comparing the two flags for inequality says that exactly one player has a primary.
    EXPECT_NE(gs().server_players.at(a).inventory.primary.has_value(), gs().server_players.at(b).inventory.primary.has_value());
    // Both players stand within reach of what is laid next and would compete with the solo player
    // for it.
    server().forget_participants();

    FakeClient c3(server().addr());
    const PlayerId solo = player_at(c3, SPOT);
    const std::uint32_t first = lay(WeaponType::Rifle, WorldPos(SPOT + glm::vec3(0.3f, 0.0f, 0.0f)));
    const std::uint32_t second = lay(WeaponType::Rifle, WorldPos(SPOT + glm::vec3(0.1f, 0.0f, 0.0f)));
    std::vector<std::uint32_t> smokes;
    for (int i = 0; i < 3; ++i) smokes.push_back(lay(WeaponType::Smoke, WorldPos(SPOT + glm::vec3(0.0f, 0.1f, 0.2f))));
    gs().auto_pickup_dropped_weapons();
    // A second pass changes nothing for the other rifle: the slot is now full, so it stays on the
    // ground.
    gs().auto_pickup_dropped_weapons();
    EXPECT_FALSE(lying(first));
    EXPECT_TRUE(lying(second));
    for (std::uint32_t smoke : smokes) EXPECT_FALSE(lying(smoke));
    EXPECT_EQ(gs().server_players.at(solo).inventory.count_of_type(WeaponType::Smoke), 3u);
}

// The wait stops a player from picking a weapon up again in the moment of dropping it. Age is
// written by hand instead of letting time pass: 0.99 s is still refused and 1.0 s is allowed.
TEST_F(GroundWeapons, TheDropperWaitsASecondForItsOwnWeapon) {
    FakeClient c(server().addr());
    const PlayerId id = player_at(c, SPOT);
    // The pistol slot must be empty, or the pickup would fail for lack of room and the wait would
    // go untested.
    gs().server_players.at(id).inventory.pistol.reset();
    gs().server_players.at(id).inventory.current_slot = WeaponSlot::Knife;
    gs().spawn_dropped_weapon(Weapon(WeaponType::Pistol), SPOT, {}, id);
    auto& record = gs().ordnance.dropped_weapons.back();
    record.age = 0.99f;
    gs().auto_pickup_dropped_weapons();
    EXPECT_FALSE(gs().server_players.at(id).inventory.pistol);
    gs().ordnance.dropped_weapons.back().age = 1.0f;
    gs().auto_pickup_dropped_weapons();
    EXPECT_TRUE(gs().server_players.at(id).inventory.pistol);
}

// A request reaches further than walking over a weapon, 3 m instead of 1 m, and again the edge
// itself counts. The buy phase refuses it even at 1 m.
TEST_F(GroundWeapons, APickupRequestReachesThreeMetres) {
    const struct {
        float distance;
        RoundState phase;
        bool picked;
    } cases[] = {{3.0f, RoundState::Playing, true}, {3.01f, RoundState::Playing, false}, {1.0f, RoundState::BuyPhase, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.distance);
        gs().match.phase = k.phase;
        FakeClient c(server().addr());
        const PlayerId id = player_at(c, SPOT);
        const std::uint32_t drop = lay(WeaponType::Smoke, WorldPos(SPOT + glm::vec3(0.0f, 0.0f, k.distance)));
        gs().handle_pickup_weapon(id, drop, 0);
        EXPECT_EQ(!lying(drop), k.picked);
        TearDown();
        SetUp();
    }
}

// With mode 0 the rifle replaces the SMG, which falls to the ground. With the unknown mode 5 the
// SMG is kept and the rifle itself is dropped again, so the client still gets the same three
// messages, only with another weapon in the first.
TEST_F(GroundWeapons, APickedWeaponDisplacesWhatItsModeSays) {
    const struct {
        const char* name;
        std::uint8_t mode;
        WeaponType primary_after;
        WeaponType dropped;
    } cases[] = {{"own slot", 0, WeaponType::Rifle, WeaponType::SMG}, {"unknown mode", 5, WeaponType::SMG, WeaponType::Rifle}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // The capture must exist before the request is handled in order to see the warning.
        quarn::log::Capture capture;
        FakeClient c(server().addr());
        const PlayerId id = player_at(c, SPOT);
        gs().server_players.at(id).inventory.primary = Weapon(WeaponType::SMG);
        const std::uint32_t drop = lay(WeaponType::Rifle, WorldPos(SPOT + glm::vec3(1.0f, 0.0f, 0.0f)));
        (void)c.receive();
        gs().handle_pickup_weapon(id, drop, k.mode);
        const auto& inv = gs().server_players.at(id).inventory;
        EXPECT_EQ(inv.primary->type(), k.primary_after);
        const auto got = c.receive();
        ASSERT_GE(got.size(), 3u);
        const auto& dropped = std::get<ServerMessage::WeaponDropped>(got[0]);
        EXPECT_EQ(dropped.weapon_type, static_cast<std::uint8_t>(k.dropped));
        // Even the rifle that goes straight back to the ground gets a new id; the old one is
        // finished once WeaponPickedUp names it.
        EXPECT_NE(dropped.drop_id, drop);
        EXPECT_EQ(dropped.position, WorldPos(SPOT + glm::vec3(0.0f, 0.6f, 0.0f)));
        EXPECT_EQ(dropped.velocity, game::WorldVec(0.0f, 1.2f, 0.0f));
        EXPECT_EQ(std::get<ServerMessage::WeaponPickedUp>(got[1]),
                  (ServerMessage::WeaponPickedUp{drop, id, static_cast<std::uint8_t>(WeaponType::Rifle)}));
        EXPECT_TRUE(std::holds_alternative<ServerMessage::InventoryUpdate>(got[2]));
        if (k.mode == 0) {
            EXPECT_EQ(inv.current_slot, WeaponSlot::Primary);
            // The new gun starts with its whole draw time still to wait, so swapping guns is no
            // way around it.
            EXPECT_EQ(inv.primary->switch_cooldown, inv.primary->def().switch_time);
        }
        EXPECT_EQ(capture.contains(fmt::format("Player #{} sent PickupWeapon with unknown mode 5; dropping", id.value)),
                  k.mode == 5);
        TearDown();
        SetUp();
    }
}

// Ids are 32-bit and wrap from 4294967295 to 0, so a larger id does not mean a newer drop. The
// oldest is found by its place at the front of the list, which is why the drop with the highest id
// goes first here.
TEST_F(GroundWeapons, IdsWrapTheOldestGoesPast128AndTheFallenAreRemoved) {
    // The client is there to receive the messages; it stands 20 m away, well clear of the pile.
    FakeClient c(server().addr());
    (void)player_at(c, WorldPos(SPOT + glm::vec3(0.0f, 0.0f, 20.0f)));
    gs().ordnance.next_drop_id = 4294967295u;
    const std::uint32_t oldest = lay(WeaponType::Smoke, SPOT);
    EXPECT_EQ(oldest, 4294967295u);
    // These get the ids 0 to 126 and bring the list to 128, the most it holds.
    for (int i = 0; i < 127; ++i) lay(WeaponType::Smoke, SPOT);
    EXPECT_EQ(gs().ordnance.dropped_weapons[1].id, 0u);
    (void)c.receive();
    lay(WeaponType::HE, SPOT);
    EXPECT_EQ(gs().ordnance.dropped_weapons.size(), 128u);
    EXPECT_FALSE(lying(oldest));
    const auto got = c.receive();
    ASSERT_EQ(got.size(), 2u);
    // There is no message of its own for a removal. Clients are sent a WeaponPickedUp by the
    // unknown player, and it comes before the news of the weapon that needed the room.
    EXPECT_EQ(std::get<ServerMessage::WeaponPickedUp>(got[0]),
              (ServerMessage::WeaponPickedUp{oldest, PlayerId::unknown(), static_cast<std::uint8_t>(WeaponType::Smoke)}));

    // One that fell out of the map.
    const std::uint32_t fallen = lay(WeaponType::Pistol, WorldPos(0.0f, -150.0f, 0.0f));
    (void)c.receive();
    gs().update_dropped_weapons();
    EXPECT_FALSE(lying(fallen));
    const auto gone = all_of<ServerMessage::WeaponPickedUp>(c.receive());
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0], (ServerMessage::WeaponPickedUp{fallen, PlayerId::unknown(), static_cast<std::uint8_t>(WeaponType::Pistol)}));
}

// An impact is recognised from the velocity of the tick before, which is written by hand here in
// place of a real fall. The first landing at 3 m/s counts; the two that follow come during the
// cooldown and leave the count at 1. With the cooldown set to zero the same landing counts again.
TEST_F(GroundWeapons, AHardLandingCountsOnceAndThenCoolsDown) {
    const std::uint32_t id = lay(WeaponType::Rifle, SPOT);
    auto& w = gs().ordnance.dropped_weapons.back();
    ASSERT_EQ(w.id, id);
    const struct {
        float previous_vy;
        std::uint8_t count;
    } steps[] = {{-3.0f, 1}, {-3.0f, 1}, {-2.0f, 1}};
    for (const auto& s : steps) {
        w.last_velocity = {0.0f, s.previous_vy, 0.0f};
        gs().update_dropped_weapons();
        EXPECT_EQ(w.impact_count, s.count);
    }
    w.impact_cooldown = 0.0f;
    w.last_velocity = {0.0f, -3.0f, 0.0f};
    gs().update_dropped_weapons();
    EXPECT_EQ(w.impact_count, 2);
}

// Both guns in hand are lost, the main gun first and the off-hand one second, while the pistol is
// kept and becomes the current slot so that it does not point to an empty one.
TEST_F(GroundWeapons, ADeadDualWielderDropsTheMainGunAndTheOffHandGun) {
    FakeClient c(server().addr());
    const PlayerId id = player_at(c, SPOT);
    auto& inv = gs().server_players.at(id).inventory;
    inv.primary = Weapon(WeaponType::Rifle);
    inv.offhand = Weapon(WeaponType::SMG);
    inv.current_slot = WeaponSlot::Primary;
    gs().drop_guns_on_death(id);
    EXPECT_FALSE(inv.primary);
    EXPECT_FALSE(inv.offhand);
    EXPECT_TRUE(inv.pistol);
    EXPECT_EQ(inv.current_slot, WeaponSlot::Pistol);
    const auto dropped = all_of<ServerMessage::WeaponDropped>(c.receive());
    ASSERT_EQ(dropped.size(), 2u);
    EXPECT_EQ(dropped[0].weapon_type, static_cast<std::uint8_t>(WeaponType::Rifle));
    EXPECT_EQ(dropped[1].weapon_type, static_cast<std::uint8_t>(WeaponType::SMG));
    const auto snapshot = gs().collect_dropped_weapons();
    ASSERT_EQ(snapshot.size(), 2u);
    // A drop keeps its ammunition: the SMG was never fired and is listed with 30 rounds.
    EXPECT_EQ(snapshot[1].ammo, 30u);
}

// A pick-up request makes the server draw the rifle while the client's frames
// still hold the pistol, until it hears back. A pistol shot from those frames
// was never put away on the client; a rifle shot before its draw time after
// the client drew it still is refused.
TEST_F(GroundWeapons, TheServersOwnDrawCostsTheClientNoShotFromTheGunItKeptInHand) {
    namespace msg = game::protocol::messages;
    // Turns seconds into ticks and rounds up, so that a started tick counts as a whole one: 0.5 s
    // gives 96 ticks, 0.501 s gives 97.
    const auto ticks_for = [](float seconds) { return static_cast<std::uint64_t>(std::ceil(seconds * 192.0f)); };
    const std::uint64_t draw = ticks_for(game::weapon::weapon_def(WeaponType::Rifle).switch_time);
    constexpr std::uint64_t PICKUP = 20;
    // For ten ticks after the request the client still acts on its old state, as it would with a
    // real delay on the line.
    constexpr std::uint64_t HEARD = PICKUP + 10;
    const struct {
        const char* name;
        WeaponType held_after;
        std::uint64_t fire_at;
        bool refused;
    } cases[] = {
        {"the pistol kept in hand", WeaponType::Pistol, PICKUP + 3, false},
        {"the rifle drawn on hearing back, early", WeaponType::Rifle, HEARD + draw - 20, true},
        {"the rifle drawn on hearing back, on time", WeaponType::Rifle, HEARD + draw + 1, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        FakeClient c(server().addr());
        const PlayerId id = player_at(c, SPOT);
        auto& inv = gs().server_players.at(id).inventory;
        ASSERT_EQ(inv.current_slot, WeaponSlot::Pistol);
        // The pistol must be ready to fire, or a refusal could come from its own draw.
        inv.pistol->switch_cooldown = 0.0f;
        // At 2 m the rifle is beyond the 1 m walk-over reach but within the 3 m of a request, so
        // it changes hands only when PickupWeapon arrives.
        const std::uint32_t drop = lay(WeaponType::Rifle, WorldPos(SPOT + glm::vec3(2.0f, 0.0f, 0.0f)));
        const std::uint32_t pistol_ammo = inv.pistol->ammo;
        quarn::log::Capture log;
        std::deque<InputFrame> window;
        for (std::uint64_t t = 1; t <= k.fire_at; ++t) {
            if (t == PICKUP) c.send_reliable(0, msg::ClientMessage(msg::ClientMessage::PickupWeapon{drop, 0}));
            const WeaponType held = t >= HEARD ? k.held_after : WeaponType::Pistol;
            InputFrame f;
            f.client_tick = game::Tick{t};
            f.current_weapon = static_cast<std::uint8_t>(held);
            if (t == k.fire_at) {
                f.fire = true;
                f.shot = msg::ShotRequest{};
                f.shot->weapon_id = f.current_weapon;
                f.shot->origin = glm::vec3{SPOT.x, SPOT.y + 1.7f, SPOT.z};
                f.shot->direction = glm::vec3(0.0f, 0.0f, 1.0f);
            }
            // Each batch repeats up to eight of the latest frames, so the server receives most
            // frames several times and must apply each once. The shot is in the very last frame
            // and is sent a single time.
            window.push_back(f);
            if (window.size() > 8) window.pop_front();
            c.send(msg::ClientMessage(msg::ClientMessage::InputBatch{{window.begin(), window.end()}, std::nullopt}));
            // One 192nd of a second, so that the server's clock advances by one tick for each
            // client frame.
            server().clock.advance(std::chrono::nanoseconds(5'208'333));
            server().pass();
        }
        ASSERT_TRUE(inv.primary) << "the rifle was picked up";
        // The refusal is recognised by its log line, which must appear exactly once in the early
        // case and not at all in the others.
        EXPECT_EQ(log.count("before it could fire"), k.refused ? 1u : 0u);
        if (k.held_after == WeaponType::Pistol) {
            EXPECT_EQ(inv.pistol->ammo, pistol_ammo - 1);
        } else {
            // A refused shot costs no ammunition: the magazine is still full in the early case and
            // one round short in the other.
            EXPECT_EQ(inv.primary->ammo, inv.primary->def().magazine_size - (k.refused ? 0 : 1));
        }
        TearDown();
        SetUp();
    }
}

}  // namespace dropped_weapons_test
