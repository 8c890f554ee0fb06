#pragma once
// Stand-in for the sky box until the visual scene nodes bring the real one:
// six optional face textures shared by every copy, and the engine's built-in
// sky box, made once per process.
#include <array>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "foundation/resource/resource_handle.hpp"
#include "foundation/visit/field_visitor.hpp"

namespace quarn {

class TextureAsset;

struct SkyBoxError {
    std::string text;
};

class SkyBox {
public:
    struct Faces {
        std::array<std::optional<ResourceHandle<TextureAsset>>, 6> textures;
    };

    SkyBox() : faces_(std::make_shared<Faces>()) {}
    // The process-wide built-in sky box; copies share it.
    static SkyBox built_in();

    const Faces& faces() const { return *faces_; }
    // The stand-in has no cube map to build.
    std::expected<void, SkyBoxError> create_cubemap() { return {}; }

    // Region {"Front", "Back", "Top", "Bottom", "Left", "Right"}, each face an
    // optional texture reference; reading gives the sky box faces of its own.
    VisitResult visit(std::string_view name, FieldVisitor& v);

    bool operator==(const SkyBox& o) const { return faces_ == o.faces_; }

private:
    std::shared_ptr<Faces> faces_;
};

inline SkyBox SkyBox::built_in() {
    static const SkyBox instance;
    return instance;
}

}  // namespace quarn
