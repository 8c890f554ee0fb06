#include "server/lag_compensation.hpp"

#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace server::lag_compensation {

Rewind classify(double r, std::uint64_t now) {
    if (std::isnan(r) || r <= 0.0) return Rewind::None;
    const double n = static_cast<double>(now);
    if (r <= n && n - r <= REWIND_WINDOW_TICKS) return Rewind::Within;
    return Rewind::OutOfWindow;
}

float wrapped_angle_delta(float a, float b) {
    constexpr float PI = std::numbers::pi_v<float>;
    float d = std::fmod(b - a, 2.0f * PI);
    if (d > PI) d -= 2.0f * PI;
    if (d < -PI) d += 2.0f * PI;
    return d;
}

const BonePose* blend_poses(const BonePose* a, const BonePose* b, float t, BonePose& out) {
    if (!a || !b || a->size() != b->size()) return t < 0.5f ? a : b;
    out.resize(a->size());
    for (std::size_t i = 0; i < a->size(); ++i) {
        const PoseBoneSample& from = (*a)[i];
        glm::quat to = (*b)[i].rotation;
        if (glm::dot(from.rotation, to) < 0.0f) to = -to;
        out[i].position = from.position + ((*b)[i].position - from.position) * t;
        out[i].rotation = glm::normalize(glm::slerp(from.rotation, to, t));
    }
    return &out;
}

namespace {

// The place at tick r and, when the pose is wanted, the pose too.
std::optional<RewoundState> rewound(const PoseHistory& history, double r, BonePose* blend) {
    const auto& s = history.samples();
    if (s.empty()) return std::nullopt;
    if (static_cast<double>(s.back().tick) <= r)
        return RewoundState{s.back().position, s.back().yaw, s.back().pitch, blend ? s.back().pose.get() : nullptr};
    if (r < static_cast<double>(s.front().tick)) return std::nullopt;
    // The newest sample at or before r; the one after it exists since the
    // newest is past r. Shots rewind a few ticks, so the search starts at
    // the newest end: the ticks ascend, and it ends where upper_bound would.
    auto after = s.end() - 1;
    while (r < static_cast<double>((after - 1)->tick)) --after;
    const PoseSample& a = *(after - 1);
    const PoseSample& b = *after;
    if (b.tick <= a.tick) return RewoundState{a.position, a.yaw, a.pitch, blend ? a.pose.get() : nullptr};
    const float t = static_cast<float>(
        std::clamp((r - static_cast<double>(a.tick)) / static_cast<double>(b.tick - a.tick), 0.0, 1.0));
    RewoundState out;
    out.position = game::WorldPos(a.position + (b.position - a.position) * t);
    out.pitch = a.pitch + (b.pitch - a.pitch) * t;
    out.yaw = a.yaw + t * wrapped_angle_delta(a.yaw, b.yaw);
    if (blend) out.pose = blend_poses(a.pose.get(), b.pose.get(), t, *blend);
    return out;
}

}  // namespace

std::optional<RewoundState> state_at(const PoseHistory& history, double r, BonePose& blend) {
    return rewound(history, r, &blend);
}

std::optional<RewoundState> place_at(const PoseHistory& history, double r) { return rewound(history, r, nullptr); }

}  // namespace server::lag_compensation
