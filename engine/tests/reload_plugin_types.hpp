/*
 * Defines a plugin whose register_ hands out constructors for one node type and one script type.
 * Both are filed under the fixed ids their type_uuid returns, and both carry the same assembly
 * name as their descriptions. The plugin and the script pass one integer each through visit; the
 * version text comes in through the constructor.
 */
#pragma once
// The types of the test plugin: a plugin with a counter that survives a
// reload, a node type and a script type of its own. Built into the test
// executable for the in-process fake and, with another version text, into
// the test plugin library.
#include <memory>
#include <string>

#include "engine/core/plugin.hpp"
#include "engine/core/serialization_context.hpp"
#include "engine/scene/node/node.hpp"
#include "foundation/reflect/describe.hpp"

namespace quarn::reload_plugin_types {

inline constexpr std::string_view kAssembly = "reload-test-plugin";

class PluginNode : public NodeImpl<PluginNode> {
public:
    static constexpr std::string_view TYPE_NAME = "reload_test::PluginNode";
    static Uuid type_uuid() { return Uuid::from_literal("4a8e2f61-9c3d-4b7a-8e15-2f6d0c9b1a73"); }

    void describe(Describer& d) {
        d.type(TYPE_NAME, meta::Assembly{kAssembly});
        d.field("base", base);
        d.field("Value", value);
    }

    Base base = BaseBuilder().build_base();
    int value = 0;
};

class PluginScript final : public ScriptTrait {
public:
    static Uuid type_uuid() { return Uuid::from_literal("9b2c7d41-0e6f-4a38-b5c2-7d1e8f3a6c04"); }

    std::string debug_text() const override { return "PluginScript"; }
    void describe_fields(Describer& d) override { d.type("reload_test::PluginScript", meta::Assembly{kAssembly}); }
    // The region has to open before the value is visited, and it stays held until the function
    // returns. A failed region hands its error on and leaves hits alone.
    VisitResult visit(std::string_view name, FieldVisitor& v) override {
        auto region = v.enter_region(name);
        if (!region) return std::unexpected(std::move(region).error());
        return v.value("Hits", hits);
    }
    std::unique_ptr<ScriptTrait> clone_box() const override { return std::make_unique<PluginScript>(*this); }
    Uuid id() const override { return type_uuid(); }

    int hits = 0;
};

class VersionedPlugin : public Plugin {
public:
    // The parameter hides the member inside the initializer, so the parameter is what gets moved.
    explicit VersionedPlugin(std::string version) : version(std::move(version)) {}

    void describe_fields(Describer& d) override { d.type("reload_test::VersionedPlugin", meta::Assembly{kAssembly}); }
    VisitResult visit(std::string_view name, FieldVisitor& v) override {
        auto region = v.enter_region(name);
        if (!region) return std::unexpected(std::move(region).error());
        // Only the counter is visited; version keeps what the constructor was given.
        return v.value("Counter", counter);
    }
    GameResult register_(RegistrationContext& context) override {
        // These lambdas are code of the module this header is built into, so the registered
        // entries can be called only while that module is loaded.
        context.serialization_context->script_constructors.add(
            PluginScript::type_uuid(),
            {"PluginScript", std::string(kAssembly), [] { return std::make_unique<PluginScript>(); }});
        context.serialization_context->node_constructors.add(
            PluginNode::type_uuid(),
            NodeConstructor{.variants = {}, .default_node = [] { return Node::make(PluginNode()); }, .group = "",
                            .assembly_name = std::string(kAssembly)});
        return {};
    }

    std::string version;
    int counter = 0;
};

}  // namespace quarn::reload_plugin_types
