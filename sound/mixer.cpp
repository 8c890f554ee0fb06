// One block of the sound engine: every context's playing sources read,
// low-passed, attenuated and panned (or spatialised with HRTF), mixed into
// their bus and sent to "Reverb", then the bus graph into the output.
#include "sound/mixer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>
#include <string>

#include <glm/geometric.hpp>

#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "sound/dsp/flush_denormals.hpp"
#include "sound/sound_engine.hpp"

namespace quarn_sound {

namespace {

constexpr float kEpsilon = 1.1920929e-7f;
constexpr std::string_view LOG_MIXER = "quarn_sound::mixer";

struct StereoGains {
    float left;
    float right;
};

// The listener-frame vector from the source to the listener.
glm::vec3 source_to_listener(const Listener& listener, const SoundSource& source) {
    return listener.basis * (listener.position - source.position);
}

// Distance gain blended by the source's spatial blend.
float blended_distance_gain(DistanceModel model, const Listener& listener, const SoundSource& source) {
    const float g = distance_gain(model, source, glm::distance(source.position, listener.position));
    return 1.0f + source.spatial_blend * (g - 1.0f);
}

// Linear pan law, +1 all left: pan toward the ear the source is on.
StereoGains panned(const Listener& listener, const SoundSource& source, float g) {
    const glm::vec3 v = source_to_listener(listener, source);
    const float length = glm::length(v);
    const float estimate = length <= kEpsilon ? 0.0f : v.x / length;
    const float pan = source.panning + source.spatial_blend * (estimate - source.panning);
    return {g * (1.0f + pan), g * (1.0f - pan)};
}

// Adds the source frames at the gains into the bus, moving linearly from
// the stage's last gains over the block.
void mix_with_ramp(StereoGains gains, std::optional<float>& last_left, std::optional<float>& last_right,
                   std::span<const StereoFrame> source, std::span<StereoFrame> bus) {
    const float from_l = last_left.value_or(gains.left);
    const float from_r = last_right.value_or(gains.right);
    const std::size_t m = std::min(source.size(), bus.size());
    if (from_l == gains.left && from_r == gains.right) {
        for (std::size_t i = 0; i < m; ++i) {
            bus[i].first += source[i].first * gains.left;
            bus[i].second += source[i].second * gains.right;
        }
    } else {
        const float dt = 1.0f / float(bus.size());
        float t = 0.0f;
        for (std::size_t i = 0; i < m; ++i) {
            bus[i].first += source[i].first * (from_l + (gains.left - from_l) * t);
            bus[i].second += source[i].second * (from_r + (gains.right - from_r) * t);
            t += dt;
        }
    }
    last_left = gains.left;
    last_right = gains.right;
}

void low_pass(SoundSource& s) {
    const float c = s.lowpass_cutoff_hz;
    if (!std::isfinite(c) || c >= 22050.0f) return;
    if (c != s.lpf_tuned_cutoff_hz) {
        const float w0 = c / 44100.0f * 6.2831855f;
        const float alpha = std::sin(w0) / 1.4142f;
        const float cw = std::cos(w0);
        const float a0 = 1.0f + alpha;
        Biquad k;
        k.b0 = k.b2 = (1.0f - cw) / 2.0f / a0;
        k.b1 = (1.0f - cw) / a0;
        k.a1 = -2.0f * cw / a0;
        k.a2 = (1.0f - alpha) / a0;
        s.lpf_l.set_coefficients(k);
        s.lpf_r.set_coefficients(k);
        s.lpf_tuned_cutoff_hz = c;
    }
    for (StereoFrame& f : s.frame_samples) f = {s.lpf_l.feed(f.first), s.lpf_r.feed(f.second)};
}

void render_default(const context::State& ctx, SoundSource& s, std::vector<StereoFrame>& bus) {
    const float g = blended_distance_gain(ctx.distance_model, ctx.listener, s) * s.gain;
    mix_with_ramp(panned(ctx.listener, s, g), s.last_left_gain, s.last_right_gain, s.frame_samples, bus);
}

void render_hrtf(context::State& ctx, HrtfRenderer& renderer, SoundSource& s, std::vector<StereoFrame>& bus) {
    if (!renderer.processor && renderer.hrir_resource) {
        if (auto data = renderer.hrir_resource->data()) {
            if (!data->sphere) quarn::invariant_failed("HRIR resource loaded without sphere data");
            renderer.processor.emplace(*data->sphere, kHrtfStepFrames, kHrtfSteps);
        }
    }
    // The part the spatial blend keeps plain, on the source's own panning.
    const float g2 = (1.0f - s.spatial_blend) * s.gain;
    mix_with_ramp({g2 * (1.0f + s.panning), g2 * (1.0f - s.panning)}, s.last_left_gain, s.last_right_gain,
                  s.frame_samples, bus);

    const float distance = glm::distance(s.position, ctx.listener.position);
    const float gain = s.spatial_blend * s.gain * distance_gain(ctx.distance_model, s, distance);
    // The sphere is sampled where the source is seen from, +x on the right
    // ear's side: the opposite of source-to-listener.
    const glm::vec3 v = source_to_listener(ctx.listener, s);
    const float length = glm::length(v);
    const glm::vec3 direction = length <= kEpsilon ? glm::vec3(0.0f, 0.0f, 1.0f) : -v / length;
    if (renderer.processor) {
        const hrtf::HrtfBlockMotion motion{s.prev_sampling_vector, direction, s.prev_distance_gain.value_or(gain), gain};
        renderer.processor->process(s.frame_samples, motion, s.prev_left_samples, bus);
    }
    s.prev_sampling_vector = direction;
    s.prev_distance_gain = gain;
}

void silence(SoundSource& source, const Listener& listener, std::string_view stage);

// Where the source stands relative to the listener must be a number before
// anything is mixed from it.
bool spatial_inputs_finite(const Listener& listener, const SoundSource& s) {
    const float d = glm::distance(s.position, listener.position);
    return std::isfinite(d) && std::isfinite(s.gain) && std::isfinite(s.spatial_blend) && std::isfinite(s.panning);
}

void render_source(context::State& ctx, SoundSource& s, std::size_t frames) {
    std::vector<StereoFrame>* bus = ctx.bus_graph.input_of(s.bus);
    // A source with no bus is not read and sends nothing.
    if (!bus) return;
    if (!spatial_inputs_finite(ctx.listener, s)) {
        silence(s, ctx.listener, "spatial");
        return;
    }
    s.read_frames(frames);
    low_pass(s);
    if (auto* hrtf = std::get_if<HrtfRenderer>(&ctx.renderer)) render_hrtf(ctx, *hrtf, s, *bus);
    else render_default(ctx, s, *bus);
    if (!check_bus_accumulation(s, ctx.listener, *bus, "primary")) return;

    std::vector<StereoFrame>* reverb = ctx.bus_graph.input_of("Reverb");
    if (!reverb) return;
    if (s.reverb_send > 0.0f) {
        const float g = s.reverb_send * blended_distance_gain(ctx.distance_model, ctx.listener, s) * s.gain;
        mix_with_ramp(panned(ctx.listener, s, g), s.last_aux_left_gain, s.last_aux_right_gain, s.frame_samples,
                      *reverb);
    }
    check_bus_accumulation(s, ctx.listener, *reverb, "reverb-aux");
}

void remove_finished_one_shots(quarn::ObjectPool<SoundSource>& sources) {
    for (std::uint32_t i = 0; i < sources.record_count(); ++i) {
        const auto h = sources.handle_from_index(i);
        const SoundSource* s = sources.try_borrow(h);
        if (s && s->play_once && s->status == source::Status::Stopped) sources.free(h);
    }
}

std::string vec_text(const glm::vec3& v) {
    return fmt::format("[{}, {}, {}]", sample_text(v.x), sample_text(v.y), sample_text(v.z));
}

}  // namespace

float distance_gain(DistanceModel model, const SoundSource& source, float distance) {
    const float r = source.radius > 1e-6f ? source.radius : 1e-6f;
    const float far = source.max_distance > r ? source.max_distance : r;
    const float dc = std::min(std::max(distance, r), far);
    switch (model) {
        case DistanceModel::None: return 1.0f;
        case DistanceModel::InverseDistance: return r / (r + source.rolloff_factor * (dc - r));
        case DistanceModel::LinearDistance:
            if (!(far > r)) return 1.0f;
            return std::clamp(1.0f - source.rolloff_factor * (dc - r) / (far - r), 0.0f, 1.0f);
        case DistanceModel::ExponentDistance: return std::pow(dc / r, -source.rolloff_factor);
    }
    return 1.0f;
}

namespace {

// Runs after every source, so a branch-free scan that vectorises; the
// frame to report is looked for only when it fails.
bool all_finite(std::span<const StereoFrame> bus) {
    constexpr float kMax = std::numeric_limits<float>::max();
    unsigned bad = 0;
    for (const StereoFrame& f : bus) bad |= unsigned(!(std::abs(f.first) <= kMax)) | unsigned(!(std::abs(f.second) <= kMax));
    return bad == 0;
}

}  // namespace

namespace {

// Names already reported: a source the owner starts again is silenced
// again without another line.
bool first_report(const std::string& name) {
    static std::mutex mutex;
    static std::set<std::string> reported;
    std::lock_guard lock(mutex);
    return reported.insert(name).second;
}

void silence(SoundSource& source, const Listener& listener, std::string_view stage) {
    source.status = source::Status::Stopped;
    if (!first_report(source.name)) return;
    const auto& buffer = source.buffer();
    const std::string kind = buffer ? fmt::format("Some({})", buffer->kind().is_embedded() ? "Embedded" : "External")
                                    : std::string("None");
    quarn::log::warn(LOG_MIXER,
                     "Silenced sound source '{}': non-finite output on stage {} — source_pos={} listener_pos={} "
                     "spatial_blend={} pitch={} radius={} gain={} buffer={}",
                     source.name, stage, vec_text(source.position), vec_text(listener.position),
                     sample_text(source.spatial_blend), source.pitch, sample_text(source.radius),
                     sample_text(source.gain), kind);
}

}  // namespace

bool check_bus_accumulation(SoundSource& source, const Listener& listener, std::span<StereoFrame> bus,
                            std::string_view stage) {
    if (all_finite(bus)) return true;
    for (StereoFrame& f : bus)
        if (!std::isfinite(f.first) || !std::isfinite(f.second)) f = StereoFrame{0.0f, 0.0f};
    silence(source, listener, stage);
    return false;
}

void context::State::render(std::span<StereoFrame> output) {
    const auto start = std::chrono::steady_clock::now();
    const FlushDenormals flush;
    if (unheard) {
        advance(output.size());
    } else if (!paused) {
        remove_finished_one_shots(sources);
        bus_graph.prepare_buffers(output.size());
        for (SoundSource& s : sources)
            if (s.status == source::Status::Playing) render_source(*this, s, output.size());
        bus_graph.render_into(output);
    }
    render_duration = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
}

void context::State::advance(std::size_t frames) {
    if (paused) return;
    remove_finished_one_shots(sources);
    for (SoundSource& s : sources) {
        if (s.status != source::Status::Playing) continue;
        // The same gates as a render: no bus reads nothing, and the
        // silencing that a render would do on the same frames.
        if (!bus_graph.input_of(s.bus)) continue;
        if (!spatial_inputs_finite(listener, s)) {
            silence(s, listener, "spatial");
            continue;
        }
        s.read_frames(frames);
        if (!all_finite(s.frame_samples)) silence(s, listener, "primary");
    }
}

void engine::State::render(std::span<StereoFrame> output) {
    std::fill(output.begin(), output.end(), StereoFrame{0.0f, 0.0f});
    for (const SoundContext& context : contexts) context.state()->render(output);
}

}  // namespace quarn_sound
