/*
 * Runs one layer's tick in three steps that share per-node scratch and hints. update_states moves
 * between states and reports events, collect_animations lists the clips the active states' nodes
 * play and resolves blend weights, and evaluation turns the clips' poses into the layer's pose.
 * The weights pass from the second step to the third through weight_hints_, flagged by
 * weights_known_, and evaluation drops the flags when it ends. A state whose root blends distinct
 * play nodes only takes a cached shortcut while no transition runs; other graphs are walked
 * recursively, with marks that stop cycles.
 */
#include "foundation/animation/machine_layer.hpp"

#include <algorithm>

namespace quarn {
namespace {

// One shared pose stands in for a missing node, state or clip and for a cycle, so evaluation can
// pass pointers and references on without a null check.
const AnimationPose& empty_pose() {
    static const AnimationPose empty;
    return empty;
}

}  // namespace

float resolve_weight(const PoseWeight& weight, const ParameterContainer& parameters) {
    if (auto* c = std::get_if<ConstantWeight>(&weight)) return c->value;
    // A parameter that yields no weight counts as 0, which keeps its input out of the blend.
    return parameters.weight(std::get<ParameterWeight>(weight).parameter).value_or(0.0f);
}

bool Transition::is_rule_met(const ParameterContainer& parameters) const {
    // The comparison acts as an exclusive or. A missing rule reads as false, so with invert_rule
    // set it is met: false != true.
    return parameters.rule(rule).value_or(false) != invert_rule;
}

bool Transition::is_rule_met(const ParameterContainer& parameters, ParameterSlot& slot) const {
    return parameters.rule(rule, slot).value_or(false) != invert_rule;
}

float Transition::blend_factor() const {
    // Written as a negated comparison so that NaN also lands here, along with zero and negative
    // times; the division below then has a positive divisor. For example, 0.5 s elapsed of 2 s
    // gives 0.25.
    if (!(transition_time > 0.0f)) return 1.0f;
    return std::clamp(elapsed_time / transition_time, 0.0f, 1.0f);
}

void MachineLayer::set_active_state(PoolHandle<State> state) {
    // Elapsed time is described and compared with the transition, so an interrupted one is put
    // back to zero rather than left half run. No event is pushed for this switch.
    if (Transition* t = transitions_.try_borrow(active_transition_)) t->elapsed_time = 0.0f;
    active_transition_ = {};
    active_state_ = state;
}

void MachineLayer::update_states(const ParameterContainer& parameters, float dt, std::size_t layer_index,
                                 std::vector<MachineEvent>& events) {
    // The active state may have been removed from the pool since the last tick. A transition that
    // was running belonged to it, so it is dropped too, and the rules are tried afresh from the
    // entry state.
    if (!states_.is_valid_handle(active_state_)) {
        active_state_ = states_.is_valid_handle(entry_state_) ? entry_state_ : PoolHandle<State>{};
        active_transition_ = {};
    }
    if (!states_.is_valid_handle(active_state_)) return;

    Transition* running = transitions_.try_borrow(active_transition_);
    if (!running) {
        active_transition_ = {};
        for (auto [h, t] : transitions_.pairs()) {
            // The first match in pool order wins, and transitions whose destination is gone are
            // passed over, so StateEnter names a live state.
            if (t.source != active_state_ || !states_.is_valid_handle(t.dest) ||
                !t.is_rule_met(parameters, rule_hint(h.index)))
                continue;
            active_transition_ = h;
            t.elapsed_time = 0.0f;
            events.push_back({MachineEvent::Kind::StateLeave, layer_index, t.source, {}});
            events.push_back({MachineEvent::Kind::StateEnter, layer_index, t.dest, {}});
            running = &t;
            break;
        }
    }
    if (!running) return;
    // A transition started above gets this tick's dt as well: with a duration of 0.1 and a dt of
    // 0.1 it starts and finishes in one call, giving StateLeave, StateEnter and ActiveStateChanged
    // in that order. A negative or NaN dt leaves the time as it was.
    if (dt > 0.0f) running->elapsed_time += dt;
    // Also ends transitions whose duration is not a number.
    if (!(running->elapsed_time < running->transition_time)) finish_transition(layer_index, events);
}

void MachineLayer::finish_transition(std::size_t layer_index, std::vector<MachineEvent>& events) {
    Transition& t = transitions_.borrow(active_transition_);
    const PoolHandle<State> previous = active_state_;
    // The destination can be removed while the transition runs. The layer then stays in its
    // current state, and the event below carries the same handle as state and previous.
    if (states_.is_valid_handle(t.dest)) active_state_ = t.dest;
    t.elapsed_time = 0.0f;
    active_transition_ = {};
    events.push_back({MachineEvent::Kind::ActiveStateChanged, layer_index, active_state_, previous});
}

MachineLayer::NodeHints& MachineLayer::weight_hints(std::uint32_t node, std::size_t inputs) {
    if (node >= weight_hints_.size()) weight_hints_.resize(node + 1);
    NodeHints& hints = weight_hints_[node];
    // The lists only grow, so they can be longer than the node's present inputs; loops must be
    // bounded by the input count, not by these sizes. Slots already filled are kept from tick to
    // tick.
    if (inputs > hints.weights.size()) {
        hints.weights.resize(inputs);
        hints.blends.resize(inputs);
    }
    return hints;
}

ParameterSlot& MachineLayer::rule_hint(std::uint32_t transition) {
    if (transition >= rule_hints_.size()) rule_hints_.resize(transition + 1);
    return rule_hints_[transition];
}

void MachineLayer::collect_from(PoolHandle<PoseNode> handle, bool read, Collected& c) {
    const PoseNode* node = nodes_.try_borrow(handle);
    const std::uint8_t mark = read ? 2 : 1;
    // A node seen unread is walked again when a later path reads it, because its clips must then
    // reach the read list too. Its clips land in out twice, which the caller has to allow for.
    // Marking before going down is what ends a cycle.
    if (!node || c.seen[handle.index] >= mark) return;
    c.seen[handle.index] = mark;
    if (auto* play = std::get_if<PlayAnimation>(&node->kind)) {
        c.out.push_back(play->animation);
        if (read) c.read.push_back(play->animation);
        return;
    }
    // Mirrors evaluate_node: the first input is the base, the others blend
    // in only above weight 0.
    const auto& inputs = std::get<BlendAnimations>(node->kind).pose_sources;
    // Set for read nodes only. A node reached just through inputs at weight 0 has no weights
    // resolved here, and evaluate_node would have to resolve them itself.
    if (read) weights_known_[handle.index] = 1;
    NodeHints* node_hints = read ? &weight_hints(handle.index, inputs.size()) : nullptr;
    WeightHint* hints = node_hints ? node_hints->weights.data() : nullptr;
    if (node_hints) node_hints->blended.clear();
    // Held in locals: the lists pushed to below could alias them as far as
    // the compiler knows, and it would read them again for every input.
    const BlendPose* const first_input = inputs.data();
    const std::size_t input_count = inputs.size();
    std::uint8_t* const seen_marks = c.seen.data();
    for (std::size_t k = 0; k < input_count; ++k) {
        const BlendPose& input = first_input[k];
        bool input_read = read;
        if (read && k > 0) {
            // Kept for evaluate_node: the parameters do not change between
            // the two within one tick.
            WeightHint& hint = hints[k];
            hint.weight = resolve_weight(input.weight, c.parameters, hint.slot);
            // NaN fails this test as 0 does. The input is still visited, so its clips are
            // collected to advance, but not to be read.
            input_read = hint.weight > 0.0f;
            if (input_read) node_hints->blended.push_back(std::uint32_t(k));
        }
        // Play inputs, the most of a blend's, are taken here rather than
        // through a call each.
        const PoseNode* child = nodes_.try_borrow(input.pose_source);
        const auto* play = child ? std::get_if<PlayAnimation>(&child->kind) : nullptr;
        // A missing child comes this way as well, and collect_from returns at once for it.
        if (!play) {
            collect_from(input.pose_source, input_read, c);
            continue;
        }
        std::uint8_t& seen = seen_marks[input.pose_source.index];
        const std::uint8_t child_mark = input_read ? 2 : 1;
        if (seen >= child_mark) continue;
        seen = child_mark;
        c.out.push_back(play->animation);
        if (input_read) c.read.push_back(play->animation);
    }
}

MachineLayer::FlatBlend* MachineLayer::flat_blend(PoolHandle<PoseNode> root) {
    // The answer is cached either way: a root found not to be flat is not examined again until the
    // nodes' revision or the root changes.
    if (flat_.made && flat_.revision == nodes_revision_ && flat_.root == root) return flat_.flat ? &flat_ : nullptr;
    flat_.made = true;
    flat_.weighed = false;
    flat_.revision = nodes_revision_;
    flat_.root = root;
    flat_.clips.clear();
    const PoseNode* node = nodes_.try_borrow(root);
    const auto* blend = node ? std::get_if<BlendAnimations>(&node->kind) : nullptr;
    flat_.flat = blend != nullptr;
    if (!blend) return nullptr;
    std::vector<std::uint32_t> indices;
    for (const BlendPose& input : blend->pose_sources) {
        const PoseNode* child = nodes_.try_borrow(input.pose_source);
        const auto* play = child ? std::get_if<PlayAnimation>(&child->kind) : nullptr;
        if (!play) {
            flat_.flat = false;
            return nullptr;
        }
        indices.push_back(input.pose_source.index);
        flat_.clips.push_back(play->animation);
    }
    // A node met twice is read the second time if its first input was not.
    std::sort(indices.begin(), indices.end());
    // Inputs 4, 7, 4 sort to 4, 4, 7 and are turned down, leaving the marks of the general walk to
    // deal with the repeat.
    flat_.flat = std::adjacent_find(indices.begin(), indices.end()) == indices.end();
    return flat_.flat ? &flat_ : nullptr;
}

// collect_from's walk of a flat blend, without the visits of its inputs.
void MachineLayer::collect_flat(FlatBlend& flat, std::vector<PoolHandle<AnimationClip>>& out,
                                std::vector<PoolHandle<AnimationClip>>& read, const ParameterContainer& parameters) {
    // Needed every tick, even when the weighing below is skipped: evaluation clears the flags,
    // while the weights themselves stay in the hints.
    weights_known_[flat.root.index] = 1;
    const auto& inputs = std::get<BlendAnimations>(nodes_.borrow(flat.root).kind).pose_sources;
    NodeHints& node_hints = weight_hints(flat.root.index, inputs.size());
    if (!flat.weighed || flat.weighed_values != parameters.values_mark()) {
        WeightHint* const hints = node_hints.weights.data();
        node_hints.blended.clear();
        for (std::size_t k = 1; k < inputs.size(); ++k) {
            hints[k].weight = resolve_weight(inputs[k].weight, parameters, hints[k].slot);
            if (hints[k].weight > 0.0f) node_hints.blended.push_back(std::uint32_t(k));
        }
        flat.weighed = true;
        flat.weighed_values = parameters.values_mark();
    }
    // All clips go out so that unweighted ones advance too. With clips A, B, C and weights 0 for B
    // and 0.5 for C, out gets A, B, C and read gets A, C.
    out.insert(out.end(), flat.clips.begin(), flat.clips.end());
    if (flat.clips.empty()) return;
    read.push_back(flat.clips[0]);
    for (const std::uint32_t k : node_hints.blended) read.push_back(flat.clips[k]);
}

void MachineLayer::collect_animations(std::vector<PoolHandle<AnimationClip>>& out,
                                      std::vector<PoolHandle<AnimationClip>>& read,
                                      const ParameterContainer& parameters) {
    weights_known_.assign(nodes_.record_count(), 0);
    // Sized before the walk: a node's hints stay where they are while the
    // walk goes down to other nodes.
    if (weight_hints_.size() < nodes_.record_count()) weight_hints_.resize(nodes_.record_count());
    // A running transition draws on two roots, so the shortcut, which knows one, is tried only
    // without it.
    if (!transitions_.try_borrow(active_transition_)) {
        const State* state = states_.try_borrow(active_state_);
        if (!state) return;
        if (FlatBlend* flat = flat_blend(state->root)) return collect_flat(*flat, out, read, parameters);
    }
    // The walk below writes the hints the flat root kept.
    flat_.weighed = false;
    seen_.assign(nodes_.record_count(), 0);
    Collected c{out, read, parameters, seen_};
    auto from_state = [&](PoolHandle<State> s) {
        if (const State* state = states_.try_borrow(s)) collect_from(state->root, true, c);
    };
    from_state(active_state_);
    if (const Transition* t = transitions_.try_borrow(active_transition_)) {
        // The source is normally the active state just walked; its root is already marked as read,
        // so this visit adds nothing.
        from_state(t->source);
        from_state(t->dest);
    }
}

// Returns a pointer to a pose held elsewhere, in the clip, in blended_ or in the shared empty
// pose, and copies only when a blend really moves something. Each node is worked out once per
// evaluation and then answered from results_.
const AnimationPose* MachineLayer::evaluate_node(PoolHandle<PoseNode> handle, const AnimationContainer& animations,
                                                 const ParameterContainer& parameters) {
    const PoseNode* node = nodes_.try_borrow(handle);
    if (!node) return &empty_pose();
    const std::uint32_t i = handle.index;
    if (marks_[i] == 2) return results_[i];
    if (marks_[i] == 1) return &empty_pose();
    marks_[i] = 1;
    const AnimationPose* result = &empty_pose();
    if (auto* play = std::get_if<PlayAnimation>(&node->kind)) {
        if (const AnimationClip* clip = animations.try_get(play->animation)) result = &clip->pose();
    } else {
        // This reference is held across the recursion below, so blended_ must already have its
        // full size; evaluate_unmasked sees to that.
        AnimationPose& out = blended_[i];
        const auto& inputs = std::get<BlendAnimations>(node->kind).pose_sources;
        const bool known = i < weights_known_.size() && weights_known_[i];
        // The first input stands for the blend until another one moves it:
        // it is copied only then.
        const AnimationPose* first = nullptr;
        if (inputs.empty()) out.clear();
        NodeHints& node_hints = weight_hints(i, inputs.size());
        WeightHint* hints = node_hints.weights.data();
        if (!inputs.empty()) first = evaluate_node(inputs[0].pose_source, animations, parameters);
        const auto blend_in = [&](std::size_t k, float w) {
            // With a base A and inputs B at 0 and C at 0.5, A is copied once, when C is reached,
            // and then moved halfway toward C. Had C been 0 too, A's own pose would be returned
            // uncopied.
            if (first) {
                out = *first;
                first = nullptr;
            }
            const AnimationPose& theirs = *evaluate_node(inputs[k].pose_source, animations, parameters);
            out.blend_toward(theirs, w, node_hints.blends[k]);
        };
        if (known) {
            // Only the inputs collect_animations found above 0.
            for (const std::uint32_t k : node_hints.blended) blend_in(k, hints[k].weight);
        } else {
            for (std::size_t k = 1; k < inputs.size(); ++k) {
                WeightHint& hint = hints[k];
                const float w = resolve_weight(inputs[k].weight, parameters, hint.slot);
                if (w > 0.0f) blend_in(k, w);
            }
        }
        result = first ? first : &out;
    }
    marks_[i] = 2;
    results_[i] = result;
    return result;
}

const AnimationPose& MachineLayer::evaluate(const AnimationContainer& animations, const ParameterContainer& parameters) {
    const Evaluated parts = evaluate_unmasked(animations, parameters);
    if (!parts.mask) return parts.pose;
    // A mask is handed back only when the pose lies outside output_, so this never copies output_
    // onto itself.
    output_.assign_unmasked(parts.pose, *parts.mask, masked_copy_);
    return output_;
}

MachineLayer::Evaluated MachineLayer::evaluate_unmasked(const AnimationContainer& animations,
                                                        const ParameterContainer& parameters) {
    const std::size_t n = nodes_.record_count();
    marks_.assign(n, 0);
    results_.assign(n, nullptr);
    blended_.resize(n);
    if (weight_hints_.size() < n) weight_hints_.resize(n);

    auto state_pose = [&](PoolHandle<State> s) -> const AnimationPose& {
        const State* state = states_.try_borrow(s);
        return state ? *evaluate_node(state->root, animations, parameters) : empty_pose();
    };
    // The weights collect_animations kept serve this evaluation only.
    struct Forget {
        std::vector<std::uint8_t>& known;
        // Runs after the result is formed, on either return. A second evaluation without a new
        // collect_animations finds no flags and resolves the weights from the parameters it is
        // given.
        ~Forget() { known.clear(); }
    } forget{weights_known_};
    if (const Transition* t = transitions_.try_borrow(active_transition_)) {
        output_ = state_pose(t->source);
        output_.blend_toward(state_pose(t->dest), t->blend_factor());
        // The blend already sits in output_, so the masked nodes are removed in place and no mask
        // is left for the caller to apply.
        output_.remove_masked(mask_);
        return {output_, nullptr};
    }
    // Without a mask the state's pose is the layer's as it stands.
    return {state_pose(active_state_), mask_.is_empty() ? nullptr : &mask_};
}

void MachineLayer::describe(Describer& d) {
    // A description can write the nodes.
    ++nodes_revision_;
    d.type("MachineLayer");
    d.field("name", name_);
    d.field("weight", weight_);
    d.field("mask", mask_);
    d.field("nodes", nodes_);
    d.field("states", states_);
    d.field("transitions", transitions_);
    d.field("entry_state", entry_state_);
    d.field("active_state", active_state_);
    d.field("active_transition", active_transition_);
    d.field("debug", debug_);
}

bool MachineLayer::operator==(const MachineLayer& o) const {
    // Compares the described fields only; scratch, hints and the nodes' revision do not make two
    // layers differ.
    return name_ == o.name_ && weight_ == o.weight_ && mask_ == o.mask_ && animation_detail::pools_equal(nodes_, o.nodes_) &&
           animation_detail::pools_equal(states_, o.states_) && animation_detail::pools_equal(transitions_, o.transitions_) &&
           entry_state_ == o.entry_state_ && active_state_ == o.active_state_ &&
           active_transition_ == o.active_transition_ && debug_ == o.debug_;
}

}  // namespace quarn
