#pragma once
// Text forms, for the client's debug printer, of the other modules' types the
// harness records hold. Private to the harness's .cpp files (it pulls in the
// JSON header).
#include <chrono>

#include "client/settings/json_fields.hpp"
#include "client/test_input/test_input_player.hpp"

namespace client::json_fields {

template <>
struct DebugFieldsOf<game::PlayerInput> {
    static constexpr std::string_view NAME = "PlayerInput";
    template <class W>
    static void fields(W& w, const game::PlayerInput& i) {
        w.field("forward", i.forward);
        w.field("backward", i.backward);
        w.field("left", i.left);
        w.field("right", i.right);
        w.field("jump", i.jump);
        w.field("crouch", i.crouch);
        w.field("walk", i.walk);
        w.field("fire", i.fire);
        w.field("secondary_fire", i.secondary_fire);
        w.field("reload", i.reload);
        w.field("use_key", i.use_key);
        w.field("drop_key", i.drop_key);
        w.field("mouse_delta", i.mouse_delta);
        w.field("weapon_slot", i.weapon_slot);
        w.field("buy_weapon", i.buy_weapon);
        w.field("load_offhand", i.load_offhand);
        w.field("offhand_modifier", i.offhand_modifier);
        w.field("refund_weapon", i.refund_weapon);
        w.field("toggle_buy_menu", i.toggle_buy_menu);
        w.field("zoom", i.zoom);
    }
};

// The brain's state is its own module's to show.
template <>
struct DebugNameOf<BotBrain> {
    static std::string text(const BotBrain&) { return "BotBrain { .. }"; }
};
template <>
struct DebugNameOf<game::PlayerId> {
    static std::string text(game::PlayerId id) { return game::player_id::debug_string(id); }
};
template <>
struct DebugNameOf<game::character::AnimationState> {
    static std::string text(game::character::AnimationState s) { return std::string(game::character::to_string(s)); }
};
template <>
struct DebugNameOf<game::protocol::messages::BanAnnounceReason> {
    static std::string text(game::protocol::messages::BanAnnounceReason r) {
        return std::string(game::protocol::messages::name(r));
    }
};
template <>
struct DebugNameOf<game::protocol::messages::ReportReason> {
    static std::string text(game::protocol::messages::ReportReason r) {
        return std::string(game::protocol::messages::name(r));
    }
};
// A monotonic reading: nanoseconds since the clock's own epoch.
template <>
struct DebugNameOf<quarn::Instant> {
    static std::string text(quarn::Instant t) {
        return fmt::format("Instant({}ns)", std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
    }
};

}  // namespace client::json_fields
