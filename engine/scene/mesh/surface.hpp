#pragma once
// One part of a mesh: shared geometry, its material and, for skinned
// geometry, the nodes that act as its bones (in the order of the bone
// indices stored in the vertices).
#include <array>
#include <vector>

#include "engine/scene/mesh/surface_data.hpp"
#include "foundation/material/material.hpp"
#include "foundation/pool/pool_handle.hpp"
#include "foundation/reflect/describe.hpp"

namespace quarn {

class Node;

struct VertexWeight {
    float value = 0.0f;
    ErasedPoolHandle effector;
};

// Working data of the importers while they build skinned geometry.
struct VertexWeightSet {
    std::array<VertexWeight, 4> weights{};
    std::size_t count = 0;
};

struct Surface {
    // A new embedded unit cube and a new embedded material with the
    // standard shader and no values (also what a read starts from).
    Surface();
    // Both values marked modified.
    Surface(SurfaceResource data, MaterialResource material) : data(std::move(data)), material(std::move(material)) {}

    // A copy with `unique_material` set gets its own copy of the material,
    // marked modified; otherwise the material is shared.
    Surface(const Surface& o);
    Surface& operator=(const Surface& o);
    Surface(Surface&&) noexcept = default;
    Surface& operator=(Surface&&) noexcept = default;

    InheritableValue<SurfaceResource> data;
    InheritableValue<MaterialResource> material;
    InheritableValue<std::vector<PoolHandle<Node>>> bones;
    InheritableValue<bool> unique_material{false};
    std::vector<VertexWeightSet> vertex_weights;

    void describe(Describer& d);
};

class SurfaceBuilder {
public:
    explicit SurfaceBuilder(SurfaceResource data) : data_(std::move(data)) {}

    SurfaceBuilder with_material(MaterialResource material) && {
        material_ = std::move(material);
        return std::move(*this);
    }
    SurfaceBuilder with_bones(std::vector<PoolHandle<Node>> bones) && {
        bones_ = std::move(bones);
        return std::move(*this);
    }
    SurfaceBuilder with_unique_material(bool unique) && {
        unique_material_ = unique;
        return std::move(*this);
    }
    // Without a material, a new embedded standard one. All four values
    // marked modified.
    Surface build() &&;

private:
    SurfaceResource data_;
    std::optional<MaterialResource> material_;
    std::vector<PoolHandle<Node>> bones_;
    bool unique_material_ = false;
};

// A new embedded material with the standard shader and no values.
MaterialResource standard_material_copy();
// A new embedded material with the standard shader and "diffuseTexture"
// bound to the placeholder texture.
MaterialResource placeholder_material();

}  // namespace quarn
