// Which weapon the first-person viewmodels present: a switch presented once
// with its deploy sound, message, fire release and unzoom; the off hand's
// model dropped; what following a player leaves for the next life.
#include <gtest/gtest.h>

#include <algorithm>

#include "client/presentation/viewmodel_orchestration.hpp"
#include "client/presentation/viewmodel_setup.hpp"
#include "client/tests/support/presentation_frame.hpp"
#include "engine/scene/pivot.hpp"

namespace client {
namespace {

using game::protocol::messages::PlayerSoundType;
using game::weapon::Weapon;
using game::weapon::WeaponSlot;
using game::weapon::WeaponType;

// The knife's sound also serves the shotgun and the bomb, so a count of that path alone does not
// tell these three apart.
TEST(DeploySound, EachKindHasItsSound) {
    const std::pair<WeaponType, const char*> cases[] = {
        {WeaponType::Pistol, "data/sounds/weapons/pistol_dual_deploy.ogg"},
        {WeaponType::BigPistol, "data/sounds/weapons/big_pistol_deploy.ogg"},
        {WeaponType::Rifle, "data/sounds/weapons/rifle_a_deploy.ogg"},
        {WeaponType::Sniper, "data/sounds/weapons/sniper_a_deploy.ogg"},
        {WeaponType::Knife, "data/sounds/weapons/knife_deploy1.ogg"},
        {WeaponType::Shotgun, "data/sounds/weapons/knife_deploy1.ogg"},
        {WeaponType::Bomb, "data/sounds/weapons/knife_deploy1.ogg"},
    };
    for (const auto& [kind, path] : cases) EXPECT_EQ(viewmodel_orchestration::deploy_sound(kind), path);
}

// Starts with a rifle in hand and a pistol in the other slot, so a switch takes no more than a
// change of the current slot.
struct ViewmodelFrame : presentation_test::PresentationFrame, ::testing::Test {
    ViewmodelFrame() {
        game.player.weapons.primary = Weapon(WeaponType::Rifle);
        game.player.weapons.pistol = Weapon(WeaponType::Pistol);
        game.player.weapons.current_slot = WeaponSlot::Primary;
    }
    std::size_t sounds_of(std::string_view path) {
        const auto files = sound_files();
        return std::size_t(std::count(files.begin(), files.end(), path));
    }
    // Counts by the part of the name that the deploy sounds have in common, for tests which expect
    // no such sound of any kind.
    std::size_t deploy_sounds() {
        const auto files = sound_files();
        return std::size_t(std::count_if(files.begin(), files.end(),
                                         [](const std::string& f) { return f.find("_deploy") != std::string::npos; }));
    }
    // Callers rely on seeing just what was sent since the call before: the test below gets 1 after
    // the first frame and 1 again after the second switch, not 2.
    std::size_t switch_messages(std::size_t at_least) {
        const auto sent = sent_sounds(at_least);
        return std::size_t(std::count(sent.begin(), sent.end(), PlayerSoundType::WeaponSwitch));
    }
};

TEST_F(ViewmodelFrame, TheFirstLivingFrameAndEachSwitchArePresentedOnce) {
    // No weapon has been presented yet, so the rifle already in hand counts as a switch.
    frame();
    EXPECT_EQ(sounds_of("data/sounds/weapons/rifle_a_deploy.ogg"), 1u);
    EXPECT_EQ(switch_messages(1), 1u);
    EXPECT_EQ(game.last_weapon_type, WeaponType::Rifle);
    EXPECT_EQ(game.last_weapon_slot, WeaponSlot::Primary);

    // Cleared by hand, so that finding it set below proves the second switch did it and not the
    // first frame.
    game.fire_release_required = false;
    game.player.weapons.current_slot = WeaponSlot::Pistol;
    frame();
    // Nothing changes between these two frames; the second must add neither a sound nor a message.
    frame();
    EXPECT_EQ(sounds_of("data/sounds/weapons/pistol_dual_deploy.ogg"), 1u);
    EXPECT_EQ(switch_messages(1), 1u);
    EXPECT_TRUE(game.fire_release_required);
    EXPECT_EQ(game.last_weapon_type, WeaponType::Pistol);

    // Same slot, another kind: still a switch.
    game.player.weapons.pistol = Weapon(WeaponType::BigPistol);
    frame();
    EXPECT_EQ(sounds_of("data/sounds/weapons/big_pistol_deploy.ogg"), 1u);
}

// Zoom and the unscope timer go together: both are dropped when the sniper rifle is put away, and
// both are kept when it is the weapon being drawn.
TEST_F(ViewmodelFrame, ASwitchAwayFromTheSniperRifleLeavesTheZoom) {
    const struct {
        WeaponType from, to;
        bool zoomed_after;
    } cases[] = {{WeaponType::Sniper, WeaponType::Pistol, false}, {WeaponType::Rifle, WeaponType::Sniper, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(game::weapon::debug_name(c.to));
        game.player.weapons.primary = Weapon(c.from);
        game.player.weapons.current_slot = WeaponSlot::Primary;
        // Settles the starting weapon first. The zoom is set after it, so the only switch that can
        // touch the zoom is the one under test.
        frame();
        game.is_zoomed = true;
        game.sniper_unscope_timer = 0.2f;
        // Covers both ways to switch: the first case changes the slot, the second puts another
        // weapon into the same slot.
        if (c.to == WeaponType::Pistol) game.player.weapons.current_slot = WeaponSlot::Pistol;
        else game.player.weapons.primary = Weapon(c.to);
        frame();
        EXPECT_EQ(game.is_zoomed, c.zoomed_after);
        EXPECT_EQ(game.sniper_unscope_timer.has_value(), c.zoomed_after);
    }
}

// The switch must be noticed even when the view is not the player's own, since the sound, the
// message and the test player's screenshot all hang on it.
TEST_F(ViewmodelFrame, ADebugCameraStillPresentsTheSwitch) {
    game.config.debug_cam = DebugCamMode::Above;
    // An interval above zero is what turns the screenshot on, and its label names the weapon just
    // drawn.
    game.config.screenshot_interval = 0.5f;
    game.test_player.emplace();
    frame();
    EXPECT_EQ(sounds_of("data/sounds/weapons/rifle_a_deploy.ogg"), 1u);
    EXPECT_EQ(switch_messages(1), 1u);
    EXPECT_TRUE(game.test_player->request_screenshot);
    EXPECT_EQ(game.test_player->screenshot_label, "Rifle");

    // Without a screenshot interval no screenshot is asked for.
    game.config.screenshot_interval = 0.0f;
    // The request from the first switch is still set, so it is cleared before looking for a new
    // one.
    game.test_player->request_screenshot = false;
    game.player.weapons.current_slot = WeaponSlot::Knife;
    frame();
    EXPECT_EQ(sounds_of("data/sounds/weapons/knife_deploy1.ogg"), 1u);
    EXPECT_FALSE(game.test_player->request_screenshot);
}

TEST_F(ViewmodelFrame, DroppingTheOffHandWeaponRemovesItsModel) {
    frame();
    // The first frame presents the rifle and may have set this, so it is cleared to leave the off
    // hand as the only cause.
    game.fire_release_required = false;
    game.player.weapons.offhand = Weapon(WeaponType::Pistol);
    // Taking a weapon into the off hand asks for the trigger to be released just as a switch of
    // the main weapon does.
    game.player.weapons.offhand_held = true;
    frame();
    EXPECT_TRUE(game.fire_release_required);

    // Put away: the model stays.
    const auto model = quarn::PivotBuilder(quarn::BaseBuilder()).build(graph());
    // Model and kind are set as a pair. A bare pivot is enough for the model, as the test looks
    // only at whether its handle is still valid.
    game.offhand_viewmodel.weapon_model = model;
    game.offhand_viewmodel.current_weapon = WeaponType::Pistol;
    // The weapon is still owned, merely not held, and that difference decides whether the model
    // lives.
    game.player.weapons.offhand_held = false;
    frame();
    EXPECT_TRUE(graph().is_valid_handle(model));

    // Now the weapon itself is gone. The node must leave the graph, and the handle and kind must
    // be cleared with it, or the viewmodel would go on pointing at a freed node.
    game.player.weapons.offhand.reset();
    frame();
    EXPECT_FALSE(graph().is_valid_handle(model));
    EXPECT_TRUE(game.offhand_viewmodel.weapon_model.is_none());
    EXPECT_EQ(game.offhand_viewmodel.current_weapon, std::nullopt);
}

// While following, the weapon seen is the other player's, and it is stored as the last one without
// being presented. The stored kind then decides whether the first frame after the respawn counts
// as a switch.
TEST_F(ViewmodelFrame, FollowingRemembersTheWeaponSoTheNextLifeComparesWithIt) {
    game::protocol::messages::NetworkPlayer p;
    p.id = game::PlayerId{7};
    p.team = game.local_team;
    p.health = 100.0f;
    p.is_alive = true;
    p.current_weapon = std::uint8_t(WeaponType::Sniper);
    p.offhand_weapon = 255;
    // Stored under the same id that is spectated below; health and the alive flag keep the player
    // a valid one to follow.
    game.remote_players[p.id] = p;
    game.player.state.is_alive = false;
    game.spectator_mode = SpectatorMode::FollowPlayer;
    game.spectated_player_id = p.id;
    frame();
    EXPECT_EQ(game.last_weapon_type, WeaponType::Sniper);
    // The message names the kind alone, so the slot comes from the kind: a sniper rifle belongs to
    // the primary slot.
    EXPECT_EQ(game.last_weapon_slot, WeaponSlot::Primary);
    EXPECT_EQ(deploy_sounds(), 0u);

    // Respawned holding the same kind: nothing to present.
    game.spectator_mode = SpectatorMode::None;
    game.player.state.is_alive = true;
    game.player.weapons.primary = Weapon(WeaponType::Sniper);
    // Had following not stored the kind, this frame would look like a first living frame and play
    // the deploy sound.
    frame();
    EXPECT_EQ(sounds_of("data/sounds/weapons/sniper_a_deploy.ogg"), 0u);

    // The death camera and a dead player present nothing.
    game.last_weapon_type.reset();
    for (const auto& [mode, alive] : {std::pair{SpectatorMode::DeathCam, false}, {SpectatorMode::None, false}}) {
        game.spectator_mode = mode;
        // Long enough that the death camera does not hand over to another mode during the frame.
        game.death_cam_timer = 1.0f;
        game.player.state.is_alive = alive;
        frame();
        EXPECT_EQ(game.last_weapon_type, std::nullopt);
    }
    EXPECT_EQ(deploy_sounds(), 0u);
}

// With the game's real viewmodels: shown while alive, hidden in the death
// camera and under a debug camera.
TEST_F(ViewmodelFrame, TheMainViewmodelShowsOnlyInTheLivingView) {
    // Built with the rifle that the fixture put into the primary slot, so the model matches the
    // weapon in hand from the first frame.
    create_game_viewmodels(scene(), game.camera, WeaponType::Rifle, hub(), game.viewmodel, game.offhand_viewmodel);
    // Reads the flag of the pivot above the model, as hiding is done there and the model itself
    // stays in place.
    const auto shown = [&] { return graph()[game.viewmodel.weapon_pivot].base().visibility(); };
    frame();
    EXPECT_TRUE(shown());
    EXPECT_TRUE(graph().is_valid_handle(game.viewmodel.weapon_model));

    game.player.state.is_alive = false;
    game.spectator_mode = SpectatorMode::DeathCam;
    // Keeps the death camera running through the frame, so the hidden viewmodel is due to this
    // mode and not to what follows it.
    game.death_cam_timer = 1.0f;
    frame();
    EXPECT_FALSE(shown());

    game.player.state.is_alive = true;
    game.spectator_mode = SpectatorMode::None;
    frame();
    EXPECT_TRUE(shown());
    // The player is alive and not spectating, so the debug camera is the one thing left that can
    // hide the viewmodel.
    game.config.debug_cam = DebugCamMode::Above;
    frame();
    EXPECT_FALSE(shown());
}

}  // namespace
}  // namespace client
