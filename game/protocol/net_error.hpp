#pragma once
// Errors of the socket and the framing: an operating-system error with its
// code, or an invalid-input / invalid-data error with a reason.
#include <fmt/core.h>

#include <string>
#include <string_view>

namespace game::protocol {

struct NetError {
    enum class Kind { Os, InvalidInput, InvalidData };

    Kind kind = Kind::Os;
    int os_code = 0;  // errno for Kind::Os
    std::string message;

    // "Connection refused (os error 111)".
    static NetError from_errno(int code);
    static NetError invalid_input(std::string message) { return {Kind::InvalidInput, 0, std::move(message)}; }
    static NetError invalid_data(std::string message) { return {Kind::InvalidData, 0, std::move(message)}; }
};

}  // namespace game::protocol

template <>
struct fmt::formatter<game::protocol::NetError> {
    constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
    template <class Ctx>
    auto format(const game::protocol::NetError& v, Ctx& ctx) const {
        return fmt::format_to(ctx.out(), "{}", v.message);
    }
};
