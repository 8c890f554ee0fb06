#pragma once
// The errors of one glTF import: GltfLoadError for the import as a whole,
// GltfMaterialError for images, textures and materials, SurfaceDataError for
// surface building. Each has a display text and a debug form that names the
// variant.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "engine/scene/mesh/vertex_buffer.hpp"
#include "foundation/util/base64.hpp"

namespace quarn {

// What the document reader reports: the bytes are no glTF, or the document
// breaks the rules (indices, ranges, component types).
struct GltfError {
    std::string text;
};
inline std::unexpected<GltfError> gltf_fail(std::string text) { return std::unexpected(GltfError{std::move(text)}); }

enum class GeometryType { Triangles, TriangleStrip, TriangleFan };
std::string_view to_text(GeometryType type);

struct SurfaceDataError {
    enum class Kind {
        CountMismatch,
        MissingPosition,
        MissingBoneWeight,
        MissingBoneIndex,
        InvalidBoneIndex,
        InvalidMode,
        InvalidIndex,
        Int,
        InvalidVertexCount,
        Validation,
        Fetch,
    };
    Kind kind{};
    // InvalidVertexCount
    GeometryType geometry = GeometryType::Triangles;
    std::uint32_t count = 0;
    std::optional<ValidationError> validation;
    std::optional<VertexFetchError> fetch;

    static SurfaceDataError of(Kind kind) { return {kind, GeometryType::Triangles, 0, {}, {}}; }
    static SurfaceDataError invalid_vertex_count(GeometryType type, std::uint32_t count) {
        return {Kind::InvalidVertexCount, type, count, {}, {}};
    }
    std::string text() const;
    std::string debug_text() const;
};

struct GltfMaterialError {
    enum class Kind { ShaderLoadFailed, InvalidIndex, UnsupportedURI, TextureNotFound, Load, Base64, Texture };
    Kind kind{};
    // The URI of UnsupportedURI and TextureNotFound; the wrapped error's text
    // of Load, Base64 and Texture (absent for a Load without inner error).
    std::optional<std::string> payload;

    std::string text() const;
    std::string debug_text() const;
};

struct GltfLoadError {
    enum class Kind {
        InvalidIndex,
        InvalidPath,
        UnsupportedURI,
        MissingEmbeddedBin,
        Gltf,
        Texture,
        File,
        Base64,
        Load,
        Material,
        Surface,
        JSON,
    };
    Kind kind{};
    // The URI of UnsupportedURI; the wrapped error's text of Gltf, Texture,
    // File, Base64, Load (absent without inner error) and JSON.
    std::optional<std::string> payload;
    std::optional<GltfMaterialError> material;
    std::optional<SurfaceDataError> surface;

    static GltfLoadError of(Kind kind, std::optional<std::string> payload = {}) { return {kind, std::move(payload), {}, {}}; }
    static GltfLoadError unsupported_uri(std::string uri) { return of(Kind::UnsupportedURI, std::move(uri)); }
    static GltfLoadError gltf(GltfError e) { return of(Kind::Gltf, std::move(e.text)); }
    static GltfLoadError from(SurfaceDataError e) { return {Kind::Surface, {}, {}, std::move(e)}; }
    static GltfLoadError from(GltfMaterialError e) { return {Kind::Material, {}, std::move(e), {}}; }

    std::string text() const;
    std::string debug_text() const;
};

}  // namespace quarn
