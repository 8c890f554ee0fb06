/*
 * Checks the integer encodings of positions, velocities, scores and rotations in both directions.
 * Positions, velocities and scores pass through an encode that yields either integers or an error,
 * and the tests compare the integers or the whole error text. Rotations become one 32-bit word
 * with no error path, so unusable input has to come out as the identity word. The tests are
 * independent and share only the two constants for infinity and NaN.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "game/protocol/quant.hpp"

namespace game::protocol::quant {
namespace quant_test {

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

TEST(Quant, PositionsRoundHalfAwayFromZeroAndSaturate) {
    struct Case {
        glm::vec3 in;
        std::array<std::int32_t, 3> out;
    };
    // Positions carry two decimals: 1.234 scales to 123.4 and gives 123, while -1.235 scales to
    // -123.5 and gives -124, because halves move away from zero.
    const Case cases[] = {
        {{1.234f, -0.005f, 0.0f}, {123, -1, 0}},
        {{0.005f, -1.235f, 2.0f}, {1, -124, 200}},
        // Scales to 2^31 in single precision: accepted and saturated.
        {{21474836.0f, -21474836.0f, 0.0f}, {2147483647, -2147483647 - 1, 0}},
    };
    for (const auto& c : cases) {
        auto q = vec3_pos::encode(c.in);
        ASSERT_TRUE(q.has_value()) << q.error().message;
        EXPECT_EQ(*q, c.out) << c.in.x << "," << c.in.y << "," << c.in.z;
    }
    EXPECT_EQ(vec3_pos::decode({123, -1, 0}), glm::vec3(1.23f, -0.01f, 0.0f));
}

TEST(Quant, VelocitiesAndScoresRoundAndStayInSixteenBits) {
    auto v = vec3_vel::encode({327.66f, -327.66f, 0.015f});
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, (std::array<std::int16_t, 3>{32766, -32766, 2}));
    EXPECT_EQ(vec3_vel::decode({32766, -5, 0}), glm::vec3(327.66f, -0.05f, 0.0f));

    struct Score {
        float in;
        std::int16_t out;
    };
    // The scale is 10 here: 12.34 becomes 123.4 and then 123, and -0.05 becomes -0.5 and then -1.
    for (auto c : {Score{12.34f, 123}, Score{3276.7f, 32767}, Score{-3276.7f, -32767}, Score{-0.05f, -1}}) {
        auto s = score::encode(c.in);
        ASSERT_TRUE(s.has_value()) << c.in;
        EXPECT_EQ(*s, c.out) << c.in;
    }
    EXPECT_EQ(score::decode(123), 12.3f);
}

TEST(Quant, OutOfRangeNamesTheFirstFailingAxis) {
    struct Case {
        std::string got;
        std::string want;
    };
    // Both helpers read error() unchecked, so each input passed to them must be one that encode
    // rejects.
    auto pos = [](glm::vec3 v) { return vec3_pos::encode(v).error().message; };
    auto vel = [](glm::vec3 v) { return vec3_vel::encode(v).error().message; };
    const Case cases[] = {
        // The next float above 21,474,836.
        {pos({21474838.0f, 0, 0}), "position.x out of quantization range: 21474838 (\u00d7100 \u2192 2147484000)"},
        {pos({0, NaN, INF}), "position.y out of quantization range: NaN (\u00d7100 \u2192 NaN)"},
        {pos({0, 0, -INF}), "position.z out of quantization range: -inf (\u00d7100 \u2192 -inf)"},
        // 327.67 * 100 is 32767.002 in single precision.
        {vel({0, 0, 327.67f}), "velocity.z out of quantization range: 327.67 (\u00d7100 \u2192 32767.002)"},
        {vel({-400.0f, 400.0f, 0}), "velocity.x out of quantization range: -400 (\u00d7100 \u2192 -40000)"},
        {score::encode(3276.8f).error().message, "score out of quantization range: 3276.8 (\u00d710 \u2192 32768)"},
        {score::encode(NaN).error().message, "score out of quantization range: NaN (\u00d710 \u2192 NaN)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Quant, QuaternionSpecialCases) {
    struct Case {
        const char* what;
        glm::quat q;  // (w, x, y, z)
        std::uint32_t word;
    };
    // Negating this unsigned value wraps, and the mask 0x3FF keeps the low ten bits: -361 is
    // stored as 1024 - 361 = 663. The word holds the left-out index in bits 0 and 1 and three such
    // fields starting at bits 2, 12 and 22.
    const std::uint32_t half = 361;  // 0.5 * 722.66315 rounded half away
    const Case cases[] = {
        {"identity", {1, 0, 0, 0}, 3},
        {"negated identity", {-1, 0, 0, 0}, 3},
        {"NaN", {NaN, 0, 0, 0}, 3},
        {"infinite", {1, INF, 0, 0}, 3},
        {"zero", {0, 0, 0, 0}, 3},
        {"not normalised", {0, 0, 0, 5}, 2},
        // x and y tie as largest: x (index 0) is left out; y, z, w kept.
        {"tie keeps the lower index", {0, 0.7071068f, 0.7071068f, 0}, 0u | (511u << 2)},
        {"negative left-out flips all signs", {-0.5f, -0.5f, 0.5f, -0.5f},
         0u | (((-half) & 0x3FFu) << 2) | ((half & 0x3FFu) << 12) | ((half & 0x3FFu) << 22)},
    };
    for (const auto& c : cases) EXPECT_EQ(quat_smallest3::encode(c.q), c.word) << c.what;
}

TEST(Quant, QuaternionsRoundTripWithinTheFieldResolution) {
    std::mt19937 rng(7);
    std::normal_distribution<float> n(0.0f, 1.0f);
    for (int i = 0; i < 2000; ++i) {
        glm::quat q(n(rng), n(rng), n(rng), n(rng));
        q = glm::normalize(q);
        glm::quat back = quat_smallest3::decode(quat_smallest3::encode(q));
        // Same rotation: q and -q are equal, so compare |dot|.
        float dot = std::fabs(q.x * back.x + q.y * back.y + q.z * back.z + q.w * back.w);
        // The dot product is the cosine of half the angle between the two rotations, so 0.99999
        // allows an error of about half a degree.
        EXPECT_GT(dot, 0.99999f) << i;
    }
    // Every word decodes, also the field value -512 that the encoder never writes.
    glm::quat odd = quat_smallest3::decode(3u | (0x200u << 2));
    // Index 3 leaves out w, so the first field is x; 0x200 read as a signed ten-bit number is
    // -512.
    EXPECT_FLOAT_EQ(odd.x, -512.0f / quat_smallest3::SCALE);
    EXPECT_GE(odd.w, 0.0f);
    glm::quat all_ones = quat_smallest3::decode(0xFFFFFFFFu);
    EXPECT_TRUE(std::isfinite(all_ones.x) && std::isfinite(all_ones.w));
}

}  // namespace
}  // namespace game::protocol::quant
