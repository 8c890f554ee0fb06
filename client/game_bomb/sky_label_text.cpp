// The sky labels drawn with the nameplate font and rasterizer; without the
// font no label shows text.
#include "client/core/game_struct.hpp"
#include "client/game_bomb/sky_labels.hpp"
#include "client/map_load/site_labels.hpp"
#include "client/remote/nameplate.hpp"
#include "engine/scene/scene.hpp"

namespace client::game_bomb {
namespace {

// Connects the label code, which only knows LabelRasterizer, to the nameplate drawing. It is made
// on the stack for one call and holds no pixels or font of its own.
class FontRasterizer final : public LabelRasterizer {
public:
    explicit FontRasterizer(const std::optional<RasterFont>& font) : font_(font) {}
    quarn::ResourceHandle<quarn::TextureAsset> rasterize_lines(std::span<const std::string> lines,
                                                               std::array<std::uint8_t, 4> background,
                                                               std::uint32_t) override {
        // Without a font the result is an empty texture handle, not an error. The unnamed last
        // argument, the pixel size, has no effect here.
        if (!font_) return {};
        return nameplate::rasterize_lines(*font_, lines,
                                          nameplate::pack_colour(background[0], background[1], background[2], background[3]));
    }

private:
    // A reference to the optional itself, so the game's font must outlive this object.
    const std::optional<RasterFont>& font_;
};

}  // namespace
}  // namespace client::game_bomb

namespace client::game_struct {

// Builds the rasterizer afresh on each call, so it sees whatever font the game holds at that
// moment.
void Game::update_sky_labels(quarn::Scene& scene) {
    game_bomb::FontRasterizer rasterizer(nameplate_font);
    game_bomb::update_sky_labels(*this, scene.graph, rasterizer);
}

}  // namespace client::game_struct

namespace client::site_labels {

// The font has to be settled first: with none the new list stays empty, and the later updates have
// nothing to draw.
void create_labels(game_struct::Game& game, quarn::Graph& graph, std::span<const map_sites::LabelPlan> plans) {
    // A font already held is reused; after a failed load the next call tries again.
    if (!game.nameplate_font)
        if (auto font = nameplate::try_load_font()) game.nameplate_font = std::move(*font);
    game_bomb::FontRasterizer rasterizer(game.nameplate_font);
    std::vector<SkyLabel> labels;
    if (game.nameplate_font) {
        for (const map_sites::LabelPlan& plan : plans) {
            const std::string lines[] = {plan.text, game_bomb::SKY_LABEL_ARROW};
            auto texture = rasterizer.rasterize_lines(lines, game_bomb::SKY_LABEL_BACKGROUND, game_bomb::SKY_LABEL_PIXEL_SIZE);
            // The plan's text is stored as the last drawn text, so the update redraws a label only
            // if the situation calls for other words.
            labels.push_back(SkyLabel{game_bomb::build_label_sprite(graph, plan.position(), std::move(texture)), plan.base,
                                      plan.is_blue, plan.is_spawn, plan.letter, plan.text});
        }
    }
    game.sky_labels = std::move(labels);
    // Sets size and visibility straight away, so labels that should be hidden don't wait for the
    // next update. With the window unseen this waits until it is seen.
    game_bomb::update_sky_labels(game, graph, rasterizer);
}

}  // namespace client::site_labels
