/*
 * Follows particles through a whole system: emitters spawn them into slots, updates age, move and
 * free them, and a collector gathers the living ones as quads for a render pass. The tests build a
 * system either from emitters with fixed properties or from particles placed by hand, so
 * positions, sizes and counts are known exactly. Advancing changes the particles; collecting reads
 * them together with the node's current transform, and for that reason some tests move the node
 * between the two. The last tests write a system out and read it back, including damaged data.
 */
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/scene/particle_system/particle_system.hpp"
#include "engine/tests/streamed_collect_support.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {
namespace particle_system_test {

using streamed_collect_support::Collector;

// The collected vertex bytes are read through this type, so its fields must keep the order and
// sizes that the system writes.
struct Vertex {
    glm::vec3 position;
    glm::vec2 corner;
    float size;
    float rotation;
    std::uint8_t color[4];
};
// 12 + 8 + 4 + 4 + 4 = 32 bytes. Padding or a changed field would shift the values of later
// vertices without any other error.
static_assert(sizeof(Vertex) == 32);

// One particle of exactly `lifetime` seconds at the node, standing still,
// spawned by the first update of 0.25 s.
Emitter single_shot(float lifetime, float size = 0.5f) {
    CuboidEmitter box;
    // With no extent the box emits at its own position, so a test knows where the particle starts.
    box.half_width = box.half_height = box.half_depth = 0.0f;
    BaseEmitter& e = box.emitter;
    // 4 particles a second over 0.25 s owe exactly one. The cap of 1 without resurrection then
    // keeps the emitter silent for the rest of the test.
    e.particle_spawn_rate = 4;
    e.max_particles = 1;
    e.resurrect_particles = false;
    e.lifetime = {lifetime, lifetime};
    e.size = {size, size};
    // Equal bounds give the bound itself, so these ranges leave nothing to chance.
    e.size_modifier = e.x_velocity = e.y_velocity = e.z_velocity = e.rotation = e.rotation_speed = {0.0f, 0.0f};
    return Emitter(box);
}

ParticleSystem system_with(std::vector<Emitter> emitters, CoordinateSystem space = CoordinateSystem::Local) {
    // Acceleration is set to zero so that a particle standing still does not drift under a default
    // one.
    return ParticleSystemBuilder(BaseBuilder())
        .with_emitters(std::move(emitters))
        .with_acceleration(glm::vec3(0.0f))
        .with_coordinate_system(space)
        .build_particle_system();
}

// Living particles placed by hand, told apart by their size.
ParticleSystem system_of(std::vector<glm::vec3> positions, CoordinateSystem space = CoordinateSystem::Local) {
    std::vector<Particle> particles;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        Particle p;
        p.position = positions[i];
        // The size serves as the slot number, which makes slot 0 a particle of size 0; tests that
        // need a visible extent set their own.
        p.size = float(i);
        particles.push_back(p);
    }
    return ParticleSystemBuilder(BaseBuilder())
        .with_particles(std::move(particles))
        .with_coordinate_system(space)
        .build_particle_system();
}

std::size_t drawn(ParticleSystem& system) {
    Collector c;
    c.collect(system);
    // A particle is a quad of four vertices. A system with nothing to draw pushes no bundle, so
    // that case is answered before vertices are asked for.
    return c.bundle_count() == 0 ? 0 : c.vertices<Vertex>().size() / 4;
}

TEST(ParticleSystemUpdate, LifetimeOneAtQuarterSecondsIsDrawnAfterUpdatesOneToThreeAndDiesInFour) {
    ParticleSystem system = system_with({single_shot(1.0f)});
    // A particle is aged in the update that spawns it: its lifetime reads 0.25, 0.5 and 0.75 after
    // the first three updates, and at 1.0 in the fourth it dies.
    for (int update = 1; update <= 3; ++update) {
        system.advance(0.25f);
        EXPECT_EQ(drawn(system), 1u) << "update " << update;
    }
    system.advance(0.25f);
    EXPECT_EQ(drawn(system), 0u);
    // Death does not shrink the list. The slot stays, marked as not alive, its index goes to the
    // free list, and the emitter's living count drops, which is what makes room below a cap.
    ASSERT_EQ(system.particles.size(), 1u);
    EXPECT_FALSE(system.particles[0].alive);
    EXPECT_EQ(system.particles[0].lifetime, 1.0f);
    EXPECT_EQ(system.free_particles, std::vector<std::uint32_t>{0});
    EXPECT_EQ(system.emitters->at(0).base().alive_particles, 0u);
}

