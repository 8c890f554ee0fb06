/*
 * Mixes a tree of buses from the leaves up to the root. For each block prepare_buffers zeroes the
 * buffers, sources add into the input lists, and render_into then works through the buses with a
 * queue, so that a bus runs only after its children have added into it. That relies on parent and
 * child links agreeing, which tree_error checks after a graph is read.
 */
#include "sound/bus.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "foundation/log/fatal.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn_sound {

namespace {

bool all_silent(std::span<const StereoFrame> frames) {
    // Reads the whole span without stopping early. Negative zero counts as silence and NaN does
    // not, since NaN compares unequal to 0.
    unsigned nonzero = 0;
    for (const StereoFrame& f : frames) nonzero |= unsigned(f.first != 0.0f) | unsigned(f.second != 0.0f);
    return nonzero == 0;
}

}  // namespace

void PingPongBuffer::prepare(std::size_t frames) {
    if (buffer1.capacity() < frames) {
        buffer1 = {};
        buffer2 = {};
        buffer1.reserve(frames);
        buffer2.reserve(frames);
    }
    // Fills up to the capacity, so a list can be longer than the block: after 1024 frames, a block
    // of 512 still gets at least 1024. Users of the lists have to take the shorter length
    // themselves, as render_into does.
    const std::size_t n = std::max(buffer1.capacity(), frames);
    buffer1.assign(n, StereoFrame{0.0f, 0.0f});
    buffer2.assign(n, StereoFrame{0.0f, 0.0f});
}

quarn::VisitResult AudioBus::visit(std::string_view region_name, quarn::FieldVisitor& v) {
    auto region = v.enter_region(region_name);
    if (!region) return std::unexpected(std::move(region).error());
    QUARN_VISIT_TRY(quarn::visit_field(v, "Name", name));
    QUARN_VISIT_TRY(quarn::visit_field(v, "Effects", effects));
    QUARN_VISIT_TRY(quarn::visit_field(v, "Gain", gain));
    QUARN_VISIT_TRY(quarn::visit_field(v, "ChildBuses", child_buses));
    return quarn::visit_field(v, "ParentBus", parent_bus);
}

AudioBusGraph::AudioBusGraph() { root = buses.spawn(AudioBus("Primary")); }

AudioBusGraph::Handle AudioBusGraph::add_bus(AudioBus bus, Handle parent) {
    bus.parent_bus = parent;
    const Handle h = buses.spawn(std::move(bus));
    if (AudioBus* p = buses.try_borrow(parent)) p->child_buses.push_back(h);
    return h;
}

AudioBusGraph::Handle AudioBusGraph::find_bus(std::string_view name) const {
    for (const auto& [h, bus] : buses.pairs())
        if (bus.name == name) return h;
    return Handle::none();
}

std::vector<StereoFrame>* AudioBusGraph::input_of(std::string_view name) {
    // Picks whichever list is the input now; the pointer names the other role once the bus has run
    // an odd number of effects.
    for (AudioBus& bus : buses)
        if (bus.name == name) return &bus.ping_pong_buffer.input();
    return nullptr;
}

void AudioBusGraph::prepare_buffers(std::size_t frames) {
    for (AudioBus& bus : buses) bus.ping_pong_buffer.prepare(frames);
}

