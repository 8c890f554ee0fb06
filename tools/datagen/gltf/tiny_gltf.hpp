#pragma once
// The glTF library as datagen uses it, in a namespace of its own. The engine
// compiles the library as well (for reading, without file access), and
// programs that link both (the map tests build fixture maps with datagen)
// must not meet two definitions of one symbol. Every datagen file includes
// the library through this header only.
#define tinygltf datagen_tinygltf
#include <tiny_gltf.h>
