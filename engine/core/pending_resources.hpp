#pragma once
// Resource kinds whose own data type and loader come with later parts of
// the engine (sound buffers, fonts, user interfaces, tile maps, ...). They
// are registered under their real type UUIDs and extensions so that files
// and stored references are recognised, and they fail cleanly, with a text
// naming the kind, wherever their data would be needed.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/resource/resource_data.hpp"
#include "foundation/resource/resource_loader.hpp"

namespace quarn {

// The data of such a kind: only its type and, for built-ins made from an
// embedded file, that file's bytes.
class PendingResourceData final : public ResourceData {
public:
    PendingResourceData(Uuid type_uuid, std::string type_name, std::vector<std::uint8_t> bytes = {})
        : type_uuid_(type_uuid), type_name_(std::move(type_name)), bytes_(std::move(bytes)) {}

    const std::string& type_name() const { return type_name_; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

    Uuid type_uuid() const override { return type_uuid_; }
    std::unique_ptr<ResourceData> clone_box() const override { return std::make_unique<PendingResourceData>(*this); }
    void describe_fields(Describer& d) override;
    // Refused: the kind has no stored form yet.
    VisitResult visit(std::string_view name, FieldVisitor& v) override;

private:
    Uuid type_uuid_;
    std::string type_name_;
    std::vector<std::uint8_t> bytes_;
};

// "Unable to load <path>: <kind> files are not supported by this build."
LoadError pending_load_error(std::string_view kind, const std::filesystem::path& path);

struct PendingLoaderKind {
    std::string_view name;  // e.g. "sound buffer"
    std::vector<std::string_view> extensions;
    std::vector<std::string_view> native_extensions;
    Uuid data_type_uuid;
};

// One loader type per kind (the tag), since the hub keeps one loader of
// each type: the real loader replaces its stand-in in place.
template <class Tag>
class PendingLoader final : public ResourceFormatLoader {
public:
    explicit PendingLoader(PendingLoaderKind kind) : kind_(std::move(kind)) {}

    std::vector<std::string_view> extensions() const override { return kind_.extensions; }
    bool is_native_extension(std::string_view extension) const override {
        for (std::string_view e : kind_.native_extensions)
            if (equal_ignoring_case(e, extension)) return true;
        return false;
    }
    Uuid data_type_uuid() const override { return kind_.data_type_uuid; }
    ResourceLoadResult load(const ResourceLoadContext& context) const override {
        return std::unexpected(pending_load_error(kind_.name, context.path));
    }

private:
    PendingLoaderKind kind_;
};

}  // namespace quarn
