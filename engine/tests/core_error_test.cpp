/*
 * Builds errors of many kinds and compares their whole text, so a change in wording or punctuation
 * shows up here. The first test covers GameError::to_string, which puts the kind's text before a
 * backtrace section; the second covers the log line that describe_game_error puts before that same
 * text; the third covers the debug form of EngineError. Each test runs through a table of cases
 * and shares no state with the others.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/core/game_error.hpp"
#include "engine/tests/core_test_support.hpp"

namespace quarn {
namespace core_error_test {

TEST(GameErrorText, EachKindGivesItsTextThenTheBacktraceNote) {
    const Uuid id = Uuid::from_literal("8a23a414-e66d-4e12-9628-92c6ab49c2f0");
    // The handle prints its two numbers in this order, as "7:1".
    const PoolHandle<Node> node{7, 1};
    // The expected text comes from describe() itself, so these cases check that the text passes
    // through unchanged, directly and inside a script lookup error, not what it says.
    const PoolError pool_error{PoolErrorKind::Vacant, 3, 1, 1, 4};
    struct Case {
        GameErrorKind kind;
        std::string text;
    };
    // Kinds that wrap another error print that error's text with nothing added. A resource load
    // error may hold a null pointer and must then print "None" instead of following it.
    const Case cases[] = {
        {{GameErrorKind::ScriptLookup{{ScriptLookupError::NoScript{"Door", node}}}},
         "There's no script Door on the scene node 7:1"},
        {{GameErrorKind::ScriptLookup{{ScriptLookupError::NoScriptComponent{"Health", node}}}},
         "There's no script component Health on the scene node 7:1"},
        {{GameErrorKind::ScriptLookup{{ScriptLookupError::NoSceneNode{id}}}},
         "There's no scene node with SceneNodeId(8a23a414-e66d-4e12-9628-92c6ab49c2f0) id!"},
        {{GameErrorKind::ScriptLookup{{pool_error}}}, pool_error.describe()},
        {{GameErrorKind::Pool{pool_error}}, pool_error.describe()},
        {{GameErrorKind::User{std::make_shared<std::runtime_error>("bad config")}}, "bad config"},
        {{GameErrorKind::Serialization{FieldVisitError::custom("broken tree")}}, "broken tree"},
        {{GameErrorKind::ResourceLoad{std::make_shared<LoadError>(LoadError::message("missing file"))}}, "missing file"},
        {{GameErrorKind::ResourceLoad{nullptr}}, "None"},
        {{GameErrorKind::DynamicType{DynTypeError{"unknown type"}}}, "unknown type"},
        {{GameErrorKind::Message{"plain"}}, "plain"},
        {{GameErrorKind::Graphics{GraphicsError{"no context"}}}, "Custom error: no context"},
    };
    for (const Case& c : cases) {
        // The expected ending holds while backtrace capture is off; a test that switches it on has
        // to switch it off again.
        EXPECT_EQ(GameError(c.kind).to_string(), c.text + core_test::kNoBacktrace);
    }
    // A backtrace passed in takes the place of the note and is printed as given, line breaks
    // included.
    EXPECT_EQ(GameError(GameErrorKind{GameErrorKind::Message{"x"}}, "frame 0\nframe 1").to_string(),
              "x\nBacktrace:\nframe 0\nframe 1");
    EXPECT_EQ(GameError::user(std::invalid_argument("wrong")).to_string(), std::string("wrong") + core_test::kNoBacktrace);
}

TEST(GameErrorText, LogLinesNamePluginMethodOrScriptNode) {
    // The container needs a sound engine; this one opens no audio device, so the test also runs on
    // machines without one.
    SceneContainer scenes(quarn_sound::SoundEngine::without_device());
    const auto scene = scenes.add(Scene{});
    struct Case {
        GameErrorSource source;
        std::string line;
    };
    // Both script cases must fall back to "<undefined>": in the first the scene exists but has no
    // node 4:2, in the second the scene handle 9:1 itself leads nowhere.
    const Case cases[] = {
        {{GameErrorSource::Plugin{"update"}}, "An error occurred in update plugin method. Reason: boom"},
        {{GameErrorSource::Script{"on_update", scene, PoolHandle<Node>{4, 2}}},
         "An error occurred during on_update call in 4:2 node (name: <undefined>). Reason: boom"},
        {{GameErrorSource::Script{"on_init", PoolHandle<Scene>{9, 1}, PoolHandle<Node>{0, 1}}},
         "An error occurred during on_init call in 0:1 node (name: <undefined>). Reason: boom"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe_game_error(GameErrorContainer{GameError::message("boom"), c.source}, scenes),
                  c.line + core_test::kNoBacktrace);
    }
}

TEST(EngineErrorText, DebugFormNamesTheVariantAndPayload) {
    using quarn_sound::SoundError;
    using quarn_sound::SoundErrorKind;
    struct Case {
        EngineError error;
        std::string text;
    };
    // A variant without payload prints its bare name, while a text payload is put in quotes and
    // its own quotes are escaped, so say "hi" gains a backslash before each inner quote.
    const Case cases[] = {
        {{EngineError::Sound{SoundError{SoundErrorKind::NoBackend, {}}}}, "Sound(NoBackend)"},
        {{EngineError::Sound{SoundError{SoundErrorKind::FailedToInitializeDevice, "busy"}}},
         "Sound(FailedToInitializeDevice(\"busy\"))"},
        {{EngineError::Renderer{GraphicsError{"no GL"}}}, "Renderer(Custom(\"no GL\"))"},
        {{EngineError::Custom{"say \"hi\""}}, "Custom(\"say \\\"hi\\\"\")"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.error.debug_text(), c.text);
}

}  // namespace
}  // namespace quarn