TEST(ParticleSystemUpdate, ZeroLifetimeDiesInItsSpawningUpdateAndTheSlotIsReused) {
    ParticleSystem system = system_with({single_shot(0.0f)});
    system.advance(0.25f);
    EXPECT_EQ(drawn(system), 0u);
    EXPECT_EQ(system.free_particles, std::vector<std::uint32_t>{0});
    // A second emitter's particle takes the freed slot.
    system.emitters.get_mut().push_back(single_shot(1.0f, 0.75f));
    system.advance(0.25f);
    ASSERT_EQ(system.particles.size(), 1u);
    EXPECT_TRUE(system.particles[0].alive);
    EXPECT_EQ(system.particles[0].emitter_index, 1u);
    EXPECT_TRUE(system.free_particles.empty());
}

TEST(ParticleSystemUpdate, MovesByVelocityPerUpdateGrowsPerSecondAndTakesTheGradient) {
    ParticleSystem system = system_of({{0, 0, 0}});
    Particle& p = system.particles[0];
    // A lifetime of 1 and a step of 0.5 put the particle halfway along the gradient.
    p.initial_lifetime = 1.0f;
    p.velocity = {1, 0, 0};
    p.size = 1.0f;
    p.size_modifier = 2.0f;
    p.rotation_speed = 4.0f;
    system.acceleration.set({0, -8, 0});
    system.color_over_lifetime.set(ColorGradient({{0.0f, Color{0, 0, 0, 255}}, {1.0f, Color{200, 100, 0, 255}}}));
    system.advance(0.5f);
    // Velocity gains a x dt^2 and is applied whole.
    EXPECT_EQ(p.velocity, glm::vec3(1, -2, 0));
    // The step gives -8 x 0.5 x 0.5 = -2 for the velocity, and the position moves by the whole
    // velocity rather than by velocity times 0.5.
    EXPECT_EQ(p.position, glm::vec3(1, -2, 0));
    // Size and rotation do scale with time: 1 + 2 x 0.5 = 2, and 4 x 0.5 = 2.
    EXPECT_EQ(p.size, 2.0f);
    EXPECT_EQ(p.rotation, 2.0f);
    // The midpoint between black and (200, 100, 0).
    EXPECT_EQ(p.color, (Color{100, 50, 0, 255}));
}

TEST(ParticleSystemUpdate, PausedSystemFreezesAndResumes) {
    ParticleSystem system = system_with({single_shot(1.0f)});
    system.is_playing.set(false);
    system.advance(0.25f);
    EXPECT_TRUE(system.particles.empty());
    system.is_playing.set(true);
    system.advance(0.25f);
    system.is_playing.set(false);
    // Ten seconds would kill a particle that lives for one. While paused, its lifetime stays at
    // 0.25 and it is still drawn.
    system.advance(10.0f);
    ASSERT_EQ(system.particles.size(), 1u);
    EXPECT_EQ(system.particles[0].lifetime, 0.25f);
    EXPECT_EQ(drawn(system), 1u);
}

TEST(ParticleSystemUpdate, SameSeedEmittersAndStepsGiveTheSameParticles) {
    SphereEmitter ball;
    ball.emitter.particle_spawn_rate = 60;
    auto make = [&] { return system_with({Emitter(ball)}); };
    ParticleSystem a = make(), b = make();
    for (int i = 0; i < 50; ++i) {
        a.advance(1.0f / 30.0f);
        b.advance(1.0f / 30.0f);
    }
    // 50 steps of 1/30 s at 60 a second make about 100 particles. The check ensures that the
    // comparison below is not between two nearly empty lists.
    EXPECT_GT(a.particles.size(), 50u);
    EXPECT_EQ(a.particles, b.particles);
}

TEST(ParticleSystemSpace, WorldParticlesStayWhereBornLocalOnesFollowTheNode) {
    for (CoordinateSystem space : {CoordinateSystem::World, CoordinateSystem::Local}) {
        ParticleSystem system = system_with({single_shot(1.0f)}, space);
        system.base.set_global_transform(glm::translate(glm::mat4(1.0f), {0, 1, 0}));
        system.advance(0.25f);
        // The node moves with no update in between, so the particle itself is unchanged and the
        // difference comes from collecting. A world particle keeps the (0, 1, 0) it was born at,
        // and a local one is placed by the new transform.
        system.base.set_global_transform(glm::translate(glm::mat4(1.0f), {5, 1, 0}));
        Collector c;
        c.collect(system);
        const glm::vec3 expected = space == CoordinateSystem::World ? glm::vec3(0, 1, 0) : glm::vec3(5, 1, 0);
        // The four vertices of a quad share the particle's centre; the corner value is what tells
        // them apart.
        for (const Vertex& v : c.vertices<Vertex>()) EXPECT_EQ(v.position, expected);
    }
}

