#pragma once
// 128-bit identifiers of types and resources, printed in the usual hyphenated
// lower-case form ("8a23a414-e66d-4e12-9628-92c6ab49c2f0").
#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    static constexpr Uuid nil() { return Uuid{}; }
    bool is_nil() const;

    // A random version-4 UUID. Stops the program with
    // "could not retrieve random bytes for uuid: " and the cause when the
    // system gives no random bytes.
    static Uuid new_v4();

    // Accepts the hyphenated form (either case); nullopt otherwise.
    static std::optional<Uuid> parse(std::string_view text);
    // For fixed identifiers written in the source; a malformed literal stops
    // the program.
    static Uuid from_literal(std::string_view text);

    std::string to_string() const;

    auto operator<=>(const Uuid&) const = default;
};

}  // namespace quarn

template <>
struct std::hash<quarn::Uuid> {
    size_t operator()(const quarn::Uuid& u) const noexcept;
};
