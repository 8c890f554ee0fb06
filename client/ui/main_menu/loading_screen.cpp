/*
 * Finds the picture that belongs to the map being loaded and puts it behind the loading screen as
 * an image widget that covers the window. The map path leads to a list of candidate files, the
 * first one that exists is measured, and its size and the window's give the widget's place. The
 * game remembers the map path last handled, which makes repeated calls cheap and limits the search
 * to once per map unless the window was not ready.
 */
#include "client/ui/main_menu/loading_screen.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <fmt/core.h>
#include <stb_image.h>

#include "client/core/game_struct.hpp"
#include "client/core/ui_access.hpp"
#include "engine/core/graphics_context.hpp"
#include "engine/core/user_interfaces.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/texture/texture.hpp"
#include "foundation/ui/text_layout.hpp"

namespace client {

namespace ui::main_menu {

namespace {

// Decoding puts U+FFFD in place of malformed bytes. The text is valid when the decoded count
// equals the number of such characters it already held, so a name that really contains one still
// passes.
bool valid_utf8(std::string_view text) {
    std::size_t replaced = 0;
    for (std::size_t at = text.find("\xEF\xBF\xBD"); at != std::string_view::npos; at = text.find("\xEF\xBF\xBD", at + 3))
        ++replaced;
    const auto scalars = quarn::decode_utf8(text);
    return std::size_t(std::count(scalars.begin(), scalars.end(), U'\uFFFD')) == replaced;
}

}  // namespace

std::vector<std::filesystem::path> loading_image_candidates(const std::filesystem::path& map_path) {
    std::filesystem::path folder = map_path.parent_path();
    if (folder.empty()) folder = ".";
    std::string stem = map_path.stem().string();
    if (!valid_utf8(stem)) stem.clear();
    std::vector<std::string> bases{stem};
    constexpr std::string_view suffix = "_baked";
    // The full stem stays first, so its own picture wins: maps/dust_baked.glb tries
    // dust_baked.jpg, .png and .jpeg in maps, then dust.jpg, .png and .jpeg.
    if (stem.ends_with(suffix)) bases.push_back(stem.substr(0, stem.size() - suffix.size()));
    std::vector<std::filesystem::path> out;
    for (const std::string& base : bases)
        for (std::string_view ext : {"jpg", "png", "jpeg"}) out.push_back(folder / fmt::format("{}.{}", base, ext));
    return out;
}

// All four sizes must be above 0, since they end up in divisions; the caller checks this first.
CoverFit cover_fit(std::uint32_t iw, std::uint32_t ih, std::uint32_t sw, std::uint32_t sh) {
    const float image_aspect = float(iw) / float(ih);
    const float screen_aspect = float(sw) / float(sh);
    CoverFit fit;
    // The image is relatively wider than the screen, so height is matched and the sides overflow.
    // 1600x900 on 1024x768 becomes about 1365x768 with x near -171.
    if (image_aspect > screen_aspect) {
        fit.height = float(sh);
        fit.width = image_aspect * float(sh);
        fit.x = (float(sw) - fit.width) * 0.5f;
    } else {
        fit.width = float(sw);
        // Here the width is matched and the overflow is above and below: 1000x1000 on 1920x1080
        // becomes 1920x1920 with y at -420.
        fit.height = float(sw) / image_aspect;
        fit.y = (float(sh) - fit.height) * 0.5f;
    }
    return fit;
}

}  // namespace ui::main_menu

namespace game_struct {

namespace {

constexpr std::string_view LOG_LOADING_SCREEN = "client::game_init";

// The error code overload reports a failed lookup as false instead of throwing.
bool file_exists(const std::filesystem::path& p) {
    std::error_code e;
    return std::filesystem::exists(p, e);
}

// The map the client is about to load or loaded last, then the command line's.
std::optional<std::filesystem::path> loading_map_path(const Game& game) {
    if (game.pending_map_path) return std::filesystem::path(*game.pending_map_path);
    if (game.current_map_path) return std::filesystem::path(*game.current_map_path);
    if (const auto& host = game.config.host_map) {
        if (file_exists(*host)) return *host;
        if (host->has_parent_path()) {
            const auto folder = host->parent_path();
            if (file_exists(folder / "map_baked.glb")) return folder / "map_baked.glb";
            if (file_exists(folder / "map.glb")) return folder / "map.glb";
            // Returned even though the file does not exist, because only its folder and stem are
            // needed to look for a picture.
            return folder / "map_baked.glb";
        }
    }
    if (!game.config.map_path.empty()) return std::filesystem::path(game.config.map_path);
    return std::nullopt;
}

// Fractions dropped, negative as 0.
std::uint64_t unsigned_pixels(float v) { return v > 0.0f ? std::uint64_t(v) : 0; }

}  // namespace

void Game::ensure_loading_screen_image(quarn::PluginContext& context) {
    // Until the server names its map there is none to show: neither the
    // last session's nor the one this process hosts.
    if (game_state == GameState::Handshaking) return;
    const std::optional<std::filesystem::path> map = loading_map_path(*this);
    if (!map) return;
    const std::string map_text = map->string();
    // Same map as last time: its picture is already up, or the search for it has ended without
    // one.
    if (loading_screen_image_path == map_text) return;
    quarn::UiContext* any_ui = ui_access::any_user_interface(context.user_interfaces);
    if (!any_ui) return;
    quarn::UiContext& ui = *any_ui;
    if (!loading_screen_image.is_none()) {
        ui.send_message(quarn::UiMessage(loading_screen_image, quarn::UiMessageData::Remove{}));
        loading_screen_image = WidgetHandle{};
    }
    // Recorded before the search, so a map without a picture is not looked up and logged again on
    // every call.
    loading_screen_image_path = map_text;

    std::optional<std::filesystem::path> picture;
    for (const auto& candidate : ui::main_menu::loading_image_candidates(*map))
        if (file_exists(candidate)) {
            picture = candidate;
            break;
        }
    if (!picture) {
        quarn::log::info(LOG_LOADING_SCREEN, "Loading screen: no image found for '{}' (tried .jpg/.png siblings)", map_text);
        return;
    }
    auto* gc = context.graphics_context.initialized();
    if (!gc || !gc->window) {
        // Without a window there is no size to fit to; forgetting the path lets a later call try
        // again.
        loading_screen_image_path.reset();
        return;
    }
    const quarn::PhysicalSize screen = gc->window->inner_size();
    int iw = 0, ih = 0, channels = 0;
    // Reads only the image's dimensions, not its pixels. The zero checks also keep the divisions
    // in the fit valid.
    if (!stbi_info(picture->string().c_str(), &iw, &ih, &channels) || iw <= 0 || ih <= 0 || screen.width == 0 ||
        screen.height == 0) {
        quarn::log::warn(LOG_LOADING_SCREEN, "Loading screen: could not read dimensions of '{}'; skipping backdrop",
                         picture->string());
        return;
    }
    const ui::main_menu::CoverFit fit =
        ui::main_menu::cover_fit(std::uint32_t(iw), std::uint32_t(ih), screen.width, screen.height);
    quarn::ImageWidget image;
    image.texture = context.resource_manager->request<quarn::TextureAsset>(*picture);
    loading_screen_image = ui.add(quarn::WidgetLayout{{fit.x, fit.y}, fit.width, fit.height, true}, std::move(image));
    quarn::log::info(LOG_LOADING_SCREEN,
                     "Loading screen backdrop: {} (src {}x{}, screen {}x{}, cover-fit {}x{} at {:+},{:+})",
                     picture->string(), iw, ih, screen.width, screen.height, unsigned_pixels(fit.width),
                     unsigned_pixels(fit.height), std::int64_t(fit.x), std::int64_t(fit.y));
}

}  // namespace game_struct

}  // namespace client
