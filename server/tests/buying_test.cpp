/*
 * Exercises buying, trading in and refunding weapons by calling the server's request handlers
 * directly and comparing inventory, money, log lines and the messages the client receives. Three
 * records have to agree: the money held both by the game state and by the inventory, the weapons
 * with their purchase_id, and the round_purchases list that refunds and trade-ins draw on. A
 * purchase adds an entry to that list, and a refund or trade-in counts only if the weapon held is
 * the very one the entry paid for. The server outlives a single test, so the fixture puts the
 * phase, rules, purchases and dropped weapons back.
 */
#include <gtest/gtest.h>

#include "engine/scene/graph/graph.hpp"
#include "foundation/log/log.hpp"
#include "server/tests/support/fake_client.hpp"
#include "server/tests/support/test_server.hpp"

namespace buying_test {

using game::Team;
using game::WorldPos;
using game::protocol::messages::MoneyReason;
using game::protocol::messages::RoundState;
using game::protocol::messages::ServerMessage;
using game::weapon::Weapon;
using game::weapon::WeaponInventory;
using game::weapon::WeaponSlot;
using game::weapon::WeaponType;
using server::PlayerId;
using server::RoundPurchase;
using server_test_support::FakeClient;

constexpr WorldPos SPOT{-40.0f, 0.0f, 0.0f};
// These are the codes a purchase request carries. They are the server's slot codes, not values of
// WeaponSlot or WeaponType.
constexpr std::uint8_t BIG_PISTOL = 2, SMG = 3, RIFLE = 4, FLASH = 7, SMOKE = 8;

class Buying : public server_test_support::SharedServerTest {
protected:
    void SetUp() override {
        gs().match.phase = RoundState::BuyPhase;
        gs().match.rules.allow_buy_anytime = false;
        gs().round_purchases.clear();
    }
    // The loops also call this, followed by SetUp, between their cases. Our own changes are undone
    // before the base class tears down its part; a purchase list or dropped weapon left behind
    // would leak into the next case.
    void TearDown() override {
        gs().clear_ground_weapons();
        gs().round_purchases.clear();
        gs().match.phase = RoundState::Warmup;
        gs().match.rules.allow_buy_anytime = false;
        SharedServerTest::TearDown();
    }
    // Admits the client's address as a player and then writes position, team and money directly.
    // Purchases in these tests start from this known state, not from the usual starting money.
    PlayerId buyer(FakeClient& c, std::uint32_t money) {
        const PlayerId id = server().admit(c.addr());
        auto& p = gs().server_players.at(id);
        p.state.position = SPOT;
        p.state.team = Team::Red;
        set_money(id, money);
        return id;
    }
    // Money is stored twice. Changing one copy alone would make the check in money() fail.
    static void set_money(PlayerId id, std::uint32_t money) {
        gs().game_state.get_player(id)->money = money;
        gs().server_players.at(id).inventory.money = money;
    }
    static WeaponInventory& inv(PlayerId id) { return gs().server_players.at(id).inventory; }
    // Reading the balance also checks that the two copies agree, so a handler that updates just
    // one of them is caught wherever a test asks for money.
    static std::uint32_t money(PlayerId id) {
        EXPECT_EQ(gs().game_state.get_player(id)->money, inv(id).money) << "the two copies of money differ";
        return gs().game_state.get_player(id)->money;
    }
    static void buy(PlayerId id, std::uint8_t code, bool offhand = false) {
        gs().process_weapon_purchase_request(id, code, offhand);
    }
    static void refund(PlayerId id, std::uint8_t code) { gs().process_weapon_refund_request(id, code); }
    // Indexing yields an empty list for a player who has bought nothing, so this can be compared
    // directly.
    static std::vector<std::uint8_t> codes(PlayerId id) {
        std::vector<std::uint8_t> out;
        for (const RoundPurchase& e : gs().round_purchases[id]) out.push_back(e.code);
        return out;
    }
    // The inventory and money updates in the order they came.
    static std::vector<ServerMessage> economy(FakeClient& c) {
        std::vector<ServerMessage> out;
        // Receiving takes the messages off the client, so a second call does not see them again.
        // Tests discard a receive() before the action they check to keep earlier updates out of
        // the result.
        for (auto& m : c.receive())
            if (std::holds_alternative<ServerMessage::InventoryUpdate>(m) ||
                std::holds_alternative<ServerMessage::MoneyUpdate>(m))
                out.push_back(std::move(m));
        return out;
    }
    // Exactly an inventory update followed by a money update with this change.
    static void expect_announced(FakeClient& c, PlayerId id, std::int32_t delta,
                                 MoneyReason reason = MoneyReason::Purchase) {
        // The balance is read now, so this must run before the next change of money. The delta is
        // passed in rather than worked out from balances, because a capped refund announces more
        // than it adds.
        const auto got = economy(c);
        ASSERT_EQ(got.size(), 2u);
        ASSERT_TRUE(std::holds_alternative<ServerMessage::InventoryUpdate>(got[0]));
        EXPECT_EQ(std::get<ServerMessage::InventoryUpdate>(got[0]).player_id, id);
        EXPECT_EQ(got[1], ServerMessage(ServerMessage::MoneyUpdate{id, money(id), delta, reason}));
    }
};

TEST_F(Buying, ThePhaseAndTheSlotCodeDecideWhetherABuyHappens) {
    const struct {
        const char* name;
        RoundState phase;
        bool anytime;
        std::uint8_t code;
        bool bought;
        const char* log;
    } cases[] = {
        {"warmup", RoundState::Warmup, false, RIFLE, true, "bought slot 4 for $2700 (trade-in refund $0, now $2300"},
        {"buy phase", RoundState::BuyPhase, false, RIFLE, true, "bought slot 4"},
        {"playing", RoundState::Playing, false, RIFLE, false, "tried to buy outside buy phase"},
        {"playing, buy anytime", RoundState::Playing, true, RIFLE, true, "bought slot 4"},
        {"round end", RoundState::RoundEnd, false, RIFLE, false, "tried to buy outside buy phase"},
        {"code 0", RoundState::BuyPhase, false, 0, false, nullptr},
        {"code 1", RoundState::BuyPhase, false, 1, false, nullptr},
        {"code 11", RoundState::BuyPhase, false, 11, false, nullptr},
        {"code 255", RoundState::BuyPhase, false, 255, false, nullptr},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        gs().match.phase = k.phase;
        gs().match.rules.allow_buy_anytime = k.anytime;
        FakeClient c(server().addr());
        const PlayerId id = buyer(c, 5000);
        // The capture starts after the player was admitted, since the cases with an invalid code
        // demand that nothing at all is logged.
        quarn::log::Capture log;
        buy(id, k.code);
        // The valid cases buy a rifle, which lands in primary. The rejected codes must leave it
        // empty too.
        EXPECT_EQ(inv(id).primary.has_value(), k.bought);
        if (k.bought) {
            expect_announced(c, id, -2700);
            EXPECT_EQ(codes(id), std::vector<std::uint8_t>{RIFLE});
        } else {
            EXPECT_EQ(money(id), 5000u);
            EXPECT_TRUE(economy(c).empty());
            EXPECT_TRUE(gs().round_purchases[id].empty());
        }
        // A null log means a silent refusal: an unknown code writes no line, whereas a wrong phase
        // does.
        if (k.log) EXPECT_TRUE(log.contains(k.log));
        else EXPECT_TRUE(log.records().empty());
        TearDown();
        SetUp();
    }
}

TEST_F(Buying, APurchaseGoesToItsPlaceOrIsRefusedWithMoneyUnchanged) {
    const struct {
        const char* name;
        // A rifle over a rifle is refused, not traded in. The starting pistol does not block a big
        // pistol, and a second smoke has room beside the first.
        std::vector<std::uint8_t> before;  // bought first
        std::uint32_t money_left;          // after the earlier buys
        std::uint8_t code;
        bool accepted;
        const char* log;
    } cases[] = {
        {"rifle over rifle", {RIFLE}, 5000, RIFLE, false, "buy slot 4 rejected (slot occupied)"},
        {"big pistol over big pistol", {BIG_PISTOL}, 5000, BIG_PISTOL, false, "buy slot 2 rejected (slot occupied)"},
        {"big pistol over the starting pistol", {}, 5000, BIG_PISTOL, true, "bought slot 2"},
        {"exactly the price", {}, 2700, RIFLE, true, "now $0,"},
        {"one short", {}, 2699, RIFLE, false, "can't afford slot 4 ($2699 + $0 trade-in < $2700)"},
        {"a second smoke", {SMOKE}, 5000, SMOKE, true, "bought slot 8"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        FakeClient c(server().addr());
        // 20000 is plenty for the earlier purchases; the balance that matters is set after them.
        const PlayerId id = buyer(c, 20000);
        for (std::uint8_t code : k.before) buy(id, code);
        set_money(id, k.money_left);
        (void)c.receive();
        // A full copy, so a refused purchase can be shown to have left the whole inventory as it
        // was.
        const WeaponInventory before = inv(id);
        quarn::log::Capture log;
        buy(id, k.code);
        EXPECT_TRUE(log.contains(k.log));
        if (!k.accepted) {
            EXPECT_EQ(inv(id), before);
            EXPECT_EQ(money(id), k.money_left);
            EXPECT_TRUE(economy(c).empty());
            TearDown();
            SetUp();
            continue;
        }
        const std::uint32_t price = game::weapon::weapon_def(k.code == SMOKE ? WeaponType::Smoke
                                                             : k.code == RIFLE ? WeaponType::Rifle
                                                                               : WeaponType::BigPistol)
                                        .price;
        expect_announced(c, id, -static_cast<std::int32_t>(price));
        EXPECT_EQ(money(id), k.money_left - price);
        // Buying does not select the new weapon. Tests that want to drop it or have it in hand
        // switch to its slot first.
        EXPECT_EQ(inv(id).current_slot, before.current_slot);
        EXPECT_EQ(codes(id).size(), k.before.size() + 1);
        TearDown();
        SetUp();
    }
}

TEST_F(Buying, ATradeInCreditsOnlyThePrimaryThatWasPaidFor) {
    FakeClient ca(server().addr()), cb(server().addr());
    const PlayerId a = buyer(ca, 5000);
    const PlayerId b = buyer(cb, 5000);

    // Bought SMG, then a rifle: the SMG's price comes back.
    buy(a, SMG);
    (void)ca.receive();
    quarn::log::Capture log;
    buy(a, RIFLE);
    EXPECT_TRUE(log.contains("trade-in refund $1250, now $2300"));
    // 5000 - 1250 leaves 3750, and adding 1250 and taking 2700 gives 2300. The client sees one
    // combined change of -1450, not a refund and a purchase.
    expect_announced(ca, a, 1250 - 2700);
    EXPECT_EQ(inv(a).primary->type(), WeaponType::Rifle);
    // The trade-in used up the SMG's entry, so it cannot be refunded as well.
    EXPECT_EQ(codes(a), std::vector<std::uint8_t>{RIFLE});

    // Each buys an SMG and they swap them: each now holds an SMG of the
    // kind it bought, but not the one it paid for.
    inv(a).primary.reset();
    set_money(a, 5000);
    buy(a, SMG);
    buy(b, SMG);
    // The swap carries each purchase_id along with its weapon. Both players keep an SMG entry, but
    // it no longer names the weapon in their hands.
    std::swap(inv(a).primary, inv(b).primary);
    refund(a, SMG);
    EXPECT_TRUE(log.contains(fmt::format("Player {} refund slot 3 failed (inventory mismatch)", a)));
    EXPECT_EQ(money(a), 3750u);
    EXPECT_EQ(inv(a).primary->type(), WeaponType::SMG);
    // The SMG held here was paid for by the other player, so it earns no credit: 3750 - 2700 is
    // 1050. The unused SMG entry stays in the list.
    buy(b, RIFLE);
    EXPECT_TRUE(log.contains(fmt::format("Player {} bought slot 4 for $2700 (trade-in refund $0, now $1050", b)));
    EXPECT_EQ(money(b), 1050u);
    EXPECT_EQ(codes(b), (std::vector<std::uint8_t>{SMG, RIFLE}));
}

TEST_F(Buying, AnOwnPrimaryDroppedAndTakenBackStillTradesIn) {
    gs().match.phase = RoundState::Warmup;
    FakeClient c(server().addr());
    const PlayerId id = buyer(c, 5000);
    buy(id, SMG);
    // Dropping acts on the selected slot, and the purchase left the selection where it was.
    inv(id).switch_to_slot(WeaponSlot::Primary);
    gs().handle_drop_weapon(id, 0);
    ASSERT_FALSE(inv(id).primary);
    ASSERT_EQ(gs().ordnance.dropped_weapons.size(), 1u);
    gs().handle_pickup_weapon(id, gs().ordnance.dropped_weapons.back().id, 0);
    ASSERT_TRUE(inv(id).primary);
    buy(id, RIFLE);
    // This comes to 2300, the same as trading in directly: the weapon keeps its purchase_id while
    // it lies on the ground.
    EXPECT_EQ(money(id), 5000u - 1250u + 1250u - 2700u);
}

TEST_F(Buying, AnOffHandPurchaseDisplacesWhatCannotBeStowed) {
    FakeClient c(server().addr());
    const PlayerId id = buyer(c, 5000);
    // Knife out and an SMG as primary: the new SMG goes home, the old one
    // falls to the ground above the player.
    buy(id, SMG);
    inv(id).switch_to_slot(WeaponSlot::Knife);
    const std::uint32_t first = inv(id).primary->purchase_id;
    (void)c.receive();
    // With the knife out an off-hand purchase goes to the weapon's own slot. Unlike a normal
    // purchase it is not refused because an SMG is already there, and the old one is dropped
    // without a trade-in.
    buy(id, SMG, true);
    EXPECT_NE(inv(id).primary->purchase_id, first);
    EXPECT_FALSE(inv(id).offhand);
    EXPECT_EQ(inv(id).current_slot, WeaponSlot::Knife);
    ASSERT_EQ(gs().ordnance.dropped_weapons.size(), 1u);
    EXPECT_EQ(gs().ordnance.dropped_weapons[0].weapon.purchase_id, first);
    std::vector<ServerMessage::WeaponDropped> dropped;
    for (const auto& m : c.receive())
        if (const auto* d = std::get_if<ServerMessage::WeaponDropped>(&m)) dropped.push_back(*d);
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].position, (WorldPos{SPOT.x, SPOT.y + 0.6f, SPOT.z}));
    EXPECT_EQ(dropped[0].velocity, (game::WorldVec{0.0f, 1.2f, 0.0f}));
    // Both SMGs were paid in full, at 1250 apiece, and both keep their entries.
    EXPECT_EQ(money(id), 5000u - 2500u);
    EXPECT_EQ(codes(id), (std::vector<std::uint8_t>{SMG, SMG}));

