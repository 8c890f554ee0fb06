/*
 * Keeps one audio source in the context's sound state in step with a scene node. sync_native
 * creates the source when the handle native_ is empty, sends changed values while it is set, and
 * removes the source when the node is disabled or filtered out. Data also flows back: update
 * copies the source's status and position into the node silently, so playback progress is not sent
 * out again as an edit. Moves take a separate path, on_global_transform_changed, because the
 * ordinary push does not send the position.
 */
#include "engine/scene/sound/sound.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/graph/sound_context.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"

namespace quarn::sound {

namespace {

// A negative or non-finite time counts as 0; a time past any sound's end is
// held at a value that still fits the duration type.
std::chrono::nanoseconds as_duration(float seconds) {
    // Infinity ends up here as well, so it gives 0 and not the upper limit below.
    if (!std::isfinite(seconds) || seconds <= 0.0f) return std::chrono::nanoseconds{0};
    // 1e9 seconds are 1e18 ns, which fits below the 64-bit maximum of about 9.2e18. Without the
    // cap, casting a larger double to the integer would be undefined.
    constexpr double LIMIT_S = 1.0e9;
    // The product is taken in double, since a float keeps only about seven digits: 1.5 s gives
    // 1500000000 ns.
    return std::chrono::nanoseconds(std::int64_t(std::min(double(seconds), LIMIT_S) * 1.0e9));
}

// Used on both sending paths, because SoundBuilder stores its cutoff without going through the
// setter: -200 goes out as 0.
float cutoff_sent(float hz) { return std::max(hz, 0.0f); }

std::string_view state_name(LoadStateKind kind) {
    switch (kind) {
        case LoadStateKind::Unloaded: return "Unloaded";
        case LoadStateKind::Pending: return "Pending";
        case LoadStateKind::LoadError: return "LoadError";
        case LoadStateKind::Ok: return "Ok";
    }
    // Reached only by a value outside the enum; each named state returns above.
    return "Unloaded";
}

void log_failure(const quarn_sound::SoundError& e) {
    EngineLog::err(fmt::format("Operation failed! Reason: {}", e.to_string()));
}

}  // namespace

Uuid Sound::type_uuid() {
    static const Uuid id = Uuid::from_literal("28621735-8cd1-4fad-8faf-ecd24bf8aa99");
    return id;
}

NodeConstructor Sound::constructor() {
    return NodeConstructor{
        .variants = {{"Sound Source",
                      [] { return SoundBuilder(BaseBuilder().with_name("Sound Source")).build_node(); }}},
        .default_node = [] { return SoundBuilder(BaseBuilder()).build_node(); },
        .group = "Sound",
        .assembly_name = "quarn-impl",
    };
}

// Copies every property but the handle. Two nodes holding one handle would drive the same source,
// and removing either node would silence the other; with an empty handle the copy makes its own
// source at its next sync. The list is written by hand, so a new property must be added here or
// copies will get its default.
Sound::Sound(const Sound& other)
    : NodeImpl<Sound>(other),
      base(other.base),
      buffer_(other.buffer_),
      play_once_(other.play_once_),
      gain_(other.gain_),
      panning_(other.panning_),
      status_(other.status_),
      looping_(other.looping_),
      pitch_(other.pitch_),
      radius_(other.radius_),
      max_distance_(other.max_distance_),
      rolloff_factor_(other.rolloff_factor_),
      lowpass_cutoff_hz_(other.lowpass_cutoff_hz_),
      reverb_send_(other.reverb_send_),
      playback_time_(other.playback_time_),
      spatial_blend_(other.spatial_blend_),
      audio_bus_(other.audio_bus_),
      native_() {}

Sound& Sound::operator=(const Sound& other) {
    // The temporary goes through the copy constructor, so the other node's handle is not taken
    // over. The inner assignment has to pick the move overload; if it picked this one, it would
    // recurse without end.
    if (this != &other) *this = Sound(other);
    return *this;
}

float Sound::set_panning(float v) { return panning_.set(std::clamp(v, -1.0f, 1.0f)); }
// A negative pitch loses its sign and is not cut to zero: -1.5 is stored as 1.5.
double Sound::set_pitch(double v) { return pitch_.set(std::abs(v)); }
// The comparison is also false for NaN, so NaN is stored as 0 just like a negative cutoff.
float Sound::set_lowpass_cutoff_hz(float v) { return lowpass_cutoff_hz_.set(v > 0.0f ? v : 0.0f); }
float Sound::set_reverb_send(float v) { return reverb_send_.set(std::clamp(v, 0.0f, 1.0f)); }
float Sound::set_spatial_blend(float v) { return spatial_blend_.set(std::clamp(v, 0.0f, 1.0f)); }

// The setters send reflected edits through the same limits as direct calls: a panning of 3 is
// stored as 1. They capture this, so they must not be called after the node is destroyed or moved
// elsewhere.
void Sound::describe(Describer& d) {
    d.type(TYPE_NAME, meta::Doc{" Sound source"}, meta::Assembly{"quarn-impl"});
    d.field("base", base, meta::Key{"Base"});
    d.field("buffer", buffer_, meta::Setter{[this](std::optional<quarn_sound::SoundBufferResource> b) {
                set_buffer(std::move(b));
            }});
    d.field("play_once", play_once_, meta::Setter{[this](bool v) { set_play_once(v); }});
    d.field("gain", gain_, meta::Min{0.0}, meta::Step{0.05}, meta::Setter{[this](float v) { set_gain(v); }});
    d.field("panning", panning_, meta::Min{-1.0}, meta::Max{1.0}, meta::Step{0.05},
            meta::Setter{[this](float v) { set_panning(v); }});
    d.field("status", status_, meta::Setter{[this](Status v) { set_status(v); }});
    d.field("looping", looping_, meta::Setter{[this](bool v) { set_looping(v); }});
    d.field("pitch", pitch_, meta::Min{0.0}, meta::Step{0.05}, meta::Setter{[this](double v) { set_pitch(v); }});
    d.field("radius", radius_, meta::Min{0.0}, meta::Step{0.05}, meta::Setter{[this](float v) { set_radius(v); }});
    d.field("max_distance", max_distance_, meta::Min{0.0}, meta::Step{0.05},
            meta::Setter{[this](float v) { set_max_distance(v); }});
    d.field("rolloff_factor", rolloff_factor_, meta::Min{0.0}, meta::Step{0.05},
            meta::Setter{[this](float v) { set_rolloff_factor(v); }});
    d.field("lowpass_cutoff_hz", lowpass_cutoff_hz_, meta::Setter{[this](float v) { set_lowpass_cutoff_hz(v); }});
    d.field("reverb_send", reverb_send_, meta::Setter{[this](float v) { set_reverb_send(v); }});
    d.field("playback_time", playback_time_, meta::Min{0.0},
            meta::Setter{[this](float v) { set_playback_time(v); }});
    d.field("spatial_blend", spatial_blend_, meta::Setter{[this](float v) { set_spatial_blend(v); }});
    d.field("audio_bus", audio_bus_);
}

std::string Sound::debug_text(bool) const {
    // The bus name is printed with {:?}, quoted and escaped, so an empty name or stray spaces stay
    // visible.
    return fmt::format(
        "Sound {{ base: {}, buffer: {}, play_once: {}, gain: {}, panning: {}, status: {}, looping: {}, pitch: {}, "
        "radius: {}, max_distance: {}, rolloff_factor: {}, lowpass_cutoff_hz: {}, reverb_send: {}, playback_time: {}, "
        "spatial_blend: {}, audio_bus: {:?}, native: {} }}",
        base.debug_text(), buffer_->has_value() ? (*buffer_)->summary() : std::string("None"), *play_once_, *gain_,
        *panning_, quarn_sound::source::to_string(*status_), *looping_, *pitch_, *radius_, *max_distance_,
        *rolloff_factor_, *lowpass_cutoff_hz_, *reverb_send_, *playback_time_, *spatial_blend_, *audio_bus_,
        to_string(native_));
}

void Sound::on_removed_from_graph(Graph& graph) {
    graph.scene_sound_context().remove_sound(native_, base.name().view());
    // Emptying the handle lets a node that is put into a graph again start with a new source.
    native_ = SourceHandle();
}

void Sound::sync_native(PoolHandle<Node> self, NodeSyncContext& context) {
    // With no switches, or no only_nodes set, nothing is filtered. Otherwise a node missing from
    // the set is treated just like a disabled one.
    const bool filtered_out =
        context.switches && context.switches->only_nodes && !context.switches->only_nodes->contains(self);
    // The source is removed, not paused. When the node is enabled again, a new one starts from the
    // status and playback time that update last read back. This branch runs at every sync while
    // the node is off, so remove_sound is also called with an empty handle.
    if (!base.is_globally_enabled() || filtered_out) {
        context.sound_context.remove_sound(native_, base.name().view());
        native_ = SourceHandle();
        return;
    }
    // create_source reads the values without taking their sync marks, so a value already marked is
    // sent once more by push_changes at the next sync.
    if (native_.is_none()) {
        create_source(context);
        return;
    }
    push_changes(context);
}

// The source is filled in as a local object and enters the shared state only at the end, with its
// values already set.
void Sound::create_source(NodeSyncContext& context) {
    quarn_sound::SoundSource source;
    source.bus = *audio_bus_;
    source.pitch = *pitch_;
    source.resampling_multiplier = 1.0;
    source.status = *status_;
    source.panning = *panning_;
    source.gain = *gain_;
    // Clamped again because SoundBuilder writes the property as given: a blend of 1.4 from the
    // builder is still 1.4 in the node and goes out as 1.
    source.spatial_blend = std::clamp(*spatial_blend_, 0.0f, 1.0f);
    source.radius = *radius_;
    source.position = base.global_position();
    source.max_distance = *max_distance_;
    source.rolloff_factor = *rolloff_factor_;
    source.reverb_send = std::clamp(*reverb_send_, 0.0f, 1.0f);
    source.lowpass_cutoff_hz = cutoff_sent(*lowpass_cutoff_hz_);
    source.looping = *looping_;
    // Play-once is decided by the node, in is_alive. update must still be able to borrow the
    // source after it ends, to learn that it has stopped.
    source.play_once = false;
    if (auto set = source.set_buffer(*buffer_); !set) {
        // Relies on set_buffer accepting an absent buffer, so that a failure means there is one to
        // dereference.
        const quarn_sound::SoundBufferResource& buffer = **buffer_;
        // The handle stays empty, so each sync tries again until loading has ended.
        if (buffer.is_loading()) return;
        // A sound file that cannot be played leaves its node silent: the
        // game goes on without that sound.
        EngineLog::err(fmt::format(
            "Failed to create native sound source for node '{}' (buffer state: {}, buffer summary: {}). "
            "Reason: {}. If state is LoadError/Unloaded, the .ogg file is missing or never requested — find the "
            "UUID above in data/resources.registry to see which file. If state is Ok, the buffer was decoded but the "
            "source build rejected it (e.g. zero duration, streaming buffer already in use).",
            base.name().view(), state_name(buffer.state_kind()), buffer.summary(), set.error().debug_text()));
    }
    // Comes after set_buffer: the source counts its position in samples, so turning seconds into a
    // position needs the buffer's sample rate. After a failed buffer the source is still spawned,
    // which fills the handle and keeps the error from being logged at each sync.
    source.set_playback_time(as_duration(*playback_time_));
    {
        // The block ends the hold on the sound state before the message is formatted and logged.
        auto state = context.sound_context.native().state();
        native_ = state->sources.spawn(std::move(source));
    }
    EngineLog::info(fmt::format("Native sound source was created for node: {}", base.name().view()));
}

// Sends only the values marked as changed. The buffer goes before the playback time, which depends
// on it, and the status after the sound's settings, so that a sound told to play already has its
// new gain, pitch and position in time.
void Sound::push_changes(NodeSyncContext& context) {
    auto state = context.sound_context.native().state();
    quarn_sound::SoundSource* source = state->sources.try_borrow(native_);
    // Only this node removes its source; a source gone otherwise is made
    // again at the next sync with every value.
    if (!source) {
        native_ = SourceHandle();
        return;
    }
    if (buffer_.take_needs_sync()) {
        // The mark is already taken, so a rejected buffer is logged once and not tried again until
        // the property is set anew.
        if (auto set = source->set_buffer(*buffer_); !set) log_failure(set.error());
    }
    if (max_distance_.take_needs_sync()) source->set_max_distance(*max_distance_);
    if (rolloff_factor_.take_needs_sync()) source->set_rolloff_factor(*rolloff_factor_);
    if (lowpass_cutoff_hz_.take_needs_sync()) source->set_lowpass_cutoff_hz(cutoff_sent(*lowpass_cutoff_hz_));
    if (reverb_send_.take_needs_sync()) source->set_reverb_send(std::clamp(*reverb_send_, 0.0f, 1.0f));
    if (radius_.take_needs_sync()) source->set_radius(*radius_);
    // Marked only by a real edit. update stores the running time silently; otherwise each sync
    // would send the source back to the time last read.
    if (playback_time_.take_needs_sync()) source->set_playback_time(as_duration(*playback_time_));
    if (pitch_.take_needs_sync()) source->set_pitch(std::abs(*pitch_));
    if (looping_.take_needs_sync()) source->set_looping(*looping_);
    if (panning_.take_needs_sync()) source->set_panning(std::clamp(*panning_, -1.0f, 1.0f));
    if (gain_.take_needs_sync()) source->set_gain(*gain_);
    if (spatial_blend_.take_needs_sync()) source->set_spatial_blend(std::clamp(*spatial_blend_, 0.0f, 1.0f));
    if (status_.take_needs_sync()) {
        switch (*status_) {
            case Status::Stopped:
                if (auto stopped = source->stop(); !stopped) log_failure(stopped.error());
                break;
            case Status::Playing: source->play(); break;
            case Status::Paused: source->pause(); break;
        }
    }
    if (audio_bus_.take_needs_sync()) source->set_bus(*audio_bus_);
}

// Must run while base still holds the old transform, or the difference would be zero and the
// source would stay behind. Any of the sixteen elements may differ, so a pure rotation counts too,
// though only the position is sent. A shift from 2.0 to 2.0005 is under the 0.001 threshold and is
// ignored.
void Sound::on_global_transform_changed(const glm::mat4& new_global_transform, NodeSyncContext& context) {
    const glm::mat4& old = base.global_transform();
    bool moved = false;
    // The break leaves only the inner loop; the test on moved ends the outer one.
    for (int c = 0; c < 4 && !moved; ++c)
        for (int r = 0; r < 4; ++r)
            if (std::abs(new_global_transform[c][r] - old[c][r]) > 0.001f) {
                moved = true;
                break;
            }
    if (!moved) return;
    auto state = context.sound_context.native().state();
    if (quarn_sound::SoundSource* source = state->sources.try_borrow(native_))
        source->position = glm::vec3(new_global_transform[3]);
}

// A play-once node that is built as Stopped is not alive from the start, while a paused one stays
// alive.
bool Sound::is_alive() const { return !(*play_once_ && *status_ == Status::Stopped); }

void Sound::update(NodeUpdateContext& context) {
    auto state = context.sound_context.native().state();
    const quarn_sound::SoundSource* source = state->sources.try_borrow(native_);
    if (!source) return;
    // This is how the end of a sound reaches the node, and through it is_alive.
    status_.set_silent(source->status);
    float seconds = 0.0f;
    // Position over sample rate gives seconds: 66150 samples at 44100 per second are 1.5. With no
    // buffer, no decoded data or a rate of zero, the time stays 0 and nothing is divided.
    if (const auto& buffer = source->buffer()) {
        if (auto data = buffer->data(); data && data->generic().sample_rate > 0)
            seconds = float(source->playback_pos / double(data->generic().sample_rate));
    }
    playback_time_.set_silent(seconds);
}

// A pending buffer passes, since its load may still succeed; a missing, unrequested or failed one
// gives a message.
std::expected<void, std::string> Sound::validate(const Scene&) const {
    if (!buffer_->has_value()) return std::unexpected("Sound buffer is not set, the sound won't play!");
    const quarn_sound::SoundBufferResource& buffer = **buffer_;
    switch (buffer.state_kind()) {
        case LoadStateKind::Unloaded:
            return std::unexpected("Sound buffer is unloaded because it was never requested.");
        case LoadStateKind::LoadError:
            if (auto error = buffer.load_error())
                return std::unexpected("Sound buffer is failed to load. Reason: " + error->text());
            return std::unexpected("Sound buffer is failed to load, the reason is unknown!");
        case LoadStateKind::Pending:
        case LoadStateKind::Ok: return {};
    }
    return {};
}

// Writes the properties directly, past the setters and their limits, which is why the sending code
// clamps again. The buffer, bus name and base are moved out, so a builder serves for one sound
// only.
Sound SoundBuilder::build_sound() && {
    Sound s;
    s.base = std::move(base_builder_).build_base();
    s.buffer_ = InheritableValue<std::optional<quarn_sound::SoundBufferResource>>::modified(std::move(buffer_));
    s.play_once_ = InheritableValue<bool>::modified(play_once_);
    s.gain_ = InheritableValue<float>::modified(gain_);
    s.panning_ = InheritableValue<float>::modified(panning_);
    s.status_ = InheritableValue<Status>::modified(status_);
    s.looping_ = InheritableValue<bool>::modified(looping_);
    s.pitch_ = InheritableValue<double>::modified(pitch_);
    s.radius_ = InheritableValue<float>::modified(radius_);
    s.max_distance_ = InheritableValue<float>::modified(max_distance_);
    s.rolloff_factor_ = InheritableValue<float>::modified(rolloff_factor_);
    s.lowpass_cutoff_hz_ = InheritableValue<float>::modified(lowpass_cutoff_hz_);
    s.reverb_send_ = InheritableValue<float>::modified(reverb_send_);
    s.playback_time_ = InheritableValue<float>::modified(playback_time_);
    s.spatial_blend_ = InheritableValue<float>::modified(spatial_blend_);
    s.audio_bus_ = InheritableValue<std::string>::modified(std::move(audio_bus_));
    return s;
}

// The graph takes the node over and the caller keeps just a handle. The audio source does not
// exist yet; the first sync with the node enabled makes it.
PoolHandle<Node> SoundBuilder::build(Graph& graph) && { return graph.add_node(std::move(*this).build_node()); }

}  // namespace quarn::sound
