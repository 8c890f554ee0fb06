/*
 * Checks curve sampling, key order, stored layout and load errors against values worked out by
 * hand. Curves are sampled through `fetch`, with or without a hint. The serialization tests build
 * a field tree by hand, pass it through `reread` so that the loader sees real bytes, and then fill
 * a KeyCurve with `visit_field`. That one call writes into a fresh visitor and reads from a loaded
 * one, which the round trip depends on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "foundation/animation/curve.hpp"
#include "foundation/tests/animation_test_support.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {
namespace animation_curve_test {

using animation_test::curve;

// Sends the tree through its binary form, so a test reads what was really encoded and not the tree
// still in memory. EXPECT is used because gtest's ASSERT macros return without a value and do not
// compile in a function with a result.
FieldVisitor reread(const FieldVisitor& written) {
    auto bytes = written.save_binary_to_memory();
    EXPECT_TRUE(bytes.has_value());
    auto read = FieldVisitor::load_from_memory(*bytes);
    EXPECT_TRUE(read.has_value());
    return std::move(*read);
}

TEST(AnimationCurve, SamplesEachInterpolationAndHoldsTheEnds) {
    const KeyCurve constant = curve({{0.0f, 1.0f}, {1.0f, 3.0f}, {2.0f, -1.0f}}, CurveKeyKind::constant());
    const KeyCurve linear = curve({{0.0f, 1.0f}, {1.0f, 3.0f}, {2.0f, -1.0f}});
    // Out-tangent 2 at the first key, in-tangent 0 at the second: the
    // Hermite segment gives 0.125 * 2 + 0.5 at the middle.
    const KeyCurve cubic = curve({{0.0f, 0.0f}, {1.0f, 1.0f}}, CurveKeyKind::cubic(0.0f, 2.0f));
    // Tangents count per second: the same shape over two seconds.
    const KeyCurve cubic_long(
        {CurveKeyframe::make(0.0f, 0.0f, CurveKeyKind::cubic(0.0f, 1.0f)), CurveKeyframe::make(2.0f, 1.0f, CurveKeyKind::cubic(0.0f, 0.0f))});
    const KeyCurve single = curve({{5.0f, 7.0f}});
    const KeyCurve empty;
    const float nan = std::numeric_limits<float>::quiet_NaN();

    // Refers to the curves above without copying them. Two rows worked out: linear at 1.25 is a
    // quarter of the way from 3 to -1, so 3 - 0.25 * 4 = 2; cubic_long has tangent 1 over a span
    // of 2, which acts as 2 and gives 0.125 * 2 + 0.5 = 0.75.
    struct Case {
        const char* what;
        const KeyCurve& c;
        float t, expected;
    };
    for (const Case& k : {
             Case{"constant holds the left key", constant, 0.99f, 1.0f},
             Case{"constant switches at the key", constant, 1.0f, 3.0f},
             Case{"linear middle", linear, 0.5f, 2.0f},
             Case{"linear second segment", linear, 1.25f, 2.0f},
             Case{"before the first key", linear, -3.0f, 1.0f},
             Case{"after the last key", linear, 9.0f, -1.0f},
             Case{"NaN time gives the first value", linear, nan, 1.0f},
             Case{"cubic middle", cubic, 0.5f, 0.75f},
             Case{"cubic at its end", cubic, 1.0f, 1.0f},
             Case{"cubic tangent scales with the span", cubic_long, 1.0f, 0.75f},
             Case{"single key before", single, 0.0f, 7.0f},
             Case{"single key after", single, 10.0f, 7.0f},
             Case{"no keys", empty, 1.0f, 0.0f},
         }) {
        EXPECT_FLOAT_EQ(k.c.fetch(k.t), k.expected) << k.what;
    }
}

TEST(AnimationCurve, KeysStayInLocationOrder) {
    // Given out of order on purpose: 15 at time 1.5 is the middle of 10 and 20, which comes out
    // only if the keys at 1 and 2 have become neighbours.
    KeyCurve c = curve({{2.0f, 20.0f}, {0.0f, 0.0f}, {1.0f, 10.0f}});
    EXPECT_FLOAT_EQ(c.fetch(1.5f), 15.0f);
    EXPECT_FLOAT_EQ(c.max_location(), 2.0f);

    // A key added at an existing location goes before the one there.
    c.add_key(CurveKeyframe::make(1.0f, 99.0f, CurveKeyKind::constant()));
    ASSERT_EQ(c.keys().size(), 4u);
    EXPECT_FLOAT_EQ(c.keys()[1].value, 99.0f);
    EXPECT_FLOAT_EQ(c.keys()[2].value, 10.0f);
}

// A sampler that keeps its place must give exactly what a fresh search
// gives, whatever order the times come in.
TEST(AnimationCurve, ARememberedSegmentGivesWhatTheSearchGives) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    KeyCurve with_nan_last = curve({{0.0f, 1.0f}, {1.0f, 3.0f}, {2.0f, -1.0f}});
    with_nan_last.set_keys({with_nan_last.keys()[0], with_nan_last.keys()[1], with_nan_last.keys()[2],
                            CurveKeyframe::make(nan, 5.0f, CurveKeyKind::linear())});
    struct Case {
        const char* what;
        KeyCurve c;
        std::vector<float> times;
    };
    const Case cases[] = {
        {"forward in small steps", curve({{0.0f, 1.0f}, {0.5f, 2.0f}, {1.0f, 3.0f}, {2.0f, -1.0f}}),
         {0.1f, 0.2f, 0.5f, 0.6f, 0.99f, 1.0f, 1.5f, 2.0f, 2.5f}},
        {"looping back and jumping ahead", curve({{0.0f, 1.0f}, {0.5f, 2.0f}, {1.0f, 3.0f}, {2.0f, -1.0f}}),
         {1.9f, 0.1f, 1.7f, 0.4f, -1.0f, 0.7f, 9.0f, 0.3f}},
        {"keys sharing a location", curve({{0.0f, 0.0f}, {1.0f, 1.0f}, {1.0f, 5.0f}, {2.0f, 2.0f}}),
         {0.5f, 1.0f, 1.0f, 1.5f, 0.99f, 1.0f}},
        {"a NaN key at the end", with_nan_last, {0.5f, 1.5f, 2.5f, 0.2f, 1.0f}},
        {"a single key", curve({{5.0f, 7.0f}}), {4.0f, 6.0f, 5.0f}},
    };
    for (const Case& k : cases) {
        // One hint serves all the times of a curve, so a jump such as 9.0 to 0.3 can arrive with a
        // hint that points at the wrong segment.
        std::uint32_t hint = 0;
        for (const float t : k.times) {
            const float plain = k.c.fetch(t);
            const float hinted = k.c.fetch(t, hint);
            // Exact equality and no tolerance, since both ways should do the same arithmetic on
            // the same segment. NaN is unequal to itself, so a pair of NaN results needs its own
            // test.
            EXPECT_TRUE(plain == hinted || (std::isnan(plain) && std::isnan(hinted)))
                << k.what << " at " << t << ": " << plain << " vs " << hinted;
        }
    }
    // A hint from another curve is only a guess.
    const KeyCurve c = curve({{0.0f, 0.0f}, {1.0f, 1.0f}});
    // Far beyond the two keys, so it cannot be used as an index unchecked. The right segment must
    // still be found, giving 0.5 halfway from 0 to 1.
    std::uint32_t stale = 40;
    EXPECT_FLOAT_EQ(0.5f, c.fetch(0.5f, stale));
}

TEST(AnimationCurve, FieldTreeHasTheCurveFileLayout) {
    const Uuid curve_id = Uuid::from_literal("0b8f5a52-7d2c-4a8e-9b61-3c5d1e2f4a70");
    const Uuid key_id = Uuid::from_literal("1c9f6b63-8e3d-4b9f-8c72-4d6e2f3a5b81");
    FieldVisitor w;
    {
        // The regions nest by the lifetime of these objects: keys within root, item within keys,
        // kind within item. The enclosing block ends them all before the tree is saved.
        auto root = w.enter_region("Curve");
        Uuid id = curve_id;
        std::string name = "bounce";
        ASSERT_TRUE(w.value("Id", id));
        ASSERT_TRUE(w.value("Name", name));
        auto keys = w.enter_region("Keys");
        std::uint32_t length = 2;
        ASSERT_TRUE(w.value("Length", length));
        for (int i = 0; i < 2; ++i) {
            auto item = w.enter_region(i == 0 ? "Item0" : "Item1");
            Uuid kid = key_id;
            float location = i == 0 ? 1.0f : 0.0f, value = i == 0 ? 4.0f : 2.0f;
            ASSERT_TRUE(w.value("Id", kid));
            ASSERT_TRUE(w.value("Location", location));
            ASSERT_TRUE(w.value("Value", value));
            auto kind = w.enter_region("Kind");
            // Kind 2 is read back as cubic and 1 as linear, as the checks below show. Only the
            // cubic key is followed by tangents.
            std::uint32_t kind_id = i == 0 ? 2 : 1;
            ASSERT_TRUE(w.value("Id", kind_id));
            if (i == 0) {
                float l = 0.5f, r = 1.5f;
                ASSERT_TRUE(w.value("LeftTangent", l));
                ASSERT_TRUE(w.value("RightTangent", r));
            }
        }
    }
    FieldVisitor r = reread(w);
    KeyCurve c;
    ASSERT_TRUE(visit_field(r, "Curve", c));
    EXPECT_EQ(c.id, curve_id);
    EXPECT_EQ(c.name, "bounce");
    // Stored out of order, read sorted by location.
    ASSERT_EQ(c.keys().size(), 2u);
    // The first key is the stored Item1, so the kinds checked here also show that each key moved
    // as a whole when the two were sorted.
    EXPECT_FLOAT_EQ(c.keys()[0].location, 0.0f);
    EXPECT_EQ(c.keys()[0].kind, CurveKeyKind::linear());
    EXPECT_EQ(c.keys()[1].kind, CurveKeyKind::cubic(0.5f, 1.5f));
    EXPECT_EQ(c.keys()[1].id, key_id);

    // Written back, the same layout reads the same curve in both forms.
    FieldVisitor again;
    ASSERT_TRUE(visit_field(again, "Curve", c));
    auto text = again.save_text_to_string();
    ASSERT_TRUE(text);
    auto from_text = FieldVisitor::load_text_from_memory(*text);
    ASSERT_TRUE(from_text);
    KeyCurve round;
    ASSERT_TRUE(visit_field(*from_text, "Curve", round));
    EXPECT_EQ(round, c);
}

TEST(AnimationCurve, BadKeysAreRefused) {
    // Builds a curve with one key that is well formed apart from the two arguments, so a refusal
    // comes from them. The inner block closes the regions before the tree is returned.
    auto write_key = [](std::uint32_t kind_id, float location) {
        FieldVisitor w;
        {
            auto root = w.enter_region("Curve");
            Uuid id = Uuid::new_v4();
            std::string name;
            (void)w.value("Id", id);
            (void)w.value("Name", name);
            auto keys = w.enter_region("Keys");
            std::uint32_t length = 1;
            (void)w.value("Length", length);
            auto item = w.enter_region("Item0");
            float value = 0.0f;
            (void)w.value("Id", id);
            (void)w.value("Location", location);
            (void)w.value("Value", value);
            auto kind = w.enter_region("Kind");
            (void)w.value("Id", kind_id);
        }
        return w;
    };
    struct Case {
        std::uint32_t kind_id;
        float location;
        std::string_view message;
    };
    // Each row breaks one rule: kind 3 is unknown but has a finite location, and the infinite
    // location comes with the known kind 1.
    for (const Case& k : {Case{3, 0.0f, "Unknown ID for type `CurveKeyKind`: `3`"},
                          Case{1, std::numeric_limits<float>::infinity(), "Curve key location must be finite"}}) {
        FieldVisitor w = write_key(k.kind_id, k.location);
        FieldVisitor r = reread(w);
        KeyCurve c;
        auto result = visit_field(r, "Curve", c);
        // Has to stop the test on success, because the next line reads the error.
        ASSERT_FALSE(result) << k.message;
        EXPECT_NE(result.error().message().find(k.message), std::string::npos) << result.error().message();
    }
}

}  // namespace
}  // namespace quarn
