/*
 * Turns probe rays around the listener into reverb settings and eases the live reverb towards
 * them. update drives everything: on a timer it has estimate_room cast the rays, and
 * estimate_targets turns their distances, hits and materials into target values. The estimator
 * keeps two sets, the latest target and the smoothed current one, and only the current one reaches
 * apply_to. That split lets an estimate jump from one room to the next without the sound jumping
 * with it.
 */
#include "client/audio/reverb.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "client/audio/audio_assert.hpp"
#include "engine/scene/physics/physics_world.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "game/scene_util.hpp"
#include "sound/effects/effect.hpp"

namespace client::audio::reverb {

namespace {

constexpr std::string_view LOG_REVERB = "client::audio::reverb";

// Running totals for one sector of rays. The upward sector sums the distances of hits only, while
// the level sectors also add misses at their recorded distance, so mean suits only the level ones.
struct Group {
    int rays = 0;
    int hits = 0;
    float sum = 0.0f;

    // A sector without rays reads as open space; the test also avoids dividing by zero.
    float mean() const { return rays > 0 ? sum / float(rays) : MISS_DISTANCE; }
    float hit_share() const { return rays > 0 ? float(hits) / float(rays) : 0.0f; }
};

}  // namespace

ReverbParams estimate_targets(const std::array<RayResult, 26>& rays, glm::vec3 side) {
    Group up, horiz, left, right;
    float near = MISS_DISTANCE;
    bool any_hit = false;
    float a_mid = 0.0f, a_high = 0.0f;
    int n = 0;
    for (std::size_t i = 0; i < rays.size(); ++i) {
        const glm::vec3 d = ROOM_PROBE_DIRECTIONS[i];
        const RayResult& r = rays[i];
        if (r.hit) {
            // The first hit replaces the miss value outright, and later hits can only lower it.
            near = any_hit ? std::min(near, r.distance) : r.distance;
            any_hit = true;
        }
        // A hit without a known material still counts as a wall but stays out of the absorption
        // average.
        if (r.material) {
            const Absorption a = SURFACE_ABSORPTION[std::size_t(*r.material)];
            a_mid += a.mid;
            a_high += a.high;
            ++n;
        }
        // The fixed directions split into 9 upward, 8 level and 9 downward rays. The downward ones
        // count only towards near and the absorption average.
        if (d.y > 0.5f) {
            ++up.rays;
            if (r.hit) ++up.hits, up.sum += r.distance;
        } else if (d.y > -0.5f) {
            ++horiz.rays;
            if (r.hit) ++horiz.hits;
            horiz.sum += r.distance;
            const float s = glm::dot(d, side);
            // With side along the x axis, 3 level rays fall right, 3 left, and the 2 along z
            // belong to neither.
            Group* g = s > 0.3f ? &right : (s < -0.3f ? &left : nullptr);
            if (g) {
                ++g->rays;
                if (r.hit) ++g->hits;
                g->sum += r.distance;
            }
        }
    }
    const float horiz_mean = horiz.mean();
    const float left_mean = left.mean();
    const float right_mean = right.mean();
    const float enc = horiz.hit_share();
    const float eff_d = std::sqrt(enc) * horiz_mean;
    const float mean_mid = n > 0 ? a_mid / float(n) : 0.1f;
    const float mean_high = n > 0 ? a_high / float(n) : 0.1f;
    // Few known materials pull the absorption towards a default of 0.1. Three samples averaging
    // 0.4 give conf 0.5 and alpha_mid 0.1 + 0.5 * 0.3 = 0.25, hence a decay_mult of 0.4.
    const float conf = std::min(float(n) / 6.0f, 1.0f);
    const float alpha_mid = std::max(0.1f + conf * (mean_mid - 0.1f), 0.0f);
    const float alpha_high = std::max(0.1f + conf * (mean_high - 0.1f), 0.0f);
    const float wet_mult = std::sqrt(1.0f - std::min(alpha_mid, 0.99f));
    // The floor of 0.02 limits this factor to 5 for very reflective rooms.
    const float decay_mult = 0.1f / std::max(alpha_mid, 0.02f);
    const float fc_mult = 1.0f - 0.5f * std::min(alpha_high, 1.0f);

    ReverbParams t;
    const float openness = 1.0f - 0.75f * std::exp(-0.25f * horiz_mean);
    const float w = enc * 0.6f * openness * wet_mult;
    auto side_level = [&](const Group& g) {
        return g.rays > 0 ? (0.3f + 0.7f / (1.0f + g.mean() / 20.0f)) * w * g.hit_share() : 0.0f;
    };
    const float distance_factor = 0.3f + 0.7f / (1.0f + std::pow(horiz_mean / 25.0f, 4.0f));
    t.wet_l = distance_factor * side_level(left);
    t.wet_r = distance_factor * side_level(right);
    const float early_total = 0.42f * openness / (1.0f + std::pow(horiz_mean / 30.0f, 2.0f));
    auto early_weight = [](const Group& g) {
        if (g.rays == 0) return 0.0f;
        const float c = std::clamp(1.0f - g.mean() / 20.0f, 0.0f, 1.0f);
        return g.hit_share() * c * c;
    };
    const float wl = early_weight(left), wr = early_weight(right);
    // With both sides open or distant there is no usable ratio, so the early level is split
    // evenly. Otherwise the sides share twice early_total by weight: fully hit sides at mean 5
    // (left) and 10 (right) weigh 0.5625 and 0.25, giving about 1.38 and 0.62 times early_total.
    if (wl + wr < 0.0001f) {
        t.early_wet_l = t.early_wet_r = early_total;
    } else {
        t.early_wet_l = 2.0f * early_total * wl / (wl + wr);
        t.early_wet_r = 2.0f * early_total * wr / (wl + wr);
    }
    // The next lines bound the decay smoothly. 0.00050625 is 0.15 to the fourth power, so r
    // bottoms out near 0.15, and tanh holds the result to 3.5. With eff_d 10 and decay_mult 1, x
    // is 1.2 and the decay about 1.16.
    const float x = 0.12f * std::max(eff_d, 0.0f) * decay_mult;
    const float r = std::pow(x * x * x * x + 0.00050625f, 0.25f);
    t.decay_time = 3.5f * std::tanh(r / 3.5f);
    // Uses the mean distance of the upward hits, or the nearest hit in any direction when nothing
    // is overhead. A distance of 10 gives about 2571 samples; beyond about 78 the clamp holds at
    // 20000.
    const float d = up.hits > 0 ? up.sum / float(up.hits) : near;
    t.pre_delay_samples = std::clamp(2.0f * d / 343.0f * 44100.0f, 0.0f, 20000.0f);
    t.fc = (0.09f + 0.09f / (1.0f + std::pow(horiz_mean / 35.0f, 2.0f))) * fc_mult;

    if (quarn::log::enabled(quarn::log::Level::Debug))
        quarn::log::debug(LOG_REVERB,
                          "[REVERB] upper={}/{} horiz_mean={:.1f} near={:.1f} enc={:.2f} eff_d={:.1f} L={:.1f}({}/{}) "
                          "R={:.1f}({}/{}) α_mid={:.2f} α_high={:.2f} (n={} conf={:.2f}) wet_mult={:.2f} "
                          "decay_mult={:.2f} fc_mult={:.2f} → wet_l={:.3f} wet_r={:.3f} early_l={:.3f} early_r={:.3f} "
                          "decay={:.2f} pre_delay={:.0f}",
                          up.hits, up.rays, horiz_mean, near, enc, eff_d, left_mean, left.hits, left.rays, right_mean,
                          right.hits, right.rays, mean_mid, mean_high, n, conf, wet_mult, decay_mult, fc_mult, t.wet_l,
                          t.wet_r, t.early_wet_l, t.early_wet_r, t.decay_time, t.pre_delay_samples);
    return t;
}

ReverbParams estimate_room(const quarn::Graph& graph, glm::vec3 p, glm::vec3 side, const SurfaceTable& surfaces) {
    std::array<RayResult, 26> rays{};
    for (std::size_t i = 0; i < rays.size(); ++i) {
        // A bomb site's sensor box is no room and a followed player's
        // capsule, around the listener, no wall.
        const auto first = game::scene_util::raycast_scene_first_solid(
            graph, game::WorldPos(p), game::WorldVec(ROOM_PROBE_DIRECTIONS[i]), MISS_DISTANCE,
            game::scene_util::kSolidWorldFilter);
        // A miss keeps the defaults, MISS_DISTANCE and no hit, which raise the level mean and
        // lower the hit share.
        if (!first) continue;
        rays[i].distance = first->distance;
        rays[i].hit = true;
        if (const auto it = surfaces.find(first->collider); it != surfaces.end()) rays[i].material = it->second;
    }
    return estimate_targets(rays, side);
}

void apply_to(quarn_sound::StereoReverb& reverb, const ReverbParams& c) {
    reverb.wet_l = quarn_sound::clamp_unit(c.wet_l);
    reverb.wet_r = quarn_sound::clamp_unit(c.wet_r);
    reverb.early_wet_l = quarn_sound::clamp_unit(c.early_wet_l);
    reverb.early_wet_r = quarn_sound::clamp_unit(c.early_wet_r);
    const float decay = std::max(c.decay_time, 0.01f);
    reverb.decay_time_l = decay;
    reverb.decay_time_r = decay;
    reverb.late.set_decay_times(decay, decay);
    const float fc = quarn_sound::clamp_unit(c.fc);
    reverb.fc = fc;
    reverb.late.fc = fc;
    // New coefficients, each filter's state kept.
    const quarn_sound::OnePole tuned = quarn_sound::OnePole::from_fc(fc);
    for (quarn_sound::OnePole& pole : reverb.late.damping) {
        pole.a0 = tuned.a0;
        pole.b1 = tuned.b1;
    }
    // The comparison also turns NaN into 0, and the cap before the cast keeps the value within the
    // integer's range.
    const float pre = c.pre_delay_samples > 0.0f ? std::trunc(c.pre_delay_samples) : 0.0f;
    reverb.pre_delay_samples = std::uint32_t(std::min(pre, 20000.0f));
}

void update(RoomEstimator& estimator, quarn::Scene& scene, quarn::PoolHandle<quarn::Node> camera,
            const SurfaceTable& surfaces, float dt) {
    const glm::vec3 p = scene.graph.sound_context().state()->listener.position;
    const quarn::Node* cam = scene.graph.try_get(camera);
    if (!cam) quarn::invariant_failed("room estimator: the camera node must exist (camera = {})", camera.index);
    const glm::mat4& m = cam->base().global_transform();
    const glm::vec3 up(m[1]), look(m[2]);
    // The listener's right, as the ears have it.
    glm::vec3 side = glm::cross(look, up);
    const float len = glm::length(side);
    // Parallel or zero camera axes have no cross product to normalise, so the x axis stands in.
    side = len > 1e-6f ? side / len : glm::vec3(1.0f, 0.0f, 0.0f);

    estimator.update_timer -= dt;
    // The negated test also fires on a NaN timer and resets it. The timer restarts at the full
    // interval without carrying the remainder: at dt 0.02 it runs 0.03, 0.01, -0.01, so an
    // estimate comes every third frame.
    if (!(estimator.update_timer > 0.0f)) {
        estimator.update_timer = ESTIMATE_INTERVAL;
        estimator.target = estimate_room(scene.graph, p, side, surfaces);
    }

    // The share of the gap closed this frame, 0.3 at dt 0.02. The cap makes a frame longer than
    // 1/15 s land on the target instead of overshooting it.
    const float k = std::min(15.0f * dt, 1.0f);
    ReverbParams& c = estimator.current;
    const ReverbParams& t = estimator.target;
    c.wet_l += (t.wet_l - c.wet_l) * k;
    c.wet_r += (t.wet_r - c.wet_r) * k;
    c.early_wet_l += (t.early_wet_l - c.early_wet_l) * k;
    c.early_wet_r += (t.early_wet_r - c.early_wet_r) * k;
    c.decay_time += (t.decay_time - c.decay_time) * k;
    c.fc += (t.fc - c.fc) * k;
    c.pre_delay_samples += (t.pre_delay_samples - c.pre_delay_samples) * k;
    audio_assert_finite("reverb.wet_l", c.wet_l);
    audio_assert_finite("reverb.wet_r", c.wet_r);
    audio_assert_finite("reverb.early_wet_l", c.early_wet_l);
    audio_assert_finite("reverb.early_wet_r", c.early_wet_r);
    audio_assert_finite("reverb.decay_time", c.decay_time);
    audio_assert_finite("reverb.fc", c.fc);
    audio_assert_finite("reverb.pre_delay_samples", c.pre_delay_samples);

    auto state = scene.graph.sound_context().state();
    auto& graph = state->bus_graph;
    quarn_sound::AudioBus* bus = graph.bus(graph.find_bus("Reverb"));
    // With no such bus, or another kind of effect in front, nothing is written, yet the smoothing
    // above has already advanced.
    if (!bus || bus->effects.empty()) return;
    if (auto* r = std::get_if<quarn_sound::StereoReverb>(&bus->effects.front().kind)) apply_to(*r, c);
}

}  // namespace client::audio::reverb