struct FadeCase {
    float distance;
    float visible_distance;
    float margin;
    // -1: nothing pushed.
    int alpha;
};

TEST(ParticleSystemCollect, FadesOverTheMarginAndCutsOffBeyondIt) {
    // Alpha is scaled by 1 - (distance - visible distance) / margin: at 30.75 that is 1 - 0.75 /
    // 1.5 = 0.5, so 200 becomes 100. At 31.5 it reaches 0 and the quad is still pushed; just
    // beyond, nothing is. A margin of 0 or below gives a hard edge, with 30.0 itself still at full
    // alpha.
    const FadeCase cases[] = {
        {29.0f, 30.0f, 1.5f, 200},  {30.75f, 30.0f, 1.5f, 100}, {31.5f, 30.0f, 1.5f, 0},
        {31.5001f, 30.0f, 1.5f, -1}, {30.0f, 30.0f, 0.0f, 200}, {30.001f, 30.0f, 0.0f, -1},
        {29.9f, 30.0f, -1.0f, 200}, {30.001f, 30.0f, -1.0f, -1},
    };
    for (const FadeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.distance << " of " << c.visible_distance << " + " << c.margin);
        ParticleSystem system = system_of({{0, 0, 0}});
        system.particles[0].color = Color{10, 20, 30, 200};
        system.visible_distance.set(c.visible_distance);
        system.fadeout_margin.set(c.margin);
        Collector collector;
        // The node sits at the origin, so the observer's z is the distance.
        collector.observer.observer_position = {0, 0, c.distance};
        collector.collect(system);
        if (c.alpha < 0) {
            EXPECT_EQ(collector.bundle_count(), 0u);
            continue;
        }
        const auto vertices = collector.vertices<Vertex>();
        ASSERT_EQ(vertices.size(), 4u);
        // The fade touches alpha and leaves the colour channels as they are.
        EXPECT_EQ(vertices[0].color[0], 10);
        EXPECT_EQ(vertices[0].color[3], c.alpha);
    }
}

