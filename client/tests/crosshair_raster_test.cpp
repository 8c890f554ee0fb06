// The crosshair image: sizes of the presets, exact pixels of the first, and
// the rules each layer follows.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "client/core/crosshair_refresh.hpp"
#include "client/core/game_new.hpp"
#include "client/tests/game_test_support.hpp"
#include "client/ui/crosshair_presets.hpp"
#include "client/ui/crosshair_raster.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/executor.hpp"
#include "engine/core/user_interfaces.hpp"
#include "foundation/texture/texture.hpp"

namespace crosshair_raster_test {

using client::CrosshairConfig;
using client::crosshair::SpreadRing;
using Pixel = std::array<int, 4>;

struct Image {
    std::vector<std::uint8_t> bytes;
    std::uint32_t side = 0;
    Pixel at(std::uint32_t x, std::uint32_t y) const {
        const std::size_t i = (std::size_t(y) * side + x) * 4;
        return {bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
    }
    bool all_clear() const {
        return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
    }
};

Image draw(const CrosshairConfig& c, float expansion = 0.0f, std::optional<SpreadRing> ring = std::nullopt,
           float alpha = 1.0f, std::optional<std::uint32_t> fixed = std::nullopt) {
    Image img;
    img.bytes = client::crosshair::rasterize(c, expansion, ring, alpha, fixed);
    img.side = std::uint32_t(std::lround(std::sqrt(double(img.bytes.size() / 4))));
    EXPECT_EQ(std::size_t(img.side) * img.side * 4, img.bytes.size());
    return img;
}

CrosshairConfig nothing_on() {
    CrosshairConfig c = client::crosshair::preset_classic_green();
    c.plus = c.x = c.dot = c.ring = c.outline = c.spread_ring = false;
    return c;
}

TEST(CrosshairRaster, PresetSidesAtRest) {
    const std::uint32_t sides[] = {22, 10, 22, 28, 44, 22, 28};
    const auto presets = client::game_new::crosshair_presets();
    ASSERT_EQ(presets.size(), std::size(sides));
    for (std::size_t i = 0; i < presets.size(); ++i) {
        const CrosshairConfig c = presets[i].make();
        EXPECT_EQ(draw(c).side, sides[i]) << presets[i].display_name;
    }
}

TEST(CrosshairRaster, ClassicGreenPixels) {
    const Image img = draw(client::crosshair::preset_classic_green());
    ASSERT_EQ(img.side, 22u);
    const Pixel colour{0, 240, 255, 255};
    for (std::uint32_t y : {10u, 11u}) {
        for (std::uint32_t x = 14; x <= 18; ++x) EXPECT_EQ(img.at(x, y), colour) << x << "," << y;
        for (std::uint32_t x : {10u, 11u}) EXPECT_EQ(img.at(x, y), colour) << "dot " << x << "," << y;
    }
    struct Case {
        std::uint32_t x, y;
        Pixel want;
    };
    const Case cases[] = {
        {19, 10, {0, 0, 0, 127}}, {13, 10, {0, 0, 0, 127}}, {15, 9, {0, 0, 0, 127}},
        {19, 9, {0, 0, 0, 21}},   {20, 10, {0, 0, 0, 0}},   {21, 21, {0, 0, 0, 0}},
        // The other arms mirror the right one: left x 3..7, top y 3..7.
        {3, 11, colour},          {7, 10, colour},          {10, 3, colour},
        {11, 18, colour},         {2, 10, {0, 0, 0, 127}},
    };
    for (const Case& c : cases) EXPECT_EQ(img.at(c.x, c.y), c.want) << c.x << "," << c.y;
}

TEST(CrosshairRaster, LayerRules) {
    // Every layer off: the smallest image, fully transparent.
    {
        const Image img = draw(nothing_on());
        EXPECT_EQ(img.side, 8u);
        EXPECT_TRUE(img.all_clear());
    }
    // Thickness 2 fills rows S/2-1 and S/2; thickness 1 without outline half-covers them.
    for (const float thickness : {2.0f, 1.0f}) {
        CrosshairConfig c = nothing_on();
        c.plus = true;
        c.arm_thickness = thickness;
        const Image img = draw(c);
        const std::uint32_t h = img.side / 2;
        const int alpha = thickness == 2.0f ? 255 : 127;
        for (std::uint32_t y : {h - 1, h}) EXPECT_EQ(img.at(h + 4, y)[3], alpha) << thickness;
        EXPECT_EQ(img.at(h + 4, h - 2)[3], 0) << thickness;
        EXPECT_EQ(img.at(h + 4, h + 1)[3], 0) << thickness;
    }
    // The T shape drops only the arm towards row 0.
    {
        CrosshairConfig c = client::crosshair::preset_classic_green();
        c.hide_top_arm = true;
        const Image full = draw(client::crosshair::preset_classic_green());
        const Image t = draw(c);
        for (std::uint32_t y = 0; y < t.side; ++y) {
            for (std::uint32_t x = 0; x < t.side; ++x) {
                if (y >= 9) {
                    EXPECT_EQ(t.at(x, y), full.at(x, y)) << x << "," << y;
                } else if (x == 10 || x == 11) {
                    EXPECT_EQ(t.at(x, y), (Pixel{0, 0, 0, 0})) << x << "," << y;
                }
            }
        }
    }
    // A negative gap makes opposite arms cross the centre.
    {
        CrosshairConfig c = nothing_on();
        c.plus = true;
        c.gap = -3.0f;
        const Image img = draw(c);
        const std::uint32_t h = img.side / 2;
        EXPECT_EQ(img.at(h + 1, h)[3], 255);
        EXPECT_EQ(img.at(h - 2, h)[3], 255);
    }
    // No arms without length, no ring without radius; a 1 px dot covers four quarters.
    {
        CrosshairConfig c = nothing_on();
        c.x = true;
        c.arm_length = 0.0f;
        c.ring = true;
        c.ring_radius = 0.0f;
        EXPECT_TRUE(draw(c).all_clear());
        c.dot = true;
        c.dot_size = 0.2f;
        c.color = {255, 255, 255, 255};
        const Image img = draw(c);
        const std::uint32_t h = img.side / 2;
        for (std::uint32_t y : {h - 1, h})
            for (std::uint32_t x : {h - 1, h}) EXPECT_EQ(img.at(x, y), (Pixel{63, 63, 63, 63}));
        EXPECT_EQ(img.at(h + 1, h)[3], 0);
    }
    // Full centre fade: the colour goes, the outline stays.
    {
        const Image img = draw(client::crosshair::preset_classic_green(), 0.0f, std::nullopt, 0.0f);
        EXPECT_EQ(img.at(15, 10), (Pixel{0, 0, 0, 0}));
        EXPECT_EQ(img.at(19, 10), (Pixel{0, 0, 0, 127}));
    }
    // An odd fixed side centres on its floor half.
    {
        CrosshairConfig c = nothing_on();
        c.dot = true;
        c.color = {255, 255, 255, 255};
        const Image img = draw(c, 0.0f, std::nullopt, 1.0f, 9);
        EXPECT_EQ(img.side, 9u);
        for (std::uint32_t y : {3u, 4u})
            for (std::uint32_t x : {3u, 4u}) EXPECT_EQ(img.at(x, y)[3], 255);
        EXPECT_EQ(img.at(5, 4)[3], 0);
    }
    // The spread ring is drawn over, in its own colour and never outlined.
    {
        CrosshairConfig c = nothing_on();
        c.outline = true;
        c.spread_ring_color = {255, 0, 0, 255};
        const Image img = draw(c, 0.0f, SpreadRing{10.0f, 255});
        EXPECT_EQ(img.side, 28u);
        const std::uint32_t h = img.side / 2;
        // Pixel centre at distance 9.5 lies inside the ring's 2 px band.
        EXPECT_EQ(img.at(h + 9, h), (Pixel{255, 0, 0, 255}));
        EXPECT_EQ(img.at(h + 12, h), (Pixel{0, 0, 0, 0}));
    }
}

TEST(CrosshairRaster, HostileNumbersDrawBoundedImages) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        void (*edit)(CrosshairConfig&);
        std::uint32_t side;
    };
    const Case cases[] = {
        {"infinite arm", [](CrosshairConfig& c) { c.arm_length = std::numeric_limits<float>::infinity(); }, 10},
        {"NaN gap", [](CrosshairConfig& c) { c.gap = std::numeric_limits<float>::quiet_NaN(); }, 16},
        {"huge arm", [](CrosshairConfig& c) { c.arm_length = 1e30f; }, client::crosshair::MAX_SIDE},
        {"huge ring", [](CrosshairConfig& c) { c.ring = true; c.ring_radius = 3e38f; c.ring_thickness = 3e38f; },
         client::crosshair::MAX_SIDE},
    };
    for (const Case& c : cases) {
        CrosshairConfig config = client::crosshair::preset_classic_green();
        c.edit(config);
        EXPECT_EQ(draw(config).side, c.side) << c.what;
    }
    // Non-finite inputs of the runtime count as nothing.
    const CrosshairConfig g = client::crosshair::preset_classic_green();
    EXPECT_EQ(draw(g, nan, SpreadRing{inf, 255}, nan).side, 22u);
    EXPECT_EQ(client::crosshair::spread_ring(g, nan, 1.0f), std::nullopt);
}

