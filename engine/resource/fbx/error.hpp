#pragma once
// The error of FBX reading, typed scene building and conversion.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "foundation/platform/file.hpp"

namespace quarn {

struct FbxError {
    // Variant order is fixed.
    enum class Kind {
        Io,
        UnknownAttributeType,
        InvalidNullRecord,
        InvalidString,
        Custom,
        UnsupportedVersion,
        InvalidPoolHandle,
        UnexpectedType,
        IndexOutOfBounds,
        UnableToFindBone,
        UnableToRemapModelToNode,
        InvalidMapping,
        InvalidReference,
        FileLoadError,
    };

    Kind kind = Kind::Custom;
    // Io: the I/O error's text; Custom: the message.
    std::string text;
    std::uint8_t attribute_type = 0;
    std::int32_t version = 0;
    std::optional<FileError> file;

    static FbxError of(Kind kind) {
        FbxError e;
        e.kind = kind;
        return e;
    }
    static FbxError io(std::string text) { return with_text(Kind::Io, std::move(text)); }
    // What a read past the end of the data reports.
    static FbxError unexpected_end() { return io("failed to fill whole buffer"); }
    static FbxError unknown_attribute_type(std::uint8_t type) {
        FbxError e = of(Kind::UnknownAttributeType);
        e.attribute_type = type;
        return e;
    }
    static FbxError custom(std::string text) { return with_text(Kind::Custom, std::move(text)); }
    static FbxError unsupported_version(std::int32_t version) {
        FbxError e = of(Kind::UnsupportedVersion);
        e.version = version;
        return e;
    }
    static FbxError file_load(FileError error) {
        FbxError e = of(Kind::FileLoadError);
        e.file = std::move(error);
        return e;
    }

    // "FBX: ..." as users see it.
    std::string to_string() const;
    // The variant name with its payload in parentheses.
    std::string debug_text() const;

    bool operator==(const FbxError& o) const {
        return kind == o.kind && text == o.text && attribute_type == o.attribute_type && version == o.version &&
               file.has_value() == o.file.has_value() && (!file || file->message == o.file->message);
    }

private:
    static FbxError with_text(Kind kind, std::string text) {
        FbxError e = of(kind);
        e.text = std::move(text);
        return e;
    }
};
inline std::unexpected<FbxError> fbx_fail(FbxError::Kind kind) { return std::unexpected(FbxError::of(kind)); }

}  // namespace quarn
