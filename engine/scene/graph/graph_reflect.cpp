// The graph's reflected fields, apart from graph.cpp so that the field
// operations of its members are instantiated in one place only.
#include "engine/scene/graph/graph.hpp"
#include "foundation/reflect/describe.hpp"

namespace quarn {

// The node pool is move-only, though its record list claims a copy: its
// reflected field is lent (reflect_field_mut), never copied or replaced.
template <>
const FieldOps& field_ops<ObjectPool<Node>>() {
    using Pool = ObjectPool<Node>;
    static const FieldOps ops{
        &typeid(Pool),
        &typeid(Pool),
        nullptr,
        nullptr,
        [](void*, std::any&) { return false; },
        [](void* p, FieldWalker& w) { FieldWalk<Pool>::walk(*static_cast<Pool*>(p), w); },
        [](void* child, const void* parent, const InheritContext& ctx) {
            FieldWalk<Pool>::inherit(*static_cast<Pool*>(child), *static_cast<const Pool*>(parent), ctx);
        },
    };
    return ops;
}

void Graph::describe(Describer& d) {
    // The scene file holds the graph in its own region (visit), so none of
    // these is a field-tree field of its own.
    d.field("pool", pool_, meta::Transient{});
    d.field("user_data", user_data_, meta::Transient{});
    d.field("physics", physics_, meta::Transient{});
    d.field("physics2d", physics2d_, meta::Transient{});
    d.field("lightmap", lightmap_, meta::Transient{}, meta::Doc{" Current lightmap."});
    d.field("instance_id_map", instance_id_map_, meta::Transient{});
}

}  // namespace quarn
