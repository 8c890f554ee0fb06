/*
 * Tests how a model's reload spreads through the models that instantiate it and on to the scenes.
 * Fixture joins a one-worker pool, a resource hub and a loader that builds models from recipes in
 * memory; loader and test share the recipes, so a recipe changed before a reload shapes that
 * reload. The tests build a dependency tree from the hub, then compare its shape or resolve it and
 * count captured log lines. Those messages are matched by their text, so rewording one fails the
 * tests.
 */
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <map>

#include "engine/core/reload_propagation.hpp"
#include "engine/core/scene_container.hpp"
#include "engine/scene/pivot.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"

namespace quarn {
namespace reload_test {

using namespace std::chrono_literals;

// Model files made in memory: "<name>.model" instantiates the models its
// recipe names (each once per listed entry). A recipe may fail instead.
struct Recipes {
    // A name without an entry is created empty on lookup, which gives a model with no instances.
    std::map<std::string, std::vector<std::string>> instances;
    std::map<std::string, bool> fails;
};

class RecipeLoader final : public ResourceFormatLoader {
public:
    explicit RecipeLoader(std::shared_ptr<Recipes> recipes) : recipes_(std::move(recipes)) {}

    std::vector<std::string_view> extensions() const override { return {"model"}; }
    Uuid data_type_uuid() const override { return Model::static_type_uuid(); }
    ResourceLoadResult load(const ResourceLoadContext& context) const override {
        const std::string name = context.path.stem().string();
        if (recipes_->fails[name]) return std::unexpected(LoadError::message(name + " is broken"));
        Scene scene = Scene::create();
        for (const std::string& other : recipes_->instances[name]) {
            // The requested model is not waited for here, so models that name each other can both
            // finish. Listing a twice makes two nodes that hold the same model.
            const PoolHandle<Node> node = PivotBuilder(BaseBuilder().with_name(other)).build(scene.graph);
            scene.graph[node].base_mut().set_resource(context.hub->request<Model>(other + ".model"));
        }
        return std::make_unique<Model>(NodeMappingMode::UseHandles, std::move(scene));
    }

private:
    std::shared_ptr<Recipes> recipes_;
};

// Member order matters: the hub's initializer uses pool and recipes, so both must be declared
// before it.
struct Fixture {
    // With a single worker, one BusyWorker is enough to hold up the whole pool.
    std::shared_ptr<AsyncTaskPool> pool = AsyncTaskPool::create(1).value();
    std::shared_ptr<Recipes> recipes = std::make_shared<Recipes>();
    std::shared_ptr<ResourceHub> hub = [&] {
        const auto nowhere = std::filesystem::temp_directory_path() / "reload-test-no-data";
        auto h = std::make_shared<ResourceHub>(pool, ResourceRegistryLocation{nowhere / "r.registry", nowhere});
        h->add_loader(std::make_shared<RecipeLoader>(recipes));
        return h;
    }();