    // A grenade goes to the off hand; the one it displaces back to the list.
    quarn::log::Capture log;
    buy(id, SMOKE, true);
    // The smoke has a place in the utility list, so it is stowed there instead of being dropped.
    // The two cost 300 and 200, which takes 2500 down to 2000.
    buy(id, FLASH, true);
    EXPECT_TRUE(log.contains("bought slot 7 into the OFFHAND for $200 (now $2000)"));
    EXPECT_EQ(inv(id).offhand->type(), WeaponType::Flashbang);
    ASSERT_EQ(inv(id).utility.size(), 1u);
    EXPECT_EQ(inv(id).utility[0].type(), WeaponType::Smoke);

    set_money(id, 100);
    buy(id, FLASH, true);
    EXPECT_TRUE(log.contains("can't afford offhand buy slot 7 ($100 < $200)"));
    EXPECT_EQ(money(id), 100u);
}

TEST_F(Buying, ARefundReturnsTheBoughtWeaponAndItsPrice) {
    FakeClient c(server().addr());
    const PlayerId id = buyer(c, 5000);

    // The first of two smokes goes; the second stays refundable.
    buy(id, SMOKE);
    buy(id, SMOKE);
    // The two smokes differ just by purchase_id, so it has to be noted now to tell later which of
    // them was left.
    const std::uint32_t second = inv(id).utility[1].purchase_id;
    (void)c.receive();
    refund(id, SMOKE);
    expect_announced(c, id, 300, MoneyReason::Refund);
    ASSERT_EQ(inv(id).utility.size(), 1u);
    EXPECT_EQ(inv(id).utility[0].purchase_id, second);
    EXPECT_EQ(codes(id), std::vector<std::uint8_t>{SMOKE});

    // A big pistol gives back a fresh starting pistol; money stops at 16000
    // while the change still reads the whole price.
    buy(id, BIG_PISTOL);
    // 15900 + 700 would be 16600, so the balance stops at 16000 while the announced change stays
    // at 700.
    set_money(id, 15900);
    (void)c.receive();
    refund(id, BIG_PISTOL);
    expect_announced(c, id, 700, MoneyReason::Refund);
    EXPECT_EQ(money(id), 16000u);
    // Equality with a newly built pistol means a fresh one is handed out, carrying nothing over
    // from the weapon it replaces.
    EXPECT_EQ(*inv(id).pistol, Weapon(WeaponType::Pistol));

    // A selected rifle refunded: the selection falls back to the pistol.
    buy(id, RIFLE);
    inv(id).switch_to_slot(WeaponSlot::Primary);
    refund(id, RIFLE);
    EXPECT_FALSE(inv(id).primary);
    EXPECT_EQ(inv(id).current_slot, WeaponSlot::Pistol);
}

