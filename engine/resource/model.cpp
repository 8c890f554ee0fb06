#include "engine/resource/model.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/reflect/walk.hpp"

namespace quarn {

namespace {

constexpr std::string_view LOG_MODEL = "quarn::resource::model";

using Handles = std::vector<PoolHandle<Node>>;

// The tree links of a node. They are the graph's, not the node's data: a
// copy starts without them, and handle remapping leaves them alone.
struct TreeLinks {
    PoolHandle<Node> parent;
    Handles children;
    PoolHandle<Node> original;
};

TreeLinks tree_links(const Base& base) {
    return {base.parent(), base.children(), base.original_handle_in_resource()};
}

// Finds the tree link fields of a Base through its field description (they
// are hidden from plain reflection).
class TreeLinkFields final : public Describer {
public:
    explicit TreeLinkFields(Base& base) {
        base.describe(*this);
        if (!parent || !children)
            invariant_failed("Base describes its tree links as \"parent\" and \"children\", got {} and {}",
                             parent != nullptr, children != nullptr);
    }
    PoolHandle<Node>* parent = nullptr;
    Handles* children = nullptr;

protected:
    void on_field(const FieldMeta& meta, const FieldRef& ref) override {
        if (meta.name == "parent" && *ref.ops->type == typeid(PoolHandle<Node>))
            parent = static_cast<PoolHandle<Node>*>(ref.ptr);
        else if (meta.name == "children" && *ref.ops->type == typeid(Handles))
            children = static_cast<Handles*>(ref.ptr);
    }
};

void set_tree_links(Base& base, TreeLinks links) {
    TreeLinkFields fields(base);
    *fields.parent = links.parent;
    *fields.children = std::move(links.children);
    base.set_original_handle_in_resource(links.original);
}

// A clone of the node outside any tree, about to join `graph`. Its reports
// go to that graph from now on (dropped there until the clone has its
// handle): the source graph of a model is never updated, so reports sent
// there would pile up.
Node detached_clone(const Node& node, const Graph& graph) {
    Node clone = node.clone();
    clone.base_mut().on_connected_to_graph(PoolHandle<Node>::none(), graph.message_sender(),
                                           graph.script_message_sender());
    set_tree_links(clone.base_mut(), {PoolHandle<Node>::none(), {}, node.base().original_handle_in_resource()});
    return clone;
}

}  // namespace

std::string_view to_string(NodeMappingMode mode) { return mode == NodeMappingMode::UseNames ? "UseNames" : "UseHandles"; }

Uuid Model::static_type_uuid() {
    static const Uuid id = Uuid::from_literal("44cd768f-b4ca-4804-a98c-0adf85577ada");
    return id;
}

Model::Model(const Model& other) : mapping_(other.mapping_), scene_(other.scene_.clone_one_to_one().first) {}

std::string Model::debug_text() const {
    return fmt::format("Model {{ mapping: {}, scene: {} }}", to_string(mapping_), scene_.debug_text());
}

void Model::describe_fields(Describer& d) {
    d.type("quarn_impl::resource::model::Model");
    d.field("mapping", mapping_);
    d.field("scene", scene_, meta::Transient{});
}

VisitResult Model::visit(std::string_view name, FieldVisitor& v) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    return {};
}

std::expected<void, std::string> Model::save(const std::filesystem::path& path) {
    FieldVisitor visitor;
    if (auto written = scene_.visit(visitor); !written) return std::unexpected(written.error().message());
    if (auto stored = visitor.save_text_to_file(path); !stored) return std::unexpected(stored.error().message());
    return {};
}

PoolHandle<Node> copy_node_raw(const Graph& source, PoolHandle<Node> node, Graph& destination, NodeHandleMap& map,
                               const ModelResource& model) {
    struct Pending {
        PoolHandle<Node> source;
        PoolHandle<Node> parent_copy;
    };
    // Explicit stack: a deep chain of nodes must not exhaust the call stack.
    std::vector<Pending> stack{{node, PoolHandle<Node>::none()}};
    PoolHandle<Node> root_copy;
    while (!stack.empty()) {
        const Pending at = stack.back();
        stack.pop_back();
        const Node& original = source[at.source];
        const PoolHandle<Node> copy = destination.add_node(detached_clone(original, destination));
        map.insert_or_assign(at.source, copy);
        if (at.parent_copy.is_some()) destination.link_nodes(copy, at.parent_copy);
        else root_copy = copy;
        destination[copy].set_inheritance_data(at.source, model);

        const Handles& children = original.base().children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            (void)source[*it];
            stack.push_back({*it, copy});
        }
    }
    return root_copy;
}

std::expected<PoolHandle<Node>, std::string> instantiate(const ModelResource& model, Scene& destination) {
    if (!model || !model.is_ok()) {
        const std::string summary = model ? model.summary() : std::string("no resource");
        log::error(LOG_MODEL, "Instantiating a model from a resource that is not loaded: {}", summary);
        std::string text = "the model resource is not loaded: " + summary;
        if (model) {
            if (auto error = model.load_error()) text += ": " + error->text();
        }
        return std::unexpected(std::move(text));
    }

    // Named before the data lock is taken: the summary locks the resource too.
    const std::string model_name = model.summary();
    auto data = model.data();
    if (!data) return std::unexpected("the model resource holds no model: " + model_name);
    const Graph& source = data->scene().graph;
    Graph& graph = destination.graph;

    NodeHandleMap map;
    const PoolHandle<Node> root = copy_node_raw(source, source.root(), graph, map, model);

    // Handles that named nodes of the model now name their copies; the tree
    // links and the links to the originals stay as they are.
    for (const auto& [original, copy] : map) {
        Node& node = graph[copy];
        TreeLinks links = tree_links(node.base());
        remap_handles<Node>(*node, [&](PoolHandle<Node>& h) {
            if (auto it = map.find(h); it != map.end()) {
                h = it->second;
            } else if (h.is_some() && h != links.parent &&
                       std::find(links.children.begin(), links.children.end(), h) == links.children.end()) {
                // Copied unchanged it would name whatever node sits at that
                // slot of the destination.
                log::warn(LOG_MODEL, "instance of {}: handle {} points outside the model, set to none",
                          model_name, to_string(h));
                h = PoolHandle<Node>::none();
            }
        });
        set_tree_links(node.base_mut(), std::move(links));
    }

    graph.update_global_transform_recursively(root);
    graph.update_enabled_flag_recursively(root);
    graph.update_visibility_recursively(root);
    graph[root].base_mut().set_resource_instance_root(true);
    return root;
}

PoolHandle<Node> instantiate_or_stop(const ModelResource& model, Scene& destination) {
    auto root = instantiate(model, destination);
    if (!root) {
        const std::string path = model ? model.kind().path().string() : std::string();
        fatal_content(fmt::format("Unable to instantiate model {}: {}", path.empty() ? "(no file)" : path, root.error()));
    }
    return *root;
}

}  // namespace quarn
