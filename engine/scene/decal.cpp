/*
 * Registers the decal node with the engine: its type id, the ways to construct it, its described
 * fields and its debug text. The node holds plain data, so there is no per-frame work here.
 */
#include "engine/scene/decal.hpp"

#include <fmt/format.h>

#include "engine/scene/debug_form.hpp"
#include "foundation/texture/texture.hpp"

namespace quarn {

Uuid Decal::type_uuid() {
    // Parsed once, on the first call; later calls return copies of the same id.
    static const Uuid id = Uuid::from_literal("c4d24e48-edd1-4fb2-ad82-4b3d3ea985d8");
    return id;
}

NodeConstructor Decal::constructor() {
    return NodeConstructor{
        .variants = {{"Decal",
                      [] {
                          Decal decal;
                          // The named variant sets its base through the builder, while
                          // default_node below hands out a bare Decal().
                          decal.base = BaseBuilder().with_name("Decal").build_base();
                          return Node::make(std::move(decal));
                      }}},
        .default_node = [] { return Node::make(Decal()); },
        .group = "",
        .assembly_name = "quarn-impl",
    };
}

void Decal::describe(Describer& d) {
    d.type(TYPE_NAME,
           meta::Doc{" Decal is an image that gets projected to a geometry of a scene. Keep the number and size of "
                     "decals reasonable and remove the ones that are no longer needed."},
           meta::Assembly{"quarn-impl"});
    d.field("base", base, meta::Key{"Base"});
    d.field("diffuse_texture", diffuse_texture);
    d.field("normal_texture", normal_texture);
    d.field("color", color);
    d.field("layer", layer, meta::Min{0.0});
}

// The flag is ignored, so both modes give the same text. Each inheritable value is dereferenced to
// print what it holds.
std::string Decal::debug_text(bool) const {
    return fmt::format("Decal {{ base: {}, diffuse_texture: {}, normal_texture: {}, color: {}, layer: {} }}",
                       base.debug_text(), debug_form::optional_resource(*diffuse_texture),
                       debug_form::optional_resource(*normal_texture), debug_form::color(*color), *layer);
}

}  // namespace quarn
