/*
 * Turns import errors into strings in two forms: text() gives a readable message, debug_text() the
 * name of the error kind with its payload in brackets. The load error wraps material and surface
 * errors and passes each call down to the same form of the inner error. Each debug_text() picks
 * the name from a local table indexed by the enum value, so these tables must stay in the order of
 * the enumerators.
 */
#include "engine/resource/gltf/error.hpp"

#include <fmt/format.h>

#include "foundation/ron/writer.hpp"

namespace quarn {

namespace {

std::string wrapped(std::string_view name, const std::string& inner) { return fmt::format("{}({})", name, inner); }

}  // namespace

// A value outside the enum gives an empty view.
std::string_view to_text(GeometryType type) {
    switch (type) {
        case GeometryType::Triangles: return "triangles";
        case GeometryType::TriangleStrip: return "triangle strip";
        case GeometryType::TriangleFan: return "triangle fan";
    }
    return {};
}

std::string SurfaceDataError::text() const {
    switch (kind) {
        case Kind::CountMismatch: return "Count mismatch";
        case Kind::MissingPosition: return "Missing position";
        case Kind::MissingBoneWeight: return "Missing bone weight";
        case Kind::MissingBoneIndex: return "Missing bone index";
        case Kind::InvalidBoneIndex: return "Invalid bone index";
        case Kind::InvalidMode: return "Invalid mode";
        case Kind::InvalidIndex: return "Invalid index";
        case Kind::Int: return "out of range integral type conversion attempted";
        case Kind::InvalidVertexCount: return fmt::format("Cannot have {} vertices {}.", count, to_text(geometry));
        // The nested error may be absent; the message is then empty.
        case Kind::Validation: return validation ? validation->text() : std::string();
        case Kind::Fetch: return fetch ? fetch->text() : std::string();
    }
    return {};
}

std::string SurfaceDataError::debug_text() const {
    constexpr std::string_view names[] = {"CountMismatch",  "MissingPosition", "MissingBoneWeight", "MissingBoneIndex",
                                          "InvalidBoneIndex", "InvalidMode",   "InvalidIndex",      "Int",
                                          "InvalidVertexCount", "Validation",  "Fetch"};
    constexpr std::string_view geometries[] = {"Triangles", "TriangleStrip", "TriangleFan"};
    // The cast value is used as an index with no range check. An enumerator added without a name
    // at the same position would shift the names or read past the table.
    const std::string_view name = names[std::size_t(kind)];
    switch (kind) {
        case Kind::InvalidVertexCount:
            // The geometry comes first and the count second, the reverse of text():
            // InvalidVertexCount(Triangles, 4).
            return fmt::format("{}({}, {})", name, geometries[std::size_t(geometry)], count);
        case Kind::Validation:
        // The inner part is the readable message of the nested error, not its debug form.
        case Kind::Fetch: return wrapped(name, text());
        default: return std::string(name);
    }
}

std::string GltfMaterialError::text() const {
    // Built before the switch because two cases use it. Without a payload it is empty, so those
    // messages end after their fixed words, with no quotes.
    const std::string quoted = payload ? ron::quote(*payload) : std::string();
    switch (kind) {
        case Kind::ShaderLoadFailed: return "Shader load failed";
        case Kind::InvalidIndex: return "Invalid material index";
        case Kind::UnsupportedURI: return "Unsupported material URI " + quoted;
        case Kind::TextureNotFound: return "Texture not found: " + quoted;
        // A missing payload shows as "None" here, but as an empty string in the two cases below.
        case Kind::Load: return payload ? *payload : "None";
        case Kind::Base64:
        case Kind::Texture: return payload.value_or("");
    }
    return {};
}

std::string GltfMaterialError::debug_text() const {
    constexpr std::string_view names[] = {"ShaderLoadFailed", "InvalidIndex", "UnsupportedURI", "TextureNotFound",
                                          "Load",             "Base64",       "Texture"};
    const std::string_view name = names[std::size_t(kind)];
    switch (kind) {
        case Kind::ShaderLoadFailed:
        case Kind::InvalidIndex: return std::string(name);
        case Kind::UnsupportedURI:
        // Quotes even a missing payload, as an empty string, where text() leaves the quotes out.
        case Kind::TextureNotFound: return wrapped(name, ron::quote(payload.value_or("")));
        // Keeps absent and present payloads apart: Load(None) against Load(Some(x)), with the
        // payload unquoted.
        case Kind::Load: return wrapped(name, payload ? "Some(" + *payload + ")" : "None");
        default: return wrapped(name, payload.value_or(""));
    }
}

std::string GltfLoadError::text() const {
    switch (kind) {
        case Kind::InvalidIndex: return "Invalid index";
        case Kind::InvalidPath: return "Invalid path";
        case Kind::UnsupportedURI: return "Unsupported URL " + ron::quote(payload.value_or(""));
        case Kind::MissingEmbeddedBin: return "Missing embedded bin";
        case Kind::Load: return payload ? *payload : "None";
        case Kind::Material: return material ? material->text() : std::string();
        case Kind::Surface: return surface ? surface->text() : std::string();
        // The kinds not named above carry their whole message in the payload, such as the
        // decoder's text for Base64 or the file error's message for File.
        default: return payload.value_or("");
    }
}

std::string GltfLoadError::debug_text() const {
    constexpr std::string_view names[] = {"InvalidIndex", "InvalidPath", "UnsupportedURI", "MissingEmbeddedBin",
                                          "Gltf",         "Texture",     "File",           "Base64",
                                          "Load",         "Material",    "Surface",        "JSON"};
    const std::string_view name = names[std::size_t(kind)];
    switch (kind) {
        case Kind::InvalidIndex:
        case Kind::InvalidPath:
        case Kind::MissingEmbeddedBin: return std::string(name);
        case Kind::UnsupportedURI: return wrapped(name, ron::quote(payload.value_or("")));
        case Kind::Load: return wrapped(name, payload ? "Some(" + *payload + ")" : "None");
        // Debug forms nest: a material error of kind InvalidIndex reads Material(InvalidIndex). If
        // the inner error is absent the brackets stay empty.
        case Kind::Material: return wrapped(name, material ? material->debug_text() : std::string());
        case Kind::Surface: return wrapped(name, surface ? surface->debug_text() : std::string());
        default: return wrapped(name, payload.value_or(""));
    }
}

}  // namespace quarn
