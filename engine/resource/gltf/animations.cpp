/*
 * Turns the animations of a loaded glTF document into clips bound to graph nodes.
 * import_animations drives the work: for each animation it takes the end time, has import_channels
 * read the samplers into tracks, and runs simplify on every curve. Only then do
 * remove_redundant_targets and build_clips run over all animations together. The order matters,
 * because is_current_value accepts only single-key curves as constant, and simplify is what
 * reduces a long constant curve to one key. A channel that cannot be imported discards its own
 * animation and leaves the others alone.
 */
#include "engine/resource/gltf/animations.hpp"

#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "engine/resource/gltf/accessor.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "foundation/log/log.hpp"

namespace quarn {

namespace {

constexpr float kPi = 3.14159265358979323846f;

// Weights are kept in percent, as the mesh node stores them.
constexpr float kWeightScale = 100.0f;

// A total order on floats (-0 before +0, NaN past infinity): the bit
// pattern turned into an ordered integer.
std::int32_t total_order_key(float f) {
    // The copy reads the bits without the undefined behaviour of casting a float pointer to an
    // integer pointer.
    std::int32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    // Non-negative floats already order like their bits. Among negative ones a larger magnitude
    // has larger bits, so the lower 31 bits are flipped while the sign bit stays. For example, -0
    // (0x80000000) becomes -1, directly below +0 at 0.
    return bits < 0 ? std::int32_t(0x80000000u ^ ~std::uint32_t(bits)) : bits;
}

// An absent interpolation means LINEAR, the glTF default. Matching is exact and case-sensitive,
// and anything unknown gives nothing, which import_channels turns into an error for the whole
// animation.
std::optional<SamplerInterpolation> interpolation_of(const std::string& text) {
    if (text.empty() || text == "LINEAR") return SamplerInterpolation::Linear;
    if (text == "STEP") return SamplerInterpolation::Step;
    if (text == "CUBICSPLINE") return SamplerInterpolation::CubicSpline;
    return std::nullopt;
}

// These are the four target paths of core glTF. Any other path gives nothing and makes
// import_channels reject the animation instead of skipping the channel.
std::optional<ImportedTargetKind> kind_of(const std::string& path) {
    if (path == "translation") return ImportedTargetKind::Translation;
    if (path == "rotation") return ImportedTargetKind::Rotation;
    if (path == "scale") return ImportedTargetKind::Scale;
    if (path == "weights") return ImportedTargetKind::MorphWeight;
    return std::nullopt;
}

// Every mode but Step comes out as linear, so CubicSpline must be sorted out before this is
// called. element_keys and import_simple_morph_sampler both return early for it.
CurveKeyKind key_kind(SamplerInterpolation interpolation) {
    return interpolation == SamplerInterpolation::Step ? CurveKeyKind::constant() : CurveKeyKind::linear();
}

// Keys for every component from element-major outputs: keyframe k of
// component c is outputs[k * components + c].
std::optional<ImportedTrack> element_keys(ImportedTarget target, SamplerInterpolation interpolation,
                                          std::span<const float> times, std::span<const float> outputs) {
    // Cubic outputs hold three elements per keyframe, so indexing them as one per keyframe would
    // take tangents for values. import_channels sends them to cubic_element_keys instead.
    if (interpolation == SamplerInterpolation::CubicSpline) return std::nullopt;
    ImportedTrack track = ImportedTrack::make(target);
    const std::size_t components = track.curves.size();
    // Stops at the shorter side, and the integer division drops an incomplete last element. With 3
    // times and 8 outputs of a 3-component target, 8 / 3 = 2 keys are made per curve. The divisor
    // is at least 1, since component_count never returns 0.
    const std::size_t count = std::min(times.size(), outputs.size() / components);
    for (std::size_t c = 0; c < components; ++c) {
        auto& keys = track.curves[c];
        keys.reserve(count);
        for (std::size_t k = 0; k < count; ++k)
            keys.push_back(CurveKeyframe::make(times[k], outputs[k * components + c], key_kind(interpolation)));
    }
    return track;
}

// Cubic keys for every component of a vector or quaternion track: output
// triple k holds the in-tangent, value and out-tangent elements.
ImportedTrack cubic_element_keys(ImportedTarget target, std::span<const float> times, std::span<const float> outputs) {
    ImportedTrack track = ImportedTrack::make(target);
    const std::size_t components = track.curves.size();
    for (std::size_t c = 0; c < components; ++c) {
        std::vector<float> selected;
        // Stepping by the component count keeps the in-tangent, value, out-tangent order for one
        // component. For y of a vec3 (c = 1) it picks outputs 1, 4 and 7, which are the y of each
        // element of the first triple, and then 10, 13 and 16 for the next keyframe.
        SelectIterator select(outputs, c, components);
        while (auto v = select.next()) selected.push_back(*v);
        CubicIter cubic(times, std::move(selected));
        while (auto key = cubic.next()) track.curves[c].push_back(*key);
    }
    return track;
}

// The count comes from the mesh's first primitive; glTF requires all primitives of a mesh to have
// the same number of targets. A node without a valid mesh, or a mesh without primitives, gives 0.
// The caller must pass a valid index into model.nodes.
std::size_t morph_target_count(const tinygltf::Model& model, int node) {
    const tinygltf::Node& n = model.nodes[std::size_t(node)];
    if (n.mesh < 0 || std::size_t(n.mesh) >= model.meshes.size()) return 0;
    const tinygltf::Mesh& mesh = model.meshes[std::size_t(n.mesh)];
    if (mesh.primitives.empty()) return 0;
    return mesh.primitives[0].targets.size();
}

// The end of an animation: the largest first `max` of its input accessors.
float end_time(const tinygltf::Model& model, const tinygltf::Animation& animation) {
    // Starts out empty rather than at 0, so that an animation whose maxima are all negative keeps
    // a negative end and is rejected by import_animations. Maxima of -2 and -1 give -1, not 0.
    std::optional<float> end;
    for (const tinygltf::AnimationChannel& channel : animation.channels) {
        // A channel whose sampler, input accessor or maximum is missing still takes part, with an
        // end of 0.
        float value = 0.0f;
        if (channel.sampler >= 0 && std::size_t(channel.sampler) < animation.samplers.size()) {
            const int input = animation.samplers[std::size_t(channel.sampler)].input;
            if (input >= 0 && std::size_t(input) < model.accessors.size()) {
                const auto& max = model.accessors[std::size_t(input)].maxValues;
                if (!max.empty()) value = float(max[0]);
            }
        }
        // With plain comparisons the result would depend on where a NaN stands among the channels.
        // In the total order a positive NaN beats every number, reaches import_animations and is
        // refused there.
        if (!end || total_order_key(value) > total_order_key(*end)) end = value;
    }
    return end.value_or(0.0f);
}

// Tells whether a track would merely hold its target where the node already is. Every doubt counts
// as no: a curve without exactly one key, a node missing from the graph, or a morph target the
// mesh lacks. remove_redundant_targets then keeps the target.
bool is_current_value(const ImportedTrack& track, const Graph& graph) {
    std::vector<float> constant;
    for (const auto& keys : track.curves) {
        // A curve that simplify left with two or more keys counts as moving, and an empty one has
        // no value to compare.
        if (keys.size() != 1) return false;
        constant.push_back(keys[0].value);
    }
    const Node* node = graph.try_get(track.target.node);
    if (!node) return false;
    std::vector<float> current;
    const Transform& t = node->base().local_transform();
    switch (track.target.kind) {
        case ImportedTargetKind::Translation: {
            const glm::vec3 p = *t.position();
            current = {p.x, p.y, p.z};
            break;
        }
        case ImportedTargetKind::Rotation: {
            const glm::quat q = *t.rotation();
            // The order x, y, z, w must match the curve order of the track, since the loop below
            // compares index by index.
            current = {q.x, q.y, q.z, q.w};
            break;
        }
        case ImportedTargetKind::Scale: {
            const glm::vec3 s = *t.scale();
            current = {s.x, s.y, s.z};
            break;
        }
        case ImportedTargetKind::MorphWeight: {
            const Mesh* mesh = node->cast<Mesh>();
            if (!mesh || track.target.morph_target >= mesh->blend_shapes().size()) return false;
            // Both sides are in percent here: the keys were scaled by kWeightScale on import, and
            // the mesh stores its weights that way.
            current = {mesh->blend_shapes()[std::size_t(track.target.morph_target)].weight};
            break;
        }
    }
    if (current.size() != constant.size()) return false;
    const float tolerance = tolerance_of(track.target.kind);
    for (std::size_t c = 0; c < current.size(); ++c)
        if (!(std::abs(constant[c] - current[c]) <= tolerance)) return false;
    return true;
}

// Transform kinds have properties of their own, while a morph weight is addressed by a path into
// the mesh. Target 3 gives "blend_shapes[3].weight", the same field is_current_value reads.
AnimatedProperty property_of(const ImportedTarget& target) {
    switch (target.kind) {
        case ImportedTargetKind::Translation: return AnimatedProperty::position();
        case ImportedTargetKind::Rotation: return AnimatedProperty::rotation();
        case ImportedTargetKind::Scale: return AnimatedProperty::scale();
        case ImportedTargetKind::MorphWeight: break;
    }
    return AnimatedProperty::property(fmt::format("blend_shapes[{}].weight", target.morph_target), ValueType::F32);
}

// Must agree with component_count in the number of curves: three for vectors, four for the
// quaternion, one for a real. build_clips copies curves across by index.
TrackValueKind value_kind_of(ImportedTargetKind kind) {
    switch (kind) {
        case ImportedTargetKind::Translation:
        case ImportedTargetKind::Scale: return TrackValueKind::Vector3;
        case ImportedTargetKind::Rotation: return TrackValueKind::UnitQuaternion;
        case ImportedTargetKind::MorphWeight: break;
    }
    return TrackValueKind::Real;
}

}  // namespace

std::size_t ImportedTargetHash::operator()(const ImportedTarget& t) const {
    std::size_t h = std::hash<std::uint64_t>{}((std::uint64_t(t.node.index) << 32) | t.node.generation);
    // Equality ignores morph_target for the other kinds, so the hash must too. Otherwise two equal
    // targets could land in different buckets and the sets in remove_redundant_targets would hold
    // both.
    const std::uint64_t morph = t.kind == ImportedTargetKind::MorphWeight ? t.morph_target : 0;
    // The four kinds take the values 0 to 3 and fit the two bits freed by the shift, so morph
    // target 2 packs to (2 << 2) | 3 = 11. The rest mixes this into the node's hash so that the
    // order of the two parts matters.
    h ^= std::hash<std::uint64_t>{}((morph << 2) | std::uint64_t(t.kind)) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}

std::size_t component_count(ImportedTargetKind kind) {
    switch (kind) {
        case ImportedTargetKind::Translation:
        case ImportedTargetKind::Scale: return 3;
        case ImportedTargetKind::Rotation: return 4;
        case ImportedTargetKind::MorphWeight: return 1;
    }
    return 1;
}

// Each value serves twice, as the allowed error in simplify and as the allowed distance from the
// current value in is_current_value. Changing one therefore changes both how many keys survive and
// which tracks are dropped. The rotation value, about 0.0175, is compared with single quaternion
// components.
float tolerance_of(ImportedTargetKind kind) {
    switch (kind) {
        case ImportedTargetKind::Translation: return 0.001f;
        case ImportedTargetKind::Rotation: return kPi / 180.0f;
        case ImportedTargetKind::Scale: return 0.1f;
        case ImportedTargetKind::MorphWeight: return 0.001f;
    }
    return 0.001f;
}

// Only rotations have a limit, about 0.785, which simplify compares with the change of a single
// component. Without a value simplify skips its jump rule.
std::optional<float> jump_limit_of(ImportedTargetKind kind) {
    if (kind == ImportedTargetKind::Rotation) return kPi / 4.0f;
    return std::nullopt;
}

// Creates one empty curve per component, so the callers can index curves by component and take the
// component count from curves.size().
ImportedTrack ImportedTrack::make(ImportedTarget target) {
    ImportedTrack track;
    track.curves.resize(component_count(target.kind));
    track.target = target;
    return track;
}

std::optional<float> SelectIterator::next() {
    // A first index past the end gives nothing at all. With 7 values, first 1 and stride 3, the
    // reads are 1 and 4, and then index 7 ends the sequence.
    if (at_ >= values_.size()) return std::nullopt;
    const float v = values_[at_];
    // A stride of 0 would repeat one value for ever.
    at_ = stride_ == 0 ? values_.size() : at_ + stride_;
    return v;
}

std::optional<CurveKeyframe> CubicIter::next() {
    // The integer division leaves out an incomplete last triple: 7 outputs give at most 2 keys,
    // however many times there are.
    if (at_ >= times_.size() || outputs_.size() / 3 <= at_) return std::nullopt;
    const float* o = outputs_.data() + 3 * at_;
    const CurveKeyframe key = CurveKeyframe::make(times_[at_], o[1], CurveKeyKind::cubic(o[0], o[2]));
    ++at_;
    return key;
}

std::optional<ImportedTrack> import_simple_sampler(ImportedTarget target, SamplerInterpolation interpolation,
                                                   std::span<const float> times, std::span<const float> outputs) {
    if (target.kind != ImportedTargetKind::Translation && target.kind != ImportedTargetKind::Scale) return std::nullopt;
    return element_keys(target, interpolation, times, outputs);
}

std::optional<ImportedTrack> import_simple_rotation(ImportedTarget target, SamplerInterpolation interpolation,
                                                    std::span<const float> times, std::span<const float> outputs) {
    if (target.kind != ImportedTargetKind::Rotation) return std::nullopt;
    return element_keys(target, interpolation, times, outputs);
}

std::optional<ImportedTrack> import_simple_morph_sampler(ImportedTarget target, SamplerInterpolation interpolation,
                                                         std::size_t morph_targets, std::span<const float> times,
                                                         std::span<const float> outputs) {
    // The target index must lie below the stride. With 2 targets, index 2 would start at the first
    // target's weight of the second keyframe and yield wrong keys without any sign of it.
    if (target.kind != ImportedTargetKind::MorphWeight || interpolation == SamplerInterpolation::CubicSpline ||
        target.morph_target >= morph_targets)
        return std::nullopt;
    ImportedTrack track = ImportedTrack::make(target);
    // Outputs hold all weights of one keyframe side by side. With 2 targets, target 1 reads
    // outputs 1, 3, 5 and so on, one per time.
    SelectIterator select(outputs, std::size_t(target.morph_target), morph_targets);
    for (std::size_t k = 0; k < times.size(); ++k) {
        auto v = select.next();
        // Fewer outputs than times shortens the track and is not an error.
        if (!v) break;
        track.curves[0].push_back(CurveKeyframe::make(times[k], kWeightScale * *v, key_kind(interpolation)));
    }
    return track;
}

// The first channel that fails ends the import of this animation, and the tracks gathered so far
// are dropped with it. A weights channel yields one track per morph target, the other kinds yield
// one track per channel.
std::expected<std::vector<ImportedTrack>, std::string> import_channels(const GltfDocument& document,
                                                                       std::size_t animation,
                                                                       std::span<const PoolHandle<Node>> nodes,
                                                                       std::span<const GltfBuffer> buffers) {
    const tinygltf::Model& model = document.model();
    const tinygltf::Animation& a = model.animations[animation];
    std::vector<ImportedTrack> tracks;
    for (std::size_t ci = 0; ci < a.channels.size(); ++ci) {
        const tinygltf::AnimationChannel& channel = a.channels[ci];
        // nodes is indexed by glTF node index. A channel without a target node carries -1 and is
        // rejected here as well.
        if (channel.target_node < 0 || std::size_t(channel.target_node) >= nodes.size())
            return std::unexpected(fmt::format("channel {} targets node {}, which was not imported", ci, channel.target_node));
        const PoolHandle<Node> node = nodes[std::size_t(channel.target_node)];
        const auto kind = kind_of(channel.target_path);
        if (!kind) return std::unexpected(fmt::format("channel {} has the unknown path \"{}\"", ci, channel.target_path));
        const tinygltf::AnimationSampler& sampler = a.samplers[std::size_t(channel.sampler)];
        const auto interpolation = interpolation_of(sampler.interpolation);
        if (!interpolation)
            return std::unexpected(
                fmt::format("channel {} has the unknown interpolation \"{}\"", ci, sampler.interpolation));

        std::size_t morph_targets = 0;
        if (*kind == ImportedTargetKind::MorphWeight) {
            morph_targets = morph_target_count(model, channel.target_node);
            // Nothing to drive: not an error.
            if (morph_targets == 0) continue;
        }

        auto times = read_floats(document, buffers, std::size_t(sampler.input), AccessorShape::Scalar, FloatComponents::Float);
        // Two results end up here: an error from the accessor, and no data because the bytes are
        // not loaded. Neither can be keyed.
        if (!times || !*times) return std::unexpected(fmt::format("channel {}: the sampler input cannot be read", ci));
        // Weights are read as plain scalars, since glTF stores keyframes times targets of them in
        // one flat accessor.
        const AccessorShape shape = *kind == ImportedTargetKind::Rotation      ? AccessorShape::Vec4
                                    : *kind == ImportedTargetKind::MorphWeight ? AccessorShape::Scalar
                                                                               : AccessorShape::Vec3;
        // glTF allows normalised integers for rotations and weights, but only floats for
        // translation and scale.
        const FloatComponents allowed = shape == AccessorShape::Vec3 ? FloatComponents::Float : FloatComponents::FloatOrUnit;
        auto outputs = read_floats(document, buffers, std::size_t(sampler.output), shape, allowed);
        if (!outputs || !*outputs)
            return std::unexpected(fmt::format("channel {}: the sampler output cannot be read as {}", ci, channel.target_path));
        const std::vector<float>& t = **times;
        const std::vector<float>& o = **outputs;

        if (*kind == ImportedTargetKind::MorphWeight) {
            for (std::size_t j = 0; j < morph_targets; ++j) {
                const ImportedTarget target{node, *kind, j};
                if (*interpolation != SamplerInterpolation::CubicSpline) {
                    auto track = import_simple_morph_sampler(target, *interpolation, morph_targets, t, o);
                    if (!track) return std::unexpected(fmt::format("channel {}: no weight keys", ci));
                    tracks.push_back(std::move(*track));
                    continue;
                }
                // Per keyframe N in-tangents, N values and N out-tangents:
                // every N-th output from j gives this target's triples.
                std::vector<float> selected;
                // With 2 targets one keyframe is stored as in0, in1, v0, v1, out0, out1, so target
                // 1 takes outputs 1, 3 and 5. The tangents are scaled to percent along with the
                // value, because they are slopes of that same value.
                SelectIterator select(o, j, morph_targets);
                while (auto v = select.next()) selected.push_back(kWeightScale * *v);
                ImportedTrack track = ImportedTrack::make(target);
                CubicIter cubic(t, std::move(selected));
                while (auto key = cubic.next()) track.curves[0].push_back(*key);
                tracks.push_back(std::move(track));
            }
            continue;
        }

        const ImportedTarget target{node, *kind, 0};
        if (*interpolation == SamplerInterpolation::CubicSpline) {
            tracks.push_back(cubic_element_keys(target, t, o));
            continue;
        }
        auto track = *kind == ImportedTargetKind::Rotation ? import_simple_rotation(target, *interpolation, t, o)
                                                           : import_simple_sampler(target, *interpolation, t, o);
        if (!track) return std::unexpected(fmt::format("channel {}: no keys", ci));
        tracks.push_back(std::move(*track));
    }
    return tracks;
}

void find_points_in_span(std::span<const CurveKeyframe> keys, std::vector<bool>& keep, std::size_t start,
                         std::size_t end, float tolerance) {
    // Spans are decided on their own, so an explicit stack gives the same
    // flags as recursion without its depth.
    std::vector<std::pair<std::size_t, std::size_t>> spans{{start, end}};
    while (!spans.empty()) {
        auto [s, e] = spans.back();
        spans.pop_back();
        // A span without inner keys has nothing to decide, such as (0, 0) from a single-key list.
        // An end outside the list is ignored.
        if (s + 1 >= e || e >= keys.size()) continue;
        const float slope = (keys[e].value - keys[s].value) / (keys[e].location - keys[s].location);
        float worst = 0.0f;
        std::optional<std::size_t> at;
        for (std::size_t i = s + 1; i < e; ++i) {
            const float d = std::abs(keys[i].value - (keys[s].value + slope * (keys[i].location - keys[s].location)));
            // The strict comparison picks the first of equally distant keys, and a NaN distance is
            // never picked.
            if (d > worst) {
                worst = d;
                at = i;
            }
        }
        // A distance equal to the tolerance still keeps the key. When all inner keys lie exactly
        // on the line there is no worst key, so even a tolerance of 0 does not split.
        if (!at || tolerance > worst) continue;
        keep[*at] = true;
        // The split key lies strictly inside the span, so both halves are shorter and the loop
        // ends. Take values 0, 0, 3, 3 at times 0 to 3: the line misses key 1 by 1, and the half
        // (1, 3) then misses key 2 by 1.5, so both are kept.
        spans.push_back({s, *at});
        spans.push_back({*at, e});
    }
}

std::vector<CurveKeyframe> simplify(std::vector<CurveKeyframe> keys, float tolerance, std::optional<float> jump_limit) {
    const std::size_t n = keys.size();
    // Must come before n - 1 is used, which would wrap around for an empty list.
    if (n == 0) return keys;
    std::vector<bool> keep(n, false);
    keep[0] = true;
    keep[n - 1] = true;
    find_points_in_span(keys, keep, 0, n - 1, tolerance);

    // Adds keys to long stretches that the span test thinned out, so that neighbouring kept keys
    // do not lie far apart where a key in between can prevent it. Values 0, 0.5, 1.0, 1.5 on a
    // straight line keep only their ends at first; with a limit of 0.785 the middle two are kept
    // as well.
    if (jump_limit && n >= 3) {
        const float limit = *jump_limit;
        std::size_t c = 1;
        while (c < n - 1) {
            if (keep[c]) {
                ++c;
                continue;
            }
            // Key c - 1 is always a kept one, since every way of advancing c leaves it just after
            // a kept key. The change is thus measured from the last kept key.
            const float reference = keys[c - 1].value;
            // Needs no bound of its own, because keep[n - 1] is set and stops the scan at the
            // latest there.
            for (std::size_t j = c;; ++j) {
                if (std::abs(keys[j].value - reference) > limit) {
                    // Keeps the last key still within the limit. If key c itself already jumps, j
                    // - 1 would be the reference key again, so c is taken instead and the scan
                    // moves on.
                    const std::size_t k = std::max(j - 1, c);
                    keep[k] = true;
                    c = k + 1;
                    break;
                }
                if (keep[j]) {
                    c = j + 1;
                    break;
                }
            }
        }
    }

    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < n; ++i)
        if (keep[i]) kept.push_back(i);
    // A curve of 100 equal keys keeps its first and last, and here only the first. This is the
    // single-key form that is_current_value looks for.
    if (kept.size() == 2 && std::abs(keys[kept[0]].value - keys[kept[1]].value) < tolerance) kept.pop_back();

