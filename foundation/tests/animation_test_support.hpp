#pragma once
// Small clips and a recording pose target for the animation tests.
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <any>
#include <map>
#include <string>
#include <vector>

#include "foundation/animation/clip.hpp"
#include "foundation/animation/pose_target.hpp"

namespace quarn::animation_test {

inline KeyCurve curve(std::vector<std::pair<float, float>> points, CurveKeyKind kind = CurveKeyKind::linear()) {
    std::vector<CurveKeyframe> keys;
    for (auto [t, v] : points) keys.push_back(CurveKeyframe::make(t, v, kind));
    return KeyCurve(std::move(keys));
}

// A position track moving linearly from `from` at time 0 to `to` at `length`.
inline ClipTrack position_track(ErasedPoolHandle node, glm::vec3 from, glm::vec3 to, float length = 1.0f) {
    ClipTrack t = ClipTrack::make(TrackValueKind::Vector3, AnimatedProperty::position(), node);
    for (int c = 0; c < 3; ++c) t.curves[c] = curve({{0.0f, from[c]}, {length, to[c]}});
    return t;
}

inline ClipTrack rotation_track(ErasedPoolHandle node, glm::quat q) {
    ClipTrack t = ClipTrack::make(TrackValueKind::UnitQuaternion, AnimatedProperty::rotation(), node);
    const float c[4] = {q.x, q.y, q.z, q.w};
    for (int i = 0; i < 4; ++i) t.curves[i] = curve({{0.0f, c[i]}});
    return t;
}

// A clip holding a constant position for one node.
inline AnimationClip still_clip(std::string name, ErasedPoolHandle node, glm::vec3 position) {
    AnimationClip clip;
    clip.set_name(std::move(name));
    clip.add_track(position_track(node, position, position));
    clip.set_time_slice({0.0f, 1.0f});
    return clip;
}

// A clip moving one node from `from` to `to` over one second.
inline AnimationClip moving_clip(std::string name, ErasedPoolHandle node, glm::vec3 from, glm::vec3 to) {
    AnimationClip clip;
    clip.set_name(std::move(name));
    clip.add_track(position_track(node, from, to));
    clip.set_time_slice({0.0f, 1.0f});
    return clip;
}

struct RecordingNode final : PoseTarget {
    std::optional<glm::vec3> position, scale;
    std::optional<glm::quat> rotation;
    std::map<std::string, std::any> properties;
    // Paths set_property accepts; others are refused.
    std::vector<std::string> known_paths;

    void set_local_position(const glm::vec3& p) override { position = p; }
    void set_local_scale(const glm::vec3& s) override { scale = s; }
    void set_local_rotation(const glm::quat& q) override { rotation = q; }
    bool set_property(std::string_view path, const std::any& value) override {
        for (const auto& known : known_paths) {
            if (known == path) {
                properties[known] = value;
                return true;
            }
        }
        return false;
    }
};

// Nodes by handle; handles without an entry name no live node.
struct RecordingGraph final : PoseTargets {
    std::map<ErasedPoolHandle, RecordingNode> nodes;
    PoseTarget* find(ErasedPoolHandle h) override {
        auto it = nodes.find(h);
        return it == nodes.end() ? nullptr : &it->second;
    }
};

}  // namespace quarn::animation_test
