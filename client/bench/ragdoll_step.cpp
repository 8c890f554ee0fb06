// The physics steps of a bot's client after deaths: three ragdolls of the
// remote players' make falling onto the example map from a standing pose,
// among nine player capsules, for two seconds of 60 Hz steps. The poses at
// the end are folded into a checksum, so that two builds can be shown to
// simulate alike.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <glm/gtc/quaternion.hpp>

#include "client/ragdoll/ragdoll.hpp"
#include "engine/scene/graph/graph.hpp"
#include "foundation/log/log.hpp"
#include "game/bench/support/example_map.hpp"
#include "game/character/character_instance.hpp"

namespace {

using client::ragdoll::NodeHandle;

constexpr int STEPS = 120;
constexpr float DT = 1.0f / 60.0f;

// `at` is measured from the body's base point between the feet, and `parent` is an index into
// LIMBS. A `length` of zero selects a sphere instead of a limb, and `hinge` picks the joint to the
// parent. The first entry is the root: its parent is -1 and its `hinge` is never read.
struct Limb {
    glm::vec3 at;
    float length, radius, mass;
    int parent;
    bool hinge;
};
// Pelvis, chest, head, arms and legs of a standing body, each hung on its parent.
constexpr std::array<Limb, 11> LIMBS{{
    {{0.0f, 0.95f, 0.0f}, 0.25f, 0.14f, 18.7f, -1, false},
    {{0.0f, 1.2f, 0.0f}, 0.3f, 0.14f, 23.4f, 0, false},
    {{0.0f, 1.6f, 0.0f}, 0.0f, 0.0f, 0.0f, 1, false},
    {{0.25f, 1.15f, 0.0f}, 0.28f, 0.06f, 1.9f, 1, false},
    {{0.25f, 0.85f, 0.0f}, 0.26f, 0.06f, 1.1f, 3, true},
    {{-0.25f, 1.15f, 0.0f}, 0.28f, 0.06f, 1.9f, 1, false},
    {{-0.25f, 0.85f, 0.0f}, 0.26f, 0.06f, 1.1f, 5, true},
    {{0.1f, 0.5f, 0.0f}, 0.42f, 0.09f, 7.0f, 0, false},
    {{0.1f, 0.08f, 0.0f}, 0.4f, 0.09f, 3.2f, 7, true},
    {{-0.1f, 0.5f, 0.0f}, 0.42f, 0.09f, 7.0f, 0, false},
    {{-0.1f, 0.08f, 0.0f}, 0.4f, 0.09f, 3.2f, 9, true},
}};

// Owns the map for the whole benchmark. The nine capsules are made once and stay, while each call
// of `fall` adds three ragdolls that the caller has to despawn before the next one.
struct Deaths {
    std::unique_ptr<bench_support::LoadedMap> map = bench_support::load_example_map("bench_ragdoll_step");
    glm::vec3 spawn{0.0f};

    Deaths() {
        quarn::log::set_level(quarn::log::Level::Warn);
        // A map without spawn nodes leaves `spawn` at the origin.
        if (!map->handles.spawn_nodes.empty())
            spawn = map->scene.graph[map->handles.spawn_nodes.front()].base().global_position();
        // The capsules stand on a circle of radius 1.5 around the spawn, 0.7 rad apart. The ninth
        // is at 8 * 0.7 = 5.6 rad, short of a full turn (6.28), so no two share a place and
        // neighbours are about 1 m apart.
        for (int i = 0; i < 9; ++i) {
            const float a = float(i) * 0.7f;
            (void)game::character::CharacterInstance::create_player_collider(
                graph(), game::WorldPos(spawn + glm::vec3(1.5f * std::sin(a), 0.0f, 1.5f * std::cos(a))));
        }
        map->scene.update(quarn::GraphUpdateSwitches{});
    }
    quarn::Graph& graph() { return map->scene.graph; }

