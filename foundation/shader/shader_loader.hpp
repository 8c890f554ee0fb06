/*
 * Connects the "shader" extension and ShaderAsset's type id with a load that returns either the
 * parsed asset or an error.
 */
#pragma once
// Shader definition files (".shader") as shader resources.
#include "foundation/resource/resource_loader.hpp"
#include "foundation/shader/shader.hpp"

namespace quarn {

class ShaderLoader final : public ResourceFormatLoader {
public:
    std::vector<std::string_view> extensions() const override { return {"shader"}; }
    Uuid data_type_uuid() const override { return ShaderAsset::static_type_uuid(); }
    ResourceLoadResult load(const ResourceLoadContext& context) const override;
};

}  // namespace quarn
