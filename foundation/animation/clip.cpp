/*
 * Moves a clip's time within its slice and turns its tracks into a pose. An evaluation first
 * repacks the keys into flat arrays if the tracks may have changed, then samples them at the
 * current time. The first one after a change fills the pose by node and property and looks up
 * where each value landed; later ones write straight to those places. Both caches are current only
 * while their revision equals `tracks_revision_`, so code that opens the tracks to change must
 * raise that counter.
 */
#include "foundation/animation/clip.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

#include "foundation/log/fatal.hpp"

namespace quarn {
namespace {

// How many tracks ahead of the one sampled its keys are fetched.
constexpr std::size_t KEYS_AHEAD = 4;
// Marks a track that gives the pose no value, because it is disabled or its curves do not fit its
// value kind.
constexpr std::uint32_t NO_PLACE = ~std::uint32_t(0);

// Equal ends pass, so a slice of length 0 is valid and the wrapping code has to cope with it.
bool valid_slice(const TimeSlice& s) { return std::isfinite(s.start) && std::isfinite(s.end) && s.start <= s.end; }

// Whether sampling the curve gives the same bits at every time the clip can
// stand at, and which. Between two keys of one value a constant or linear
// segment gives that value back (the time lies inside the segment, so the
// step is 0), except for -0, which adding 0 turns into +0; cubic segments
// round, and far or non-finite locations can overflow the step.
std::optional<float> same_at_every_time(const std::vector<CurveKeyframe>& keys) {
    if (keys.empty()) return 0.0f;
    // Holds for any value, even -0 or NaN: a lone key's value is returned without arithmetic.
    if (keys.size() == 1) return keys[0].value;
    const float v = keys[0].value;
    // An infinite value would give inf - inf, a NaN, inside a linear segment but stay infinite
    // outside it.
    if (!std::isfinite(v) || (std::signbit(v) && v == 0.0f)) return std::nullopt;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const CurveKeyframe& k = keys[i];
        // Compared by bits because == takes +0 and -0 for the same value.
        if (std::bit_cast<std::uint32_t>(k.value) != std::bit_cast<std::uint32_t>(v)) return std::nullopt;
        // Written negated so that a NaN location fails too. Two locations within the bound are at
        // most 2e37 apart, which a float still holds.
        if (!(std::abs(k.location) <= 1e37f)) return std::nullopt;
        // The last key starts no segment, so its kind does not matter: a linear key of 2 followed
        // by a final cubic key of 2 is still constant.
        if (i + 1 < keys.size() && k.kind.type == CurveKeyKind::Type::Cubic) return std::nullopt;
    }
    return v;
}

FieldVisitError malformed(std::string text) { return FieldVisitError(FieldVisitErrorKind::Malformed, std::move(text)); }

}  // namespace

float AnimationClip::tracks_length() const {
    float end = 0.0f;
    for (const ClipTrack& t : tracks_) end = std::max(end, t.length());
    return end;
}

void AnimationClip::set_time_slice(TimeSlice slice) {
    if (!valid_slice(slice)) {
        invariant_failed("AnimationClip::set_time_slice: start must not exceed end and both must be finite, got [{}, {}]",
                         slice.start, slice.end);
    }
    time_slice_ = slice;
    // Brings the current time into the new slice. At time 5 with the new slice [2, 4], a looped
    // clip goes to 3 and one that is not looped to 4.
    set_time_position(time_position_);
}

void AnimationClip::bring_into_slice(float time) {
    if (std::isnan(time)) return;
    const TimeSlice& s = time_slice_;
    if (!looped_) {
        time_position_ = std::clamp(time, s.start, s.end);
        return;
    }
    const float length = s.length();
    // Must come before the `fmod` below, which gives NaN for a length of 0.
    if (!(length > 0.0f)) {
        time_position_ = s.start;
        return;
    }
    if (std::isinf(time)) return;
    // `fmod` keeps the sign of its first argument, hence the correction below. In the slice [1,
    // 3], time 3.5 gives 0.5 and lands on 1.5; time 0.5 gives -0.5, then 1.5, and lands on 2.5.
    float r = std::fmod(time - s.start, length);
    if (r < 0.0f) r += length;
    // Rounding can land exactly on the length.
    if (!(r < length)) r = 0.0f;
    time_position_ = s.start + r;
}

void AnimationClip::set_speed(float speed) {
    if (!std::isfinite(speed)) invariant_failed("AnimationClip::set_speed: must be finite, got {}", speed);
    speed_ = speed;
}

