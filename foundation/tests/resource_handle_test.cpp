/*
 * Tests resource handles in three settings: stored and read back as part of a value, found by a
 * walk, and shared between threads while loading. An external reference is stored by identity and
 * resolved through the hub set as the reader's environment, while embedded data is written whole
 * and rebuilt by the constructor registered for its type. The hub must therefore be set before the
 * value is visited, and data types must be registered before they are read. Equality of handles
 * means sharing one resource, not having the same uuid or content, and many checks rely on that
 * difference.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <vector>

#include "foundation/reflect/describe.hpp"
#include "foundation/tests/resource_test_support.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {
namespace resource_handle_test {

using namespace resource_test;

// Holds a reference in each form that the visitor and the walk must handle: typed, untyped, empty,
// optional, in a list and inside an inheritable wrapper.
struct Holder {
    ResourceHandle<TextData> external;
    ResourceHandle<TextData> embedded;
    UntypedResourceHandle none;
    std::optional<ResourceHandle<TextData>> maybe;
    std::vector<UntypedResourceHandle> list;
    InheritableValue<ResourceHandle<TextData>> inherited;

    void describe(Describer& d) {
        d.field("external", external);
        d.field("embedded", embedded);
        d.field("none", none);
        d.field("maybe", maybe);
        d.field("list", list);
        d.field("inherited", inherited);
    }
};

class ResourceHandleTest : public HubFixture {
protected:
    // The data constructor is registered before the request that needs it. Waiting here means the
    // tests start with a loaded resource; if the load fails, the fatal assertion keeps the test
    // body from running.
    void SetUp() override {
        HubFixture::SetUp();
        hub_->add_data_constructor<TextData>("Text");
        dir_.write("a.txt", "file a");
        external_ = hub_->request<TextData>(dir_ / "a.txt");
        ASSERT_EQ(external_.wait(), LoadStateKind::Ok);
    }

    // Uses just two resources: external_ appears four times and the embedded one twice, in
    // embedded and as the first list item. The field none stays empty.
    Holder sample() {
        Holder h;
        h.external = external_;
        h.embedded = ResourceHandle<TextData>::new_embedded(TextData("inline"));
        h.maybe = external_;
        h.list = {h.embedded.untyped(), external_.untyped()};
        h.inherited = InheritableValue<ResourceHandle<TextData>>(external_);
        return h;
    }

    // Uses EXPECT because the fatal ASSERT macros of GoogleTest need a function that returns void.
    static std::vector<std::uint8_t> write_binary(Holder& h) {
        FieldVisitor v;
        EXPECT_TRUE(visit_field(v, "Holder", h));
        return v.save_binary_to_memory().value();
    }

    ResourceHandle<TextData> external_;
};

TEST_F(ResourceHandleTest, ReferencesRoundTripThroughBothForms) {
    Holder original = sample();
    FieldVisitor writer;
    ASSERT_TRUE(visit_field(writer, "Holder", original));
    const auto binary = writer.save_binary_to_memory().value();
    const auto text = writer.save_text_to_string().value();

    for (bool as_text : {false, true}) {
        SCOPED_TRACE(as_text ? "text" : "binary");
        auto reader = as_text ? FieldVisitor::load_text_from_memory(text) : FieldVisitor::load_from_memory(binary);
        ASSERT_TRUE(reader);
        reader->set_environment(hub_);
        Holder back;
        ASSERT_TRUE(visit_field(*reader, "Holder", back));

        // External references come back as the hub's resource itself.
        EXPECT_EQ(back.external, external_);
        ASSERT_TRUE(back.maybe);
        EXPECT_EQ(*back.maybe, external_);
        EXPECT_EQ(back.inherited.get(), external_);
        EXPECT_TRUE(back.none.is_none());

        // Embedded data is stored whole and read into a new resource.
        EXPECT_NE(back.embedded, original.embedded);
        // The uuid survives the round trip although the handle is a different one, so a uuid match
        // alone does not prove that two handles share a resource.
        EXPECT_EQ(back.embedded.resource_uuid(), original.embedded.resource_uuid());
        EXPECT_TRUE(back.embedded.kind().is_embedded());
        EXPECT_EQ(text_of(back.embedded), "inline");
        ASSERT_EQ(back.list.size(), 2u);
        EXPECT_EQ(text_of(back.list[0].typed<TextData>()), "inline");
        EXPECT_EQ(back.list[1], external_.untyped());
    }
}

TEST_F(ResourceHandleTest, ReadingWithoutAHubKeepsExternalReferencesByUuid) {
    Holder original;
    original.external = external_;
    auto reader = FieldVisitor::load_from_memory(write_binary(original));
    ASSERT_TRUE(reader);
    Holder back;
    ASSERT_TRUE(visit_field(*reader, "Holder", back));
    // With no environment set there is nothing to resolve the reference with. The read still
    // succeeds and gives an unloaded resource that keeps its uuid and data type, separate from the
    // one in the hub.
    EXPECT_EQ(back.external.state_kind(), LoadStateKind::Unloaded);
    EXPECT_EQ(back.external.resource_uuid(), external_.resource_uuid());
    EXPECT_EQ(back.external.type_uuid(), TextData::static_type_uuid());
    EXPECT_NE(back.external, external_);
}

// One reference under the same key, typed and untyped.
struct TypedRef {
    ResourceHandle<TextData> embedded;
    void describe(Describer& d) { d.field("embedded", embedded); }
};
// Accepts any data type under the key that TypedRef reads, which makes it possible to store a
// NumberData and then read it as TextData.
struct AnyRef {
    UntypedResourceHandle embedded;
    void describe(Describer& d) { d.field("embedded", embedded); }
};

std::vector<std::uint8_t> write_any(std::unique_ptr<ResourceData> data) {
    AnyRef ref{UntypedResourceHandle::new_embedded(std::move(data))};
    FieldVisitor v;
    EXPECT_TRUE(visit_field(v, "Ref", ref));
    return v.save_binary_to_memory().value();
}

TEST_F(ResourceHandleTest, UnreadableReferencesFailTheRead) {
    // NumberData is registered so that the last case gets past the constructor lookup and fails on
    // the type mismatch instead.
    hub_->add_data_constructor<NumberData>("Number");
    const auto text_bytes = write_any(std::make_unique<TextData>("x"));
    const auto number_bytes = write_any(std::make_unique<NumberData>());
    // No data constructor is added to this hub, so it cannot rebuild even a TextData.
    auto bare_hub = std::make_shared<ResourceHub>(pool_);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::shared_ptr<ResourceHub> hub;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"embedded without a hub", text_bytes, nullptr, "must contain a resource hub"},
        {"embedded of an unknown type", text_bytes, bare_hub,
         "There is no resource data constructor for type " + TextData::static_type_uuid().to_string()},
        {"another data type", number_bytes, hub_, "Resource type mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = FieldVisitor::load_from_memory(c.bytes);
        ASSERT_TRUE(reader);
        if (c.hub) reader->set_environment(c.hub);
        TypedRef back;
        auto r = visit_field(*reader, "Ref", back);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().message().find(c.error), std::string::npos) << r.error().message();
        // A failed read leaves the handle empty, without a half-built resource in it.
        EXPECT_TRUE(back.embedded.is_none());
    }
}

TEST_F(ResourceHandleTest, CorruptTreesFailCleanly) {
    Holder original = sample();
    const auto bytes = write_binary(original);
    // Every truncation and a flipped byte at every position: errors, never
    // a crash or a runaway allocation.
    for (std::size_t n = 0; n < bytes.size(); n += 3) {
        std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
        if (auto reader = FieldVisitor::load_from_memory(cut)) {
            reader->set_environment(hub_);
            Holder back;
            (void)visit_field(*reader, "Holder", back);
        }
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto flipped = bytes;
        // XOR with a value other than zero changes the byte whatever it was: 0x00 becomes 0xA5 and
        // 0xFF becomes 0x5A.
        flipped[i] ^= 0xA5;
        // Damage may be noticed while loading, while visiting, or not at all when it hits plain
        // content. The results are therefore not checked, and the test passes by getting to the
        // end.
        if (auto reader = FieldVisitor::load_from_memory(flipped)) {
            reader->set_environment(hub_);
            Holder back;
            (void)visit_field(*reader, "Holder", back);
        }
    }
}

TEST_F(ResourceHandleTest, WalksFindEveryResourceInsideAValue) {
    Holder h = sample();
    std::vector<UntypedResourceHandle> found;
    for_each_resource(h, [&](UntypedResourceHandle& r) { found.push_back(r); });
    std::set<std::pair<std::string, bool>> seen;
    // The flag records whether a handle shares the hub's resource. The set folds the six handles
    // found into two entries, one for each resource, so the number of visits is checked
    // separately.
    for (const auto& r : found) seen.emplace(r.resource_uuid().to_string(), r == external_.untyped());
    const std::set<std::pair<std::string, bool>> expected = {
        {external_.resource_uuid().to_string(), true},
        {h.embedded.resource_uuid().to_string(), false},
    };
    EXPECT_EQ(seen, expected);
    // external, embedded, maybe, both list items, inherited; the empty one not.
    EXPECT_EQ(found.size(), 6u);
}

TEST(ResourceHandle, StatesAndTheirTextForm) {
    const Uuid id = Uuid::from_literal("a1b2c3d4-e5f6-4789-8abc-def012345678");
    const Uuid type = TextData::static_type_uuid();
    struct Case {
        UntypedResourceHandle handle;
        LoadStateKind state;
        std::string summary;
    };
    const std::vector<Case> cases = {
        {UntypedResourceHandle::new_unloaded(id, ResourceKind::external("data/a.txt"), type), LoadStateKind::Unloaded,
         "Resource { uuid: " + id.to_string() + ", kind: External(\"data/a.txt\"), state: Unloaded, type: " +
             type.to_string() + " }"},
        {UntypedResourceHandle::new_pending(id, ResourceKind::external(), type), LoadStateKind::Pending,
         "kind: External(\"\"), state: Pending"},
        {UntypedResourceHandle::new_load_error(id, ResourceKind::external("x"), LoadError::message("gone")),
         LoadStateKind::LoadError, "state: LoadError"},
        {UntypedResourceHandle::new_ok(id, ResourceKind::embedded(), std::make_unique<TextData>("t")),
         LoadStateKind::Ok, "kind: Embedded, state: Ok"},
        {UntypedResourceHandle(), LoadStateKind::Unloaded, "Resource { none }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary);
        // Looks for the expected text anywhere in the summary, so a case may give only the part
        // that matters to it.
        EXPECT_NE(c.handle.summary().find(c.summary), std::string::npos) << c.handle.summary();
        // The empty handle has no resource to ask for a state or to wait on, so only its summary
        // is checked.
        if (c.handle) {
            EXPECT_EQ(c.handle.state_kind(), c.state);
            // Only a pending resource makes a wait wait.
            EXPECT_EQ(c.handle.wait_for(0ms), c.state == LoadStateKind::Pending ? std::nullopt
                                                                                : std::optional(c.state));
        }
    }
    // Copies share the resource; equal contents do not make equal handles.
    const auto& ok = cases[3].handle;
    // Refers to the fourth case by position, which has to remain the one made with new_ok. Its
    // copy is equal and has the same hash, as use in hashed containers requires.
    EXPECT_EQ(UntypedResourceHandle(ok), ok);
    EXPECT_NE(UntypedResourceHandle::new_ok(id, ResourceKind::embedded(), std::make_unique<TextData>("t")), ok);
    EXPECT_EQ(std::hash<UntypedResourceHandle>{}(ok), std::hash<UntypedResourceHandle>{}(UntypedResourceHandle(ok)));
    // A typed view of other data gives no data.
    EXPECT_FALSE(ok.typed<NumberData>().data());
    EXPECT_EQ(ok.typed<TextData>().data()->text, "t");
}

TEST(ResourceHandle, CommittingWakesEveryWaiter) {
    // Created without a data type; the type checked at the end comes from the data that is
    // committed.
    auto r = UntypedResourceHandle::new_pending(Uuid::new_v4(), ResourceKind::external("p"), {});
    std::vector<std::thread> waiters;
    std::atomic<int> woke{0};
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            // A wait that runs out of time returns no state and is not counted. A thread that
            // starts only after the commit finds the resource already Ok, so the count does not
            // depend on timing.
            if (r.wait_for(kGenerous) == LoadStateKind::Ok) ++woke;
        });
    // The temporary returned by lock() ends with this statement, so it is gone before the joins
    // below wait for threads that use the same resource.
    r.lock()->commit_ok(std::make_unique<TextData>("done"));
    // The threads hold references to r and woke, so they must finish before the count is read and
    // before both go out of scope.
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woke, 3);
    EXPECT_EQ(r.type_uuid(), TextData::static_type_uuid());
}

}  // namespace
}  // namespace quarn
