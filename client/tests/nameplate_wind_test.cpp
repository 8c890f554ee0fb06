// Name tags and wind loops of the other players: the tag pictures and their
// contrast, who gets a tag in which colour, and the wind sound of fast movers.
#include <gtest/gtest.h>

#include <filesystem>

#include "client/audio/audio_gains.hpp"
#include "client/core/game_struct.hpp"
#include "client/remote/nameplate.hpp"
#include "client/tests/game_test_support.hpp"
#include "client/tests/support/audio_scene.hpp"
#include "client/tests/support/game_data_io.hpp"
#include "engine/core/resource_loaders.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/sound/sound.hpp"
#include "engine/scene/sprite.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"

namespace client {
namespace {

namespace fs = std::filesystem;
using game::PlayerId;
using game::Team;
using NodeHandle = quarn::PoolHandle<quarn::Node>;
using NetworkPlayer = game::protocol::messages::NetworkPlayer;

// The Tags fixture also links this file's folder in as data/fonts, so the direct load here and the
// game's own load use the same font.
const fs::path kFont = client_test_support::GameDataIo().root() / nameplate::FONT_PATH;

// Loaded on first use and shared by the picture tests; value() ends the test there if the font
// can't be read.
const RasterFont& font() {
    static const RasterFont f = nameplate::try_load_font(kFont.string()).value();
    return f;
}

TEST(Nameplate, PictureSideGrowsInPowersOfTwoUpTo512) {
    // W is a wide letter, so the width of the text drives the side. Twenty letters already need
    // 512, and forty must stay at that cap instead of going on to 1024.
    const struct {
        std::size_t letters;
        std::uint32_t side;
    } cases[] = {{1, 64}, {5, 128}, {10, 256}, {20, 512}, {40, 512}};
    for (const auto& c : cases) {
        const std::string lines[] = {std::string(c.letters, 'W')};
        const auto picture = nameplate::rasterize_picture(font(), lines, nameplate::pack_colour(20, 20, 20, 255));
        EXPECT_EQ(picture.side, c.side) << c.letters;
        // Four bytes a pixel with no row padding: a side of 64 gives 64 * 64 * 4 = 16384 bytes.
        EXPECT_EQ(picture.pixels.size(), std::size_t(c.side) * c.side * 4);
    }
}

TEST(Nameplate, TextContrastsWithItsBox) {
    // The switch from white to black text lies between the lightness values 59.0 and 60.7. The two
    // blue boxes sit close on either side of it, so a small shift in the lightness formula shows
    // up here.
    const struct {
        std::array<std::uint8_t, 4> box;
        float lightness;
        bool black_text;
    } cases[] = {
        {{220, 70, 70, 210}, 52.0f, false},  {{85, 145, 235, 210}, 59.0f, false},
        {{181, 62, 255, 220}, 52.5f, false}, {{255, 196, 42, 220}, 79.0f, true},
        {{107, 197, 66, 220}, 70.0f, true},  {{74, 149, 255, 220}, 60.7f, true},
        {{255, 140, 0, 220}, 68.0f, true},
    };
    for (const auto& c : cases) {
        const std::uint32_t packed = nameplate::pack_colour(c.box[0], c.box[1], c.box[2], c.box[3]);
        EXPECT_NEAR(nameplate::box_lightness(packed), c.lightness, 1.0f);
        // A name of spaces still draws its box; "I" draws in the text colour.
        for (const char* name : {"   ", "I"}) {
            const std::string lines[] = {name};
            const auto p = nameplate::rasterize_picture(font(), lines, packed);
            // Byte offset of the middle pixel: for a side of 64 it is (32 * 64 + 32) * 4 = 8320.
            const std::size_t centre = (std::size_t(p.side / 2) * p.side + p.side / 2) * 4;
            if (name[0] == ' ') {
                // Compares all four channels, alpha included, so this also pins the byte order of
                // pack_colour to that of the picture.
                EXPECT_TRUE(std::equal(c.box.begin(), c.box.end(), p.pixels.begin() + centre));
                continue;
            }
            // Solid text pixels of the contrasting colour.
            bool text = false;
            for (std::size_t i = 0; i < p.pixels.size(); i += 4) {
                const int sum = p.pixels[i] + p.pixels[i + 1] + p.pixels[i + 2];
                // The boxes have an alpha of 210 or 220, so full alpha tells text from box. The
                // channel sum is 0 for black and 3 * 255 = 765 for white; blended edge pixels
                // match neither, and one solid pixel is enough.
                if (p.pixels[i + 3] == 255 && sum == (c.black_text ? 0 : 765)) text = true;
            }
            EXPECT_TRUE(text) << int(c.box[0]);
        }
    }
}

// Runs the per-frame update of remote players on a real scene graph with a hub that reads the
// game's data. Member order matters: game is built from fixture, hub takes pool, and graph refers
// into world.
struct Tags : ::testing::Test {
    game_test_support::GameFixture fixture;
    Game game = fixture.build(ClientConfig{});
    audio_test::AudioScene world;
    std::shared_ptr<quarn::AsyncTaskPool> pool = quarn::AsyncTaskPool::create(1, "tags-test").value();
    std::shared_ptr<quarn::ResourceHub> hub =
        std::make_shared<quarn::ResourceHub>(std::make_shared<client_test_support::GameDataIo>(), pool);
    quarn::Graph& graph = world.scene.graph;

