#pragma once
// The client's state machine.
#include <array>
#include <cstdint>
#include <string_view>

namespace client {

enum class GameState : std::uint8_t {
    MainMenu,
    SettingsMenu,
    CrosshairEditor,
    ServerBrowser,
    Handshaking,
    LoadingMap,
    JoiningGame,
    Playing,
};

constexpr std::array<std::string_view, 8> variant_names(GameState) {
    return {"MainMenu", "SettingsMenu", "CrosshairEditor", "ServerBrowser",
            "Handshaking", "LoadingMap", "JoiningGame", "Playing"};
}

}  // namespace client
