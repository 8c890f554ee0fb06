#pragma once
// The simplest node: a point in space with nothing but its Base.
#include "engine/scene/base.hpp"
#include "engine/scene/node/constructor.hpp"
#include "engine/scene/node/node.hpp"

namespace quarn {

class Pivot : public NodeImpl<Pivot> {
public:
    static constexpr std::string_view TYPE_NAME = "quarn_impl::scene::pivot::Pivot";
    static Uuid type_uuid();
    static NodeConstructor constructor();

    Pivot() = default;
    explicit Pivot(Base base) : base(std::move(base)) {}

    void describe(Describer& d);
    // Exactly the Base's form: the pivot adds no region of its own.
    VisitResult visit(std::string_view name, FieldVisitor& v) override { return base.visit(name, v); }

    Base base;
};

class PivotBuilder {
public:
    explicit PivotBuilder(BaseBuilder base_builder) : base_builder_(std::move(base_builder)) {}

    Pivot build_pivot() && { return Pivot(std::move(base_builder_).build_base()); }
    Node build_node() && { return Node::make(std::move(*this).build_pivot()); }
    // Adds the pivot at the graph's next free handle.
    PoolHandle<Node> build(Graph& graph) &&;

private:
    BaseBuilder base_builder_;
};

}  // namespace quarn
