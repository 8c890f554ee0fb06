#include "foundation/ui/font_atlas.hpp"

#include "foundation/texture/texture.hpp"

namespace quarn {

Uuid FontAsset::static_type_uuid() {
    static const Uuid id = Uuid::from_literal("692fec79-103a-483c-bb0b-9fc3a349cb48");
    return id;
}

FontAtlasPage* FontAsset::page(std::uint32_t height, std::size_t index) {
    const auto it = atlases_.find(height);
    if (it == atlases_.end() || index >= it->second.pages.size()) return nullptr;
    return &it->second.pages[index];
}

void FontAsset::describe_fields(Describer& d) { d.type("quarn::FontAsset"); }

VisitResult FontAsset::visit(std::string_view, FieldVisitor&) {
    return std::unexpected(FieldVisitError::custom("Font atlases cannot be stored or read."));
}

}  // namespace quarn
