#pragma once
// One layer of a blending state machine: a pose graph, states whose pose is
// one node of it, transitions between states driven by rule parameters, and
// a mask of nodes the layer never animates.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/animation/clip.hpp"
#include "foundation/animation/layer_mask.hpp"
#include "foundation/animation/parameter.hpp"
#include "foundation/animation/pose.hpp"
#include "foundation/animation/pose_node.hpp"
#include "foundation/pool/object_pool.hpp"
#include "foundation/reflect/describe.hpp"

namespace quarn {

struct State {
    std::string name;
    PoolHandle<PoseNode> root;

    void describe(Describer& d) {
        d.type("State");
        d.field("name", name);
        d.field("root", root);
    }
    bool operator==(const State&) const = default;
};

// Starts when the machine is in `source` and the rule parameter is true
// (false with `invert_rule`; a missing rule counts as false), then blends
// from source to dest over `transition_time` seconds.
struct Transition {
    std::string name;
    float transition_time = 0.0f;
    PoolHandle<State> source;
    PoolHandle<State> dest;
    std::string rule;
    bool invert_rule = false;
    float elapsed_time = 0.0f;

    bool is_rule_met(const ParameterContainer& parameters) const;
    bool is_rule_met(const ParameterContainer& parameters, ParameterSlot& slot) const;
    // Progress in [0, 1]; 1 for a transition without duration.
    float blend_factor() const;

    void describe(Describer& d) {
        d.type("Transition");
        d.field("name", name);
        d.field("transition_time", transition_time);
        d.field("source", source);
        d.field("dest", dest);
        d.field("rule", rule);
        d.field("invert_rule", invert_rule);
        d.field("elapsed_time", elapsed_time);
    }
    bool operator==(const Transition&) const = default;
};

struct MachineEvent {
    enum class Kind { StateEnter, StateLeave, ActiveStateChanged };

    Kind kind = Kind::StateEnter;
    std::size_t layer = 0;
    PoolHandle<State> state;
    // ActiveStateChanged: the state left.
    PoolHandle<State> previous;

    bool operator==(const MachineEvent&) const = default;
};

class MachineLayer {
public:
    MachineLayer() = default;
    explicit MachineLayer(std::string name) : name_(std::move(name)) {}

    const std::string& name() const { return name_; }
    void set_name(std::string name) { name_ = std::move(name); }
    // How far the layer's pose moves the poses of the layers before it.
    float weight() const { return weight_; }
    void set_weight(float weight) { weight_ = weight; }
    const LayerMask& mask() const { return mask_; }
    void set_mask(LayerMask mask) { mask_ = std::move(mask); }
    // Logs state changes at information level.
    bool is_debug() const { return debug_; }
    void set_debug(bool debug) { debug_ = debug; }

    PoolHandle<PoseNode> add_pose_node(PoseNode node) {
        ++nodes_revision_;
        return nodes_.spawn(std::move(node));
    }
    PoolHandle<State> add_state(State state) { return states_.spawn(std::move(state)); }
    PoolHandle<Transition> add_transition(Transition transition) { return transitions_.spawn(std::move(transition)); }
    // Counts as a change of the nodes, as a local transform's mutable access does.
    ObjectPool<PoseNode>& nodes() {
        ++nodes_revision_;
        return nodes_;
    }
    const ObjectPool<PoseNode>& nodes() const { return nodes_; }
    ObjectPool<State>& states() { return states_; }
    const ObjectPool<State>& states() const { return states_; }
    ObjectPool<Transition>& transitions() { return transitions_; }
    const ObjectPool<Transition>& transitions() const { return transitions_; }

    PoolHandle<State> entry_state() const { return entry_state_; }
    void set_entry_state(PoolHandle<State> state) { entry_state_ = state; }
    PoolHandle<State> active_state() const { return active_state_; }
    // Switches at once, ending any running transition.
    void set_active_state(PoolHandle<State> state);
    PoolHandle<Transition> active_transition() const { return active_transition_; }

