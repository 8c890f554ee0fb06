#pragma once
// A parsed TrueType font for rasterizing text into textures.
namespace client {

struct RasterFont {};

}  // namespace client
