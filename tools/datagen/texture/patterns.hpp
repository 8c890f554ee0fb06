#pragma once
// The procedural textures of the game data, each tileable.
#include "tools/datagen/texture/image.hpp"

namespace datagen {

enum class Pattern {
    Concrete,
    Dirt,
    Sand,
    Tile,
    WoodPlanks,
    MetalPlate,
    Steel,
    Carpet,
    Grass,
    Mud,
    Foliage,
    Cardboard,
    Sky,           // vertical gradient, horizon at the bottom row
    BombTarget,    // painted target circle for bomb-site markers
    Camouflage,
    FabricNormal,  // tangent-space normal map of a woven fabric
    BrushedMetal,
    Polymer,
};

Image make_pattern(Pattern pattern, int size);

}  // namespace datagen
