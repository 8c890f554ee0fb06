/*
 * Keeps a two-way mapping between UUIDs and normalized paths and reconciles it with the registry
 * file and the data folder. Lookups and registrations touch memory only; update reads the stored
 * entries, lays the ones in memory over them, drops what is gone, gives new files a UUID, writes
 * the file if needed and rebuilds both maps. Paths are compared as strings, so each one has to
 * pass through normalize_resource_path before it is used as a key.
 */
#include "foundation/resource/resource_registry.hpp"

#include <fmt/core.h>

#include "foundation/log/log.hpp"
#include "foundation/resource/resource_data.hpp"
#include "foundation/ron/reader.hpp"
#include "foundation/ron/writer.hpp"

namespace quarn {

namespace {

constexpr std::string_view LOG_RESOURCE_REGISTRY = "quarn::resource::registry";

// The defaults describe a failed read: nothing present, nothing dropped, no entries.
struct StoredRegistry {
    bool present = false;  // the file exists and was read as a registry
    bool clean = true;     // no entry of it was dropped
    std::map<std::string, Uuid> entries;  // path -> uuid
};

StoredRegistry read_stored(const std::filesystem::path& file, ResourceIo& io) {
    StoredRegistry stored;
    auto bytes = io.load_file(file, ResourceRegistry::kMaxFileBytes);
    if (!bytes) {
        // A file that does not exist is the normal first run and stays silent; other read errors
        // are logged. Both return present as false.
        if (!bytes.error().not_found())
            log::warn(LOG_RESOURCE_REGISTRY, "Unable to read resource registry {}, it will be rebuilt. Reason: {}", file.string(),
                      bytes.error().message);
        return stored;
    }
    auto value = ron::parse(*bytes);
    // Null both when parsing failed and when the text holds something other than a map; the
    // warning below tells the two apart through value.
    const ron::Map* map = value ? value->get_if<ron::Map>() : nullptr;
    if (!map) {
        log::warn(LOG_RESOURCE_REGISTRY, "Malformed resource registry {}, it will be rebuilt. Reason: {}", file.string(),
                  value ? "expected a map of UUIDs to paths" : value.error().to_string());
        return stored;
    }
    stored.present = true;
    std::size_t skipped = 0;
    FxHashSet<Uuid> seen;
    for (const ron::MapEntry& e : map->entries) {
        auto key = e.key.as_string();
        auto path = e.value.as_string();
        auto uuid = key ? Uuid::parse(*key) : std::nullopt;
        // The insert into seen stands last, so an entry refused for its path does not claim its
        // UUID and a later good entry can still use it.
        if (!uuid || uuid->is_nil() || !path || path->empty() || !seen.insert(*uuid).second) {
            ++skipped;
            continue;
        }
        // Different spellings may normalize to one path; the first entry stays and the later one
        // counts as skipped.
        if (!stored.entries.emplace(normalize_resource_path(std::string(*path)), *uuid).second) ++skipped;
    }
    stored.clean = skipped == 0;
    if (skipped != 0)
        log::warn(LOG_RESOURCE_REGISTRY, "Resource registry {}: {} malformed or repeated entries were dropped", file.string(),
                  skipped);
    return stored;
}

std::expected<std::string, ron::Error> encode(const std::map<std::string, Uuid>& entries) {
    ron::Map map;
    map.entries.reserve(entries.size());
    // The file maps UUID to path, the reverse of this map, but its lines follow path order, so
    // equal entries give equal text.
    for (const auto& [path, uuid] : entries)
        map.entries.push_back(ron::MapEntry{ron::Value(uuid.to_string()), ron::Value(path)});
    return ron::write(ron::Value(std::move(map)));
}

}  // namespace

std::optional<std::filesystem::path> ResourceRegistry::path_of(const Uuid& uuid) const {
    auto it = by_uuid_.find(uuid);
    if (it == by_uuid_.end()) return std::nullopt;
    return std::filesystem::path(it->second);
}

std::optional<Uuid> ResourceRegistry::uuid_of(const std::filesystem::path& path) const {
    auto it = by_path_.find(normalize_resource_path(path));
    if (it == by_path_.end()) return std::nullopt;
    return it->second;
}

// Both maps must stay exact inverses, so the old partners of the path and of the UUID go first.
// With A at x and B at y, registering A for y erases B, then x, and leaves just A at y.
void ResourceRegistry::register_path(const Uuid& uuid, const std::filesystem::path& path) {
    std::string p = normalize_resource_path(path);
    if (auto old = by_path_.find(p); old != by_path_.end()) by_uuid_.erase(old->second);
    if (auto old = by_uuid_.find(uuid); old != by_uuid_.end()) by_path_.erase(old->second);
    // p is copied here and moved from on the next line, so the two assignments cannot be swapped.
    by_uuid_[uuid] = p;
    by_path_[std::move(p)] = uuid;
}

std::map<std::string, Uuid> ResourceRegistry::entries() const {
    return std::map<std::string, Uuid>(by_path_.begin(), by_path_.end());
}

void ResourceRegistry::clear() {
    by_uuid_.clear();
    by_path_.clear();
}

void ResourceRegistry::update(ResourceIo& io, const std::function<bool(const std::filesystem::path&)>& supported) {
    const std::string own_file = normalize_resource_path(location_.file);
    StoredRegistry stored = read_stored(location_.file, io);

    // Entries made in memory since the last update win over the file's.
    std::map<std::string, Uuid> merged = stored.entries;
    for (const auto& [path, uuid] : by_path_) merged[path] = uuid;

    FxHashSet<std::string> on_disk;
    for (const auto& file : io.walk_directory(location_.root, kMaxScannedFiles)) {
        std::string p = normalize_resource_path(file);
        // The default registry file lies inside the scanned root and must not become a resource
        // itself.
        if (p == own_file || p.ends_with(".options")) continue;
        on_disk.insert(std::move(p));
    }

    std::map<std::string, Uuid> result;
    FxHashSet<Uuid> used;
    for (const auto& [path, uuid] : merged) {
        // An entry may name a file outside the root or beyond the scan limit; asking exists keeps
        // it although the scan did not list it.
        if (!on_disk.contains(path) && !io.exists(path)) continue;
        // One UUID may serve one path only, or the two maps rebuilt below would disagree.
        if (!used.insert(uuid).second) continue;
        result.emplace(path, uuid);
    }
    for (const std::string& path : on_disk) {
        if (result.contains(path) || !supported(path)) continue;
        // Drawing again on a clash keeps a new UUID apart from the ones already kept.
        Uuid uuid = Uuid::new_v4();
        while (!used.insert(uuid).second) uuid = Uuid::new_v4();
        result.emplace(path, uuid);
    }

    // Comparing entries alone would miss lines that read_stored dropped, hence the test of clean.
    // When no registry was read, an empty result writes nothing, so an empty folder gets no file.
    const bool changed = stored.present ? !stored.clean || result != stored.entries : !result.empty();
    if (changed) {
        auto text = encode(result);
        if (!text) {
            log::error(LOG_RESOURCE_REGISTRY, "Unable to write resource registry {}: {}", location_.file.string(),
                       text.error().to_string());
        } else if (auto written = io.write_file(location_.file, *text); !written) {
            log::error(LOG_RESOURCE_REGISTRY, "Unable to write resource registry {}: {}", location_.file.string(),
                       written.error().message);
        }
    }

    // Reached even when writing failed: the maps take the result anyway, and the next update lays
    // them over the file again and can retry.
    clear();
    for (const auto& [path, uuid] : result) {
        by_uuid_.emplace(uuid, path);
        by_path_.emplace(path, uuid);
    }
    loaded_ = true;
}

}  // namespace quarn
