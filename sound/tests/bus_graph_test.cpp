/*
 * Runs small bus graphs block by block and checks the mixed output, name lookup and stored form.
 * The render tests go through run_block: buffers are prepared, bus inputs are filled by name, and
 * the graph renders into a zeroed output. Within a block a bus collects its input and its
 * children's output, runs its effects, applies its gain and passes the result to its parent, or to
 * the output when no parent resolves. The stored-form tests send a graph or an effect through
 * FieldVisitor bytes and expect broken trees to be refused on reading.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <numbers>

#include "foundation/visit/visit_field.hpp"
#include "sound/bus.hpp"
#include "sound/dsp/flush_denormals.hpp"

namespace quarn_sound {
namespace bus_graph_test {

using Handle = AudioBusGraph::Handle;

// prepare_buffers has to come first, since it gives the bus inputs their size: the feeds here
// write into existing frames and do not grow a bus. The output starts at zero, so what is returned
// is the graph's alone.
std::vector<StereoFrame> run_block(AudioBusGraph& graph, std::size_t frames,
                                   const std::function<void(AudioBusGraph&)>& feed) {
    graph.prepare_buffers(frames);
    feed(graph);
    std::vector<StereoFrame> out(frames, {0.0f, 0.0f});
    graph.render_into(out);
    return out;
}

void fill(std::vector<StereoFrame>& bus, StereoFrame value) {
    for (StereoFrame& f : bus) f = value;
}

TEST(AudioBusGraph, RootAloneReachesTheOutputAfterItsEffectsAndGain) {
    AudioBusGraph graph;
    AudioBus& root = *graph.bus(graph.root);
    root.gain = 2.0f;
    root.effects.push_back(Attenuate{0.25f});
    const auto out = run_block(graph, 8, [](AudioBusGraph& g) { fill(*g.input_of("Primary"), {1.0f, -2.0f}); });
    for (const StereoFrame& f : out) EXPECT_EQ(f, StereoFrame(0.5f, -1.0f));
}

// A passes 1 × 2 = 2 to the root, whose effect halves it to 1. Had the root's effect run before A
// was added, 2 would come out.
TEST(AudioBusGraph, ChildrenAddIntoParentsBeforeTheParentsEffectsRun) {
    AudioBusGraph graph;
    graph.bus(graph.root)->effects.push_back(Attenuate{0.5f});
    const Handle a = graph.add_bus(AudioBus("A", 2.0f), graph.root);
    const Handle b = graph.add_bus(AudioBus("B", 0.0f), a);
    graph.bus(b)->effects.push_back(LimiterEffect{});
    const auto out = run_block(graph, 4, [](AudioBusGraph& g) {
        fill(*g.input_of("A"), {1.0f, 1.0f});
        fill(*g.input_of("B"), {0.5f, 0.5f});
    });
    // B is muted by its gain, yet its limiter ran.
    for (const StereoFrame& f : out) EXPECT_EQ(f, StereoFrame(1.0f, 1.0f));
    EXPECT_FLOAT_EQ(std::get<LimiterEffect>(graph.bus(b)->effects[0].kind).peak_input_seen, 0.5f);
}

// Each effect reads one buffer of the ping-pong pair and writes the other, so three effects leave
// the result on the opposite side from where two would. The next block must still find its input
// in the right buffer. The gains give 0.5 × 3 × 0.5 = 0.75.
TEST(AudioBusGraph, AnOddEffectCountGivesTheSameOutputEveryBlock) {
    AudioBusGraph graph;
    auto& effects = graph.bus(graph.root)->effects;
    for (float g : {0.5f, 3.0f, 0.5f}) effects.push_back(Attenuate{g});
    for (int block = 0; block < 3; ++block) {
        SCOPED_TRACE(block);
        const auto out = run_block(graph, 5, [](AudioBusGraph& g) { fill(*g.input_of("Primary"), {1.0f, 2.0f}); });
        for (const StereoFrame& f : out) EXPECT_EQ(f, StereoFrame(0.75f, 1.5f));
    }
}

TEST(AudioBusGraph, StaleParentGoesStraightToTheOutput) {
    AudioBusGraph graph;
    const Handle a = graph.add_bus(AudioBus("A"), graph.root);
    // The generation is off by five, so this handle resolves to no bus. The root is cut off from A
    // and muted as well, so sound that still went through it would be lost.
    graph.bus(a)->parent_bus = Handle(graph.root.index, graph.root.generation + 5);
    graph.bus(graph.root)->child_buses.clear();
    graph.bus(graph.root)->gain = 0.0f;
    const auto out = run_block(graph, 3, [](AudioBusGraph& g) { fill(*g.input_of("A"), {0.25f, 0.5f}); });
    for (const StereoFrame& f : out) EXPECT_EQ(f, StereoFrame(0.25f, 0.5f));
}

TEST(AudioBusGraph, SameNamedBusesResolveToTheFirstInPoolOrder) {
    AudioBusGraph graph;
    const Handle first = graph.add_bus(AudioBus("Fx"), graph.root);
    graph.add_bus(AudioBus("Fx"), graph.root);
    EXPECT_EQ(graph.find_bus("Fx"), first);
    graph.prepare_buffers(2);
    EXPECT_EQ(graph.input_of("Fx"), &graph.bus(first)->ping_pong_buffer.input());
    EXPECT_EQ(graph.find_bus("None"), Handle::none());
}

// A silent bus passes over its effects at rest: what it gives must be what
// running them on the zeros gives, through silence from the start, a burst,
// its tail back to rest and a second burst.
TEST(AudioBusGraph, EffectsPassedOverInSilenceSoundAsIfTheyHadRun) {
    // The short decay lets the tail end within the block limit below. rebuild() carries the new
    // decay times into the values the reverb computes with.
    StereoReverb quick;
    quick.decay_time_l = quick.decay_time_r = 0.05f;
    quick.rebuild();
    struct Case {
        const char* what;
        Effect effect;
    };
    const Case cases[] = {{"stereo reverb", quick},
                          {"low-pass", LowPassFilterEffect(6000.0f, 1.0f, 0.5f)},
                          {"limiter", LimiterEffect{}}};
    // Not a divisor of any line length, so positions wrap mid-block.
    constexpr std::size_t kFrames = 1001;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<StereoFrame> burst(kFrames);
    for (StereoFrame& f : burst) f = {d(rng), d(rng)};
    const std::vector<StereoFrame> quiet(kFrames, {0.0f, 0.0f});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Recursive filters decay through ever smaller numbers; flushing the subnormal ones to
        // zero lets the tail reach exact silence. The guard covers graph and reference alike, as
        // their samples are compared exactly.
        const FlushDenormals flush;
        AudioBusGraph graph;
        const Handle fx = graph.add_bus(AudioBus("Fx"), graph.root);
        graph.bus(fx)->effects = {c.effect};
        // The reference is a second copy that processes every block, silent or not.
        Effect reference = c.effect;
        // A fatal assertion leaves only the lambda, so each call is wrapped in
        // ASSERT_NO_FATAL_FAILURE to end the test too.
        auto block = [&](const std::vector<StereoFrame>& in) {
            const auto out =
                run_block(graph, kFrames, [&](AudioBusGraph& g) { std::copy(in.begin(), in.end(), g.input_of("Fx")->begin()); });
            std::vector<StereoFrame> want(kFrames);
            reference.process(in, want);
            for (std::size_t i = 0; i < kFrames; ++i) ASSERT_EQ(out[i], want[i]) << i;
        };
        ASSERT_TRUE(graph.bus(fx)->effects[0].at_rest());
        for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(block(quiet));
        ASSERT_NO_FATAL_FAILURE(block(burst));
        ASSERT_FALSE(graph.bus(fx)->effects[0].at_rest());
        int tail = 0;
        // The tail is compared block by block as well; the limit keeps an effect that never
        // settles from looping forever.
        for (; tail < 400 && !graph.bus(fx)->effects[0].at_rest(); ++tail) ASSERT_NO_FATAL_FAILURE(block(quiet));
        ASSERT_LT(tail, 400) << "the tail never came to rest";
        for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(block(quiet));
        ASSERT_NO_FATAL_FAILURE(block(burst));
    }
}

TEST(AudioBusGraph, NonFiniteSettingsAreNeverAtRest) {
    // Zero times NaN or infinity is NaN, so such an effect turns silence into NaN and passing it
    // over would change the output. One field in each of three effect kinds is spoiled here.
    StereoReverb reverb;
    reverb.wet_l = std::numeric_limits<float>::quiet_NaN();
    LowPassFilterEffect low(6000.0f, 1.0f, 0.5f);
    low.right.b1 = std::numeric_limits<float>::infinity();
    LimiterEffect limiter;
    limiter.input_gain_lin = std::numeric_limits<float>::infinity();
    for (const Effect& e : {Effect(reverb), Effect(low), Effect(limiter)}) EXPECT_FALSE(e.at_rest()) << e.kind.index();
    // Zero times infinity is no silence: the bus gain's NaN still reaches the output.
    AudioBusGraph graph;
    graph.bus(graph.root)->gain = std::numeric_limits<float>::infinity();
    const auto out = run_block(graph, 4, [](AudioBusGraph&) {});
    EXPECT_TRUE(std::isnan(out[0].first));
}

// The stored form of a graph, written and read back into `out`.
quarn::VisitResult round_trip(AudioBusGraph& in, AudioBusGraph& out) {
    quarn::FieldVisitor w;
    // The checks do not stop the function, as a gtest ASSERT cannot be used where a value is
    // returned. The read's result goes to the caller, who may expect it to fail.
    EXPECT_TRUE(in.visit("BusGraph", w));
    auto r = quarn::FieldVisitor::load_from_memory(*w.save_binary_to_memory());
    EXPECT_TRUE(r);
    return out.visit("BusGraph", *r);
}

std::vector<std::uint8_t> bytes_of(AudioBusGraph& graph) {
    quarn::FieldVisitor w;
    EXPECT_TRUE(graph.visit("BusGraph", w));
    return *w.save_binary_to_memory();
}

TEST(AudioBusGraphStoredForm, EveryEffectKindRoundTripsAndReverbsComeBackSilent) {
    AudioBusGraph graph;
    const Handle fx = graph.add_bus(AudioBus("Fx", 0.5f), graph.root);
    Reverb reverb;
    reverb.fc = 0.5f;
    reverb.decay_time = 0.5f;
    StereoReverb stereo;
    stereo.decay_time_l = 3.0f;
    stereo.pre_delay_samples = 100;
    LimiterEffect limiter;
    limiter.envelope = 0.25f;
    LowPassFilterEffect low(6000.0f, 1.0f, 0.5f);
    low.left.prev1 = 0.125f;
    // One of each kind, in the order of the variant's alternatives; the index check further down
    // depends on it.
    graph.bus(fx)->effects = {Attenuate{0.5f}, reverb, low, HighPassFilterEffect(100.0f, 1.0f, 0.5f),
                              BandPassFilterEffect{}, AllPassFilterEffect{}, LowShelfFilterEffect{},
                              HighShelfFilterEffect{}, limiter, stereo};
    // Lines with sound in them: reading must not bring it back.
    std::vector<StereoFrame> noise(3000, {0.5f, -0.5f}), scratch(3000);
    for (Effect& e : graph.bus(fx)->effects) e.process(noise, scratch);

    AudioBusGraph back;
    ASSERT_TRUE(round_trip(graph, back));
    EXPECT_EQ(bytes_of(back), bytes_of(graph));
    // The handle came from the other graph and still resolves, because indices and generations
    // survive the round trip.
    const auto& effects = back.bus(fx)->effects;
    ASSERT_EQ(effects.size(), 10u);
    for (std::size_t i = 0; i < effects.size(); ++i) EXPECT_EQ(effects[i].kind.index(), i);
    EXPECT_EQ(std::get<LowPassFilterEffect>(effects[2].kind).left, std::get<LowPassFilterEffect>(graph.bus(fx)->effects[2].kind).left);
    const auto& r = std::get<Reverb>(effects[1].kind);
    EXPECT_EQ(r.left.lp_fb_comb_filters[0].delay_line.last, 0.0f);
    // The comb filter's coefficient follows from the stored fc of 0.5: exp(-2π × 0.5) is about
    // 0.043.
    EXPECT_FLOAT_EQ(r.left.lp_fb_comb_filters[0].low_pass.b1, std::exp(-2.0f * std::numbers::pi_v<float> * 0.5f));
    const auto& s = std::get<StereoReverb>(effects[9].kind);
    EXPECT_FLOAT_EQ(s.late.feedback_gain[0], feedback_for_60db(1109, 3.0f));
    for (float x : s.pre_delay.buf) ASSERT_EQ(x, 0.0f);
}

TEST(AudioBusGraphStoredForm, UnknownEffectIdFails) {
    quarn::FieldVisitor w;
    {
        auto region = w.enter_region("Effect");
        ASSERT_TRUE(region);
        // The ten kinds have indices 0 to 9, so 10 is the first number past them.
        std::uint32_t id = 10;
        ASSERT_TRUE(w.value("Id", id));
    }
    auto r = quarn::FieldVisitor::load_from_memory(*w.save_binary_to_memory());
    ASSERT_TRUE(r);
    Effect effect;
    auto read = effect.visit("Effect", *r);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().debug_text().find("Unknown ID for type `Effect`: `10`"), std::string::npos)
        << read.error().debug_text();
}

TEST(AudioBusGraphStoredForm, GraphsThatAreNoTreeAreRefused) {
    struct Case {
        const char* what;
        std::function<void(AudioBusGraph&, Handle a, Handle b)> damage;
    };
    const Case cases[] = {
        {"child not linking back", [](AudioBusGraph& g, Handle a, Handle) { g.bus(a)->parent_bus = Handle::none(); }},
        {"parent not listing the child", [](AudioBusGraph& g, Handle, Handle) { g.bus(g.root)->child_buses.pop_back(); }},
        {"loop off the root",
         [](AudioBusGraph& g, Handle a, Handle b) {
             // A and B agree with each other on every link, so comparing parents with children
             // finds nothing wrong; they are told from a tree only by being out of the root's
             // reach.
             g.bus(g.root)->child_buses = {};
             g.bus(a)->parent_bus = b;
             g.bus(b)->parent_bus = a;
             g.bus(a)->child_buses = {b};
             g.bus(b)->child_buses = {a};
         }},
        {"root with a parent", [](AudioBusGraph& g, Handle a, Handle) { g.bus(g.root)->parent_bus = a; }},
        {"root handle stale", [](AudioBusGraph& g, Handle, Handle) { g.root.generation += 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AudioBusGraph graph;
        const Handle a = graph.add_bus(AudioBus("A"), graph.root);
        const Handle b = graph.add_bus(AudioBus("B"), graph.root);
        // The undamaged graph reads back, so the refusal comes from the damage. Writing accepts a
        // broken graph; the refusal happens on reading.
        AudioBusGraph good;
        ASSERT_TRUE(round_trip(graph, good));
        c.damage(graph, a, b);
        AudioBusGraph back;
        auto read = round_trip(graph, back);
        ASSERT_FALSE(read);
        EXPECT_NE(read.error().debug_text().find("Malformed bus graph: "), std::string::npos) << read.error().debug_text();
    }
}

}  // namespace bus_graph_test
}  // namespace quarn_sound
