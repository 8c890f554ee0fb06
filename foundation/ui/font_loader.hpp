#pragma once
// The "font" loader: TrueType and OpenType files become FontAssets whose
// glyphs are rasterized on demand.
#include "foundation/resource/resource_loader.hpp"

namespace quarn {

class FontLoader final : public ResourceFormatLoader {
public:
    std::vector<std::string_view> extensions() const override { return {"ttf", "otf"}; }
    Uuid data_type_uuid() const override;
    ResourceLoadResult load(const ResourceLoadContext& context) const override;
};

}  // namespace quarn
