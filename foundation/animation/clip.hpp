#pragma once
// Animation clips (tracks over node handles, a time slice, playback state
// and the pose of the current time) and their container, a pool.
#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/animation/pose.hpp"
#include "foundation/animation/track.hpp"
#include "foundation/pool/object_pool.hpp"
#include "foundation/reflect/describe.hpp"
#include "foundation/reflect/walk.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {

// The played part of a clip, in seconds; start <= end.
struct TimeSlice {
    float start = 0.0f;
    float end = 0.0f;

    float length() const { return end - start; }
    bool contains(float t) const { return t >= start && t <= end; }

    void describe(Describer& d) {
        d.type("TimeSlice");
        d.field("start", start);
        d.field("end", end);
    }
    bool operator==(const TimeSlice&) const = default;
};

class AnimationClip {
public:
    // No name, no tracks, slice [0, 0], time 0, speed 1, looped, enabled.
    AnimationClip() = default;

    const std::string& name() const { return name_; }
    void set_name(std::string name) { name_ = std::move(name); }

    const std::vector<ClipTrack>& tracks() const { return tracks_; }
    // Every mutable access tells the sampling copy to rebuild before the
    // next evaluation, so the reference serves edits until then.
    std::vector<ClipTrack>& tracks_mut() {
        ++tracks_revision_;
        return tracks_;
    }
    void add_track(ClipTrack track) {
        ++tracks_revision_;
        tracks_.push_back(std::move(track));
    }
    // The latest last key among the tracks, at least 0.
    float tracks_length() const;

    const TimeSlice& time_slice() const { return time_slice_; }
    // Stops the program unless both ends are finite and start <= end. The
    // playback time is brought into the new slice.
    void set_time_slice(TimeSlice slice);

    float time_position() const { return time_position_; }
    // Brought into the slice: unchanged inside it, wrapped by the slice
    // length for a looped clip (start + ((t - start) mod length)), clamped
    // otherwise; a slice of length 0 gives its start. A non-finite time is
    // ignored.
    void set_time_position(float time) {
        if (time_slice_.contains(time)) time_position_ = time;
        else bring_into_slice(time);
    }

    float speed() const { return speed_; }
    // Stops the program for a non-finite speed. Negative speeds play backwards.
    void set_speed(float speed);

    bool is_looped() const { return looped_; }
    void set_looped(bool looped) { looped_ = looped; }

    bool is_enabled() const { return enabled_; }
    void set_enabled(bool enabled) { enabled_ = enabled; }

    // A clip that is not looped and stands at the end it plays toward.
    bool has_ended() const;

    // Advances the time by dt * speed (not looped: stops at the slice's
    // ends) and evaluates the pose. A non-finite dt advances nothing.
    void tick(float dt);
    // Moves the time as `tick` does without evaluating the pose, for a clip
    // whose pose nobody reads this frame.
    void advance(float dt) {
        if (std::isfinite(dt)) set_time_position(time_position_ + dt * speed_);
    }
    // The pose of the current time from the enabled tracks.
    void evaluate_pose();
    const AnimationPose& pose() const { return pose_; }

    void describe(Describer& d);
    // Reading refuses a slice with a non-finite end or start > end, a
    // non-finite speed or time.
    VisitResult visit(std::string_view name, FieldVisitor& v);

    // Equal data; the cached pose does not count.
    bool operator==(const AnimationClip& o) const;

private:
    // set_time_position for a time outside the slice (or not a number).
    void bring_into_slice(float time);

    std::string name_;
    std::vector<ClipTrack> tracks_;
    AnimationPose pose_;
    // Per track, kept from one evaluation to the next: four curve search
    // hints, then the place of its node in the pose.
    std::vector<std::uint32_t> track_hints_;

