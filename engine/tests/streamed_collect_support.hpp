#pragma once
// Collecting one node that streams quads into a recording storage, and
// reading the streamed vertices back as records of the node's layout.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/core/resource_loaders.hpp"
#include "engine/renderer/cache/dynamic_surface_cache.hpp"
#include "engine/renderer/render_collect.hpp"
#include "engine/scene/node/node.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"

namespace quarn::streamed_collect_support {

// Embedded materials are read through a hub's data constructors.
inline std::shared_ptr<ResourceHub> reading_hub() {
    const auto nowhere = std::filesystem::temp_directory_path() / "streamed-collect-test-no-data";
    auto hub = std::make_shared<ResourceHub>(AsyncTaskPool::create(1).value(),
                                             ResourceRegistryLocation{nowhere / "resources.registry", nowhere});
    initialize_resource_manager_loaders(*hub, nullptr, nullptr, nullptr);
    return hub;
}

// The node's stored text with the UUIDs of embedded resources left out: a
// read embedded resource gets a UUID of its own.
inline std::string stored_text(Node& node) {
    FieldVisitor w;
    w.set_write_all(true);
    EXPECT_TRUE(node.visit("Node", w));
    std::string text = w.save_text_to_string().value();
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + at, end - at);
        if (line.find(" Uuid: uuid =") == std::string_view::npos) out.append(line).push_back('\n');
        at = end + 1;
    }
    return out;
}

struct Collector {
    RenderDataBundleStorage storage;
    DynamicSurfaceCache cache;
    ObserverInfo observer;
    std::optional<ViewFrustum> frustum;
    BitMask mask = BitMask::all();

    CollectFlow collect(NodeTrait& node, std::string_view pass = "Forward") {
        RenderCollectContext context;
        context.observer_info = observer;
        context.storage = &storage;
        context.render_pass_name = pass;
        context.dynamic_surface_cache = &cache;
        context.frustum = frustum ? &*frustum : nullptr;
        context.render_mask = mask;
        return node.collect_render_data(context);
    }
    void next_frame() {
        storage.clear();
        cache.clear();
    }
    std::size_t bundle_count() const { return storage.bundles().size(); }
    const RenderDataBundle& only_bundle() const {
        EXPECT_EQ(storage.bundles().size(), 1u);
        return storage.bundles().at(0);
    }
    // The vertices of the only bundle, as V records.
    template <class V>
    std::vector<V> vertices() const {
        auto data = only_bundle().data.data();
        const auto bytes = data->vertex_buffer().raw_data();
        EXPECT_EQ(data->vertex_buffer().vertex_size(), sizeof(V));
        std::vector<V> out(bytes.size() / sizeof(V));
        if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(V));
        return out;
    }
    std::vector<TriangleDefinition> triangles() const {
        auto data = only_bundle().data.data();
        const auto t = data->geometry_buffer().triangles();
        return {t.begin(), t.end()};
    }
};

}  // namespace quarn::streamed_collect_support
