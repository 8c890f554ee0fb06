/*
 * Tests how the field walks and value inheritance treat objects held in a pool. The describe
 * methods lead a walk from Player into its pool and on to the fields of the live tracks. Both
 * tests start from player_with_hole, so model and instance carry the same handles, and inheritance
 * pairs tracks by handle.
 */
#include <gtest/gtest.h>

#include "foundation/pool/object_pool.hpp"
#include "foundation/reflect/walk.hpp"

namespace quarn {
namespace walk_pool_test {

struct Target;

struct Track {
    InheritableValue<float> weight{1.0f};
    PoolHandle<Target> target;
    void describe(Describer& d) {
        d.field("weight", weight);
        d.field("target", target);
    }
};

struct Player {
    ObjectPool<Track> tracks;
    void describe(Describer& d) { d.field("tracks", tracks); }
};

// A pool of tracks with a hole at index 1: live objects at 0:1 and 2:1.
Player player_with_hole() {
    Player p;
    p.tracks.spawn(Track{InheritableValue<float>(0.5f), PoolHandle<Target>(7, 1)});
    // Freed only after the third spawn, so that track is created while index 1 is still taken and
    // lands at index 2.
    const auto gone = p.tracks.spawn(Track{});
    p.tracks.spawn(Track{InheritableValue<float>(0.25f), PoolHandle<Target>(8, 1)});
    p.tracks.free(gone);
    return p;
}

TEST(WalkPool, WalksReachTheLiveObjectsOfPools) {
    Player p = player_with_hole();

    int handles = 0;
    remap_handles<Target>(p, [&](PoolHandle<Target>& h) {
        ++handles;
        // Written through the reference, so the pool itself must change: 7 becomes 17 and 8
        // becomes 18.
        h = PoolHandle<Target>(h.index + 10, h.generation);
    });
    EXPECT_EQ(handles, 2);
    EXPECT_EQ(p.tracks[PoolHandle<Track>(0, 1)].target, PoolHandle<Target>(17, 1));
    EXPECT_EQ(p.tracks[PoolHandle<Track>(2, 1)].target, PoolHandle<Target>(18, 1));

    mark_inheritables_unmodified(p);
    int modified = 0;
    for_each_inheritable(p, [&](InheritableFlags& f, const std::type_info&) { modified += f.is_modified(); });
    EXPECT_EQ(modified, 0);
}

TEST(WalkPool, UnchangedValuesInheritFromTheObjectAtTheSameHandle) {
    Player model = player_with_hole();
    // Differs from the 0.5 both players start with, so the inherited value can be told from the
    // old one.
    model.tracks[PoolHandle<Track>(0, 1)].weight.set(0.75f);

    Player instance = player_with_hole();
    // Must come before the set below, or the mark of that change would be cleared too.
    mark_inheritables_unmodified(instance);
    instance.tracks[PoolHandle<Track>(2, 1)].weight.set(0.125f);  // changed here: keeps its own
    // A track the model lacks has nothing to follow.
    const auto extra = instance.tracks.spawn(Track{InheritableValue<float>::unmodified(0.375f), {}});

    inherit_unmodified(instance, model);
    EXPECT_EQ(instance.tracks[PoolHandle<Track>(0, 1)].weight.get(), 0.75f);
    EXPECT_EQ(instance.tracks[PoolHandle<Track>(2, 1)].weight.get(), 0.125f);
    EXPECT_EQ(instance.tracks[extra].weight.get(), 0.375f);
}

}  // namespace
}  // namespace quarn
