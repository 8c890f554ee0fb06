/*
 * Turns the tag word in a map node name into an enum value and an enum value back into its word.
 * Both directions use one table indexed by enum value, so they agree only while the table keeps
 * the enum's order.
 */
#include "game/surface_material.hpp"

#include <string>

#include "game/text_case.hpp"

namespace game::surface_material {
namespace {

constexpr std::array<std::string_view, kSurfaceMaterialCount> kTagNames = {
    "concrete", "dirt", "wood", "glass", "metal",   "steel",     "tile",
    "carpet",   "sand", "mud",  "grass", "foliage", "cardboard",
};

constexpr std::string_view kPrefix = "material_";

}  // namespace

std::string_view tag_name(SurfaceMaterial tag) { return kTagNames.at(static_cast<std::size_t>(tag)); }

const std::array<SurfaceMaterial, kSurfaceMaterialCount>& all_tags() {
    static const std::array<SurfaceMaterial, kSurfaceMaterialCount> tags = [] {
        std::array<SurfaceMaterial, kSurfaceMaterialCount> t{};
        for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<SurfaceMaterial>(i);
        return t;
    }();
    return tags;
}

std::optional<SurfaceMaterial> tag_from_node_name(std::string_view name) {
    const std::string lower = to_lower_unicode(name);
    if (!std::string_view(lower).starts_with(kPrefix)) return std::nullopt;
    std::string_view word = std::string_view(lower).substr(kPrefix.size());
    // Cutting at "_" and then at "." keeps the text before whichever comes first; find gives npos
    // when neither occurs and the whole word stays. "Material_Wood_02.001" gives "wood", while
    // "material_woods" matches no tag.
    word = word.substr(0, word.find('_'));
    word = word.substr(0, word.find('.'));
    for (std::size_t i = 0; i < kTagNames.size(); ++i)
        if (word == kTagNames[i]) return static_cast<SurfaceMaterial>(i);
    return std::nullopt;
}

}  // namespace game::surface_material