bool AnimationClip::has_ended() const {
    if (looped_) return false;
    // Speed 0 counts as forward, so a stopped clip has ended only if it stands at the slice's end.
    return speed_ >= 0.0f ? time_position_ >= time_slice_.end : time_position_ <= time_slice_.start;
}

void AnimationClip::tick(float dt) {
    // The time moves first, so that the pose belongs to the new time.
    advance(dt);
    evaluate_pose();
}

void AnimationClip::refresh_sampling_copy() {
    sampled_keys_.clear();
    sampled_curves_.clear();
    sampled_tracks_.clear();
    sampled_tracks_.reserve(tracks_.size());
    for (const ClipTrack& track : tracks_) {
        SampledTrack sampled;
        // Tracks and curves refer to the packed arrays by index, which stays right while the
        // arrays grow. Tracks of three and four curves get first curves 0 and 3.
        sampled.first_curve = std::uint32_t(sampled_curves_.size());
        // Sampling reads one curve per component, so a track with another number of curves must
        // never be sampled; `evaluate_pose` and `find_value_places` both skip it.
        sampled.fits = track.curves.size() == component_count(track.value_kind);
        sampled.constant = sampled.fits;
        for (const KeyCurve& curve : track.curves) {
            SampledCurve c{std::uint32_t(sampled_keys_.size()), std::uint32_t(curve.keys().size())};
            if (const std::optional<float> v = same_at_every_time(curve.keys())) {
                c.constant = true;
                c.value = *v;
            }
            // One varying curve makes the whole track varying, though its constant curves still
            // skip the key search.
            sampled.constant = sampled.constant && c.constant;
            sampled_curves_.push_back(c);
            for (const CurveKeyframe& k : curve.keys()) sampled_keys_.push_back({k.location, k.value, k.kind});
        }
        // Worked out here as a sample would, so it has a sample's bits.
        if (sampled.constant)
            sampled.value = track_detail::make_value(
                track.value_kind, [&](std::size_t k) { return sampled_curves_[sampled.first_curve + k].value; });
        sampled_tracks_.push_back(std::move(sampled));
    }
    sampled_revision_ = tracks_revision_;
}

void AnimationClip::find_value_places() {
    value_places_.assign(tracks_.size(), NO_PLACE);
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        const ClipTrack& track = tracks_[i];
        // Must stay the same test as in `evaluate_pose`: a track skipped here but written there
        // would use NO_PLACE as a place.
        if (!track.enabled || !sampled_tracks_[i].fits) continue;
        const std::optional<std::uint32_t> place = pose_.value_place(track.target, track.property);
        // A fill leaves every value it gave in the pose; without one the
        // next evaluation fills again.
        if (!place) return;
        value_places_[i] = *place;
    }
    // Reached only when each contributing track has its place. After the early return above the
    // revision stays old, so the next evaluation fills again.
    places_revision_ = tracks_revision_;
    moving_tracks_.clear();
    std::vector<std::uint32_t> taken;
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        if (value_places_[i] == NO_PLACE) continue;
        taken.push_back(value_places_[i]);
        if (!sampled_tracks_[i].constant) moving_tracks_.push_back(std::uint32_t(i));
    }
    // Sorting brings equal places together: 4, 1, 4 becomes 1, 4, 4. With a shared place, leaving
    // out constant tracks could let the other track's value stand, so `evaluate_pose` then writes
    // all contributing tracks in order.
    std::sort(taken.begin(), taken.end());
    places_shared_ = std::adjacent_find(taken.begin(), taken.end()) != taken.end();
}