    std::vector<CurveKeyframe> out;
    out.reserve(kept.size());
    for (std::size_t i : kept) out.push_back(std::move(keys[i]));
    return out;
}

void remove_redundant_targets(std::vector<ImportedAnimation>& animations, const Graph& graph) {
    std::unordered_set<ImportedTarget, ImportedTargetHash> seen;
    std::unordered_set<ImportedTarget, ImportedTargetHash> kept;
    for (const ImportedAnimation& animation : animations) {
        // Only the first track of a target in each animation decides.
        std::unordered_set<ImportedTarget, ImportedTargetHash> here;
        for (const ImportedTrack& track : animation.tracks) {
            // Later tracks of the same target in this animation do not vote, but they are dropped
            // or kept along with it below.
            if (!here.insert(track.target).second) continue;
            seen.insert(track.target);
            // One animation that moves the target, or holds it elsewhere, is enough to keep it in
            // all of them. If one animation holds a node at its current position and another moves
            // it, both tracks stay. That is why removal waits for a second pass.
            if (!is_current_value(track, graph)) kept.insert(track.target);
        }
    }
    for (ImportedAnimation& animation : animations) {
        std::erase_if(animation.tracks, [&](const ImportedTrack& track) {
            return seen.contains(track.target) && !kept.contains(track.target);
        });
    }
}

