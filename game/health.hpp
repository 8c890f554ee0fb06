#pragma once
// Hit points and damage; both finite and never negative.
#include <compare>
#include <string>

namespace game::health {

class Damage {
public:
    // Stops the program with "Damage::new: must be finite and non-negative,
    // got " and the value.
    explicit Damage(float amount);
    float get() const { return value_; }
    auto operator<=>(const Damage&) const = default;

private:
    float value_;
};

class Hp {
public:
    static constexpr float NEW_PLAYER = 100.0f;

    // Stops the program with "Hp::new: must be finite and non-negative, got "
    // and the value.
    explicit Hp(float hit_points);
    float get() const { return value_; }
    // max(0, hp - damage): never negative.
    Hp apply(Damage damage) const;
    bool is_dead() const { return value_ <= 0.0f; }
    auto operator<=>(const Hp&) const = default;

private:
    float value_;
};

std::string debug_string(Hp hp);
std::string debug_string(Damage damage);

}  // namespace game::health

namespace game {
using health::Damage;
using health::Hp;
}  // namespace game
