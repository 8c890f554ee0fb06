/*
 * Guards the reads of the optional tables in ImportResults: required_table returns the table by
 * reference, or ends in missing_table, which does not return, if the step that fills it has not
 * run.
 */
#include "engine/resource/gltf/import_context.hpp"

#include "engine/scene/node/node.hpp"
#include "foundation/log/fatal.hpp"

namespace quarn {

namespace {
[[noreturn]] void missing_table(std::string_view name) {
    invariant_failed("glTF import: the {} table is filled before it is read, got none", name);
}
}  // namespace

template <class T>
const T& required_table(const std::optional<T>& table, std::string_view name) {
    // Presence is what counts, not content: an empty vector passes, as it does when textures are
    // skipped.
    if (!table) missing_table(name);
    return *table;
}

// The template body is visible only here, so a table with a new element type needs its own
// instantiation, or its callers fail to link.
template const std::vector<ResourceHandle<TextureAsset>>& required_table(
    const std::optional<std::vector<ResourceHandle<TextureAsset>>>&, std::string_view);
template const std::vector<MaterialResource>& required_table(const std::optional<std::vector<MaterialResource>>&,
                                                             std::string_view);
template const std::vector<std::vector<SkinBone>>& required_table(
    const std::optional<std::vector<std::vector<SkinBone>>>&, std::string_view);
template const std::vector<MeshData>& required_table(const std::optional<std::vector<MeshData>>&, std::string_view);
template const std::vector<NodeFamily>& required_table(const std::optional<std::vector<NodeFamily>>&,
                                                       std::string_view);

}  // namespace quarn
