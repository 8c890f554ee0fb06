/*
 * Holds a sound's playback settings as stored values that a later sync carries to the sound
 * engine. Reads such as gain() and is_playing() answer from the node itself, at once and without
 * asking the engine. play(), pause() and stop() write the same status field as set_status(), so of
 * several calls between two syncs the last one stands. A separate builder gathers the same
 * settings as plain values and ends as a Sound, as a Node or as a node already placed in a graph.
 */
#pragma once
// A sound source placed in a scene: the node owns one source of the scene's
// sound context, made at its first sync, kept in step with the node's
// flagged values and moved with the node.
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "engine/scene/base.hpp"
#include "engine/scene/node/constructor.hpp"
#include "engine/scene/node/node.hpp"
#include "sound/buffer/sound_buffer.hpp"
#include "sound/source.hpp"

namespace quarn::sound {

using Status = quarn_sound::source::Status;
using SourceHandle = PoolHandle<quarn_sound::SoundSource>;

// Each setting sits in its own InheritableValue, so a changed gain is flagged without flagging the
// pitch. The engine's source is not a member: the node keeps only a handle to it.
class Sound : public NodeImpl<Sound> {
public:
    static constexpr std::string_view TYPE_NAME = "quarn_impl::scene::sound::Sound";
    static Uuid type_uuid();
    static NodeConstructor constructor();

    Sound() = default;
    // A copy makes its own source at its first sync.
    Sound(const Sound& other);
    // A defaulted copy would take native_ along with the settings and leave two nodes naming the
    // same source.
    Sound& operator=(const Sound& other);
    // A move does carry native_ over, so the source made for the old object goes on serving the
    // new one.
    Sound(Sound&&) noexcept = default;
    Sound& operator=(Sound&&) noexcept = default;

    // Setters store the value, mark it changed and needing sync, and give
    // the previous one.
    const std::optional<quarn_sound::SoundBufferResource>& buffer() const { return *buffer_; }
    // An empty optional is a valid argument and leaves the node without a buffer.
    std::optional<quarn_sound::SoundBufferResource> set_buffer(std::optional<quarn_sound::SoundBufferResource> b) {
        return buffer_.set(std::move(b));
    }
    bool play_once() const { return *play_once_; }
    bool set_play_once(bool v) { return play_once_.set(v); }
    float gain() const { return *gain_; }
    float set_gain(float v) { return gain_.set(v); }
    float panning() const { return *panning_; }
    float set_panning(float v);
    Status status() const { return *status_; }
    Status set_status(Status v) { return status_.set(v); }
    // Gives back the status held before the call: on a paused sound play() returns Paused, and
    // is_playing() is already true before any sync.
    Status play() { return set_status(Status::Playing); }
    Status pause() { return set_status(Status::Paused); }
    Status stop() { return set_status(Status::Stopped); }
    bool is_playing() const { return *status_ == Status::Playing; }
    bool looping() const { return *looping_; }
    bool set_looping(bool v) { return looping_.set(v); }
    double pitch() const { return *pitch_; }
    double set_pitch(double v);
    float radius() const { return *radius_; }
    float set_radius(float v) { return radius_.set(v); }
    float max_distance() const { return *max_distance_; }
    float set_max_distance(float v) { return max_distance_.set(v); }
    float rolloff_factor() const { return *rolloff_factor_; }
    float set_rolloff_factor(float v) { return rolloff_factor_.set(v); }
    float lowpass_cutoff_hz() const { return *lowpass_cutoff_hz_; }
    float set_lowpass_cutoff_hz(float v);
    float reverb_send() const { return *reverb_send_; }
    float set_reverb_send(float v);
    // The node's stored value in seconds; reading it does not query the source.
    float playback_time() const { return *playback_time_; }
    float set_playback_time(float seconds) { return playback_time_.set(seconds); }
    float spatial_blend() const { return *spatial_blend_; }
    float set_spatial_blend(float v);
    // Refers to the stored string itself. To keep the old name across set_audio_bus(), use that
    // call's return value or copy the string first.
    const std::string& audio_bus() const { return *audio_bus_; }
    std::string set_audio_bus(std::string name) { return audio_bus_.set(std::move(name)); }
    // Until the first sync this is still the default-constructed handle.
    SourceHandle native() const { return native_; }

    std::string debug_text(bool alternate = false) const override;
    void on_removed_from_graph(Graph& graph) override;
    void sync_native(PoolHandle<Node> self, NodeSyncContext& context) override;
    void on_global_transform_changed(const glm::mat4& new_global_transform, NodeSyncContext& context) override;
    bool is_alive() const override;
    void update(NodeUpdateContext& context) override;
    std::expected<void, std::string> validate(const Scene& scene) const override;

