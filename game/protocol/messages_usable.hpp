#pragma once
// A walk over the same field description as the encoding that looks at every
// float and double: a value is usable when all of them are finite. Decoded
// floats pass through unchanged, so this is the receiving side's intake check.
#include <glm/ext/quaternion_float.hpp>
#include <glm/vec3.hpp>

#include <cmath>
#include <limits>
#include <tuple>
#include <type_traits>
#include <variant>

#include "game/axis.hpp"
#include "game/protocol/wire.hpp"

namespace game::protocol::wire {

class FiniteCheck {
public:
    static constexpr bool reading = false;

    FiniteCheck() = default;
    // Positions must also lie within `reach` of the origin on every axis.
    explicit FiniteCheck(float reach) : reach_(reach) {}

    template <class T>
    void operator()(const T& v) {
        using namespace detail;
        if (!ok_) return;
        if constexpr (std::is_floating_point_v<T>) {
            ok_ = std::isfinite(v);
        } else if constexpr (std::is_same_v<T, bool> || Number<T> || WireEnum<T> || std::is_same_v<T, std::string>) {
        } else if constexpr (is_vector<T>::value) {
            if constexpr (!Number<typename T::value_type> || std::is_floating_point_v<typename T::value_type>) {
                for (const auto& e : v) (*this)(e);
            }
        } else if constexpr (is_optional<T>::value) {
            if (v) (*this)(*v);
        } else if constexpr (is_array<T>::value) {
            for (const auto& e : v) (*this)(e);
        } else if constexpr (is_tuple_like<T>::value) {
            std::apply([&](const auto&... e) { ((*this)(e), ...); }, v);
        } else if constexpr (std::is_same_v<T, axis::WorldPos>) {
            pos(v);
        } else if constexpr (std::is_base_of_v<glm::vec3, T>) {
            vec(v);
        } else if constexpr (is_variant<T>::value) {
            std::visit([&](const auto& alt) { (*this)(alt); }, v);
        } else if constexpr (is_box<T>::value) {
            (*this)(*v);
        } else if constexpr (std::is_same_v<T, std::monostate>) {
        } else if constexpr (requires(T& t, FiniteCheck& c) { t.walk(c); }) {
            const_cast<T&>(v).walk(*this);
        } else {
            static_assert(always_false<T>, "type has no wire form");
        }
    }

    void vec3_pos(const glm::vec3& v) { pos(v); }
    void vec3_vel(const glm::vec3& v) { vec(v); }
    void quat_smallest3(const glm::quat& q) {
        if (ok_) ok_ = std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
    }
    void score(const float& s) { (*this)(s); }

    bool ok() const { return ok_; }

private:
    void vec(const glm::vec3& v) {
        if (ok_) ok_ = std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
    }
    void pos(const glm::vec3& v) {
        vec(v);
        if (ok_) ok_ = std::abs(v.x) <= reach_ && std::abs(v.y) <= reach_ && std::abs(v.z) <= reach_;
    }
    float reach_ = std::numeric_limits<float>::infinity();
    bool ok_ = true;
};

template <class T>
bool all_finite(const T& value) {
    FiniteCheck c;
    c(value);
    return c.ok();
}

// Every float finite and every position within `reach` on each axis.
template <class T>
bool all_finite_within(const T& value, float reach) {
    FiniteCheck c(reach);
    c(value);
    return c.ok();
}

}  // namespace game::protocol::wire
