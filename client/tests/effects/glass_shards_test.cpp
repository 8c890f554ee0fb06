// Breakable glass: the cut is the same for every client (golden file worked
// out apart from this code), a pane breaks once a round, shards fade from
// 5 s, go at 6 s, and only the 256 newest are kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>

#include <glm/ext/matrix_transform.hpp>
#include <glm/geometric.hpp>

#include "client/effects/glass_shards.hpp"
#include "client/tests/client_test_support.hpp"
#include "client/tests/support/effects_frame.hpp"
#include "engine/core/built_in_resources.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "engine/scene/physics/collider.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/material/material.hpp"

namespace glass_shards_test {

namespace cg = client::glass;
using effects_test::EffectsFrame;

// The velocity comes last here so that it can default to straight into a pane facing +Z; the
// struct itself takes it before the seed.
client::PendingGlassBreak shatter(std::uint16_t pane, glm::vec2 at, std::uint32_t seed,
                                  glm::vec3 velocity = {0, 0, -3}) {
    return client::PendingGlassBreak{pane, at, velocity, seed};
}

// A pane facing +Z, with its mesh and its load-time collider.
game::GlassPane& add_pane(EffectsFrame& f, glm::vec3 origin, glm::vec2 half = {1.5f, 1.0f}) {
    game::GlassPane pane;
    pane.id = std::uint16_t(f.game.glass_registry.panes.size());
    pane.origin = origin;
    pane.basis_x = {1, 0, 0};
    pane.basis_y = {0, 1, 0};
    pane.normal = {0, 0, 1};
    pane.half_extents = half;
    pane.thickness = 0.01f;
    std::vector<quarn::Surface> surfaces;
    // The cube is scaled by twice the half extents, so the default pane is 3 m wide, 2 m high and
    // 0.01 m thick.
    surfaces.emplace_back(quarn::SurfaceResource::new_embedded(quarn::SurfaceData::make_cube(
                              glm::scale(glm::mat4(1.0f), glm::vec3(2 * half.x, 2 * half.y, pane.thickness)))),
                          quarn::MaterialResource::new_embedded(quarn::MaterialAsset(
                              quarn::built_ins::standard_shader().resource.typed<quarn::ShaderAsset>())));
    pane.mesh_handle = quarn::MeshBuilder(quarn::BaseBuilder().with_name("glass_window_breakable").with_local_transform(
                                              quarn::TransformBuilder().with_local_position(origin).build()))
                           .with_surfaces(std::move(surfaces))
                           .build(f.graph());
    f.sync();
    game::glass::rebuild_pane_collider(f.scene(), pane);
    f.sync();
    // Stored last, once the mesh handle is set and the collider built, because the pane is moved
    // from here.
    return f.game.glass_registry.panes.emplace_back(std::move(pane));
}

// Reads the tint back from the shard's own material. A missing property gives a default colour
// instead of dereferencing null.
quarn::Color shard_colour(EffectsFrame& f, const client::GlassShard& s) {
    const auto& material = *f.graph()[s.mesh].cast<quarn::Mesh>()->surfaces().front().material;
    const auto* v = material.data()->property("properties", "tintColor");
    return v ? std::get<quarn::Color>(v->data()) : quarn::Color{};
}

// Bars in the golden file are separators for the eye and carry no value: "2 0 | 1.5" reads as 2,
// 0, 1.5. Any other word that is not a number makes stof throw, which fails the test.
std::vector<float> numbers(const std::string& text) {
    std::vector<float> out;
    std::istringstream in(text);
    std::string word;
    while (in >> word)
        if (word != "|") out.push_back(std::stof(word));
    return out;
}

TEST(GlassCut, OneBreakMatchesItsGoldenFile) {
    game::GlassPane pane;
    // Turned to face +X, with its local x along -Z, and struck off centre at a slant, so that a
    // swapped axis or a mix-up of local and world space shows in the numbers.
    pane.origin = {1.0f, 1.5f, -2.0f};
    pane.basis_x = {0, 0, -1};
    pane.basis_y = {0, 1, 0};
    pane.normal = {1, 0, 0};
    pane.half_extents = {0.6f, 0.45f};
    pane.thickness = 0.006f;
    const auto cuts = cg::cut_pane(pane, shatter(0, {0.1f, -0.05f}, 12345, {-4.0f, 0.5f, 1.0f}));

    std::ifstream file(std::string(CLIENT_TEST_DATA) + "/glass_break_golden.txt");
    ASSERT_TRUE(file) << "golden file missing";
    std::vector<std::vector<float>> golden;
    for (std::string line; std::getline(file, line);)
        if (!line.empty() && line[0] != '#') golden.push_back(numbers(line));
    // The loop below indexes both lists together, and shard i must match line i, so the order of
    // the cut counts as well as its content.
    ASSERT_EQ(cuts.size(), golden.size());
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        const cg::ShardCut& c = cuts[i];
        // One row is sector and ring, four world vectors of three values each, the two values of
        // the local centre, then three per vertex: 16 numbers before the first vertex. A change of
        // this order needs a new golden file.
        std::vector<float> got{float(c.sector), float(c.ring)};
        for (const glm::vec3 v : {c.position, c.linear_velocity, c.angular_velocity, c.collider_half_extents})
            got.insert(got.end(), {v.x, v.y, v.z});
        got.insert(got.end(), {c.centre.x, c.centre.y});
        for (const auto& v : c.vertices) got.insert(got.end(), {v.position.x, v.position.y, v.position.z});
        ASSERT_EQ(got.size(), golden[i].size());
        for (std::size_t k = 0; k < got.size(); ++k)
            EXPECT_NEAR(got[k], golden[i][k], 2e-5f) << "shard " << i << " value " << k;
        // Normals are not in the golden file. The first five vertices face along the pane's normal
        // and the next five against it, compared exactly because they are copied or negated, not
        // computed.
        for (std::size_t k = 0; k < 10; ++k)
            EXPECT_EQ(c.vertices[k].normal, k < 5 ? pane.normal : -pane.normal) << "shard " << i;
    }
}

