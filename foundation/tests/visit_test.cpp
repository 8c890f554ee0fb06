/*
 * Saves values and whole object graphs into a field tree, loads them back from the binary and the
 * text form, and checks that bad input ends in an error. Record and Item list their fields once in
 * describe(), and visit_field uses that list for writing as well as reading. The usual path is
 * write_record, save, a load function and visit_field into a fresh object. Probe with its good
 * tree serves the error cases, each of which spoils one detail. Allocation tracking is shared
 * through globals and is switched on only around the calls being measured.
 */
#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <random>

#include "foundation/pool/object_pool.hpp"
#include "foundation/reflect/describe.hpp"
#include "foundation/visit/field_visitor.hpp"
#include "foundation/visit/visit_field.hpp"

// Largest single allocation while tracking is on: shows that lengths read
// from input are checked before anything is allocated. Measured through the
// sanitizer allocator's hooks, so only in sanitizer builds.
#if defined(TARVEX_ASAN)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
#define QUARN_TRACK_ALLOCATIONS 1
#endif

namespace visit_test_alloc {
bool g_track_alloc = false;
std::size_t g_largest_alloc = 0;

// Runs inside the allocator, so it does no more than compare and store; allocating here would call
// the hook again.
[[maybe_unused]] void note_alloc(const volatile void*, std::size_t n) {
    if (g_track_alloc && n > g_largest_alloc) g_largest_alloc = n;
}
[[maybe_unused]] void note_free(const volatile void*) {}

void track_allocations(bool on) {
#ifdef QUARN_TRACK_ALLOCATIONS
    // A function-local static is initialised once, so the hooks go in on the first call and
    // repeated calls do not install them again.
    static const int installed = __sanitizer_install_malloc_and_free_hooks(note_alloc, note_free);
    (void)installed;
#endif
    // The maximum is cleared only when tracking starts, so it can still be read after tracking has
    // stopped. Where no hooks are installed it stays 0.
    if (on) g_largest_alloc = 0;
    g_track_alloc = on;
}
}  // namespace

namespace quarn {
namespace visit_test {

enum class Mode { Point, Line, Fill };
struct Item;
using Value = std::variant<std::monostate, PoolHandle<Item>, std::string, std::int64_t, std::uint8_t, float>;

}  // namespace

// Specialisations like this one must be visible before the first visit of the type would
// instantiate the primary template.
template <>
struct EnumInfo<visit_test::Mode> {
    static constexpr std::string_view name = "Mode";
    // Ids from 0 to count - 1 are valid, so 3 is the first one refused. It has to grow along with
    // the enumeration.
    static constexpr std::uint32_t count = 3;
};
template <>
struct VariantInfo<visit_test::Value> {
    // This name appears in the message for an unknown id, so it need not match the C++ name of the
    // type.
    static constexpr std::string_view name = "PropertyValue";
};

namespace visit_test {

using ::visit_test_alloc::g_largest_alloc;
using ::visit_test_alloc::track_allocations;

struct Inner {
    InheritableValue<float> weight{1.5f};
    // Starts as unmodified, so a normal save leaves it out until set() is called.
    InheritableValue<glm::vec3> offset = InheritableValue<glm::vec3>::unmodified(glm::vec3(0.0f));
    std::vector<PoolHandle<Item>> links;

    // The names given here become tree keys with a capital first letter, so "links" is stored as
    // "Links". Renaming one changes the format.
    void describe(Describer& d) {
        d.field("weight", weight);
        d.field("offset", offset);
        d.field("links", links);
    }
    bool operator==(const Inner&) const = default;
};

struct Item {
    std::string name;
    Inner inner;
    std::optional<Mode> mode;

    void describe(Describer& d) {
        d.field("name", name);
        d.field("inner", inner);
        d.field("mode", mode);
    }
    bool operator==(const Item&) const = default;
};

struct Record {
    ObjectPool<Item> items;
    std::vector<Value> values;
    std::vector<bool> bits;
    std::optional<std::vector<std::string>> notes;
    InheritableValue<std::optional<float>> lifetime = InheritableValue<std::optional<float>>::unmodified(std::nullopt);
    InheritableValue<std::string> tag{"t"};
    Mode mode = Mode::Fill;
    Uuid id;
    glm::mat4 transform{1.0f};
    Color tint;
    float hidden_cache = 0.0f;
    // Counts writes through the "scale" property, to show that reading goes through the setter and
    // does so just once.
    int setter_calls = 0;
    float scale_ = 1.0f;

