// Bomb-site and spawn labels: their wording over viewer, bomb situation and
// half time, their size, rasterizing only on a change of text, and the
// ground outline's four bars.
#include <gtest/gtest.h>

#include <array>
#include <limits>

#include "client/core/game_struct.hpp"
#include "client/game_bomb/sky_labels.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/sprite.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/texture/texture.hpp"

namespace sky_labels_test {

namespace bomb = client::game_bomb;
using client::SkyLabel;
using game::Team;
using Texture = quarn::ResourceHandle<quarn::TextureAsset>;

// Builds a label with no sprite and no position, since the wording depends only on side, kind and
// letter. The two flags are the blue side and whether it marks a spawn.
SkyLabel site(char letter, bool blue) { return SkyLabel{{}, {}, blue, false, letter, ""}; }
SkyLabel spawn(bool blue) { return SkyLabel{{}, {}, blue, true, std::nullopt, ""}; }

TEST(SkyLabelText, StateTableOverViewerSituationAndHalfTime) {
    constexpr auto none = std::nullopt;
    struct Case {
        const char* name;
        // In order: the viewer's team, whether half time has passed, whether the bomb is planted,
        // who planted it, and which team the bomb belongs to.
        bomb::LabelSituation at;
        // Red site A, blue site B, red spawn, blue spawn; "" is hidden.
        std::array<const char*, 4> want;
    };
    // Half time swaps the side of each label before anything else is decided. With Red attacking,
    // site A is Red's own and stays hidden while B reads PLANT; after half time A counts as blue,
    // so A reads PLANT and B is hidden. Observers get plain side names whatever the bomb does, and
    // no spawns. A player sees only the enemy spawn, also judged after the swap. Once the bomb is
    // planted, a site's side no longer matters, only whether the viewer's team planted it.
    const Case cases[] = {
        {"observer", {Team::Spectator, false, false, none, Team::Red}, {"RED A", "BLUE B", "", ""}},
        {"observer after half time", {Team::Spectator, true, true, Team::Red, none}, {"BLUE A", "RED B", "", ""}},
        {"bomb team unknown", {Team::Red, false, false, none, none},
         {"BOMB SITE A", "BOMB SITE B", "", "ENEMY SPAWN"}},
        {"red attacks", {Team::Red, false, false, none, Team::Red}, {"", "PLANT BOMB SITE B", "", "ENEMY SPAWN"}},
        {"red defends", {Team::Red, false, false, none, Team::Blue}, {"DEFEND BOMB SITE A", "", "", "ENEMY SPAWN"}},
        {"blue defends", {Team::Blue, false, false, none, Team::Red}, {"", "DEFEND BOMB SITE B", "ENEMY SPAWN", ""}},
        {"red attacks after half time", {Team::Red, true, false, none, Team::Red},
         {"PLANT BOMB SITE A", "", "ENEMY SPAWN", ""}},
        {"blue defends after half time", {Team::Blue, true, false, none, Team::Red},
         {"DEFEND BOMB SITE A", "", "", "ENEMY SPAWN"}},
        {"the planting team sees no site", {Team::Red, false, true, Team::Red, Team::Red},
         {"", "", "", "ENEMY SPAWN"}},
        {"the other team defuses at every site", {Team::Blue, false, true, Team::Red, Team::Red},
         {"DEFUSE BOMB", "DEFUSE BOMB", "ENEMY SPAWN", ""}},
        {"an unknown planter counts as the other team", {Team::Red, false, true, none, none},
         {"DEFUSE BOMB", "DEFUSE BOMB", "", "ENEMY SPAWN"}},
    };
    const SkyLabel labels[] = {site('A', false), site('B', true), spawn(false), spawn(true)};
    // A hidden label yields no text, which value_or turns into "" to match the table.
    for (const Case& c : cases)
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(bomb::wanted_label_text(labels[i], c.at).value_or(""), c.want[i]) << c.name << ", label " << i;
}

TEST(SkyLabelText, ASiteLabelWithoutALetterStops) {
    // Turns a fatal stop into a FatalError for as long as it lives, so it has to exist before the
    // call that stops; otherwise the catch below would have nothing to catch.
    quarn::ScopedFatalThrow throws;
    SkyLabel broken = site('A', false);
    broken.letter.reset();
    try {
        (void)bomb::wanted_label_text(broken, {});
        // Reached only if the call returned normally.
        FAIL() << "no stop";
    } catch (const quarn::FatalError& e) {
        EXPECT_STREQ(e.what(), "bomb-site sky label must carry a letter");
    }
}

TEST(SkyLabelSize, GrowsWithDistanceWithinItsLimits) {
    const glm::vec3 label{10.0f, 29.0f, -5.0f};
    struct Case {
        std::optional<glm::vec3> camera;
        float size;
    };
    // The first row gives 64 / 200 = 0.32 per unit of distance. At that rate 300 units would make
    // 96, held at 80, and 1 unit would make 0.32, raised to 0.5. Without a camera there is no
    // distance, and the size is a fixed 6. The offsets lie along different axes, so the distance
    // counts in all three.
    const Case cases[] = {{label + glm::vec3(200, 0, 0), 64.0f},
                          {label + glm::vec3(0, 0, 300), 80.0f},
                          {label + glm::vec3(0, 1, 0), 0.5f},
                          {std::nullopt, 6.0f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(bomb::sky_label_size(c.camera, label), c.size);
}

// Records every call and hands out a fresh texture each time.
class RecordingRasterizer final : public bomb::LabelRasterizer {
public:
    struct Call {
        std::vector<std::string> lines;
        std::array<std::uint8_t, 4> background;
        std::uint32_t pixel_size;
    };
    std::vector<Call> calls;
    // Kept in call order, so made[i] is the texture handed out for calls[i].
    std::vector<Texture> made;

    Texture rasterize_lines(std::span<const std::string> lines, std::array<std::uint8_t, 4> background,
                            std::uint32_t pixel_size) override {
        // The lines are copied because a span only views the caller's strings, which may be gone
        // by the time a test looks at them.
        calls.push_back({{lines.begin(), lines.end()}, background, pixel_size});
        made.push_back(Texture::new_embedded(quarn::TextureAsset::new_render_target(4, 4)));
        return made.back();
    }
};

// A small scene with two labels and a camera, seen by a Red player. The graph reference points
// into the scene member, so the scene has to be declared before it, and a copy of this struct
// would still refer to the first one's graph.
struct Labels {
    quarn::Scene scene = quarn::Scene::create();
    quarn::Graph& graph = scene.graph;
    client::Game game;
    RecordingRasterizer raster;
    const glm::vec3 site_base{10.0f, 0.0f, 20.0f};

    // A site A on the red side as the map load leaves it, and the blue spawn.
    Labels() {
        // Both sprites start on one shared texture that the recorder did not make, so a redrawn
        // label can be told from an untouched one.
        const Texture first = Texture::new_embedded(quarn::TextureAsset::new_render_target(4, 4));
        // The last texts are chosen for the first update: "BOMB SITE A" is already what a Red
        // player should read while the bomb team is unknown, but "SPAWN" is not the wanted "ENEMY
        // SPAWN". So one label stays and the other is redrawn.
        game.sky_labels = {
            {bomb::build_label_sprite(graph, site_base + glm::vec3(0, 29, 0), first), site_base, false, false, 'A',
             "BOMB SITE A"},
            {bomb::build_label_sprite(graph, glm::vec3(0, 29, 90), first), {0, 0, 90}, true, true, std::nullopt,
             "SPAWN"},
        };
        // Exactly 200 units from the site label, which makes its size 64.
        place_camera(site_base + glm::vec3(0, 29, 0) + glm::vec3(0, 0, 200));
        game.local_team = Team::Red;
    }
    void place_camera(glm::vec3 at) {
        // On the first call there is no camera yet, hence the check; later calls replace the old
        // node instead of adding a second.
        if (graph.is_valid_handle(game.camera)) graph.remove_node(game.camera);
        game.camera = quarn::PivotBuilder(quarn::BaseBuilder().with_local_transform(
                                              quarn::TransformBuilder().with_local_position(at).build()))
                          .build(graph);
        // No engine loop runs here, so the world transforms of the new nodes have to be computed
        // by hand before anything reads them.
        graph.update_hierarchical_data_recursively(graph.root());
    }
    void update() { bomb::update_sky_labels(game, graph, raster); }
    // Looked up afresh on each call, because a redraw replaces the sprite and its handle; a node
    // reference kept across update() could refer to a removed one.
    quarn::Node& node(std::size_t i) { return graph[game.sky_labels.at(i).sprite]; }
    quarn::Sprite& sprite(std::size_t i) { return *node(i).cast<quarn::Sprite>(); }
};

TEST(SkyLabelUpdate, RasterizesOnlyWhenTheTextChanges) {
    Labels f;
    // A copy of the handle, so the test can ask afterwards whether the old sprite has left the
    // graph.
    const auto spawn_before = f.game.sky_labels[1].sprite;
    f.update();
    // The site keeps its text and sprite; the spawn turns into ENEMY SPAWN.
    ASSERT_EQ(f.raster.calls.size(), 1u);
    EXPECT_EQ(f.raster.calls[0].lines, (std::vector<std::string>{"ENEMY SPAWN", "\xE2\x96\xBC"}));
    EXPECT_EQ(f.raster.calls[0].background, (std::array<std::uint8_t, 4>{12, 12, 20, 180}));
    EXPECT_EQ(f.raster.calls[0].pixel_size, 32u);
    EXPECT_FALSE(f.graph.is_valid_handle(spawn_before));
    EXPECT_EQ(f.game.sky_labels[1].last_text, "ENEMY SPAWN");
    EXPECT_EQ(f.node(1).base().name().str(), "sky_label");
    // The new sprite has to take over the old one's place; only its picture is meant to change.
    EXPECT_EQ(f.node(1).base().local_transform().position().get(), glm::vec3(0, 29, 90));
    EXPECT_EQ(f.sprite(1).material.get().data()->texture("diffuseTexture"), f.raster.made[0]);
    EXPECT_TRUE(f.node(0).base().visibility());
    EXPECT_TRUE(f.node(1).base().visibility());

    // Steady play: nothing is redrawn.
    f.update();
    f.update();
    EXPECT_EQ(f.raster.calls.size(), 1u);

    // Red carries the bomb: its own site A is hidden, without a redraw.
    f.game.bomb_carrier_team = Team::Red;
    f.update();
    EXPECT_FALSE(f.node(0).base().visibility());
    EXPECT_EQ(f.raster.calls.size(), 1u);
    // Hiding leaves the last text alone. It still describes the texture on the sprite, so showing
    // the same words again would need no new drawing.
    EXPECT_EQ(f.game.sky_labels[0].last_text, "BOMB SITE A");

    // Blue takes the bomb: red defends A, one redraw.
    f.game.bomb_carrier_team = Team::Blue;
    f.update();
    // Only the site is redrawn: the spawn still reads ENEMY SPAWN for a Red viewer, whoever has
    // the bomb.
    ASSERT_EQ(f.raster.calls.size(), 2u);
    EXPECT_EQ(f.raster.calls[1].lines[0], "DEFEND BOMB SITE A");
    EXPECT_TRUE(f.node(0).base().visibility());

    // The carrier drops it: the last bomb team holds, nothing changes.
    f.game.bomb_carrier_team.reset();
    f.update();
    // The wording follows this remembered team, not the current carrier. Otherwise a dropped bomb
    // would turn the site back to "BOMB SITE A" and cost another redraw.
    EXPECT_EQ(f.game.last_bomb_carrier_team, Team::Blue);
    EXPECT_EQ(f.raster.calls.size(), 2u);
    EXPECT_EQ(f.game.sky_labels[0].last_text, "DEFEND BOMB SITE A");

    // A plant by Red is remembered as the bomb team too.
    f.game.bomb_state.planted = true;
    f.game.bomb_state.planted_by_team = Team::Red;
    f.update();
    // The planter replaces Blue, remembered from the carrier, even though nobody carries the bomb
    // at this point.
    EXPECT_EQ(f.game.last_bomb_carrier_team, Team::Red);
}

TEST(SkyLabelUpdate, SizesByTheCameraAndSkipsWhatNoLongerResolves) {
    Labels f;
    f.update();
    EXPECT_FLOAT_EQ(f.sprite(0).size.get(), 64.0f);

    // No camera this frame: every label is 6.
    f.graph.remove_node(f.game.camera);
    // The game still holds the handle of the removed camera. It no longer resolves, and that
    // counts as having no camera.
    f.update();
    EXPECT_FLOAT_EQ(f.sprite(0).size.get(), 6.0f);
    EXPECT_FLOAT_EQ(f.sprite(1).size.get(), 6.0f);

    // A sprite gone from the scene: its new text is dropped, the old kept.
    f.graph.remove_node(f.game.sky_labels[0].sprite);
    f.game.bomb_carrier_team = Team::Blue;
    // Taken just before the update. With Blue on the bomb the site would want "DEFEND BOMB SITE
    // A", so an unchanged count shows that the missing sprite is noticed before anything is drawn.
    const std::size_t calls = f.raster.calls.size();
    f.update();
    EXPECT_EQ(f.raster.calls.size(), calls);
    EXPECT_EQ(f.game.sky_labels[0].last_text, "BOMB SITE A");
    // The entry stays in the list although its sprite is gone, so the indices of the other labels
    // do not shift.
    EXPECT_EQ(f.game.sky_labels.size(), 2u);
}

TEST(PlantZoneOutline, FourBarsAlongTheBoxEdgesAboveTheGround) {
    quarn::Scene scene = quarn::Scene::create();
    const auto handle = bomb::create_plant_zone_outline(scene.graph, {-2.0f, 0.0f, -1.0f}, {4.0f, 1.5f, 3.0f}, 1.5f,
                                                        bomb::BOMB_ZONE_OUTLINE);
    const quarn::Node& node = scene.graph[handle];
    EXPECT_EQ(node.base().name().str(), "plant_zone_outline");
    // The node sits at the middle of the box: x is (-2 + 4) / 2 = 1 and z is (-1 + 3) / 2 = 1. Its
    // height is the ground at 1.5 plus 0.03, half a bar's height, so the undersides of the bars
    // lie on the ground and not in it.
    const glm::vec3 at = node.base().local_transform().position().get();
    EXPECT_FLOAT_EQ(at.x, 1.0f);
    EXPECT_FLOAT_EQ(at.y, 1.53f);
    EXPECT_FLOAT_EQ(at.z, 1.0f);

    const auto* mesh = node.cast<quarn::Mesh>();
    ASSERT_NE(mesh, nullptr);
    const auto& surfaces = mesh->surfaces();
    ASSERT_EQ(surfaces.size(), 4u);
    // Width 6 and depth 4: bars 0.06 tall and 0.16 wide on the four edges.
    const std::array<std::pair<glm::vec3, glm::vec3>, 4> boxes{{
        {{-3.0f, -0.03f, 1.92f}, {3.0f, 0.03f, 2.08f}},
        {{-3.0f, -0.03f, -2.08f}, {3.0f, 0.03f, -1.92f}},
        {{2.92f, -0.03f, -2.0f}, {3.08f, 0.03f, 2.0f}},
        {{-3.08f, -0.03f, -2.0f}, {-2.92f, 0.03f, 2.0f}},
    }};
    // The boxes are relative to the node's centre. Width 6 puts two edges at x = ±3 and depth 4
    // puts two at z = ±2; each bar reaches 0.08 to either side of its edge, as in 1.92 to 2.08.
    // Surfaces are matched by index, so the order +z, -z, +x, -x is checked too.
    for (std::size_t s = 0; s < 4; ++s) {
        const auto data = surfaces[s].data.get().data();
        const quarn::VertexBuffer& vb = data->vertex_buffer();
        // lowest() and not min(), which for a float is the smallest positive value. The last bar
        // has no x above -2.92, so starting from min() would leave its upper bound near 0.
        glm::vec3 lo(std::numeric_limits<float>::max()), hi(std::numeric_limits<float>::lowest());
        for (std::uint32_t v = 0; v < vb.vertex_count(); ++v) {
            const glm::vec3 p = vb.read_3_f32(v, quarn::VertexAttributeUsage::Position).value();
            lo = glm::min(lo, p);
            hi = glm::max(hi, p);
        }
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(lo[k], boxes[s].first[k], 1e-5f) << "bar " << s << " axis " << k;
            EXPECT_NEAR(hi[k], boxes[s].second[k], 1e-5f) << "bar " << s << " axis " << k;
        }
        // One material for all four, in the outline colour.
        EXPECT_EQ(surfaces[s].material.get(), surfaces[0].material.get());
    }
    // Looking at the first surface is enough, since the loop has shown that all four share its
    // material.
    const quarn::MaterialValue* colour = surfaces[0].material.get().data()->property("properties", "diffuseColor");
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(*colour, quarn::MaterialValue(quarn::Color::rgba(255, 180, 45, 255)));
}

}  // namespace sky_labels_test
