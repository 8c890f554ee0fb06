#pragma once
// The sun: lights the whole scene along its local -Y axis and casts shadows
// in three cascades cut from the observer's view frustum.
#include <variant>

#include <glm/vec3.hpp>

#include "engine/scene/light/base_light.hpp"

namespace quarn {

// How the observer's frustum is cut into the three cascades: cascade i
// ends at far_planes[i] metres, or at fractions[i] of the camera's far
// plane. Nothing here sorts or clamps the values.
struct AbsoluteFrustumSplit {
    glm::vec3 far_planes{5.0f, 25.0f, 64.0f};
    bool operator==(const AbsoluteFrustumSplit&) const = default;
};
struct RelativeFrustumSplit {
    glm::vec3 fractions{0.0f};
    bool operator==(const RelativeFrustumSplit&) const = default;
};

struct FrustumSplitOptions {
    using Absolute = AbsoluteFrustumSplit;
    using Relative = RelativeFrustumSplit;

    std::variant<Absolute, Relative> value;

    // The three far planes for a camera whose far plane is `z_far`.
    glm::vec3 cascade_far_planes(float z_far) const;

    void describe(Describer& d);
    // Region {"Id" u32, then "FarPlanes" or "Fractions"}; reading rebuilds
    // the variant with zeros before reading its values.
    VisitResult visit(std::string_view name, FieldVisitor& v);
    std::string debug_text() const;
    bool operator==(const FrustumSplitOptions&) const = default;
};

struct CsmOptions {
    FrustumSplitOptions split_options;
    float shadow_bias = 0.00025f;

    void describe(Describer& d);
    std::string debug_text() const;
    bool operator==(const CsmOptions&) const = default;
};

class DirectionalLight : public LightNode<DirectionalLight> {
public:
    static constexpr std::string_view TYPE_NAME = "quarn_impl::scene::light::directional::DirectionalLight";
    static Uuid type_uuid();
    static NodeConstructor constructor();

    void describe(Describer& d);
    std::string debug_text(bool alternate = false) const override;

    // Empty (+max to -max): carried by any transform it spans all space, so
    // no frustum rejects the sun.
    BoundingBox local_bounding_box() const override;
    BoundingBox world_bounding_box() const override;
    // An arrow along local -Y: a shaft through the light and a head whose
    // tip lies 1.3 from it.
    void debug_draw(SceneDrawingContext& context) override;

    InheritableValue<CsmOptions> csm_options;
};

class DirectionalLightBuilder {
public:
    explicit DirectionalLightBuilder(BaseLightBuilder base_light_builder)
        : base_light_builder_(std::move(base_light_builder)) {}

    DirectionalLightBuilder with_csm_options(CsmOptions options) && {
        return csm_options_ = std::move(options), std::move(*this);
    }

    DirectionalLight build_directional_light() &&;
    Node build_node() && { return Node::make(std::move(*this).build_directional_light()); }
    // Adds the light at the graph's next free handle.
    PoolHandle<Node> build(Graph& graph) &&;

private:
    BaseLightBuilder base_light_builder_;
    CsmOptions csm_options_;
};

}  // namespace quarn
