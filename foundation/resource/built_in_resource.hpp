#pragma once
// Built-in resources: resources that exist without a file and are referred
// to by an id text. Each is made once per process, on first use, and shared
// by every hub that registers it. The usual form is a function holding the
// record in a local static:
//
//     const BuiltInResource& cube_surface() {
//         static const BuiltInResource r = BuiltInResource::embedded("Cube Surface", kCubeUuid, make_cube());
//         return r;
//     }
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "foundation/resource/resource_handle.hpp"

namespace quarn {

// The file a built-in was made from, compiled into the program.
struct BuiltInDataSource {
    std::string file_hint;  // e.g. "skybox/front.png"
    std::span<const std::uint8_t> bytes;
};

struct BuiltInResource {
    std::string id;
    std::optional<BuiltInDataSource> data_source;
    UntypedResourceHandle resource;  // embedded, loaded, with a fixed UUID

    Uuid resource_uuid() const { return resource.resource_uuid(); }

    static BuiltInResource embedded(std::string id, Uuid uuid, std::unique_ptr<ResourceData> data,
                                    std::optional<BuiltInDataSource> data_source = std::nullopt);

    using Decoder =
        std::function<std::expected<std::unique_ptr<ResourceData>, std::string>(const BuiltInDataSource& source)>;
    // Builds the data from the embedded bytes. Those bytes ship with the
    // program, so a failure is fatal: "FATAL: Unable to create built-in
    // resource <id> from <hint>: <reason>".
    static BuiltInResource from_data_source(std::string id, Uuid uuid, BuiltInDataSource source,
                                            const Decoder& decode);
};

}  // namespace quarn
