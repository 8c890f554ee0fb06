#pragma once
// What a plugin reload takes out of a scene before the plugin's old code
// goes: nodes of the plugin's types (whole, their pool slots kept reserved)
// and scripts of its types on other nodes, kept as bytes in the binary field
// tree, and written back under the same handles once the new code is
// registered.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scene/scene.hpp"
#include "foundation/visit/field_visitor.hpp"

namespace quarn {

class ResourceHub;
struct SerializationContext;
struct WidgetConstructorRegistry;
class DynTypeConstructorRegistry;

struct ScriptState {
    std::vector<std::uint8_t> data;
    std::size_t index = 0;
};

struct NodeState {
    PoolHandle<Node> handle;
    // Empty when only scripts were taken.
    std::vector<std::uint8_t> node_data;
    std::vector<ScriptState> scripts;
    // The held pool slot of a node taken whole.
    std::optional<std::uint32_t> reservation;
    // Where the node sat, so that it comes back there.
    PoolHandle<Node> parent;
    std::size_t child_position = 0;
};

// The four shared objects readers of nodes, scripts, resources and user
// data find in a reading visitor's environment.
struct ReadingEnvironment {
    std::shared_ptr<SerializationContext> serialization_context;
    std::shared_ptr<ResourceHub> resource_manager;
    std::shared_ptr<WidgetConstructorRegistry> widget_constructors;
    std::shared_ptr<DynTypeConstructorRegistry> dyn_type_constructors;
};

struct SceneState {
    // The no-object handle for a prefab's scene.
    PoolHandle<Scene> scene;
    std::vector<NodeState> nodes;
    std::vector<std::uint8_t> user_data;

    // Takes the plugin's content out of the scene into `state`. On an error
    // the node or script that could not be written is back in place and
    // `state` holds what was taken before, to be restored by the caller.
    static std::expected<void, std::string> capture_from_plugin(SceneState& state, PoolHandle<Scene> handle,
                                                                Scene& scene, const SerializationContext& context,
                                                                std::string_view assembly_name);

    // Puts every node and script back. A state that cannot be read is
    // skipped (its held slot freed) and the others still go back; the first
    // error is answered. The state is used up either way.
    std::expected<void, std::string> restore_into_scene(Scene& scene, const ReadingEnvironment& environment);

    bool is_empty() const { return nodes.empty(); }
};

std::expected<FieldVisitor, FieldVisitError> make_reading_visitor(std::span<const std::uint8_t> bytes,
                                                                  const ReadingEnvironment& environment);

// Replaces the scene's user data by the one read from the bytes; on an error
// the scene's user data stays as it was.
std::expected<void, std::string> deserialize_user_data(Scene& scene, std::span<const std::uint8_t> bytes,
                                                       const ReadingEnvironment& environment);

}  // namespace quarn
