#pragma once
// Primitive solids the generators assemble content from. All are closed
// (unless stated) with outward normals and texture coordinates.
#include "tools/datagen/geometry/mesh_data.hpp"

#include <vector>

namespace datagen {

// Box centred on the origin. Texture coordinates are planar per face, one
// texture repeat every `uv_tile` units, so neighbouring boxes tile alike.
MeshData box(glm::vec3 half_extents, float uv_tile = 2.0f);

// Same, but placed between two corners.
MeshData box_between(glm::vec3 min_corner, glm::vec3 max_corner, float uv_tile = 2.0f);

// Wedge centred on the origin whose top rises along +x from the bottom at
// x = -hx to the full height at x = +hx.
MeshData ramp(glm::vec3 half_extents, float uv_tile = 2.0f);

// One cross-section of a tube: an ellipse around `center` spanned by two unit
// axes, with the skin influence its vertices take.
struct TubeRing {
    glm::vec3 center{0};
    glm::vec3 axis_a{1, 0, 0};
    glm::vec3 axis_b{0, 0, 1};
    float radius_a = 0.1f;
    float radius_b = 0.1f;
    float v = 0.0f;  // texture coordinate along the tube
    Joints joints{0, 0, 0, 0};
    glm::vec4 weights{1, 0, 0, 0};
};

// Smooth-sided tube through the rings in order, optionally capped at either
// end. `skinned` stores each ring's influence on its vertices.
MeshData tube(const std::vector<TubeRing>& rings, int sides, bool cap_start, bool cap_end, bool skinned = false);

// Closed cylinder between two points.
MeshData cylinder(glm::vec3 from, glm::vec3 to, float radius, int sides);

// Upper hemisphere (a little past the horizon) seen from inside: normals
// point to the centre. v runs from 1 at the horizon to 0 at the zenith.
MeshData inner_dome(float radius, int segments, int rings);

}  // namespace datagen
