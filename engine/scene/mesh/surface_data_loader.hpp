#pragma once
// ".surface" files: a field tree whose region "SurfaceData" holds the
// surface data's stored form.
#include "foundation/resource/resource_loader.hpp"

namespace quarn {

class SurfaceDataLoader final : public ResourceFormatLoader {
public:
    std::vector<std::string_view> extensions() const override { return {"surface"}; }
    bool is_native_extension(std::string_view extension) const override;
    Uuid data_type_uuid() const override;
    ResourceLoadResult load(const ResourceLoadContext& context) const override;
};

}  // namespace quarn
