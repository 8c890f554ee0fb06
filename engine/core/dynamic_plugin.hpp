#pragma once
// A plugin whose code lives in a shared library, reloaded when the library
// file is rebuilt. The library exports one C function, quarn_plugin_create,
// which answers a new plugin object owned by the caller.
//
// A loaded file is never opened in place: each load copies it to a fresh
// name in a private folder, opens the copy and deletes the copy at once, so
// a rebuilt file is never mistaken for the one already mapped. Libraries are
// never closed, because their objects (queued payloads, resource data,
// prefab nodes) can outlive an exchange.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/clock.hpp"
#include "engine/core/plugin.hpp"

namespace quarn {

class DynamicPlugin final : public ReloadablePlugin {
public:
    static constexpr const char* kFactorySymbol = "quarn_plugin_create";
    // How long a changed file must stay unchanged before it is reloaded, so
    // that a linker still writing it is not caught halfway.
    static constexpr std::chrono::milliseconds kSettleTime{500};

    // Loads the library at `library` (a path given by the program, never by
    // settings). `clock` must outlive the plugin.
    static std::expected<std::unique_ptr<DynamicPlugin>, std::string> load(std::filesystem::path library, Clock& clock);
    ~DynamicPlugin() override;

    std::string source_name() const override { return library_.string(); }
    bool reload_due() override;
    const Plugin& loaded_plugin() const override { return *plugin_; }
    Plugin& loaded_plugin_mut() override { return *plugin_; }
    bool plugin_loaded() const override { return plugin_ != nullptr; }
    void before_reload() override {}
    // Opens the file anew and makes the new plugin; on a failure there the
    // old plugin stays. Otherwise the old one is destroyed and the new one
    // goes to the callback, whose answer is the result.
    std::expected<void, std::string> reload_library(const ReloadCallback& on_new_plugin) override;

    // The private folder of the copies; empty between loads.
    const std::filesystem::path& copy_folder() const { return folder_; }

private:
    struct FileStamp {
        std::uintmax_t size = 0;
        std::filesystem::file_time_type written;
        bool operator==(const FileStamp&) const = default;
    };

    DynamicPlugin(std::filesystem::path library, std::filesystem::path folder, Clock& clock);
    static std::optional<FileStamp> stamp_of(const std::filesystem::path& path);
    // A new plugin from a fresh copy of the file.
    std::expected<std::unique_ptr<Plugin>, std::string> open_fresh();

    std::filesystem::path library_;
    std::filesystem::path folder_;
    Clock& clock_;
    std::unique_ptr<Plugin> plugin_;
    std::optional<FileStamp> loaded_stamp_;
    std::optional<FileStamp> seen_stamp_;
    Instant seen_at{};
    std::uint64_t copies_ = 0;
};

}  // namespace quarn
