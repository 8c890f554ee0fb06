/*
 * Pins down the small value types: text forms of player ids, stop messages of checked
 * constructors, damage arithmetic, and the JSON forms of teams and angles. The constructor cases
 * go through stop_text, which turns a fatal stop into a string that can be compared. The JSON
 * cases parse literal text and check either the value or the exception.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "foundation/log/fatal.hpp"
#include "game/axis.hpp"
#include "game/health.hpp"
#include "game/player_id.hpp"
#include "game/team.hpp"
#include "game/time_units.hpp"

namespace game {
namespace basic_types_test {

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// The stop text of f, or "" when it does not stop.
template <class F>
std::string stop_text(F f) {
    // While the guard lives, a fatal stop arrives as a FatalError exception, so one test can run
    // many stopping cases in the same process.
    quarn::ScopedFatalThrow guard;
    try {
        f();
    } catch (const quarn::FatalError& e) {
        return e.what();
    }
    return "";
}

TEST(BasicTypes, PlayerIdTextForms) {
    EXPECT_EQ(player_id::to_string(PlayerId{7}), "#7");
    EXPECT_EQ(player_id::to_string(PlayerId{0}), "#0");
    EXPECT_EQ(player_id::to_string(PlayerId::unknown()), "#?");
    // The largest 32-bit id prints like unknown(), so that number cannot be told apart from a
    // missing id in text.
    EXPECT_EQ(fmt::format("{}", PlayerId{4294967295u}), "#?");
    EXPECT_EQ(player_id::debug_string(PlayerId{7}), "PlayerId(7)");
    // The repeated id 1 must collapse, which needs the hash and the equality of PlayerId to agree.
    std::unordered_set<PlayerId> ids{PlayerId{1}, PlayerId{2}, PlayerId{1}};
    EXPECT_EQ(ids.size(), 2u);
}

TEST(BasicTypes, CheckedConstructorsStopWithTheirMessages) {
    struct Case {
        std::string got;
        std::string want;
    };
    // The constructors run while this array is being filled and the loop only compares the
    // collected texts, so one wrong message does not hide the others. Negative zero is accepted
    // because it compares equal to zero.
    const Case cases[] = {
        {stop_text([] { Hp{-0.01f}; }), "Hp::new: must be finite and non-negative, got -0.01"},
        {stop_text([] { Hp{INF}; }), "Hp::new: must be finite and non-negative, got inf"},
        {stop_text([] { Hp{NaN}; }), "Hp::new: must be finite and non-negative, got NaN"},
        {stop_text([] { Damage{-1.0f}; }), "Damage::new: must be finite and non-negative, got -1"},
        {stop_text([] { Damage{NaN}; }), "Damage::new: must be finite and non-negative, got NaN"},
        {stop_text([] { SecondsF64{std::numeric_limits<double>::infinity()}; }), "SecondsF64::new: non-finite inf"},
        {stop_text([] { Radians{NaN}; }), "Radians::new: non-finite NaN"},
        {stop_text([] { Yaw{-INF}; }), "Yaw::new: non-finite -inf"},
        // Accepted values do not stop.
        {stop_text([] { Hp{-0.0f}; }), ""},
        {stop_text([] { Damage{0.0f}; }), ""},
        {stop_text([] { SecondsF64{-2.5}; }), ""},
        {stop_text([] { Yaw{-3.0f}; }), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(BasicTypes, DamageNeverLeavesNegativeHealth) {
    Hp hp{30.0f};
    Hp after = hp.apply(Damage{45.5f});
    // 30 - 45.5 would be -15.5, so the result is held at zero. The sign check is separate because
    // -0.0f also compares equal to 0.0f.
    EXPECT_EQ(after.get(), 0.0f);
    EXPECT_FALSE(std::signbit(after.get()));
    EXPECT_TRUE(after.is_dead());
    Hp hurt = Hp{Hp::NEW_PLAYER}.apply(Damage{27.0f});
    EXPECT_EQ(hurt.get(), 73.0f);
    EXPECT_FALSE(hurt.is_dead());
}

TEST(BasicTypes, TeamJsonForms) {
    nlohmann::json j = Team::Blue;
    EXPECT_EQ(j.dump(), "\"Blue\"");

    struct Case {
        const char* json;
        std::optional<Team> team;  // nullopt: rejected
        std::string error_part;
    };
    const Case cases[] = {
        {R"("Red")", Team::Red, ""},
        {R"({"Spectator": null})", Team::Spectator, ""},
        {R"("red")", std::nullopt, "unknown variant `red`"},
        {R"({"Green": null})", std::nullopt, "unknown variant `Green`"},
        {R"(1)", std::nullopt, "expected variant identifier"},
        {R"(["Red"])", std::nullopt, "expected variant identifier"},
    };
    for (const auto& c : cases) {
        auto j2 = nlohmann::json::parse(c.json);
        // A case without a team has to throw; reaching ADD_FAILURE means the text was accepted.
        // The error is matched by a part of its text only.
        if (c.team) {
            EXPECT_EQ(j2.get<Team>(), *c.team) << c.json;
            continue;
        }
        try {
            (void)j2.get<Team>();
            ADD_FAILURE() << c.json << " was accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.error_part), std::string::npos) << e.what();
        }
    }
}

TEST(BasicTypes, DegreesJsonForms) {
    // JSON has no infinity, so a non-finite angle is written as null. Reading null throws, as
    // checked below, so such an angle does not survive a round trip.
    EXPECT_EQ(nlohmann::json(Degrees{INF}).dump(), "null");
    EXPECT_EQ(nlohmann::json(Degrees{90.0f}).dump(), "90.0");
    EXPECT_EQ(nlohmann::json::parse("75").get<Degrees>().value, 75.0f);
    EXPECT_EQ(nlohmann::json::parse("-12.5").get<Degrees>().value, -12.5f);
    for (const char* bad : {"null", "\"90\"", "true"}) {
        EXPECT_THROW((void)nlohmann::json::parse(bad).get<Degrees>(), std::invalid_argument) << bad;
    }
}

}  // namespace
}  // namespace game
