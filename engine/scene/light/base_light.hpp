#pragma once
// What every light kind shares: the node record plus colour, intensity and
// light scattering, and the node boilerplate that lets a light answer for
// its BaseLight as well as for its own type. Lights shine along their local
// -Y axis.
#include <typeindex>
#include <typeinfo>

#include <glm/vec3.hpp>

#include "engine/scene/base.hpp"
#include "engine/scene/node/constructor.hpp"
#include "engine/scene/node/node.hpp"
#include "foundation/math/color.hpp"

namespace quarn {

struct BaseLight {
    static constexpr std::string_view TYPE_NAME = "quarn_impl::scene::light::BaseLight";

    Base base;
    InheritableValue<Color> color{Color{255, 255, 255, 255}};
    InheritableValue<glm::vec3> scatter{glm::vec3(0.03f)};
    InheritableValue<bool> scatter_enabled{true};
    InheritableValue<float> intensity{1.0f};

    // Stored in the region "BaseLight" whatever the caller's key.
    void describe(Describer& d);
    VisitResult visit(std::string_view name, FieldVisitor& v);
    std::string debug_text() const;
};

// The light node boilerplate over NodeImpl: the Base lives in `base_light`.
template <class Derived>
class LightNode : public NodeImpl<Derived> {
public:
    Base& node_base() { return base_light.base; }
    const Base& node_base() const { return base_light.base; }

    const void* query_component_ref(std::type_index type) const override {
        if (type == typeid(BaseLight)) return &base_light;
        return NodeImpl<Derived>::query_component_ref(type);
    }
    void* query_component_mut(std::type_index type) override {
        if (type == typeid(BaseLight)) return &base_light;
        return NodeImpl<Derived>::query_component_mut(type);
    }

    BaseLight base_light;
};

class BaseLightBuilder {
public:
    explicit BaseLightBuilder(BaseBuilder base_builder) : base_builder_(std::move(base_builder)) {}

    BaseLightBuilder with_color(Color c) && { return color_ = c, std::move(*this); }
    BaseLightBuilder with_scatter(glm::vec3 s) && { return scatter_ = s, std::move(*this); }
    BaseLightBuilder with_intensity(float i) && { return intensity_ = i, std::move(*this); }
    BaseLightBuilder with_scatter_enabled(bool on) && { return scatter_enabled_ = on, std::move(*this); }

    // Every value marked changed, so a built light writes them all.
    BaseLight build() &&;

private:
    BaseBuilder base_builder_;
    Color color_{255, 255, 255, 255};
    glm::vec3 scatter_{0.03f};
    float intensity_ = 1.0f;
    bool scatter_enabled_ = true;
};

// The local box carried by the global position and rotation only: a
// parent's scale never grows or shrinks a light's reach.
BoundingBox light_world_box_without_scale(const Base& base, const BoundingBox& local);
// The global rotation with scale removed, at the global position.
glm::mat4 light_rotation_at_position(const Base& base, float epsilon);

}  // namespace quarn
