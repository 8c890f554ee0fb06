#pragma once
// A client record with a 1280 x 720 user interface for the HUD panel tests:
// the pass the sections get, and the widgets after the queued messages.
#include <gtest/gtest.h>

#include <stdexcept>

#include "client/game_hud/hud_sections.hpp"
#include "client/tests/match_test_support.hpp"
#include "engine/core/user_interfaces.hpp"

namespace hud_panel_support {

struct HudPanels : match_test_support::MatchFixture {
    static constexpr float W = 1280.0f, H = 720.0f;
    static constexpr float S = 720.0f / 1080.0f;
    quarn::UiContext ui{glm::vec2(W, H)};

    client::game_hud::HudPass pass(float dt = 0.0f) { return {ui, S, glm::vec2(W, H), dt}; }
    // Applies the queued messages and lays the tree out.
    void apply() {
        while (ui.poll_message()) {
        }
        ui.update(glm::vec2(W, H), 0.0f);
    }
    const quarn::Widget& widget(client::WidgetHandle h) const {
        const quarn::Widget* w = ui.tree().get(h.transmute<quarn::Widget>());
        if (!w) throw std::runtime_error("no such widget");
        return *w;
    }
    bool shown(client::WidgetHandle h) const { return widget(h).layout.visible; }
    const quarn::TextWidget& text(client::WidgetHandle h) const {
        return std::get<quarn::TextWidget>(widget(h).kind);
    }
};

}  // namespace hud_panel_support
