#pragma once
// The audio buses of a sound context: a tree under one root. Sources add
// into a bus's input buffer; each block every bus runs its effect chain,
// then adds itself, scaled by its gain, into its parent (the root into the
// engine's output).
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/pool/object_pool.hpp"
#include "foundation/visit/field_visitor.hpp"
#include "sound/effects/effect.hpp"

namespace quarn_sound {

// Two frame lists that trade the roles of input and output after each
// effect, so the input always holds the latest signal.
struct PingPongBuffer {
    std::vector<StereoFrame> buffer1;
    std::vector<StereoFrame> buffer2;
    bool first_is_input = true;

    std::vector<StereoFrame>& input() { return first_is_input ? buffer1 : buffer2; }
    std::vector<StereoFrame>& output() { return first_is_input ? buffer2 : buffer1; }
    // Both lists zeroed, at least `frames` long; capacity is kept between
    // blocks of equal length.
    void prepare(std::size_t frames);
};

struct AudioBus {
    std::string name;
    std::vector<Effect> effects;
    float gain = 1.0f;
    std::vector<quarn::PoolHandle<AudioBus>> child_buses;
    // None for the root.
    quarn::PoolHandle<AudioBus> parent_bus;
    PingPongBuffer ping_pong_buffer;

    AudioBus() = default;
    explicit AudioBus(std::string name, float gain = 1.0f) : name(std::move(name)), gain(gain) {}

    quarn::VisitResult visit(std::string_view name, quarn::FieldVisitor& v);
};

class AudioBusGraph {
public:
    using Handle = quarn::PoolHandle<AudioBus>;

    // One root bus named "Primary", gain 1, no effects.
    AudioBusGraph();

    // Adds `bus` under `parent`, linking both ways.
    Handle add_bus(AudioBus bus, Handle parent);
    // The first bus in pool order with that name, or none.
    Handle find_bus(std::string_view name) const;
    AudioBus* bus(Handle h) { return buses.try_borrow(h); }
    // The input buffer of the first bus with that name.
    std::vector<StereoFrame>* input_of(std::string_view name);

    // Every bus's buffers zeroed for a block of `frames`.
    void prepare_buffers(std::size_t frames);
    // Runs the effects of every bus once its children have added into it,
    // adds each bus into its parent and the root into `output`.
    void render_into(std::span<StereoFrame> output);

    // What makes the graph no tree (links one way only, a second root, a
    // loop), or none.
    std::optional<std::string> tree_error() const;

    // {"Buses": pool, "Root": handle}; a graph read that is no tree fails.
    quarn::VisitResult visit(std::string_view name, quarn::FieldVisitor& v);

    quarn::ObjectPool<AudioBus> buses;
    Handle root;

private:
    // Scratch of the bus pass, kept between blocks.
    std::vector<std::int64_t> pending_;
    std::vector<Handle> queue_;
};

}  // namespace quarn_sound
