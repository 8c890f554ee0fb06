// Until the nameplate rasterizer exists: the labels are updated every frame
// with a rasterizer that draws no texture.
#include "client/core/game_struct.hpp"
#include "client/game_bomb/sky_labels.hpp"
#include "engine/scene/scene.hpp"

namespace client::game_struct {
namespace {

class NoTextRasterizer final : public game_bomb::LabelRasterizer {
public:
    quarn::ResourceHandle<quarn::TextureAsset> rasterize_lines(std::span<const std::string>,
                                                               std::array<std::uint8_t, 4>, std::uint32_t) override {
        return {};
    }
};

}  // namespace

void Game::update_sky_labels(quarn::Scene& scene) {
    NoTextRasterizer none;
    game_bomb::update_sky_labels(*this, scene.graph, none);
}

}  // namespace client::game_struct
