/*
 * Turns the engine's error variants into text. GameError asks its kind, which passes lookup
 * failures on to ScriptLookupError, and then adds the backtrace part; EngineError has a debug form
 * of its own. Each conversion visits its variant with one lambda per alternative, so an
 * alternative added without a matching lambda fails to compile.
 */
#include "engine/core/game_error.hpp"

#include <fmt/core.h>

#include "foundation/util/overloaded.hpp"

namespace quarn {

std::string ScriptLookupError::to_string() const {
    return std::visit(
        Overloaded{
            [](const PoolError& e) { return e.describe(); },
            [](const NoScript& e) { return fmt::format("There's no script {} on the scene node {}", e.script_name, e.node); },
            [](const NoScriptComponent& e) {
                return fmt::format("There's no script component {} on the scene node {}", e.name, e.node);
            },
            [](const NoSceneNode& e) { return fmt::format("There's no scene node with SceneNodeId({}) id!", e.node_id.to_string()); },
        },
        value);
}

// The pointer alternatives may be null: a missing user error gives an empty text, a missing load
// error gives "None".
std::string GameErrorKind::to_string() const {
    return std::visit(Overloaded{
                          [](const ScriptLookup& k) { return k.error.to_string(); },
                          [](const Pool& k) { return k.error.describe(); },
                          [](const User& k) { return k.error ? std::string(k.error->what()) : std::string(); },
                          [](const Serialization& k) { return k.error.message(); },
                          [](const ResourceLoad& k) { return k.error ? k.error->text() : std::string("None"); },
                          [](const DynamicType& k) { return k.error.text; },
                          [](const Message& k) { return k.text; },
                          [](const Graphics& k) { return k.error.to_string(); },
                      },
                      value);
}

std::string GameError::to_string() const {
    // Tests whether a backtrace is present, not whether it has text, so an empty one still prints
    // its heading.
    if (backtrace_) return fmt::format("{}\nBacktrace:\n{}", kind_.to_string(), *backtrace_);
    return kind_.to_string() +
           "\nBacktrace is unavailable, call `enable_backtrace_capture(true)` to enable backtrace capture. Keep in "
           "mind that it may be very slow!";
}

// Custom text is written in quotes with special characters escaped: a"b becomes Custom("a\"b").
// The other two variants wrap the debug text of the error they hold.
std::string EngineError::debug_text() const {
    return std::visit(Overloaded{
                          [](const Sound& e) { return fmt::format("Sound({})", e.error.debug_text()); },
                          [](const Renderer& e) { return fmt::format("Renderer({})", e.error.debug_text()); },
                          [](const Custom& e) { return fmt::format("Custom({:?})", e.text); },
                      },
                      value);
}

}  // namespace quarn
