#include <fmt/core.h>

#include "engine/core/engine.hpp"

namespace quarn {

// Nothing in this system loads plugins dynamically; the reload itself comes
// with dynamic plugin support.
std::expected<void, std::string> Engine::reload_plugin(std::size_t index, float, LoopController, float&) {
    return std::unexpected(fmt::format("plugin {} cannot be reloaded: dynamic plugins are not supported", index));
}

}  // namespace quarn
