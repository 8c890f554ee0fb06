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

// Between a connection's start (or a map reload) and its baseline: no
// snapshot of the session can be judged yet. Every other state of a live
// connection applies them, the menus included.
constexpr bool signing_on(GameState s) {
    return s == GameState::Handshaking || s == GameState::LoadingMap || s == GameState::JoiningGame;
}

constexpr std::array<std::string_view, 8> variant_names(GameState) {
    return {"MainMenu", "SettingsMenu", "CrosshairEditor", "ServerBrowser",
            "Handshaking", "LoadingMap", "JoiningGame", "Playing"};
}

}  // namespace client