TEST(GlassCut, ThePanesBorderSqueezesCellsAway) {
    game::GlassPane pane;
    pane.basis_x = {1, 0, 0};
    pane.basis_y = {0, 1, 0};
    pane.normal = {0, 0, 1};
    pane.half_extents = {1.5f, 1.0f};
    pane.thickness = 0.01f;
    // In the middle only the slivers at the impact that the jitter makes
    // thinner than 0.0004 m^2 go: every cell of the outer rings stays.
    const auto middle = cg::cut_pane(pane, shatter(0, {0, 0}, 99));
    std::size_t outer = 0;
    // Rings run from 0 to 4, so this counts rings 3 and 4: two for each of 12 sectors makes 24. Of
    // the 60 cells in all, 54 remain, so six slivers went.
    for (const auto& c : middle) outer += c.ring >= 3;
    EXPECT_EQ(outer, 24u);
    // Counts worked out apart from this code.
    EXPECT_EQ(middle.size(), 54u);
    // Struck 5 cm from two edges, so most cells would reach beyond the pane; they are cut to its
    // border, and those left too small are dropped.
    const auto corner = cg::cut_pane(pane, shatter(0, {1.45f, 0.95f}, 99));
    EXPECT_EQ(corner.size(), 30u);
    for (const auto& c : corner)
        for (const glm::vec2 p : c.corners) EXPECT_TRUE(glm::all(glm::lessThanEqual(glm::abs(p), pane.half_extents)));
    // Sector-major order.
    for (std::size_t i = 1; i < middle.size(); ++i)
        EXPECT_LT(middle[i - 1].sector * 5 + middle[i - 1].ring, middle[i].sector * 5 + middle[i].ring);
}

