/*
 * Checks particle emission from the random words up: the ChaCha block, the sampling of a range,
 * the number of particles a tick owes, the positions inside each shape, and the stored form. A
 * tick turns rate and elapsed time into a count of due particles, while emit fills one particle
 * from a generator that the caller passes in; the tests drive the two apart. Many checks run two
 * generators from one seed side by side, so that a single extra or missing draw shows as a
 * difference. Stored emitters go through a visitor's binary form and are compared with what was
 * written.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

#include "engine/scene/particle_system/emitter.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {
namespace particle_emitter_test {

// The round count is an argument, so the core can be held against the published twenty-round
// vector whatever count the generator uses. The expected words include the final addition of the
// input state.
TEST(ParticleRng, ChaChaCoreAtTwentyRoundsGivesTheRfc8439BlockVector) {
    const std::array<std::uint32_t, 16> state = {
        0x61707865, 0x3320646e, 0x79622d32, 0x6b206574, 0x03020100, 0x07060504, 0x0b0a0908, 0x0f0e0d0c,
        0x13121110, 0x17161514, 0x1b1a1918, 0x1f1e1d1c, 0x00000001, 0x09000000, 0x4a000000, 0x00000000};
    const std::array<std::uint32_t, 16> expected = {
        0xe4e7f110, 0x15593bd1, 0x1fdd0f50, 0xc47120a3, 0xc7f4d1c7, 0x0368c033, 0x9aaa2204, 0x4e6cd4c3,
        0x466482d2, 0x09aa9f07, 0x05d7c214, 0xa2028bd9, 0xd19c12b5, 0xb94e16de, 0xe883d0cb, 0x4e3c50a2};
    EXPECT_EQ(chacha_block(state, 20), expected);
}

// The generator is taken by reference and stays advanced by n words, so a second call continues
// the stream.
std::vector<std::uint32_t> words(ParticleSystemRng& rng, std::size_t n) {
    std::vector<std::uint32_t> out(n);
    for (auto& w : out) w = rng.next_u32();
    return out;
}

TEST(ParticleRng, SameSeedSameStreamAcrossBlocksAndReseedRestarts) {
    ParticleSystemRng a, b(ParticleSystemRng::DEFAULT_SEED), other(1);
    EXPECT_EQ(a.seed(), 0xDEADBEEFu);
    // Past one refill of four blocks.
    const std::vector<std::uint32_t> first = words(a, 200);
    // A block has 16 words and a refill 64, so 200 words cross three refills. They also leave the
    // fourth partly used, so the reseed below must drop the buffered words, or the stream would
    // not start at its beginning.
    EXPECT_EQ(words(b, 200), first);
    EXPECT_NE(words(other, 200), first);
    a.reseed(ParticleSystemRng::DEFAULT_SEED);
    EXPECT_EQ(words(a, 200), first);
}

TEST(ParticleRng, ReadingRestartsFromTheStoredSeed) {
    ParticleSystemRng saved(42);
    // Drawing before the save matters: the saved generator is five words into its stream, yet the
    // one read back begins at word one, because the seed is stored and the position is not. Seed 7
    // in the reader shows that the stored value replaces it.
    const std::vector<std::uint32_t> fresh = words(saved, 5);
    FieldVisitor w;
    ASSERT_TRUE(visit_field(w, "Rng", saved));
    FieldVisitor r = FieldVisitor::load_from_memory(w.save_binary_to_memory().value()).value();
    ParticleSystemRng read(7);
    ASSERT_TRUE(visit_field(r, "Rng", read));
    EXPECT_EQ(read.seed(), 42u);
    EXPECT_EQ(words(read, 5), fresh);
}

TEST(ParticleRangeSampling, EqualBoundsDrawNoWordAndSwappedBoundsSampleBetween) {
    ParticleSystemRng rng, reference;
    // A draw here would shift every later value of the stream, so a fixed property must leave the
    // generator alone.
    EXPECT_EQ(sample_range({0.75f, 0.75f}, rng), 0.75f);
    // No word was taken, so both generators stay in step.
    EXPECT_EQ(rng.next_u32(), reference.next_u32());
    for (int i = 0; i < 1000; ++i) {
        // Bounds in the wrong order give the same half-open range, with the smaller one included
        // and the larger one not.
        const float x = sample_range({2.0f, -1.0f}, rng);
        ASSERT_GE(x, -1.0f);
        ASSERT_LT(x, 2.0f);
    }
}

TEST(ParticleRangeSampling, UsesTheTopTwentyThreeBitsOfAWord) {
    ParticleSystemRng rng, reference;
    const std::uint32_t w = reference.next_u32();
    // The 23 bits become the mantissa of a float between 1 and 2, and subtracting 1 moves it to 0
    // up to but not including 1. A word of 0x80000000 gives 1.5, so u = 0.5 and the sample is 0.5
    // x 2 + 10 = 11.
    const float u = std::bit_cast<float>((w >> 9) | 0x3F800000u) - 1.0f;
    EXPECT_EQ(sample_range({10.0f, 12.0f}, rng), u * 2.0f + 10.0f);
}

// Updates counted from 1 until the first spawn.
int first_spawning_update(std::uint32_t rate, float dt) {
    BaseEmitter e;
    e.particle_spawn_rate = rate;
    for (int update = 1; update <= 1000; ++update) {
        e.tick(dt);
        if (e.particles_to_spawn > 0) return update;
    }
    // No update of the thousand spawned a particle; -1 cannot be mistaken for an update, as they
    // count from 1.
    return -1;
}

TEST(ParticleEmitterTick, RateTwentyFiveAtTheTickRateSpawnsFirstInTheEighthUpdate) {
    // A particle is due every 192 / 25 = 7.68 updates, so the first comes in the eighth. The
    // remainder is carried over, which makes later gaps 7 or 8 and brings the total over 192
    // updates to exactly 25.
    EXPECT_EQ(first_spawning_update(25, 1.0f / 192.0f), 8);
    BaseEmitter e;
    e.particle_spawn_rate = 25;
    std::vector<int> gaps;
    int last = 0;
    for (int update = 1; update <= 192; ++update) {
        e.tick(1.0f / 192.0f);
        if (e.particles_to_spawn == 0) continue;
        EXPECT_EQ(e.particles_to_spawn, 1u);
        // The wait before the first spawn is not a gap between two spawns and is left out.
        if (last) gaps.push_back(update - last);
        last = update;
    }
    for (int gap : gaps) EXPECT_TRUE(gap == 7 || gap == 8) << gap;
    EXPECT_EQ(e.spawned_particles, 25u);
}

TEST(ParticleEmitterTick, RateZeroSpawnsNothingAndKeepsItsAccumulatorUsable) {
    BaseEmitter e;
    e.particle_spawn_rate = 0;
    for (int i = 0; i < 10; ++i) e.tick(0.5f);
    EXPECT_EQ(e.particles_to_spawn, 0u);
    EXPECT_EQ(e.spawned_particles, 0u);
    // Had the ten ticks piled up their 5 seconds, setting the rate to 4 would release a burst of
    // about 20 particles. With the time kept at 0, the next half second owes 0.5 x 4 = 2.
    EXPECT_EQ(e.time, 0.0f);
    // Once the rate is set again the emitter works at once.
    e.particle_spawn_rate = 4;
    e.tick(0.5f);
    EXPECT_EQ(e.particles_to_spawn, 2u);
}

// One state of an emitter before a tick. An empty max means no cap, which differs from a cap of 0.
// The alive count matters when particles are resurrected, the spawned total when they are not.
struct CapCase {
    const char* name;
    std::optional<std::uint32_t> max;
    bool resurrect;
    std::uint32_t alive;
    std::uint64_t spawned;
    std::uint32_t expected;
};

TEST(ParticleEmitterTick, CapAndResurrectRules) {
    // Rate 4 over 1.25 s owes exactly 5 particles.
    const CapCase cases[] = {
        {"no cap", std::nullopt, false, 1000, 1000, 5},
        {"cut to the room below the cap", 100, true, 98, 98, 2},
        {"cap not held once reached", 100, true, 100, 500, 5},
        {"no resurrection after the cap", 100, false, 10, 100, 0},
        {"below the cap without resurrection", 100, false, 0, 99, 5},
        {"max 0 without resurrection", 0, false, 0, 0, 0},
        {"max 0 with resurrection", 0, true, 0, 0, 5},
    };
    // With resurrection the count is cut to the free room, 100 - 98 = 2, but not once alive has
    // reached the cap. Without it, a spawned total at the cap stops spawning even with 10 alive,
    // while a total of 99 still lets all five through and ends at 104.
    for (const CapCase& c : cases) {
        SCOPED_TRACE(c.name);
        BaseEmitter e;
        e.particle_spawn_rate = 4;
        e.max_particles = c.max;
        e.resurrect_particles = c.resurrect;
        e.alive_particles = c.alive;
        e.spawned_particles = c.spawned;
        e.tick(1.25f);
        EXPECT_EQ(e.particles_to_spawn, c.expected);
        EXPECT_EQ(e.spawned_particles, c.spawned + c.expected);
        // The time is used up even where the cap withheld particles, so they are not made up for
        // later.
        EXPECT_EQ(e.time, 0.0f);
    }
}

TEST(ParticleEmitterEmit, SameSeedGivesTheSameParticlesAndShapesStayInside) {
    CuboidEmitter box;
    box.half_width = 1.0f, box.half_height = 0.0f, box.half_depth = 2.0f;
    SphereEmitter ball;
    ball.radius = 0.5f;
    ball.emitter.position = {1, 2, 3};
    CylinderEmitter can;
    // A negative height extends the cylinder from its base towards -Z, which the z range below
    // checks.
    can.height = -2.0f;
    const std::vector<Emitter> emitters = {Emitter(box), Emitter(ball), Emitter(can)};
    ParticleSystemRng a, b;
    for (int i = 0; i < 300; ++i) {
        const Emitter& e = emitters[std::size_t(i % 3)];
        Particle p, q;
        // Two generators with the same seed stay in step across all three shapes, as long as both
        // calls draw equally many words.
        e.emit(p, a);
        e.emit(q, b);
        ASSERT_EQ(p, q);
        ASSERT_GE(p.initial_lifetime, 5.0f);
        ASSERT_LT(p.initial_lifetime, 10.0f);
        ASSERT_EQ(p.color, Color::WHITE);
        if (i % 3 == 0) {
            EXPECT_EQ(p.position.y, 0.0f);
            EXPECT_LE(std::abs(p.position.x), 1.0f);
            EXPECT_LE(std::abs(p.position.z), 2.0f);
        } else if (i % 3 == 1) {
            EXPECT_LE(glm::length(p.position - glm::vec3(1, 2, 3)), 0.5f + 1e-5f);
        } else {
            EXPECT_LE(glm::length(glm::vec2(p.position)), 0.5f + 1e-5f);
            EXPECT_LE(p.position.z, 0.0f);
            EXPECT_GE(p.position.z, -2.0f);
        }
    }
}

TEST(ParticleEmitterEmit, ZeroRadiusSphereDrawsOnlyItsTwoAngles) {
    SphereEmitter ball;
    ball.radius = 0.0f;
    ball.emitter.position = {4, 5, 6};
    ParticleSystemRng rng, reference;
    Particle p;
    ball.emit(p, rng);
    EXPECT_EQ(p.position, glm::vec3(4, 5, 6));
    // Eight draws for the common properties, two for the angles.
    for (int i = 0; i < 10; ++i) reference.next_u32();
    // The next words agree only if the emitter took exactly ten, so a zero radius costs no draw of
    // its own.
    EXPECT_EQ(rng.next_u32(), reference.next_u32());
}

TEST(ParticleEmitterFormat, MixedListRoundTripsWithEachKind) {
    // The emitters differ from one another and from their defaults in separate fields, so a value
    // that is lost or lands in the wrong emitter shows in the comparison.
    CuboidEmitter box;
    box.half_depth = 3.0f;
    box.emitter.max_particles = 7;
    box.emitter.spawned_particles = 12;
    SphereEmitter ball;
    ball.radius = 2.5f;
    ball.emitter.lifetime = {1.0f, 1.0f};
    ball.emitter.alive_particles = 4;
    CylinderEmitter can;
    can.height = 4.0f;
    can.emitter.resurrect_particles = false;
    can.emitter.position = {1, 2, 3};
    std::vector<Emitter> list = {Emitter(box), Emitter(ball), Emitter(can)};
    list[0].base_mut().time = 0.25f;  // not stored

    FieldVisitor w;
    ASSERT_TRUE(visit_field(w, "Emitters", list));
    FieldVisitor r = FieldVisitor::load_from_memory(w.save_binary_to_memory().value()).value();
    std::vector<Emitter> read;
    ASSERT_TRUE(visit_field(r, "Emitters", read));
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].kind_id(), 1);
    EXPECT_EQ(read[1].kind_id(), 2);
    EXPECT_EQ(read[2].kind_id(), 3);
    // The accumulator comes back as 0, so the original is brought to the same state before the two
    // are compared.
    list[0].base_mut().time = 0.0f;
    EXPECT_EQ(read, list);
}

TEST(ParticleEmitterFormat, UnknownKindIdFailsWithItsText) {
    FieldVisitor w;
    {
        // The inner block ends the region before the visitor is saved. The id alone is enough,
        // since an unknown kind fails before its shape is read.
        auto region = w.enter_region("Emitter");
        ASSERT_TRUE(region);
        std::int32_t id = 4;
        ASSERT_TRUE(w.value("KindId", id));
    }
    FieldVisitor r = FieldVisitor::load_from_memory(w.save_binary_to_memory().value()).value();
    Emitter e;
    const VisitResult result = visit_field(r, "Emitter", e);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Invalid emitter id 4!");
}

TEST(ParticleEmitterCopy, CopyStartsWithNothingDue) {
    BaseEmitter e;
    e.particle_spawn_rate = 4;
    e.tick(1.0f);
    ASSERT_EQ(e.particles_to_spawn, 4u);
    const BaseEmitter copy = e;
    // The four due particles belong to the original, so a copy must not spawn them again. The
    // total of those spawned is kept, as a cap without resurrection counts by it.
    EXPECT_EQ(copy.particles_to_spawn, 0u);
    EXPECT_EQ(copy.spawned_particles, 4u);
}

}  // namespace particle_emitter_test
}  // namespace quarn
