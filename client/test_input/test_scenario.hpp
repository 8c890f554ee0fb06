/*
 * Describes a run as data: a TestScenario holds the steps to play in order and the assertions to
 * judge the run by. Each step is an InputFrame, which joins held input with one-off actions; each
 * assertion is a small struct that carries at most its limits, and the variant TestAssertion joins
 * them. Nothing here measures anything: the numbers to compare with come from the TestInputPlayer
 * record. NAME and TYPE_NAME give the text, and describe gives the fields, to generic code that
 * visits them.
 */
#pragma once
// A scripted test scenario: input steps played tick by tick and the checks
// the run must satisfy once they are done.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <glm/vec3.hpp>

#include "game/player.hpp"
#include "game/protocol/snapshot_enums.hpp"
#include "game/team.hpp"

namespace client::test_input {

enum class TestRole : std::uint8_t { Shooter, Target };
constexpr std::array<std::string_view, 2> variant_names(TestRole) { return {"Shooter", "Target"}; }

enum class PitchBucket : std::uint8_t { Up, Level, Down };
// name() uses the enumerator's value as an index here, so the texts must stay in the enum's order
// and the enumerators must run from 0 without gaps. The parameter has no name because only its
// type matters, to choose the overload.
constexpr std::array<std::string_view, 3> variant_names(PitchBucket) { return {"Up", "Level", "Down"}; }
std::string_view name(PitchBucket bucket);
// Up at or below -0.35 rad, Down at or above 0.35 rad.
PitchBucket pitch_bucket(float pitch_rad);

// Input held for a number of local ticks, and what its first tick does.
struct InputFrame {
    static constexpr std::string_view TYPE_NAME = "InputFrame";
    game::PlayerInput input;
    // 0 still plays one tick.
    std::uint32_t duration_ticks = 0;
    bool wait_for_buy_phase = false;
    bool wait_for_playing_phase = false;
    std::optional<game::Team> team_switch;
    // Three cases: empty leaves the state alone, false takes readiness back and true sets it. A
    // plain bool could not express the first.
    std::optional<bool> set_ready;
    std::optional<bool> set_short_consent;
    std::optional<game::protocol::messages::ReportReason> report_first_enemy;
    // Text and whether it goes to the team only.
    std::optional<std::pair<std::string, bool>> chat;
    bool kick_vote_first_enemy = false;
    std::optional<std::string> screenshot;

    template <class V>
    void describe(V& v) {
        v.field("input", input);
        v.field("duration_ticks", duration_ticks);
        v.field("wait_for_buy_phase", wait_for_buy_phase);
        v.field("wait_for_playing_phase", wait_for_playing_phase);
        v.field("team_switch", team_switch);
        v.field("set_ready", set_ready);
        v.field("set_short_consent", set_short_consent);
        v.field("report_first_enemy", report_first_enemy);
        v.field("chat", chat);
        v.field("kick_vote_first_enemy", kick_vote_first_enemy);
        v.field("screenshot", screenshot);
    }
};

// A gate reached when the player passes within `tolerance` of `pos`.
struct Waypoint {
    static constexpr std::string_view TYPE_NAME = "Waypoint";
    std::string label;
    glm::vec3 pos{0.0f};
    // The default of 0 leaves no room around pos, so a useful gate sets it.
    float tolerance = 0.0f;

    template <class V>
    void describe(V& v) {
        v.field("label", label);
        v.field("pos", pos);
        v.field("tolerance", tolerance);
    }
};

// One cell of a pose matrix: the remote body yaw `yaw_off_deg` away from the
// settled facing, give or take `yaw_tol_deg`.
struct ExpectedPose {
    static constexpr std::string_view TYPE_NAME = "ExpectedPose";
    std::string label;
    bool crouch = false;
    // A bucket and not an angle: with Level, a pitch from just above -0.35 to just below 0.35 rad
    // fits.
    PitchBucket pitch = PitchBucket::Level;
    // Relative to a baseline, so a scenario need not know the absolute facing. An offset of 90
    // with a tolerance of 15 accepts 75 to 105; from a facing of 170, an offset of 30 means 200,
    // which wrap_degrees writes as -160.
    float yaw_off_deg = 0.0f;
    float yaw_tol_deg = 0.0f;