// What went into the off hand comes back out of it at the price paid; what
// the main hand holds stays as it was.
TEST_F(Buying, AnOffHandPurchaseIsRefundedFromTheOffHand) {
    const struct {
        std::uint8_t code;
        WeaponType kind;
        std::int32_t price;
    } cases[] = {{BIG_PISTOL, WeaponType::BigPistol, 700}, {SMG, WeaponType::SMG, 1250}, {FLASH, WeaponType::Flashbang, 200}};
    for (const auto& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.code));
        FakeClient c(server().addr());
        const PlayerId id = buyer(c, 5000);
        // The pistol has to be in hand: with the knife out the purchase would go to the weapon's
        // own slot and the off hand would stay empty.
        inv(id).switch_to_slot(WeaponSlot::Pistol);
        const WeaponInventory before = inv(id);
        buy(id, k.code, true);
        ASSERT_TRUE(inv(id).offhand);
        ASSERT_EQ(inv(id).offhand->type(), k.kind);
        // Marks the off hand as in use, so the refund has to clear this flag along with the weapon
        // it refers to.
        inv(id).offhand_held = true;
        (void)c.receive();

        quarn::log::Capture log;
        refund(id, k.code);
        expect_announced(c, id, k.price, MoneyReason::Refund);
        EXPECT_EQ(money(id), 5000u);
        EXPECT_FALSE(inv(id).offhand);
        EXPECT_FALSE(inv(id).offhand_held);
        EXPECT_EQ(inv(id).pistol, before.pistol);
        EXPECT_EQ(inv(id).current_slot, WeaponSlot::Pistol);
        EXPECT_TRUE(codes(id).empty());
        // The main hand still holds another pistol when the big pistol is refunded, so a search
        // there by kind or slot would end in this mismatch.
        EXPECT_FALSE(log.contains("inventory mismatch"));
        gs().process_player_disconnection_and_cleanup(c.addr());
        gs().round_purchases.clear();
    }
}

