/*
 * Chooses the models the two hands' viewmodels show and feeds both of them the frame's motion. The
 * living path takes weapons and velocity from the local player and angles from the living camera;
 * the spectating path takes weapons and velocity from a followed remote player and angles from the
 * camera node. Both end in the same posing helper. They share the remembered slot and kind:
 * spectating overwrites them, and living compares against them to decide whether a switch is
 * presented. A hide for the debug camera has to come after the calls that show the main model.
 */
#include "client/presentation/viewmodel_orchestration.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include <glm/geometric.hpp>

#include "client/audio/spawning.hpp"
#include "client/core/game_struct.hpp"
#include "client/presentation/viewmodel.hpp"
#include "client/test_input/test_events.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "sound/buffer/sound_buffer.hpp"

namespace client::viewmodel_orchestration {
namespace {

using game::weapon::WeaponType;
constexpr float DEG = std::numbers::pi_v<float> / 180.0f;

// The motion a viewmodel is posed with this frame.
struct Motion {
    glm::vec3 velocity{0.0f};
    bool grounded = true;
    float yaw = 0.0f;
    float pitch = 0.0f;
    bool landed = false;
    float fall_speed = 0.0f;
};

// A hand with no weapon of its own: not reloading, no switch under way.
struct HandTiming {
    // With a zero cooldown over a one-second switch time the pose gets no draw drop and a finished
    // switch, so these defaults leave the hand at rest.
    bool reloading = false;
    float reload_timer = 0.0f;
    float reload_time = 1.0f;
    float switch_cooldown = 0.0f;
    float switch_time = 1.0f;
};

HandTiming timing_of(const game::weapon::Weapon& w) {
    // The values are matched to HandTiming by position, so both lists must keep the same order;
    // swapping two floats would still compile.
    return {w.is_reloading, w.reload_timer, w.def().reload_time, w.switch_cooldown, w.def().switch_time};
}

void pose(game_struct::Game& game, Viewmodel& vm, quarn::Scene& scene, float dt, const Motion& m,
          const HandTiming& t) {
    const GameSettings& s = game.settings;
    // Has to be set before the pose call, which reads it to decide whether the wall ray is cast.
    vm.unseen = game.unseen_window;
    // Settings are in degrees and centimetres, the pose wants radians and metres: an offset of 5
    // becomes 0.05. The lift changes sign because a positive turn about x tips the +Z look
    // downwards, while a positive setting raises the muzzle.
    vm.update_weapon_position_and_recoil(scene, dt, m.velocity, m.grounded, m.yaw, m.pitch, t.reloading,
                                         t.reload_timer, t.reload_time, t.switch_cooldown, t.switch_time, m.landed,
                                         m.fall_speed, s.viewmodel_tilt_degrees.value * DEG,
                                         -s.viewmodel_muzzle_lift_degrees.value * DEG,
                                         s.viewmodel_offset_right_cm * 0.01f, s.viewmodel_offset_up_cm * 0.01f,
                                         s.viewmodel_offset_forward_cm * 0.01f);
}

bool debug_cam(const game_struct::Game& game) { return game.config.debug_cam != DebugCamMode::First; }

void hide_both(game_struct::Game& game, quarn::Graph& graph) {
    game.viewmodel.hide(graph);
    game.offhand_viewmodel.hide(graph);
}

// The presented switch, in its order: model, memory, sound, message, fire
// release, unzoom, then the scripted test's events.
void present_switch(game_struct::Game& game, quarn::Scene& scene, quarn::ResourceHub& hub,
                    game::weapon::WeaponSlot slot, WeaponType kind) {
    game.viewmodel.switch_weapon(scene, kind, hub);
    // This memory is what the living path compares against; without the two writes the switch
    // would be presented again every frame.
    game.last_weapon_slot = slot;
    game.last_weapon_type = kind;
    audio::spawn_2d(scene, game.sound_tracker, SoundClass::Reload,
                    hub.request<quarn_sound::SoundBuffer>(std::string(deploy_sound(kind))), DEPLOY_GAIN);
    game.send_to_server(game_struct::messages::ClientMessage::PlaySound{
        game_struct::messages::PlayerSoundType::WeaponSwitch});
    game.fire_release_required = true;
    // A switch that ends on a Sniper leaves the zoom as it is.
    if (kind != WeaponType::Sniper && game.is_zoomed) {
        game.is_zoomed = false;
        game.sniper_unscope_timer.reset();
    }
    // Read after the model was switched, so it tells of the new model; it is empty when no mesh is
    // found, and then no event is recorded.
    const std::optional<std::string_view> render_path =
        Viewmodel::current_mesh_render_path_name(game.viewmodel.weapon_model, scene.graph);
    if (!game.test_player) return;
    const std::string name(game::weapon::debug_name(kind));
    // Slots are reported from one: enum value 0 becomes 1.
    record_event(*game.test_player, test_event::WeaponSwitched{name, std::uint8_t(std::uint32_t(slot) + 1)});
    if (render_path) record_event(*game.test_player, test_event::ViewmodelRenderPath{name, std::string(*render_path)});
    if (game.config.screenshot_interval > 0.0f) {
        game.test_player->request_screenshot = true;
        game.test_player->screenshot_label = name;
    }
}

void present_offhand(game_struct::Game& game, quarn::Scene& scene, quarn::ResourceHub& hub) {
    Viewmodel& off = game.offhand_viewmodel;
    const auto& weapons = game.player.weapons;
    if (weapons.offhand && weapons.offhand_held) {
        // An empty current_weapon compares unequal to any kind, so the first weapon taken up loads
        // its model here too.
        if (off.current_weapon != weapons.offhand->type()) {
            off.switch_weapon(scene, weapons.offhand->type(), hub);
            game.fire_release_required = true;
        }
        if (!debug_cam(game)) off.show(scene.graph);
    } else if (weapons.offhand) {
        // Owned but not held: the model stays loaded, so drawing the same kind again needs just
        // the show.
        off.hide(scene.graph);
    } else {
        if (!off.weapon_model.is_none()) {
            if (scene.graph.is_valid_handle(off.weapon_model)) scene.graph.remove_node(off.weapon_model);
            // With an empty handle the pose step returns at once for this hand.
            off.weapon_model = {};
        }
        // Forgetting the kind matters as much as removing the node: otherwise picking up the same
        // kind again would match above and no model would be loaded.
        off.current_weapon.reset();
        off.hide(scene.graph);
    }
}

}  // namespace

std::string_view deploy_sound(WeaponType kind) {
    switch (kind) {
        case WeaponType::Pistol: return "data/sounds/weapons/pistol_dual_deploy.ogg";
        case WeaponType::BigPistol: return "data/sounds/weapons/big_pistol_deploy.ogg";
        case WeaponType::Rifle: return "data/sounds/weapons/rifle_a_deploy.ogg";
        case WeaponType::Sniper: return "data/sounds/weapons/sniper_a_deploy.ogg";
        // Kinds without a case of their own share the knife's sound.
        default: return "data/sounds/weapons/knife_deploy1.ogg";
    }
}

void present_spectating(game_struct::Game& game, quarn::Scene& scene, quarn::ResourceHub& hub, float dt) {
    quarn::Graph& graph = scene.graph;
    const game_struct::NetworkPlayer* followed = nullptr;
    if (game.spectator_mode == SpectatorMode::FollowPlayer && game.spectated_player_id) {
        const auto found = game.remote_players.find(*game.spectated_player_id);
        if (found != game.remote_players.end()) followed = &found->second;
    }
    const std::optional<WeaponType> held =
        followed ? game::weapon::weapon_type_from_tag(followed->current_weapon) : std::nullopt;
    // Empty when nobody is followed, when the id is not among the remote players, or when the
    // weapon tag names no kind. Past this line `followed` is not null.
    if (!held) return hide_both(game, graph);

    game.viewmodel.switch_weapon(scene, *held, hub);
    game.viewmodel.show(graph);
    const std::optional<WeaponType> off = game::weapon::weapon_type_from_tag(followed->offhand_weapon);
    if (followed->offhand_drawn && off) {
        game.offhand_viewmodel.switch_weapon(scene, *off, hub);
        game.offhand_viewmodel.show(graph);
    } else {
        game.offhand_viewmodel.hide(graph);
    }
    // Back among the living, a switch is then presented if the player's own slot or kind differs
    // from what was last shown.
    game.last_weapon_type = *held;
    game.last_weapon_slot = game::weapon::slot_of(*held);

    Motion m;
    m.velocity = followed->velocity;
    m.grounded = followed->is_grounded;
    const quarn::Node& camera = graph[game.camera];
    glm::vec3 look(camera.base().global_transform()[2]);
    const float length = glm::length(look);
    // A zero-length look would divide by zero; +Z stands in for it and gives yaw 0 and pitch 0.
    look = length > 0.0f ? look / length : glm::vec3(0.0f, 0.0f, 1.0f);
    m.yaw = std::atan2(look.x, look.z);
    // Looking straight down, y is -1 and the pitch is +pi/2, the sign the pose expects. The clamp
    // keeps rounding just past 1 from turning asin into NaN.
    m.pitch = -std::asin(std::clamp(look.y, -1.0f, 1.0f));
    // Default timings and an unset landing flag mean that reloads, draws and landings of the
    // followed player do not move the weapon.
    pose(game, game.viewmodel, scene, dt, m, HandTiming{});
    pose(game, game.offhand_viewmodel, scene, dt, m, HandTiming{});
}

void show_main(game_struct::Game& game, quarn::Graph& graph) { game.viewmodel.show(graph); }

void hide_for_debug_cam(game_struct::Game& game, quarn::Graph& graph) {
    if (debug_cam(game)) hide_both(game, graph);
}

void present_living(game_struct::Game& game, quarn::Scene& scene, quarn::ResourceHub& hub, float dt,
                    const game_camera::LivingCamera& view) {
    const auto& weapons = game.player.weapons;
    const game::weapon::Weapon& held = weapons.current_weapon();
    // Both are compared: the slot alone would miss a weapon replaced within its slot, the kind
    // alone a move to the same kind in another slot.
    if (game.last_weapon_slot != weapons.current_slot || game.last_weapon_type != held.type())
        present_switch(game, scene, hub, weapons.current_slot, held.type());
    present_offhand(game, scene, hub);

    Motion m;
    m.velocity = game.player.state.velocity;
    m.grounded = game.player.state.is_grounded;
    m.yaw = view.pose.yaw;
    m.pitch = view.pose.pitch;
    m.landed = view.landed_fall_speed.has_value();
    m.fall_speed = view.landed_fall_speed.value_or(0.0f);
    pose(game, game.viewmodel, scene, dt, m, timing_of(held));
    // The off hand runs on its own reload and switch timers but shares the body's motion with the
    // main hand.
    pose(game, game.offhand_viewmodel, scene, dt, m, weapons.offhand ? timing_of(*weapons.offhand) : HandTiming{});
}

}  // namespace client::viewmodel_orchestration
