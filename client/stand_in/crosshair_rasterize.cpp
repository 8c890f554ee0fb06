// Until the crosshair is drawn: a transparent image of the right size.
#include "client/ui/crosshair_raster.hpp"

namespace client::crosshair {

std::vector<std::uint8_t> rasterize(const CrosshairConfig& config, float expansion,
                                    const std::optional<SpreadRing>& ring, float,
                                    std::optional<std::uint32_t> fixed_size) {
    const std::size_t side = fixed_size.value_or(side_length(config, expansion, ring));
    return std::vector<std::uint8_t>(side * side * 4, 0);
}

}  // namespace client::crosshair
