#pragma once
// HRIR spheres as resources: the payload the HRTF renderer reads and the
// loader of ".hrir" files.
#include <optional>

#include "foundation/resource/resource_handle.hpp"
#include "foundation/resource/resource_loader.hpp"
#include "sound/hrtf/sphere.hpp"

namespace quarn_sound {

// The engine's fixed rate: spheres are resampled to it when they load.
inline constexpr std::uint32_t kEngineSampleRate = 44'100;

class HrirSphereResourceData final : public quarn::ResourceData {
public:
    HrirSphereResourceData() = default;
    explicit HrirSphereResourceData(hrtf::HrirSphere sphere) : sphere(std::move(sphere)) {}

    static quarn::Uuid static_type_uuid();
    quarn::Uuid type_uuid() const override { return static_type_uuid(); }
    std::unique_ptr<quarn::ResourceData> clone_box() const override;
    void describe_fields(quarn::Describer& d) override;
    std::string debug_text() const { return "HrirSphereResourceData"; }

    // None only in a resource that has no data yet.
    std::optional<hrtf::HrirSphere> sphere;
};

using HrirResource = quarn::ResourceHandle<HrirSphereResourceData>;

// The sphere's failure as a load error (the text is the error's display).
class HrtfLoadError final : public quarn::ResourceLoadError {
public:
    explicit HrtfLoadError(hrtf::HrtfError error) : error(std::move(error)) {}
    std::string text() const override { return error.to_string(); }
    std::string debug_text() const override { return error.debug_text(); }
    hrtf::HrtfError error;
};

class HrirSphereLoader final : public quarn::ResourceFormatLoader {
public:
    std::vector<std::string_view> extensions() const override { return {"hrir"}; }
    quarn::Uuid data_type_uuid() const override { return HrirSphereResourceData::static_type_uuid(); }
    quarn::ResourceLoadResult load(const quarn::ResourceLoadContext& context) const override;
};

}  // namespace quarn_sound