    void describe(Describer& d) {
        d.field("items", items);
        d.field("values", values);
        d.field("bits", bits);
        d.field("notes", notes);
        d.field("lifetime", lifetime);
        d.field("tag", tag);
        // The key replaces the one made from the field name, so the tree holds "PolygonMode" and
        // no "Mode".
        d.field("mode", mode, meta::Key{"PolygonMode"});
        d.field("id", id);
        d.field("transform", transform);
        d.field("tint", tint);
        d.field("hidden_cache", hidden_cache, meta::Transient{});
        // Both lambdas hold `this`, so they may be used only while the record is alive and in
        // place.
        d.property("scale", [this] { return scale_; }, [this](float s) { ++setter_calls, scale_ = s; });
    }
};

// Builds a pool with holes. a, b and c take slots 0, 1 and 2 in generation 1, and f is placed at
// slot 5 in generation 3, which skips slots 3 and 4. Freeing b then makes slot 1 the next to be
// handed out, in generation 2.
Record sample_record() {
    Record r;
    PoolHandle<Item> a = r.items.spawn(Item{"a", {}, Mode::Line});
    PoolHandle<Item> b = r.items.spawn(Item{"b", {}, std::nullopt});
    r.items.spawn(Item{"c", {}, std::nullopt});
    r.items.spawn_at_handle(PoolHandle<Item>(5, 3), Item{"f", {}, Mode::Point});
    r.items.free(b);
    // One link points to a live item and the other is a default handle, so both kinds must survive
    // a round trip.
    r.items[a].inner.links = {PoolHandle<Item>(5, 3), PoolHandle<Item>()};
    r.items[a].inner.offset.set(glm::vec3(1, -2, 3.25f));
    // One value for each alternative of Value, in order of declaration, so each stored id from 0
    // to 5 occurs. The types are spelled out because they select the alternative.
    r.values = {std::monostate{}, PoolHandle<Item>(2, 1), std::string("x"), std::int64_t(-7), std::uint8_t(255), 0.1f};
    r.bits = {true, false, true};
    // Texts that need care in the text form: an empty one, a line break, quotes, a backslash, a
    // control byte and letters outside ASCII.
    r.notes = std::vector<std::string>{"", "line\nbreak \"quoted\" \\ \x01", "ünï"};
    r.tag.set("tagged");
    r.id = Uuid::from_literal("8a23a414-e66d-4e12-9628-92c6ab49c2f0");
    // The last element is the smallest positive float; printing with too few digits or flushing
    // subnormals to zero would lose it.
    r.transform = glm::mat4(1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 10.0f, 11.0f, 12.0f, 13.0f, 14.0f,
                            15.0f, 1e-45f);
    r.tint = Color{1, 2, 3, 4};
    // Differs from the default of 0, so the value would show up after loading if the field were
    // stored after all.
    r.hidden_cache = 42.0f;
    r.scale_ = 2.5f;
    return r;
}

// Compares the empty slots too. Their generations and the order of the free stack decide which
// handles later spawns return, so equal payloads alone would not make two pools the same.
void expect_same_pool(const ObjectPool<Item>& a, const ObjectPool<Item>& b) {
    // Guards the indexing below, since a fatal assertion returns from this function. It does not
    // end the calling test.
    ASSERT_EQ(a.record_count(), b.record_count());
    for (std::uint32_t i = 0; i < a.record_count(); ++i) {
        EXPECT_EQ(a.records()[i].generation, b.records()[i].generation) << i;
        EXPECT_EQ(a.records()[i].payload, b.records()[i].payload) << i;
    }
    EXPECT_TRUE(std::ranges::equal(a.free_stack(), b.free_stack()));
}

enum class Form { Binary, Text };

// Returns bytes for both forms, so that callers can hand either to load_from_memory, which finds
// out the form by itself. A failed save throws from value().
std::vector<std::uint8_t> save(const FieldVisitor& v, Form form) {
    if (form == Form::Binary) return v.save_binary_to_memory().value();
    std::string text = v.save_text_to_string().value();
    return {text.begin(), text.end()};
}

// The record is not const because the same describe() call also serves reading, where the fields
// are assigned.
FieldVisitor write_record(Record& r, bool write_all = false) {
    FieldVisitor w;
    // Has to come before the visit, since it decides during writing whether unchanged inheritables
    // are left out.
    w.set_write_all(write_all);
    EXPECT_TRUE(visit_field(w, "Record", r));
    return w;
}

FieldVisitor load(std::string_view text) {
    auto v = FieldVisitor::load_text_from_memory(text);
    // The streamed message is evaluated only when the check fails, so error() is not touched on
    // success.
    EXPECT_TRUE(v) << v.error().message();
    return std::move(*v);
}

TEST(FieldVisitor, ValuesRoundTripBitExactInBothForms) {
    // A NaN with extra bits set in its fraction. The bits must come back as they were, not as some
    // standard NaN.
    const float nan_payload = std::bit_cast<float>(0x7fc01234u);
    std::vector<float> floats = {0.0f, -0.0f, 0.1f, 1e-45f, std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                 nan_payload, 3.14159274f};
    std::vector<double> doubles = {0.1, -1e300, 5e-324, std::bit_cast<double>(0xfff8000000000abcull)};
    // The fixed seed makes every run use the same bit patterns, which can include NaNs, infinities
    // and subnormals.
    std::mt19937 rng(7);
    for (int i = 0; i < 200; ++i) floats.push_back(std::bit_cast<float>(std::uint32_t(rng())));
    for (int i = 0; i < 200; ++i) doubles.push_back(std::bit_cast<double>((std::uint64_t(rng()) << 32) | rng()));

    std::uint8_t u8 = 255;
    std::int8_t i8 = -128;
    std::uint16_t u16 = 65535;
    std::int16_t i16 = -32768;
    std::uint32_t u32 = 4294967295u;
    // Written as a difference because 2147483648 does not fit into an int, so its negation would
    // not have type int.
    std::int32_t i32 = -2147483647 - 1;
    std::uint64_t u64 = std::numeric_limits<std::uint64_t>::max();
    std::int64_t i64 = std::numeric_limits<std::int64_t>::min();
    bool flag = true;
    std::string text = "tab\there \"q\" \\ \x7f end";
    Uuid id = Uuid::from_literal("00112233-4455-6677-8899-aabbccddeeff");
    glm::vec2 v2(0.5f, -1.0f);
    glm::vec3 v3(1e10f, 2.0f, -3.0f);
    glm::vec4 v4(1, 2, 3, 4);
    glm::quat q(0.9f, 0.1f, 0.2f, 0.3f);
    Color c{9, 8, 7, 6};
    glm::mat3 m3(1, 2, 3, 4, 5, 6, 7, 8, 9);
    glm::mat4 m4(2.0f);
    std::vector<std::uint8_t> blob = {0, 1, 0xfe, 0xff}, empty_blob;

    FieldVisitor w;
    {
        // The returned object keeps the region open and closes it at the end of the block. The
        // values after the block therefore land in the root, not under "Numbers".
        auto r = w.enter_region("Numbers");
        ASSERT_TRUE(r);
        for (std::size_t i = 0; i < floats.size(); ++i) ASSERT_TRUE(w.value(fmt::format("F{}", i), floats[i]));
        for (std::size_t i = 0; i < doubles.size(); ++i) ASSERT_TRUE(w.value(fmt::format("D{}", i), doubles[i]));
    }
    ASSERT_TRUE(w.value("u8", u8) && w.value("i8", i8) && w.value("u16", u16) && w.value("i16", i16) &&
                w.value("u32", u32) && w.value("i32", i32) && w.value("u64", u64) && w.value("i64", i64));
    // A key with spaces cannot stand bare in the text form, so this also covers keys that need
    // quoting.
    ASSERT_TRUE(w.value("flag", flag) && w.value("key with spaces", text) && w.value("id", id));
    ASSERT_TRUE(w.value("v2", v2) && w.value("v3", v3) && w.value("v4", v4) && w.value("q", q) && w.value("c", c));
    ASSERT_TRUE(w.value("m3", m3) && w.value("m4", m4) && w.blob("blob", blob) && w.blob("empty", empty_blob));

    for (Form form : {Form::Binary, Form::Text}) {
        SCOPED_TRACE(form == Form::Binary ? "binary" : "text");
        auto loaded = FieldVisitor::load_from_memory(save(w, form));
        ASSERT_TRUE(loaded) << loaded.error().message();
        FieldVisitor& r = *loaded;
        EXPECT_TRUE(r.is_reading());
        {
            auto region = r.enter_region("Numbers");
            ASSERT_TRUE(region);
            for (std::size_t i = 0; i < floats.size(); ++i) {
                float f = 0;
                ASSERT_TRUE(r.value(fmt::format("F{}", i), f));
                // Compared as bits, because a NaN is not equal to itself and -0.0 == 0.0 would
                // hide a lost sign.
                EXPECT_EQ(std::bit_cast<std::uint32_t>(f), std::bit_cast<std::uint32_t>(floats[i])) << floats[i];
            }
            for (std::size_t i = 0; i < doubles.size(); ++i) {
                double d = 0;
                ASSERT_TRUE(r.value(fmt::format("D{}", i), d));
                EXPECT_EQ(std::bit_cast<std::uint64_t>(d), std::bit_cast<std::uint64_t>(doubles[i])) << doubles[i];
            }
        }
        std::uint8_t ru8 = 0;
        std::int8_t ri8 = 0;
        std::uint16_t ru16 = 0;
        std::int16_t ri16 = 0;
        std::uint32_t ru32 = 0;
        std::int32_t ri32 = 0;
        std::uint64_t ru64 = 0;
        std::int64_t ri64 = 0;
        bool rflag = false;
        std::string rtext;
        Uuid rid;
        glm::vec2 rv2;
        glm::vec3 rv3;
        glm::vec4 rv4;
        glm::quat rq;
        Color rc;
        glm::mat3 rm3;
        glm::mat4 rm4;
        // rempty starts with one byte, so reading an empty blob must clear the target and not just
        // leave it alone.
        std::vector<std::uint8_t> rblob, rempty{1};
        ASSERT_TRUE(r.value("u8", ru8) && r.value("i8", ri8) && r.value("u16", ru16) && r.value("i16", ri16) &&
                    r.value("u32", ru32) && r.value("i32", ri32) && r.value("u64", ru64) && r.value("i64", ri64));
        ASSERT_TRUE(r.value("flag", rflag) && r.value("key with spaces", rtext) && r.value("id", rid));
        ASSERT_TRUE(r.value("v2", rv2) && r.value("v3", rv3) && r.value("v4", rv4) && r.value("q", rq) &&
                    r.value("c", rc));
        ASSERT_TRUE(r.value("m3", rm3) && r.value("m4", rm4) && r.blob("blob", rblob) && r.blob("empty", rempty));
        EXPECT_EQ(std::tie(ru8, ri8, ru16, ri16, ru32, ri32, ru64, ri64), std::tie(u8, i8, u16, i16, u32, i32, u64, i64));
        EXPECT_EQ(std::tie(rflag, rtext, rid, rc), std::tie(flag, text, id, c));
        EXPECT_TRUE(rv2 == v2 && rv3 == v3 && rv4 == v4 && rq == q && rm3 == m3 && rm4 == m4);
        EXPECT_EQ(rblob, blob);
        EXPECT_TRUE(rempty.empty());
    }
}

TEST(FieldVisitor, IntegerPairsRoundTripAtTheirLimitsAndKeepTheirKind) {
    // The lowest and highest value of each component type, so a detour through a narrower or
    // signed type would change at least one of them.
    glm::i16vec2 a(-32768, 32767);
    glm::ivec2 b(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    glm::uvec2 c(0, 4294967295u);
    FieldVisitor w;
    ASSERT_TRUE(w.value("a", a) && w.value("b", b) && w.value("c", c));
    for (Form form : {Form::Binary, Form::Text}) {
        SCOPED_TRACE(form == Form::Binary ? "binary" : "text");
        auto loaded = FieldVisitor::load_from_memory(save(w, form));
        ASSERT_TRUE(loaded) << loaded.error().message();
        glm::i16vec2 ra(0);
        glm::ivec2 rb(0);
        glm::uvec2 rc(0);
        ASSERT_TRUE(loaded->value("a", ra) && loaded->value("b", rb) && loaded->value("c", rc));
        EXPECT_TRUE(ra == a && rb == b && rc == c);
        // A pair of one kind is not read as another.
        glm::ivec2 wrong(0);
        // There is no widening: an i16 pair is refused as an i32 pair although its values would
        // fit.
        auto r = loaded->value("a", wrong);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), FieldVisitErrorKind::TypeMismatch);
    }
}

TEST(FieldVisitor, UnitComplexRoundTripsAndIsNoVector) {
    // Same two numbers as v below, so only the stored kind can tell them apart. Each must be
    // refused when read as the other.
    UnitComplex z{0.6f, -0.8f};
    glm::vec2 v(0.6f, -0.8f);
    FieldVisitor w;
    ASSERT_TRUE(w.value("z", z) && w.value("v", v));
    for (Form form : {Form::Binary, Form::Text}) {
        SCOPED_TRACE(form == Form::Binary ? "binary" : "text");
        auto loaded = FieldVisitor::load_from_memory(save(w, form));
        ASSERT_TRUE(loaded) << loaded.error().message();
        UnitComplex rz;
        ASSERT_TRUE(loaded->value("z", rz));
        EXPECT_EQ(rz, z);
        auto as_vector = loaded->value("z", v);
        ASSERT_FALSE(as_vector);
        EXPECT_EQ(as_vector.error().kind(), FieldVisitErrorKind::TypeMismatch);
        auto as_complex = loaded->value("v", rz);
        ASSERT_FALSE(as_complex);
        EXPECT_EQ(as_complex.error().kind(), FieldVisitErrorKind::TypeMismatch);
    }
}

TEST(FieldVisitor, RecordRoundTripsInBothForms) {
    Record original = sample_record();
    FieldVisitor w = write_record(original);
    for (Form form : {Form::Binary, Form::Text}) {
        SCOPED_TRACE(form == Form::Binary ? "binary" : "text");
        auto loaded = FieldVisitor::load_from_memory(save(w, form));
        ASSERT_TRUE(loaded) << loaded.error().message();
        Record back;
        // Preset to a different text, so that "tagged" can only come from the tree.
        back.tag = InheritableValue<std::string>("other");
        // The second visit in the message runs only on failure. On success the record is visited
        // once, which the setter count below relies on.
        ASSERT_TRUE(visit_field(*loaded, "Record", back)) << visit_field(*loaded, "Record", back).error().message();

        expect_same_pool(back.items, original.items);
        // b was freed from slot 1 in generation 1, so the next spawn there must get generation 2.
        // This shows that a stale handle to b stays invalid after loading.
        EXPECT_EQ(back.items.next_free_handle(), PoolHandle<Item>(1, 2));
        EXPECT_EQ(back.values, original.values);
        EXPECT_EQ(back.bits, original.bits);
        EXPECT_EQ(back.notes, original.notes);
        EXPECT_EQ(back.tag.get(), "tagged");
        EXPECT_TRUE(back.tag.is_modified());
        EXPECT_EQ(back.mode, Mode::Fill);
        EXPECT_EQ(back.id, original.id);
        EXPECT_EQ(back.transform, original.transform);
        EXPECT_EQ(back.tint, original.tint);
        EXPECT_EQ(back.hidden_cache, 0.0f);  // transient: not stored
        EXPECT_EQ(back.scale_, 2.5f);
        EXPECT_EQ(back.setter_calls, 1);  // a property is read through its setter

        // Unchanged inheritables were not written and read back unchanged.
        const Item& a = back.items[PoolHandle<Item>(0, 1)];
        EXPECT_TRUE(a.inner.offset.is_modified());
        // Slot 2 holds c, whose offset was never set, whereas the offset of a was set and must
        // come back as modified.
        EXPECT_FALSE(back.items[PoolHandle<Item>(2, 1)].inner.offset.is_modified());
        EXPECT_FALSE(back.lifetime.is_modified());
        EXPECT_FALSE(back.lifetime.get().has_value());
    }

    // The tree itself holds no key for an unchanged inheritable.
    auto text = w.save_text_to_string();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find("Lifetime"), std::string::npos) << *text;
    FieldVisitor r = load(*text);
    // The raw call returns no guard, so the region stays open for the queries below until
    // leave_region() is called.
    ASSERT_TRUE(r.enter_region_raw("Record"));
    // An inheritable is a region holding Value and Flags, and an enumeration is a region holding
    // an Id, so both are looked up as regions and not as keys.
    EXPECT_TRUE(r.has_region("Tag"));
    EXPECT_TRUE(r.has_region("PolygonMode"));
    EXPECT_FALSE(r.has_key("Lifetime"));
    EXPECT_FALSE(r.has_key("HiddenCache"));
}

