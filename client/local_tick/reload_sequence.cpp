// Every carried weapon's timers run each tick by the shared weapon rule;
// a reload plays as timed sound steps, again for each further shotgun shell.
#include <array>
#include <span>

#include "client/core/game_struct.hpp"
#include "client/test_input/test_events.hpp"

namespace client::game_struct {

namespace {

// Advances the timers of all carried weapons and turns reloads into delayed sounds. Each reloading
// weapon kind has a constant table of steps; queue_reload_sequence puts the whole table into
// pending_delayed_2d_sounds at once and reports the reload to the server. run_reload_steps calls
// it again when a shell has gone in and more are to follow.
struct ReloadStep {
    // Seconds from the start of the sequence, not from the step before.
    float delay;
    std::string_view path;
};

constexpr std::array<ReloadStep, 3> PISTOL = {{{0.0f, "data/sounds/weapons/pistol_a_clipout.ogg"},
                                               {0.6f, "data/sounds/weapons/clipin1.ogg"},
                                               {1.1f, "data/sounds/weapons/pistol_a_slideback.ogg"}}};
constexpr std::array<ReloadStep, 3> BIG_PISTOL = {{{0.0f, "data/sounds/weapons/big_pistol_clipout.ogg"},
                                                   {0.9f, "data/sounds/weapons/big_pistol_clipin.ogg"},
                                                   {1.6f, "data/sounds/weapons/sliderelease1.ogg"}}};
constexpr std::array<ReloadStep, 3> SMG = {{{0.0f, "data/sounds/weapons/smg_a_clipout.ogg"},
                                            {0.9f, "data/sounds/weapons/smg_a_clipin.ogg"},
                                            {1.6f, "data/sounds/weapons/smg_a_slideback.ogg"}}};
// Covers one shell, not the whole reload, as it is queued afresh for each further shell.
constexpr std::array<ReloadStep, 2> SHOTGUN = {{{0.0f, "data/sounds/weapons/shotgun_b_insertshell.ogg"},
                                                {0.3f, "data/sounds/weapons/shotgun_b_pump.ogg"}}};
constexpr std::array<ReloadStep, 3> RIFLE = {{{0.0f, "data/sounds/weapons/rifle_a_clipout.ogg"},
                                              {1.0f, "data/sounds/weapons/rifle_a_clipin.ogg"},
                                              {1.7f, "data/sounds/weapons/rifle_a_boltpull.ogg"}}};
constexpr std::array<ReloadStep, 3> SNIPER = {{{0.0f, "data/sounds/weapons/sniper_a_clipout.ogg"},
                                               {1.1f, "data/sounds/weapons/sniper_a_clipin.ogg"},
                                               {2.3f, "data/sounds/weapons/boltpull1.ogg"}}};

// The span points into the constant tables above, which live as long as the program, so it can be
// returned safely. Kinds without a table give an empty span.
std::span<const ReloadStep> steps_of(WeaponType kind) {
    switch (kind) {
        case WeaponType::Pistol: return PISTOL;
        case WeaponType::BigPistol: return BIG_PISTOL;
        case WeaponType::SMG: return SMG;
        case WeaponType::Shotgun: return SHOTGUN;
        case WeaponType::Rifle: return RIFLE;
        case WeaponType::Sniper: return SNIPER;
        default: return {};
    }
}

}  // namespace

void Game::queue_reload_sequence(WeaponType kind) {
    // Recorded before the table is looked up, so a test also sees a reload that has no sounds.
    if (test_player)
        record_event(*test_player, test_event::ReloadStarted{std::string(game::weapon::debug_name(kind))});
    const auto steps = steps_of(kind);
    if (steps.empty()) return;
    // All steps are queued in the same call, so their delays share one starting point: a rifle
    // sounds at 0, 1.0 and 1.7 s.
    for (const ReloadStep& step : steps) pending_delayed_2d_sounds.emplace_back(step.delay, step.path, SoundClass::Reload);
    // One message stands for the whole sequence; a kind without steps has returned and sends none.
    send_to_server(messages::ClientMessage::PlaySound{PlayerSoundType::Reload});
}

void Game::run_reload_steps() {
    auto& inv = player.weapons;
    // Weapons that are not in hand advance too, so their timers do not pause while another is
    // selected.
    inv.knife.advance_tick();
    if (inv.pistol) inv.pistol->advance_tick();
    if (inv.primary) inv.primary->advance_tick();
    if (inv.offhand) inv.offhand->advance_tick();
    for (auto& w : inv.utility) w.advance_tick();
    // The next shell of a shotgun plays its steps again.
    const game::weapon::Weapon& current = inv.current_weapon();
    // Read after the timers have advanced, so the flag belongs to this tick. Requiring
    // is_reloading keeps the last shell from starting another round of sounds: if the reload ends
    // with its third shell, the sequence plays once at the start and again after shells one and
    // two. Only the selected weapon is checked.
    if (current.shell_loaded_this_tick && current.is_reloading) queue_reload_sequence(current.type());
}

}  // namespace client::game_struct
