/*
 * Turns an FbxError into text in two forms: a sentence for users and a compact variant form for
 * logs. Both switch on the error's kind and read just the payload field that belongs to it, so the
 * error has to be built through the factory that fills that field. The compact form takes its name
 * from a shared table, which has to stay in step with the enumerators.
 */
#include "engine/resource/fbx/error.hpp"

#include <fmt/format.h>

#include "engine/resource/file_error_text.hpp"

namespace quarn {

namespace {

// The views refer to string literals, so they stay valid after the call. There is no default case,
// so a compiler can warn when an enumerator is added without a name here.
std::string_view kind_name(FbxError::Kind kind) {
    switch (kind) {
        case FbxError::Kind::Io: return "Io";
        case FbxError::Kind::UnknownAttributeType: return "UnknownAttributeType";
        case FbxError::Kind::InvalidNullRecord: return "InvalidNullRecord";
        case FbxError::Kind::InvalidString: return "InvalidString";
        case FbxError::Kind::Custom: return "Custom";
        case FbxError::Kind::UnsupportedVersion: return "UnsupportedVersion";
        case FbxError::Kind::InvalidPoolHandle: return "InvalidPoolHandle";
        case FbxError::Kind::UnexpectedType: return "UnexpectedType";
        case FbxError::Kind::IndexOutOfBounds: return "IndexOutOfBounds";
        case FbxError::Kind::UnableToFindBone: return "UnableToFindBone";
        case FbxError::Kind::UnableToRemapModelToNode: return "UnableToRemapModelToNode";
        case FbxError::Kind::InvalidMapping: return "InvalidMapping";
        case FbxError::Kind::InvalidReference: return "InvalidReference";
        case FbxError::Kind::FileLoadError: return "FileLoadError";
    }
    // Reached just when the kind holds a value outside the enumerators; without it control would
    // run off the end of a non-void function.
    return "Custom";
}

}  // namespace

std::string FbxError::to_string() const {
    switch (kind) {
        case Kind::Io: return "FBX: Io error: " + text;
        case Kind::UnknownAttributeType:
            // The type is a std::uint8_t, which fmt prints as a number: type 90 reads "90", not
            // "Z".
            return fmt::format("FBX: Unknown or unsupported attribute type {}", attribute_type);
        case Kind::InvalidNullRecord: return "FBX: Corrupted null record of binary FBX";
        case Kind::InvalidString: return "FBX: A string has invalid content (non UTF8-compliant)";
        case Kind::Custom: return "FBX: An error has occurred: " + text;
        case Kind::UnsupportedVersion: return fmt::format("FBX: Version is not supported: {}", version);
        case Kind::InvalidPoolHandle: return "FBX: Internal handle is invalid.";
        case Kind::UnexpectedType: return "FBX: Internal invalid cast.";
        case Kind::IndexOutOfBounds: return "FBX: Index is out-of-bounds.";
        case Kind::UnableToFindBone: return "FBX: Vertex references non existing bone.";
        case Kind::UnableToRemapModelToNode: return "FBX: There is no corresponding scene node for a FBX model.";
        case Kind::InvalidMapping: return "FBX: Unknown or unsupported mapping.";
        case Kind::InvalidReference: return "FBX: Unknown or unsupported reference.";
        case Kind::FileLoadError:
            // The file error is optional; when empty, the placeholder is left blank instead of
            // dereferencing nothing.
            return fmt::format("FBX: File load error {}.", file ? file_error_debug_text(*file) : std::string());
    }
    return {};
}

// The text goes between the quotes unescaped: a custom error "x" gives Custom("x"), version 7000
// gives UnsupportedVersion(7000).
std::string FbxError::debug_text() const {
    const std::string_view name = kind_name(kind);
    switch (kind) {
        case Kind::Io:
        case Kind::Custom: return fmt::format("{}(\"{}\")", name, text);
        case Kind::UnknownAttributeType: return fmt::format("{}({})", name, attribute_type);
        case Kind::UnsupportedVersion: return fmt::format("{}({})", name, version);
        case Kind::FileLoadError:
            return fmt::format("{}({})", name, file ? file_error_debug_text(*file) : std::string());
        // Kinds without a payload. A new kind that carries one needs its own case above, or its
        // payload is dropped from the log.
        default: return std::string(name);
    }
}

}  // namespace quarn
