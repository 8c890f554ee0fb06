#pragma once
// An image projected onto already drawn geometry: the unit box under the
// node's global transform, its maps laid over the box's local X-Z plane.
// The node only holds data; the renderer's G-buffer stage finds decals by
// their type and draws them. Each one costs a full box of pixels, so keep
// them few and small and remove the ones that are no longer needed.
#include <cstdint>
#include <optional>

#include "engine/scene/base.hpp"
#include "engine/scene/node/constructor.hpp"
#include "engine/scene/node/node.hpp"
#include "foundation/math/color.hpp"
#include "foundation/resource/resource_handle.hpp"

namespace quarn {

class TextureAsset;

class Decal : public NodeImpl<Decal> {
public:
    static constexpr std::string_view TYPE_NAME = "quarn_impl::scene::decal::Decal";
    static Uuid type_uuid();
    static NodeConstructor constructor();

    void describe(Describer& d);
    // The fields by name, in declaration order.
    std::string debug_text(bool alternate = false) const override;

    Base base;
    InheritableValue<std::optional<ResourceHandle<TextureAsset>>> diffuse_texture;
    InheritableValue<std::optional<ResourceHandle<TextureAsset>>> normal_texture;
    InheritableValue<Color> color{Color{255, 255, 255, 255}};
    // Only geometry with this decal layer index receives the decal.
    InheritableValue<std::uint8_t> layer{std::uint8_t(0)};
};

}  // namespace quarn
