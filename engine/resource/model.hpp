#pragma once
// A model is a prefab: a whole scene read from a model file and shared as a
// resource. The game instantiates it into its own scenes; every copied node
// keeps a link to the model and to the node it was copied from.
#include <expected>
#include <string>

#include "engine/scene/scene.hpp"
#include "foundation/resource/resource_data.hpp"
#include "foundation/resource/resource_handle.hpp"
#include "foundation/util/fx_hash.hpp"

namespace quarn {

// How instances are matched to the model's nodes when a scene is resolved.
enum class NodeMappingMode : std::uint32_t { UseNames, UseHandles };
std::string_view to_string(NodeMappingMode mode);

template <>
struct EnumInfo<NodeMappingMode> {
    static constexpr std::string_view name = "NodeMappingMode";
    static constexpr std::uint32_t count = 2;
};

class Model final : public ResourceData {
public:
    static Uuid static_type_uuid();

    // An empty scene (no root), matched by handles.
    Model() = default;
    Model(NodeMappingMode mapping, Scene scene) : mapping_(mapping), scene_(std::move(scene)) {}
    // Copies the scene one to one: every node keeps its handle.
    Model(const Model& other);
    Model& operator=(const Model&) = delete;
    Model(Model&&) noexcept = default;
    Model& operator=(Model&&) noexcept = default;

    NodeMappingMode mapping() const { return mapping_; }
    const Scene& scene() const { return scene_; }
    Scene& scene_mut() { return scene_; }

    // Model { mapping: UseNames, scene: ... }
    std::string debug_text() const;

    // ResourceData
    Uuid type_uuid() const override { return static_type_uuid(); }
    std::unique_ptr<ResourceData> clone_box() const override { return std::make_unique<Model>(*this); }
    void describe_fields(Describer& d) override;
    // An empty region: a model is stored as its scene alone.
    VisitResult visit(std::string_view name, FieldVisitor& v) override;
    // Writes the scene as a native scene file, in the field tree's text
    // form. The mapping is not stored: a model read back from the file is
    // matched by handles.
    std::expected<void, std::string> save(const std::filesystem::path& path) override;

private:
    NodeMappingMode mapping_ = NodeMappingMode::UseHandles;
    Scene scene_;
};

using ModelResource = ResourceHandle<Model>;
using NodeHandleMap = FxHashMap<PoolHandle<Node>, PoolHandle<Node>>;

// Copies the subtree under `node` of `source` into `destination` at the
// destination pool's next free handles, depth first, a node before its
// children; each copy is linked to `model` and to its original. Fills `map`
// with source-to-copy pairs and gives the copy of `node`. A handle naming no
// live node stops the program.
PoolHandle<Node> copy_node_raw(const Graph& source, PoolHandle<Node> node, Graph& destination, NodeHandleMap& map,
                               const ModelResource& model);

// Copies the model's scene into `destination` and gives the copy of its
// root, the only copy marked as an instance root. Handles inside the copies
// that named nodes of the model name their copies afterwards. A model that
// is not loaded (still loading or failed) is logged and gives an error text
// naming the resource.
std::expected<PoolHandle<Node>, std::string> instantiate(const ModelResource& model, Scene& destination);

// instantiate, with a failure as a content error: stops the program with
// "FATAL: " and the text, which names the model's file.
PoolHandle<Node> instantiate_or_stop(const ModelResource& model, Scene& destination);

}  // namespace quarn
