/*
 * Connects texture files to the resource system and gives the texture enums their text form.
 * TextureLoader has no data members, so a load depends only on the context passed in and what its
 * ResourceIo delivers. The EnumNames tables pair each enumerator with its spelling for the ron
 * codec, for the enum fields that TextureImportOptions::describe visits.
 */
#pragma once
// Image files as texture resources. The options of a texture come from its
// ".options" side file (a TextureImportOptions record), defaults otherwise.
#include <array>
#include <string_view>
#include <utility>

#include "foundation/resource/resource_loader.hpp"
#include "foundation/ron/codec.hpp"
#include "foundation/texture/texture_decode.hpp"

namespace quarn {

class TextureLoader final : public ResourceFormatLoader {
public:
    std::vector<std::string_view> extensions() const override;
    // The same id that TextureAsset::type_uuid returns, so it matches the objects that load
    // produces.
    Uuid data_type_uuid() const override { return TextureAsset::static_type_uuid(); }
    ResourceLoadResult load(const ResourceLoadContext& context) const override;
    std::unique_ptr<ImportOptions> try_load_import_settings(const std::filesystem::path& path,
                                                            ResourceIo& io) const override;
    std::unique_ptr<ImportOptions> default_import_options() const override;
};

}  // namespace quarn

namespace quarn::ron {

// The entry count is written out: one entry too many fails to compile, while one too few leaves an
// entry with an empty name and value 0. Change the count together with the enum.
template <>
struct EnumNames<TextureMinificationFilter> {
    static constexpr std::array<std::pair<std::string_view, TextureMinificationFilter>, 6> table{{
        {"Nearest", TextureMinificationFilter::Nearest},
        {"NearestMipMapNearest", TextureMinificationFilter::NearestMipMapNearest},
        {"NearestMipMapLinear", TextureMinificationFilter::NearestMipMapLinear},
        {"Linear", TextureMinificationFilter::Linear},
        {"LinearMipMapNearest", TextureMinificationFilter::LinearMipMapNearest},
        {"LinearMipMapLinear", TextureMinificationFilter::LinearMipMapLinear},
    }};
};
template <>
struct EnumNames<TextureMagnificationFilter> {
    static constexpr std::array<std::pair<std::string_view, TextureMagnificationFilter>, 2> table{{
        {"Nearest", TextureMagnificationFilter::Nearest},
        {"Linear", TextureMagnificationFilter::Linear},
    }};
};
template <>
struct EnumNames<TextureWrapMode> {
    static constexpr std::array<std::pair<std::string_view, TextureWrapMode>, 5> table{{
        {"Repeat", TextureWrapMode::Repeat},
        {"ClampToEdge", TextureWrapMode::ClampToEdge},
        {"ClampToBorder", TextureWrapMode::ClampToBorder},
        {"MirroredRepeat", TextureWrapMode::MirroredRepeat},
        {"MirrorClampToEdge", TextureWrapMode::MirrorClampToEdge},
    }};
};
// Renaming a text here changes what an options record has to say, even if the enumerator keeps its
// value.
template <>
struct EnumNames<MipFilter> {
    static constexpr std::array<std::pair<std::string_view, MipFilter>, 2> table{{
        {"Nearest", MipFilter::Nearest},
        {"Bilinear", MipFilter::Bilinear},
    }};
};

}  // namespace quarn::ron
