// The scene file: the whole scene with its graph, every node and every
// node's common data in the field tree, and the checks that keep a damaged
// file from building a broken graph.
#include <fmt/format.h>

#include "engine/scene/scene_visit.hpp"

#include "engine/core/serialization_context.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/texture/texture.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {

namespace {

using Handle = PoolHandle<Node>;

VisitResult malformed(std::string text) {
    return std::unexpected(FieldVisitError(FieldVisitErrorKind::Malformed, std::move(text)));
}

// A missing context ends in stop with the caller's text, not in a VisitResult: the host has to put
// one in the visitor's environment before it reads, and no content of a file can make up for it.
SerializationContext& serialization_context(FieldVisitor& v, std::string_view missing_text) {
    auto* context = v.environment<SerializationContext>();
    if (!context) stop(std::string(missing_text));
    return *context;
}

// A pool slot: region {"IsSome"; when 1, "Data" {"TypeUuid", "NodeData"}}.
VisitResult visit_node_slot_in(FieldVisitor& v, std::string_view name, std::optional<Node>& slot) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    std::uint8_t is_some = slot ? 1 : 0;
    QUARN_VISIT_TRY(v.value("IsSome", is_some));
    if (!v.is_reading()) {
        // An empty slot is written as IsSome 0 alone, without a Data region; the read side returns
        // at 0 before it looks for one.
        if (!slot) return {};
        auto data = v.enter_region("Data");
        if (!data) return std::unexpected(std::move(data).error());
        Uuid type_uuid = (*slot)->id();
        QUARN_VISIT_TRY(v.value("TypeUuid", type_uuid));
        return (*slot)->visit("NodeData", v);
    }
    if (is_some == 0) {
        slot.reset();
        return {};
    }
    if (is_some != 1) return malformed(fmt::format("`IsSome` must be 0 or 1, got {}", is_some));
    auto data = v.enter_region("Data");
    if (!data) return std::unexpected(std::move(data).error());
    Uuid type_uuid;
    QUARN_VISIT_TRY(v.value("TypeUuid", type_uuid));
    SerializationContext& context =
        serialization_context(v, "Visitor environment must contain serialization context!");
    // The type's constructor gives a default node, and its visit then fills in the stored fields.
    // It stays in a local until that has succeeded, so a failed read leaves the slot as it was.
    std::optional<Node> node = context.node_constructors.try_create_default(type_uuid);
    if (!node) return std::unexpected(FieldVisitError::custom("Unknown node type uuid " + type_uuid.to_string() + "!"));
    if (auto read = (*node)->visit("NodeData", v); !read) {
        // The node's own data may be sound: say which node could not be read.
        if (read.error().is_environment_missing())
            return std::unexpected(read.error().prefixed(
                fmt::format("Node \"{}\" ({}): ", (*node)->base().name().view(), name)));
        return read;
    }
    slot = std::move(node);
    return {};
}

// Root, parents and children must name live nodes and make one tree: a
// file cannot hand the graph a loop or a dangling link.
VisitResult check_tree(const ObjectPool<Node>& pool, Handle root) {
    // Counts live nodes, not slots: the walk at the end must reach exactly this many. With none
    // alive, only a root handle of none is accepted.
    const std::uint32_t alive = pool.alive_count();
    if (alive == 0) {
        if (root.is_some()) return malformed(fmt::format("The root {} of an empty graph names no node", to_string(root)));
        return {};
    }
    const Node* root_node = pool.try_borrow(root);
    if (!root_node) return malformed(fmt::format("The root {} names no node", to_string(root)));
    if (root_node->base().parent().is_some()) return malformed(fmt::format("The root {} has a parent", to_string(root)));

    // First the links one by one: every node but the root needs a live parent that lists it, and
    // every listed child must name this node as its parent. The root was shown above to have no
    // parent, so it cannot pass as anyone's child.
    for (const auto& [h, node] : pool.pairs()) {
        const Base& base = node.base();
        if (h != root) {
            const Node* parent = pool.try_borrow(base.parent());
            if (!parent)
                return malformed(fmt::format("The parent {} of node {} names no node", to_string(base.parent()), to_string(h)));
            const auto& siblings = parent->base().children();
            // Exactly once, since a child listed twice would be walked twice below and counted as
            // two nodes.
            if (std::count(siblings.begin(), siblings.end(), h) != 1)
                return malformed(fmt::format("Node {} is not listed once among its parent's children", to_string(h)));
        }
        for (Handle child : base.children()) {
            const Node* c = pool.try_borrow(child);
            if (!c) return malformed(fmt::format("The child {} of node {} names no node", to_string(child), to_string(h)));
            if (c->base().parent() != h)
                return malformed(fmt::format("The child {} of node {} has another parent", to_string(child), to_string(h)));
        }
    }
    // Links agree both ways; the tree holds every node exactly when no node
    // sits on a loop or off the root's tree.
    std::vector<Handle> stack{root};
    // Pairwise agreement is not enough. Take a root without children and two nodes A and B that
    // are each other's parent and only child: each link checks out, yet the walk from the root
    // reaches 1 of 3 live nodes, and the file is refused.
    std::uint32_t reached = 0;
    while (!stack.empty()) {
        const Handle h = stack.back();
        stack.pop_back();
        if (++reached > alive) break;
        const auto& children = pool.borrow(h).base().children();
        stack.insert(stack.end(), children.begin(), children.end());
    }
    if (reached != alive) return malformed("The nodes of the graph do not form one tree under its root");
    return {};
}

