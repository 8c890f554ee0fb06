/*
 * Builds input scripts that make the game produce particular sounds, and pairs them with checks on
 * what was heard or leaves them to a human listener. Small helpers supply the repeated pieces,
 * such as buying the rifle, a pistol volley or a fly-by approach, and each scenario strings them
 * together in playing order. The fly-by and reverb scenarios come as two scripts for two players,
 * which keep in step only through matching tick counts. Aim and position carry over from one frame
 * to the next, so a changed turn or walk shifts everything after it.
 */
#include "client/test_scenarios/audio.hpp"

#include <cmath>
#include <limits>
#include <numbers>

#include "client/test_scenarios/frame_builders.hpp"

namespace client::test_scenarios::audio {
namespace {

using namespace frames;
namespace a = test_input::assertion;

constexpr float RADIANS_PER_LOOK_UNIT = 0.002f;

// Buys the rifle in the buy phase and draws it.
Frames rifle_setup() { return {buy(BUY_RIFLE, 38), idle(38), slot(SLOT_PRIMARY, 28)}; }

// Closes to about 27 m, turns by `turn` units and fires a 2 s burst.
Frames flyby_shooter(float turn) {
    // With 38 + 38 + 28 ticks of setup the script comes to 1920 ticks, the same as flyby_target.
    // The burst opens at tick 1170, while the target has stood still since tick 1065. Changing a
    // duration before the shots can make the target move under fire, which alters the distance the
    // bullets pass at.
    Frames f{idle(576)};
    append(f, rifle_setup());
    append(f, {idle(48), hold(384, {FORWARD}), idle(38), look(1, turn, 0.0f), idle(19), hold(384, {FIRE}),
               idle(366)});
    return f;
}

// Walks out at the same time as the shooter, then stands still.
Frames flyby_target() { return {idle(576), idle(105), hold(384, {FORWARD}), idle(855)}; }

// Two single shots of the starting pistol, then a pause.
void push_pistol_volley(Frames& f) {
    // The 49 idle ticks release the trigger, so the second hold is a new press and not a
    // continuation of the first. A volley takes 266 ticks in all.
    append(f, {hold(17, {FIRE}), idle(49), hold(17, {FIRE}), idle(49), idle(134)});
}

// The reload is held for 480 ticks, or 2.5 s, and gives each listening spot a mechanical sound
// besides the shots. One call adds 746 ticks.
void push_volley_and_reload(Frames& f) {
    push_pistol_volley(f);
    f.push_back(hold(480, {RELOAD}));
}

}  // namespace

// Works in double, which holds the u32 maximum exactly, where a float would round it up to 2^32.
// For example, 1.3 s gives 249.6 and returns 249.
std::uint32_t ticks_from_seconds(float seconds) {
    const double ticks = static_cast<double>(seconds) * 192.0;
    // Written as a negated comparison so that NaN, which fails every comparison, also returns 0
    // along with zero and negative input.
    if (!(ticks > 0.0)) return 0;
    // Converting a double too large for the integer type is undefined behaviour, so large values
    // and infinity must be caught before the cast below.
    if (ticks >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(ticks);
}

// Each entry is relative to the one before, so they work only when played in order, from the
// first, by a player who stays on the same spot.
std::array<float, 13> impact_panel_turns() {
    constexpr float PI = std::numbers::pi_v<float>;
    std::array<float, 13> turns{};
    float previous = PI / 2.0f;
    for (int i = 0; i < 13; ++i) {
        // Panels 2 m to the side of a line, 18 m down to 6 m away; the yaw is
        // worked in double and kept in single precision.
        const auto target =
            static_cast<float>(-(std::numbers::pi / 2.0 + std::atan(2.0 / static_cast<double>(18 - i))));
        // For the first panel the target is about -1.681, so the difference from pi/2 is -3.252.
        // That lies below -pi and wraps to 3.031, the shorter way round. The second panel needs
        // only -0.0065 rad.
        float delta = target - previous;
        while (delta > PI) delta -= 2.0f * PI;
        while (delta <= -PI) delta += 2.0f * PI;
        // Dividing by the negative unit makes a positive look x lower the yaw. The first turn
        // becomes about -1515 units and the second about +3.2.
        turns[static_cast<std::size_t>(i)] = delta / -RADIANS_PER_LOOK_UNIT;
        // Keeps the absolute yaw, not the wrapped difference, so the next turn is again measured
        // between two panel directions.
        previous = target;
    }
    return turns;
}

TestScenario bullet_flyby_crack_shooter() {
    return scenario("bullet_flyby_crack_shooter",
                    "Closes to about 27 m and fires a rifle burst turned 0.034 rad aside, passing about 0.9 m from "
                    "the target.",
                    maps::DETERMINISTIC, TestRole::Shooter, flyby_shooter(17.0f), {a::Connected{}});
}

TestScenario bullet_flyby_crack_target() {
    return scenario("bullet_flyby_crack_target",
                    "Stands still about 27 m from the shooter while its burst passes close: cracks must be heard.",
                    maps::DETERMINISTIC, TestRole::Target, flyby_target(), {a::Connected{}, a::FlybyHeard{"crack"}});
}

TestScenario bullet_flyby_whiz_only_shooter() {
    return scenario("bullet_flyby_whiz_only_shooter",
                    "As the crack shooter, but turned 0.104 rad aside: the burst passes about 2.8 m from the "
                    "target.",
                    maps::DETERMINISTIC, TestRole::Shooter, flyby_shooter(52.0f), {a::Connected{}});
}

TestScenario bullet_flyby_whiz_only_target() {
    // The count is needed besides the kind check, which by itself does not ask for three fly-bys.
    return scenario("bullet_flyby_whiz_only_target",
                    "The farther burst must be heard as whizzes, at least three audible fly-bys.", maps::DETERMINISTIC,
                    TestRole::Target, flyby_target(), {a::Connected{}, a::FlybyHeard{"whiz"}, a::FlybyCount{3}});
}

TestScenario bullet_flyby_behind_shooter() {
    Frames f{idle(576)};
    append(f, rifle_setup());
    f.push_back(idle(76));
    // 20 * 80 = 1600 units, or 3.2 rad, spread over twenty ticks instead of one jump. With the
    // setup, pauses and burst the script again totals 1920 ticks, equal to the target's idle.
    for (int i = 0; i < 20; ++i) f.push_back(look(1, 80.0f, 0.0f));
    append(f, {idle(38), hold(288, {FIRE}), idle(818)});
    return scenario("bullet_flyby_behind_shooter",
                    "Turns about 183 degrees without walking and fires away from the target, whose position lies "
                    "behind the muzzle.",
                    maps::DETERMINISTIC, TestRole::Shooter, std::move(f), {a::Connected{}});
}

TestScenario bullet_flyby_behind_target() {
    // The listener stays put for the whole script, so its position relative to the shooter does
    // not change while the burst is fired.
    return scenario("bullet_flyby_behind_target",
                    "A burst fired away from the listener produces no fly-by at all.", maps::DETERMINISTIC,
                    TestRole::Target, {idle(1920)}, {a::Connected{}, a::NoFlyby{}});
}

TestScenario surface_impact_sounds() {
    // The purchase comes before wait_playing, with the menu toggled once to open it and once more
    // to close it. The rifle is drawn only after the wait, and no frame walks, since the panel
    // turns assume a fixed position.
    Frames f{idle(38),
             hold(15, {TOGGLE_BUY_MENU}),
             idle(19),
             buy(BUY_RIFLE, 15),
             idle(19),
             hold(15, {TOGGLE_BUY_MENU}),
             wait_playing(19),
             slot(SLOT_PRIMARY, 19),
             idle(38)};
    // Each panel takes 1 + 28 + 34 + 57 = 120 ticks. The 28 let the aim rest before firing, and
    // the 57 after the burst keep it apart from the next turn.
    for (const float x : impact_panel_turns()) append(f, {look(1, x, 0.0f), idle(28), hold(34, {FIRE}), idle(57)});
    f.push_back(idle(192));
    std::vector<TestAssertion> checks{a::Connected{}};
    // Thirteen names for thirteen panels. Nothing here ties a name to a panel's position, so a new
    // material needs both an entry in this list and a panel turn.
    for (const char* material : {"concrete", "dirt", "wood", "glass", "metal", "steel", "tile", "carpet", "sand", "mud",
                                 "grass", "foliage", "cardboard"})
        checks.push_back(a::SurfaceImpactHeard{material, 1});
    return scenario("surface_impact_sounds",
                    "Buys the rifle and fires a short burst at each of the 13 impact panels: every surface "
                    "material's impact sound must play at least once.",
                    maps::DETERMINISTIC, std::nullopt, std::move(f), std::move(checks));
}

TestScenario ambient_zone_blend() {
    Frames f{wait_playing(19), hold(480, {LEFT})};
    // Each pass goes 211 forward, 96 back and 115 forward, a net 230 ticks of progress. The step
    // back crosses the same stretch again, so a blend is heard in both directions.
    for (int i = 0; i < 3; ++i)
        append(f, {hold(211, {FORWARD}), hold(96, {BACKWARD}), hold(115, {FORWARD}), idle(48)});
    append(f, {hold(288, {FORWARD}), idle(144)});
    return scenario("ambient_zone_blend",
                    "Walks through three overlapping ambient zones, stepping back and forth at each: every zone's "
                    "loop must rise above silence, and the default outdoor wind is audible from the spawn.",
                    maps::DETERMINISTIC, std::nullopt, std::move(f),
                    {a::AmbientZoneHeard{"forest_birds", 0.1f}, a::AmbientZoneHeard{"indoor_room", 0.1f},
                     a::AmbientZoneHeard{"fire_fireplace", 0.1f}, a::AmbientZoneHeard{"outdoor_wind", 0.02f}});
}

TestScenario reverb_tour() {
    Frames f{idle(576)};
    push_volley_and_reload(f);  // tiny room
    // Cut to whole ticks: 1.3 s becomes 249 and the 1.7 s below becomes 326. Each walk starts
    // where the last one ended, so changing one moves all later firing spots.
    append(f, {hold(ticks_from_seconds(1.3f), {FORWARD}), idle(153)});
    push_volley_and_reload(f);  // small room
    append(f, {hold(ticks_from_seconds(1.7f), {FORWARD}), idle(153)});
    push_volley_and_reload(f);  // medium room
    append(f, {hold(595, {FORWARD}), idle(153)});
    push_volley_and_reload(f);  // middle of the large room
    append(f, {hold(345, {LEFT}), idle(115)});
    push_volley_and_reload(f);  // its left wall
    append(f, {hold(672, {RIGHT}), idle(115)});
    push_volley_and_reload(f);  // its right wall
    // The sideways walks of 345 left, 672 right and 345 left nearly cancel out, which brings the
    // player back near the middle before the long walk outdoors.
    append(f, {hold(345, {LEFT}), idle(96), hold(864, {FORWARD}), idle(153)});
    push_pistol_volley(f);  // outdoors
    return scenario("reverb_tour",
                    "A listening tour: fires in rooms of growing size, at both walls of the large one and outdoors, "
                    "so the reverb changes audibly, while the partner's gunfire comes through a changing number of "
                    "walls. Judged by ear.",
                    maps::REVERB, TestRole::Target, std::move(f), {});
}

TestScenario reverb_tour_shooter() {
    Frames f{idle(576)};
    // A cycle is 8 * 51 + 480 = 888 ticks, so twelve cycles and the opening idle make 11232. The
    // listener's tour takes 9652, so the gunfire lasts beyond its end.
    for (int cycle = 0; cycle < 12; ++cycle) {
        for (int shot = 0; shot < 8; ++shot) append(f, {hold(17, {FIRE}), idle(34)});
        f.push_back(hold(480, {RELOAD}));
    }
    return scenario("reverb_tour_shooter",
                    "The reverb tour's partner: stays in the large room firing and reloading without pause, so the "
                    "listener hears reverb and occlusion on someone else's gunfire.",
                    maps::REVERB, TestRole::Shooter, std::move(f), {});
}

TestScenario spatial_audio_test() {
    // The player first walks forward for 691 ticks, about 3.6 s, and then idles for 15360, which
    // is the 80 s of listening.
    return scenario("spatial_audio_test",
                    "A listening test: the player stands still for 80 s while the spatial-audio probe fires a "
                    "beacon from six directions and cycles its layer modes, to be judged by ear.",
                    maps::REVERB, std::nullopt, {wait_playing(19), hold(691, {FORWARD}), idle(15360)},
                    {a::Connected{}});
}

}  // namespace client::test_scenarios::audio