TEST(FieldVisitor, WriteAllStoresUnchangedInheritables) {
    Record rec = sample_record();
    FieldVisitor w = write_record(rec, true);
    FieldVisitor r = load(w.save_text_to_string().value());
    Record back;
    // Starts out modified and with a value, so the stored empty value and cleared flag have to
    // overwrite both.
    back.lifetime.set(9.0f);
    ASSERT_TRUE(visit_field(r, "Record", back));
    EXPECT_FALSE(back.lifetime.is_modified());
    EXPECT_FALSE(back.lifetime.get().has_value());
}

TEST(FieldVisitor, InheritableReadsOlderLayouts) {
    struct Case {
        const char* name;
        const char* tree;
        float value;
        bool modified;
    };
    // Bit 0 of Flags means modified and bit 1 means waiting for sync. Flags = 3 therefore reads as
    // modified, with needs_sync() false. When Value has the wrong type, the default 1.5 stays but
    // the flag is still taken over.
    const Case cases[] = {
        {"current layout", "W {\n Value: f32 = 2\n Flags: u8 = 1\n}", 2.0f, true},
        {"unchanged flag", "W {\n Value: f32 = 2\n Flags: u8 = 0\n}", 2.0f, false},
        {"sync bit not kept", "W {\n Value: f32 = 2\n Flags: u8 = 3\n}", 2.0f, true},
        {"bare value", "W: f32 = 4", 4.0f, true},
        {"bad value keeps default", "W {\n Value: str = \"x\"\n Flags: u8 = 1\n}", 1.5f, true},
        {"absent", "Other: f32 = 4", 1.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FieldVisitor r = load(std::string("# quarn field tree 1\n") + c.tree);
        InheritableValue<float> x(1.5f);
        ASSERT_TRUE(visit_field(r, "W", x));
        EXPECT_EQ(x.get(), c.value);
        EXPECT_EQ(x.is_modified(), c.modified);
        EXPECT_FALSE(x.needs_sync());
    }

    // A bare value of another type is an error.
    FieldVisitor r = load("# quarn field tree 1\nW: str = \"x\"");
    InheritableValue<float> x(1.5f);
    auto result = visit_field(r, "W", x);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), FieldVisitErrorKind::TypeMismatch);
}