// A shot from rest at 60 frames a second: the next frame's redraw shows the
// pulse after one frame of decay, 3 + 10 x 14/15 px from the centre.
TEST(CrosshairRaster, FirstRedrawAfterAShot) {
    game_test_support::GameFixture fixture;
    client::ClientConfig config;
    config.update_url = "http://127.0.0.1:9";
    client::Game game = fixture.build(config);
    quarn::Executor executor = quarn::Executor::from_params(nullptr, quarn::GraphicsContextParams{});
    executor.engine->user_interfaces.spawn(quarn::UiContext(glm::vec2(640.0f, 360.0f)));
    bool running = true;
    float lag = 0.0f;
    CrosshairConfig& c = game.settings.crosshair.default_style;
    c = nothing_on();
    c.plus = true;
    c.outline = false;
    c.dynamic = client::DynamicMode::ExpandOnFire;
    c.gap = 3.0f;
    c.expand_max = 10.0f;
    c.expand_decay = 0.25f;
    game.hud_created = true;
    auto frame = [&] {
        auto context = executor.engine->plugin_context(
            quarn::LoopController{quarn::LoopController::Headless{&running}}, 1.0f / 60.0f, lag);
        game.run_crosshair_phase(context);
        client::game_struct::refresh_crosshair(game, executor.engine->user_interfaces);
    };
    frame();  // builds the widgets at rest
    ASSERT_FALSE(game.crosshair.image.is_none());
    game.crosshair_runtime.fire_pulse = 1.0f;  // the shot, after that frame's update
    frame();
    EXPECT_NEAR(game.crosshair_runtime.fire_pulse, 14.0f / 15.0f, 1e-6f);
    auto header = game.crosshair.texture.lock();
    const auto* texture = header->data_as<quarn::TextureAsset>();
    ASSERT_NE(texture, nullptr);
    Image img{std::vector<std::uint8_t>(texture->data().begin(), texture->data().end()), game.crosshair.capacity};
    const std::uint32_t h = img.side / 2;
    // The inner end at 12.33: column h+12 two-thirds covered, h+13 full, h+11 empty.
    EXPECT_EQ(img.at(h + 11, h)[3], 0);
    EXPECT_NEAR(img.at(h + 12, h)[3], 170, 1);
    EXPECT_EQ(img.at(h + 13, h)[3], 255);
}

}  // namespace crosshair_raster_test
