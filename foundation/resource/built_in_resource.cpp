/*
 * Wraps decoded or ready-made data in a handle that starts out loaded, so users of a built-in
 * never wait for it.
 */
#include "foundation/resource/built_in_resource.hpp"

#include "foundation/log/fatal.hpp"

namespace quarn {

BuiltInResource BuiltInResource::embedded(std::string id, Uuid uuid, std::unique_ptr<ResourceData> data,
                                          std::optional<BuiltInDataSource> data_source) {
    return BuiltInResource{std::move(id), std::move(data_source),
                           UntypedResourceHandle::new_ok(uuid, ResourceKind::embedded(), std::move(data))};
}

BuiltInResource BuiltInResource::from_data_source(std::string id, Uuid uuid, BuiltInDataSource source,
                                                  const Decoder& decode) {
    auto data = decode(source);
    if (!data) fatal_contentf("Unable to create built-in resource {} from {}: {}", id, source.file_hint, data.error());
    // A decoder can succeed and still hand back a null pointer. new_ok would stop on that as well,
    // but without naming the id and the file.
    if (!*data) fatal_contentf("Unable to create built-in resource {} from {}: no data", id, source.file_hint);
    return embedded(std::move(id), uuid, std::move(*data), std::move(source));
}

}  // namespace quarn