TEST(FieldVisitor, UnknownEnumerationIdsAreRefusedWithTheirTypeName) {
    // Mode has ids 0 to 2 and Value ids 0 to 5, so 3 and 13 are out of range. Id 2 selects the
    // string alternative, whose content is stored under the key "0".
    FieldVisitor r = load(
        "# quarn field tree 1\n"
        "Mode {\n Id: u32 = 3\n}\n"
        "Value {\n Id: u32 = 13\n}\n"
        "Ok {\n Id: u32 = 2\n \"0\": str = \"s\"\n}\n");
    Mode mode = Mode::Point;
    auto e = visit_field(r, "Mode", mode);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().message(), "Unknown ID for type `Mode`: `3`");
    // A failed read leaves the target as it was.
    EXPECT_EQ(mode, Mode::Point);
    Value value;
    e = visit_field(r, "Value", value);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().message(), "Unknown ID for type `PropertyValue`: `13`");
    ASSERT_TRUE(visit_field(r, "Ok", value));
    EXPECT_EQ(value, Value(std::string("s")));
}

// Fields of several forms, for the error cases.
struct Probe {
    std::uint32_t count = 0;
    std::vector<std::uint32_t> list;
    std::optional<std::uint32_t> opt;
    ObjectPool<std::uint32_t> pool;
    std::uint32_t extra = 3;

