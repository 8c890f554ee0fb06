#include "foundation/animation/clip.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>

#include "foundation/log/fatal.hpp"

namespace quarn {
namespace {

// How many tracks ahead of the one sampled the curve records, then their
// keys, are fetched.
constexpr std::size_t HEADS_AHEAD = 4;
constexpr std::size_t KEYS_AHEAD = 2;

bool valid_slice(const TimeSlice& s) { return std::isfinite(s.start) && std::isfinite(s.end) && s.start <= s.end; }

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
    set_time_position(time_position_);
}

void AnimationClip::set_time_position(float time) {
    if (std::isnan(time)) return;
    const TimeSlice& s = time_slice_;
    if (s.contains(time)) {
        time_position_ = time;
        return;
    }
    if (!looped_) {
        time_position_ = std::clamp(time, s.start, s.end);
        return;
    }
    const float length = s.length();
    if (!(length > 0.0f)) {
        time_position_ = s.start;
        return;
    }
    if (std::isinf(time)) return;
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
    return speed_ >= 0.0f ? time_position_ >= time_slice_.end : time_position_ <= time_slice_.start;
}

void AnimationClip::tick(float dt) {
    advance(dt);
    evaluate_pose();
}

void AnimationClip::advance(float dt) {
    if (std::isfinite(dt)) set_time_position(time_position_ + dt * speed_);
}

void AnimationClip::evaluate_pose() {
    // Refilled in place: the same tracks give the same nodes every tick.
    pose_.begin_refill();
    track_hints_.resize(tracks_.size() * 5);
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        // The curves and keys of a clip lie apart on the heap and are cold
        // when a tick samples them; asking for the ones a few tracks ahead
        // overlaps the waits.
        if (i + HEADS_AHEAD < tracks_.size()) {
            const std::vector<KeyCurve>& curves = tracks_[i + HEADS_AHEAD].curves;
            const char* at = reinterpret_cast<const char*>(curves.data());
            const char* end = reinterpret_cast<const char*>(curves.data() + curves.size());
            for (; at < end; at += 64) __builtin_prefetch(at);
        }
        if (i + KEYS_AHEAD < tracks_.size())
            for (const KeyCurve& curve : tracks_[i + KEYS_AHEAD].curves) __builtin_prefetch(curve.keys().data());
        const ClipTrack& track = tracks_[i];
        if (!track.enabled) continue;
        std::uint32_t* hints = track_hints_.data() + i * 5;
        if (auto value = track.fetch(time_position_, std::span<std::uint32_t>(hints, 4)))
            pose_.refill(track.target, track.property, *value, hints[4]);
    }
    pose_.end_refill();
}

void AnimationClip::describe(Describer& d) {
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
