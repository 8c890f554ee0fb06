#pragma once
// World vectors and angles. Axes: y is up; a yaw of 0 faces +z and a positive
// yaw turns towards +x.
#include <glm/vec3.hpp>
#include <nlohmann/json_fwd.hpp>

#include <string>

namespace game::axis {

// A position in the world, metres.
struct WorldPos : glm::vec3 {
    using glm::vec3::vec3;
    constexpr WorldPos() : glm::vec3(0.0f) {}
    constexpr WorldPos(const glm::vec3& v) : glm::vec3(v) {}
};

// A direction, offset or velocity, metres or metres per second.
struct WorldVec : glm::vec3 {
    using glm::vec3::vec3;
    constexpr WorldVec() : glm::vec3(0.0f) {}
    constexpr WorldVec(const glm::vec3& v) : glm::vec3(v) {}
};

// Degrees appear only in settings (field of view and the like).
struct Degrees {
    float value = 0.0f;
    auto operator<=>(const Degrees&) const = default;
};

// JSON: the bare number, null when not finite. The reader takes any number
// and throws std::invalid_argument for anything else, null included.
void to_json(nlohmann::json& j, Degrees d);
void from_json(const nlohmann::json& j, Degrees& d);

// An angle in radians; always finite.
class Radians {
public:
    // Stops the program with "Radians::new: non-finite " and the value.
    explicit Radians(float radians);
    float get() const { return value_; }
    auto operator<=>(const Radians&) const = default;

private:
    float value_;
};

// A heading about the vertical axis, radians; always finite.
class Yaw {
public:
    // Stops the program with "Yaw::new: non-finite " and the value.
    explicit Yaw(float radians);
    float get() const { return value_; }
    auto operator<=>(const Yaw&) const = default;

private:
    float value_;
};

std::string debug_string(const WorldPos& p);
std::string debug_string(const WorldVec& v);
std::string debug_string(Degrees d);
std::string debug_string(Radians r);
std::string debug_string(Yaw y);

}  // namespace game::axis

namespace game {
using axis::Degrees;
using axis::Radians;
using axis::WorldPos;
using axis::WorldVec;
using axis::Yaw;
}  // namespace game
