#pragma once
// A graph's baked light maps: per mesh node, one entry per surface (the
// light map texture and the lights baked into it), and per surface data
// (keyed by its content hash) the patch that gives the geometry its second
// texture coordinates.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>

#include "foundation/pool/pool_handle.hpp"
#include "foundation/resource/resource_handle.hpp"
#include "engine/scene/graph/update_switches.hpp"
#include "foundation/util/fx_hash.hpp"
#include "foundation/visit/field_visitor.hpp"

namespace quarn {

class Node;
class TextureAsset;

struct LightmapEntry {
    std::optional<ResourceHandle<TextureAsset>> texture;
    std::vector<PoolHandle<Node>> lights;

    void describe(Describer& d);
};

struct LightmapPatch {
    std::uint64_t data_id = 0;
    std::vector<std::array<std::uint32_t, 3>> triangles;
    std::vector<glm::vec2> second_tex_coords;
    // Vertices whose copies are appended, in order.
    std::vector<std::uint32_t> additional_vertices;

    bool operator==(const LightmapPatch&) const = default;
};

class Lightmap {
public:
    static constexpr std::string_view kDefaultTextureName = "lightmapTexture";

    std::string texture_name{kDefaultTextureName};
    std::uint8_t second_tex_coord_location = 6;
    FxHashMap<PoolHandle<Node>, std::vector<LightmapEntry>> map;
    FxHashMap<std::uint64_t, LightmapPatch> patches;

    // Region "Data" under `name`: "TextureName", "SecondTexCoordLocation",
    // "Map" and "Patches", each map a region {"Count", "Item<i>" {"Key",
    // "Value"}} written in key order, so equal light maps write equal trees.
    VisitResult visit(std::string_view name, FieldVisitor& v);
};

}  // namespace quarn
