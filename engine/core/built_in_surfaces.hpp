#pragma once
// Procedural surfaces of the built-in surface resources, in the standard
// static vertex layout, with normals, tangents and texture coordinates.
// Every shape fits the unit cube around the origin (the cube is that cube);
// front faces wind counter-clockwise seen from outside.
#include <glm/mat4x4.hpp>

#include "engine/scene/mesh/surface_data.hpp"

namespace quarn::built_in_surfaces {

SurfaceData cube(const glm::mat4& transform = glm::mat4(1.0f));
// In the XY plane, facing +Z.
SurfaceData quad();
// Around +Y; radius 0.5, height 1, capped.
SurfaceData cylinder(unsigned sides = 16);
SurfaceData sphere(unsigned slices = 16, unsigned stacks = 16);
// Base at y = -0.5, apex at y = 0.5, capped.
SurfaceData cone(unsigned sides = 16);
// Around +Y; ring radius 0.375, tube radius 0.125.
SurfaceData torus(unsigned sides = 16, unsigned rings = 16);

}  // namespace quarn::built_in_surfaces
