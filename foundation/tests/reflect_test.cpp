/*
 * Checks that one describe method per type is enough to list fields, get and set them by name,
 * walk nested values and store them in a field tree. The sample types are built for this: Lamp
 * contains Base, which contains Transform and a list of Level, so walks must pass through structs,
 * wrappers, vectors and optionals. Most tests reach the Lamp through a NodeLike reference, which
 * leads back to Lamp::describe by virtual calls. InheritableValue carries flags beside its value,
 * and these decide what is copied from a model and what is stored. Counts and field indexes in the
 * tests depend on the exact set of described fields, so adding a field to a sample type changes
 * them.
 */
#include <gtest/gtest.h>

#include <glm/glm.hpp>

#include <unordered_map>

#include "foundation/reflect/reflect.hpp"
#include "foundation/reflect/walk.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {
namespace reflect_test {

struct NodeLike;
// Sound is never defined here. It serves as the type argument of a second kind of PoolHandle,
// which remapping must tell apart from handles to NodeLike.
struct Sound;

// Stands in for a resource reference: walks must not enter it.
struct ResourceRef {
    InheritableValue<int> inside{1};
    void describe(Describer& d) { d.field("inside", inside); }
    bool operator==(const ResourceRef&) const = default;
};

// Combines an inheritable value and a list of handles, so that walks have something of both kinds
// to find inside a vector that is itself wrapped.
struct Level {
    InheritableValue<float> begin{0.0f};
    std::vector<PoolHandle<NodeLike>> objects;
    void describe(Describer& d) {
        d.field("begin", begin);
        d.field("objects", objects);
    }
    bool operator==(const Level&) const = default;
};

struct Transform {
    InheritableValue<glm::vec3> position{glm::vec3(0.0f)};
    InheritableValue<glm::vec3> scale{glm::vec3(1.0f)};
    // Left out of describe on purpose of the test: reflection cannot see it, so it changes only as
    // a side effect of the setter for local_position.
    bool dirty = false;

    void describe(Describer& d) {
        // The setter takes the place of a direct write, so it must store the value itself as well
        // as raise the flag. It captures this and is therefore bound to the object being
        // described.
        d.field("local_position", position, meta::Step{0.1}, meta::Setter{[this](glm::vec3 p) {
                    position.set(p);
                    dirty = true;
                }});
        d.field("local_scale", scale, meta::Step{0.1});
    }
};

struct Base {
    std::string name = "n";
    Transform transform;
    InheritableValue<bool> visibility{true};
    InheritableValue<std::string> tag{""};
    InheritableValue<std::vector<Level>> levels;
    InheritableValue<ResourceRef> resource;
    PoolHandle<NodeLike> parent;
    std::vector<PoolHandle<NodeLike>> children;
    std::optional<PoolHandle<NodeLike>> original;
    bool global_visibility = true;
    int tag_sets = 0;

    void describe(Describer& d) {
        d.type("test::Base", meta::Doc{"Common node data."}, meta::Assembly{"quarn-impl"});
        d.field("name", name);
        d.field("local_transform", transform, meta::Key{"Transform"});
        d.field("visibility", visibility);
        // Rank -1 moves tag in front of the unranked fields when fields are listed. The counter
        // lets a test prove that a write went through this setter and that a refused write did
        // not.
        d.field("tag", tag, meta::Rank{-1}, meta::Setter{[this](std::string t) {
                    ++tag_sets;
                    tag.set(std::move(t));
                }});
        d.field("levels", levels);
        d.field("resource", resource);
        d.field("parent", parent, meta::Hidden{});
        d.field("children", children, meta::Hidden{});
        d.field("original", original, meta::Hidden{});
        // ReadOnly makes setting by name fail, and Transient keeps the value out of the stored
        // tree; the field is still listed.
        d.field("global_visibility", global_visibility, meta::ReadOnly{}, meta::Transient{});
    }
};

// A polymorphic hierarchy dispatching to describe through a CRTP helper.
struct NodeLike : Reflectable, Visitable {
    Base base;
};

template <class D>
struct NodeImpl : NodeLike {
    // The cast is valid only when D derives from NodeImpl<D>, as Lamp does. It picks the describe
    // of the concrete type without making describe itself virtual.
    void describe_fields(Describer& d) override { static_cast<D&>(*this).describe(d); }
    VisitResult visit(std::string_view name, FieldVisitor& v) override {
        return visit_described(static_cast<D&>(*this), name, v);
    }
};

struct Lamp : NodeImpl<Lamp> {
    InheritableValue<float> radius{2.0f};
    PoolHandle<NodeLike> link;
    PoolHandle<Sound> sound;
    ErasedPoolHandle erased{4, 4};
    float brightness_ = 1.0f;

