#pragma once
// A sound context: one scene's sound world (sources, listener, renderer, bus
// graph, distance model), shared with the audio output thread behind the
// context's own timed mutex.
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "foundation/pool/object_pool.hpp"
#include "foundation/sync/timed_mutex.hpp"
#include "foundation/visit/visit_field.hpp"
#include "sound/bus.hpp"
#include "sound/hrir_resource.hpp"
#include "sound/hrtf/processor.hpp"
#include "sound/source.hpp"

namespace quarn_sound {

enum class DistanceModel : std::uint32_t { None, InverseDistance, LinearDistance, ExponentDistance };
std::string_view to_string(DistanceModel model);

struct HrtfRenderer {
    std::optional<HrirResource> hrir_resource;
    // Made by the mixer once the sphere has loaded; never stored.
    std::optional<hrtf::HrtfProcessor> processor;

    HrtfRenderer() = default;
    explicit HrtfRenderer(HrirResource resource) : hrir_resource(std::move(resource)) {}

    template <class D>
    void describe(D& d) {
        d.type("quarn_sound::renderer::hrtf::HrtfRenderer");
        d.field("hrir_resource", hrir_resource);
    }
};

// Default (plain panning) or HRTF.
using Renderer = std::variant<std::monostate, HrtfRenderer>;

struct SerializationOptions {
    bool skip_sources = false;
    bool skip_bus_graph = false;
};

}  // namespace quarn_sound

template <>
struct quarn::EnumInfo<quarn_sound::DistanceModel> {
    static constexpr std::string_view name = "DistanceModel";
    static constexpr std::uint32_t count = 4;
};
template <>
struct quarn::VariantInfo<quarn_sound::Renderer> {
    static constexpr std::string_view name = "Renderer";
};

namespace quarn_sound {

namespace context {

struct State {
    quarn::ObjectPool<SoundSource> sources;
    Listener listener;
    // How long the last render of this context took.
    std::chrono::nanoseconds render_duration{0};
    Renderer renderer;
    AudioBusGraph bus_graph;
    DistanceModel distance_model = DistanceModel::InverseDistance;
    // Not mixed, and its sources do not advance.
    bool paused = false;
    // Nobody hears or meters the mix: a render only advances the sources
    // (see advance), and what would only shape the signal may be skipped by
    // its owner. Set through the engine; not stored.
    bool unheard = false;
    SerializationOptions serialization_options;

    // Mixes the context's sources through its buses and adds the root into
    // `output`; does nothing while paused. An unheard context advances by
    // `output.size()` frames and adds nothing.
    void render(std::span<StereoFrame> output);
    // What a render of `frames` does to the sources, without the signal:
    // finished one-shots removed, positions and status moved on, and a source
    // whose frames are not all numbers silenced; the buses and their effects
    // are left as they are.
    void advance(std::size_t frames);

    // The stored fields: "Listener", "Sources" and "BusGraph" unless
    // skipped, "Renderer", "Paused", "DistanceModel". Missing "Sources" or
    // "BusGraph" keep what the state has.
    quarn::VisitResult visit_fields(quarn::FieldVisitor& v);
};

}  // namespace context

class SoundContext {
public:
    // A new context with its defaults: no sources, a root bus "Primary",
    // the Default renderer, InverseDistance.
    static SoundContext create();
    // A handle without a state, to be read into.
    SoundContext() = default;

    // Holds the context's mutex until the guard goes; stops with
    // "lock timeout" when it is not obtained within the lock limit, and
    // on a placeholder.
    quarn::TimedMutex<context::State>::Guard state() const;

    // A new context with an independent copy of this one's state; buffer
    // and HRIR resources are shared.
    SoundContext deep_clone() const;

    bool is_placeholder() const { return !inner_; }
    // Whether both handles name the same context object.
    bool same_as(const SoundContext& other) const { return inner_ == other.inner_; }

    // {"IsSome", "ArcData": the state's fields}. Reading into a placeholder
    // gives it a fresh state first.
    quarn::VisitResult visit(std::string_view name, quarn::FieldVisitor& v);

private:
    std::shared_ptr<quarn::TimedMutex<context::State>> inner_;
};

}  // namespace quarn_sound