    void describe(Describer& d) {
        d.field("count", count);
        d.field("list", list);
        d.field("opt", opt);
        d.field("pool", pool);
        // Lenient, and missing from the good tree below, so a read without "Extra" succeeds and
        // keeps the 3.
        d.field("extra", extra, meta::Lenient{});
    }
};

// The pool has two slots: slot 0 holds 9, and slot 1 is empty and therefore listed in the free
// stack. The line breaks and indentation matter, because replaced() searches for exact pieces of
// this text that span several lines.
constexpr std::string_view kGoodProbe = R"(# quarn field tree 1
P {
    Count: u32 = 1
    List {
        Length: u32 = 1
        Item0: u32 = 5
    }
    Opt {
        IsSome: u8 = 1
        Data: u32 = 2
    }
    Pool {
        Records {
            Length: u32 = 2
            Item0 {
                Generation: u32 = 1
                Payload {
                    IsSome: u8 = 1
                    Data: u32 = 9
                }
            }
            Item1 {
                Generation: u32 = 1
                Payload {
                    IsSome: u8 = 0
                }
            }
        }
        FreeStack {
            Length: u32 = 1
            Item0: u32 = 1
        }
    }
}
)";

// Changes the first match only, so `from` must be long enough to be unique. A text that is not
// found is reported, and then replace() throws because of the invalid position.
std::string replaced(std::string_view from, std::string_view to) {
    std::string s(kGoodProbe);
    auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
}

