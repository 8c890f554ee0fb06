#include "foundation/animation/machine.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "foundation/log/log.hpp"

namespace quarn {
namespace {

constexpr std::string_view LOG_MACHINE = "quarn::animation::machine";

std::string_view state_name(const MachineLayer& layer, PoolHandle<State> h) {
    const State* s = layer.states().try_borrow(h);
    return s ? std::string_view(s->name) : std::string_view("<none>");
}

// The lists of two ticks, compared as bytes: a handle is its two numbers.
bool same_clips(const std::vector<PoolHandle<AnimationClip>>& a, const std::vector<PoolHandle<AnimationClip>>& b) {
    static_assert(std::has_unique_object_representations_v<PoolHandle<AnimationClip>>);
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0);
}

}  // namespace

Machine Machine::with_base_layer() {
    Machine m;
    m.add_layer(MachineLayer(std::string(BASE_LAYER_NAME)));
    return m;
}

std::size_t Machine::add_layer(MachineLayer layer) {
    layers_.push_back(std::move(layer));
    return layers_.size() - 1;
}

MachineLayer* Machine::find_layer(std::string_view name) {
    for (MachineLayer& l : layers_)
        if (l.name() == name) return &l;
    return nullptr;
}

void Machine::note_event(const MachineEvent& e) {
    const MachineLayer& layer = layers_[e.layer];
    if (layer.is_debug()) {
        switch (e.kind) {
            case MachineEvent::Kind::ActiveStateChanged:
                log::info(LOG_MACHINE, "Active state changed: {} -> {}", state_name(layer, e.previous),
                          state_name(layer, e.state));
                break;
            case MachineEvent::Kind::StateLeave:
                log::info(LOG_MACHINE, "Leaving state: {}", state_name(layer, e.state));
                break;
            case MachineEvent::Kind::StateEnter:
                log::info(LOG_MACHINE, "Entering state: {}", state_name(layer, e.state));
                break;
        }
    }
    if (events_.size() >= MAX_EVENTS) events_.pop_front();
    events_.push_back(e);
}

const AnimationPose& Machine::evaluate_pose(AnimationContainer& animations, float dt) {
    used_.clear();
    read_.clear();
    for (std::size_t i = 0; i < layers_.size(); ++i) {
        fresh_events_.clear();
        layers_[i].update_states(parameters_, dt, i, fresh_events_);
        for (const MachineEvent& e : fresh_events_) note_event(e);
        layers_[i].collect_animations(used_, read_, parameters_);
    }

    // A clip played by several nodes or layers advances once. The same
    // states and weights collect the same lists tick after tick.
    if (!same_clips(used_, last_used_) || !same_clips(read_, last_read_)) {
        last_used_ = used_;
        last_read_ = read_;
        advanced_ = used_;
        std::sort(advanced_.begin(), advanced_.end());
        advanced_.erase(std::unique(advanced_.begin(), advanced_.end()), advanced_.end());
        std::sort(read_.begin(), read_.end());
        const auto is_read = [&](PoolHandle<AnimationClip> h) { return std::binary_search(read_.begin(), read_.end(), h); };
        // The clips only advanced come first, so that they take a loop of
        // their own with no call in it.
        std::stable_partition(advanced_.begin(), advanced_.end(), [&](PoolHandle<AnimationClip> h) { return !is_read(h); });
        advanced_read_.resize(advanced_.size());
        for (std::size_t i = 0; i < advanced_.size(); ++i) advanced_read_[i] = is_read(advanced_[i]);
    }
    // A clip blended in at weight 0 keeps its time but is not sampled. Each
    // clip keeps its own time, so the order they go in changes nothing.
    const std::size_t first_read = std::size_t(
        std::partition_point(advanced_read_.begin(), advanced_read_.end(), [](std::uint8_t r) { return r == 0; }) -
        advanced_read_.begin());
    for (std::size_t i = 0; i < first_read; ++i) {
        AnimationClip* clip = animations.try_get(advanced_[i]);
        if (clip && clip->is_enabled()) clip->advance(dt);
    }
    for (std::size_t i = first_read; i < advanced_.size(); ++i) {
        AnimationClip* clip = animations.try_get(advanced_[i]);
        if (!clip) continue;
        if (clip->is_enabled()) clip->tick(dt);
        else clip->evaluate_pose();
    }

    if (layers_.empty()) final_pose_.clear();
    layer_blends_.resize(layers_.size());
    bool first = true;
    for (std::size_t i = 0; i < layers_.size(); ++i) {
        MachineLayer& layer = layers_[i];
        // A later layer at weight 0 (or NaN) would move nothing.
        if (!first && !(layer.weight() > 0.0f)) continue;
        // A masked layer's pose is blended in skipping its masked nodes,
        // not copied without them first.
        const MachineLayer::Evaluated parts = layer.evaluate_unmasked(animations, parameters_);
        if (first && parts.mask) final_pose_.assign_unmasked(parts.pose, *parts.mask, first_masked_);
        else if (first) final_pose_ = parts.pose;
        else final_pose_.blend_toward(parts.pose, layer.weight(), parts.mask, layer_blends_[i]);
        first = false;
    }
    return final_pose_;
}

std::optional<MachineEvent> Machine::pop_event() {
    if (events_.empty()) return std::nullopt;
    MachineEvent e = events_.front();
    events_.pop_front();
    return e;
}

void Machine::describe(Describer& d) {
    d.type("Machine");
    d.field("parameters", parameters_);
    d.field("layers", layers_);
}

}  // namespace quarn