TEST(GlassBreak, APaneShattersOnceARound) {
    EffectsFrame f;
    auto& g = f.game;
    add_pane(f, {0, 1.5f, -3});
    add_pane(f, {4, 1.5f, -3});
    // Taken before the break, as the handle is needed afterwards to show that the node is gone.
    const auto first_collider = g.glass_registry.panes[0].collider_handle.transmute<quarn::Node>();
    quarn::log::Capture log;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In order: a non-finite impact, which is dropped without using up the pane; the break that
    // counts for pane 0; a second for the same pane, ignored; one for pane 1; and one for an id
    // that no pane has.
    g.pending_glass_breaks = {shatter(0, {nan, 0}, 3), shatter(0, {0.2f, 0.1f}, 7), shatter(0, {-0.5f, 0}, 8),
                              shatter(1, {0, 0}, 8), shatter(40, {0, 0}, 9)};
    cg::handle_glass_breaks(g, f.scene(), f.hub());

    EXPECT_TRUE(g.pending_glass_breaks.empty());
    EXPECT_EQ(log.count("non-finite"), 1u);
    EXPECT_EQ(log.count("GLASS: pane_id=0 shattered → "), 1u);
    EXPECT_EQ(log.count("GLASS: pane_id=1 shattered → "), 1u);
    // Two in all, so neither the repeat on pane 0 nor the unknown pane 40 logged a shatter.
    EXPECT_EQ(log.count("shattered"), 2u);
    // The unknown id 40 is recorded too, although nothing broke for it.
    EXPECT_EQ(g.scene_shattered_pane_ids, (client::HashSet<std::uint16_t>{0, 1, 40}));
    const auto& pane = g.glass_registry.panes[0];
    EXPECT_FALSE(pane.alive);
    // The mesh node stays in the graph, merely hidden, while the collider is removed from it.
    EXPECT_FALSE(f.graph()[pane.mesh_handle].base().visibility());
    EXPECT_FALSE(f.graph().is_valid_handle(first_collider));
    EXPECT_EQ(f.named("GlassPane_0_body_round_reset"), 0u);

    // Seed 7 (odd) plays the "c" file at the impact, seed 8 the "a" file.
    std::vector<std::string> files = f.sound_files();
    // Sorted because the order of the two sounds does not matter. The "a" file can only be pane
    // 1's, since seed 8 on pane 0 was ignored.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"data/sounds/impacts/surface/glass_shatter_a.ogg",
                                               "data/sounds/impacts/surface/glass_shatter_c.ogg"}));

    // The cut depends just on the pane and the break, so cutting again gives the shards to expect,
    // even though the pane is no longer alive.
    const auto cuts = cg::cut_pane(pane, shatter(0, {0.2f, 0.1f}, 7));
    const auto cuts1 = cg::cut_pane(g.glass_registry.panes[1], shatter(1, {0, 0}, 8));
    ASSERT_EQ(g.glass_shards.size(), cuts.size() + cuts1.size());
    EXPECT_TRUE(log.contains(fmt::format("GLASS: pane_id=0 shattered → {} shards (impact_local_xy=[0.20,0.10], seed=7)",
                                         cuts.size())));
    // Every shard a body with a filtered collider and a mesh of its own
    // material under it.
    std::set<quarn::Uuid> materials;
    // Shards are stored in the order of the breaks, so pane 0's come first and index i is the same
    // shard in both lists.
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        const auto& s = g.glass_shards[i];
        const auto& body = f.graph()[s.body];
        EXPECT_EQ(body.base().name().view(), fmt::format("GlassShard_0_{}_{}", cuts[i].sector, cuts[i].ring));
        const auto* rb = body.cast<quarn::RigidBody>();
        ASSERT_NE(rb, nullptr);
        EXPECT_FALSE(rb->is_can_sleep());
        EXPECT_EQ(rb->mass(), 0.03f);
        EXPECT_EQ(rb->lin_vel(), cuts[i].linear_velocity);
        EXPECT_EQ(f.position_of(s.body), cuts[i].position);
        const quarn::Collider* collider = nullptr;
        // The collider and the mesh are both children of the body, so the collider is found by its
        // type.
        for (const auto child : body.base().children())
            if (auto* c = f.graph()[child].cast<quarn::Collider>()) collider = c;
        ASSERT_NE(collider, nullptr);
        EXPECT_EQ(collider->collision_groups().memberships.bits, 8u);
        // Bits 1, 2 and 3 are cleared. The shards' own membership, 8, is bit 3, so shards do not
        // collide with each other.
        EXPECT_EQ(collider->collision_groups().filter.bits, 0xFFFF'FFF1u);
        EXPECT_EQ(std::get<quarn::CuboidShape>(collider->shape()).half_extents, cuts[i].collider_half_extents);
        const auto& mesh = f.graph()[s.mesh];
        EXPECT_EQ(mesh.base().parent(), s.body);
        EXPECT_EQ(mesh.base().name().view(), "GlassShardMesh");
        EXPECT_FALSE(*mesh.base().cast_shadows());
        EXPECT_EQ(mesh.cast<quarn::Mesh>()->render_path(), quarn::RenderPath::Forward);
        materials.insert((*mesh.cast<quarn::Mesh>()->surfaces().front().material).resource_uuid());
        // Fully opaque at birth; the fade later changes only the alpha.
        EXPECT_EQ(shard_colour(f, s), (quarn::Color{180, 220, 255, 255}));
    }
    // As many different materials as shards. The fade is written to the material, so a shared one
    // would fade shards of another age along with it.
    EXPECT_EQ(materials.size(), cuts.size());

    // The same pane again in a later frame: nothing new.
    g.pending_glass_breaks = {shatter(0, {0.3f, 0.3f}, 11)};
    // The pane is still marked as broken, so a new seed and impact point make no shards, no log
    // line and no sound.
    cg::handle_glass_breaks(g, f.scene(), f.hub());
    EXPECT_EQ(g.glass_shards.size(), cuts.size() + cuts1.size());
    EXPECT_EQ(log.count("shattered"), 2u);
    EXPECT_EQ(f.sound_files().size(), 2u);
}