TEST(FieldVisitor, BadTreesGiveErrors) {
    {
        FieldVisitor r = load(kGoodProbe);
        Probe p;
        ASSERT_TRUE(visit_field(r, "P", p));
        EXPECT_EQ(p.list, std::vector<std::uint32_t>{5});
        // Handle (0, 1) works because the tree gives slot 0 the generation 1.
        EXPECT_EQ(p.pool[PoolHandle<std::uint32_t>(0, 1)], 9u);
        EXPECT_EQ(p.extra, 3u);  // lenient: its absence is no error
    }
    struct Case {
        const char* name;
        std::string tree;
        FieldVisitErrorKind kind;
        const char* text;
    };
    // Each tree differs from the good one in one place. In "list shorter than declared" the extra
    // X entry makes the region bigger, so the error comes from looking up Item1 and not from the
    // length check that catches 4000000000. The free stack case names slot 0, which holds a
    // payload.
    const Case cases[] = {
        {"missing key", replaced("Count: u32 = 1", ""), FieldVisitErrorKind::FieldDoesNotExist, "`Count`"},
        {"missing region", replaced("Opt {", "Opx {"), FieldVisitErrorKind::RegionDoesNotExist, "`Opt`"},
        {"wrong value type", replaced("Count: u32 = 1", "Count: i32 = 1"), FieldVisitErrorKind::TypeMismatch, "i32"},
        {"value where a region is", replaced("Count: u32 = 1\n    List {\n        Length: u32 = 1\n        Item0: u32 = 5\n    }", "Count: u32 = 1\n    List: u32 = 1"),
         FieldVisitErrorKind::TypeMismatch, "not a region"},
        {"list shorter than declared", replaced("Length: u32 = 1\n        Item0: u32 = 5", "Length: u32 = 2\n        Item0: u32 = 5\n        X: u8 = 0"),
         FieldVisitErrorKind::FieldDoesNotExist, "`Item1`"},
        {"huge list length", replaced("Length: u32 = 1\n        Item0: u32 = 5", "Length: u32 = 4000000000"),
         FieldVisitErrorKind::Malformed, "4000000000"},
        {"optional flag not 0 or 1", replaced("IsSome: u8 = 1\n        Data: u32 = 2", "IsSome: u8 = 7"),
         FieldVisitErrorKind::Malformed, "IsSome"},
        {"free stack names an occupied slot", replaced("Item0: u32 = 1\n        }\n    }\n}", "Item0: u32 = 0\n        }\n    }\n}"),
         FieldVisitErrorKind::Malformed, "occupied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FieldVisitor r = load(c.tree);
        Probe p;
        auto result = visit_field(r, "P", p);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), c.kind) << result.error().message();
        // Looks for a fragment only, so the wording may change as long as the offending key or
        // value is still named.
        EXPECT_NE(result.error().message().find(c.text), std::string::npos) << result.error().message();
    }
    // Callers can ask is_missing() to tell an absent field from a damaged one without comparing
    // kinds.
    FieldVisitor r = load(replaced("Count: u32 = 1", ""));
    Probe p;
    EXPECT_TRUE(visit_field(r, "P", p).error().is_missing());
}

