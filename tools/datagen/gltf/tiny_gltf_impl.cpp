// The one translation unit that compiles the glTF library. Images go through
// the system stb (libstb) it includes.
#define TINYGLTF_IMPLEMENTATION
#include "tools/datagen/gltf/tiny_gltf.hpp"