TEST(ParticleSystemCollect, QuadsAreThirtyTwoByteVerticesAfterEarlierOnes) {
    ParticleSystem system = system_of({{1, 2, 3}});
    system.particles[0].size = 0.5f;
    system.particles[0].rotation = 0.25f;
    system.particles[0].color = Color{1, 2, 3, 4};
    system.base.set_global_transform(glm::translate(glm::mat4(1.0f), {10, 0, 0}));
    Collector c;
    c.collect(system);
    c.collect(system);  // same key: appended to the same surface
    const auto& bundle = c.only_bundle();
    EXPECT_EQ(bundle.path, RenderPath::Forward);
    // The bundle is sorted by the node's position, (10, 0, 0), not by the particle's at (11, 2,
    // 3).
    EXPECT_EQ(bundle.sort_index, observer_sort_index(c.observer, {10, 0, 0}));
    const auto v = c.vertices<Vertex>();
    // Two collects of one particle give two quads in a single surface.
    ASSERT_EQ(v.size(), 8u);
    const glm::vec2 corners[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (std::size_t i = 0; i < v.size(); ++i) {
        EXPECT_EQ(v[i].position, glm::vec3(11, 2, 3));
        EXPECT_EQ(v[i].corner, corners[i % 4]);
        EXPECT_EQ(v[i].size, 0.5f);
        EXPECT_EQ(v[i].rotation, 0.25f);
        EXPECT_EQ(v[i].color[3], 4);
    }
    // A quad is split along the diagonal from its first to its third corner. The second quad's
    // indices start at 4, since they must count from the vertices already in the surface; starting
    // at 0 again would draw the first quad twice.
    const std::vector<TriangleDefinition> expected = {{{0, 1, 2}}, {{0, 2, 3}}, {{4, 5, 6}}, {{4, 6, 7}}};
    EXPECT_EQ(c.triangles(), expected);
}

std::vector<float> drawn_sizes(ParticleSystem& system, const glm::vec3& eye) {
    Collector c;
    c.observer.observer_position = eye;
    c.collect(system);
    std::vector<float> sizes;
    const auto v = c.vertices<Vertex>();
    // One size per quad, in the order drawn. For systems built by system_of these are slot
    // numbers, so the result reads as a list of slots.
    for (std::size_t i = 0; i < v.size(); i += 4) sizes.push_back(v[i].size);
    return sizes;
}

TEST(ParticleSystemCollect, FarToNearWithEqualDistancesInSlotOrder) {
    // Sizes 0..3 name the slots; 0 and 2 are equally far.
    ParticleSystem system = system_of({{0, 0, -1}, {0, 0, 5}, {0, 0, 1}, {0, 0, 0.5f}});
    // The distances by slot are 1, 5, 1 and 0.5. Slot 1 comes first and slot 3 last, and the tie
    // keeps 0 before 2.
    EXPECT_EQ(drawn_sizes(system, {0, 0, 0}), (std::vector<float>{1, 0, 2, 3}));
    // Many particles go through the longer sort with the same rule.
    std::vector<glm::vec3> many;
    // i / 4 is an integer division, so four neighbouring slots share one distance, on alternating
    // sides of the observer. The 40 particles form ten such groups, from 0 to 9.
    for (int i = 0; i < 40; ++i) many.push_back({0, 0, float(i % 2 == 0 ? 1 : -1) * float(i / 4)});
    ParticleSystem big = system_of(many);
    const std::vector<float> sizes = drawn_sizes(big, {0, 0, 0});
    for (std::size_t i = 1; i < sizes.size(); ++i) {
        // The size leads back to the slot and so to the position it was given.
        const float a = std::abs(many[std::size_t(sizes[i - 1])].z), b = std::abs(many[std::size_t(sizes[i])].z);
        ASSERT_GE(a, b);
        if (a == b) {
            // Within a tie the slots must rise; without this rule equal particles could change
            // places from one frame to the next and flicker.
            ASSERT_LT(sizes[i - 1], sizes[i]);
        }
    }
}

TEST(ParticleSystemCollect, SortsWorldParticlesByWhereTheyAreDrawn) {
    // Adding the node's position again would put slot 0 nearest.
    ParticleSystem system = system_of({{-9, 0, 0}, {0, 0, 3}}, CoordinateSystem::World);
    system.base.set_global_transform(glm::translate(glm::mat4(1.0f), {10, 0, 0}));
    // World positions are 9 and 3 away, so slot 0 is drawn first. With the node's 10 added on top
    // they would be 1 and about 10.4 away, and the order would turn round.
    EXPECT_EQ(drawn_sizes(system, {0, 0, 0}), (std::vector<float>{0, 1}));
}

// The default frustum looks down -Z from the origin with a 90 degree view:
// at z = -5 it spans x from -5 to 5.
TEST(ParticleSystemCollect, CulledByItsLivingParticlesNotByItsCentre) {
    struct Case {
        const char* what;
        CoordinateSystem space;
        glm::vec3 node, particle;
        float size;
        std::size_t drawn;
    };
    // In the first row the node's 20 and the particle's -20 cancel to x = 0. The last two rows
    // test the reach of the quad: at x = 6.5 the centre is 1.5 beyond the edge at 5 and a size of
    // 2 reaches in, while at x = 8 it is 3 beyond and a size of 1 does not.
    const Case cases[] = {
        {"centre out, local particle in", CoordinateSystem::Local, {20, 0, -5}, {-20, 0, 0}, 0.5f, 1},
        {"centre out, world particle in", CoordinateSystem::World, {20, 0, -5}, {0, 0, -5}, 0.5f, 1},
        {"centre in, the particle out", CoordinateSystem::Local, {0, 0, -5}, {20, 0, 0}, 0.5f, 0},
        {"particle out, its quad reaching in", CoordinateSystem::World, {20, 0, -5}, {6.5f, 0, -5}, 2.0f, 1},
        {"particle out, its quad short of the view", CoordinateSystem::World, {20, 0, -5}, {8, 0, -5}, 1.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParticleSystem system = system_of({c.particle}, c.space);
        system.particles[0].size = c.size;
        system.base.set_global_transform(glm::translate(glm::mat4(1.0f), c.node));
        Collector collector;
        collector.frustum = ViewFrustum();
        collector.collect(system);
        EXPECT_EQ(collector.bundle_count() == 0 ? 0 : collector.vertices<Vertex>().size() / 4, c.drawn);
    }
    // With nothing alive the node keeps the unit cube at its centre.
    ParticleSystem empty = system_of({{0, 0, 0}});
    empty.particles[0].alive = false;
    empty.base.set_global_transform(glm::translate(glm::mat4(1.0f), {20, 0, -5}));
    EXPECT_EQ(empty.world_bounding_box(), BoundingBox::unit().transform(empty.base.global_transform()));
}

TEST(ParticleSystemCollect, ShadowPassesFollowTheCastShadowsFlag) {
    ParticleSystem system = system_of({{0, 0, 0}, {1, 0, 0}});
    Collector forward;
    // The forward pass sets the vertex count that a shadow pass has to match, so casting a shadow
    // leaves no particle out.
    forward.collect(system);
    for (const char* pass : {"DirectionalShadow", "SpotShadow", "PointShadow"}) {
        SCOPED_TRACE(pass);
        system.base.set_cast_shadows(true);
        Collector c;
        c.collect(system, pass);
        ASSERT_EQ(c.bundle_count(), 1u);
        EXPECT_EQ(c.vertices<Vertex>().size(), forward.vertices<Vertex>().size());
        system.base.set_cast_shadows(false);
        Collector off;
        off.collect(system, pass);
        EXPECT_EQ(off.bundle_count(), 0u);
    }
    // The flag concerns shadow passes alone; the system itself is still drawn without it.
    system.base.set_cast_shadows(false);
    Collector still;
    still.collect(system);
    EXPECT_EQ(still.bundle_count(), 1u);
}

ParticleSystem read_back(ParticleSystem& system) {
    FieldVisitor w;
    // A failed step is reported with EXPECT because the function returns a value, and ASSERT works
    // in void functions only.
    EXPECT_TRUE(system.visit("Node", w));
    FieldVisitor r = FieldVisitor::load_from_memory(w.save_binary_to_memory().value()).value();
    // The environment has to be in place before the visit that reads through it.
    r.set_environment(streamed_collect_support::reading_hub());
    ParticleSystem read;
    const VisitResult result = read.visit("Node", r);
    EXPECT_TRUE(result) << result.error().message();
    return read;
}

TEST(ParticleSystemFormat, KeepsParticlesCountersAndSeedAndDropsBadFreeSlots) {
    SphereEmitter ball;
    ball.emitter.particle_spawn_rate = 30;
    ParticleSystem system = system_with({Emitter(ball)}, CoordinateSystem::World);
    system.rng.reseed(99);
    for (int i = 0; i < 10; ++i) system.advance(0.1f);
    // Ten steps of 0.1 s at 30 a second give about 30 particles; at least three are needed because
    // slots 0 to 2 are used below.
    ASSERT_GE(system.particles.size(), 3u);
    system.particles[1].alive = false;
    system.particles[2].alive = false;
    // Past the end, a living slot, a repeat: a spawn would write outside the
    // list or over a living particle.
    system.free_particles = {1, 500, 0, 2, 1};

    ParticleSystem read = read_back(system);
    EXPECT_EQ(read.particles, system.particles);
    EXPECT_EQ(read.free_particles, (std::vector<std::uint32_t>{1, 2}));
    // Neither the accumulator nor the due count is stored.
    system.emitters.get_mut()[0].base_mut().time = 0.0f;
    system.emitters.get_mut()[0].base_mut().particles_to_spawn = 0;
    EXPECT_EQ(*read.emitters, *system.emitters);
    EXPECT_EQ(*read.coordinate_system, CoordinateSystem::World);
    // The generator starts over from its seed.
    EXPECT_EQ(read.rng, ParticleSystemRng(99));
}

TEST(ParticleSystemFormat, ReadingStopsAtABadEmitter) {
    ParticleSystem system = system_with({single_shot(1.0f)});
    FieldVisitor w;
    ASSERT_TRUE(system.visit("Node", w));
    // The text form lets the stored id be changed by hand. A cuboid has kind 1, so the first 1
    // after the field's name is the id, and turning it into 7 leaves the rest of the data intact.
    std::string text = w.save_text_to_string().value();
    const std::size_t at = text.find("KindId");
    ASSERT_NE(at, std::string::npos);
    const std::size_t one = text.find('1', at);
    ASSERT_NE(one, std::string::npos);
    text[one] = '7';
    FieldVisitor r = FieldVisitor::load_text_from_memory(text).value();
    ParticleSystem read;
    const VisitResult result = read.visit("Node", r);
    ASSERT_FALSE(result);
    // The emitter's own error comes out of the system's visit unchanged, so the caller learns
    // which id was refused.
    EXPECT_EQ(result.error().message(), "Invalid emitter id 7!");
}

}  // namespace particle_system_test
}  // namespace quarn
