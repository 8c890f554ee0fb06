/*
 * Drives the weapon side of a character and checks which nodes hang from its hands and back. Most
 * tests go through a small client that feeds one player's state to the CharacterManager, as a game
 * update would. The rest call the rig's own update methods or the muzzle search directly, to reach
 * kind bytes, trees and broken files that the client does not produce. Handles and the count of
 * live nodes show whether a model was kept, rebuilt or removed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/pivot.hpp"
#include "foundation/log/fatal.hpp"
#include "game/character/character_manager.hpp"
#include "game/tests/rig_fixture.hpp"

namespace character_weapon_test {

using game::PlayerId;
using game::character::CharacterInstance;
using game::character::CharacterManager;
using game::character::CharacterUpdate;
using game::character::NodeHandle;
using game::weapon::WeaponType;

// A client manager with one soldier, over a hub that finds the generated
// weapons and the stand-in knife.
struct Client {
    // Members are destroyed in reverse order, so the manager goes first, then the scene, and the
    // weapon hub last.
    rig_fixture::WeaponHub weapons;
    quarn::Scene scene = quarn::Scene::create();
    CharacterManager manager;
    CharacterUpdate u;

    Client() {
        manager.assets = rig_fixture::soldier_assets();
        manager.cosmetics = true;
        u.player_id = PlayerId{1};
        u.dt = 1.0f / 192.0f;
    }
    // Valid only after the first show(), because the constructor fills in the settings and leaves
    // it to the first update to create the character.
    CharacterInstance& rig() { return manager.characters.at(PlayerId{1}); }
    quarn::Graph& graph() { return scene.graph; }
    // Runs one update with exactly this state. The update struct is kept between calls, so all
    // three fields are written each time, and leaving out an argument clears the off hand or the
    // bomb.
    void show(std::optional<WeaponType> main, std::optional<WeaponType> off = std::nullopt, bool bomb = false) {
        u.weapon = main;
        u.offhand_weapon = off;
        u.carries_bomb = bomb;
        manager.update_player(scene, *weapons.hub, u);
    }
    std::string name(NodeHandle h) { return graph()[h].base().name_owned(); }
    // Counts the live nodes of the whole scene, so nodes left behind by an old weapon show up as a
    // higher number.
    std::size_t nodes() { return graph().pool().alive_count(); }
};

TEST(CharacterWeapon, AModelIsBuiltOnlyWhenTheShownKindChanges) {
    Client c;
    c.show(WeaponType::Rifle);
    const NodeHandle first = c.rig().weapon;
    const std::size_t with_rifle = c.nodes();
    EXPECT_EQ(WeaponType::Rifle, c.rig().current_weapon_type);
    EXPECT_EQ(c.rig().hand_bone, c.graph()[first].base().parent());
    ASSERT_TRUE(c.rig().muzzle_marker.is_some());
    EXPECT_NE(std::string::npos, c.name(c.rig().muzzle_marker).find("Muzzle"));
    const auto& t = c.graph()[first].base().local_transform();
    // The rifle's placement is relative to the hand bone. The angle of 1.3907964 radians is about
    // 79.7 degrees, and glm::angle gives the amount of turn without its axis.
    EXPECT_EQ(glm::vec3(0.25f), *t.scale());
    EXPECT_EQ(glm::vec3(0, 0.2f, 0), *t.position());
    EXPECT_NEAR(1.3907964f, glm::angle(*t.rotation()), 1e-6f);

    // Showing the same kind again must keep the handle and the node count, which means nothing was
    // rebuilt.
    c.show(WeaponType::Rifle);
    EXPECT_EQ(first, c.rig().weapon);
    EXPECT_EQ(with_rifle, c.nodes());

    c.show(WeaponType::Knife);
    // The old model is removed from the graph on a change, so a handle saved earlier stops being
    // valid.
    EXPECT_FALSE(c.graph().is_valid_handle(first));
    EXPECT_EQ("Tip_MUZZLE", c.name(c.rig().muzzle_marker));
    // Scale depends on the model: the knife uses 0.008 where the rifle uses 0.25.
    EXPECT_EQ(glm::vec3(0.008f), *c.graph()[c.rig().weapon].base().local_transform().scale());

    // Going back to the rifle builds a new model under a new handle. The node count matches the
    // first rifle again, so neither the old rifle nor the knife left nodes behind.
    c.show(WeaponType::Rifle);
    EXPECT_NE(first, c.rig().weapon);
    EXPECT_EQ(with_rifle, c.nodes());
    EXPECT_NE(std::string::npos, c.name(c.rig().muzzle_marker).find("Muzzle"));
}

TEST(CharacterWeapon, TheHandsShowUtilityAndTheBombAsBoxes) {
    struct Case {
        const char* what;
        std::optional<WeaponType> main, off;
        // A null name means the main hand holds a real model, so neither its node name nor a
        // missing muzzle is checked.
        const char* main_node;
        std::optional<WeaponType> shown_main, shown_off;
        const char* off_node;  // nullptr: nothing in the off hand
    };
    // With no main weapon the hand falls back to the knife, while an empty off hand stays empty. A
    // bomb has its own node name in the main hand but is a plain placeholder in the off hand.
    const Case cases[] = {
        {"bomb in hand", WeaponType::Bomb, std::nullopt, "BombInHand", WeaponType::Bomb, std::nullopt, nullptr},
        {"grenade in hand", WeaponType::HE, std::nullopt, "WeaponPlaceholder", WeaponType::HE, std::nullopt, nullptr},
        {"off-hand bomb", WeaponType::Pistol, WeaponType::Bomb, nullptr, WeaponType::Pistol, WeaponType::Bomb,
         "WeaponPlaceholder"},
        {"nothing: knife, empty off hand", std::nullopt, std::nullopt, nullptr, WeaponType::Knife, std::nullopt,
         nullptr},
    };
    for (const Case& k : cases) {
        Client c;
        // Each case starts with two pistols, and the assertion proves that a left muzzle marker
        // exists. Finding none afterwards then shows that the switch cleared it.
        c.show(WeaponType::Pistol, WeaponType::Pistol);
        ASSERT_TRUE(c.rig().muzzle_marker_l.is_some());
        c.show(k.main, k.off);
        EXPECT_EQ(k.shown_main, c.rig().current_weapon_type) << k.what;
        EXPECT_EQ(k.shown_off, c.rig().current_offhand_type) << k.what;
        if (k.main_node) {
            EXPECT_EQ(k.main_node, c.name(c.rig().weapon)) << k.what;
            // A box has no muzzle, so the marker must be reset and not keep pointing into the
            // model that was removed.
            EXPECT_TRUE(c.rig().muzzle_marker.is_none()) << k.what;
        }
        if (k.off_node) {
            EXPECT_EQ(k.off_node, c.name(c.rig().weapon_l)) << k.what;
            EXPECT_EQ(c.rig().hand_bone_l, c.graph()[c.rig().weapon_l].base().parent()) << k.what;
            EXPECT_TRUE(c.rig().muzzle_marker_l.is_none()) << k.what;
        } else {
            EXPECT_TRUE(c.rig().weapon_l.is_none()) << k.what;
        }
    }
}

// The byte 200 is passed straight to the rig, since show() takes only WeaponType values. Both
// hands start with guns, so the knife and the empty off hand must come from these calls.
TEST(CharacterWeapon, KindBytesBeyondTheTableMeanKnifeAndEmptyOffHand) {
    Client c;
    c.show(WeaponType::SMG, WeaponType::Pistol);
    c.rig().update_weapon(c.scene, 200, *c.weapons.hub);
    c.rig().update_offhand_weapon(c.scene, 200, *c.weapons.hub);
    EXPECT_EQ(WeaponType::Knife, c.rig().current_weapon_type);
    EXPECT_EQ(std::nullopt, c.rig().current_offhand_type);
    EXPECT_TRUE(c.rig().weapon_l.is_none());
    EXPECT_TRUE(c.rig().muzzle_marker_l.is_none());
}

TEST(CharacterWeapon, TheBackBombShowsWhileCarriedButNotHeld) {
    Client c;
    c.show(WeaponType::Rifle, std::nullopt, true);
    // Kept to compare with later updates: the same node must survive while nothing changes, and
    // become invalid once the bomb is taken in hand.
    const NodeHandle bomb = c.rig().back_bomb;
    ASSERT_TRUE(c.graph().is_valid_handle(bomb));
    EXPECT_EQ(c.rig().back_bomb_bone, c.graph()[bomb].base().parent());
    // The offset is in the space of the back bone, so the bomb moves with the body.
    EXPECT_EQ(glm::vec3(0, 0.2f, -0.11f), *c.graph()[bomb].base().local_transform().position());
    c.show(WeaponType::Rifle, std::nullopt, true);
    EXPECT_EQ(bomb, c.rig().back_bomb);
    c.show(WeaponType::Bomb, std::nullopt, true);
    EXPECT_TRUE(c.rig().back_bomb.is_none());
    EXPECT_FALSE(c.graph().is_valid_handle(bomb));
    // The bomb is still carried but no longer held, so it returns to the back. Clearing the
    // carried flag in the next update removes it again.
    c.show(std::nullopt, std::nullopt, true);
    EXPECT_TRUE(c.rig().back_bomb.is_some());
    c.show(std::nullopt, std::nullopt, false);
    EXPECT_TRUE(c.rig().back_bomb.is_none());

    // A rig with no back bone never shows one.
    c.rig().back_bomb_bone = NodeHandle{};
    // Counting nodes around the call shows that nothing is created at all, not merely that the
    // handle stays empty.
    const std::size_t before = c.nodes();
    c.rig().update_back_bomb(c.graph(), true);
    EXPECT_TRUE(c.rig().back_bomb.is_none());
    EXPECT_EQ(before, c.nodes());
}

TEST(CharacterWeapon, TheMuzzleSearchTakesTheLastSiblingFirst) {
    quarn::Scene scene = quarn::Scene::create();
    quarn::Graph& g = scene.graph;
    // Builds an empty named node and links it under its parent. The order of these calls sets the
    // order of siblings, which the search result depends on.
    auto pivot = [&](const char* name, NodeHandle parent) {
        const NodeHandle h = quarn::PivotBuilder(quarn::BaseBuilder().with_name(name)).build(g);
        g.link_nodes(h, parent);
        return h;
    };
    const NodeHandle root = pivot("Gun", g.root());
    const NodeHandle barrel = pivot("Barrel", root);
    pivot("muzzle_a", barrel);
    const NodeHandle last = pivot("Muzzle_B", barrel);
    const NodeHandle stock = pivot("Stock", root);
    // Stock is the last child of the root and is searched first, but has no match. Barrel comes
    // next, and its last child Muzzle_B wins over muzzle_a. Once FlashMUZZLE hangs under Stock, it
    // is found before either. Case does not matter, and the word may stand anywhere in the name.
    EXPECT_EQ(last, CharacterInstance::find_muzzle_in_subtree(g, root));
    const NodeHandle later = pivot("FlashMUZZLE", stock);
    EXPECT_EQ(later, CharacterInstance::find_muzzle_in_subtree(g, root));
    EXPECT_EQ(std::nullopt, CharacterInstance::find_muzzle_in_subtree(g, pivot("Sight", root)));
    // A handle that refers to no node gives an empty result, just like a subtree without a muzzle.
    EXPECT_EQ(std::nullopt, CharacterInstance::find_muzzle_in_subtree(g, NodeHandle(999, 1)));
}

TEST(CharacterWeapon, AMissingOrBrokenModelStopsWithItsKindAndPath) {
    const struct {
        bool offhand;
        // False makes the knife file absent, true makes it present but impossible to load. The two
        // lead to different messages, and each hand has its own wording.
        bool file_claimed;
        const char* message;
    } cases[] = {
        {false, false, "third-person weapon model missing: Knife expects data/weapons/Knife_Lowpoly.fbx — file not found"},
        {true, false,
         "offhand third-person weapon model missing: Knife expects data/weapons/Knife_Lowpoly.fbx — file not found"},
        {false, true, "third-person weapon model failed to load: Knife from data/weapons/Knife_Lowpoly.fbx — "},
        {true, true, "offhand third-person weapon model failed to load: Knife from data/weapons/Knife_Lowpoly.fbx — "},
    };
    for (const auto& k : cases) {
        quarn::Scene scene = quarn::Scene::create();
        CharacterInstance rig = rig_fixture::spawn_soldier(scene);
        map_fixture::TempFolder folder{"no_knife"};
        auto io = std::make_shared<rig_fixture::KnifeIo>(k.file_claimed ? rig_fixture::KnifeIo::Knife::Broken
                                                                         : rig_fixture::KnifeIo::Knife::Missing);
        // Every case gets a new hub, so no earlier load result for the knife can be reused.
        auto hub = std::make_shared<quarn::ResourceHub>(
            io, quarn::AsyncTaskPool::create(1, "no-knife").value(),
            quarn::ResourceRegistryLocation{folder.path() / "resources.registry", folder.path()});
        // The loaders must be registered before a weapon is requested, as the hub needs one to
        // turn the file into a model.
        quarn::initialize_resource_manager_loaders(*hub, nullptr, nullptr, nullptr);
        quarn::ScopedFatalThrow throws;
        try {
            // Kind byte 0 is the knife, as the expected messages show.
            if (k.offhand)
                rig.update_offhand_weapon(scene, 0, *hub);
            else
                rig.update_weapon(scene, 0, *hub);
            ADD_FAILURE() << k.message;
        } catch (const quarn::FatalError& e) {
            // Searches for part of the text, because the load failure messages go on with a reason
            // after the dash.
            EXPECT_NE(std::string::npos, std::string(e.what()).find(k.message)) << e.what();
        }
    }
}

}  // namespace character_weapon_test