TEST(FieldVisitor, MalformedInputIsRefusedAtLoad) {
    struct Case {
        const char* name;
        std::string text;
        FieldVisitErrorKind kind;
    };
    const std::string h = "# quarn field tree 1\n";
    // Values and regions share one set of names, so a key and a region both called A collide. A
    // quoted text must close on its own line, the word "region" is not accepted as a value type,
    // and a blob needs an even number of hex digits, so <abc> is refused.
    const Case cases[] = {
        {"no header", "A: u32 = 1", FieldVisitErrorKind::Malformed},
        {"duplicate keys", h + "A: u32 = 1\nA: u32 = 2", FieldVisitErrorKind::DuplicateKey},
        {"duplicate key and region", h + "R {\n A: u8 = 1\n A {\n }\n}", FieldVisitErrorKind::DuplicateKey},
        {"unterminated text", h + "A: str = \"abc\nB: u8 = 1", FieldVisitErrorKind::Malformed},
        {"unterminated at end", h + "A: str = \"abc", FieldVisitErrorKind::Malformed},
        {"unclosed region", h + "R {\n A: u8 = 1\n", FieldVisitErrorKind::Malformed},
        {"stray brace", h + "}", FieldVisitErrorKind::Malformed},
        {"unknown type", h + "A: u33 = 1", FieldVisitErrorKind::Malformed},
        {"region as a type", h + "A: region = 1", FieldVisitErrorKind::Malformed},
        {"out of range", h + "A: u8 = 256", FieldVisitErrorKind::Malformed},
        {"negative unsigned", h + "A: u32 = -1", FieldVisitErrorKind::Malformed},
        {"short vector", h + "A: vec3 = (1, 2)", FieldVisitErrorKind::Malformed},
        {"odd blob", h + "A: blob = <abc>", FieldVisitErrorKind::Malformed},
        {"bad uuid", h + "A: uuid = 1234", FieldVisitErrorKind::Malformed},
        {"bad escape", h + "A: str = \"\\q\"", FieldVisitErrorKind::Malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes(c.text.begin(), c.text.end());
        auto v = FieldVisitor::load_from_memory(bytes);
        ASSERT_FALSE(v);
        EXPECT_EQ(v.error().kind(), c.kind) << v.error().message();
    }
    auto w = FieldVisitor();
    std::uint8_t x = 1;
    // Writing a key twice is accepted at first; the collision is reported only on saving.
    ASSERT_TRUE(w.value("A", x) && w.value("A", x));
    EXPECT_EQ(w.save_binary_to_memory().error().kind(), FieldVisitErrorKind::DuplicateKey);
}

std::vector<std::uint8_t> binary_of(std::initializer_list<std::uint8_t> tail) {
    // The eight bytes with which a binary tree starts. Everything the caller passes follows
    // directly after them.
    std::vector<std::uint8_t> b = {'Q', 'F', 'T', 'R', 'E', 'E', 0, 1};
    for (std::uint8_t x : tail) b.push_back(x);
    return b;
}

TEST(FieldVisitor, TruncatedOrOversizedBinaryFailsWithoutLargeAllocation) {
    FieldVisitor w;
    std::string s = "hello";
    std::uint32_t n = 7;
    ASSERT_TRUE(w.enter_region_raw("R"));
    ASSERT_TRUE(w.value("S", s) && w.value("N", n));
    w.leave_region();
    std::vector<std::uint8_t> good = w.save_binary_to_memory().value();

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // Layout after the start: a 4-byte entry count, then per entry a 4-byte key length, the key, a
    // tag byte and the content, all little-endian. In the first case that is 1 entry, key length
    // 1, 'S', tag 12 for text, and then 0xEE6B2800 = 4000000000 as the text length. Tag 0 is a
    // region and tag 11 a bool.
    std::vector<Case> cases = {
        {"declared text of 4 billion bytes", binary_of({1, 0, 0, 0, 1, 0, 0, 0, 'S', 12, 0x00, 0x28, 0x6b, 0xee})},
        {"declared 4 billion entries", binary_of({0x00, 0x28, 0x6b, 0xee, 0, 0, 0, 0})},
        {"region of 4 billion entries", binary_of({1, 0, 0, 0, 1, 0, 0, 0, 'R', 0, 0xff, 0xff, 0xff, 0xff})},
        {"unknown tag", binary_of({1, 0, 0, 0, 1, 0, 0, 0, 'A', 200})},
        {"bool not 0 or 1", binary_of({1, 0, 0, 0, 1, 0, 0, 0, 'A', 11, 2})},
        {"trailing bytes", [&] { auto b = good; b.push_back(0); return b; }()},
        {"bad magic", [&] { auto b = good; b[0] = 'X'; return b; }()},
    };
    // Cuts the good tree at each length from 0 to size - 1, so every field boundary is hit,
    // including empty input.
    for (std::size_t cut = 0; cut < good.size(); ++cut)
        cases.push_back({"truncated", std::vector<std::uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(cut))});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Tracking covers the load alone, so allocations made while building the cases do not
        // count.
        track_allocations(true);
        auto v = FieldVisitor::load_from_memory(c.bytes);
        track_allocations(false);
        ASSERT_FALSE(v);
        EXPECT_EQ(v.error().kind(), FieldVisitErrorKind::Malformed) << v.error().message();
        EXPECT_LT(g_largest_alloc, 4096u);
    }

    // A list length read from a tiny valid tree is checked before reserving.
    FieldVisitor lw;
    ASSERT_TRUE(lw.enter_region_raw("L"));
    // At 64 bytes per matrix this length would ask for 256 GB, while the tree itself holds only
    // the Length entry.
    std::uint32_t huge = 4000000000u;
    ASSERT_TRUE(lw.value("Length", huge));
    lw.leave_region();
    auto loaded = FieldVisitor::load_from_memory(lw.save_binary_to_memory().value());
    ASSERT_TRUE(loaded);
    std::vector<glm::mat4> list;
    track_allocations(true);
    // Loading succeeded because the tree is well formed; the length is refused only here, where it
    // is read as a list.
    auto result = visit_field(*loaded, "L", list);
    track_allocations(false);
    ASSERT_FALSE(result);
    EXPECT_LT(g_largest_alloc, 4096u);
}

TEST(FieldVisitor, RandomAndMutatedBytesNeverCrash) {
    Record rec = sample_record();
    FieldVisitor w = write_record(rec, true);
    // Index 0 is the binary form and index 1 the text form; i % 2 below alternates between them.
    const std::vector<std::uint8_t> seeds[] = {save(w, Form::Binary), save(w, Form::Text)};
    // With a fixed seed a failing round can be repeated exactly.
    std::mt19937 rng(12345);
    int loaded_count = 0;
    for (int i = 0; i < 3000; ++i) {
        std::vector<std::uint8_t> bytes = seeds[i % 2];
        switch (rng() % 4) {
            case 0:  // flip bytes
                for (int k = 0, n = 1 + int(rng() % 8); k < n; ++k) bytes[rng() % bytes.size()] = std::uint8_t(rng());
                break;
            case 1:  // cut
                // The remainder is below the size, so at least one byte is always cut off and the
                // result may be empty.
                bytes.resize(rng() % bytes.size());
                break;
            case 2:  // insert junk
                // Inserts 1 to 16 copies of one random byte, which shifts everything behind them.
                bytes.insert(bytes.begin() + std::ptrdiff_t(rng() % bytes.size()), 1 + rng() % 16, std::uint8_t(rng()));
                break;
            default:  // random bytes after a valid start
                // Keeps the first 8 bytes, which in the binary form are the whole start of the
                // file, so that the parser gets past it. Between 0 and 63 random bytes follow.
                bytes.resize(8 + rng() % 64);
                for (std::size_t k = 8; k < bytes.size(); ++k) bytes[k] = std::uint8_t(rng());
                break;
        }
        auto v = FieldVisitor::load_from_memory(bytes);
        // Refusal at load is a fine outcome. Trees that do load are visited, and there too either
        // success or an error is accepted.
        if (!v) continue;
        ++loaded_count;
        Record back;
        (void)visit_field(*v, "Record", back);
    }
    // Makes sure that some inputs got as far as the visit; otherwise the loop would have exercised
    // the loader alone.
    EXPECT_GT(loaded_count, 0);
}

