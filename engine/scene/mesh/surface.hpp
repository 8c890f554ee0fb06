#pragma once
// One part of a mesh: shared geometry, its material and, for skinned
// geometry, the nodes that act as its bones (in the order of the bone
// indices stored in the vertices).
#include <vector>

#include "engine/scene/mesh/surface_data.hpp"
#include "foundation/material/material.hpp"
#include "foundation/pool/pool_handle.hpp"
#include "foundation/reflect/describe.hpp"

namespace quarn {

class Node;

struct Surface {
    // No data and no material; readers and builders fill them in.
    Surface() = default;
    // Both values marked modified.
    Surface(SurfaceResource data, MaterialResource material) : data(std::move(data)), material(std::move(material)) {}

    InheritableValue<SurfaceResource> data;
    InheritableValue<MaterialResource> material;
    InheritableValue<std::vector<PoolHandle<Node>>> bones;
    InheritableValue<bool> unique_material{false};

    void describe(Describer& d);
};

}  // namespace quarn