    void describe(Describer& d);

    Base base;

private:
    friend class SoundBuilder;

    void create_source(NodeSyncContext& context);
    void push_changes(NodeSyncContext& context);

    // These starting values are repeated in SoundBuilder. The two lists must change together, or a
    // default Sound and one from an untouched builder would start with different settings.
    InheritableValue<std::optional<quarn_sound::SoundBufferResource>> buffer_;
    InheritableValue<bool> play_once_{false};
    InheritableValue<float> gain_{1.0f};
    InheritableValue<float> panning_{0.0f};
    InheritableValue<Status> status_{Status::Stopped};
    InheritableValue<bool> looping_{false};
    InheritableValue<double> pitch_{1.0};
    InheritableValue<float> radius_{10.0f};
    // The largest finite float, so by default no distance measured in a scene goes past it.
    InheritableValue<float> max_distance_{std::numeric_limits<float>::max()};
    InheritableValue<float> rolloff_factor_{1.0f};
    // Every finite frequency lies below infinity, so the default sets no cutoff.
    InheritableValue<float> lowpass_cutoff_hz_{std::numeric_limits<float>::infinity()};
    InheritableValue<float> reverb_send_{1.0f};
    InheritableValue<float> playback_time_{0.0f};
    InheritableValue<float> spatial_blend_{1.0f};
    InheritableValue<std::string> audio_bus_{std::string("Primary")};
    SourceHandle native_;
};

// Collects settings without checking them in the with_ methods, which accept only an rvalue
// builder and pass it on by move. Calls therefore chain from a temporary, as in
// SoundBuilder(BaseBuilder()).with_gain(0.5f).with_looping(true).build_node(). A builder held in a
// variable needs std::move at each step, and the result must be kept.
class SoundBuilder {
public:
    explicit SoundBuilder(BaseBuilder base_builder) : base_builder_(std::move(base_builder)) {}

    // The comma operator completes the assignment before std::move(*this) initialises the returned
    // builder, so the new value travels with it. The other with_ methods depend on the same order.
    SoundBuilder with_buffer(std::optional<quarn_sound::SoundBufferResource> b) && { return buffer_ = std::move(b), std::move(*this); }
    SoundBuilder with_play_once(bool v) && { return play_once_ = v, std::move(*this); }
    SoundBuilder with_gain(float v) && { return gain_ = v, std::move(*this); }
    SoundBuilder with_panning(float v) && { return panning_ = v, std::move(*this); }
    SoundBuilder with_status(Status v) && { return status_ = v, std::move(*this); }
    SoundBuilder with_looping(bool v) && { return looping_ = v, std::move(*this); }
    SoundBuilder with_pitch(double v) && { return pitch_ = v, std::move(*this); }
    SoundBuilder with_radius(float v) && { return radius_ = v, std::move(*this); }
    SoundBuilder with_max_distance(float v) && { return max_distance_ = v, std::move(*this); }
    SoundBuilder with_rolloff_factor(float v) && { return rolloff_factor_ = v, std::move(*this); }
    SoundBuilder with_lowpass_cutoff_hz(float v) && { return lowpass_cutoff_hz_ = v, std::move(*this); }
    SoundBuilder with_reverb_send(float v) && { return reverb_send_ = v, std::move(*this); }
    SoundBuilder with_playback_time(float v) && { return playback_time_ = v, std::move(*this); }
    SoundBuilder with_spatial_blend(float v) && { return spatial_blend_ = v, std::move(*this); }
    SoundBuilder with_audio_bus(std::string v) && { return audio_bus_ = std::move(v), std::move(*this); }

    Sound build_sound() &&;
    // build_sound() can be called only on an rvalue, hence the inner std::move. The builder is
    // spent afterwards.
    Node build_node() && { return Node::make(std::move(*this).build_sound()); }
    // Adds the sound at the graph's next free handle.
    PoolHandle<Node> build(Graph& graph) &&;

private:
    BaseBuilder base_builder_;
    std::optional<quarn_sound::SoundBufferResource> buffer_;
    bool play_once_ = false;
    float gain_ = 1.0f;
    float panning_ = 0.0f;
    Status status_ = Status::Stopped;
    bool looping_ = false;
    double pitch_ = 1.0;
    float radius_ = 10.0f;
    float max_distance_ = std::numeric_limits<float>::max();
    float rolloff_factor_ = 1.0f;
    float lowpass_cutoff_hz_ = std::numeric_limits<float>::infinity();
    float reverb_send_ = 1.0f;
    float playback_time_ = 0.0f;
    float spatial_blend_ = 1.0f;
    std::string audio_bus_ = "Primary";
};

}  // namespace quarn::sound