void AudioBusGraph::render_into(std::span<StereoFrame> output) {
    // Pending children per pool index (-1: not waiting); leaves start.
    pending_.assign(buses.record_count(), -1);
    queue_.clear();
    for (const auto& [h, bus] : buses.pairs()) {
        if (bus.child_buses.empty()) queue_.push_back(h);
        else pending_[h.index] = std::int64_t(bus.child_buses.size());
    }
    // Walked by index because the loop appends to queue_, which can invalidate iterators. With a
    // root over leaves A and B, the root's pending count starts at 2 and the queue at A, B; A's
    // turn leaves 1, B's leaves 0, and the root joins the end.
    for (std::size_t next = 0; next < queue_.size(); ++next) {
        const Handle h = queue_[next];
        AudioBus* bus = buses.try_borrow(h);
        if (!bus) {
            const auto error = buses.check(h);
            quarn::invariant_failed("Malformed bus graph! {}", error ? error->describe() : std::string("bus missing"));
        }
        PingPongBuffer& pp = bus->ping_pong_buffer;
        // A silent bus skips the effects at rest and adds nothing: their
        // work on zeros would give zeros.
        bool silent = all_silent(pp.input());
        for (Effect& effect : bus->effects) {
            if (silent && effect.at_rest()) {
                // No flip here: the input already holds the zeros this effect would have produced.
                effect.pass_silence(std::min(pp.input().size(), pp.output().size()));
                continue;
            }
            effect.process(pp.input(), pp.output());
            pp.first_is_input = !pp.first_is_input;
            // The effect may have put out sound even from silent input, so later effects have to
            // process even when at rest.
            silent = false;
        }
        const std::vector<StereoFrame>& in = pp.input();
        const float gain = bus->gain;
        // Zero times an infinite or NaN gain is NaN, not zero, so such a gain still goes through
        // the loop.
        const bool adds_nothing = silent && std::isfinite(gain);
        // A bus without a live parent, or one naming itself, adds into the output span instead.
        AudioBus* parent = bus->parent_bus == h ? nullptr : buses.try_borrow(bus->parent_bus);
        std::span<StereoFrame> target = output;
        std::size_t m = std::min(output.size(), in.size());
        if (parent) {
            target = parent->ping_pong_buffer.input();
            m = std::min(target.size(), in.size());
        }
        if (!adds_nothing) {
            for (std::size_t i = 0; i < m; ++i) {
                target[i].first += in[i].first * gain;
                target[i].second += in[i].second * gain;
            }
        }
        const Handle p = bus->parent_bus;
        if (p.is_some() && p.index < pending_.size() && pending_[p.index] > 0 && --pending_[p.index] == 0) {
            pending_[p.index] = -1;
            queue_.push_back(buses.handle_from_index(p.index));
        }
    }
}

std::optional<std::string> AudioBusGraph::tree_error() const {
    const AudioBus* r = buses.try_borrow(root);
    if (!r) return "the root is no bus";
    if (r->parent_bus.is_some()) return fmt::format("the root \"{}\" has a parent", r->name);
    for (const auto& [h, bus] : buses.pairs()) {
        if (h != root) {
            const AudioBus* parent = buses.try_borrow(bus.parent_bus);
            if (!parent) return fmt::format("bus \"{}\" has no parent but is not the root", bus.name);
            // A child listed twice would make its parent wait for two turns and get one, so the
            // parent would never render.
            if (std::count(parent->child_buses.begin(), parent->child_buses.end(), h) != 1)
                return fmt::format("bus \"{}\" is not listed once by its parent", bus.name);
        }
        for (const Handle child : bus.child_buses) {
            const AudioBus* c = buses.try_borrow(child);
            if (!c || c->parent_bus != h) return fmt::format("bus \"{}\" lists a child that does not name it", bus.name);
        }
    }
    // Links agree both ways; every bus hangs under the root unless some sit
    // on a loop of their own.
    std::vector<Handle> stack{root};
    std::uint32_t reached = 0;
    const std::uint32_t alive = buses.alive_count();
    while (!stack.empty() && reached <= alive) {
        const Handle h = stack.back();
        stack.pop_back();
        ++reached;
        const auto& children = buses.borrow(h).child_buses;
        stack.insert(stack.end(), children.begin(), children.end());
    }
    // Two buses that are each other's parent pass the link checks above; with a root beside them,
    // reached is 1 and alive is 3.
    if (reached != alive) return std::string("the buses do not form one tree under the root");
    return std::nullopt;
}

quarn::VisitResult AudioBusGraph::visit(std::string_view name, quarn::FieldVisitor& v) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    QUARN_VISIT_TRY(quarn::visit_field(v, "Buses", buses));
    QUARN_VISIT_TRY(quarn::visit_field(v, "Root", root));
    // Checked only once both the pool and the root handle are in, since the check needs the two
    // together.
    if (v.is_reading())
        if (auto error = tree_error()) return std::unexpected(quarn::FieldVisitError::custom("Malformed bus graph: " + *error));
    return {};
}

}  // namespace quarn_sound
