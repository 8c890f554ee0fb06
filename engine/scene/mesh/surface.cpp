#include "engine/scene/mesh/surface.hpp"

namespace quarn {

void Surface::describe(Describer& d) {
    d.type("quarn_impl::scene::mesh::surface::Surface");
    d.field("data", data);
    d.field("material", material);
    d.field("bones", bones);
    d.field("unique_material", unique_material);
}

}  // namespace quarn
