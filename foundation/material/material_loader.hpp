#pragma once
// Material files (".material", the engine's own format): a field tree whose
// region "Material" holds the material's stored form. References to shaders
// and textures are resolved through the hub that loads the file.
#include "foundation/material/material.hpp"
#include "foundation/resource/resource_loader.hpp"

namespace quarn {

class MaterialLoader final : public ResourceFormatLoader {
public:
    std::vector<std::string_view> extensions() const override { return {"material"}; }
    bool is_native_extension(std::string_view extension) const override;
    Uuid data_type_uuid() const override { return MaterialAsset::static_type_uuid(); }
    ResourceLoadResult load(const ResourceLoadContext& context) const override;
};

}  // namespace quarn