TEST_F(Buying, RefundsThatFindNothingChangeNothing) {
    FakeClient c(server().addr());
    const PlayerId id = buyer(c, 5000);
    quarn::log::Capture log;
    refund(id, RIFLE);
    EXPECT_TRUE(log.records().empty()) << "no list this round: not even a line";

    buy(id, SMOKE);
    // Now there is a purchase list, but without a rifle in it, and that does get logged.
    refund(id, RIFLE);
    EXPECT_TRUE(log.contains("tried to refund slot 4 which wasn't purchased this round"));

    gs().match.phase = RoundState::Playing;
    refund(id, SMOKE);
    EXPECT_TRUE(log.contains("tried to refund slot 8 outside buy phase"));
    // A refusal because of the phase leaves the entry alone, unlike the failed refund further
    // down, which uses its entry up.
    EXPECT_EQ(codes(id), std::vector<std::uint8_t>{SMOKE});

    // A rifle dropped on the ground: the refund fails and its entry is spent,
    // so picking it up again does not make it refundable.
    gs().match.phase = RoundState::Warmup;
    buy(id, RIFLE);
    inv(id).switch_to_slot(WeaponSlot::Primary);
    gs().handle_drop_weapon(id, 0);
    const std::uint32_t before = money(id);
    refund(id, RIFLE);
    EXPECT_TRUE(log.contains("refund slot 4 failed (inventory mismatch)"));
    EXPECT_EQ(money(id), before);
    gs().handle_pickup_weapon(id, gs().ordnance.dropped_weapons.back().id, 0);
    ASSERT_TRUE(inv(id).primary);
    // The same wording was logged earlier for the first rifle refund. Without clearing, the check
    // below would match that old line.
    log.clear();
    refund(id, RIFLE);
    EXPECT_TRUE(log.contains("which wasn't purchased this round"));
    EXPECT_EQ(money(id), before);
}

TEST_F(Buying, ARefundNeverTakesAwayMoneyAboveTheCap) {
    FakeClient c(server().addr());
    const PlayerId id = buyer(c, 16000);
    buy(id, 5);  // sniper, 4750
    buy(id, SMG);  // traded in: 16000 - 4750 + 4750 - 1250
    ASSERT_EQ(money(id), 14750u);
    // The balance is put above the cap on purpose. Simply limiting 17000 + 1250 to 16000 would
    // cost the player 1000, so a refund at this point has to leave the money as it is.
    set_money(id, 17000);
    refund(id, SMG);
    EXPECT_EQ(money(id), 17000u);
}

}  // namespace buying_test
