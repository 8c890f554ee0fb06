/*
 * Turns file events into a single "shaders changed" flag. start creates the watcher or ends the
 * program; after that each take_pending call polls the waiting events, raises the flag for
 * matching paths, then reads and clears it. Nothing is noticed between calls.
 */
#include "client/core/shader_watcher.hpp"

#include <string>
#include <string_view>

#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"

namespace client {
namespace {

constexpr std::string_view LOG_SHADER_WATCHER = "client::shader_watcher";

}  // namespace

ShaderWatcher ShaderWatcher::start(const std::filesystem::path& folder) {
    auto pending = std::make_shared<std::atomic<bool>>(false);
    auto watcher = quarn::FileWatcher::create(folder);
    if (!watcher) {
        std::string error = watcher.error();
        // The platform's watcher fails in two ways: its own set-up, or the
        // folder (whose name then leads the text).
        if (error.starts_with("inotify: ")) quarn::fatal_contentf("FATAL: shader watcher setup failed: {}", error);
        const std::string prefix = folder.string() + ": ";
        // The folder's name is cut from the front because the message below already gives it.
        if (error.starts_with(prefix)) error.erase(0, prefix.size());
        quarn::fatal_contentf("FATAL: shader watcher could not watch {}: {}", folder.string(), error);
    }
    quarn::log::info(LOG_SHADER_WATCHER, "SHADER_WATCH: watching {}/ for changes", folder.string());
    return ShaderWatcher(std::move(pending), std::shared_ptr<quarn::FileWatcher>(std::move(*watcher)));
}

bool ShaderWatcher::is_shader_path(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "..") return false;
    const auto dot = name.rfind('.');
    // No dot, or a leading dot alone: no extension.
    if (dot == std::string::npos || dot == 0) return false;
    // "a.b.ron" matches; "a.RON", "a.ron.bak" and "a." do not, as the text after the last dot is
    // compared exactly.
    return std::string_view(name).substr(dot + 1) == "ron";
}

void ShaderWatcher::drain_events() {
    for (const quarn::FileEvent& event : watcher_->poll()) {
        if (is_shader_path(event.path)) pending_->store(true, std::memory_order_relaxed);
    }
}

bool ShaderWatcher::take_pending() {
    drain_events();
    // Reading and clearing are one step, so a second call with no new event returns false.
    return pending_->exchange(false);
}

}  // namespace client
