#pragma once
// The HUD's sections: the build steps that `Game::create_hud` runs in order
// and the refresh steps of `Game::update_hud_content`. One file per section
// under client/game_hud/. Every refresh step skips a widget whose handle is
// none.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <glm/vec2.hpp>

#include "client/core/hash_map.hpp"
#include "client/hud/hud_types.hpp"
#include "client/hud/ui_widget.hpp"
#include "foundation/resource/resource_handle.hpp"
#include "foundation/ui/widget.hpp"
#include "game/player_id.hpp"
#include "game/protocol/snapshot.hpp"
#include "client/ui/hud/hud_text.hpp"

namespace quarn {
class FontAsset;
class Window;

class UiContext;
}

namespace client::game_struct {
class Game;
}

namespace client::game_hud {

using Game = client::game_struct::Game;

// What every step is given: the first user interface, the HUD scale s, the
// screen size (W, H) and the frame time (0 while building).
struct HudPass {
    quarn::UiContext& ui;
    float s = 1.0f;
    glm::vec2 screen{0.0f};
    float dt = 0.0f;
    // The game window, when one exists (the scoreboard's cursor release).
    quarn::Window* window = nullptr;
};

// Build steps, in the order `create_hud` runs them (after the full-screen
// overlays and the crosshair).
void build_player_readouts(Game& game, const HudPass& pass);      // player_readouts.cpp
void build_debug_overlay_panel(Game& game, const HudPass& pass);  // debug_overlay_panel.cpp
void build_phase_banner(Game& game, const HudPass& pass);         // phase_banner.cpp
void build_kill_feed(Game& game, const HudPass& pass);            // kill_feed.cpp
void build_spectator_lines(Game& game, const HudPass& pass);      // spectating_line.cpp
void build_voice_panel(Game& game, const HudPass& pass);          // voice_panel.cpp
void build_scoreboard(Game& game, const HudPass& pass);           // scoreboard.cpp
void build_buy_menu(Game& game, const HudPass& pass);             // buy_menu.cpp
void build_round_summary(Game& game, const HudPass& pass);        // round_summary.cpp (and match end)
void build_map_vote(Game& game, const HudPass& pass);             // map_vote.cpp
void build_announcements(Game& game, const HudPass& pass);        // announcements.cpp
void build_scope_overlay(Game& game, const HudPass& pass);        // screen_overlays.cpp
void build_chat(Game& game, const HudPass& pass);                 // chat.cpp
void build_console(Game& game, const HudPass& pass);              // console_panel.cpp
void build_match_prompts(Game& game, const HudPass& pass);        // match_prompts.cpp
void build_bomb_status(Game& game, const HudPass& pass);          // bomb_status.cpp

// Refresh steps, in the order `update_hud_content` runs them.
void update_player_readouts(Game& game, const HudPass& pass);      // 1
void update_phase_banner(Game& game, const HudPass& pass);         // 2
void update_spectating_line(Game& game, const HudPass& pass);      // 3
void update_kill_feed(Game& game, const HudPass& pass);            // 3
void update_bomb_status(Game& game, const HudPass& pass);          // 4
void update_screen_overlays(Game& game, const HudPass& pass);      // 5
void update_round_summary(Game& game, const HudPass& pass);        // 6
void update_map_vote(Game& game, const HudPass& pass);             // 6
void update_announcements(Game& game, const HudPass& pass);        // 7
void update_scope_and_crosshair(Game& game, const HudPass& pass);  // 7
void update_match_prompts(Game& game, const HudPass& pass);        // 7
void update_chat(Game& game, const HudPass& pass);                 // 8
void update_console(Game& game, const HudPass& pass);              // 9
void update_damage_indicators(Game& game, const HudPass& pass);    // 10
void update_scoreboard_visibility(Game& game, const HudPass& pass);  // 11
void update_buy_menu(Game& game, const HudPass& pass);             // 12
void update_money_readout(Game& game, const HudPass& pass);        // 12
void update_match_recap(Game& game, const HudPass& pass);          // 13
void update_scoreboard_phase_line(Game& game, const HudPass& pass);  // 14
void update_scoreboard_rows(Game& game, const HudPass& pass);      // 14
void update_player_card(Game& game, const HudPass& pass);          // 15
void update_teammate_colour(Game& game, const HudPass& pass);      // 16

// What the refresh steps change outside the interface, in the order they
// run: timers that end banners, votes and the match recap, the flash the
// bots read, the cursor, the scoreboard's click areas and the career record.
// A window nobody sees runs these alone.
void advance_hud_state(Game& game, const HudPass& pass);
void advance_bomb_status(Game& game, float dt);
void advance_screen_overlays(Game& game, float dt);
void advance_map_vote(Game& game, float dt);
void advance_announcements(Game& game, float dt);
void advance_match_prompts(Game& game, float dt);
void age_damage_indicators(Game& game, float dt);
void advance_scoreboard_visibility(Game& game, quarn::Window* window);
void advance_match_recap(Game& game, float dt);
void advance_scoreboard_rows(Game& game, const HudPass& pass);



// Unicode scalars in UTF-8 text (continuation bytes not counted).
std::uint32_t char_count(std::string_view utf8);

// --- Kill feed ----------------------------------------------------------------

inline constexpr std::size_t KILL_FEED_LINES = 5;

struct KillFeedText {
    std::string text;
    std::vector<quarn::TextRun> runs;
};

// Ages every entry by the frame time and drops those at 0 or below.
void age_kill_feed(std::vector<KillFeedEntry>& entries, float dt);
// The five newest entries joined by line feeds, with their spans moved to
// character offsets in the joined text.
KillFeedText compose_kill_feed(std::span<const KillFeedEntry> entries);

void build_kill_feed(Game& game, quarn::UiContext& ui, float s);
void update_kill_feed(Game& game, quarn::UiContext& ui, float dt);

// --- Chat -----------------------------------------------------------------------

inline constexpr std::size_t CHAT_LINES = 5;
using ChatLine = std::tuple<std::string, std::string, float>;

void age_chat_lines(std::vector<ChatLine>& lines, float dt);
// "sender: text", or "* text" for a system line; the five newest.
std::string compose_chat_display(std::span<const ChatLine> lines);
// "Say: go b_" or "Say (TEAM): go b_".
std::string chat_input_line(bool team, std::string_view buffer);

void build_chat(Game& game, quarn::UiContext& ui, float s);
void update_chat(Game& game, quarn::UiContext& ui, float dt);

// --- Voice speaker panel ----------------------------------------------------------

// One "● name" line per speaker ("● player N" when unknown), joined by line feeds.
std::string voice_speaker_lines(std::span<const game::PlayerId> speakers,
                                const HashMap<game::PlayerId, game::protocol::messages::NetworkPlayer>& players);

void build_voice_speaker_panel(Game& game, quarn::UiContext& ui, float s);
// The voice step's refresh: the lines and the panel shown, or the panel
// hidden without speakers; nothing while the panel does not exist.
void refresh_voice_speaker_panel(Game& game, quarn::UiContext& ui, std::span<const game::PlayerId> speakers);

// --- Outlined texts ------------------------------------------------------------
// The HUD module's outlined texts (client/ui/hud/hud_text.hpp), with the
// game's shadow table and font.

using HudTextSpec = client::ui::hud::HudTextSpec;

WidgetHandle make_outlined_text(quarn::UiContext& ui, Game& game,
                                const std::optional<quarn::ResourceHandle<quarn::FontAsset>>& font, HudTextSpec spec);
void set_outlined_text(quarn::UiContext& ui, Game& game, WidgetHandle widget, const std::string& text);
void set_outlined_visibility(quarn::UiContext& ui, Game& game, WidgetHandle widget, bool visible);

}  // namespace client::game_hud
