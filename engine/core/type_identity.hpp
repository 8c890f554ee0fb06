#pragma once
// A type's run-time identity held by value: a 128-bit hash of its mangled
// name. Unlike a type_info address it stays the same when the code that
// defines the type is loaded again from a rebuilt library.
#include <cstdint>
#include <string_view>
#include <typeinfo>

#include "foundation/util/fx_hash.hpp"

namespace quarn {

struct TypeIdentity {
    std::uint64_t high = 0;
    std::uint64_t low = 0;

    static constexpr TypeIdentity of_name(std::string_view mangled) {
        // Two FNV-1a passes with different bases, each finished by a
        // multiply-xorshift so that close names spread over all bits.
        std::uint64_t a = 0xcbf29ce484222325ull;
        std::uint64_t b = 0x84222325cbf29ce4ull;
        for (char c : mangled) {
            a = (a ^ std::uint8_t(c)) * 0x100000001b3ull;
            b = (b ^ std::uint8_t(c)) * 0x00000100000001b3ull + 0x9e3779b97f4a7c15ull;
        }
        return {mix(a), mix(b ^ a)};
    }
    static TypeIdentity of(const std::type_info& type) { return of_name(type.name()); }
    template <class T>
    static TypeIdentity of() {
        return of(typeid(T));
    }

    bool operator==(const TypeIdentity&) const = default;

private:
    static constexpr std::uint64_t mix(std::uint64_t x) {
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdull;
        x ^= x >> 33;
        x *= 0xc4ceb9fe1a85ec53ull;
        return x ^ (x >> 33);
    }
};

inline void fx_hash(FxHasher& h, const TypeIdentity& t) {
    h.write_u64(t.high);
    h.write_u64(t.low);
}

}  // namespace quarn