TEST(GlassBreak, ShardsFadeFromFiveSecondsAndGoAtSix) {
    EffectsFrame f;
    auto& g = f.game;
    add_pane(f, {0, 1.5f, -3});
    g.pending_glass_breaks = {shatter(0, {0, 0}, 5)};
    cg::handle_glass_breaks(g, f.scene(), f.hub());
    ASSERT_FALSE(g.glass_shards.empty());
    // A copy, since the list is empty by the time its handles are checked.
    const auto first = g.glass_shards.front();
    const struct {
        float dt;
        int alpha;  // -1: gone
    } steps[] = {{5.0f, 255}, {0.25f, 191}, {0.25f, 127}, {0.5f, -1}};
    for (const auto& s : steps) {
        cg::age_glass_shards(g, f.graph(), s.dt);
        if (s.alpha < 0) {
            EXPECT_TRUE(g.glass_shards.empty());
            // Both nodes must leave the graph with the list entry, or spent shards would pile up
            // in the scene.
            EXPECT_FALSE(f.graph().is_valid_handle(first.body));
            EXPECT_FALSE(f.graph().is_valid_handle(first.mesh));
        } else {
            ASSERT_FALSE(g.glass_shards.empty());
            EXPECT_EQ(shard_colour(f, g.glass_shards.back()).a, s.alpha) << g.glass_shards.back().age;
        }
    }
}

TEST(GlassBreak, OnlyTheNewest256ShardsStay) {
    EffectsFrame f;
    auto& g = f.game;
    std::vector<std::string> names;
    for (std::uint16_t i = 0; i < 6; ++i) {
        const auto& pane = add_pane(f, {4.0f * i, 1.5f, -3});
        const auto b = shatter(i, {0.1f, 0}, 100 + i);
        g.pending_glass_breaks.push_back(b);
        // Names are collected in the order of the breaks, the same order in which the shards are
        // made, so the oldest come first.
        for (const auto& c : cg::cut_pane(pane, b)) names.push_back(fmt::format("GlassShard_{}_{}_{}", i, c.sector, c.ring));
    }
    // Guards the subtraction below, which is unsigned and would wrap round with fewer than 256
    // names.
    ASSERT_GT(names.size(), 256u);
    // All six breaks arrive in one call, so the limit has to hold within a call and not just
    // between frames.
    cg::handle_glass_breaks(g, f.scene(), f.hub());
    ASSERT_EQ(g.glass_shards.size(), 256u);
    const std::size_t dropped = names.size() - 256;
    // The oldest go from the front and the rest keep their order: with 300 names, 44 are dropped
    // and shard 0 is names[44].
    for (std::size_t i = 0; i < 256; ++i)
        EXPECT_EQ(f.graph()[g.glass_shards[i].body].base().name().view(), names[dropped + i]);
    // Dropped shards must lose their nodes too, not just their place in the list.
    for (std::size_t i = 0; i < dropped; ++i) EXPECT_EQ(f.named(names[i]), 0u) << names[i];
}