VisitResult visit_pool(FieldVisitor& v, ObjectPool<Node>& pool) {
    return visit_detail::visit_pool_with(
        v, "Pool", pool,
        [](FieldVisitor& v, std::string_view name, std::optional<Node>& slot) { return visit_node_slot_in(v, name, slot); },
        [](auto error) { return malformed(std::move(error)); });
}

// The whole sound state goes into the file except the sources (the
// context skips them: sound nodes make theirs again). A file without it
// keeps the new scene's context. A stored state that cannot be read is
// read into a fresh context so that nothing half-read reaches the mixer:
// the scene keeps its default sound settings and still loads.
VisitResult visit_sound_context(FieldVisitor& v, sound::SoundContext& context) {
    if (!v.is_reading()) {
        auto region = v.enter_region("Native");
        if (!region) return std::unexpected(std::move(region).error());
        return context.native_mut().visit("State", v);
    }
    if (!v.has_region("Native")) return {};
    sound::SoundContext read;
    // The lambda ends the region's scope on success and failure alike, so the visitor is out of
    // Native before the result is looked at.
    const VisitResult result = [&]() -> VisitResult {
        auto region = v.enter_region("Native");
        if (!region) return std::unexpected(std::move(region).error());
        return read.native_mut().visit("State", v);
    }();
    if (!result) {
        EngineLog::warn("The scene's stored sound settings cannot be read; they keep their defaults. Reason: " +
                        result.error().message());
        return {};
    }
    // Into the scene's own context, which others may already hold.
    *context.native().state() = std::move(*read.native().state());
    return {};
}

// The dynamic-type container of the user data: the type, and the value in
// its own field-tree form when its type has one (see DynamicUserData).
VisitResult visit_user_data_in(FieldVisitor& v, std::string_view name, std::optional<DynamicUserData>& user_data) {
    Uuid type_uuid = user_data ? user_data->type_uuid() : Uuid::nil();
    // type_uuid is shared with the callback by reference: when writing it holds the type of the
    // present data, when reading the callback goes by the type the container has read into it.
    return visit_dyn_type_container(v, name, type_uuid, [&](FieldVisitor& fv, std::string_view region_name) -> VisitResult {
        if (!fv.is_reading()) {
            if (user_data && user_data->has_value()) return user_data->visit(region_name, fv);
            auto region = fv.enter_region(region_name);
            if (!region) return std::unexpected(std::move(region).error());
            return {};
        }
        // A nil type stands for no user data; it needs no registry and clears what was there.
        if (type_uuid.is_nil()) {
            auto region = fv.enter_region(region_name);
            if (!region) return std::unexpected(std::move(region).error());
            user_data.reset();
            return {};
        }
        auto* registry = fv.environment<DynTypeConstructorRegistry>();
        if (!registry)
            return std::unexpected(FieldVisitError::custom("There is no dynamic type constructor registry to make " +
                                                           type_uuid.to_string()));
        auto made = registry->try_create(type_uuid);
        if (!made) return std::unexpected(FieldVisitError::custom(made.error().text));
        // Filled before it replaces user_data, so a value that fails halfway never gets into the
        // graph.
        QUARN_VISIT_TRY(made->visit(region_name, fv));
        user_data = std::move(*made);
        return {};
    });
}

}  // namespace

