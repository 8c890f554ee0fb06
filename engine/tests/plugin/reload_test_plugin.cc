// The test plugin library, built once per version. It links no engine code:
// the engine's symbols come from the test executable that loads it.
#include <fmt/format.h>

#include "engine/tests/reload_plugin_types.hpp"
#include "foundation/log/log.hpp"

namespace {

class LibraryPlugin final : public quarn::reload_plugin_types::VersionedPlugin {
public:
    LibraryPlugin() : VersionedPlugin(QUARN_TEST_PLUGIN_VERSION) {}

    quarn::GameResult update(quarn::PluginContext&) override {
        ++counter;
        return {};
    }
    quarn::GameResult on_loaded(quarn::PluginContext&) override {
        quarn::EngineLog::info(fmt::format("test plugin {} has counter {}", version, counter));
        return {};
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) quarn::Plugin* quarn_plugin_create() { return new LibraryPlugin(); }
