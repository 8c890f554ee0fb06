#pragma once
// A graph's baked light maps: per node, its light-map textures with the
// lights baked into them, and per surface data (keyed by its content hash)
// the patch that gives the geometry its second texture coordinates.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>

#include "foundation/pool/pool_handle.hpp"
#include "engine/scene/graph/update_switches.hpp"
#include "foundation/resource/resource_handle.hpp"
#include "foundation/util/fx_hash.hpp"
#include "foundation/visit/field_visitor.hpp"

namespace quarn {

class Describer;
class Node;
class TextureAsset;

struct LightmapEntry {
    std::optional<ResourceHandle<TextureAsset>> texture;
    // The lights baked into the texture; they must not light the surface a
    // second time.
    std::vector<PoolHandle<Node>> lights;

    void describe(Describer& d);
};

struct SurfaceDataPatch {
    std::uint64_t data_id = 0;
    // Vertices whose copies are appended, in order.
    std::vector<std::uint32_t> additional_vertices;
    std::vector<std::array<std::uint32_t, 3>> triangles;
    std::vector<glm::vec2> second_tex_coords;

    bool operator==(const SurfaceDataPatch&) const = default;
};

struct SurfaceDataPatchWrapper {
    SurfaceDataPatch patch;

    // Region {"DataId", then the blobs "Triangles" (12 bytes a triangle),
    // "SecondTexCoords" (8 bytes a pair), "AdditionalVertices" (4 bytes an
    // index), little-endian}. A blob that is not whole elements fails.
    VisitResult visit(std::string_view name, FieldVisitor& v);
    std::string debug_text() const;
    bool operator==(const SurfaceDataPatchWrapper&) const = default;
};

class Lightmap {
public:
    static constexpr std::string_view kDefaultTextureName = "lightmapTexture";

    // The material property the light map texture is bound to.
    std::string texture_name{kDefaultTextureName};
    // Shader location of the second texture coordinates.
    std::uint8_t second_tex_coord_location = 6;
    FxHashMap<PoolHandle<Node>, std::vector<LightmapEntry>> map;
    FxHashMap<std::uint64_t, SurfaceDataPatchWrapper> patches;

    void describe(Describer& d);
    // Region {"TextureName" and "SecondTexCoordLocation" (both optional on
    // reading), "Map" and "Patches", each {"Count", "Item<i>" {"Key",
    // "Value"}}}, written in key order so equal light maps write equal trees.
    VisitResult visit(std::string_view name, FieldVisitor& v);
};

}  // namespace quarn
