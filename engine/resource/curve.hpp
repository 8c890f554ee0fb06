#pragma once
// A key curve stored in a file of its own and shared through the resource
// hub. Loaded, copied and edited in memory; never saved.
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/animation/curve.hpp"
#include "foundation/platform/file.hpp"
#include "foundation/resource/resource_handle.hpp"
#include "foundation/resource/resource_loader.hpp"

namespace quarn {

class CurveResourceState final : public ResourceData {
public:
    static constexpr std::string_view TYPE_NAME = "quarn_impl::resource::curve::CurveResourceState";
    static Uuid static_type_uuid();

    // An empty curve with a new identifier.
    CurveResourceState() = default;
    explicit CurveResourceState(KeyCurve curve) : curve(std::move(curve)) {}

    Uuid type_uuid() const override { return static_type_uuid(); }
    std::unique_ptr<ResourceData> clone_box() const override { return std::make_unique<CurveResourceState>(*this); }
    // Always refused with "Saving is not supported!".
    std::expected<void, std::string> save(const std::filesystem::path& path) override;

    void describe(Describer& d);
    void describe_fields(Describer& d) override { describe(d); }
    std::string debug_text() const;

    KeyCurve curve;
};

using CurveResource = ResourceHandle<CurveResourceState>;

class CurveResourceError final : public ResourceLoadError {
public:
    using Payload = std::variant<FileError, FieldVisitError>;

    explicit CurveResourceError(Payload payload) : payload_(std::move(payload)) {}

    const Payload& payload() const { return payload_; }
    std::string text() const override;
    std::string debug_text() const override;

private:
    Payload payload_;
};

// "curve" and "crv" files, any letter case.
class CurveLoader final : public ResourceFormatLoader {
public:
    std::vector<std::string_view> extensions() const override { return {"curve", "crv"}; }
    bool is_native_extension(std::string_view extension) const override;
    Uuid data_type_uuid() const override { return CurveResourceState::static_type_uuid(); }
    // The file's field tree must hold the curve as "Curve" at its root.
    ResourceLoadResult load(const ResourceLoadContext& context) const override;
};

}  // namespace quarn
