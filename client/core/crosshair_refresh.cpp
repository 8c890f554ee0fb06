// The crosshair's widgets rebuilt when its style, weapon or screen changed,
// and its pixels rewritten in place when only they changed.
#include <cmath>
#include <cstring>

#include "client/core/crosshair_refresh.hpp"
#include "client/core/game_struct.hpp"
#include "client/core/ui_access.hpp"
#include "client/ui/crosshair_build.hpp"
#include "client/ui/crosshair_raster.hpp"
#include "engine/core/plugin.hpp"
#include "engine/core/user_interfaces.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/texture/texture.hpp"

namespace client::game_struct {
namespace {

// The editor shows the slot being edited, whatever weapon is held; elsewhere the current weapon's
// type picks the slot.
const CrosshairConfig& active_crosshair(const Game& game) {
    const CrosshairSlot slot = game.game_state == GameState::CrosshairEditor
                                   ? game.crosshair_editor_slot
                                   : for_weapon(game.player.weapons.current_weapon().type());
    return game.settings.crosshair.config_for_slot(slot);
}

// The handle leaves hud_handles along with the widget's removal, so the list does not keep an
// entry for a widget that is gone. An empty handle is ignored, which lets rebuild call this before
// anything was built.
void forget_widget(Game& game, quarn::UiContext& ui, WidgetHandle handle) {
    if (handle.is_none()) return;
    std::erase(game.hud_handles, handle);
    ui.send_message(quarn::UiMessage(handle, quarn::UiMessageData::Remove{}));
}

void rebuild(Game& game, quarn::UiContext& ui, glm::vec2 screen) {
    forget_widget(game, ui, game.crosshair.image);
    forget_widget(game, ui, game.crosshair.root);
    // Resetting the record also drops the old texture and its capacity, so nothing of the previous
    // widgets carries over into the new build.
    game.crosshair = CrosshairWidgets{};
    const bool visible = !(game.is_zoomed || game.spectator_mode == SpectatorMode::DeathCam ||
                           game.spectator_mode == SpectatorMode::FreeRoam);
    game.crosshair = crosshair::build(ui, active_crosshair(game), screen * 0.5f, game.crosshair_runtime, screen, visible);
    // Only widgets that were really built are registered with the HUD.
    for (WidgetHandle handle : {game.crosshair.image, game.crosshair.root})
        if (!handle.is_none()) game.hud_handles.push_back(handle);
    // A fresh build already uses the current settings and runtime values, so it satisfies a
    // waiting redraw as well.
    game.crosshair_pending_rebuild = false;
    game.crosshair_visual_dirty = false;
}

// Works out the expansion and the spread ring first, because together they decide how many pixels
// a side needs.
void redraw(Game& game, quarn::UiContext& ui, glm::vec2 screen) {
    const CrosshairConfig& c = active_crosshair(game);
    const CrosshairRuntime& rt = game.crosshair_runtime;
    const float e = crosshair::expansion(c, rt.fire_pulse, rt.move_pulse);
    const std::optional<crosshair::SpreadRing> ring = crosshair::spread_ring(c, rt.spread_ring_radius_px, rt.move_t);
    const float alpha = crosshair::center_alpha(c, rt.move_t);
    const std::uint32_t size = crosshair::side_length(c, e, ring);
    CrosshairWidgets& w = game.crosshair;
    // The texture only grows here. With a capacity of 64 and a needed side of 80, a new texture is
    // made and the image is resized and centred again: on a 1920 by 1080 screen its corner moves
    // to (920, 500).
    if (size > w.capacity) {
        w.texture = crosshair::make_texture(crosshair::rasterize(c, e, ring, alpha, size), size);
        w.capacity = size;
        const float s = float(size);
        ui.send_message(quarn::UiMessage(w.image, quarn::UiMessageData::Texture{w.texture}));
        ui.send_message(quarn::UiMessage(w.image, quarn::UiMessageData::Width{s}));
        ui.send_message(quarn::UiMessage(w.image, quarn::UiMessageData::Height{s}));
        ui.send_message(quarn::UiMessage(
            w.image, quarn::UiMessageData::DesiredPosition{
                         {std::round(screen.x * 0.5f - s * 0.5f), std::round(screen.y * 0.5f - s * 0.5f)}}));
    } else {
        // Rasterized at the full capacity, not at the smaller size needed, so the buffer fits the
        // existing texture and the widget keeps its size and position.
        const std::vector<std::uint8_t> pixels = crosshair::rasterize(c, e, ring, alpha, w.capacity);
        if (!w.texture.is_none()) {
            auto header = w.texture.lock();
            quarn::TextureAsset* texture = header->is_ok() ? header->data_as<quarn::TextureAsset>() : nullptr;
            if (!texture) quarn::stop("crosshair texture is an embedded RGBA8 buffer, always loaded");
            const std::span<std::uint8_t> data = texture->data_mut();
            // The copy below takes its length from the new pixels, so a differing texture length
            // has to stop the program before it.
            if (data.size() != pixels.size())
                quarn::invariant_failed("crosshair redraw matches the texture's length: {} bytes for {}", pixels.size(),
                                        data.size());
            std::memcpy(data.data(), pixels.data(), pixels.size());
        }
    }
    game.crosshair_visual_dirty = false;
}

}  // namespace

// A rebuild takes precedence over a redraw and ends the call, since it covers both. The request
// flags let several changes between two calls cost one update.
void refresh_crosshair(Game& game, quarn::ObjectPool<quarn::UiContext>& user_interfaces) {
    if (game.crosshair_pending_rebuild) {
        // Without a HUD there is nowhere to put the widgets, so the request is dropped and not
        // kept for later.
        if (!game.hud_created) {
            game.crosshair_pending_rebuild = false;
            return;
        }
        quarn::UiContext& ui = ui_access::first_user_interface(user_interfaces);
        rebuild(game, ui, ui.screen_size());
        return;
    }
    // When one of the other conditions fails, the dirty flag stays set and the redraw waits for a
    // later call.
    if (game.crosshair_visual_dirty && game.hud_created && !game.crosshair.image.is_none()) {
        quarn::UiContext& ui = ui_access::first_user_interface(user_interfaces);
        redraw(game, ui, ui.screen_size());
    }
}

void Game::refresh_crosshair_widget(quarn::PluginContext& context) { refresh_crosshair(*this, context.user_interfaces); }

}  // namespace client::game_struct
