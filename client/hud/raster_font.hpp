#pragma once
// A parsed TrueType font for rasterizing text into textures.
#include <memory>

#include "foundation/ui/font_face.hpp"

namespace client {

struct RasterFont {
    std::shared_ptr<quarn::FontFace> face;
    quarn::FontDesignMetrics metrics;

    bool operator==(const RasterFont&) const = default;
};

}  // namespace client
