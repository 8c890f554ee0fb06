/*
 * Maps each sound class to its fixed playback settings and keeps the number of live sound nodes
 * within bounds. register_sound takes its cap and priorities from the same config table that
 * supplies the other settings, first making room within the new sound's class and then across the
 * others. Evicting a sound removes its node from the scene graph, so handles to it held elsewhere
 * become invalid. Volume is separate: classes share a few process-wide cells, so changing one cell
 * affects each class that reads it.
 */
#include "client/audio/sound_class.hpp"

#include <fmt/format.h>

#include <cmath>
#include <glm/geometric.hpp>

#include "engine/scene/scene.hpp"

namespace client {

std::string_view to_string(SoundClass c) { return variant_names(c)[std::size_t(c)]; }

float send_amount(ReverbSendLevel level) {
    // Indexed by the enum's value, so the entries must stay in the order of ReverbSendLevel.
    constexpr float SENDS[] = {0.0f, 0.05f, 0.15f, 0.35f, 0.7f, 1.0f};
    return SENDS[std::size_t(level)];
}

// The rows are positional and follow the field order of SoundClassConfig. Footstep, for example,
// has radius 3, max distance 40, rolloff 1, a ceiling of -8 dB, at most 6 live sounds and priority
// 2.
SoundClassConfig config(SoundClass c) {
    using R = ReverbSendLevel;
    using V = VolumeCell;
    switch (c) {
        case SoundClass::Footstep: return {3.0f, 40.0f, 1.0f, -8.0f, 6, 2, R::Low, V::Combat};
        case SoundClass::FootstepQuiet: return {0.2f, 7.0f, 1.3f, -14.0f, 6, 2, R::Trace, V::Combat};
        case SoundClass::Gunshot: return {1.0f, 400.0f, 1.5f, 0.0f, 16, 7, R::Full, V::Combat};
        case SoundClass::RemoteGunshot: return {2.5f, 500.0f, 1.1f, -4.4f, 32, 3, R::Full, V::Combat};
        case SoundClass::FlybyCrack: return {0.3f, 3.0f, 1.7f, -2.0f, 4, 7, R::High, V::Combat};
        case SoundClass::FlybyWhiz: return {0.3f, 3.0f, 1.4f, -4.4f, 6, 6, R::Medium, V::Combat};
        case SoundClass::Grenade: return {3.0f, 600.0f, 1.0f, -0.9f, 4, 6, R::Full, V::Explosion};
        case SoundClass::BombExplode: return {20.0f, 5000.0f, 0.3f, 0.0f, 2, 7, R::Full, V::Explosion};
        case SoundClass::Movement: return {0.5f, 28.0f, 1.1f, -8.0f, 6, 4, R::Medium, V::Movement};
        case SoundClass::Reload: return {0.2f, 8.0f, 1.6f, -8.0f, 4, 5, R::Low, V::Combat};
        case SoundClass::Ui: return {0.0f, 0.0f, 1.0f, 0.0f, 8, 8, R::Off, V::Ui};
        case SoundClass::Ambience: return {8.0f, 25.0f, 1.0f, -6.0f, 16, 1, R::Off, V::Ambience};
        case SoundClass::SurfaceImpact: return {4.0f, 18.0f, 1.0f, -14.9f, 8, 3, R::Low, V::Combat};
        case SoundClass::Bomb: return {8.0f, 500.0f, 0.35f, 0.0f, 3, 6, R::Off, V::Combat};
        case SoundClass::PlayerWind: return {1.0f, 35.0f, 1.3f, -10.0f, 16, 4, R::Low, V::Combat};
        case SoundClass::EarlyReflection: return {1.0f, 30.0f, 1.2f, -18.0f, 32, 4, R::Medium, V::Combat};
    }
    return {};
}

VolumeScales& volume_scales() {
    static VolumeScales cells;
    return cells;
}

float volume_scale(SoundClass c) {
    const VolumeScales& v = volume_scales();
    switch (config(c).volume) {
        case VolumeCell::Combat: return v.combat;
        case VolumeCell::Explosion: return v.explosion;
        case VolumeCell::Ambience: return v.ambience;
        case VolumeCell::Movement: return v.movement;
        case VolumeCell::Ui: return v.ui;
    }
    return 1.0f;
}

namespace {

// Nodes can leave the graph without the tracker being told, so dead handles are dropped before
// anything is counted.
void prune(const quarn::Graph& graph, std::deque<NodeHandle>& queue) {
    std::erase_if(queue, [&](NodeHandle h) { return !graph.is_valid_handle(h); });
}

// The farthest from the listener; at equal distance the later one.
void evict_one(quarn::Scene& scene, std::deque<NodeHandle>& queue) {
    if (queue.empty()) return;
    const glm::vec3 listener = scene.graph.sound_context().state()->listener.position;
    std::size_t victim = 0;
    // Below any real distance, so a sound right at the listener can still be chosen.
    float farthest = -1.0f;
    for (std::size_t i = 0; i < queue.size(); ++i) {
        const quarn::Node* node = scene.graph.try_get(queue[i]);
        const glm::vec3 at = node ? node->base().global_position() : glm::vec3(0.0f);
        const float d = glm::distance(at, listener);
        if (d >= farthest) {
            farthest = d;
            victim = i;
        }
    }
    const NodeHandle h = queue[victim];
    queue.erase(queue.begin() + std::ptrdiff_t(victim));
    if (scene.graph.is_valid_handle(h)) scene.graph.remove_node(h);
}

}  // namespace

void SoundTracker::register_sound(quarn::Scene& scene, SoundClass c, NodeHandle node) {
    // Creates an empty queue the first time a class is seen.
    std::deque<NodeHandle>& queue = tracked[c];
    prune(scene.graph, queue);
    // Eviction runs while the queue is at the cap, not just above it, to leave a slot for the new
    // node: 6 live footsteps drop to 5, then the new one makes 6.
    const std::size_t cap = config(c).max_live;
    while (!queue.empty() && queue.size() >= cap) evict_one(scene, queue);
    queue.push_back(node);

    // Each pass that does not return evicts one sound, so the total falls until it fits the budget
    // or no other class has anything left.
    for (;;) {
        std::size_t total = 0;
        for (auto& [cls, q] : tracked) {
            prune(scene.graph, q);
            total += q.size();
        }
        if (total <= MAX_TRACKED_SOUNDS) return;
        std::deque<NodeHandle>* giver = nullptr;
        std::uint8_t lowest = 0xFF;
        for (auto& [cls, q] : tracked) {
            // The new sound's class is exempt, so a low-priority newcomer can displace a sound of
            // higher priority.
            if (cls == c || q.empty()) continue;
            const std::uint8_t p = config(cls).priority;
            // Strictly lower, so a tie goes to the class earlier in the enum: Footstep gives way
            // before FootstepQuiet, both at priority 2.
            if (!giver || p < lowest) {
                giver = &q;
                lowest = p;
            }
        }
        if (!giver) return;
        evict_one(scene, *giver);
    }
}

std::string debug_string(const SoundTracker& tracker) {
    std::string out = "SoundTracker { tracked: {";
    bool first = true;
    for (const auto& [c, queue] : tracker.tracked) {
        out += first ? "" : ", ";
        first = false;
        out += fmt::format("{}: [", to_string(c));
        for (std::size_t i = 0; i < queue.size(); ++i)
            out += fmt::format("{}[Idx: {}; Gen: {}]", i ? ", " : "", queue[i].index, queue[i].generation);
        out += ']';
    }
    return out + "} }";
}

}  // namespace client
