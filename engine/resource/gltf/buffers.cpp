/*
 * Turns the buffer list of a parsed glTF document into loaded bytes, in document order, so that a
 * buffer index stays valid in the result. Each source is settled by its URI: none means the GLB
 * chunk, a data URI is decoded in place, and a relative one is read from disk through the
 * context's file access. The first failure drops everything loaded so far and is returned.
 */
#include "engine/resource/gltf/buffers.hpp"

#include "foundation/util/base64.hpp"
#include "engine/resource/gltf/uri.hpp"
#include "foundation/resource/resource_io.hpp"

namespace quarn {

std::expected<std::vector<GltfBuffer>, GltfLoadError> import_buffers(const ParsedGltf& parsed, std::string file_bytes,
                                                                     const ImportContext& context) {
    using Kind = GltfLoadError::Kind;
    std::vector<GltfBuffer> buffers;
    // Starts out true when there is no chunk, so one flag refuses both a missing chunk and a
    // second claim on it.
    bool chunk_taken = !parsed.binary_chunk_offset.has_value();
    for (const GltfBufferSource& source : parsed.document.buffer_sources()) {
        if (!source.uri) {
            if (chunk_taken) return std::unexpected(GltfLoadError::of(Kind::MissingEmbeddedBin));
            chunk_taken = true;
            // The offset counts from the start of the file, so the whole string moves in.
            // `file_bytes` must not be read afterwards.
            buffers.emplace_back(std::move(file_bytes), *parsed.binary_chunk_offset, parsed.binary_chunk_size);
            continue;
        }
        const ParsedUri uri = parse_uri(*source.uri);
        switch (uri.kind) {
            case UriKind::Data: {
                if (!uri.payload) return std::unexpected(GltfLoadError::unsupported_uri(*source.uri));
                auto decoded = base64_decode(*uri.payload);
                if (!decoded) return std::unexpected(GltfLoadError::of(Kind::Base64, decoded.error().text));
                buffers.emplace_back(std::move(*decoded));
                break;
            }
            case UriKind::Relative: {
                auto bytes = load_external_bin(*source.uri, context);
                if (!bytes) return std::unexpected(bytes.error());
                buffers.emplace_back(std::move(*bytes));
                break;
            }
            case UriKind::File:
            case UriKind::Unsupported: return std::unexpected(GltfLoadError::unsupported_uri(*source.uri));
        }
    }
    return buffers;
}

std::expected<std::string, GltfLoadError> load_external_bin(std::string_view uri, const ImportContext& context) {
    if (context.path.empty() || !context.path.has_filename()) return std::unexpected(GltfLoadError::of(GltfLoadError::Kind::InvalidPath));
    const std::filesystem::path folder = context.path.parent_path();
    // A bare file name such as "model.gltf" has an empty parent path; "." then stands in as the
    // root.
    const std::filesystem::path root = context.data_root.value_or(folder.empty() ? std::filesystem::path(".") : folder);
    const auto path = confined_uri_path(folder, uri, root);
    if (!path) return std::unexpected(GltfLoadError::unsupported_uri(std::string(uri)));
    auto bytes = context.file_io->load_file(*path);
    if (!bytes) return std::unexpected(GltfLoadError::of(GltfLoadError::Kind::File, bytes.error().message));
    return std::move(*bytes);
}

}  // namespace quarn
