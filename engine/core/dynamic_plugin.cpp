/*
 * Loads a plugin from a shared library and exchanges it when the library file changes. Both load()
 * and reload_library() go through open_fresh(), which copies the file, maps the copy and calls its
 * factory. reload_due() is meant to be polled: it compares stamps of size and write time, and
 * reload_library() records the new stamp once the exchange is certain.
 */
#include "engine/core/dynamic_plugin.hpp"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "foundation/log/log.hpp"

namespace quarn {

namespace {
using Factory = Plugin* (*)();
}  // namespace

std::expected<std::unique_ptr<DynamicPlugin>, std::string> DynamicPlugin::load(std::filesystem::path library,
                                                                             Clock& clock) {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarn-plugin-XXXXXX").string();
    // mkdtemp makes the folder with mode 0700.
    if (!mkdtemp(pattern.data()))
        return std::unexpected(fmt::format("Unable to make a folder for plugin copies: {}", std::strerror(errno)));
    std::unique_ptr<DynamicPlugin> self(new DynamicPlugin(std::move(library), pattern, clock));
    // Taken before the copy: if the file is written again meanwhile, its stamp differs from this
    // one and reload_due() notices.
    self->loaded_stamp_ = stamp_of(self->library_);
    auto plugin = self->open_fresh();
    if (!plugin) return std::unexpected(std::move(plugin).error());
    self->plugin_ = std::move(*plugin);
    return self;
}

DynamicPlugin::DynamicPlugin(std::filesystem::path library, std::filesystem::path folder, Clock& clock)
    : library_(std::move(library)), folder_(std::move(folder)), clock_(clock) {}

DynamicPlugin::~DynamicPlugin() {
    // The library stays mapped, so the plugin's destructor still has its code to run.
    plugin_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::optional<DynamicPlugin::FileStamp> DynamicPlugin::stamp_of(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return std::nullopt;
    const auto written = std::filesystem::last_write_time(path, error);
    if (error) return std::nullopt;
    return FileStamp{size, written};
}

bool DynamicPlugin::reload_due() {
    const std::optional<FileStamp> now = stamp_of(library_);
    if (!now || now == loaded_stamp_) {
        seen_stamp_.reset();
        return false;
    }
    // A further change restarts the wait. A new stamp seen at 0 s is not due at 0.3 s but is at
    // 0.5 s; if it differs again at 0.3 s, the earliest time is 0.8 s.
    if (now != seen_stamp_) {
        seen_stamp_ = now;
        seen_at = clock_.now();
        return false;
    }
    return clock_.now() - seen_at >= kSettleTime;
}

std::expected<std::unique_ptr<Plugin>, std::string> DynamicPlugin::open_fresh() {
    const std::filesystem::path copy =
        folder_ / fmt::format("{}-{}{}", library_.stem().string(), ++copies_, library_.extension().string());
    std::error_code error;
    std::filesystem::copy_file(library_, copy, std::filesystem::copy_options::overwrite_existing, error);
    if (error) return std::unexpected(fmt::format("Unable to copy plugin {}: {}", library_.string(), error.message()));
    // RTLD_NOW makes an unresolved function fail here, before any plugin is replaced, and not at
    // some later call.
    void* handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The mapping keeps the file's inode; the name is not needed any more.
    std::filesystem::remove(copy, error);
    if (!handle) return std::unexpected(fmt::format("Unable to load plugin {}: {}", library_.string(), dlerror()));
    auto factory = reinterpret_cast<Factory>(dlsym(handle, kFactorySymbol));
    if (!factory)
        return std::unexpected(fmt::format("Plugin {} has no {} function", library_.string(), kFactorySymbol));
    std::unique_ptr<Plugin> plugin(factory());
    if (!plugin) return std::unexpected(fmt::format("Plugin {} made no plugin", library_.string()));
    return plugin;
}

std::expected<void, std::string> DynamicPlugin::reload_library(const ReloadCallback& on_new_plugin) {
    const std::optional<FileStamp> stamp = stamp_of(library_);
    auto fresh = open_fresh();
    if (!fresh) return std::unexpected(std::move(fresh).error());
    loaded_stamp_ = stamp;
    seen_stamp_.reset();
    // The old plugin is destroyed only here, after its successor exists, so both are alive for a
    // moment. A failing callback does not bring it back.
    plugin_ = std::move(*fresh);
    return on_new_plugin(*plugin_);
}

}  // namespace quarn
