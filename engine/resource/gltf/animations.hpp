#pragma once
// The animation step of a glTF import: channels become per-component key
// lists, the key lists are thinned out, tracks that never leave the node's
// rest value are dropped across all animations, and what remains becomes
// clips bound to the imported nodes.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/resource/gltf/buffer.hpp"
#include "engine/resource/gltf/document.hpp"
#include "foundation/animation/clip.hpp"
#include "foundation/animation/curve.hpp"
#include "foundation/pool/pool_handle.hpp"

namespace quarn {

class Graph;
class Node;

enum class ImportedTargetKind : std::uint32_t { Translation, Rotation, Scale, MorphWeight };

struct ImportedTarget {
    PoolHandle<Node> node;
    ImportedTargetKind kind = ImportedTargetKind::Translation;
    // Only for morph weights: which morph target of the node's mesh.
    std::uint64_t morph_target = 0;

    bool operator==(const ImportedTarget& o) const {
        return node == o.node && kind == o.kind && (kind != ImportedTargetKind::MorphWeight || morph_target == o.morph_target);
    }
};

struct ImportedTargetHash {
    std::size_t operator()(const ImportedTarget& t) const;
};

// Per kind: components, the tolerance of reduction and of the rest-value
// test (in key units; morph weights in percent), and the rotation jump limit.
std::size_t component_count(ImportedTargetKind kind);
float tolerance_of(ImportedTargetKind kind);
std::optional<float> jump_limit_of(ImportedTargetKind kind);

struct ImportedTrack {
    ImportedTarget target;
    // One key list per component (x, y, z[, w]).
    std::vector<std::vector<CurveKeyframe>> curves;

    static ImportedTrack make(ImportedTarget target);
};

struct ImportedAnimation {
    std::vector<ImportedTrack> tracks;
    std::string name;
    float start = 0.0f;
    float end = 0.0f;
};

enum class SamplerInterpolation { Step, Linear, CubicSpline };

// Every stride-th value from `first` on.
class SelectIterator {
public:
    SelectIterator(std::span<const float> values, std::size_t first, std::size_t stride)
        : values_(values), at_(first), stride_(stride) {}
    std::optional<float> next();

private:
    std::span<const float> values_;
    std::size_t at_;
    std::size_t stride_;
};

// One cubic key per time from three consecutive outputs (in-tangent, value,
// out-tangent), until times or outputs run out.
class CubicIter {
public:
    CubicIter(std::span<const float> times, std::vector<float> outputs) : times_(times), outputs_(std::move(outputs)) {}
    std::optional<CurveKeyframe> next();

private:
    std::span<const float> times_;
    std::vector<float> outputs_;
    std::size_t at_ = 0;
};

// Keys of one component list from times and element-major outputs of
// `components` values per keyframe (STEP and LINEAR).
std::optional<ImportedTrack> import_simple_sampler(ImportedTarget target, SamplerInterpolation interpolation,
                                                   std::span<const float> times, std::span<const float> outputs);
std::optional<ImportedTrack> import_simple_rotation(ImportedTarget target, SamplerInterpolation interpolation,
                                                    std::span<const float> times, std::span<const float> outputs);
std::optional<ImportedTrack> import_simple_morph_sampler(ImportedTarget target, SamplerInterpolation interpolation,
                                                         std::size_t morph_targets, std::span<const float> times,
                                                         std::span<const float> outputs);

// The tracks of one glTF animation in channel order, or the reason it
// cannot be imported.
std::expected<std::vector<ImportedTrack>, std::string> import_channels(const GltfDocument& document,
                                                                       std::size_t animation,
                                                                       std::span<const PoolHandle<Node>> nodes,
                                                                       std::span<const GltfBuffer> buffers);

// Flags the keys strictly between `start` and `end` that the line from
// start to end misses by at least `tolerance` (vertical distance), splitting
// the span at the worst key until none is left.
void find_points_in_span(std::span<const CurveKeyframe> keys, std::vector<bool>& keep, std::size_t start,
                         std::size_t end, float tolerance);

// The key reduction of one list: first and last kept, the span reduction,
// the jump rule when `jump_limit` is given (n >= 3), and two nearly equal
// kept keys collapsed to the first.
std::vector<CurveKeyframe> simplify(std::vector<CurveKeyframe> keys, float tolerance, std::optional<float> jump_limit);

// Drops, from every animation, every track of a target that each animation
// animating it holds constant at the node's current value.
void remove_redundant_targets(std::vector<ImportedAnimation>& animations, const Graph& graph);

std::vector<AnimationClip> build_clips(std::vector<ImportedAnimation> animations);

// One clip per glTF animation that imports, in document order; the others
// are logged and left out.
std::vector<AnimationClip> import_animations(const GltfDocument& document, std::span<const PoolHandle<Node>> nodes,
                                             const Graph& graph, std::span<const GltfBuffer> buffers);

}  // namespace quarn
