#pragma once
// Helpers for reading and writing scenes in tests: a script type with one
// stored field, a serialization context that knows it, and round trips
// through either stored form.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/serialization_context.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/scene.hpp"

namespace quarn::scene_format_test {

struct CounterScript final : ScriptTrait {
    static Uuid type_uuid() { return Uuid::from_literal("6f1b3c5e-0a4d-4c2b-9e7f-1d2c3b4a5968"); }

    explicit CounterScript(int count = 0) : count(count) {}
    std::unique_ptr<ScriptTrait> clone_box() const override { return std::make_unique<CounterScript>(*this); }
    Uuid id() const override { return type_uuid(); }
    std::string debug_text() const override { return "CounterScript"; }
    VisitResult visit(std::string_view name, FieldVisitor& v) override {
        auto region = v.enter_region(name);
        if (!region) return std::unexpected(std::move(region).error());
        return v.value("Count", count);
    }

    int count;
};

inline std::shared_ptr<SerializationContext> context_with_scripts() {
    auto context = std::make_shared<SerializationContext>(
        SerializationContext{new_node_constructor_container(), ScriptConstructorContainer{}});
    context->script_constructors.add(CounterScript::type_uuid(),
                                     {"CounterScript", "tests", [] { return std::make_unique<CounterScript>(); }});
    return context;
}

enum class Form { Binary, Text };

// The scene written in the form and loaded back as a reading visitor.
inline FieldVisitor written(Scene& scene, Form form) {
    FieldVisitor w;
    const VisitResult r = scene.visit(w);
    EXPECT_TRUE(r) << r.error().message();
    std::expected<FieldVisitor, FieldVisitError> loaded = form == Form::Binary
                                                              ? FieldVisitor::load_from_memory(w.save_binary_to_memory().value())
                                                              : FieldVisitor::load_text_from_memory(w.save_text_to_string().value());
    EXPECT_TRUE(loaded) << loaded.error().message();
    return std::move(*loaded);
}

inline std::string text_of(Scene& scene) {
    FieldVisitor w;
    EXPECT_TRUE(scene.visit(w));
    return w.save_text_to_string().value();
}

// Reads a scene from the visitor with the given context.
inline std::expected<Scene, FieldVisitError> read_scene(FieldVisitor& r, std::shared_ptr<SerializationContext> context) {
    r.set_environment(std::move(context));
    Scene scene;
    if (auto result = scene.visit(r); !result) return std::unexpected(std::move(result).error());
    return scene;
}

}  // namespace quarn::scene_format_test