void AnimationClip::evaluate_pose() {
    if (sampled_revision_ != tracks_revision_ || sampled_tracks_.size() != tracks_.size()) refresh_sampling_copy();
    // Refilled in place: the same tracks give the same nodes every tick, so
    // after one fill the values go to the places it left them.
    const bool placed = places_revision_ == tracks_revision_ && value_places_.size() == tracks_.size();
    // Five entries per track: four curve hints, then the one handed to `refill`. Old curve hints
    // may stay after an edit, since `fetch_hinted` checks a hint before using it.
    track_hints_.resize(tracks_.size() * 5);
    const curve_detail::SampledKey* keys = sampled_keys_.data();
    // The keys of a track sampled soon are asked for now, where its last
    // samples were, to overlap the waits for them.
    auto prefetch = [&](std::size_t ahead) {
        const std::size_t count = component_count(tracks_[ahead].value_kind);
        const std::uint32_t* hints = track_hints_.data() + ahead * 5;
        for (std::size_t k = 0; k < count; ++k) {
            const SampledCurve& c = sampled_curves_[sampled_tracks_[ahead].first_curve + k];
            // A hint equals the count when the time is past the last key, and may be larger after
            // keys were removed, so it is held to the last key. The count is tested first because
            // 0 - 1 would wrap.
            if (c.count > 0) __builtin_prefetch(keys + c.first + std::min(hints[k], c.count - 1));
        }
    };
    auto sample = [&](std::size_t i) {
        const SampledTrack& sampled = sampled_tracks_[i];
        std::uint32_t* hints = track_hints_.data() + i * 5;
        return track_detail::make_value(tracks_[i].value_kind, [&](std::size_t k) {
            const SampledCurve& c = sampled_curves_[sampled.first_curve + k];
            if (c.constant) return c.value;
            return curve_detail::fetch_hinted(keys + c.first, c.count, time_position_, hints[k]);
        });
    };
    if (placed && !places_shared_) {
        const std::size_t n = moving_tracks_.size();
        for (std::size_t m = 0; m < n; ++m) {
            // Adding on the left avoids the unsigned wrap of `n - KEYS_AHEAD` for short lists.
            // With six moving tracks, the first two rounds prefetch the last two.
            if (m + KEYS_AHEAD < n) prefetch(moving_tracks_[m + KEYS_AHEAD]);
            const std::uint32_t i = moving_tracks_[m];
            pose_.set_value(value_places_[i], sample(i));
        }
        return;
    }
    if (!placed) pose_.begin_refill();
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        // `fits` is tested first because prefetching reads one curve per component.
        if (i + KEYS_AHEAD < tracks_.size() && sampled_tracks_[i + KEYS_AHEAD].fits &&
            !sampled_tracks_[i + KEYS_AHEAD].constant)
            prefetch(i + KEYS_AHEAD);
        const ClipTrack& track = tracks_[i];
        const SampledTrack& sampled = sampled_tracks_[i];
        if (!track.enabled || !sampled.fits) continue;
        const TrackValue value = sampled.constant ? sampled.value : sample(i);
        if (placed) pose_.set_value(value_places_[i], value);
        else pose_.refill(track.target, track.property, value, track_hints_[i * 5 + 4]);
    }
    if (placed) return;
    pose_.end_refill();
    find_value_places();
}

void AnimationClip::describe(Describer& d) {
    // Reflection, walks and readers reach the tracks through here.
    ++tracks_revision_;
    // The counter rises even when the caller only reads, as `tracks_` is handed out open to
    // change; the next evaluation then repacks the keys and refills the pose.
    d.type("AnimationClip");
    d.field("name", name_);
    d.field("tracks", tracks_);
    d.field("time_slice", time_slice_, meta::Setter{[this](TimeSlice s) { set_time_slice(s); }});
    d.field("time_position", time_position_, meta::Setter{[this](float t) { set_time_position(t); }});
    d.field("speed", speed_, meta::Setter{[this](float s) { set_speed(s); }});
    d.field("looped", looped_);
    d.field("enabled", enabled_);
}

VisitResult AnimationClip::visit(std::string_view name, FieldVisitor& v) {
    QUARN_VISIT_TRY(visit_described(*this, name, v));
    if (!v.is_reading()) return {};
    // Bad data comes back as an error here, where `set_time_slice` would stop the program. The
    // slice is checked before the time is brought into it below.
    if (!valid_slice(time_slice_)) {
        return std::unexpected(malformed(fmt::format("Animation `{}` has the time slice [{}, {}]; start must not exceed end",
                                                     name_, time_slice_.start, time_slice_.end)));
    }
    if (!std::isfinite(speed_) || !std::isfinite(time_position_)) {
        return std::unexpected(malformed(fmt::format("Animation `{}` has a non-finite speed ({}) or time ({})", name_,
                                                     speed_, time_position_)));
    }
    set_time_position(time_position_);
    return {};
}

bool AnimationClip::operator==(const AnimationClip& o) const {
    return name_ == o.name_ && tracks_ == o.tracks_ && time_slice_ == o.time_slice_ && time_position_ == o.time_position_ &&
           speed_ == o.speed_ && looped_ == o.looped_ && enabled_ == o.enabled_;
}

}  // namespace quarn
