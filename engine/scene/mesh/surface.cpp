/*
 * Creates, copies and builds surfaces, with the ownership of the material as the main concern.
 * Default surfaces get fresh embedded resources, while copies share data and material unless
 * `unique_material` asks for a material of their own. Copy assignment and the builder go through
 * the constructors, so the same rules hold there.
 */
#include "engine/scene/mesh/surface.hpp"

#include "engine/core/built_in_resources.hpp"
#include "foundation/shader/shader.hpp"

namespace quarn {

namespace {

SurfaceResource unit_cube() {
    const SurfaceResource cube = built_ins::surface_built_in(built_ins::BuiltInSurface::Cube).resource.typed<SurfaceData>();
    auto data = cube.data();
    // A copy of the buffers, not of the surface: the new one has its own
    // GPU cache slot.
    return SurfaceResource::new_embedded(SurfaceData(data->vertex_buffer(), data->geometry_buffer()));
}

ShaderResource standard_shader_resource() {
    return built_ins::standard_shader().resource.typed<ShaderAsset>();
}

}  // namespace

MaterialResource standard_material_copy() {
    return MaterialResource::new_embedded(MaterialAsset(standard_shader_resource()));
}

MaterialResource placeholder_material() {
    MaterialAsset material(standard_shader_resource());
    (void)material.bind_texture("diffuseTexture",
                          built_ins::placeholder_texture_built_in().resource.typed<TextureAsset>());
    return MaterialResource::new_embedded(std::move(material));
}

Surface::Surface() {
    // Set silently, so the defaults do not count as modified values.
    data.set_silent(unit_cube());
    material.set_silent(standard_material_copy());
}

Surface::Surface(const Surface& o)
    : data(o.data),
      material(o.material),
      bones(o.bones),
      unique_material(o.unique_material),
      vertex_weights(o.vertex_weights) {
    // The members are copied first, so the flag tested is already this surface's own. The deep
    // copy then replaces the shared handle.
    if (*unique_material) material.set(deep_copy_material(*o.material));
}

Surface& Surface::operator=(const Surface& o) {
    // The temporary applies the copy constructor's material rule and is then moved in.
    // Self-assignment is left out, as it would needlessly swap a unique material for another copy.
    if (this != &o) *this = Surface(o);
    return *this;
}

// `vertex_weights` is not listed, since it is working data of the importers.
void Surface::describe(Describer& d) {
    d.type("quarn_impl::scene::mesh::surface::Surface");
    d.field("data", data, meta::Display{"Data"});
    d.field("material", material, meta::Display{"Material"});
    d.field("bones", bones, meta::Display{"Bones"});
    d.field("unique_material", unique_material, meta::Display{"Unique Material"});
}

Surface SurfaceBuilder::build() && {
    MaterialResource material = material_ ? std::move(*material_) : standard_material_copy();
    Surface surface(std::move(data_), std::move(material));
    surface.bones.set(std::move(bones_));
    surface.unique_material.set(unique_material_);
    return surface;
}

}  // namespace quarn