    void describe(Describer& d) {
        d.type("test::Lamp", meta::Doc{"A lamp."});
        d.field("base", base);
        d.field("radius", radius, meta::Min{0.0}, meta::Max{10.0}, meta::Step{0.05}, meta::Display{"Light Radius"});
        d.field("link", link);
        d.field("sound", sound);
        d.field("erased", erased);
        // A property has no member that can be addressed as a field; reads and writes by name go
        // through these two functions.
        d.property("brightness", [this] { return brightness_; }, [this](float b) { brightness_ = b; });
    }
};

TEST(Reflect, KeysAndDisplayNamesDeriveFromTheName) {
    struct Case {
        std::string_view name, key, display;
    };
    // The key joins the words split at underscores, each with a capital: "local_scale" gives
    // "LocalScale". The display name also separates digits, so "physics2d" keeps the key
    // "Physics2d" but is shown as "Physics 2 D".
    for (const Case& c : {Case{"local_scale", "LocalScale", "Local Scale"}, Case{"physics2d", "Physics2d", "Physics 2 D"},
                          Case{"instance_id_map", "InstanceIdMap", "Instance Id Map"}, Case{"x", "X", "X"}}) {
        FieldMeta m;
        m.name = c.name;
        EXPECT_EQ(m.tree_key(), c.key);
        EXPECT_EQ(m.display_name(), c.display);
    }
    FieldMeta m;
    m.name = "is_resource_instance_root";
    // A given key replaces the derived key only; the display name still comes from the name.
    m.key = "IsResourceInstance";
    EXPECT_EQ(m.tree_key(), "IsResourceInstance");
    EXPECT_EQ(m.display_name(), "Is Resource Instance Root");
}

TEST(Reflect, ListsFieldsInReflectionOrderThroughTheInterface) {
    Lamp lamp;
    NodeLike& node = lamp;
    TypeMeta t = reflect_type(node);
    EXPECT_EQ(t.name, "test::Lamp");
    EXPECT_EQ(t.doc, "A lamp.");
    EXPECT_EQ(reflect_type(lamp.base).assembly, "quarn-impl");

    std::vector<FieldInfo> fields = reflect_fields(node);
    std::vector<std::string> names;
    for (const auto& f : fields) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"base", "radius", "link", "sound", "erased", "brightness"}));
    EXPECT_EQ(fields[1].display_name, "Light Radius");
    EXPECT_EQ(fields[1].min, 0.0);
    EXPECT_EQ(fields[1].max, 10.0);
    EXPECT_EQ(fields[1].step, 0.05);
    EXPECT_EQ(*fields[1].value_type, typeid(float));  // the wrapped value

    // Hidden fields are left out; ranks reorder.
    std::vector<FieldInfo> base_fields = reflect_fields(lamp.base);
    names.clear();
    for (const auto& f : base_fields) names.push_back(f.name);
    // Ten fields are described and three of them are hidden, which leaves seven. By rank tag comes
    // first, the others keep their order, and so index 2 is local_transform and index 6 is
    // global_visibility.
    EXPECT_EQ(names, (std::vector<std::string>{"tag", "name", "local_transform", "visibility", "levels", "resource",
                                               "global_visibility"}));
    EXPECT_EQ(base_fields[2].display_name, "Local Transform");
    EXPECT_TRUE(base_fields[6].read_only);
    EXPECT_FALSE(base_fields[0].read_only);
}