    // Makes the ragdolls one at a time, first all bodies and then the joints between them. Bodies
    // are pushed in the order of LIMBS, so a `parent` index is also an index into `r.bodies`.
    std::vector<client::ragdoll::Ragdoll> fall() {
        std::vector<client::ragdoll::Ragdoll> out;
        for (int k = 0; k < 3; ++k) {
            client::ragdoll::Ragdoll r;
            // The bases run (-0.6, 0), (0, 0.4), (0.6, 0.8) in x and z from the spawn, about 0.72
            // m apart. The x part of the push runs 1.5, 0.5, -0.5, which drives the outer two
            // towards the middle one.
            const glm::vec3 base = spawn + glm::vec3(0.6f * float(k) - 0.6f, 0.02f, 0.4f * float(k));
            const glm::vec3 push(1.5f - float(k), -0.5f, 1.0f);
            for (const Limb& l : LIMBS) {
                const glm::vec3 at = base + l.at;
                // Of LIMBS just the head has length 0. Its radius and mass in the table are
                // placeholders that are not passed on.
                r.bodies.push_back(l.length == 0.0f
                                       ? client::ragdoll::make_sphere_body(graph(), at, glm::quat(1, 0, 0, 0), push,
                                                                           glm::vec3(0.0f, 2.0f, 0.0f))
                                       : client::ragdoll::make_limb_body(graph(), "Limb", at, glm::quat(1, 0, 0, 0),
                                                                         l.length, l.radius, l.mass, push,
                                                                         glm::vec3(0.0f, 2.0f, 0.0f)));
            }
            // Has to stay between the bodies and the joints: the graph works out the new nodes'
            // transforms here, and the joints are then made between bodies that are already in
            // place.
            map->scene.update(quarn::GraphUpdateSwitches{});
            // Starts at 1 because the root's parent of -1, cast to size_t, would index far outside
            // `r.bodies`. Eleven limbs give ten joints, four hinges and six balls, each ball
            // anchored at the child's own position.
            for (std::size_t i = 1; i < LIMBS.size(); ++i) {
                const NodeHandle a = r.bodies[i], b = r.bodies[std::size_t(LIMBS[i].parent)];
                r.joints.push_back(LIMBS[i].hinge
                                       ? client::ragdoll::make_hinge_joint(graph(), "Hinge", a, b, -2.6f, 0.0f)
                                       : client::ragdoll::make_ball_joint_at(graph(), "Ball", a, b,
                                                                             glm::vec3(1.0f, 1.0f, 0.7f),
                                                                             base + LIMBS[i].at));
            }
            out.push_back(std::move(r));
        }
        return out;
    }
};

void BM_RagdollsFallAmongCapsules(benchmark::State& state) {
    Deaths d;
    std::uint64_t sum = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto ragdolls = d.fall();
        state.ResumeTiming();
        // The one timed part: an iteration's time covers all 120 steps, so 60 ms would mean 0.5 ms
        // a step.
        for (int i = 0; i < STEPS; ++i) d.graph().update({1, 1}, DT, {});
        state.PauseTiming();
        // Reset for each fall, so the label shows the poses of the last iteration and not a mix of
        // all.
        sum = 0;
        for (const auto& r : ragdolls)
            for (const NodeHandle h : r.bodies) {
                // Folds the raw bits of the 16 floats, not their values, so a difference in the
                // last bit changes the sum. The multiplication comes before the xor, which makes
                // the order of bodies and elements count, and its overflow wraps as unsigned
                // arithmetic does.
                const glm::mat4 m = d.graph()[h].base().global_transform();
                std::uint32_t bits[16];
                std::memcpy(bits, &m, sizeof bits);
                for (std::uint32_t b : bits) sum = sum * 1099511628211ull ^ b;
            }
        // Comes after the checksum, which still reads the bodies through their handles. Without it
        // the ragdolls of earlier iterations would pile up and slow the later ones.
        for (const auto& r : ragdolls) client::ragdoll::despawn(d.graph(), r);
        d.map->scene.update(quarn::GraphUpdateSwitches{});
        state.ResumeTiming();
    }
    state.counters["steps"] = STEPS;
    state.SetLabel(fmt::format("poses {:016x}", sum));
}
// The fixed count makes the checksum come from the twentieth fall in every build. With a count
// chosen by the library, two builds could stop at different falls and their labels could not be
// compared.
BENCHMARK(BM_RagdollsFallAmongCapsules)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
