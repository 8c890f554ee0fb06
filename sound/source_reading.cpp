// Reading one block of frames from a source's buffer: linear interpolation
// at the source's speed, across streaming block boundaries, with looping and
// the end of the sound.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "sound/source.hpp"

namespace quarn_sound {

namespace {

// The current samples as stereo frames. Mono frames repeat their sample;
// sounds of more channels give their first two.
class FrameView {
public:
    FrameView(const std::vector<float>& samples, std::size_t channels)
        : samples_(samples), channels_(channels), count_(channels == 0 ? 0 : std::int64_t(samples.size() / channels)) {}

    std::int64_t count() const { return count_; }
    std::size_t channels() const { return channels_; }
    const float* data() const { return samples_.data(); }
    StereoFrame at(std::int64_t k) const {
        const std::size_t base = std::size_t(k) * channels_;
        if (channels_ == 1) return {samples_[base], samples_[base]};
        return {samples_[base], samples_[base + 1]};
    }
    // Frame 0, or silence when there is none.
    StereoFrame first() const { return count_ > 0 ? at(0) : StereoFrame{0.0f, 0.0f}; }
    StereoFrame last() const { return count_ > 0 ? at(count_ - 1) : StereoFrame{0.0f, 0.0f}; }

private:
    const std::vector<float>& samples_;
    std::size_t channels_;
    std::int64_t count_;
};

StereoFrame mix(StereoFrame a, StereoFrame b, float w) {
    return {a.first * (1.0f - w) + b.first * w, a.second * (1.0f - w) + b.second * w};
}

// Whole frames of a position, saturating instead of overflowing.
std::int64_t whole_frames(double position) {
    if (!(position > 0.0)) return 0;
    if (position >= 9.0e15) return std::int64_t(9.0e15);
    return std::int64_t(position);
}

// Frames from position i + t on, t advancing by `delta`, until `out` holds
// `frame_count` or no next frame remains to interpolate towards. t stays at
// or above 0, where whole_frames(t) is floor(t).
template <bool Mono>
void interpolate_frames(const FrameView& frames, std::int64_t i, float& t, float delta,
                        std::vector<StereoFrame>& out, std::size_t frame_count) {
    const float* samples = frames.data();
    const std::size_t stride = frames.channels();
    const std::int64_t count = frames.count();
    // Written in place and trimmed after: a push per frame keeps the loop
    // storing the vector's end.
    std::size_t made = out.size();
    out.resize(frame_count);
    StereoFrame* o = out.data();
    for (; made < frame_count; ++made) {
        const std::int64_t k = whole_frames(double(t));
        const std::int64_t j = i + k;
        if (j >= count - 1) break;
        const float w = t - float(k);
        const float* a = samples + std::size_t(j) * stride;
        const float* b = a + stride;
        if constexpr (Mono) o[made] = mix({a[0], a[0]}, {b[0], b[0]}, w);
        else o[made] = mix({a[0], a[1]}, {b[0], b[1]}, w);
        t += delta;
    }
    out.resize(made);
}

void interpolate(const FrameView& frames, std::int64_t i, float& t, float delta, std::vector<StereoFrame>& out,
                 std::size_t frame_count) {
    if (frames.channels() == 1) interpolate_frames<true>(frames, i, t, delta, out, frame_count);
    else interpolate_frames<false>(frames, i, t, delta, out, frame_count);
}

}  // namespace

void SoundSource::read_frames(std::size_t frame_count) {
    frame_samples.clear();
    if (frame_samples.capacity() < frame_count) frame_samples.reserve(frame_count);
    const double step = pitch * resampling_multiplier;

    std::optional<quarn::ResourceDataRef<SoundBuffer>> data;
    if (buffer_.handle) data.emplace(buffer_.handle->data());
    const bool readable = data && *data && !(*data)->generic().samples.empty() && std::isfinite(step) && step >= 0.0;

    // A pass that yields nothing right after a wrap to the start (a loop
    // shorter than one step) would repeat forever under the context lock.
    bool after_wrap = false;
    while (readable && frame_samples.size() < frame_count) {
        SoundBuffer& buffer = **data;
        GenericBuffer& generic = buffer.generic();
        const FrameView frames(generic.samples, generic.channel_count);
        const std::size_t before = frame_samples.size();
        auto wanted = [&] { return frame_count - frame_samples.size(); };

        if (step == 1.0) {
            if (buf_read_pos < 0.0) {
                frame_samples.push_back(prev_buffer_sample);
                buf_read_pos = 0.0;
            }
            const std::int64_t i = whole_frames(buf_read_pos);
            const std::int64_t n = std::clamp<std::int64_t>(frames.count() - i, 0, std::int64_t(wanted()));
            const std::size_t at = frame_samples.size();
            frame_samples.resize(at + std::size_t(n));
            for (std::int64_t k = 0; k < n; ++k) frame_samples[at + std::size_t(k)] = frames.at(i + k);
            buf_read_pos += double(n);
            playback_pos += double(n);
        } else {
            while (buf_read_pos < 0.0 && wanted() > 0) {
                const double f = buf_read_pos - std::floor(buf_read_pos);
                frame_samples.push_back(mix(prev_buffer_sample, frames.first(), float(f)));
                buf_read_pos += step;
                playback_pos += step;
            }
            const std::int64_t i = whole_frames(buf_read_pos);
            float t = float(buf_read_pos - double(i));
            const float t0 = t;
            const float delta = float(step);
            interpolate(frames, i, t, delta, frame_samples, frame_count);
            const double consumed = double(t - t0);
            buf_read_pos += consumed;
            playback_pos += consumed;
        }
        if (frame_samples.size() == frame_count) break;
        if (frame_samples.size() == before && after_wrap) break;
        after_wrap = false;

        // The current samples are used up.
        StreamingBuffer* streaming = buffer.streaming();
        if (!streaming) {
            buf_read_pos = 0.0;
            playback_pos = 0.0;
            if (!looping) {
                status = source::Status::Stopped;
                break;
            }
            after_wrap = true;
            continue;
        }
        if (streaming->block_is_full()) {
            prev_buffer_sample = frames.last();
            const double old_frames = double(frames.count());
            streaming->read_next_block();
            buf_read_pos -= old_frames;
            continue;
        }
        // The stream has ended: back to its first block.
        (void)streaming->streaming_source.rewind();
        prev_buffer_sample = frames.last();
        streaming->read_next_block();
        buf_read_pos = 0.0;
        playback_pos = 0.0;
        if (!looping) {
            status = source::Status::Stopped;
            break;
        }
        after_wrap = true;
    }
    frame_samples.resize(frame_count, StereoFrame{0.0f, 0.0f});
}

}  // namespace quarn_sound