TEST(Reflect, GetAndSetByName) {
    Lamp lamp;
    NodeLike& node = lamp;
    Base& base = lamp.base;
    // Fresh inheritable values start out marked as modified, so the flags are cleared first.
    // Otherwise the later check could not show that the set by name raised them.
    base.visibility.set_flags(0);
    base.tag.set_flags(0);

    // Plain field.
    auto old = reflect_set(base, "name", std::any(std::string("lamp")));
    ASSERT_TRUE(old);
    EXPECT_EQ(std::any_cast<std::string>(*old), "n");
    EXPECT_EQ(base.name, "lamp");

    // Inheritable: the wrapped value; marked changed and needing sync.
    old = reflect_set(base, "visibility", std::any(false));
    ASSERT_TRUE(old);
    EXPECT_TRUE(std::any_cast<bool>(*old));
    EXPECT_FALSE(base.visibility.get());
    EXPECT_TRUE(base.visibility.is_modified() && base.visibility.needs_sync());

    // Through the setter.
    old = reflect_set(base, "tag", std::any(std::string("red")));
    ASSERT_TRUE(old);
    EXPECT_EQ(std::any_cast<std::string>(*old), "");
    EXPECT_EQ(base.tag.get(), "red");
    EXPECT_EQ(base.tag_sets, 1);
    ASSERT_TRUE(reflect_set(base.transform, "local_position", std::any(glm::vec3(1, 2, 3))));
    EXPECT_TRUE(base.transform.dirty);

    // Property through the polymorphic interface.
    ASSERT_TRUE(reflect_set(node, "brightness", std::any(0.5f)));
    EXPECT_EQ(lamp.brightness_, 0.5f);
    EXPECT_EQ(std::any_cast<float>(*reflect_get(node, "brightness")), 0.5f);
    EXPECT_EQ(std::any_cast<float>(*reflect_get(node, "radius")), 2.0f);
    EXPECT_EQ(std::any_cast<Base>(*reflect_get(node, "base")).name, "lamp");
    EXPECT_FALSE(reflect_get(node, "nothing"));

    struct Refusal {
        const char* name;
        std::any value;
        SetFieldErrorKind kind;
    };
    // A hidden field is refused as if it did not exist, even with a value of the right type, as
    // "parent" shows. The wrong type for "tag" is found before its setter runs, so tag_sets is
    // still 1 after the loop.
    const Refusal refusals[] = {
        {"global_visibility", std::any(false), SetFieldErrorKind::ReadOnly},
        {"name", std::any(5), SetFieldErrorKind::WrongType},
        {"tag", std::any(5), SetFieldErrorKind::WrongType},
        {"nope", std::any(5), SetFieldErrorKind::NoSuchField},
        {"parent", std::any(PoolHandle<NodeLike>()), SetFieldErrorKind::NoSuchField},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        auto result = reflect_set(base, r.name, r.value);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, r.kind);
        EXPECT_EQ(result.error().name, r.name);
        EXPECT_EQ(result.error().value.type(), r.value.type());  // handed back
    }
    EXPECT_TRUE(base.global_visibility);
    EXPECT_EQ(base.name, "lamp");
    EXPECT_EQ(base.tag_sets, 1);

    // Plain member access by exact type.
    ASSERT_NE(reflect_field_mut<std::string>(base, "name"), nullptr);
    // The pointer is to the member itself, not to a copy. Asking for a type other than the
    // declared one gives null.
    EXPECT_EQ(reflect_field_mut<std::string>(base, "name"), &base.name);
    EXPECT_EQ(reflect_field_mut<int>(base, "name"), nullptr);
}

int count_modified(NodeLike& node) {
    int n = 0;
    for_each_inheritable(node, [&](InheritableFlags& f, const std::type_info&) { n += f.is_modified(); });
    return n;
}

TEST(Walk, MarksInheritablesInNestedValues) {
    Lamp lamp;
    lamp.base.levels.set({Level{}, Level{}});
    NodeLike& node = lamp;
    // radius, visibility, tag, levels (+2 nested begins), resource (+inside),
    // position, scale
    int total = 0;
    for_each_inheritable(node, [&](InheritableFlags&, const std::type_info&) { ++total; });
    EXPECT_EQ(total, 10);
    EXPECT_EQ(count_modified(node), 10);

    // Walks do not go inside a type in this list, but the wrapper around it is still visited. So
    // resource itself loses its mark and only the value inside it keeps one, which gives the count
    // of 1.
    const std::type_index no_resource[] = {typeid(ResourceRef)};
    mark_inheritables_unmodified(node, no_resource);
    EXPECT_EQ(count_modified(node), 1);
    EXPECT_TRUE(lamp.base.resource.get().inside.is_modified());
    EXPECT_FALSE(lamp.base.levels.get()[1].begin.is_modified());
    EXPECT_FALSE(lamp.base.transform.scale.is_modified());

    mark_inheritables_modified(node);
    EXPECT_EQ(count_modified(node), 10);
}

TEST(Walk, UnchangedValuesFollowTheModel) {
    Lamp model;
    model.radius.set(7.0f);
    model.base.visibility.set(false);
    model.base.transform.scale.set(glm::vec3(3.0f));
    model.base.levels.set({Level{InheritableValue<float>(0.25f), {}}, Level{InheritableValue<float>(0.5f), {}}});
    model.base.resource.set(ResourceRef{InheritableValue<int>(9)});

    Lamp instance;
    instance.base.levels.set({Level{}, Level{}});
    // Starts from a state where nothing counts as changed; the lines below then mark exactly what
    // the instance should keep.
    mark_inheritables_unmodified(static_cast<NodeLike&>(instance));
    instance.base.visibility.set(true);  // changed here: keeps its own
    // get_mut_silent reaches the items without marking the list as modified, so the mark on the
    // item and the mark on the list can be set separately.
    instance.base.levels.get_mut_silent()[0].begin.set(0.75f);
    instance.base.levels.get_mut_silent()[1].begin.set_flags(0);
    instance.base.levels.mark_modified();  // the list was changed, its items follow one by one

    const std::type_index ignored[] = {typeid(ResourceRef)};
    inherit_unmodified(static_cast<NodeLike&>(instance), static_cast<NodeLike&>(model), ignored);
    EXPECT_EQ(instance.radius.get(), 7.0f);
    // A value taken from the model asks for a sync but is not marked as modified, so it keeps
    // following the model the next time.
    EXPECT_TRUE(instance.radius.needs_sync());
    EXPECT_FALSE(instance.radius.is_modified());
    EXPECT_TRUE(instance.base.visibility.get());
    EXPECT_EQ(instance.base.transform.scale.get(), glm::vec3(3.0f));
    // The list is marked as modified and is not replaced as a whole, yet its items are still
    // compared in pairs: the first was changed and keeps 0.75, the second takes 0.5 from the
    // model.
    EXPECT_EQ(instance.base.levels.get()[0].begin.get(), 0.75f);
    EXPECT_EQ(instance.base.levels.get()[1].begin.get(), 0.5f);
    EXPECT_EQ(instance.base.resource.get().inside.get(), 9);  // the wrapper itself is copied
}

