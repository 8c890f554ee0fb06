/*
 * Keeps node constructors in a vector in registration order, beside a hash index from type UUID to
 * vector position, with one lock over both. A lookup goes from UUID to position to entry and hands
 * out a copy, so callers work on their own constructor once the lock is released. Adding and
 * removing change both containers under a single hold of the lock, because the index is only right
 * while it matches the vector. The function at the end fills a registry with the engine's node
 * types in row order.
 */
#include "engine/scene/node_constructor.hpp"

#include "engine/scene/animation/animation_player.hpp"
#include "engine/scene/animation/blending_state_machine.hpp"
#include "engine/scene/camera.hpp"
#include "engine/scene/decal.hpp"
#include "engine/scene/light/directional_light.hpp"
#include "engine/scene/light/point_light.hpp"
#include "engine/scene/light/spot_light.hpp"
#include "engine/scene/dim2/collider.hpp"
#include "engine/scene/dim2/joint.hpp"
#include "engine/scene/dim2/rectangle.hpp"
#include "engine/scene/dim2/rigid_body.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/particle_system/particle_system.hpp"
#include "engine/scene/navmesh/navmesh.hpp"
#include "engine/scene/physics/collider.hpp"
#include "engine/scene/physics/joint.hpp"
#include "engine/scene/physics/ragdoll.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/probe.hpp"
#include "engine/scene/sound/listener.hpp"
#include "engine/scene/sound/sound.hpp"
#include "engine/scene/sprite.hpp"
#include "engine/scene/terrain/terrain.hpp"
#include "engine/scene/tilemap/tile_map.hpp"
#include "foundation/log/fatal.hpp"

