/*
 * Checks what one graph update recomputes, ages, removes, steps and calls. The common pattern is
 * to build nodes through Fixture, settle the reports their creation left, change nodes through
 * base_mut(), tick, and then compare the journal and the nodes' global data with what the change
 * should have caused. The randomised tests keep their own model of pending changes and check it
 * against a walk from the root, or drive two graphs in step. Their seeds are fixed, so a failing
 * round comes back when the same build runs again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/scene/animation/animation_player.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/physics/collider.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "engine/scene/pivot.hpp"
#include "graph_test_support.hpp"

namespace quarn {
namespace graph_update_test {

using graph_test::as_counting;
using graph_test::counting;
using graph_test::Journal;
using Handle = PoolHandle<Node>;

// About 0.0052 seconds. The lifetime tests depend on it: 0.05 seconds lasts 9.6 steps and so ends
// on the tenth tick.
constexpr float DT = 1.0f / 192.0f;

Transform at(glm::vec3 position) { return TransformBuilder().with_local_position(position).build(); }

// A graph with a pivot root and counting nodes under it, updated once so
// that every node's global data is current.
struct Fixture {
    Graph graph = Graph::with_root(PivotBuilder(BaseBuilder().with_name("root")).build_node());
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();

    Handle add(std::string_view name, Handle parent = {}, BaseBuilder builder = BaseBuilder()) {
        const Handle h = graph.add_node(counting(journal, name, std::move(builder)));
        // Without a parent the node stays where add_node puts it, which is below the root: the
        // walks from the root in the random tests find such nodes too.
        if (parent.is_some()) graph.link_nodes(h, parent);
        return h;
    }
    void tick(GraphUpdateSwitches switches = {}) { graph.update({1, 1}, DT, std::move(switches)); }
    void settle() {
        // The tick has to come before the clear. It uses up the reports left by building the
        // nodes, and the entries it writes would otherwise be counted as results of the change
        // under test.
        tick();
        journal->calls.clear();
    }
    const Base& base(Handle h) { return graph[h].base(); }
};

// The chain is n, m, g, with reports on both n and g. Since g lies below n, one walk from n covers
// both, whichever was reported first. Node n moves to x = 2, m adds nothing and g adds z = 1,
// which gives (2, 0, 1).
TEST(GraphUpdate, ReportedSubtreesAreRecomputedOncePerTick) {
    struct Case {
        const char* name;
        bool grandchild_first;
    };
    for (const Case c : {Case{"node first", false}, Case{"grandchild first", true}}) {
        Fixture f;
        const Handle n = f.add("n", {}, BaseBuilder().with_local_transform(at({1, 0, 0})));
        const Handle m = f.add("m", n);
        const Handle g = f.add("g", m, BaseBuilder().with_local_transform(at({0, 0, 1})));
        f.settle();

        // Asking for the mutable transform is a report in itself; no value has to change. That is
        // why "local g" is expected once below although g stays in place.
        if (c.grandchild_first) (void)f.graph[g].base_mut().local_transform_mut();
        f.graph[n].base_mut().local_transform_mut().set_position({2, 0, 0});
        if (!c.grandchild_first) (void)f.graph[g].base_mut().local_transform_mut();
        f.tick();

        // Comparing the whole list checks three things at once: parents come before children, no
        // node is missed, and none is visited twice.
        EXPECT_EQ((std::vector<std::string>{"global n", "global m", "global g"}), f.journal->with_prefix("global"))
            << c.name;
        EXPECT_EQ(1u, f.journal->count("local n")) << c.name;
        EXPECT_EQ(1u, f.journal->count("local g")) << c.name;
        EXPECT_EQ(glm::vec3(2, 0, 1), f.base(g).global_position()) << c.name;
    }
}

// The update's reported subtrees against a walk of the whole tree from the
// root, over rounds of random moves, flag changes, relinks, removals and
// additions; each recomputed node is one under a change, recomputed once.
TEST(GraphUpdate, ReportedSubtreesMatchAFullWalkUnderRandomChanges) {
    Fixture f;
    std::mt19937 rng(20261218);
    // Draws from 0 to n - 1, so n must be at least 1. Callers that index into the node list need
    // it to be non-empty.
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    auto coord = [&] { return std::uniform_real_distribution<float>(-3.0f, 3.0f)(rng); };
    std::vector<Handle> nodes;
    int named = 0;
    auto add_random = [&] {
        // The empty test comes first so that pick is not called with 0. After that, about one node
        // in five goes directly below the root and the others below a random earlier node.
        const Handle parent = nodes.empty() || pick(5) == 0 ? Handle{} : nodes[std::size_t(pick(int(nodes.size())))];
        nodes.push_back(f.add("n" + std::to_string(named++), parent,
                              BaseBuilder().with_local_transform(at({coord(), coord(), coord()}))));
    };
    for (int i = 0; i < 120; ++i) add_random();
    f.settle();

    auto is_below = [&](Handle node, Handle ancestor) {
        // Climbs the parent links until they run out. A node counts as below itself, which the
        // expected visits and the cycle check both rely on.
        for (Handle up = node; up.is_some(); up = f.base(up).parent())
            if (up == ancestor) return true;
        return false;
    };
    for (int round = 0; round < 40; ++round) {
        // The model's list of changed transforms for this round: the nodes whose subtrees the next
        // tick has to recompute.
        std::set<Handle> moved;
        for (int k = pick(6); k > 0; --k) {
            const Handle n = nodes[std::size_t(pick(int(nodes.size())))];
            Transform& t = f.graph[n].base_mut().local_transform_mut();
            switch (pick(3)) {
                case 0: t.set_position({coord(), coord(), coord()}); break;
                // The last component lies between 1 and 7, so the quaternion cannot have zero
                // length and normalize has something to divide by.
                case 1: t.set_rotation(glm::normalize(glm::quat(coord(), coord(), coord(), coord() + 4.0f))); break;
                // Both scales stay between 0.7 and 1.3, so no axis collapses to zero or flips.
                default: t.set_scale({1.0f + coord() * 0.1f, 1.0f, 1.0f - coord() * 0.1f}); break;
            }
            moved.insert(n);
        }
        // Flag changes are left out of moved on purpose: they alter visibility and enabled state
        // but should cause no "global" call. Their effect is checked by the full walk further
        // down.
        for (int k = pick(3); k > 0; --k) {
            Base& b = f.graph[nodes[std::size_t(pick(int(nodes.size())))]].base_mut();
            if (pick(2) == 0) b.set_visibility(!b.visibility());
            else b.set_enabled(!b.is_enabled());
        }
        if (pick(2) == 0) {
            const Handle child = nodes[std::size_t(pick(int(nodes.size())))];
            const Handle parent = nodes[std::size_t(pick(int(nodes.size())))];
            // Linking a node below its own descendant would close a cycle. As a node is below
            // itself, this also rules out drawing the same node twice.
            if (!is_below(parent, child)) {
                f.graph.link_nodes(child, parent);
                // Flags follow a relink only once reported.
                Base& b = f.graph[child].base_mut();
                b.set_visibility(b.visibility());
                b.set_enabled(b.is_enabled());
                moved.insert(child);
            }
        }
        if (pick(4) == 0) {
            const std::size_t i = std::size_t(pick(int(nodes.size())));
            const Handle gone = nodes[i];
            // The model is pruned before remove_node, because is_below climbs through live nodes.
            // The whole subtree is dropped, since descendants go with the removed node.
            std::erase_if(nodes, [&](Handle h) { return is_below(h, gone); });
            std::erase_if(moved, [&](Handle h) { return !f.graph.is_valid_handle(h) || is_below(h, gone); });
            f.graph.remove_node(gone);
            add_random();
            // A new node has no current global data yet, so it counts as changed. It may also
            // occupy the slot that was just freed.
            moved.insert(nodes.back());
        }
        // Drops what the relinks and removals above wrote, so that only the tick's own entries are
        // compared.
        f.journal->calls.clear();
        f.tick();

        std::map<std::string, int> expected_visits;
        for (const Handle n : nodes)
            for (const Handle m : moved)
                if (is_below(n, m)) {
                    // The count is fixed at 1 however many changes lie above the node. A second
                    // visit in the same tick therefore makes the maps differ, just as a missing
                    // one does.
                    expected_visits[f.base(n).name_owned()] = 1;
                    break;
                }
        std::map<std::string, int> visits;
        // Cuts off the seven characters of "global ", so "global n12" counts as a visit to n12.
        for (const std::string& call : f.journal->with_prefix("global ")) ++visits[call.substr(7)];
        ASSERT_EQ(expected_visits, visits) << "round " << round;

        struct Expected {
            glm::mat4 global;
            bool visible, enabled;
        };
        std::map<Handle, Expected> full;
        // A parent is stored in full before its children are pushed, so its result is there when a
        // child is popped. Only the root finds no parent entry, and it takes its local values as
        // global ones.
        std::vector<Handle> stack{f.graph.root()};
        while (!stack.empty()) {
            const Handle h = stack.back();
            stack.pop_back();
            const Base& b = f.base(h);
            const auto up = full.find(b.parent());
            const Expected e = up == full.end()
                                   ? Expected{b.local_transform().matrix(), b.visibility(), b.is_enabled()}
                                   : Expected{up->second.global * b.local_transform().matrix(),
                                              up->second.visible && b.visibility(), up->second.enabled && b.is_enabled()};
            full[h] = e;
            stack.insert(stack.end(), b.children().begin(), b.children().end());
        }
        for (const Handle n : nodes) {
            const Base& b = f.base(n);
            // Compared exactly, with no tolerance. This holds because both sides multiply the
            // parent's global matrix by the local one in the same order down the tree; grouping
            // the products differently could change the last bits.
            ASSERT_EQ(full.at(n).global, b.global_transform()) << b.name_owned() << " round " << round;
            ASSERT_EQ(full.at(n).visible, b.global_visibility()) << b.name_owned() << " round " << round;
            ASSERT_EQ(full.at(n).enabled, b.is_globally_enabled()) << b.name_owned() << " round " << round;
        }
    }
}

// A walk made after a change (the server refreshes a rig right after its
// pose) leaves the next update nothing to redo; a change after the walk, a
// relink, or a walk below the change does.
TEST(GraphUpdate, AWalkAfterAChangeLeavesTheUpdateNothingToRedo) {
    struct Case {
        const char* name;
        // Each step is a four-letter verb, a space and a one-letter node name, so the name sits at
        // index 5. A link has its new parent at index 7: "link c a" puts c below a.
        std::vector<std::string> steps;
        std::vector<std::string> recomputed;
    };
    // The nodes form the chain a, b, c, so "walk a" covers all three. In "walk below the move",
    // walking b refreshes b and c, but the report on a still stands and the update redoes the
    // whole chain from a. In "one of two moves walked", the walk settles only the report on c, and
    // the one on a brings c back in.
    const Case cases[] = {
        {"walked after the move", {"move b", "walk a"}, {}},
        {"walked from the moved node", {"move b", "walk b"}, {}},
        {"moved again after the walk", {"move b", "walk a", "move b"}, {"b", "c"}},
        {"walk below the move", {"move a", "walk b"}, {"a", "b", "c"}},
        {"relinked after the walk", {"move c", "walk a", "link c a"}, {"c"}},
        {"one of two moves walked", {"move a", "move c", "walk c"}, {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        Fixture f;
        std::map<std::string, Handle> by_name;
        by_name["a"] = f.add("a", {}, BaseBuilder().with_local_transform(at({1, 0, 0})));
        by_name["b"] = f.add("b", by_name["a"], BaseBuilder().with_local_transform(at({0, 1, 0})));
        by_name["c"] = f.add("c", by_name["b"], BaseBuilder().with_local_transform(at({0, 0, 1})));
        f.settle();
        // Goes up with each move, so two moves do not set the same position and a stale global
        // cannot match by chance.
        float x = 2.0f;
        for (const std::string& step : c.steps) {
            const Handle h = by_name.at(step.substr(5, 1));
            if (step.starts_with("move")) f.graph[h].base_mut().local_transform_mut().set_position({x++, 0, 0});
            else if (step.starts_with("walk")) f.graph.update_global_transform_recursively(h);
            else f.graph.link_nodes(h, by_name.at(step.substr(7, 1)));
        }
        // Anything the steps themselves wrote has to go; only what the update redoes is of
        // interest.
        f.journal->calls.clear();
        f.tick();
        std::vector<std::string> recomputed;
        for (const std::string& call : f.journal->with_prefix("global ")) recomputed.push_back(call.substr(7));
        EXPECT_EQ(c.recomputed, recomputed) << c.name;
        for (const auto& [name, h] : by_name) {
            const Base& b = f.base(h);
            const Node* parent = f.graph.try_get(b.parent());
            // Built from the parent's stored global, so the check proves that each link of the
            // chain fits the one above it. Together the three links cover the path from the root.
            const glm::mat4 above = parent ? parent->base().global_transform() : glm::mat4(1.0f);
            EXPECT_EQ(above * b.local_transform().matrix(), b.global_transform()) << c.name << ": " << name;
        }
    }
}

// Random moves, relinks and walks of random subtrees between updates: the
// update recomputes exactly the subtrees under a change that no later walk
// covered, and every global matches a walk of the whole tree.
TEST(GraphUpdate, WalksBetweenUpdatesMatchAFullWalkUnderRandomChanges) {
    Fixture f;
    std::mt19937 rng(20261220);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    auto coord = [&] { return std::uniform_real_distribution<float>(-3.0f, 3.0f)(rng); };
    std::vector<Handle> nodes;
    for (int i = 0; i < 100; ++i) {
        const Handle parent = nodes.empty() || pick(5) == 0 ? Handle{} : nodes[std::size_t(pick(int(nodes.size())))];
        nodes.push_back(f.add("n" + std::to_string(i), parent,
                              BaseBuilder().with_local_transform(at({coord(), coord(), coord()}))));
    }
    f.settle();
    auto is_below = [&](Handle node, Handle ancestor) {
        for (Handle up = node; up.is_some(); up = f.base(up).parent())
            if (up == ancestor) return true;
        return false;
    };
    auto any_node = [&] { return nodes[std::size_t(pick(int(nodes.size())))]; };
    for (int round = 0; round < 60; ++round) {
        // Models the reports still open: nodes moved or relinked since the last walk that covered
        // them.
        std::set<Handle> pending;
        for (int k = 1 + pick(8); k > 0; --k) {
            switch (pick(4)) {
                // Two of the four draws are moves, which makes them twice as likely as walks or
                // relinks and keeps the pending set filled.
                case 0:
                case 1: {
                    const Handle n = any_node();
                    f.graph[n].base_mut().local_transform_mut().set_rotation(
                        glm::normalize(glm::quat(coord(), coord(), coord(), coord() + 4.0f)));
                    pending.insert(n);
                    break;
                }
                case 2: {
                    const Handle w = any_node();
                    f.graph.update_global_transform_recursively(w);
                    // A walk settles the reports at or below its start, judged by the tree as it
                    // is now. A report above w stays, and its subtree, w included, is recomputed
                    // by the update.
                    std::erase_if(pending, [&](Handle p) { return is_below(p, w); });
                    break;
                }
                default: {
                    const Handle child = any_node();
                    const Handle parent = any_node();
                    // Leaves the switch without linking. The draw is used up, and nothing becomes
                    // pending.
                    if (is_below(parent, child)) break;
                    f.graph.link_nodes(child, parent);
                    // Linking counts as a transform change of the child without any further
                    // report, because its global now depends on another parent.
                    pending.insert(child);
                    break;
                }
            }
        }
        f.journal->calls.clear();
        f.tick();

        std::map<std::string, int> expected;
        // Evaluated after all steps, with the final parent links, since that is the tree the
        // update walks. A node that was linked below a pending one in the meantime is therefore
        // expected too.
        for (const Handle n : nodes)
            if (std::any_of(pending.begin(), pending.end(), [&](Handle p) { return is_below(n, p); }))
                expected[f.base(n).name_owned()] = 1;
        std::map<std::string, int> visits;
        for (const std::string& call : f.journal->with_prefix("global ")) ++visits[call.substr(7)];
        ASSERT_EQ(expected, visits) << "round " << round;

        std::map<Handle, glm::mat4> full;
        std::vector<Handle> stack{f.graph.root()};
        while (!stack.empty()) {
            const Handle h = stack.back();
            stack.pop_back();
            const Base& b = f.base(h);
            const auto up = full.find(b.parent());
            // The root has no parent entry and starts from the identity matrix; for the others,
            // the parent was popped earlier.
            full[h] = (up == full.end() ? glm::mat4(1.0f) : up->second) * b.local_transform().matrix();
            stack.insert(stack.end(), b.children().begin(), b.children().end());
        }
        for (const Handle n : nodes)
            ASSERT_EQ(full.at(n), f.base(n).global_transform()) << f.base(n).name_owned() << " round " << round;
    }
}

TEST(GraphUpdate, ARepeatedReportCallsTheLocalHookEachTimeButRecomputesOnce) {
    Fixture f;
    const Handle n = f.add("n");
    f.settle();
    (void)f.graph[n].base_mut().local_transform_mut();
    (void)f.graph[n].base_mut().local_transform_mut();
    f.tick();
    // The local hook is called per report, the global hook per recomputed node: two reports on n
    // give two local entries and one global entry.
    EXPECT_EQ(2u, f.journal->count("local n"));
    EXPECT_EQ(1u, f.journal->count("global n"));
    // The recomputation hook runs without the update's switches.
    EXPECT_EQ(0u, f.journal->count("global with switches n"));
}

TEST(GraphUpdate, HiddenOrDisabledParentsHideAndDisableTheirSubtrees) {
    struct Case {
        const char* name;
        // Plain function pointers are enough here because the lambdas in the table capture
        // nothing. They let one test body run for both flags.
        void (*set)(Base&, bool);
        bool (*own)(const Base&);
        bool (*global)(const Base&);
    };
    const Case cases[] = {
        {"visibility", [](Base& b, bool on) { b.set_visibility(on); }, [](const Base& b) { return b.visibility(); },
         [](const Base& b) { return b.global_visibility(); }},
        {"enabled flag", [](Base& b, bool on) { b.set_enabled(on); }, [](const Base& b) { return b.is_enabled(); },
         [](const Base& b) { return b.is_globally_enabled(); }},
    };
    for (const auto& c : cases) {
        Fixture f;
        const Handle p = f.add("p");
        const Handle child = f.add("child", p);
        const Handle other = f.add("other");
        f.settle();

        c.set(f.graph[p].base_mut(), false);
        f.tick();
        // Only the combined value falls. The child's own flag stays on, which is what lets it come
        // back once the parent is switched on again.
        EXPECT_TRUE(c.own(f.base(child))) << c.name;
        EXPECT_FALSE(c.global(f.base(child))) << c.name;

        // Linking alone reports no flag change: the moved node keeps its
        // global value until a report covers it.
        f.graph.link_nodes(other, p);
        f.tick();
        EXPECT_TRUE(c.global(f.base(other))) << c.name;

        // This report covers the subtree of p as it is now, so it reaches the node linked in after
        // the parent was switched off.
        c.set(f.graph[p].base_mut(), true);
        f.tick();
        EXPECT_TRUE(c.global(f.base(child))) << c.name;
        EXPECT_TRUE(c.global(f.base(other))) << c.name;
    }
}

// Nine ticks make 0.046875 seconds, short of 0.05; the tenth reaches about 0.0521 and ends the
// node. The fixture is not settled first, because that extra tick would age the nodes and shift
// the count by one.
TEST(GraphUpdate, LifetimesEndOnTheirTickAndDisabledNodesDoNotAge) {
    Fixture f;
    const Handle mortal = f.add("mortal", {}, BaseBuilder().with_lifetime(0.05f));
    const Handle frozen = f.add("frozen", {}, BaseBuilder().with_lifetime(0.05f).with_enabled(false));
    const Handle child = f.add("child", mortal);
    for (int tick = 1; tick <= 9; ++tick) f.tick();
    EXPECT_TRUE(f.graph.is_valid_handle(mortal));
    f.tick();
    EXPECT_FALSE(f.graph.is_valid_handle(mortal));
    // The child has no lifetime of its own; it goes because its parent does.
    EXPECT_FALSE(f.graph.is_valid_handle(child));
    // An exact comparison, which shows that nothing was subtracted over ten ticks, not even a
    // partial step.
    EXPECT_EQ(0.05f, *f.base(frozen).lifetime().get());
    EXPECT_EQ(0u, f.journal->count("update frozen"));

    // Not a number never expires.
    const Handle odd = f.add("odd", {}, BaseBuilder().with_lifetime(std::numeric_limits<float>::quiet_NaN()));
    for (int tick = 0; tick < 3; ++tick) f.tick();
    // Arithmetic on NaN gives NaN again, so ageing does not turn the value into a number that
    // could run out.
    EXPECT_TRUE(f.graph.is_valid_handle(odd));
}

// The difference is when the death happens. Node n is still alive when the first tick checks it
// and dies later in that tick, so the second tick removes it. The other node is dead before the
// first tick and goes at once, although it is disabled.
TEST(GraphUpdate, NodesThatDieInTheirUpdateGoOnTheNextTick) {
    Fixture f;
    const Handle n = f.add("n");
    const Handle disabled_dead = f.add("disabled_dead", {}, BaseBuilder().with_enabled(false));
    as_counting(f.graph, n).die_in_update = true;
    as_counting(f.graph, disabled_dead).alive = false;
    f.tick();
    EXPECT_TRUE(f.graph.is_valid_handle(n));
    EXPECT_FALSE(f.graph.is_valid_handle(disabled_dead));
    f.tick();
    EXPECT_FALSE(f.graph.is_valid_handle(n));

    GraphUpdateSwitches keep;
    keep.remove_dead_nodes = false;
    const Handle m = f.add("m", {}, BaseBuilder().with_lifetime(0.001f));
    as_counting(f.graph, m).alive = false;
    // Node m has two reasons to go: it is dead, and its 0.001 seconds are shorter than one step.
    // With removal switched off it stays, and its lifetime is not reduced either.
    f.tick(keep);
    EXPECT_TRUE(f.graph.is_valid_handle(m));
    EXPECT_EQ(0.001f, *f.base(m).lifetime().get());
}

TEST(GraphUpdate, APausedGraphKeepsItsReportsAndStatistics) {
    Fixture f;
    const Handle n = f.add("n");
    f.settle();
    const auto before = f.graph.performance_statistics();
    f.graph[n].base_mut().local_transform_mut().set_position({4, 0, 0});
    GraphUpdateSwitches paused;
    paused.paused = true;
    f.tick(paused);
    EXPECT_TRUE(f.journal->calls.empty());
    EXPECT_TRUE(f.graph.sound_context().state()->paused);
    // Equal times show that the paused tick left the earlier statistics standing instead of
    // writing new ones.
    EXPECT_EQ(before.sync_time, f.graph.performance_statistics().sync_time);
    // The single step comes from settle(); the paused tick adds none.
    EXPECT_EQ(1u, f.graph.physics().step_count);

    f.tick();
    EXPECT_FALSE(f.graph.sound_context().state()->paused);
    // The move was made before the pause and not repeated, so its report must have survived the
    // paused tick.
    EXPECT_EQ(glm::vec3(4, 0, 0), f.base(n).global_position());
}

TEST(GraphUpdate, PhysicsStepsFollowTheSwitchesAndTheWorldsOwnStep) {
    struct Case {
        const char* name;
        bool advance;
        std::optional<float> own_dt;
        bool enabled;
        std::uint64_t steps;
        float dt;
    };
    // Three rules decide the step. A world's own step replaces the graph's, an own step of zero
    // counts as not set and falls back to DT, and switching advance off forces zero even over an
    // own step of 0.02. In that last case the world is still stepped once, unlike a disabled
    // world, whose count stays at 0.
    const Case cases[] = {
        {"graph step", true, std::nullopt, true, 1, DT},
        {"own step replaces it", true, 0.02f, true, 1, 0.02f},
        {"own step of zero does not", true, 0.0f, true, 1, DT},
        {"not advancing steps by zero", false, 0.02f, true, 1, 0.0f},
        {"a disabled world is not stepped", true, std::nullopt, false, 0, 0.0f},
    };
    for (const auto& c : cases) {
        Graph graph;
        graph.physics().integration_parameters = InheritableValue<IntegrationParameters>({c.own_dt});
        graph.physics().enabled = InheritableValue<bool>(c.enabled);
        graph.physics2d().integration_parameters = InheritableValue<IntegrationParameters>({c.own_dt});
        graph.physics2d().enabled = InheritableValue<bool>(c.enabled);
        GraphUpdateSwitches switches;
        switches.advance_physics = c.advance;
        graph.update({1, 1}, DT, switches);
        EXPECT_EQ(c.steps, graph.physics().step_count) << c.name;
        EXPECT_EQ(c.steps, graph.physics2d().step_count) << c.name;
        EXPECT_EQ(c.dt, graph.physics().last_step_dt) << c.name;
        EXPECT_EQ(c.dt, graph.physics2d().last_step_dt) << c.name;
        if (c.steps) {
            // The lower number belongs to the 3D world, so it is stepped before the 2D one. The
            // comparison is skipped for worlds that were not stepped, which have no step to order.
            EXPECT_LT(graph.physics().last_step_number, graph.physics2d().last_step_number) << c.name;
        }
    }

    Graph graph;
    GraphUpdateSwitches only_2d;
    // This switch holds back the 3D world only; the 2D world still takes its step.
    only_2d.step_physics = false;
    graph.update({1, 1}, DT, only_2d);
    EXPECT_EQ(0u, graph.physics().step_count);
    EXPECT_EQ(1u, graph.physics2d().step_count);
}

TEST(GraphUpdate, OnlyListedLiveNodesAreUpdated) {
    Fixture f;
    const Handle a = f.add("a");
    const Handle b = f.add("b");
    const Handle gone = f.add("gone");
    f.graph.remove_node(gone);
    f.settle();
    GraphUpdateSwitches switches;
    // The list holds a stale handle on purpose: it must be passed over without upsetting the
    // update of b.
    switches.only_nodes = FxHashSet<Handle>{b, gone};
    f.tick(switches);
    EXPECT_EQ(std::vector<std::string>{"update b"}, f.journal->with_prefix("update"));
    // Both a and b still sync. The list narrows the updates, not the synchronisation.
    EXPECT_EQ(2u, f.journal->with_prefix("sync").size());
    (void)a;
}

TEST(GraphUpdate, EveryNodeSyncsWithItsOwnHandleBeforeTheUpdatesInSlotOrder) {
    Fixture f;
    f.add("a");
    f.add("b");
    f.settle();
    f.tick();
    // The whole journal is compared, so a recomputation, a sync with a foreign handle or an update
    // mixed in among the syncs would each fail it. The syncs of all nodes finish before the first
    // update.
    EXPECT_EQ((std::vector<std::string>{"sync a", "sync b", "update a", "update b"}), f.journal->calls);
}

TEST(GraphUpdate, AReportOfARemovedNodeDoesNotHideTheNodeThatTookItsSlot) {
    Fixture f;
    const Handle old = f.add("old");
    f.settle();
    f.graph[old].base_mut().local_transform_mut().set_position({9, 9, 9});
    f.graph[old].base_mut().set_visibility(false);
    f.graph.remove_node(old);
    const Handle fresh = f.add("fresh", {}, BaseBuilder().with_local_transform(at({3, 0, 0})));
    // The test depends on this. If the new node did not take the freed slot, the old reports could
    // not be confused with it and the checks below would show nothing.
    ASSERT_EQ(old.index, fresh.index);
    f.tick();
    EXPECT_EQ(glm::vec3(3, 0, 0), f.base(fresh).global_position());
    EXPECT_TRUE(f.base(fresh).global_visibility());
    // The new node's own report is neither swallowed by the stale ones for the same slot nor
    // doubled by them.
    EXPECT_EQ(1u, f.journal->count("global fresh"));
}

TEST(GraphUpdate, NodeUpdateGetsTheFrameAndStepAndIsOutOfThePool) {
    Fixture f;
    const Handle n = f.add("n");
    // Starts as true, and the frame as zero, so that a callback that did not run fails the checks
    // instead of passing them.
    bool seen_in_pool = true;
    glm::vec2 frame{0.0f};
    as_counting(f.graph, n).on_update = [&](NodeUpdateContext& context) {
        seen_in_pool = context.nodes.is_valid_handle(n);
        frame = context.frame_size;
    };
    f.graph.update({640, 480}, 0.25f, {});
    EXPECT_FALSE(seen_in_pool);
    EXPECT_EQ(glm::vec2(640, 480), frame);
    // Looking the node up again also shows that it is back in the pool under the same handle once
    // the update has returned.
    EXPECT_EQ(0.25f, as_counting(f.graph, n).last_dt);
}

TEST(GraphUpdate, OnlyNodeTypesWithSyncUpdateOrTheirOwnDeathHaveWorkEachUpdate) {
    auto journal = std::make_shared<Journal>();
    struct Case {
        const char* name;
        Node node;
        bool work;
        bool sync;
        bool update;
    };
    // In each row a type has work exactly when it has sync or update work. The collider and the
    // animation player show that either one alone is enough.
    Case cases[] = {
        {"pivot", PivotBuilder(BaseBuilder()).build_node(), false, false, false},
        {"collider", ColliderBuilder(BaseBuilder()).build_node(), true, true, false},
        {"rigid body", RigidBodyBuilder(BaseBuilder()).build_node(), true, true, true},
        {"animation player", Node::make(AnimationPlayer()), true, false, true},
        {"a type of its own", counting(journal, "c"), true, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.work, c.node->has_work_each_update()) << c.name;
        EXPECT_EQ(c.sync, c.node->has_sync_work()) << c.name;
        EXPECT_EQ(c.update, c.node->has_update_work()) << c.name;
    }
}

// Two graphs given the same random changes, one updated with every node
// visited, the other visiting only the nodes that have work or were
// reported: every node's global data, lifetime and physics state, and the
// hooks the nodes hear, stay the same.
TEST(GraphUpdate, VisitingOnlyBusyNodesMatchesVisitingEveryNode) {
    struct Side {
        Graph graph = Graph::with_root(PivotBuilder(BaseBuilder().with_name("root")).build_node());
        std::shared_ptr<Journal> journal = std::make_shared<Journal>();
        // The one difference between the sides: whether the tick visits all nodes or leaves out
        // the idle ones.
        bool every = false;
        void tick() {
            GraphUpdateSwitches switches;
            switches.visit_every_node = every;
            graph.update({1, 1}, DT, switches);
        }
    };
    Side sides[2];
    sides[0].every = true;
    std::mt19937 rng(20261219);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    auto coord = [&] { return std::uniform_real_distribution<float>(-3.0f, 3.0f)(rng); };
    std::vector<Handle> nodes;
    int named = 0;

    // The same node into both graphs, at the same handle.
    auto add = [&](const std::function<Node(Side&, const std::string&)>& make, Handle parent) {
        const std::string name = "n" + std::to_string(named++);
        Handle added;
        for (Side& side : sides) {
            const Handle h = side.graph.add_node(make(side, name));
            if (parent.is_some()) side.graph.link_nodes(h, parent);
            // One handle has to stand for the node in both graphs, because later changes are
            // applied to both through it.
            if (added.is_some()) { EXPECT_EQ(added, h); }
            added = h;
        }
        nodes.push_back(added);
        return added;
    };
    auto add_random = [&] {
        const Transform place = at({coord(), coord(), coord()});
        auto base = [&](const std::string& name) { return BaseBuilder().with_name(name).with_local_transform(place); };
        const Handle parent = nodes.empty() || pick(4) == 0 ? Handle{} : nodes[std::size_t(pick(int(nodes.size())))];
        switch (pick(5)) {
            case 0: {
                // From 0.01 to 0.08 seconds, which runs out between the 2nd and the 16th tick. A
                // pivot has no sync or update work, so these nodes test whether ageing alone gets
                // a node visited.
                const float life = 0.01f + 0.01f * float(pick(8));
                add([&](Side&, const std::string& name) {
                    return PivotBuilder(base(name).with_lifetime(life)).build_node();
                }, parent);
                break;
            }
            case 1: {
                const RigidBodyType type = pick(2) == 0 ? RigidBodyType::Dynamic : RigidBodyType::Static;
                const Handle body = add([&](Side&, const std::string& name) {
                    return RigidBodyBuilder(base(name)).with_body_type(type).build_node();
                }, parent);
                // Hangs below the body just made, so the physics checks also cover colliders
                // attached to a parent body.
                add([&](Side&, const std::string& name) {
                    return ColliderBuilder(BaseBuilder().with_name(name)).with_shape(BallShape{0.25f}).build_node();
                }, body);
                break;
            }
            case 2:
                add([&](Side& side, const std::string& name) { return counting(side.journal, name, base(name)); },
                    parent);
                break;
            // Taken for two of the five draws, so that there are plenty of idle nodes for the
            // second graph to pass over.
            default:
                add([&](Side&, const std::string& name) { return PivotBuilder(base(name)).build_node(); }, parent);
                break;
        }
    };
    auto is_below = [&](Handle node, Handle ancestor) {
        // Reading one side is enough, since links are made and removed in both alike.
        for (Handle up = node; up.is_some(); up = sides[0].graph[up].base().parent())
            if (up == ancestor) return true;
        return false;
    };
    auto each = [&](const std::function<void(Graph&)>& change) {
        for (Side& side : sides) change(side.graph);
    };

    for (int i = 0; i < 80; ++i) add_random();
    for (int round = 0; round < 150; ++round) {
        // Lifetimes may have ended during the last tick, so dead handles are dropped before any of
        // them can be drawn.
        std::erase_if(nodes, [&](Handle h) { return !sides[0].graph.is_valid_handle(h); });
        for (int k = pick(4); k > 0 && !nodes.empty(); --k) {
            const Handle n = nodes[std::size_t(pick(int(nodes.size())))];
            // Drawn once, outside the callback, so that both graphs move the node to the same
            // place.
            const glm::vec3 to{coord(), coord(), coord()};
            each([&](Graph& g) { g[n].base_mut().local_transform_mut().set_position(to); });
        }
        if (pick(3) == 0 && !nodes.empty()) {
            const Handle n = nodes[std::size_t(pick(int(nodes.size())))];
            const bool visibility = pick(2) == 0;
            each([&](Graph& g) {
                Base& b = g[n].base_mut();
                if (visibility) b.set_visibility(!b.visibility());
                else b.set_enabled(!b.is_enabled());
            });
        }
        if (pick(3) == 0 && nodes.size() > 1) {
            const Handle child = nodes[std::size_t(pick(int(nodes.size())))];
            const Handle parent = nodes[std::size_t(pick(int(nodes.size())))];
            if (!is_below(parent, child)) each([&](Graph& g) { g.link_nodes(child, parent); });
        }
        if (pick(4) == 0 && !nodes.empty()) {
            // A node that had nothing to do starts or stops ageing.
            const Handle n = nodes[std::size_t(pick(int(nodes.size())))];
            // A value from 0.01 to 0.05 seconds starts or restarts the ageing; nullopt stops it.
            const std::optional<float> life =
                pick(2) == 0 ? std::optional<float>(0.01f * float(1 + pick(5))) : std::nullopt;
            each([&](Graph& g) { g[n].base_mut().set_lifetime(life); });
        }
        if (pick(5) == 0 && !nodes.empty()) {
            const Handle gone = nodes[std::size_t(pick(int(nodes.size())))];
            each([&](Graph& g) { g.remove_node(gone); });
        }
        // Needed a second time because the removal takes descendants along, and add_random must
        // not pick one of them as a parent.
        std::erase_if(nodes, [&](Handle h) { return !sides[0].graph.is_valid_handle(h); });
        // Freed slots are taken again.
        for (int k = pick(3); k > 0; --k) add_random();
        for (Side& side : sides) side.tick();

        const Graph& every = sides[0].graph;
        const Graph& busy = sides[1].graph;
        ASSERT_EQ(every.pool().record_count(), busy.pool().record_count()) << "round " << round;
        for (std::uint32_t i = 0; i < every.pool().record_count(); ++i) {
            const Handle h = every.pool().handle_from_index(i);
            // Compares slot by slot, so both graphs must have freed and reused the same slots in
            // the same order. Free slots give a none handle and are skipped once they agree.
            ASSERT_EQ(h, busy.pool().handle_from_index(i)) << "slot " << i << " round " << round;
            if (h.is_none()) continue;
            const Node& a = every[h];
            const Node& b = busy[h];
            const std::string where = a.base().name_owned() + " round " + std::to_string(round);
            ASSERT_EQ(a.base().global_transform(), b.base().global_transform()) << where;
            ASSERT_EQ(a.base().global_visibility(), b.base().global_visibility()) << where;
            ASSERT_EQ(a.base().is_globally_enabled(), b.base().is_globally_enabled()) << where;
            ASSERT_EQ(*a.base().lifetime(), *b.base().lifetime()) << where;
            if (const RigidBody* body = a.cast<RigidBody>()) {
                const RigidBodyHandle native = body->native_handle();
                // The native handles must agree first, because the one from the first graph is
                // then used to look up the body in both worlds.
                ASSERT_EQ(native, b.cast<RigidBody>()->native_handle()) << where;
                const auto sa = every.physics().body_state(native);
                const auto sb = busy.physics().body_state(native);
                // Stops here if only one side has a state, so that the comparisons below do not
                // read an empty optional.
                ASSERT_EQ(sa.has_value(), sb.has_value()) << where;
                if (sa) {
                    EXPECT_EQ(sa->desc.pose, sb->desc.pose) << where;
                    EXPECT_EQ(sa->desc.lin_vel, sb->desc.lin_vel) << where;
                    EXPECT_EQ(sa->collider_count, sb->collider_count) << where;
                    EXPECT_EQ(sa->mass, sb->mass) << where;
                }
            }
            if (const Collider* collider = a.cast<Collider>()) {
                const ColliderHandle native = collider->native_handle();
                ASSERT_EQ(native, b.cast<Collider>()->native_handle()) << where;
                const auto sa = every.physics().collider_state(native);
                const auto sb = busy.physics().collider_state(native);
                ASSERT_EQ(sa.has_value(), sb.has_value()) << where;
                if (sa) {
                    EXPECT_EQ(sa->desc.position, sb->desc.position) << where;
                    EXPECT_EQ(sa->parent, sb->parent) << where;
                }
            }
        }
        ASSERT_EQ(every.physics().body_count(), busy.physics().body_count()) << "round " << round;
        ASSERT_EQ(every.physics().collider_count(), busy.physics().collider_count()) << "round " << round;
        // The journals are not cleared between rounds, so this compares everything the nodes have
        // heard since the start, in order. Hooks fired by links and removals outside the tick are
        // included.
        ASSERT_EQ(sides[0].journal->calls, sides[1].journal->calls) << "round " << round;
    }
}

}  // namespace
}  // namespace quarn