VisitResult visit_opt_script(FieldVisitor& v, std::string_view name, std::optional<Script>& script) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    if (!v.is_reading()) {
        // Nil stands for both an empty slot and a Script without an instance; either is read back
        // as an empty slot.
        Uuid type_uuid = script && script->instance ? script->instance->id() : Uuid::nil();
        QUARN_VISIT_TRY(v.value("TypeUuid", type_uuid));
        if (type_uuid.is_nil()) return {};
        auto data = v.enter_region("ScriptData");
        if (!data) return std::unexpected(std::move(data).error());
        QUARN_VISIT_TRY(script->instance->visit("Data", v));
        bool initialized = script->initialized;
        return v.value("Initialized", initialized);
    }

    Uuid type_uuid;
    QUARN_VISIT_TRY(v.value("TypeUuid", type_uuid));
    if (type_uuid.is_nil()) {
        script.reset();
        return {};
    }
    SerializationContext& context =
        serialization_context(v, "Visitor blackboard must contain serialization context!");
    std::unique_ptr<ScriptTrait> instance = context.script_constructors.try_create(type_uuid);
    if (!instance)
        return std::unexpected(FieldVisitError::custom("There is no corresponding script constructor for " +
                                                       type_uuid.to_string() + " type!"));
    // The started mark is not in the file, so a script read back counts as not started, even if it
    // had run when saved; the initialized mark is taken from the file below.
    Script read{std::move(instance), false, false};
    // Any failure in here, an unreadable Initialized included, leads to the older layout. The
    // lambda's end also leaves ScriptData, which the fallback must open again itself as the
    // script's own region.
    const VisitResult current = [&]() -> VisitResult {
        auto data = v.enter_region("ScriptData");
        if (!data) return std::unexpected(std::move(data).error());
        QUARN_VISIT_TRY(read.instance->visit("Data", v));
        return v.value("Initialized", read.initialized);
    }();
    if (!current) {
        EngineLog::warn("Unable to load script instance of id " + type_uuid.to_string() +
                        " in new format! Trying to load in old format...");
        // The older layout has no such mark, and the failed attempt may have set it.
        read.initialized = false;
        QUARN_VISIT_TRY(read.instance->visit("ScriptData", v));
        EngineLog::warn("Script instance of id " + type_uuid.to_string() +
                        " loaded successfully using compatibility loader! Resave the script!");
    }
    script = std::move(read);
    return {};
}

VisitResult ScriptRecord::visit(std::string_view name, FieldVisitor& v) {
    if (v.is_reading()) should_be_deleted = false;
    return visit_opt_script(v, name, script);
}

VisitResult visit_node_container(FieldVisitor& v, std::string_view name, std::optional<Node>& slot) {
    return visit_node_slot_in(v, name, slot);
}

VisitResult visit_user_data(FieldVisitor& v, std::string_view name, std::optional<DynamicUserData>& user_data) {
    return visit_user_data_in(v, name, user_data);
}

VisitResult Graph::visit(std::string_view name, FieldVisitor& v) {
    // Slots count here, not live nodes: a graph whose nodes were all removed can still have slots
    // and is refused.
    if (v.is_reading() && pool_.record_count() != 0) stop("Graph pool must be empty on load!");
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());

    Handle root = root_;
    QUARN_VISIT_TRY(visit_field(v, "Root", root));
    // Reading goes into a pool and a root of its own, which replace the graph's only after
    // check_tree accepts them; a damaged node pool thus leaves the graph's nodes, root and id map
    // as they were.
    ObjectPool<Node> read_pool;
    QUARN_VISIT_TRY(visit_pool(v, v.is_reading() ? read_pool : pool_));
    if (v.is_reading()) {
        QUARN_VISIT_TRY(check_tree(read_pool, root));
        pool_ = std::move(read_pool);
        busy_.clear();
        root_ = root;
        // The map is not stored but made again from the nodes. Should two nodes carry the same
        // instance id, the one later in pool order takes the entry.
        instance_id_map_.clear();
        for (const auto& [h, node] : pool_.pairs()) instance_id_map_.insert_or_assign(node.base().instance_id(), h);
    }

    {
        // The block closes SoundContext before the physics worlds are visited, which keeps them
        // beside it and not inside it.
        auto sound = v.enter_region("SoundContext");
        if (!sound) return std::unexpected(std::move(sound).error());
        QUARN_VISIT_TRY(visit_sound_context(v, sound_context_));
    }
    QUARN_VISIT_TRY(physics_.visit("PhysicsWorld", v));
    QUARN_VISIT_TRY(physics2d_.visit("PhysicsWorld2D", v));
    QUARN_VISIT_TRY(visit_field(v, "Lightmap", lightmap_));
    // An unknown type or an absent registry is logged here and does not fail the graph, so a scene
    // still loads without its user data. A failure while writing is treated the same way.
    if (auto r = visit_user_data_in(v, "UserData", user_data_); !r) EngineLog::err("Operation failed! Reason: " + r.error().message());
    return {};
}

// The drawing context, the HDRI probes and the statistics take no part, so a scene that is read
// into keeps those it had. The sky box's cube map is not read either; resolve has to follow.
VisitResult Scene::visit(FieldVisitor& v) {
    if (v.is_reading() && graph.pool().record_count() != 0) stop("Graph pool must be empty on load!");
    auto region = v.enter_region("Scene");
    if (!region) return std::unexpected(std::move(region).error());
    QUARN_VISIT_TRY(graph.visit("Graph", v));
    QUARN_VISIT_TRY(visit_field(v, "Enabled", enabled));
    QUARN_VISIT_TRY(visit_field(v, "RenderingOptions", rendering_options));
    return visit_field(v, "SkyBox", sky_box);
}

}  // namespace quarn