    // The tracks' keys packed in track and curve order, so that a tick's
    // samples read one array instead of chasing each curve's records; made
    // again whenever the tracks were open to change since it was made.
    struct SampledCurve {
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        // Every time gives `value` (see same_at_every_time).
        bool constant = false;
        float value = 0.0f;
    };
    struct SampledTrack {
        std::uint32_t first_curve = 0;
        // The curves fit the value kind.
        bool fits = false;
        // Every curve is constant: `value` is what sampling gives.
        bool constant = false;
        TrackValue value;
    };
    void refresh_sampling_copy();
    // Once a fill has given the pose its shape, the same tracks give it
    // again: each track's value goes straight to its place in the pose
    // (none for a track that adds nothing), until the tracks change.
    void find_value_places();
    std::vector<std::uint32_t> value_places_;
    // With the places found and no place given by two tracks, the tracks
    // whose values move with time; the others' values stay where the fill
    // left them, as nothing else writes the pose.
    std::vector<std::uint32_t> moving_tracks_;
    bool places_shared_ = true;
    std::uint64_t places_revision_ = ~std::uint64_t(0);
    std::uint64_t tracks_revision_ = 0;
    std::uint64_t sampled_revision_ = ~std::uint64_t(0);
    std::vector<curve_detail::SampledKey> sampled_keys_;
    std::vector<SampledCurve> sampled_curves_;
    std::vector<SampledTrack> sampled_tracks_;
    // Last, by the end of a pool's record: a tick that only moves the time
    // of a clip nobody reads touches one cache line of it.
    TimeSlice time_slice_;
    float time_position_ = 0.0f;
    float speed_ = 1.0f;
    bool looped_ = true;
    bool enabled_ = true;
};

namespace animation_detail {
// Same records (generations and payloads) and the same free stack.
template <class T>
bool pools_equal(const ObjectPool<T>& a, const ObjectPool<T>& b) {
    auto ra = a.records();
    auto rb = b.records();
    if (ra.size() != rb.size()) return false;
    for (std::size_t i = 0; i < ra.size(); ++i)
        if (ra[i].generation != rb[i].generation || ra[i].payload != rb[i].payload) return false;
    return std::equal(a.free_stack().begin(), a.free_stack().end(), b.free_stack().begin(), b.free_stack().end());
}
}  // namespace animation_detail

// The clips of an animation player, addressed by handle.
class AnimationContainer {
public:
    using Handle = PoolHandle<AnimationClip>;

    Handle add(AnimationClip clip) { return pool_.spawn(std::move(clip)); }
    std::optional<AnimationClip> remove(Handle h) { return pool_.try_free(h); }
    AnimationClip* try_get(Handle h) { return pool_.try_borrow(h); }
    const AnimationClip* try_get(Handle h) const { return pool_.try_borrow(h); }
    // Stops the program for a handle that names no clip.
    AnimationClip& get(Handle h) { return pool_.borrow(h); }
    const AnimationClip& get(Handle h) const { return pool_.borrow(h); }
    bool is_valid(Handle h) const { return pool_.is_valid_handle(h); }
    std::uint32_t alive_count() const { return pool_.alive_count(); }

    // Live clips in pool order, with their handles.
    auto pairs() { return pool_.pairs(); }
    auto pairs() const { return pool_.pairs(); }
    ObjectPool<AnimationClip>& pool() { return pool_; }
    const ObjectPool<AnimationClip>& pool() const { return pool_; }

    // The pool form.
    VisitResult visit(std::string_view name, FieldVisitor& v) { return visit_field(v, name, pool_); }

    bool operator==(const AnimationContainer& o) const { return animation_detail::pools_equal(pool_, o.pool_); }

private:
    ObjectPool<AnimationClip> pool_;
};

// Walks reach every live clip, so node handles in tracks can be remapped
// (an instantiated model's clips must name the instance's nodes).
template <>
struct FieldWalk<AnimationContainer> {
    static void walk(AnimationContainer& c, FieldWalker& w) {
        if (!w.descend(typeid(AnimationContainer))) return;
        for (auto [h, clip] : c.pairs()) FieldWalk<AnimationClip>::walk(clip, w);
    }
    static void inherit(AnimationContainer&, const AnimationContainer&, const InheritContext&) {}
};

}  // namespace quarn