namespace quarn {

// The table lives on the heap, so the lock and the data keep their address when the registry is
// moved. A moved-from registry has no table, and its methods must not be called.
NodeConstructorRegistry::NodeConstructorRegistry() : table_(std::make_unique<TimedMutex<Table>>()) {}

void NodeConstructorRegistry::add(const Uuid& type_uuid, NodeConstructor constructor) {
    auto table = table_->lock();
    // Checked before either container changes and under the same lock as the insertion, so two
    // threads cannot both find the UUID absent.
    if (table->index.contains(type_uuid))
        invariant_failed("NodeConstructorRegistry::add: a node type UUID is registered once, got {} twice",
                         type_uuid.to_string());
    // The size before the append is the position the new entry is about to take: with 3 entries
    // stored, the index gets 3. Appending first would make it point one past the entry.
    table->index.emplace(type_uuid, table->entries.size());
    table->entries.emplace_back(type_uuid, std::move(constructor));
}

std::optional<NodeConstructor> NodeConstructorRegistry::try_get(const Uuid& type_uuid) const {
    auto table = table_->lock();
    auto it = table->index.find(type_uuid);
    if (it == table->index.end()) return std::nullopt;
    // Copies the constructor while the lock is held; a reference could dangle as soon as another
    // thread adds or removes an entry.
    return table->entries[it->second].second;
}

std::optional<Node> NodeConstructorRegistry::try_create_default(const Uuid& type_uuid) const {
    // The lock is held only inside try_get, so default_node runs without it, and a slow
    // constructor or one that uses the registry does not block on this call.
    std::optional<NodeConstructor> constructor = try_get(type_uuid);
    if (!constructor) return std::nullopt;
    return constructor->default_node();
}

std::vector<std::pair<Uuid, NodeConstructor>> NodeConstructorRegistry::entries() const {
    // The temporary guard lives until the end of the full return expression, so the vector is
    // copied under the lock.
    return table_->lock()->entries;
}

std::size_t NodeConstructorRegistry::size() const { return table_->lock()->entries.size(); }

std::optional<std::string> NodeConstructorRegistry::assembly_of(const Uuid& type_uuid) const {
    auto table = table_->lock();
    auto it = table->index.find(type_uuid);
    if (it == table->index.end()) return std::nullopt;
    return table->entries[it->second].second.assembly_name;
}

std::optional<NodeConstructor> NodeConstructorRegistry::remove(const Uuid& type_uuid) {
    auto table = table_->lock();
    auto it = table->index.find(type_uuid);
    if (it == table->index.end()) return std::nullopt;
    // Saved by value because erasing from the index below invalidates the iterator.
    const std::size_t at = it->second;
    // Moved out before the erase, which destroys the element or overwrites it with its successor.
    NodeConstructor removed = std::move(table->entries[at].second);
    table->entries.erase(table->entries.begin() + std::ptrdiff_t(at));
    table->index.erase(it);
    // The erase shifted every later entry down by one, so their positions must follow. Removing
    // position 1 of 4 turns 2 and 3 into 1 and 2 and leaves 0 alone. This makes a removal linear
    // in the size of the registry.
    for (auto& [uuid, index] : table->index)
        if (index > at) --index;
    return removed;
}

namespace {
// Each value is a place in the registration order, and together the constants cover 0 to 24 once
// each. They are not listed in numeric order, so check the whole block before giving a type
// another row.
constexpr std::size_t PIVOT_ROW = 15;
constexpr std::size_t MESH_ROW = 7;
constexpr std::size_t SOUND_ROW = 9;
constexpr std::size_t LISTENER_ROW = 10;
constexpr std::size_t ANIMATION_PLAYER_ROW = 19;
constexpr std::size_t ANIMATION_BLENDING_STATE_MACHINE_ROW = 20;
constexpr std::size_t COLLIDER_ROW = 12;
constexpr std::size_t JOINT_ROW = 14;
constexpr std::size_t RIGID_BODY_ROW = 16;
constexpr std::size_t RAGDOLL_ROW = 22;
constexpr std::size_t TILE_MAP_ROW = 23;
constexpr std::size_t DIRECTIONAL_LIGHT_ROW = 4;
constexpr std::size_t POINT_LIGHT_ROW = 5;
constexpr std::size_t SPOT_LIGHT_ROW = 6;
constexpr std::size_t CAMERA_ROW = 11;
constexpr std::size_t DECAL_ROW = 13;
constexpr std::size_t REFLECTION_PROBE_ROW = 24;
constexpr std::size_t COLLIDER_2D_ROW = 0;
constexpr std::size_t JOINT_2D_ROW = 1;
constexpr std::size_t RIGID_BODY_2D_ROW = 3;
constexpr std::size_t RECTANGLE_ROW = 2;
constexpr std::size_t PARTICLE_SYSTEM_ROW = 8;
constexpr std::size_t SPRITE_ROW = 17;
constexpr std::size_t TERRAIN_ROW = 18;
constexpr std::size_t NAVMESH_ROW = 21;
}  // namespace

NodeConstructorRegistry new_node_constructor_container() {
    NodeConstructorRegistry registry;
    // The row number sets the order, not the position of a branch in the chain: row 0 registers
    // dim2::Collider first and row 24 registers ReflectionProbe last. A new type needs a constant,
    // a branch and a higher bound here; a row without a branch stops the program.
    for (std::size_t row = 0; row < 25; ++row) {
        if (row == PIVOT_ROW) registry.add<Pivot>();
        else if (row == ANIMATION_PLAYER_ROW) registry.add<AnimationPlayer>();
        else if (row == ANIMATION_BLENDING_STATE_MACHINE_ROW) registry.add<AnimationBlendingStateMachine>();
        else if (row == MESH_ROW) registry.add<Mesh>();
        else if (row == COLLIDER_ROW) registry.add<Collider>();
        else if (row == RIGID_BODY_ROW) registry.add<RigidBody>();
        else if (row == JOINT_ROW) registry.add<Joint>();
        else if (row == RAGDOLL_ROW) registry.add<Ragdoll>();
        else if (row == TILE_MAP_ROW) registry.add<TileMap>();
        else if (row == DIRECTIONAL_LIGHT_ROW) registry.add<DirectionalLight>();
        else if (row == POINT_LIGHT_ROW) registry.add<PointLight>();
        else if (row == SPOT_LIGHT_ROW) registry.add<SpotLight>();
        else if (row == CAMERA_ROW) registry.add<Camera>();
        else if (row == DECAL_ROW) registry.add<Decal>();
        else if (row == REFLECTION_PROBE_ROW) registry.add<ReflectionProbe>();
        else if (row == COLLIDER_2D_ROW) registry.add<dim2::Collider>();
        else if (row == JOINT_2D_ROW) registry.add<dim2::Joint>();
        else if (row == RIGID_BODY_2D_ROW) registry.add<dim2::RigidBody>();
        else if (row == RECTANGLE_ROW) registry.add<dim2::Rectangle>();
        else if (row == PARTICLE_SYSTEM_ROW) registry.add<ParticleSystem>();
        else if (row == SPRITE_ROW) registry.add<Sprite>();
        else if (row == TERRAIN_ROW) registry.add<Terrain>();
        else if (row == NAVMESH_ROW) registry.add<NavigationalMesh>();
        else if (row == SOUND_ROW) registry.add<sound::Sound>();
        else if (row == LISTENER_ROW) registry.add<sound::Listener>();
        else invariant_failed("new_node_constructor_container: every row below 25 has a node type, row {} has none", row);
    }
    return registry;
}

}  // namespace quarn
