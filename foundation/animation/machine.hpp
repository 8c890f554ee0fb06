#pragma once
// The blending state machine: parameters and layers over the clips of an
// animation container, evaluated into one pose per tick.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/animation/clip.hpp"
#include "foundation/animation/machine_layer.hpp"
#include "foundation/animation/parameter.hpp"
#include "foundation/animation/pose.hpp"
#include "foundation/reflect/describe.hpp"

namespace quarn {

inline constexpr std::string_view BASE_LAYER_NAME = "Base Layer";

class Machine {
public:
    // Events kept for pop_event; older ones are dropped first.
    static constexpr std::size_t MAX_EVENTS = 64;

    // No layers, no parameters.
    Machine() = default;
    // One empty layer named "Base Layer".
    static Machine with_base_layer();

    const std::vector<MachineLayer>& layers() const { return layers_; }
    std::vector<MachineLayer>& layers_mut() { return layers_; }
    std::size_t add_layer(MachineLayer layer);
    MachineLayer* find_layer(std::string_view name);

    const ParameterContainer& parameters() const { return parameters_; }
    ParameterContainer& parameters_mut() { return parameters_; }
    void set_parameter(std::string_view name, Parameter value) { parameters_.set(name, std::move(value)); }

    // One tick: updates every layer's states and transitions, advances each
    // clip the active pose nodes play once by dt (disabled clips keep their
    // time), then folds the layers' poses in order: the first is taken
    // whole, each later one moves the result toward its own by the layer
    // weight.
    const AnimationPose& evaluate_pose(AnimationContainer& animations, float dt);
    const AnimationPose& pose() const { return final_pose_; }

    std::optional<MachineEvent> pop_event();

    void describe(Describer& d);
    bool operator==(const Machine& o) const { return parameters_ == o.parameters_ && layers_ == o.layers_; }

private:
    void note_event(const MachineEvent& event);

    ParameterContainer parameters_;
    std::vector<MachineLayer> layers_;
    AnimationPose final_pose_;
    // By layer: how its pose last moved the fold.
    std::vector<BlendMemo> layer_blends_;
    // How the first layer's pose was last copied in, when it has a mask.
    MaskedCopyMemo first_masked_;
    std::deque<MachineEvent> events_;
    std::vector<MachineEvent> fresh_events_;
    std::vector<PoolHandle<AnimationClip>> used_;
    std::vector<PoolHandle<AnimationClip>> read_;
    // The clips to advance, each once, from the last lists collected that
    // differed from the ones before: by handle, with whether it is read.
    std::vector<PoolHandle<AnimationClip>> last_used_;
    std::vector<PoolHandle<AnimationClip>> last_read_;
    std::vector<PoolHandle<AnimationClip>> advanced_;
    std::vector<std::uint8_t> advanced_read_;
};

}  // namespace quarn
