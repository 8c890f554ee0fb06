#include <gtest/gtest.h>

#include <deque>
#include <optional>

#include "engine/scene/graph/graph.hpp"
#include "foundation/log/log.hpp"
#include "server/tests/support/fake_client.hpp"
#include "server/tests/support/test_server.hpp"
#include "tools/server_soak/bot_hands.hpp"

namespace bot_hands_test {

namespace msg = game::protocol::messages;
using game::Team;
using game::WorldPos;
using game::weapon::Weapon;
using game::weapon::WeaponInventory;
using game::weapon::WeaponSlot;
using game::weapon::WeaponType;
using msg::InputFrame;
using msg::RoundState;
using msg::ServerMessage;
using server::PlayerId;
using server_soak::BotHands;
using server_test_support::FakeClient;

constexpr WorldPos SPOT{-40.0f, 0.0f, 0.0f};
constexpr std::chrono::nanoseconds TICK{5'208'333};

class SoakBotHands : public server_test_support::SharedServerTest {
protected:
    void SetUp() override { gs().match.phase = RoundState::Playing; }
    void TearDown() override {
        for (auto& w : gs().ordnance.dropped_weapons)
            if (gs().scene.graph.is_valid_handle(w.body)) gs().scene.graph.remove_node(w.body);
        gs().ordnance.dropped_weapons.clear();
        gs().match.phase = RoundState::Warmup;
        SharedServerTest::TearDown();
    }
};

// A bot that pulls the trigger on every tick its own weapon lets it, while
// the server changes what it carries: every shot it sends is one the server
// takes. Walking over a gun puts it in its slot on the server without
// drawing it; the bot must not draw it either (its first shots would fall in
// a draw the server charges). A gun that comes to a hand holding only the
// knife is drawn, on both sides with the draw time. A gun gone from the
// hand falls back to the next without a draw, on both sides.
TEST_F(SoakBotHands, EveryShotTheBotSendsIsOneTheServerTakes) {
    constexpr std::uint64_t CHANGE = 20;
    constexpr std::uint64_t LAST = CHANGE + 150;
    const struct {
        const char* name;
        std::optional<WeaponType> pistol, primary;
        WeaponSlot held;
        // Laid at the feet, or (none) the held gun dropped, at CHANGE.
        std::optional<WeaponType> laid;
        WeaponType held_after;
    } cases[] = {
        {"a pistol walked over beside the rifle in hand", std::nullopt, WeaponType::Rifle, WeaponSlot::Primary,
         WeaponType::Pistol, WeaponType::Rifle},
        {"a rifle walked over with the knife in hand", std::nullopt, std::nullopt, WeaponSlot::Knife, WeaponType::Rifle,
         WeaponType::Rifle},
        {"the rifle in hand dropped beside a pistol", WeaponType::Pistol, WeaponType::Rifle, WeaponSlot::Primary,
         std::nullopt, WeaponType::Pistol},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        FakeClient c(server().addr()), opponent(server().addr());
        // Someone on the other side keeps the round going.
        gs().server_players.at(server().admit(opponent.addr(), server::ClientStage::Playing, Team::Blue)).state.position =
            WorldPos(SPOT + glm::vec3(0.0f, 0.0f, -30.0f));
        const PlayerId id = server().admit(c.addr());
        auto& p = gs().server_players.at(id);
        p.state.position = SPOT;
        p.state.team = Team::Red;
        WeaponInventory start;
        if (k.pistol) start.pistol = Weapon(*k.pistol);
        if (k.primary) start.primary = Weapon(*k.primary);
        start.current_slot = k.held;
        p.inventory = start;
        BotHands bot;
        bot.inv = start;

        quarn::log::Capture log;
        std::deque<InputFrame> window;
        std::uint64_t shots_after = 0;
        for (std::uint64_t t = 1; t <= LAST; ++t) {
            if (t == CHANGE) {
                if (k.laid) {
                    gs().spawn_dropped_weapon(Weapon(*k.laid), WorldPos(SPOT + glm::vec3(0.3f, 0.0f, 0.0f)), {},
                                              PlayerId{999});
                } else {
                    c.send_reliable(0, msg::ClientMessage(msg::ClientMessage::DropWeapon{0}));
                }
            }
            InputFrame f;
            f.client_tick = game::Tick{t};
            f.current_weapon = static_cast<std::uint8_t>(bot.inv.current_weapon().type());
            if (bot.tick(true)) {
                f.fire = true;
                f.shot = msg::ShotRequest{};
                f.shot->weapon_id = f.current_weapon;
                f.shot->origin = glm::vec3{SPOT.x, SPOT.y + 1.7f, SPOT.z};
                f.shot->direction = glm::vec3(0.0f, 0.0f, 1.0f);
                if (t > CHANGE && f.current_weapon == static_cast<std::uint8_t>(k.held_after)) ++shots_after;
            }
            window.push_back(f);
            if (window.size() > 8) window.pop_front();
            c.send(msg::ClientMessage(msg::ClientMessage::InputBatch{{window.begin(), window.end()}, std::nullopt}));
            server().clock.advance(TICK);
            server().pass();
            // Every input the server has seen: nothing fired since.
            for (auto& m : c.receive()) {
                const auto* u = std::get_if<ServerMessage::InventoryUpdate>(&m);
                if (u && u->player_id == id) bot.take_update(u->inventory, [](WeaponType) { return false; });
            }
        }
        const auto& inv = gs().server_players.at(id).inventory;
        if (k.laid) {
            EXPECT_EQ(inv.count_of_type(*k.laid), 1u) << "the gun was walked over";
        }
        EXPECT_EQ(bot.inv.current_weapon().type(), k.held_after);
        EXPECT_EQ(inv.current_weapon().type(), k.held_after);
        EXPECT_GT(shots_after, 0u);
        EXPECT_EQ(log.count("before it could fire"), 0u);
        EXPECT_EQ(inv.current_weapon().ammo, bot.inv.current_weapon().ammo) << "each shot counted on both sides";
        TearDown();
        SetUp();
    }
}

}  // namespace bot_hands_test
