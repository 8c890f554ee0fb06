#pragma once
// What the UI toolkit hands the renderer each frame: one vertex list, one
// triangle list, and the drawing commands that slice the triangles, each
// with its material, brush, texture, clip and transform.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include <glm/mat3x3.hpp>
#include <glm/vec2.hpp>

#include "foundation/math/color.hpp"
#include "foundation/resource/resource_handle.hpp"

namespace quarn {

class FontAsset;
class MaterialAsset;
class TextureAsset;

// Pixels, origin top-left; 20 bytes packed, as the vertex stream reads it.
struct UiVertex {
    glm::vec2 position{0.0f};
    glm::vec2 tex_coord{0.0f};
    Color color;
};
static_assert(sizeof(UiVertex) == 20);

using UiTriangle = std::array<std::uint32_t, 3>;

// Pixels, origin top-left.
struct UiRect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

struct UiGradientPoint {
    float stop = 0.0f;
    Color color;
};

// A gradient reaches the shader with at most this many points.
inline constexpr std::size_t kMaxGradientPoints = 16;

struct UiBrush {
    struct Solid {
        Color color;
    };
    // Points of a gradient are in the command's bounds, 0..1 across.
    struct LinearGradient {
        glm::vec2 from{0.0f};
        glm::vec2 to{1.0f, 0.0f};
        std::vector<UiGradientPoint> points;
    };
    struct RadialGradient {
        glm::vec2 center{0.5f};
        std::vector<UiGradientPoint> points;
    };
    std::variant<Solid, LinearGradient, RadialGradient> value;
};

struct UiCommandTexture {
    struct None {};
    struct Texture {
        ResourceHandle<TextureAsset> texture;
    };
    // One page of the font's atlas for a glyph height.
    struct Font {
        ResourceHandle<FontAsset> font;
        std::uint32_t height = 0;
        std::size_t page_index = 0;
    };
    std::variant<None, Texture, Font> value;
};

// Triangles that mask a command: only pixels they cover exactly once get it.
struct UiClipGeometry {
    std::vector<UiVertex> vertices;
    std::vector<UiTriangle> triangles;
};

struct UiDrawCommand {
    std::optional<UiClipGeometry> clipping_geometry;
    UiRect clip_bounds;
    UiRect bounds;
    UiBrush brush;
    UiCommandTexture texture;
    // Indices into the draw list's triangles, end excluded.
    std::size_t triangles_start = 0;
    std::size_t triangles_end = 0;
    ResourceHandle<MaterialAsset> material;
    float opacity = 1.0f;
    glm::mat3 transform{1.0f};
};

struct UiDrawList {
    std::vector<UiVertex> vertices;
    std::vector<UiTriangle> triangles;
    std::vector<UiDrawCommand> commands;

    void clear();
};

// Lists with equal fingerprints draw the same picture: every vertex,
// triangle and command field counts, and a texture by its identity and
// whether it has loaded. Equal pictures may still differ here (-0 and +0).
std::uint64_t look_fingerprint(const UiDrawList& list);

}  // namespace quarn
