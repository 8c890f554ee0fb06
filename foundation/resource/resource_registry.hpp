#pragma once
// The resource registry: which UUID stands for which resource file. It is
// kept in the file "data/resources.registry" (RON: a map from UUID text to
// path) and brought up to date by scanning the data folder: files that a
// loader supports get an entry, entries of files that are gone are dropped,
// and every other entry keeps its UUID.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "foundation/resource/resource_io.hpp"
#include "foundation/util/fx_hash.hpp"
#include "foundation/util/uuid.hpp"

namespace quarn {

struct ResourceRegistryLocation {
    std::filesystem::path file = "data/resources.registry";
    std::filesystem::path root = "data";
};

class ResourceRegistry {
public:
    // A registry file larger than this is not read.
    static constexpr std::size_t kMaxFileBytes = std::size_t{8} << 20;
    static constexpr std::size_t kMaxScannedFiles = 1'000'000;

    explicit ResourceRegistry(ResourceRegistryLocation location = {}) : location_(std::move(location)) {}

    const ResourceRegistryLocation& location() const { return location_; }
    bool is_loaded() const { return loaded_; }

    // Paths are compared in their normalized form (normalize_resource_path).
    std::optional<std::filesystem::path> path_of(const Uuid& uuid) const;
    std::optional<Uuid> uuid_of(const std::filesystem::path& path) const;
    // Adds or replaces the entry of the path (in memory; the file is written
    // by the next update). A UUID that names another path moves to this one.
    void register_path(const Uuid& uuid, const std::filesystem::path& path);
    std::size_t size() const { return by_uuid_.size(); }
    // Entries ordered by path.
    std::map<std::string, Uuid> entries() const;

    // Reads the registry file, scans the root folder for files that
    // `supported` accepts, and writes the file when the result differs from
    // it. Marks the registry loaded. A malformed file is logged and replaced.
    void update(ResourceIo& io, const std::function<bool(const std::filesystem::path&)>& supported);

private:
    void clear();

    ResourceRegistryLocation location_;
    bool loaded_ = false;
    FxHashMap<Uuid, std::string> by_uuid_;
    FxHashMap<std::string, Uuid> by_path_;
};

}  // namespace quarn
