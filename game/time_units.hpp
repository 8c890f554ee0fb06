#pragma once
// Simulation time: ticks of 1/192 s and checked seconds.
#include <compare>
#include <cstdint>
#include <string>

namespace game::time_units {

inline constexpr std::uint32_t TICKS_PER_SECOND = 192;
// 1/192 rounded to single precision; every fixed step uses exactly this.
inline constexpr float TICK_DT = 0.0052083335f;

struct Tick {
    std::uint64_t value = 0;

    auto operator<=>(const Tick&) const = default;

    template <class W>
    void walk(W& w) {
        w(value);
    }
};

// Seconds as a 64-bit float; always finite.
class SecondsF64 {
public:
    // Stops the program with "SecondsF64::new: non-finite " and the value.
    explicit SecondsF64(double seconds);
    double get() const { return seconds_; }
    auto operator<=>(const SecondsF64&) const = default;

private:
    double seconds_;
};

std::string debug_string(Tick tick);
std::string debug_string(SecondsF64 seconds);

}  // namespace game::time_units

namespace game {
using time_units::SecondsF64;
using time_units::Tick;
}  // namespace game
