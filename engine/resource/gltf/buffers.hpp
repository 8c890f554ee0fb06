#pragma once
// The buffer step of a glTF import: one loaded byte array per glTF buffer,
// from the GLB binary chunk, base64 data URIs or files beside the model.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "engine/resource/gltf/document.hpp"
#include "engine/resource/gltf/import_context.hpp"

namespace quarn {

// `file_bytes` are the bytes the document was parsed from; the first buffer
// without a URI takes over its binary chunk.
std::expected<std::vector<GltfBuffer>, GltfLoadError> import_buffers(const ParsedGltf& parsed, std::string file_bytes,
                                                                     const ImportContext& context);

// A file named by a relative URI, beside the model; the URI may not leave
// the data root.
std::expected<std::string, GltfLoadError> load_external_bin(std::string_view uri, const ImportContext& context);

}  // namespace quarn
