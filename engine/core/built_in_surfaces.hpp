#pragma once
// Stand-ins for the built-in surfaces that have no exact shape yet (the
// cube, sphere and cone are SurfaceData's own), in the standard static
// vertex layout. Each fits the unit cube around the origin; front faces wind
// counter-clockwise seen from outside.
#include <glm/mat4x4.hpp>

#include "engine/scene/mesh/surface_data.hpp"

namespace quarn::built_in_surfaces {

// In the XY plane, facing +Z.
SurfaceData quad();
// Around +Y; radius 0.5, height 1, capped.
SurfaceData cylinder(unsigned sides = 16);
// Around +Y; ring radius 0.375, tube radius 0.125.
SurfaceData torus(unsigned sides = 16, unsigned rings = 16);

}  // namespace quarn::built_in_surfaces