// Through the frame: a hidden bot's window breaks the pane as a seen one
// does (hidden, its collider gone, the shatter sound) but throws no shards;
// shown again, its next break throws them.
TEST(GlassBreak, AHiddenWindowBreaksThePaneWithoutShards) {
    for (const bool unseen : {false, true}) {
        SCOPED_TRACE(unseen ? "unseen" : "seen");
        EffectsFrame f;
        auto& g = f.game;
        g.unseen_window = unseen;
        add_pane(f, {0, 1.5f, -3});
        add_pane(f, {4, 1.5f, -3});
        // Bound after both panes were added, since adding one may move those already stored.
        const auto& first = g.glass_registry.panes[0];
        const auto& second = g.glass_registry.panes[1];
        const auto collider = first.collider_handle.transmute<quarn::Node>();
        quarn::log::Capture log;
        g.pending_glass_breaks = {shatter(0, {0.2f, 0.1f}, 7)};
        // A whole frame rather than a direct call to the handler, so that the window's hidden
        // state takes part as it does in play.
        f.frame();

        EXPECT_TRUE(g.pending_glass_breaks.empty());
        EXPECT_FALSE(first.alive);
        EXPECT_FALSE(f.graph()[first.mesh_handle].base().visibility());
        EXPECT_FALSE(f.graph().is_valid_handle(collider));
        const auto files = f.sound_files();
        EXPECT_EQ(std::count(files.begin(), files.end(), "data/sounds/impacts/surface/glass_shatter_c.ogg"), 1);
        const std::size_t cut = cg::cut_pane(first, shatter(0, {0.2f, 0.1f}, 7)).size();
        // Only the shards depend on the window being hidden; the checks on the pane, collider and
        // sound are the same for both runs.
        const std::size_t thrown = unseen ? 0 : cut;
        EXPECT_EQ(g.glass_shards.size(), thrown);
        EXPECT_EQ(f.named("GlassShardMesh"), thrown);
        EXPECT_EQ(log.count(fmt::format("GLASS: pane_id=0 shattered → {} shards", thrown)), 1u);

        g.unseen_window = false;
        g.pending_glass_breaks = {shatter(1, {0, 0}, 8)};
        f.frame();
        // The shards skipped while hidden are not made up for: only the second pane's are added.
        EXPECT_EQ(g.glass_shards.size(), thrown + cg::cut_pane(second, shatter(1, {0, 0}, 8)).size());
    }
}

// The glass shader is read at the first break, mid-match: a file saved
// broken by then costs that break its shards, never the match.
TEST(GlassBreak, AnUnusableGlassShaderFileBreaksThePaneWithoutShards) {
    EffectsFrame f;
    auto& g = f.game;
    add_pane(f, {0, 1.5f, -3});
    add_pane(f, {4, 1.5f, -3});
    // The shader is found by a path relative to the working directory, so the test swaps that
    // directory for a temporary one instead of touching the game's own file.
    const std::filesystem::path game_folder = std::filesystem::current_path();
    client_test_support::TempDir dir;
    std::filesystem::create_directories(dir / "data/shaders");
    // Puts the working directory back on every way out, a failed assertion included; otherwise
    // later tests would look for their data in the wrong folder. Declared after the temporary
    // folder, it is destroyed first, so the process has left that folder before it goes.
    struct Back {
        std::filesystem::path to;
        ~Back() { std::filesystem::current_path(to); }
    } back{game_folder};
    std::filesystem::current_path(dir.path());
    // An opening bracket with no end: the file exists and can be read but does not parse.
    client_test_support::write_text("data/shaders/glass_window.ron", "(");
    quarn::ScopedFatalThrow throws;  // a stop fails the test
    quarn::log::Capture log;
    g.pending_glass_breaks = {shatter(0, {0.2f, 0.1f}, 7)};
    f.frame();
    EXPECT_FALSE(g.glass_registry.panes[0].alive);
    EXPECT_TRUE(g.glass_shards.empty());
    // The text stops before the parser's own words, so a change of those does not break the test.
    EXPECT_EQ(log.count("GLASS: pane 0 breaks without shards: custom shader 'glass_window' failed to parse RON at "
                        "data/shaders/glass_window.ron: "),
              1u);
    EXPECT_EQ(log.count("GLASS: pane_id=0 shattered → 0 shards"), 1u);

    // With the file mended, the next break must read it again: an earlier failure must not stick
    // for the rest of the match.
    std::filesystem::copy_file(game_folder / "data/shaders/glass_window.ron", "data/shaders/glass_window.ron",
                               std::filesystem::copy_options::overwrite_existing);
    g.pending_glass_breaks = {shatter(1, {0, 0}, 8)};
    f.frame();
    EXPECT_EQ(g.glass_shards.size(), cg::cut_pane(g.glass_registry.panes[1], shatter(1, {0, 0}, 8)).size());
    // Without this, the comparison above would also hold if both sides were zero.
    EXPECT_FALSE(g.glass_shards.empty());
}

}  // namespace glass_shards_test
