#pragma once
// The HUD sections of the kill feed, the chat display and the voice speaker
// panel: what they show (pure functions over the queues of the client
// record) and the widgets that show it, built and refreshed from the HUD's
// build and per-frame refresh.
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

namespace quarn {
class UiContext;
class FontAsset;
}  // namespace quarn
namespace client::game_struct {
class Game;
}

namespace client::game_hud {

using game_struct::Game;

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
// Local stand-ins with the HUD foundation's shape: to be pointed at the HUD
// module's outlined-text helpers when both are together.

struct HudTextSpec {
    std::string text;
    glm::vec2 position{0.0f};
    quarn::Color color = quarn::Color::WHITE;
    float font_size = 14.0f;
    glm::vec2 size{0.0f};
    bool visible = true;
    bool wrap = false;
    std::optional<quarn::HorizontalAlignment> alignment;
};

WidgetHandle make_outlined_text(quarn::UiContext& ui, Game& game,
                                const std::optional<quarn::ResourceHandle<quarn::FontAsset>>& font, HudTextSpec spec);
void set_outlined_text(quarn::UiContext& ui, Game& game, WidgetHandle widget, const std::string& text);
void set_outlined_visibility(quarn::UiContext& ui, Game& game, WidgetHandle widget, bool visible);

}  // namespace client::game_hud
