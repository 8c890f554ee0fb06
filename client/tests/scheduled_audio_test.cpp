// The scheduled-sound queue and the early reflections it is filled with.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <unordered_map>

#include "client/audio/early_reflections.hpp"
#include "client/audio/scheduled_audio.hpp"
#include "client/tests/support/audio_scene.hpp"

namespace client {
namespace {

using namespace std::chrono_literals;
using audio_test::AudioScene;
using audio_test::tone;
using game::surface_material::SurfaceMaterial;

// The tests pass this fixed instant as the current time and give due times as offsets from it.
const quarn::Instant T0 = quarn::Instant(100s);

ScheduledSound sound_at(quarn::Instant at, std::string_view tag, bool spatial = true) {
    ScheduledSound s;
    s.play_at = at;
    s.position = {1, 0, 0};
    s.sound_class = SoundClass::Reload;
    s.buffer = tone();
    s.gain = 0.5f;
    s.spatial = spatial;
    s.tag = tag;
    return s;
}

TEST(ScheduledAudio, AtTheLimitTheFrontEntryIsDropped) {
    ScheduledAudio q;
    q.schedule(sound_at(T0, "first"), T0);
    // One entry plus 256 more makes 257 calls against a limit of 256, so the last call has to push
    // out exactly one entry, the oldest.
    for (int i = 0; i < 256; ++i) q.schedule(sound_at(T0, "later"), T0);
    EXPECT_EQ(q.queue.size(), 256u);
    for (const auto& s : q.queue) EXPECT_EQ(s.tag, "later");
}

TEST(ScheduledAudio, DueSoundsStartOnceAndOthersWait) {
    AudioScene s;
    SoundTracker tracker;
    ScheduledAudio q;
    q.schedule(sound_at(T0 + 10ms, "due"), T0);
    q.schedule(sound_at(T0 + 50ms, "later"), T0);
    q.schedule(sound_at(T0 + 20ms, "due 2d", false), T0);
    q.schedule(sound_at(T0 + 20ms, "now"), T0);
    // At T0 + 20ms the entries for 10 ms and 20 ms are due and the one for 50 ms is not. An entry
    // whose time equals the given one already counts as due.
    q.start_due(s.scene, tracker, T0 + 20ms);
    ASSERT_EQ(q.queue.size(), 1u);
    EXPECT_EQ(q.queue[0].tag, "later");
    const auto sounds = s.sounds();
    ASSERT_EQ(sounds.size(), 3u);
    EXPECT_EQ(std::count_if(sounds.begin(), sounds.end(), [](auto* n) { return n->spatial_blend() == 0.0f; }), 1);
    // Repeating the call with the same time must add nothing, because a started entry has left the
    // queue.
    q.start_due(s.scene, tracker, T0 + 20ms);
    EXPECT_EQ(s.sounds().size(), 3u);
    q.start_due(s.scene, tracker, T0 + 50ms);
    EXPECT_TRUE(q.queue.empty());
    EXPECT_EQ(s.sounds().size(), 4u);
}

struct ReflectionScene : AudioScene {
    std::unordered_map<game::scene_loader::ColliderHandle, SurfaceMaterial> surfaces;
    ScheduledAudio queue;

    // The near face lies exactly at x, so a ray from the origin along +x travels x metres. With no
    // material the collider stays out of `surfaces`, which exercises the fallback absorption.
    void wall_at_x(float x, std::optional<SurfaceMaterial> m) {
        const auto collider = add_box({x, -5, -5}, {x + 0.5f, 5, 5});
        if (m) surfaces[collider.transmute<quarn::Collider>()] = *m;
        tick();
        tick();
    }
    void reflect(glm::vec3 source, glm::vec3 listener, float gain = 1.0f) {
        early_reflections::schedule_for_source(queue, scene, surfaces, source, listener, T0, tone(), gain, "test-er");
    }
};

// With the wall at 10 and the listener at -1, the direct distance is 1 and the reflected path 10 +
// 11 = 21. The copy is 20 / 343 = 0.058 s late and is kept. With the wall at 14 the path is 29 and
// the delay 28 / 343 = 0.082 s, past the 0.08 s limit.
TEST(EarlyReflections, TheWallCopyFollowsThePathFormula) {
    const struct {
        const char* what;
        float wall;
        std::optional<SurfaceMaterial> surface;
        glm::vec3 listener;
        bool queued;
        float absorption;
    } cases[] = {
        {"listener at the source", 10.0f, SurfaceMaterial::Concrete, {0, 0, 0}, false, 0.04f},
        {"listener 1 m away", 10.0f, SurfaceMaterial::Concrete, {-1, 0, 0}, true, 0.04f},
        {"untabled collider", 10.0f, std::nullopt, {-1, 0, 0}, true, 0.1f},
        {"carpet", 10.0f, SurfaceMaterial::Carpet, {-1, 0, 0}, true, 0.65f},
        {"beyond the ray", 31.0f, SurfaceMaterial::Concrete, {-1, 0, 0}, false, 0.04f},
        {"later than 0.08 s", 14.0f, SurfaceMaterial::Concrete, {-1, 0, 0}, false, 0.04f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReflectionScene s;
        s.wall_at_x(c.wall, c.surface);
        s.reflect({0, 0, 0}, c.listener);
        ASSERT_EQ(s.queue.queue.size(), c.queued ? 1u : 0u);
        if (!c.queued) continue;
        const ScheduledSound& copy = s.queue.queue[0];
        const glm::vec3 p(c.wall, 0, 0);
        // The floor of 0.01 keeps the direct distance above zero when the listener stands at the
        // source.
        const float direct = std::max(glm::length(c.listener), 0.01f);
        // Listener to wall plus wall to source; the source is at the origin, so the second leg is
        // just the wall's x.
        const float path = glm::distance(c.listener, p) + c.wall;
        EXPECT_NEAR(copy.position.x, c.wall, 1e-3f);
        EXPECT_NEAR(copy.gain, std::sqrt(1.0f - c.absorption) * (direct / path) * 0.5f, 1e-4f);
        EXPECT_NEAR(std::chrono::duration<double>(copy.play_at - T0).count(), (path - direct) / 343.0, 1e-5);
        EXPECT_EQ(copy.sound_class, SoundClass::EarlyReflection);
        EXPECT_TRUE(copy.spatial);
        EXPECT_EQ(copy.pitch, 1.0);
        EXPECT_EQ(copy.tag, "test-er");
    }
}

// Faces at x = 3, x = -4 and y = -2 surround the source on three sides and the others stay open,
// so three copies are expected.
TEST(EarlyReflections, OneCopyPerWalledDirection) {
    ReflectionScene s;
    s.wall_at_x(3.0f, SurfaceMaterial::Concrete);
    s.add_box({-4.5f, -5, -5}, {-4.0f, 5, 5});
    s.add_box({-5, -2.5f, -5}, {5, -2.0f, 5});
    s.tick();
    s.tick();
    s.reflect({0, 0, 0}, {0, 0, 1}, 2.0f);
    EXPECT_EQ(s.queue.queue.size(), 3u);
}

}  // namespace
}  // namespace client
