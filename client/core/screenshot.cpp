// Debug captures: a numbered image of the window, taken by the renderer at
// its next frame, and a text snapshot of the game state beside it.
#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

#include "client/core/game_struct.hpp"
#include "engine/core/graphics_context.hpp"
#include "engine/core/plugin.hpp"
#include "engine/core/renderer.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"

namespace client::game_struct {

namespace {

// Only the first remote sample is described; with no samples the RemotePose line is left out.
std::string state_text(const Game& game) {
    const auto& state = game.player.state;
    std::string remote_pose;
    if (!game.scratch_remote_samples.empty()) {
        // The binding has to name every field of the sample in order, including those the text
        // does not use, so a field added to that type must be added here too.
        const auto& [id, position, animation, seen, body_yaw_deg, aim_yaw_deg, aim_pitch_rad, crouch] =
            game.scratch_remote_samples.front();
        remote_pose = fmt::format("RemotePose: id={} body_yaw_deg={:.1f} aim_yaw_deg={:.1f} aim_pitch_rad={:.2f} "
                                  "crouch={}\n",
                                  id.value, body_yaw_deg, aim_yaw_deg, aim_pitch_rad, crouch);
    }
    return fmt::format(
        "Frame: {}\nTime: {:.2f}s\nPosition: {}\nYaw: {:.2f} Pitch: {:.2f}\nHealth: {}\nRemote players: {}\n"
        "Red spawns: {}\nBlue spawns: {}\n{}",
        game.frame_count, game.elapsed_time,
        fmt::format("WorldPos({}, {}, {})", state.position.x, state.position.y, state.position.z), state.yaw,
        state.pitch, state.health.get(), game.remote_players.size(), game.spawns_red.size(), game.spawns_blue.size(),
        remote_pose);
}

}  // namespace

// Asks the renderer for the image and writes the state text at once, both under the current
// screenshot_count. The count advances even when nothing could be written.
void Game::capture_screenshot(quarn::PluginContext& context, std::optional<std::string> label) {
    const std::string& folder = config.debug_output_dir;
    // A debug capture that cannot be written is logged; the game goes on.
    std::error_code error;
    // The error_code overload reports failure without throwing, and a folder that already exists
    // is no error.
    std::filesystem::create_directories(folder, error);
    if (error) quarn::log::error("client::game_misc", "failed to create debug output directory: {}", error.message());
    const std::string& name = label ? *label : config.player_name;
    // Count 7 with the label "menu" gives screenshot_0007_menu.png. The state file carries the
    // same number but takes the player's name, whatever the label.
    const std::string image_path = fmt::format("{}/screenshot_{:04}_{}.png", folder, screenshot_count, name);
    if (auto* graphics = context.graphics_context.initialized(); graphics && !error) {
        // The callback captures nothing, so it can run after this call has returned.
        graphics->renderer->request_screenshot(quarn::ScreenshotRequest{image_path, [] {
            quarn::log::error("client::game_misc", "Could not get window handle for screenshot");
        }});
        const std::string state_path =
            fmt::format("{}/state_{:04}_{}.txt", folder, screenshot_count, config.player_name);
        const std::string text = state_text(*this);
        std::ofstream file(state_path, std::ios::binary | std::ios::trunc);
        file.write(text.data(), std::streamsize(text.size()));
        // Closing flushes the buffer, so the test below sees late write errors as well as a failed
        // open.
        file.close();
        if (!file)
            quarn::log::error("client::game_misc", "failed to write debug file: {}: {}", state_path, std::strerror(errno));
    }
    // Tested before the increment: wrapping from 4294967295 to 0 would reuse earlier file names.
    if (screenshot_count == std::numeric_limits<std::uint32_t>::max())
        quarn::stop("attempt to add with overflow: screenshot_count");
    screenshot_count += 1;
}

}  // namespace client::game_struct
