#pragma once
// The interface through which the hub turns files into resource data. The
// hub picks a loader by the file's extension and runs its load on a worker
// of the hub's task pool.
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "foundation/resource/resource_data.hpp"
#include "foundation/resource/resource_io.hpp"
#include "foundation/util/uuid.hpp"

namespace quarn {

class ResourceHub;

// One load, as the hub hands it to a loader. A loader that needs the hub
// takes it from here: a loader kept alive by the hub that holds the hub in
// turn would keep both alive forever.
struct ResourceLoadContext {
    std::filesystem::path path;
    std::shared_ptr<ResourceIo> io;
    std::shared_ptr<ResourceHub> hub;
};

using ResourceLoadResult = std::expected<std::unique_ptr<ResourceData>, LoadError>;

// Import options of one resource, type-erased (see import_options.hpp).
class ImportOptions {
public:
    virtual ~ImportOptions() = default;
    // Writes the options to the file; false (logged) on failure.
    virtual bool save(const std::filesystem::path& path) const = 0;
    virtual std::unique_ptr<ImportOptions> clone_box() const = 0;
};

class ResourceFormatLoader {
public:
    virtual ~ResourceFormatLoader() = default;

    // The loader's type; registering a loader of a type already present
    // replaces that one in place.
    std::type_index loader_type() const { return typeid(*this); }
    virtual std::vector<std::string_view> extensions() const = 0;
    // The engine's own file format for the data type.
    virtual bool is_native_extension(std::string_view /*extension*/) const { return false; }
    // The extensions, compared without regard to letter case.
    virtual bool supports_extension(std::string_view extension) const;
    virtual Uuid data_type_uuid() const = 0;
    // Runs on a worker of the hub's pool, possibly on several at once.
    virtual ResourceLoadResult load(const ResourceLoadContext& context) const = 0;
    // Turns a file into what a packaged game ships; by default a copy.
    virtual std::expected<void, std::string> convert(const std::filesystem::path& source,
                                                     const std::filesystem::path& destination, ResourceIo& io) const;
    // The options of the resource at `path` from its side file; null when
    // there is none or the loader takes no options.
    virtual std::unique_ptr<ImportOptions> try_load_import_settings(const std::filesystem::path& /*path*/,
                                                                    ResourceIo& /*io*/) const {
        return nullptr;
    }
    virtual std::unique_ptr<ImportOptions> default_import_options() const { return nullptr; }
};

}  // namespace quarn
