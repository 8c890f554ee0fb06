// The full-screen overlays (flash, smoke, bomb explosion), the sniper scope
// and the crosshair's visibility.
#include "client/game_hud/screen_overlays.hpp"

#include <algorithm>

#include <glm/geometric.hpp>

#include "client/game_hud/hud_helpers.hpp"
#include "client/ui/hud/hud_text.hpp"

namespace client::game_hud {

// Works from the time since the flash began, as total - remaining. With peak 1 the effect lasts 5
// s, rest is 4.88, fade 1.952 and hold 2.928. At 2 s remaining e is 2.88, still in the hold, so
// the result is 1. At 1 s remaining e is 3.88 and the level is about 0.51.
float flash_intensity(float peak, float remaining) {
    // Written as a negated test so that NaN in either argument also gives 0.
    if (!(peak > 0.0f && remaining > 0.0f)) return 0.0f;
    const float total = 5.0f * peak;
    const float elapsed = std::max(total - remaining, 0.0f);
    if (elapsed < 0.12f) return 0.0f;
    const float rest = std::max(total - 0.12f, 0.0f);
    const float e = elapsed - 0.12f;
    // The floor of 0.02 keeps the division below away from zero for a tiny peak, where rest
    // shrinks to almost nothing and hold may even turn negative.
    const float fade = std::max(0.4f * rest, 0.02f);
    const float hold = rest - fade;
    const float ramp = std::clamp(e / 0.02f, 0.0f, 1.0f);
    const float level = e < hold ? 1.0f : std::clamp(1.0f - (e - hold) / fade, 0.0f, 1.0f);
    return std::min(level, ramp);
}

// Weighs each tinted cloud by how deep the eye is in it and by its age, then keeps the strongest
// one; clouds are not blended. The result can be present with value 0, for instance at age 0, so
// callers must test the value as well.
std::optional<SmokeTint> smoke_tint(std::span<const SmokeCloud> clouds, glm::vec3 eye) {
    std::optional<SmokeTint> best;
    for (const SmokeCloud& cloud : clouds) {
        if (!cloud.overlay_tint) continue;
        // Distance is taken to a point one unit above the cloud's position.
        const float d = glm::distance(cloud.position + glm::vec3(0.0f, 1.0f, 0.0f), eye);
        const float reach = cloud.overlay_radius + 0.75f;
        if (!(d < reach)) continue;
        // Full strength inside overlay_radius, falling to 0 over the 0.75 beyond it. With radius 3
        // and d 3.375, reach is 3.75 and edge is 0.5.
        const float edge = std::clamp((reach - d) / 0.75f, 0.0f, 1.0f);
        // Reaches 1 at age 0.5; a lifetime below 1 scales the tint down in the same way. The
        // smaller of the two counts, so they do not multiply.
        const float fade_in = std::clamp(2.0f * cloud.age, 0.0f, 1.0f);
        const float fade_out = std::clamp(cloud.lifetime, 0.0f, 1.0f);
        const float v = edge * std::min(fade_out, fade_in);
        if (!best || v > best->value) best = SmokeTint{*cloud.overlay_tint, v};
    }
    return best;
}

namespace {

// Points into remote_players, so the result must not be kept across a change to that map. Null
// outside FollowPlayer, without a target id, or when the id is not in the map.
const game::protocol::messages::NetworkPlayer* followed(const Game& game) {
    if (game.spectator_mode != SpectatorMode::FollowPlayer || !game.spectated_player_id) return nullptr;
    const auto it = game.remote_players.find(*game.spectated_player_id);
    return it == game.remote_players.end() ? nullptr : &it->second;
}

float viewed_flash(const Game& game) {
    const float local = game.my_player_id ? flash_intensity(game.local_flash_peak, game.local_flash_duration_remaining)
                                          : 0.0f;
    switch (game.spectator_mode) {
        case SpectatorMode::None:
        case SpectatorMode::DeathCam: return local;
        case SpectatorMode::FollowPlayer:
            // The first test matters: two empty optionals compare equal, and without it a missing
            // target would count as the local player.
            if (game.spectated_player_id && game.spectated_player_id == game.my_player_id) return local;
            if (const auto* p = followed(game)) return flash_intensity(p->flash_peak, p->flash_duration_remaining);
            return 0.0f;
        case SpectatorMode::FreeRoam: return 0.0f;
    }
    return 0.0f;
}

glm::vec3 eye_position(const Game& game) {
    const auto& st = game.player.state;
    // The eye is 1.7 above the position when standing and 1.1 at full crouch.
    const glm::vec3 local_eye = glm::vec3(st.position) + glm::vec3(0.0f, 1.8f - 0.6f * st.crouch_progress - 0.1f, 0.0f);
    switch (game.spectator_mode) {
        case SpectatorMode::None: return local_eye;
        case SpectatorMode::FollowPlayer:
            if (const auto* p = followed(game)) return glm::vec3(p->position) + glm::vec3(0.0f, 1.5f, 0.0f);
            return local_eye;
        case SpectatorMode::DeathCam: return game.death_cam_position;
        case SpectatorMode::FreeRoam: return game.free_cam_position;
    }
    return local_eye;
}

}  // namespace

// The bots read the flash effect; the explosion's timer outlives the screen.
void advance_screen_overlays(Game& game, float dt) {
    // The effect is set anew on each call and removed at zero, so readers can take its presence as
    // a sign of blindness.
    if (const float flash = viewed_flash(game); flash > 0.0f)
        game.flash_effect = FlashEffect{flash};
    else
        game.flash_effect.reset();
    if (game.bomb_death_flash_timer > 0.0f)
        game.bomb_death_flash_timer = std::max(game.bomb_death_flash_timer - dt, 0.0f);
}

// Ages the state itself through advance_screen_overlays. The unseen path calls that function
// directly instead of this one, so a frame must take one of the two paths or the bomb timer would
// run twice as fast.
void update_screen_overlays(Game& game, const HudPass& pass) {
    const float flash = viewed_flash(game);
    // Sampled before the timer advances. The pass in which the timer reaches 0 therefore still
    // draws the overlay, at t = 0, and the next pass hides it.
    const bool bomb_flash = game.bomb_death_flash_timer > 0.0f;
    advance_screen_overlays(game, pass.dt);
    if (!game.flash_overlay.is_none()) {
        set_plain_visible(pass, game.flash_overlay, flash > 0.0f);
        if (flash > 0.0f) set_background(pass, game.flash_overlay, quarn::Color::rgba(0, 0, 0, alpha_of(flash)));
    }

    if (!game.smoke_overlay.is_none()) {
        const auto tint = smoke_tint(game.smoke_clouds, eye_position(game));
        // Very faint tints count as hidden, which also covers a cloud returned with value 0.
        const bool shown = tint && tint->value > 0.005f;
        set_plain_visible(pass, game.smoke_overlay, shown);
        if (shown)
            set_background(pass, game.smoke_overlay,
                           quarn::Color::rgba(tint->color.r, tint->color.g, tint->color.b, alpha_of(tint->value)));
    }

    if (bomb_flash) {
        const float t = game.bomb_death_flash_timer;
        // Opaque until 0.4 s are left, then linear: 0.2 s left passes 0.5 to alpha_of.
        const std::uint8_t a = t > 0.4f ? 255 : alpha_of(t / 0.4f);
        set_plain_visible(pass, game.bomb_death_overlay, true);
        set_background(pass, game.bomb_death_overlay, quarn::Color::rgba(255, 110, 30, a));
    } else {
        set_plain_visible(pass, game.bomb_death_overlay, false);
    }
}

void build_scope_overlay(Game& game, const HudPass& pass) {
    const float W = pass.screen.x, H = pass.screen.y;
    game.scope_overlay = pass.ui.add(quarn::WidgetLayout{{0.0f, 0.0f}, W, H, false}, quarn::CanvasWidget{});
    // D is the side of the square opening, L the reach of the cross lines from the centre, g the
    // gap left around the centre. On 1920x1080 they are 842.4, about 379 and 8.64; the floor of 4
    // takes over below a height of 500.
    const float D = 0.78f * std::min(W, H), L = 0.45f * D, g = std::max(0.008f * H, 4.0f);
    const quarn::Color black = quarn::Color::rgba(0, 0, 0, 255);
    auto bar = [&](float x, float y, float w, float h) { ui::hud::hud_rect(pass.ui, x, y, w, h, black, game.scope_overlay); };
    // Four bars frame the opening: top and bottom over the full width, the sides only D high so
    // that they do not overlap those. The other four are the cross lines, 2 thick, each running
    // from g to L off the centre.
    bar(0, 0, W, (H - D) / 2);
    bar(0, (H + D) / 2, W, (H - D) / 2);
    bar(0, (H - D) / 2, (W - D) / 2, D);
    bar((W + D) / 2, (H - D) / 2, (W - D) / 2, D);
    bar(W / 2 - L, H / 2 - 1, L - g, 2);
    bar(W / 2 + g, H / 2 - 1, L - g, 2);
    bar(W / 2 - 1, H / 2 - L, 2, L - g);
    bar(W / 2 - 1, H / 2 + g, 2, L - g);
}

void update_scope_and_crosshair(Game& game, const HudPass& pass) {
    set_plain_visible(pass, game.scope_overlay, game.is_zoomed);
    // Scope and crosshair are never shown together, and DeathCam and FreeRoam show no crosshair.
    const bool crosshair = !game.is_zoomed && (game.spectator_mode == SpectatorMode::None ||
                                               game.spectator_mode == SpectatorMode::FollowPlayer);
    set_plain_visible(pass, game.crosshair.root, crosshair);
}

}  // namespace client::game_hud
