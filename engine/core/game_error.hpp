#pragma once
// Errors of plugin hooks and script methods, their queued records, and the
// failures of engine services.
#include <exception>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "engine/core/dyn_type.hpp"
#include "foundation/graphics/graphics_error.hpp"
#include "foundation/pool/object_pool.hpp"
#include "foundation/resource/resource_data.hpp"
#include "foundation/util/uuid.hpp"
#include "foundation/visit/field_visitor.hpp"
#include "sound/error.hpp"

namespace quarn {

class Node;
class Scene;

struct ScriptLookupError {
    struct NoScript {
        std::string script_name;
        PoolHandle<Node> node;
    };
    struct NoScriptComponent {
        std::string name;
        PoolHandle<Node> node;
    };
    struct NoSceneNode {
        Uuid node_id;
    };

    std::variant<PoolError, NoScript, NoScriptComponent, NoSceneNode> value;

    std::string to_string() const;
};

struct GameErrorKind {
    struct ScriptLookup {
        ScriptLookupError error;
    };
    struct Pool {
        PoolError error;
    };
    struct User {
        std::shared_ptr<const std::exception> error;
    };
    struct Serialization {
        FieldVisitError error;
    };
    struct ResourceLoad {
        std::shared_ptr<const LoadError> error;  // null when absent
    };
    struct DynamicType {
        DynTypeError error;
    };
    struct Message {
        std::string text;
    };
    struct Graphics {
        GraphicsError error;
    };

    std::variant<ScriptLookup, Pool, User, Serialization, ResourceLoad, DynamicType, Message, Graphics> value;

    std::string to_string() const;
};

class GameError {
public:
    explicit GameError(GameErrorKind kind, std::optional<std::string> backtrace = std::nullopt)
        : kind_(std::move(kind)), backtrace_(std::move(backtrace)) {}

    static GameError message(std::string text) { return GameError(GameErrorKind{GameErrorKind::Message{std::move(text)}}); }

    // Any error object of the application; its what() is its text.
    template <class E>
        requires std::derived_from<E, std::exception>
    static GameError user(E error) {
        return GameError(GameErrorKind{GameErrorKind::User{std::make_shared<const E>(std::move(error))}});
    }

    const GameErrorKind& kind() const { return kind_; }
    const std::optional<std::string>& backtrace() const { return backtrace_; }

    // The kind's text, a line break, then the backtrace or the note that
    // none was captured.
    std::string to_string() const;

private:
    GameErrorKind kind_;
    std::optional<std::string> backtrace_;
};

// What plugin hooks and script methods answer.
using GameResult = std::expected<void, GameError>;

struct GameErrorSource {
    // Method names are static texts ("init", "update", ...).
    struct Plugin {
        std::string_view method;
    };
    struct Script {
        std::string_view method;
        PoolHandle<Scene> scene;
        PoolHandle<Node> node;
    };

    std::variant<Plugin, Script> value;
};

struct GameErrorContainer {
    GameError error;
    GameErrorSource source;
};

struct EngineError {
    struct Sound {
        quarn_sound::SoundError error;
    };
    struct Renderer {
        GraphicsError error;
    };
    struct Custom {
        std::string text;
    };

    std::variant<Sound, Renderer, Custom> value;

    // Variant name with its payload in debug form, e.g. Custom("text").
    std::string debug_text() const;
};

}  // namespace quarn
