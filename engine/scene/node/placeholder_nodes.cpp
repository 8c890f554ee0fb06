/*
 * Describes 25 node types in one table and builds a NodeConstructor for any row of it. A row
 * number selects the metadata in ROWS and, through a parallel table of function pointers, the
 * PlaceholderNode instantiation for that row. The row is a template argument of the node type, so
 * the factories are generated at compile time and picked by index at run time. placeholder_info
 * makes the range check on which the other lookups rely.
 */
#include "engine/scene/node/placeholder_nodes.hpp"

#include <array>
#include <utility>

#include "foundation/log/fatal.hpp"

namespace quarn {

namespace {

// An entry's position is its row number, so inserting or moving one renumbers the entries after
// it. A row may list fewer names than the variants array holds; the remaining ones are empty and
// mark the end of the list.
constexpr std::array<PlaceholderInfo, 25> ROWS{{
    {"2b1659ea-a116-4224-bcd4-7931e3ae3b40", "quarn_impl::scene::dim2::collider::Collider", "Physics 2D", {"Collider"}},
    {"b8d66eda-b69f-4c57-80ba-d76665573565", "quarn_impl::scene::dim2::joint::Joint", "Physics 2D",
     {"Ball Joint 2D", "Prismatic Joint 2D", "Fixed Joint 2D"}},
    {"bb57b5e0-367a-4490-bf30-7f547407d5b5", "quarn_impl::scene::dim2::rectangle::Rectangle", "2D",
     {"Rectangle (2D Sprite)"}},
    {"0b242335-75a4-4c65-9685-3e82a8979047", "quarn_impl::scene::dim2::rigidbody::RigidBody", "Physics 2D",
     {"Rigid Body"}},
    {"8b8248e1-1cdf-42a3-9abe-0691de82c519", "quarn_impl::scene::light::directional::DirectionalLight", "Light",
     {"Directional Light"}},
    {"c81dcc31-7cb9-465f-abd9-b385ac6f4d37", "quarn_impl::scene::light::point::PointLight", "Light", {"Point Light"}},
    {"9856a3c1-ced7-47ec-b682-4dc4dea89d8f", "quarn_impl::scene::light::spot::SpotLight", "Light", {"Spot Light"}},
    {"caaf9d7b-bd74-48ce-b7cc-57e9dc65c2e6", "quarn_impl::scene::mesh::Mesh", "Mesh",
     {"Empty", "Cube", "Cone", "Cylinder", "Sphere", "Quad"}},
    {"8b210eff-97a4-494f-ba7a-a581d3f4a442", "quarn_impl::scene::particle_system::ParticleSystem", "",
     {"Particle System"}},
    {"28621735-8cd1-4fad-8faf-ecd24bf8aa99", "quarn_impl::scene::sound::Sound", "Sound", {"Sound Source"}},
    {"2c7dabc1-5666-4256-b020-01532701e4c6", "quarn_impl::scene::sound::listener::Listener", "Sound", {"Listener"}},
    {"198d3aca-433c-4ce1-bb25-3190699b757f", "quarn_impl::scene::camera::Camera", "", {"Camera"}},
    {"bfaa2e82-9c19-4b99-983b-3bc115744a1d", "quarn_impl::scene::collider::Collider", "Physics", {"Collider"}},
    {"c4d24e48-edd1-4fb2-ad82-4b3d3ea985d8", "quarn_impl::scene::decal::Decal", "", {"Decal"}},
    {"439d48f5-e3a3-4255-aa08-353c1ca42e3b", "quarn_impl::scene::joint::Joint", "Physics",
     {"Revolute Joint", "Ball Joint", "Prismatic Joint", "Fixed Joint"}},
    {"dd2ecb96-b1f4-4ee0-943b-2a4d1844e3bb", "quarn_impl::scene::pivot::Pivot", "", {"Pivot"}},
    {"4be15a7c-3566-49c4-bba8-2f4ccc57ffed", "quarn_impl::scene::rigidbody::RigidBody", "Physics", {"Rigid Body"}},
    {"60fd7e34-46c1-4ae9-8803-1f5f4c341518", "quarn_impl::scene::sprite::Sprite", "", {"Sprite (3D)"}},
    {"4b0a7927-bcd8-41a3-949a-dd10fba8e16a", "quarn_impl::scene::terrain::Terrain", "", {"Terrain"}},
    {"44d1c94e-354f-4f9a-b918-9d31c28aa16a", "quarn_impl::scene::animation::AnimationPlayer", "Animation",
     {"Animation Player"}},
    {"4b08c753-2a10-41e3-8fb2-4fd0517e86bc", "quarn_impl::scene::animation::absm::AnimationBlendingStateMachine",
     "Animation", {"Animation Blending State Machine"}},
    {"d0ce963c-b50a-4707-bd21-af6dc0d1c668", "quarn_impl::scene::navmesh::NavigationalMesh", "", {"Navmesh"}},
    {"f4441683-dcef-472d-9d7d-4adca4579107", "quarn_impl::scene::ragdoll::Ragdoll", "Physics", {"Ragdoll"}},
    {"aa9a3385-a4af-4faf-a69a-8d3af1a3aa67", "quarn_impl::scene::tilemap::TileMap", "2D", {"Tile Map"}},
    {"7e0c138f-e371-4045-bd2c-ff5b165c7ee6", "quarn_impl::scene::probe::ReflectionProbe", "Light",
     {"Reflection Probe"}},
}};

template <std::size_t Row>
Node make_placeholder() {
    return Node::make(PlaceholderNode<Row>());
}

// Expands to {&make_placeholder<0>, &make_placeholder<1>, ...}, so entry n builds the node type
// that ROWS[n] describes.
template <std::size_t... Rows>
constexpr std::array<Node (*)(), sizeof...(Rows)> make_factories(std::index_sequence<Rows...>) {
    return {&make_placeholder<Rows>...};
}

// The count has to match the size of ROWS: with a smaller one, a row could pass the check in
// placeholder_info and still have no factory.
constexpr auto FACTORIES = make_factories(std::make_index_sequence<25>{});

}  // namespace

const PlaceholderInfo& placeholder_info(std::size_t row) {
    if (row >= ROWS.size()) invariant_failed("placeholder_info: a registry row is below 25, got {}", row);
    return ROWS[row];
}

Uuid placeholder_node_uuid(std::size_t row) { return Uuid::from_literal(placeholder_info(row).uuid); }

NodeConstructor placeholder_node_constructor(std::size_t row) {
    const PlaceholderInfo& info = placeholder_info(row);
    // Indexed without a check of its own, because the placeholder_info call above has already
    // stopped on a row of 25 or more.
    Node (*factory)() = FACTORIES[row];
    NodeConstructor c;
    c.group = std::string(info.group);
    c.default_node = factory;
    for (std::string_view name : info.variants) {
        // Row 7 lists six names and gets six variants, while row 1 ends after three.
        if (name.empty()) break;
        // The builder outlives this call, so it captures the function pointer and its own copy of
        // the name by value. Only variants rename the node; default_node returns it just as the
        // factory made it.
        c.variants.push_back({std::string(name), [factory, name = std::string(name)] {
                                  Node node = factory();
                                  node.base_mut().set_name(name);
                                  return node;
                              }});
    }
    return c;
}

}  // namespace quarn
