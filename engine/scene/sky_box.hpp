#pragma once
// A sky box: six square face textures turned into one cube map that the
// renderer draws behind everything. A plain value (a scene keeps one among
// its rendering options); copies share the textures. The built-in sky box
// is made once per process from six pictures compiled into the engine.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "foundation/resource/resource_handle.hpp"
#include "foundation/texture/texture.hpp"
#include "foundation/visit/field_visitor.hpp"

namespace quarn {

class Describer;
struct BuiltInResource;

struct SkyBoxError {
    // The kind of the first present face.
    struct UnsupportedTextureKind {
        TextureKind kind;
    };
    struct UnableToBuildCubeMap {};
    struct NonSquareTexture {
        std::size_t index;
        std::uint32_t width;
        std::uint32_t height;
    };
    struct DifferentTexture {
        std::uint32_t expected_width;
        std::uint32_t expected_height;
        TexturePixelKind expected_pixel_kind;
        std::size_t index;
        std::uint32_t actual_width;
        std::uint32_t actual_height;
        TexturePixelKind actual_pixel_kind;
    };
    struct TextureIsNotReady {
        std::size_t index;
    };

    std::variant<UnsupportedTextureKind, UnableToBuildCubeMap, NonSquareTexture, DifferentTexture, TextureIsNotReady>
        value;

    // The display text.
    std::string to_string() const;
    std::string debug_text() const;
};

class SkyBox {
public:
    using Face = std::optional<ResourceHandle<TextureAsset>>;

    // No faces and no cube map.
    SkyBox() = default;
    SkyBox(Face front, Face back, Face left, Face right, Face top, Face bottom);

    // The process-wide built-in sky box, with its cube map; made once.
    static const SkyBox& built_in();

    const Face& front() const { return front_; }
    const Face& back() const { return back_; }
    const Face& left() const { return left_; }
    const Face& right() const { return right_; }
    const Face& top() const { return top_; }
    const Face& bottom() const { return bottom_; }
    const Face& cubemap() const { return cubemap_; }

    // Each stores the face and rebuilds the cube map; a failed build is
    // logged and keeps the previous cube map. Gives the previous face.
    Face set_front(Face t);
    Face set_back(Face t);
    Face set_left(Face t);
    Face set_right(Face t);
    Face set_top(Face t);
    Face set_bottom(Face t);

    // In cube-map order: left, right, top, bottom, front, back.
    std::array<Face, 6> faces() const { return {left_, right_, top_, bottom_, front_, back_}; }

    // Builds the cube map from the present faces (an absent face is black)
    // and replaces the previous one; on error the previous one stays.
    std::expected<void, SkyBoxError> create_cubemap();

    void describe(Describer& d);
    // Region {"Front", "Back", "Left", "Right", "Top", "Bottom"}; the cube
    // map is not stored and a read leaves it as it was.
    VisitResult visit(std::string_view name, FieldVisitor& v);
    std::string debug_text() const;

    bool operator==(const SkyBox&) const = default;

private:
    Face set_face(Face SkyBox::*face, Face t);

    Face front_;
    Face back_;
    Face left_;
    Face right_;
    Face top_;
    Face bottom_;
    Face cubemap_;
};

struct SkyBoxKind {
    // Forces the six built-in faces and builds their cube map; a failure is
    // a broken invariant.
    static SkyBox make_built_in_skybox();
};

// The six built-in faces, shared with the resource hub's built-ins.
namespace built_ins {
const BuiltInResource& skybox_front();
const BuiltInResource& skybox_back();
const BuiltInResource& skybox_top();
const BuiltInResource& skybox_bottom();
const BuiltInResource& skybox_left();
const BuiltInResource& skybox_right();
}  // namespace built_ins

}  // namespace quarn
