// The first-person weapons in frames on llvmpipe: the right hand's model
// draws in the lower right of the view, the mirrored off hand's in the lower
// left, and hidden ones draw nothing.
#include <gtest/gtest.h>

#include "client/presentation/viewmodel.hpp"
#include "client/tests/support/map_frames.hpp"

namespace gl_viewmodel_frames_test {

using client::Viewmodel;
using game::weapon::WeaponType;
using map_frames::FixtureMap;
using map_frames::MapFrames;
using map_frames::Rgb;
using Type = datagen::LightDesc::Type;
constexpr int kSize = map_frames::kSize;

quarn::PoolHandle<quarn::Node> find_named(const quarn::Graph& graph, std::string_view name) {
    for (std::uint32_t i = 0; i < graph.pool().record_count(); ++i) {
        const auto h = graph.pool().handle_from_index(i);
        if (h.is_some() && graph[h].base().name_owned() == name) return h;
    }
    return {};
}

struct Frame {
    std::vector<Rgb> pixels;
};
Frame grab(MapFrames& rig) {
    rig.frame();
    Frame f;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) f.pixels.push_back(rig.pixel_at(x, y));
    return f;
}

// Pixels that differ, by quadrant of the view (row 0 at the bottom).
struct Changes {
    int lower_right = 0, lower_left = 0, upper = 0;
};
Changes changes(const Frame& a, const Frame& b) {
    Changes c;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const Rgb p = a.pixels[std::size_t(y * kSize + x)], q = b.pixels[std::size_t(y * kSize + x)];
            if (p.r == q.r && p.g == q.g && p.b == q.b) continue;
            if (y >= kSize / 2) ++c.upper;
            else if (x >= kSize / 2) ++c.lower_right;
            else ++c.lower_left;
        }
    return c;
}

TEST(GlViewmodelFrames, EachHandDrawsOnItsOwnSideAndHiddenOnesDrawNothing) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    MapFrames rig(backend);
    const auto camera = find_named(rig.graph(), "test_camera");
    ASSERT_TRUE(camera.is_some());
    FixtureMap map;
    map.box("material_concrete_block", {-20, 0, 8}, {20, 6, 9}, {0.7f, 0.7f, 0.7f, 1});
    map.light("sun", {.type = Type::Directional, .intensity = 1366.0f}, {0, 10, 0}, {0.2f, -1, 0.6f});
    rig.game.viewmodel = Viewmodel::create(rig.scene(), camera);
    rig.game.offhand_viewmodel = Viewmodel::create_mirrored(rig.scene(), camera);
    rig.game.viewmodel.switch_weapon(rig.scene(), WeaponType::Rifle, rig.hub());
    rig.game.offhand_viewmodel.switch_weapon(rig.scene(), WeaponType::Pistol, rig.hub());
    // The load's sun push reaches the weapons' materials too.
    rig.load(rig.write_map("viewmodel_wall", map.doc));
    rig.look({0, 1.7f, 0}, {0, 0, 1});

    rig.game.viewmodel.hide(rig.graph());
    rig.game.offhand_viewmodel.hide(rig.graph());
    const Frame hidden = grab(rig);

    rig.game.viewmodel.show(rig.graph());
    const Changes rifle = changes(hidden, grab(rig));
    EXPECT_GT(rifle.lower_right, 0);
    EXPECT_EQ(rifle.lower_left + rifle.upper, 0);

    rig.game.viewmodel.hide(rig.graph());
    rig.game.offhand_viewmodel.show(rig.graph());
    const Changes pistol = changes(hidden, grab(rig));
    EXPECT_GT(pistol.lower_left, 0);
    EXPECT_EQ(pistol.lower_right + pistol.upper, 0);

    // Hidden, they drew no pixel: the same frame without them.
    rig.game.offhand_viewmodel.hide(rig.graph());
    rig.graph().remove_node(rig.game.viewmodel.weapon_pivot);
    rig.graph().remove_node(rig.game.offhand_viewmodel.weapon_pivot);
    const Changes none = changes(hidden, grab(rig));
    EXPECT_EQ(none.lower_left + none.lower_right + none.upper, 0);
}

}  // namespace gl_viewmodel_frames_test