TEST(Walk, RemapsHandlesOfOnePoolType) {
    using H = PoolHandle<NodeLike>;
    Lamp lamp;
    lamp.base.parent = H(1, 1);
    lamp.base.children = {H(2, 1), H(3, 1), H(9, 9)};
    lamp.base.original = H(2, 1);
    lamp.base.levels.set({Level{{}, {H(3, 1)}}});
    lamp.link = H(1, 1);
    lamp.sound = PoolHandle<Sound>(1, 1);

    const std::unordered_map<H, H> map = {{H(1, 1), H(11, 1)}, {H(2, 1), H(12, 1)}, {H(3, 1), H(13, 2)}};
    int seen = 0;
    remap_handles<NodeLike>(static_cast<NodeLike&>(lamp), [&](H& h) {
        ++seen;
        if (auto it = map.find(h); it != map.end()) h = it->second;
    });
    // One parent, three children, one original, one object inside the level and one link make
    // seven. The handle to Sound and the erased handle are not visited, although link and sound
    // hold the same numbers. H(9, 9) is visited but has no entry in the map, so it stays as it is.
    EXPECT_EQ(seen, 7);
    EXPECT_EQ(lamp.base.parent, H(11, 1));
    EXPECT_EQ(lamp.base.children, (std::vector<H>{H(12, 1), H(13, 2), H(9, 9)}));
    EXPECT_EQ(lamp.base.original, H(12, 1));
    EXPECT_EQ(lamp.base.levels.get()[0].objects[0], H(13, 2));
    EXPECT_EQ(lamp.link, H(11, 1));
    EXPECT_EQ(lamp.sound, PoolHandle<Sound>(1, 1));
    EXPECT_EQ(lamp.erased, (ErasedPoolHandle{4, 4}));
}

TEST(Reflect, PolymorphicValueRoundTripsThroughTheFieldTree) {
    Lamp lamp;
    lamp.base.name = "lamp";
    lamp.base.parent = PoolHandle<NodeLike>(0, 1);
    lamp.base.levels.set({Level{InheritableValue<float>(0.5f), {PoolHandle<NodeLike>(2, 1)}}});
    lamp.base.global_visibility = false;
    // The value differs from the default but is not marked as modified, so it is not written and
    // the loaded Lamp keeps its own 2.0.
    lamp.radius = InheritableValue<float>::unmodified(5.0f);
    lamp.brightness_ = 0.25f;
    NodeLike& node = lamp;

    FieldVisitor w;
    ASSERT_TRUE(visit_field(w, "NodeData", node));
    auto r = FieldVisitor::load_from_memory(w.save_binary_to_memory().value());
    ASSERT_TRUE(r);

    // Reading fills an object that already exists. The caller supplies the concrete type, and
    // fields absent from the tree keep the values they had here.
    Lamp back;
    NodeLike& back_node = back;
    ASSERT_TRUE(visit_field(*r, "NodeData", back_node));
    EXPECT_EQ(back.base.name, "lamp");
    EXPECT_EQ(back.base.parent, lamp.base.parent);
    EXPECT_EQ(back.base.levels.get(), lamp.base.levels.get());
    EXPECT_TRUE(back.base.global_visibility);  // transient
    EXPECT_EQ(back.radius.get(), 2.0f);        // unchanged: not stored
    EXPECT_FALSE(back.radius.is_modified());
    EXPECT_EQ(back.brightness_, 0.25f);

    // Keys: derived, or given.
    auto text = w.save_text_to_string().value();
    // Hidden affects listing and access by name, not storage: children is hidden and still has its
    // key in the text.
    for (const char* key : {"Base {", "Transform {", "LocalScale {", "Children {", "Brightness:"})
        EXPECT_NE(text.find(key), std::string::npos) << key << "\n" << text;
}

}  // namespace
}  // namespace quarn