    ModelResource load(const std::string& name) {
        ModelResource m = hub->request<Model>(name + ".model");
        // A value here means that loading ended in time, not that it succeeded: a model whose
        // recipe fails passes this check too.
        EXPECT_TRUE(m.wait_for(30s).has_value());
        return m;
    }
};

// Keeps the pool's only worker busy until released (at the latest when the
// gate goes), so that loads queue up behind it.
class BusyWorker {
public:
    explicit BusyWorker(AsyncTaskPool& pool) {
        std::promise<void> started;
        // The future has to be taken before the promise moves into the task.
        std::future<void> running = started.get_future();
        pool.spawn([gate = release_.get_future(), started = std::move(started)]() mutable {
            started.set_value();
            gate.wait();
        });
        // Once it runs on the worker, no waiter can pick it up itself.
        running.wait();
    }
    // In the tests the gate is declared after the fixture, so it opens before the hub and the pool
    // are destroyed.
    ~BusyWorker() { release_.set_value(); }

private:
    std::promise<void> release_;
};

// The names of the models in the tree, depth first, each with its depth.
void flatten(const ResourceGraphVertex& v, int depth, std::vector<std::string>& out) {
    // Two spaces per level keep the depth in the line itself, so it survives sorting.
    out.push_back(std::string(depth * 2, ' ') + v.resource().kind().path().stem().string());
    for (const auto& child : v.children()) flatten(child, depth + 1, out);
}

std::vector<std::string> tree_of(Fixture& f, const ModelResource& root) {
    std::vector<std::string> out;
    flatten(ResourceGraphVertex::new_(root, f.hub), 0, out);
    // Sibling order carries no meaning.
    return out;
}

TEST(ReloadTree, DependantsOfAModelFormATree) {
    struct Case {
        const char* name;
        std::map<std::string, std::vector<std::string>> instances;
        std::vector<std::string> load;
        std::vector<std::string> tree;
    };
    // In the cyclic cases the walk meets a model already above it and drops it: a holds b and b
    // holds a, so b appears under a and a second a does not.
    const Case cases[] = {
        {"nobody instantiates it", {{"a", {}}}, {"a"}, {"a"}},
        {"two instances count once", {{"a", {}}, {"b", {"a", "a"}}}, {"a", "b"}, {"a", "  b"}},
        {"a dependant of two dependants appears under each",
         {{"a", {}}, {"b", {"a"}}, {"c", {"a"}}, {"d", {"b", "c"}}},
         {"a", "b", "c", "d"},
         {"a", "  b", "    d", "  c", "    d"}},
        {"a model holding itself", {{"a", {"a"}}}, {"a"}, {"a"}},
        {"two models holding each other", {{"a", {"b"}}, {"b", {"a"}}}, {"a", "b"}, {"a", "  b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.recipes->instances = c.instances;
        std::vector<ModelResource> held;
        // The first name loaded becomes the root of the tree, so it must be the model that the
        // others depend on.
        for (const auto& name : c.load) held.push_back(f.load(name));
        // Starts after the loads, so only messages from building the tree are counted.
        log::Capture capture;
        std::vector<std::string> tree = tree_of(f, held.front());
        // Siblings come in any order: compare the lines as sets per depth.
        std::vector<std::string> want = c.tree;
        std::sort(tree.begin(), tree.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(tree, want);
        // The expected count comes from the case's name: a new cyclic case needs the word holding
        // in it.
        const bool cyclic = std::string_view(c.name).find("holding") != std::string_view::npos;
        EXPECT_EQ(capture.count("the cyclic dependency is skipped"), cyclic ? 1u : 0u);
        // Models holding each other hold each other's records: let go.
        for (const ModelResource& m : held)
            if (auto data = m.data())
                for (auto&& [h, node] : data->scene_mut().graph.pool_mut().pairs()) node.base_mut().set_resource(std::nullopt);
    }
}

TEST(ReloadTree, ModelsStillLoadingOrFailedAreNoChildren) {
    Fixture f;
    f.recipes->instances = {{"a", {}}, {"b", {"a"}}, {"c", {"a"}}};
    f.recipes->fails["c"] = true;
    ModelResource a = f.load("a");
    ModelResource b = f.load("b");
    ModelResource c = f.load("c");
    // b loads again behind a busy worker: pending while the tree is built.
    BusyWorker busy(*f.pool);
    ASSERT_TRUE(f.hub->reload_resource(b.untyped()));
    // b is left out because it is pending, c because it failed; both recipes name a.
    EXPECT_EQ(tree_of(f, a), std::vector<std::string>{"a"});
}

TEST(ReloadTree, TheWalkWaitsForModelsThatAreLoadingAndStopsAtFailures) {
    struct Case {
        const char* name;
        bool reload_fails;
        std::size_t resolving_lines;  // a, b and, when b loads, d
    };
    // When the reload of b fails, the lines for a and b are still written and the walk ends before
    // d, which makes 2 instead of 3.
    const Case cases[] = {{"reload succeeds", false, 3}, {"reload fails", true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.recipes->instances = {{"a", {}}, {"b", {"a"}}, {"d", {"b"}}};
        ModelResource a = f.load("a");
        ModelResource b = f.load("b");
        ModelResource d = f.load("d");
        const ResourceGraphVertex tree = ResourceGraphVertex::new_(a, f.hub);

        // b starts reloading after the tree was built. Its load waits behind a
        // busy worker, so the walk runs it itself while it waits.
        f.recipes->fails["b"] = c.reload_fails;
        BusyWorker busy(*f.pool);
        ASSERT_TRUE(f.hub->reload_resource(b.untyped()));
        log::Capture capture;
        // The gate opens only at the end of the scope, so a walk that left b's load to the worker
        // could not see it finish.
        tree.resolve();
        EXPECT_EQ(b.state_kind(), c.reload_fails ? LoadStateKind::LoadError : LoadStateKind::Ok);
        EXPECT_EQ(capture.count("resource from dependency graph..."), c.resolving_lines);
        EXPECT_EQ(capture.count("Resolving " + d.resource_uuid().to_string()), c.reload_fails ? 0u : 1u);
    }
}

TEST(ReloadTree, TheWaitForAModelIsBoundedAndLogged) {
    Fixture f;
    // No loader is given this handle, so it stays pending for good.
    auto stuck = ModelResource(UntypedResourceHandle::new_pending(Uuid::new_v4(), ResourceKind::external("stuck.model"),
                                                                  Model::static_type_uuid()));
    const ResourceGraphVertex tree = ResourceGraphVertex::new_(stuck, f.hub);
    log::Capture capture;
    // With a limit of zero the wait gives up at once, and the log shows that limit in seconds.
    tree.resolve(0ns);
    EXPECT_EQ(capture.count("did not finish loading within 0 s"), 1u);
}

TEST(ReloadPropagation, EveryScenesIsResolvedAfterTheWalk) {
    Fixture f;
    f.recipes->instances = {{"a", {}}};
    ModelResource a = f.load("a");
    SceneContainer scenes(quarn_sound::SoundEngine::without_device());
    scenes.add(Scene::create());
    Scene disabled = Scene::create();
    // A disabled scene is resolved as well: the four resolve messages are expected twice.
    disabled.enabled.set(false);
    scenes.add(std::move(disabled));

    log::Capture capture;
    propagate_model_reload(a.untyped(), f.hub, scenes);
    const std::string id = a.resource_uuid().to_string();
    std::vector<std::string> lines;
    // Leaving out the first letter in ropagat matches Propagating and propagating alike; messages
    // on other matters are dropped.
    for (const auto& r : capture.records())
        if (r.message.find("resolve") != std::string::npos || r.message.find("ropagat") != std::string::npos ||
            r.message.find("Resolv") != std::string::npos)
            lines.push_back(r.message);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "A model resource " + id + " was reloaded, propagating changes...",
                         "Resolving " + id + " resource from dependency graph...",
                         "Propagating changes to active scenes...",
                         "Starting resolve...",
                         "Resolving graph...",
                         "Graph resolved successfully!",
                         "Resolve succeeded!",
                         "Starting resolve...",
                         "Resolving graph...",
                         "Graph resolved successfully!",
                         "Resolve succeeded!",
                     }));
}

}  // namespace
}  // namespace quarn