std::vector<AnimationClip> build_clips(std::vector<ImportedAnimation> animations) {
    std::vector<AnimationClip> clips;
    clips.reserve(animations.size());
    for (ImportedAnimation& animation : animations) {
        AnimationClip clip;
        clip.set_name(std::move(animation.name));
        // The slice starts at 0 even if the first key comes later. import_animations has already
        // refused ends that are negative or not finite.
        clip.set_time_slice({0.0f, animation.end});
        for (ImportedTrack& imported : animation.tracks) {
            ClipTrack track = ClipTrack::make(value_kind_of(imported.target.kind), property_of(imported.target),
                                              imported.target.node.erased());
            // Curves are matched by position, x to x and so on, and the keys are moved out of the
            // imported track.
            for (std::size_t c = 0; c < track.curves.size() && c < imported.curves.size(); ++c)
                track.curves[c].set_keys(std::move(imported.curves[c]));
            track.enabled = true;
            clip.add_track(std::move(track));
        }
        clips.push_back(std::move(clip));
    }
    return clips;
}

std::vector<AnimationClip> import_animations(const GltfDocument& document, std::span<const PoolHandle<Node>> nodes,
                                             const Graph& graph, std::span<const GltfBuffer> buffers) {
    const tinygltf::Model& model = document.model();
    std::vector<ImportedAnimation> imported;
    for (std::size_t i = 0; i < model.animations.size(); ++i) {
        const tinygltf::Animation& a = model.animations[i];
        // Reports the name to the engine log and the reason only to the debug log. The caller then
        // continues with the next animation.
        auto failed = [&](std::string_view reason) {
            EngineLog::err("Failed to import animation: " + (a.name.empty() ? std::string("[Unnamed]") : a.name));
            log::debug("quarn::resource::gltf::animations", "animation {}: {}", i, reason);
        };
        const float end = end_time(model, a);
        // The clip's slice needs a finite end not before its start.
        if (!(end >= 0.0f) || !std::isfinite(end)) {
            failed(fmt::format("its end time {} is not a finite time of 0 or more", end));
            continue;
        }
        auto tracks = import_channels(document, i, nodes, buffers);
        if (!tracks) {
            failed(tracks.error());
            continue;
        }
        ImportedAnimation animation;
        animation.name = a.name.empty() ? fmt::format("Animation {}", i) : a.name;
        animation.end = end;
        animation.tracks = std::move(*tracks);
        for (ImportedTrack& track : animation.tracks) {
            const float tolerance = tolerance_of(track.target.kind);
            const std::optional<float> limit = jump_limit_of(track.target.kind);
            // Each component is thinned on its own, so the curves of one track can end up with
            // different key counts and times.
            for (auto& keys : track.curves) keys = simplify(std::move(keys), tolerance, limit);
        }
        imported.push_back(std::move(animation));
    }
    // Must see every imported animation at once and after reduction. Animations that failed above
    // are not in the list and have no say in which targets stay.
    remove_redundant_targets(imported, graph);
    return build_clips(std::move(imported));
}

}  // namespace quarn