    template <class V>
    void describe(V& v) {
        v.field("label", label);
        v.field("crouch", crouch);
        v.field("pitch", pitch);
        v.field("yaw_off_deg", yaw_off_deg);
        v.field("yaw_tol_deg", yaw_tol_deg);
    }
};

// The checks. A variant without payload has NAME alone; one with a single
// unnamed payload holds it in `value`; one with named fields describes them.
namespace assertion {
// #N turns the type's name into its NAME, so the two cannot drift apart, and renaming a check
// changes the text too. A new check also needs an entry in TestAssertion below, and one that reads
// remote poses needs an entry in reads_poses, or for_scenario may leave reads_remote_poses false.
#define TX_UNIT(N) \
    struct N { \
        static constexpr std::string_view NAME = #N; \
    };
// value{} zeroes numbers and leaves vectors and strings empty. T must not contain a bare comma,
// since the preprocessor would split std::pair<int, int> into two arguments. There is no describe,
// so generic code has to reach for value.
#define TX_ONE(N, T) \
    struct N { \
        static constexpr std::string_view NAME = #N; \
        T value{}; \
    };
// First in the variant, so a default-built TestAssertion is a MinSpeed of 0.
TX_ONE(MinSpeed, float)
TX_UNIT(SpeedAboveBase)
struct AtPosition {
    // Written out by hand because the macros hold at most one unnamed payload; NAME has to be kept
    // equal to the struct's name here.
    static constexpr std::string_view NAME = "AtPosition";
    glm::vec3 pos{0.0f};
    float tolerance = 0.0f;
    template <class V>
    void describe(V& v) {
        v.field("pos", pos);
        v.field("tolerance", tolerance);
    }
};
// for_scenario copies the gates into the player, so changing this assertion afterwards does not
// move them. Only the first one in the list is copied; put all gates of a scenario in one.
TX_ONE(TraversedWaypoints, std::vector<Waypoint>)
TX_UNIT(TookDamage)
TX_ONE(MinDamage, float)
TX_ONE(MaxDamage, float)
TX_UNIT(Died)
TX_UNIT(GotKill)
TX_UNIT(RagdollSpawned)
struct RagdollFlew {
    // One field, yet not made with TX_ONE, so that describe can give it its name; a value member
    // would carry none.
    static constexpr std::string_view NAME = "RagdollFlew";
    float min_dist = 0.0f;
    template <class V>
    void describe(V& v) {
        v.field("min_dist", min_dist);
    }
};
struct FlybyHeard {
    static constexpr std::string_view NAME = "FlybyHeard";
    // Text that must be spelled as in the Flyby event, whose tier is a string too; the compiler
    // cannot catch a misspelling.
    std::string tier;
    template <class V>
    void describe(V& v) {
        v.field("tier", tier);
    }
};
struct FlybyCount {
    static constexpr std::string_view NAME = "FlybyCount";
    std::uint32_t min = 0;
    template <class V>
    void describe(V& v) {
        v.field("min", min);
    }
};
TX_UNIT(NoFlyby)
struct SurfaceImpactHeard {
    static constexpr std::string_view NAME = "SurfaceImpactHeard";
    std::string material;
    // The record counts impacts per material, so one on another material adds nothing here.
    std::uint32_t min = 0;
    template <class V>
    void describe(V& v) {
        v.field("material", material);
        v.field("min", min);
    }
};
TX_UNIT(Connected)
TX_UNIT(IsCrouching)
TX_UNIT(NotCrouching)
TX_UNIT(HasAmmo)
TX_UNIT(TookCollisionDamage)
TX_ONE(AllWeaponsSwitched, std::vector<std::string>)
TX_ONE(ScreenshotsCaptured, std::uint32_t)
TX_ONE(MinRoundsPlayed, std::uint32_t)
struct AmbientZoneHeard {
    static constexpr std::string_view NAME = "AmbientZoneHeard";
    std::string stem;
    // A gain reached once is enough, since the record keeps each stem's maximum.
    float min_gain = 0.0f;
    template <class V>
    void describe(V& v) {
        v.field("stem", stem);
        v.field("min_gain", min_gain);
    }
};
struct LimiterEngaged {
    static constexpr std::string_view NAME = "LimiterEngaged";
    float min_reduction_db = 0.0f;
    template <class V>
    void describe(V& v) {
        v.field("min_reduction_db", min_reduction_db);
    }
};
TX_UNIT(NoRoundStarted)
TX_UNIT(MatchCompleted)
TX_ONE(MinRoundsWon, std::uint32_t)
TX_ONE(MinTotalKills, std::uint32_t)
TX_UNIT(WasFlashed)
TX_UNIT(SmokeDeployed)
TX_ONE(SmokeDeployedBelowY, float)
struct SmokesLandedSeparation {
    static constexpr std::string_view NAME = "SmokesLandedSeparation";
    // A range for the distance between smokes, so it needs two recorded positions; with both
    // limits left at 0, only a zero distance would lie within.
    float min = 0.0f;
    float max = 0.0f;
    template <class V>
    void describe(V& v) {
        v.field("min", min);
        v.field("max", max);
    }
};
TX_UNIT(CookedGrenadeDroppedOnDeath)
TX_UNIT(FireZoneActive)
TX_ONE(TookFireDamage, float)
struct FireTileSpread {
    static constexpr std::string_view NAME = "FireTileSpread";
    // Concerns height alone: FireTilesPlaced reports a lowest and a highest y, so tiles from 1.0
    // to 2.5 have a spread of 1.5.
    float min_spread = 0.0f;
    template <class V>
    void describe(V& v) {
        v.field("min_spread", min_spread);
    }
};
struct FireTileCount {
    static constexpr std::string_view NAME = "FireTileCount";
    std::uint32_t min_count = 0;
    template <class V>
    void describe(V& v) {
        v.field("min_count", min_count);
    }
};
TX_UNIT(BombPlanted)
TX_UNIT(BombDefused)
struct SiteMarkersCentered {
    static constexpr std::string_view NAME = "SiteMarkersCentered";
    std::uint32_t min = 0;
    template <class V>
    void describe(V& v) {
        v.field("min", min);
    }
};
TX_UNIT(RoundEndedByElimination)
struct RoundEndedByTimeout {
    static constexpr std::string_view NAME = "RoundEndedByTimeout";
    // Text like RoundEnded's winner, not a game::Team, so the spelling has to be the reporter's.
    std::string winner;
    template <class V>
    void describe(V& v) {
        v.field("winner", winner);
    }
};
struct ScoreAfterRoundEnd {
    static constexpr std::string_view NAME = "ScoreAfterRoundEnd";
    std::uint32_t red = 0;
    std::uint32_t blue = 0;
    template <class V>
    void describe(V& v) {
        v.field("red", red);
        v.field("blue", blue);
    }
};
TX_UNIT(IsGrounded)
TX_UNIT(IsNotGrounded)
struct FinalSpeed {
    static constexpr std::string_view NAME = "FinalSpeed";
    // With 6.0 expected and a tolerance of 0.2, 5.8 to 6.2 fits. The speed to judge is
    // end_speed(), which a trailing idle does not pull down.
    float expected = 0.0f;
    float tolerance = 0.0f;
    template <class V>
    void describe(V& v) {
        v.field("expected", expected);
        v.field("tolerance", tolerance);
    }
};
// A rate and not a count, so that the same limit fits runs of different length.
TX_ONE(MaxSpeedReversalsPerSec, float)
TX_ONE(MaxSpeedBelow, float)
TX_ONE(MaxHeightBelow, float)
TX_ONE(MaxHorizontalDistanceTraveled, float)
TX_UNIT(AmmoConsumed)
TX_ONE(AmmoCount, std::uint32_t)
TX_UNIT(TookAnyDamage)
struct HealthAt {
    static constexpr std::string_view NAME = "HealthAt";
    // The record holds damage totals but no health value, so health has to be derived from damage.
    float expected = 0.0f;
    float tolerance = 0.0f;
    template <class V>
    void describe(V& v) {
        v.field("expected", expected);
        v.field("tolerance", tolerance);
    }
};
TX_UNIT(IsAlive)
TX_UNIT(TookPlayerCollisionDamage)
TX_ONE(MinPlayerCollisionDamage, float)
TX_UNIT(GotHeadshotKill)
TX_ONE(MinMoney, std::uint32_t)
TX_ONE(MaxMoney, std::uint32_t)
TX_UNIT(MoneyIncreased)
TX_UNIT(ReceivedKillReward)
TX_UNIT(FriendlyFireReduced)
TX_UNIT(DiedFromEnvironment)
TX_UNIT(IsZoomed)
TX_UNIT(NotZoomed)
TX_UNIT(ViewmodelRenderPathConsistent)
TX_ONE(RemotePlayersObserved, std::uint32_t)
TX_ONE(RemotePlayerMaxDrift, float)
TX_ONE(MaxRemotePoseDeltaMetersPerSec, float)
TX_ONE(MinRemotePoseDeltaMetersPerSec, float)
TX_ONE(MaxRemoteBodyYawWindDeg, float)
TX_ONE(MaxAnimStateFlipsPerSec, float)
TX_UNIT(ObservedRemoteReloading)
TX_ONE(PoseMatrixCovered, std::vector<ExpectedPose>)
TX_UNIT(NoReconcileSnaps)
TX_ONE(MinReconcileSnaps, std::uint32_t)
TX_ONE(MaxReconcileSnaps, std::uint32_t)
TX_ONE(MaxReconcileCorrectionMeters, float)
TX_ONE(MaxFrameTimeSpike, float)
TX_ONE(MinFrameTimeSamples, std::uint32_t)
TX_ONE(TeamIs, game::Team)
TX_ONE(SidesSwapped, bool)
TX_ONE(MinRemoteJoins, std::uint32_t)
TX_ONE(MinRemoteLeaves, std::uint32_t)
TX_UNIT(RemotePlayerRejoined)
TX_ONE(SawBanAnnounceReason, game::protocol::messages::BanAnnounceReason)
TX_UNIT(KickTallyWithdrawn)
TX_ONE(MinAssists, std::uint32_t)
TX_ONE(MinFlashAssists, std::uint32_t)
TX_ONE(MinAssistShare, float)
TX_ONE(MaxAssistShare, float)
TX_ONE(TinnitusPeakAbove, float)
TX_ONE(TinnitusPeakBelow, float)
TX_ONE(TinnitusFinalBelow, float)
TX_ONE(OffhandBecame, std::string)
TX_ONE(PrimaryIs, std::string)
TX_UNIT(PistolSlotRefilled)
TX_UNIT(GroundGunSeen)
TX_ONE(MinGroundGunsAppeared, std::uint32_t)
TX_ONE(GroundGunsSeen, std::vector<std::string>)
TX_UNIT(GroundGunGoneSeen)
TX_UNIT(DualFiredBothHands)
TX_ONE(MinMainHandShots, std::uint32_t)
TX_ONE(OffhandFiredWeapon, std::uint8_t)
TX_UNIT(NoOffhandShots)
TX_ONE(ReloadStarted, std::string)
#undef TX_UNIT
#undef TX_ONE
}  // namespace assertion

using TestAssertion = std::variant<
    assertion::MinSpeed, assertion::SpeedAboveBase, assertion::AtPosition, assertion::TraversedWaypoints,
    assertion::TookDamage, assertion::MinDamage, assertion::MaxDamage, assertion::Died, assertion::GotKill,
    assertion::RagdollSpawned, assertion::RagdollFlew, assertion::FlybyHeard, assertion::FlybyCount,
    assertion::NoFlyby, assertion::SurfaceImpactHeard, assertion::Connected, assertion::IsCrouching,
    assertion::NotCrouching, assertion::HasAmmo, assertion::TookCollisionDamage, assertion::AllWeaponsSwitched,
    assertion::ScreenshotsCaptured, assertion::MinRoundsPlayed, assertion::AmbientZoneHeard,
    assertion::LimiterEngaged, assertion::NoRoundStarted, assertion::MatchCompleted, assertion::MinRoundsWon,
    assertion::MinTotalKills, assertion::WasFlashed, assertion::SmokeDeployed, assertion::SmokeDeployedBelowY,
    assertion::SmokesLandedSeparation, assertion::CookedGrenadeDroppedOnDeath, assertion::FireZoneActive,
    assertion::TookFireDamage, assertion::FireTileSpread, assertion::FireTileCount, assertion::BombPlanted,
    assertion::BombDefused, assertion::SiteMarkersCentered, assertion::RoundEndedByElimination,
    assertion::RoundEndedByTimeout, assertion::ScoreAfterRoundEnd, assertion::IsGrounded, assertion::IsNotGrounded,
    assertion::FinalSpeed, assertion::MaxSpeedReversalsPerSec, assertion::MaxSpeedBelow, assertion::MaxHeightBelow,
    assertion::MaxHorizontalDistanceTraveled, assertion::AmmoConsumed, assertion::AmmoCount,
    assertion::TookAnyDamage, assertion::HealthAt, assertion::IsAlive, assertion::TookPlayerCollisionDamage,
    assertion::MinPlayerCollisionDamage, assertion::GotHeadshotKill, assertion::MinMoney, assertion::MaxMoney,
    assertion::MoneyIncreased, assertion::ReceivedKillReward, assertion::FriendlyFireReduced,
    assertion::DiedFromEnvironment, assertion::IsZoomed, assertion::NotZoomed,
    assertion::ViewmodelRenderPathConsistent, assertion::RemotePlayersObserved, assertion::RemotePlayerMaxDrift,
    assertion::MaxRemotePoseDeltaMetersPerSec, assertion::MinRemotePoseDeltaMetersPerSec,
    assertion::MaxRemoteBodyYawWindDeg, assertion::MaxAnimStateFlipsPerSec, assertion::ObservedRemoteReloading,
    assertion::PoseMatrixCovered, assertion::NoReconcileSnaps, assertion::MinReconcileSnaps,
    assertion::MaxReconcileSnaps, assertion::MaxReconcileCorrectionMeters, assertion::MaxFrameTimeSpike,
    assertion::MinFrameTimeSamples, assertion::TeamIs, assertion::SidesSwapped, assertion::MinRemoteJoins,
    assertion::MinRemoteLeaves, assertion::RemotePlayerRejoined, assertion::SawBanAnnounceReason,
    assertion::KickTallyWithdrawn, assertion::MinAssists, assertion::MinFlashAssists, assertion::MinAssistShare,
    assertion::MaxAssistShare, assertion::TinnitusPeakAbove, assertion::TinnitusPeakBelow,
    assertion::TinnitusFinalBelow, assertion::OffhandBecame, assertion::PrimaryIs, assertion::PistolSlotRefilled,
    assertion::GroundGunSeen, assertion::MinGroundGunsAppeared, assertion::GroundGunsSeen,
    assertion::GroundGunGoneSeen, assertion::DualFiredBothHands, assertion::MinMainHandShots,
    assertion::OffhandFiredWeapon, assertion::NoOffhandShots, assertion::ReloadStarted>;

struct TestScenario {
    static constexpr std::string_view TYPE_NAME = "TestScenario";
    std::string name;
    std::string description;
    // Playback addresses the steps by index, so inserting one before the trailing idle moves the
    // index that trailing_idle_frame must name.
    std::vector<InputFrame> frames;
    // Order matters: checking stops at the first failure, so later assertions are then not judged.
    // Two of the same type are allowed, but for_scenario reads only the first TraversedWaypoints
    // and the first PoseMatrixCovered.
    std::vector<TestAssertion> assertions;
    std::optional<TestRole> role;
    // Relative to the working folder.
    std::string map;
    // Driven by the bot brain, with no frames.
    bool is_bot = false;
    // The idle that brings a short script up to the minimum starts at this
    // frame; end-state checks read the script's own last tick, not the idle's.
    std::optional<std::size_t> trailing_idle_frame;

    // The steps' ticks at 192 a second.
    float duration_seconds() const;
    // The steps' ticks, a 32-bit sum.
    std::uint32_t duration_ticks() const;

    // trailing_idle_frame is not visited, so a dump made through this does not show it.
    template <class V>
    void describe(V& v) {
        v.field("name", name);
        v.field("description", description);
        v.field("frames", frames);
        v.field("assertions", assertions);
        v.field("role", role);
        v.field("map", map);
        v.field("is_bot", is_bot);
    }
};

}  // namespace client::test_input

namespace client {
using test_input::ExpectedPose;
using test_input::PitchBucket;
using test_input::TestAssertion;
using test_input::TestRole;
using test_input::TestScenario;
using test_input::Waypoint;
}  // namespace client