    // Machine steps, in this order each tick:
    // Picks the entry state when no live state is active, starts the first
    // transition (pool order) out of the active state whose rule is met,
    // and advances a running transition by dt, finishing it at its duration.
    void update_states(const ParameterContainer& parameters, float dt, std::size_t layer_index,
                       std::vector<MachineEvent>& events);
    // The clips the active state's (and a running transition's) pose nodes
    // play into `out`; those whose pose the blend will read (the first
    // input of a blend always, the others at a weight above 0) also into
    // `read`.
    void collect_animations(std::vector<PoolHandle<AnimationClip>>& out, std::vector<PoolHandle<AnimationClip>>& read,
                            const ParameterContainer& parameters);
    // The layer's pose from the clips' current poses, masked nodes removed;
    // valid until the clips or the layer are evaluated again. Right after
    // collect_animations it takes the blend weights that call resolved, so
    // the parameters must not change in between.
    const AnimationPose& evaluate(const AnimationContainer& animations, const ParameterContainer& parameters);
    // The same pose as a pose and the mask still to leave out of it (none
    // when nothing is left to leave out), for a caller that can skip the
    // masked nodes itself instead of having them copied out first.
    struct Evaluated {
        const AnimationPose& pose;
        const LayerMask* mask;
    };
    Evaluated evaluate_unmasked(const AnimationContainer& animations, const ParameterContainer& parameters);

    void describe(Describer& d);
    bool operator==(const MachineLayer& o) const;

private:
    void finish_transition(std::size_t layer_index, std::vector<MachineEvent>& events);
    const AnimationPose* evaluate_node(PoolHandle<PoseNode> handle, const AnimationContainer& animations,
                                       const ParameterContainer& parameters);
    struct Collected {
        std::vector<PoolHandle<AnimationClip>>& out;
        std::vector<PoolHandle<AnimationClip>>& read;
        const ParameterContainer& parameters;
        // 0 not visited, 1 visited unread, 2 visited read.
        std::vector<std::uint8_t>& seen;
    };
    void collect_from(PoolHandle<PoseNode> handle, bool read, Collected& c);
    // A root that blends play nodes only, each once, as most states' do:
    // its inputs' clips in order. Made again after any access that could
    // have changed the nodes.
    struct FlatBlend {
        bool made = false;
        bool flat = false;
        std::uint64_t revision = 0;
        PoolHandle<PoseNode> root;
        std::vector<PoolHandle<AnimationClip>> clips;
        // The root's hints hold its weights for parameters of this value
        // mark: the same values weigh the same.
        bool weighed = false;
        std::uint64_t weighed_values = 0;
    };
    FlatBlend* flat_blend(PoolHandle<PoseNode> root);
    void collect_flat(FlatBlend& flat, std::vector<PoolHandle<AnimationClip>>& out,
                      std::vector<PoolHandle<AnimationClip>>& read, const ParameterContainer& parameters);
    // Where the parameter of a blend input was found, and the weight it
    // gave this tick once the node's weights are known.
    struct WeightHint {
        ParameterSlot slot;
        float weight = 0.0f;
    };
    // Apart from the memos, which only the inputs blended in read: the
    // weights of a blend's inputs sit together.
    struct NodeHints {
        std::vector<WeightHint> weights;
        std::vector<BlendMemo> blends;
        // The inputs after the first whose weight collect_animations found
        // above 0 this tick, in input order: all that evaluation blends.
        std::vector<std::uint32_t> blended;
    };
    // By pose-node index and input; rule hints by transition index.
    // The node's hints, one per input. The walks size the list to the node
    // count first, so that the reference stays put while they go down.
    NodeHints& weight_hints(std::uint32_t node, std::size_t inputs);
    ParameterSlot& rule_hint(std::uint32_t transition);

    std::string name_;
    float weight_ = 1.0f;
    LayerMask mask_;
    ObjectPool<PoseNode> nodes_;
    ObjectPool<State> states_;
    ObjectPool<Transition> transitions_;
    PoolHandle<State> entry_state_;
    PoolHandle<State> active_state_;
    PoolHandle<Transition> active_transition_;
    bool debug_ = false;

    // Evaluation scratch, by pose-node index: 0 not visited, 1 in progress,
    // 2 done (cycles evaluate to an empty pose).
    std::vector<std::uint8_t> marks_;
    std::vector<const AnimationPose*> results_;
    std::vector<AnimationPose> blended_;
    AnimationPose output_;
    MaskedCopyMemo masked_copy_;
    std::vector<std::uint8_t> seen_;
    std::vector<NodeHints> weight_hints_;
    // By pose-node index: 1 when collect_animations resolved the node's
    // input weights this tick.
    std::vector<std::uint8_t> weights_known_;
    std::vector<ParameterSlot> rule_hints_;
    std::uint64_t nodes_revision_ = 0;
    FlatBlend flat_;
};

}  // namespace quarn
