#pragma once
// The per-connection player number. The server counts ids up from 1, one per
// successful connection; an id lives for one connection only (the identity
// that survives a reconnect is the client id string). Code compares and
// hashes ids and never does arithmetic on them.
#include <fmt/core.h>

#include <compare>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace game::player_id {

struct PlayerId {
    std::uint32_t value = 0;

    // All bits set: no player is known.
    static constexpr std::uint32_t UNKNOWN_VALUE = 0xFFFFFFFFu;
    static constexpr std::string_view TYPE_NAME = "game::player_id::PlayerId";

    static constexpr PlayerId unknown() { return PlayerId{UNKNOWN_VALUE}; }
    constexpr bool is_unknown() const { return value == UNKNOWN_VALUE; }

    auto operator<=>(const PlayerId&) const = default;

    // Field-tree form: one unsigned 32-bit field named "0".
    template <class V>
    void describe(V& v) {
        v.field("0", value);
    }
    // Wire form: the number itself.
    template <class W>
    void walk(W& w) {
        w(value);
    }
};

// "#7"; the unknown id shows as "#?".
std::string to_string(PlayerId id);
// "PlayerId(7)".
std::string debug_string(PlayerId id);

}  // namespace game::player_id

namespace game {
using player_id::PlayerId;
}

template <>
struct std::hash<game::player_id::PlayerId> {
    size_t operator()(game::player_id::PlayerId id) const noexcept { return std::hash<std::uint32_t>{}(id.value); }
};

template <>
struct fmt::formatter<game::player_id::PlayerId> {
    constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
    template <class Ctx>
    auto format(game::player_id::PlayerId v, Ctx& ctx) const {
        return fmt::format_to(ctx.out(), "{}", game::player_id::to_string(v));
    }
};
