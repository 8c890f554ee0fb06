#pragma once
// Hot reload of the map's custom shader files: watches a folder and its
// subfolders and raises a flag when a ".ron" file is created, changed or
// removed. No thread: the frame update polls it.
#include <atomic>
#include <filesystem>
#include <memory>

#include "foundation/platform/file_watcher.hpp"

namespace client {

class ShaderWatcher {
public:
    static constexpr const char* FOLDER = "data/shaders";

    // Watches `folder` (relative to the working directory); a failure stops
    // the program.
    static ShaderWatcher start(const std::filesystem::path& folder = FOLDER);

    // Whether a shader file changed since the last call; any number of
    // changes between two calls count once.
    bool take_pending();

    // Whether a change of this path concerns a shader definition: its name
    // has the extension "ron" exactly.
    static bool is_shader_path(const std::filesystem::path& path);

private:
    ShaderWatcher(std::shared_ptr<std::atomic<bool>> pending, std::shared_ptr<quarn::FileWatcher> watcher)
        : pending_(std::move(pending)), watcher_(std::move(watcher)) {}
    void drain_events();

    std::shared_ptr<std::atomic<bool>> pending_;
    // Kept so that watching lasts as long as the ShaderWatcher.
    std::shared_ptr<quarn::FileWatcher> watcher_;
};

}  // namespace client
