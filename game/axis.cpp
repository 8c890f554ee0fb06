/*
 * Gives Degrees its JSON form, Radians and Yaw their finiteness check, and all the angle and
 * vector types their debug text. The JSON library finds to_json and from_json by
 * argument-dependent lookup, so they must stay in the namespace of Degrees. Degrees can hold a
 * non-finite value; the other two angles stop the program on one.
 */
#include "game/axis.hpp"

#include <fmt/core.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "foundation/log/fatal.hpp"
#include "game/float_text.hpp"
#include "game/json_kind.hpp"

namespace game::axis {

void to_json(nlohmann::json& j, Degrees d) {
    // JSON has no literal for NaN or infinity.
    if (std::isfinite(d.value)) {
        j = d.value;
    } else {
        j = nullptr;
    }
}

void from_json(const nlohmann::json& j, Degrees& d) {
    if (!j.is_number()) throw std::invalid_argument(fmt::format("invalid type: {}, expected f32", json_kind(j)));
    d.value = static_cast<float>(j.get<double>());
}

Radians::Radians(float radians) : value_(radians) {
    // One check here is enough: value_ has no setter, so get() need not test again.
    if (!std::isfinite(radians)) quarn::stop("Radians::new: non-finite " + display_f32(radians));
}

Yaw::Yaw(float radians) : value_(radians) {
    if (!std::isfinite(radians)) quarn::stop("Yaw::new: non-finite " + display_f32(radians));
}

namespace {
std::string vec_fields(const glm::vec3& v) {
    return "x: " + debug_f32(v.x) + ", y: " + debug_f32(v.y) + ", z: " + debug_f32(v.z);
}
}  // namespace

std::string debug_string(const WorldPos& p) { return "WorldPos { " + vec_fields(p) + " }"; }
std::string debug_string(const WorldVec& v) { return "WorldVec { " + vec_fields(v) + " }"; }
std::string debug_string(Degrees d) { return "Degrees(" + debug_f32(d.value) + ")"; }
std::string debug_string(Radians r) { return "Radians(" + debug_f32(r.get()) + ")"; }
std::string debug_string(Yaw y) { return "Yaw(" + debug_f32(y.get()) + ")"; }

}  // namespace game::axis
