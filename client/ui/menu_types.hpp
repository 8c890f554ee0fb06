#pragma once
// Menu state kept in the client record.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace client {

// Rows of each menu, first row first.
enum class MainMenuOption : std::uint8_t { Play, Resume, Disconnect, CareerStats, Settings, Update, Quit };
enum class SettingsOption : std::uint8_t {};
enum class ServerBrowserOption : std::uint8_t {};
enum class CrosshairEditorOption : std::uint8_t {};

// One menu row.
using MenuAction = std::variant<MainMenuOption, SettingsOption, ServerBrowserOption, CrosshairEditorOption>;

// What a probed server answered.
struct ServerStatus {};

struct MonitorInfo {
    std::string name;
};

// A window-mode or resolution change for a later frame.
struct PendingDisplayChange {};
// A window size to request on a later frame after leaving fullscreen.
struct PendingWindowedResize {};

}  // namespace client
