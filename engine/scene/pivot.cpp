/*
 * Ties a node that holds nothing but a Base into the engine: its registered identity, its entry
 * for creating nodes, its field description and its builder. The constructor's named variant and
 * its plain default both end in Node::make, as does the builder.
 */
#include "engine/scene/pivot.hpp"

#include "engine/scene/graph/graph.hpp"

namespace quarn {

Uuid Pivot::type_uuid() {
    static const Uuid id = Uuid::from_literal("dd2ecb96-b1f4-4ee0-943b-2a4d1844e3bb");
    return id;
}

NodeConstructor Pivot::constructor() {
    return NodeConstructor{
        .variants = {{"Pivot", [] { return PivotBuilder(BaseBuilder().with_name("Pivot")).build_node(); }}},
        .default_node = [] { return Node::make(Pivot()); },
        .group = "",
        .assembly_name = "quarn-impl",
    };
}

void Pivot::describe(Describer& d) {
    d.type(TYPE_NAME, meta::Doc{" A simplest possible node which represents point in space."},
           meta::Assembly{"quarn-impl"});
    // The field tree has the Base's keys directly (see visit).
    d.field("base", base, meta::Transient{});
}

// Consumes the builder, so a second build() would start from a moved-from Base.
PoolHandle<Node> PivotBuilder::build(Graph& graph) && { return graph.add_node(std::move(*this).build_node()); }

}  // namespace quarn