TEST(FieldVisitor, EnvironmentHoldsOneObjectPerType) {
    struct Context {
        int id;
    };
    FieldVisitor v;
    // Asking for a type that was never set gives null, so users of an environment have to check.
    EXPECT_EQ(v.environment<Context>(), nullptr);
    v.set_environment(std::make_shared<Context>(Context{1}));
    v.set_environment(std::make_shared<int>(5));
    ASSERT_NE(v.environment<Context>(), nullptr);
    EXPECT_EQ(v.environment<Context>()->id, 1);
    // A second object of the same type replaces the first, while the int stored beside it stays.
    v.set_environment(std::make_shared<Context>(Context{2}));
    EXPECT_EQ(v.environment<Context>()->id, 2);
    EXPECT_EQ(*v.environment<int>(), 5);
}

TEST(FieldVisitor, FilesInBothForms) {
    // The process id keeps test processes running at the same time out of each other's directory.
    auto dir = std::filesystem::temp_directory_path() / fmt::format("visit_test_{}", ::getpid());
    std::filesystem::create_directories(dir);
    Record rec = sample_record();
    FieldVisitor w = write_record(rec);
    ASSERT_TRUE(w.save_text_to_file(dir / "a.txt"));
    ASSERT_TRUE(w.save_binary_to_file(dir / "a.bin"));
    for (const char* name : {"a.txt", "a.bin"}) {
        auto r = FieldVisitor::load_from_file(dir / name);
        ASSERT_TRUE(r) << r.error().message();
        Record back;
        EXPECT_TRUE(visit_field(*r, "Record", back));
        EXPECT_EQ(back.notes, rec.notes);
    }
    auto missing = FieldVisitor::load_from_file(dir / "none");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), FieldVisitErrorKind::Io);
    // Saving does not create missing parent directories; it reports an I/O error.
    EXPECT_EQ(w.save_text_to_file(dir / "no_dir" / "x").error().kind(), FieldVisitErrorKind::Io);
    std::filesystem::remove_all(dir);
}

// A type with a form of its own, found by argument-dependent lookup (the
// way resource references plug in).
struct ResourceLink {
    std::string path;
    bool operator==(const ResourceLink&) const = default;
};
// Must stay in the namespace of ResourceLink, or argument-dependent lookup will not find it. One
// function serves both directions, since value() writes or reads depending on the visitor.
VisitResult field_tree_visit(FieldVisitor& v, std::string_view name, ResourceLink& link) {
    auto region = v.enter_region(name);
    // Passes the error on unchanged. On success the region stays open until the function returns,
    // so "Path" is stored inside it.
    if (!region) return std::unexpected(region.error());
    return v.value("Path", link.path);
}

TEST(FieldVisitor, OwnFormsPlugIntoTheGenericForms) {
    // Nests the type in an optional inside a vector, so the generic forms have to reach the custom
    // function through two levels. The empty element never calls it.
    std::vector<std::optional<ResourceLink>> links = {ResourceLink{"a.png"}, std::nullopt};
    FieldVisitor w;
    ASSERT_TRUE(visit_field(w, "Links", links));
    FieldVisitor r = load(w.save_text_to_string().value());
    std::vector<std::optional<ResourceLink>> back;
    ASSERT_TRUE(visit_field(r, "Links", back));
    EXPECT_EQ(back, links);
}

TEST(FieldVisitor, DynamicTypeContainer) {
    const Uuid type = Uuid::from_literal("f28b949f-28a2-4b68-9089-59c234f58b6b");
    FieldVisitor w;
    // A copy, because the container takes the identifier by mutable reference in order to fill it
    // in when reading.
    Uuid written = type;
    std::uint32_t payload = 77;
    // The container chooses the key and the callback decides what is stored under it, so the
    // payload can have any form.
    ASSERT_TRUE(visit_dyn_type_container(w, "UserData", written, [&](FieldVisitor& v, std::string_view key) {
        return v.value(key, payload);
    }));
    FieldVisitor r = std::move(*FieldVisitor::load_from_memory(w.save_binary_to_memory().value()));
    Uuid read;
    std::uint32_t back = 0;
    ASSERT_TRUE(visit_dyn_type_container(r, "UserData", read, [&](FieldVisitor& v, std::string_view key) {
        // The order matters: a reader can pick the right type by its identifier before it has to
        // interpret the payload.
        EXPECT_EQ(read, type);  // known before the payload is read
        return v.value(key, back);
    }));
    EXPECT_EQ(back, 77u);
}

}  // namespace
}  // namespace quarn