    Tags() {
        quarn::initialize_resource_manager_loaders(*hub, nullptr, nullptr, nullptr);
        fs::create_directories("data");
        // Throws if data/fonts already exists, so each test has to start in a working directory
        // without it.
        fs::create_directory_symlink(kFont.parent_path(), "data/fonts");
        game.camera = quarn::PivotBuilder(quarn::BaseBuilder()).build(graph);
        game.my_player_id = PlayerId{5};
        game.local_team = Team::Red;
        game.mode = game::GameMode::Comp;
        world.tick();
    }
    ~Tags() override {
        // Loads may still be running on the pool when a test ends. They are waited for here,
        // before the members they use are destroyed; the result doesn't matter, and 30 seconds
        // bounds each wait.
        for (const auto& r : hub->resources()) (void)r.wait_for(std::chrono::seconds(30));
    }
    // Adds the player or overwrites the one with that id. The returned reference is to the entry
    // in the map, so a caller can set the velocity in place. Alive with health above zero is what
    // makes a player eligible for a tag.
    NetworkPlayer& add(std::uint32_t id, Team team, glm::vec3 at = glm::vec3(0.0f)) {
        NetworkPlayer p;
        p.id = PlayerId{id};
        p.name = "P" + std::to_string(id);
        p.team = team;
        p.position = game::WorldPos(at);
        p.is_alive = true;
        p.health = 100.0f;
        return game.remote_players[PlayerId{id}] = p;
    }
    // Without rigs: only tags and wind run.
    void frame(float dt = 1.0f / 60.0f) { game.update_remote_characters(world.scene, dt, *hub); }
    // The baked key is the pair of name and box colour. at() throws for a player without a tag, so
    // call this only after a frame that made one.
    std::array<std::uint8_t, 4> colour(std::uint32_t id) {
        return std::get<1>(game.nameplate_baked_keys.at(PlayerId{id}));
    }
};

TEST_F(Tags, CompetitiveTagsMarkTeammatesBySortedId) {
    add(3, Team::Red);
    add(7, Team::Red);
    add(9, Team::Blue);
    frame();
    EXPECT_EQ(game.nameplate_sprites.size(), 2u);
    EXPECT_FALSE(game.nameplate_sprites.contains(PlayerId{9}));
    EXPECT_EQ(colour(3), (std::array<std::uint8_t, 4>{255, 196, 42, 220}));
    EXPECT_EQ(colour(7), (std::array<std::uint8_t, 4>{107, 197, 66, 220}));
    const NodeHandle three = game.nameplate_sprites.at(PlayerId{3});
    const NodeHandle seven = game.nameplate_sprites.at(PlayerId{7});
    EXPECT_EQ(*graph[three].base().local_transform().position(), glm::vec3(0, 2.1f, 0));

    add(4, Team::Red);
    frame();
    EXPECT_EQ(game.nameplate_sprites.at(PlayerId{3}), three);
    // Id 4 sorts in ahead of 7 and pushes it on to the next colour, while 3 stays first. A changed
    // colour means a new key, so the sprite of 7 is replaced and its old node freed; the sprite of
    // 3 is kept.
    EXPECT_EQ(colour(7), (std::array<std::uint8_t, 4>{74, 149, 255, 220}));
    EXPECT_NE(game.nameplate_sprites.at(PlayerId{7}), seven);
    EXPECT_FALSE(graph.is_valid_handle(seven));

    // A spectator sees both teams, each coloured from the first entry.
    game.local_team = Team::Spectator;
    game.my_player_id.reset();
    frame();
    EXPECT_EQ(colour(3), (std::array<std::uint8_t, 4>{255, 196, 42, 220}));
    // Each team is counted on its own: 3 is the lowest red id and 9 the lowest blue one, so both
    // get the first colour.
    EXPECT_EQ(colour(9), (std::array<std::uint8_t, 4>{255, 196, 42, 220}));

    // The followed player has no tag; the dead lose theirs.
    game.spectator_mode = SpectatorMode::FollowPlayer;
    game.spectated_player_id = PlayerId{3};
    game.remote_players[PlayerId{4}].is_alive = false;
    frame();
    EXPECT_FALSE(game.nameplate_sprites.contains(PlayerId{3}));
    EXPECT_FALSE(game.nameplate_sprites.contains(PlayerId{4}));
    EXPECT_FALSE(game.nameplate_baked_keys.contains(PlayerId{3}));
    EXPECT_TRUE(game.nameplate_sprites.contains(PlayerId{9}));
}

TEST_F(Tags, CasualTagsFadeWithDistance) {
    game.mode = game::GameMode::Casual;
    // Everything else stays at the origin, so x is the distance. At 17.5 the tag is at half
    // strength, 128 of 255, and from 20 on it is invisible.
    const struct {
        float distance;
        std::uint8_t fade;
    } cases[] = {{10.0f, 255}, {17.5f, 128}, {20.0f, 0}, {30.0f, 0}};
    add(2, Team::Blue);
    for (const auto& c : cases) {
        game.remote_players[PlayerId{2}].position = game::WorldPos(glm::vec3(c.distance, 0, 0));
        frame();
        // at() also requires the sprite to exist at 20 and 30: a faded tag is kept with zero
        // alpha, not removed.
        const auto* sprite = graph[game.nameplate_sprites.at(PlayerId{2})].cast<quarn::Sprite>();
        EXPECT_EQ(sprite->color->a, c.fade) << c.distance;
    }
    // The fade is applied to the sprite's colour only. The baked box keeps its alpha of 210, so
    // moving away doesn't call for a new picture.
    EXPECT_EQ(colour(2), (std::array<std::uint8_t, 4>{85, 145, 235, 210}));
}

TEST_F(Tags, TextureCacheKeepsTheNewestNames) {
    game.mode = game::GameMode::Casual;
    add(2, Team::Blue);
    // 130 names against a limit of 128 force at least two evictions, and N0, the oldest, must be
    // among them.
    for (int i = 0; i < 130; ++i) {
        game.remote_players[PlayerId{2}].name = "N" + std::to_string(i);
        // frame() doesn't advance the game's clock, so it is moved by hand to give each name its
        // own time.
        game.elapsed_time += 1.0f / 60.0f;
        frame();
        ASSERT_LE(game.nameplate_texture_cache.size(), 128u);
    }
    EXPECT_TRUE(game.nameplate_texture_cache.contains(game.nameplate_baked_keys.at(PlayerId{2})));
    EXPECT_FALSE(game.nameplate_texture_cache.contains(std::make_tuple(std::string("N0"), colour(2))));
}

// Returns -1 when the player has a wind state but no live sound node, a value no real gain takes.
// A player without a state makes at() throw.
float wind_gain(Game& game, quarn::Graph& graph, std::uint32_t id) {
    const auto& state = game.remote_wind_states.at(PlayerId{id});
    if (!graph.is_valid_handle(state.handle)) return -1.0f;
    return graph[state.handle].cast<quarn::sound::Sound>()->gain();
}

TEST_F(Tags, WindLoopsFollowTheSmoothedSpeed) {
    const float base = audio_gains::audio_gain("fast");
    add(2, Team::Blue).velocity = game::WorldVec(glm::vec3(0, -30, 0));
    add(3, Team::Blue).velocity = game::WorldVec(glm::vec3(20, 0, 0));
    bool made_early = false;
    // Six seconds of frames let the smoothed speed settle near the real 30 before the gain is
    // compared.
    for (int i = 0; i < 60 * 6; ++i) {
        frame();
        const float smoothed = game.remote_wind_states.at(PlayerId{2}).acc.smoothed_speed;
        if (smoothed <= 20.0f && wind_gain(game, graph, 2) >= 0.0f) made_early = true;
    }
    EXPECT_FALSE(made_early);
    EXPECT_NEAR(wind_gain(game, graph, 2), std::min(0.125f * base, 0.31622776f), 1e-3f);
    // Player 3 moves at exactly 20, which the smoothed speed can approach but not exceed, so its
    // state exists without a sound.
    EXPECT_EQ(wind_gain(game, graph, 3), -1.0f);

    // The followed player keeps its gain while slowing; a death removes at once.
    game.spectator_mode = SpectatorMode::FollowPlayer;
    game.spectated_player_id = PlayerId{2};
    game.remote_players[PlayerId{2}].velocity = game::WorldVec(glm::vec3(0));
    const float held = wind_gain(game, graph, 2);
    for (int i = 0; i < 60; ++i) frame();
    // Exact equality is intended: during a full second at zero velocity the gain must not be
    // touched, not merely change slowly.
    EXPECT_EQ(wind_gain(game, graph, 2), held);
    game.spectator_mode = SpectatorMode::None;
    game.remote_players[PlayerId{2}].is_alive = false;
    // Taken before the frame, because the death resets the state and the old handle is needed to
    // show that the node is gone.
    const NodeHandle node = game.remote_wind_states.at(PlayerId{2}).handle;
    frame();
    EXPECT_FALSE(graph.is_valid_handle(node));
    EXPECT_EQ(game.remote_wind_states.at(PlayerId{2}).acc.smoothed_speed, 0.0f);
    game.remote_players.erase(PlayerId{2});
    frame();
    // Death clears the sound and the speed but keeps the entry; only leaving the player map drops
    // the entry itself.
    EXPECT_FALSE(game.remote_wind_states.contains(PlayerId{2}));
}

TEST_F(Tags, NonFiniteWindValuesStopTheProgram) {
    add(2, Team::Blue, glm::vec3(std::nanf(""), 0, 0)).velocity = game::WorldVec(glm::vec3(0, -40, 0));
    // Starting above the threshold of 20 makes the sound spawn in the very first frame, which is
    // where the bad position is checked.
    game.remote_wind_states[PlayerId{2}].acc.smoothed_speed = 35.0f;
    // is_alive stays true, so the wind still runs, while the tag code is kept away from the NaN
    // position.
    game.remote_players[PlayerId{2}].health = 0.0f;  // no tag
    // Turns a fatal stop into a FatalError exception while in scope, so the message can be
    // examined.
    quarn::ScopedFatalThrow fatal;
    try {
        frame();
        ADD_FAILURE() << "no stop";
    } catch (const quarn::FatalError& e) {
        EXPECT_NE(std::string(e.what()).find("audio: remote_wind.spawn.x = nan (non-finite f32 reaching audio engine"),
                  std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace client
