#pragma once
// The shader of the first-person weapon, "ViewmodelPbr": lit in the forward
// pass with the deferred path's maths (sun with cascaded shadows, up to 16
// point and spot lights, image-based ambient light from the two probes).
#include "foundation/material/material.hpp"

namespace quarn {

// The shader resource, parsed from the embedded text on the first call
// (once, whichever threads race to it); every call shares it. A text that
// does not parse is a build defect and stops the program.
ShaderResource viewmodel_pbr_shader();

}  // namespace quarn
