#pragma once
// Node types of other subsystems that the constructor registry lists, held
// by placeholders (their registry entry, type UUID and type name, and a
// plain Base) until their own implementations replace them.
#include <cstddef>
#include <string_view>

#include "engine/scene/node/constructor.hpp"
#include "engine/scene/node/node.hpp"

namespace quarn {

// Registry rows counted from 0; the pivot's and the mesh's rows are their
// own types.
inline constexpr std::size_t PIVOT_ROW = 15;
inline constexpr std::size_t MESH_ROW = 7;

struct PlaceholderInfo {
    std::string_view uuid;
    std::string_view type_name;
    std::string_view group;
    std::string_view variants[6];
};

const PlaceholderInfo& placeholder_info(std::size_t row);

template <std::size_t Row>
class PlaceholderNode : public NodeTrait {
public:
    std::type_index type_id() const override { return typeid(PlaceholderNode); }
    void* as_any() override { return this; }
    const void* as_any() const override { return this; }
    std::string debug_text(bool) const override { return std::string(type_name()) + " { base: " + base_.debug_text() + " }"; }
    const Base& base() const override { return base_; }
    Base& base_mut() override { return base_; }
    Node clone_box() const override { return Node::make(*this); }
    std::string_view type_name() const override { return placeholder_info(Row).type_name; }
    void describe_fields(Describer& d) override {
        d.type(type_name());
        d.field("base", base_, meta::Key{"Base"});
    }
    VisitResult visit(std::string_view name, FieldVisitor& v) override {
        auto region = v.enter_region(name);
        if (!region) return std::unexpected(std::move(region).error());
        return base_.visit("Base", v);
    }
    const void* query_component_ref(std::type_index type) const override {
        return type == typeid(PlaceholderNode) ? this : nullptr;
    }
    void* query_component_mut(std::type_index type) override {
        return type == typeid(PlaceholderNode) ? this : nullptr;
    }
    Uuid id() const override { return Uuid::from_literal(placeholder_info(Row).uuid); }

private:
    Base base_;
};

Uuid placeholder_node_uuid(std::size_t row);
NodeConstructor placeholder_node_constructor(std::size_t row);

}  // namespace quarn
