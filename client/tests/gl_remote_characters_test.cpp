// A remote soldier in whole frames on llvmpipe: its outline shows around the
// rig in the outline colour and its name tag floats above it in its box.
#include <gtest/gtest.h>

#include "client/tests/support/map_frames.hpp"

namespace gl_remote_characters_test {

using map_frames::FixtureMap;
using map_frames::MapFrames;
using map_frames::Rgb;
using map_frames::pixels;
using Type = datagen::LightDesc::Type;

TEST(GlRemoteCharacters, AnOutlinedSoldierCarriesItsNameTag) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    MapFrames rig(backend);
    FixtureMap map;
    map.light("sun", {.type = Type::Directional, .intensity = 400.0f}, {0, 10, 0}, {0.1f, -1, -0.2f});
    rig.load(rig.write_map("remote_soldier", map.doc));
    client::Game& game = rig.game;
    game.character_manager = game::character::CharacterManager::new_with_cosmetics(rig.hub());
    // A teammate in a competitive game: its tag is palette entry 0 (amber).
    game.mode = game::GameMode::Comp;
    game.local_team = game::Team::Red;
    game.my_player_id = game::PlayerId{3};
    game.settings.ally_outline_enabled = true;
    game.settings.ally_outline_color = {0, 255, 0};
    game.settings.outline_thickness_3d = 0.05f;
    game::protocol::messages::NetworkPlayer p;
    p.id = game::PlayerId{2};
    p.name = "Bob";
    p.team = game::Team::Red;
    p.position = game::WorldPos(glm::vec3(0, 0, -4));
    p.is_alive = p.is_grounded = true;
    p.health = 100.0f;
    game.remote_players[p.id] = p;
    rig.look({0, 1.2f, 1.5f}, {0, 0, -1});
    game.camera = rig.graph().root();
    for (int i = 0; i < 3; ++i) {
        game.update_remote_characters(rig.scene(), 1.0f / 60.0f, rig.hub());
        rig.frame();
    }
    ASSERT_TRUE(game.player_outlines.contains(p.id));
    ASSERT_TRUE(game.nameplate_sprites.contains(p.id));

    const auto frame = pixels(rig);
    const int size = map_frames::kSize;
    // The outline colour around the rig, the tag's amber box in the upper half.
    int outline = 0, box_above = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const Rgb c = frame[std::size_t(y) * size + x];
            outline += c.g > 200 && c.r < 60 && c.b < 60;
            // Amber blended over the clear colour by the box's alpha.
            box_above += y > size / 2 && c.r > 150 && c.g > 120 && c.r >= c.g && c.b < c.g;
        }
    EXPECT_GT(outline, 5);
    EXPECT_GT(box_above, 2);

    // Without the outline setting the green is gone.
    game.settings.ally_outline_enabled = false;
    game.update_remote_characters(rig.scene(), 1.0f / 60.0f, rig.hub());
    rig.frame();
    int after = 0;
    for (const Rgb& c : pixels(rig)) after += c.g > 200 && c.r < 60 && c.b < 60;
    EXPECT_EQ(after, 0);
}

}  // namespace gl_remote_characters_test
