/*
 * Builds scripted runs for moderation, connection, economy, audio and rendering checks. Each
 * factory puts input frames and assertions together and passes them to scenario(). In the
 * moderation pairs one client acts, usually as Shooter, and the other idles as Target and checks
 * the outcome, because a banned offender is gone before it could confirm anything. Their scripts
 * are tied only by tick counts, at 192 ticks a second, so the observer's wait has to outlast the
 * offender's decisive action. The chat lines come from two helpers, one of which reads the
 * server's own word list.
 */
#include "client/test_scenarios/misc.hpp"

#include <algorithm>
#include <filesystem>

#include "client/test_scenarios/frame_builders.hpp"
#include "foundation/log/log.hpp"
#include "server/chat_moderation.hpp"

namespace client::test_scenarios::misc {
namespace {

using namespace frames;
namespace a = test_input::assertion;
using game::protocol::messages::BanAnnounceReason;
using game::protocol::messages::ReportReason;

constexpr std::string_view LOG_MISC = "client::test_scenarios::misc";
constexpr std::optional<TestRole> NO_ROLE;

// The word length that disguised_slur looks for, both in its search and in its fallback. Its log
// messages spell the length out in words, so they have to be changed along with this value.
constexpr std::size_t SLUR_LETTERS = 6;

TestScenario on_deterministic(const char* name, const char* description, std::optional<TestRole> role, Frames f,
                              std::vector<TestAssertion> checks) {
    return scenario(name, description, maps::DETERMINISTIC, role, std::move(f), std::move(checks));
}

InputFrame chat(std::string text, std::uint32_t ticks) {
    InputFrame f = idle(ticks);
    f.chat = std::pair{std::move(text), false};
    return f;
}

// Filing the same reason on the same peer again withdraws the report, which report_flow_reporter
// relies on.
InputFrame report(ReportReason reason, std::uint32_t ticks) {
    InputFrame f = idle(ticks);
    f.report_first_enemy = reason;
    return f;
}

InputFrame kick_vote(std::uint32_t ticks) {
    InputFrame f = idle(ticks);
    f.kick_vote_first_enemy = true;
    return f;
}

// Both clients wait for the round, then the acting one waits 3 s more.
Frames acting_start() { return {playing_opener(), idle(576)}; }

// The partner of an acting client: idle long enough to see the outcome.
Frames idle_peer(std::uint32_t ticks) { return {playing_opener(), idle(ticks)}; }

// The leave and the reason are both needed: a leave alone would also accept an ordinary
// disconnect, and the reason tells which rule removed the player. Link spam and flooding share
// ChatSpam, so those two runs are told apart by their scripts, not by this check.
std::vector<TestAssertion> witness(BanAnnounceReason reason) {
    return {a::Connected{}, a::MinRemoteLeaves{1}, a::SawBanAnnounceReason{reason}};
}

// One action at 3.1 s, then 9 s for its outcome.
TestScenario single_action(const char* name, const char* description, InputFrame action,
                           std::vector<TestAssertion> checks) {
    // The action starts 576 ticks after the opener. A peer that idles for 2304 ticks thus has
    // 1728, or 9 s, to see the result, while this script ends one action length later than the
    // peer.
    Frames f = acting_start();
    append(f, {action, idle(1728)});
    return on_deterministic(name, description, TestRole::Shooter, std::move(f), std::move(checks));
}

// Returns the character with value 0 when there is no look-alike, which the caller tests as false.
// The digit '0' for 'o' is not that value and so counts as a replacement. Upper-case letters have
// no entry.
char look_alike_digit(char c) {
    switch (c) {
        case 'i': return '1';
        case 's': return '5';
        case 'o': return '0';
        case 'e': return '3';
        case 'a': return '4';
        case 't': return '7';
        case 'b': return '8';
        default: return 0;
    }
}

}  // namespace

const std::array<std::string_view, 10>& link_spam_lines() {
    // At most 16 characters each; the scheme-prefixed ones cannot fit the
    // full example host.
    static constexpr std::array<std::string_view, 10> lines{
        "example.com/a1",  "example.tv/a2",   "example.be/a3", "www.example.org", "https://ex.gg/a5",
        "a.example.io/a6", "example.tv/b7",   "example.link/8", "example.com/b9", "http://ex.net/10"};
    return lines;
}

// Returns the first six-letter word in which two letters can become digits, with the first two
// such letters replaced. With "basket" in the list, b becomes 8 and a becomes 4, giving "84sket";
// s, e and t stay, because the count is already two. If no word qualifies, it falls back to a
// plain six-letter word, then to the first word of any length, and to an empty string for an empty
// list.
std::string disguised_slur(const std::vector<std::string>& words) {
    for (const std::string& w : words) {
        if (w.size() != SLUR_LETTERS) continue;
        // Works on a copy, so a word with too few replaceable letters leaves the list unchanged
        // for the fallback below.
        std::string line = w;
        int replaced = 0;
        for (char& c : line) {
            // Stops at exactly two digits, since further replacements would move the line away
            // from what the scenario describes.
            if (replaced == 2) break;
            if (const char d = look_alike_digit(c)) {
                c = d;
                ++replaced;
            }
        }
        // A word with one replaceable letter or none is dropped here and the search goes on with
        // the next.
        if (replaced == 2) return line;
    }
    // The second pass accepts any six-letter word as it stands. The run can still go ahead, but it
    // no longer exercises the server's normalizing, hence the warning.
    const auto six = std::find_if(words.begin(), words.end(), [](const std::string& w) { return w.size() == SLUR_LETTERS; });
    if (six != words.end()) {
        quarn::log::warn(LOG_MISC, "no six-letter word of the hard-slur list can be disguised; sending '{}' as it stands",
                         *six);
        return *six;
    }
    quarn::log::warn(LOG_MISC, "the hard-slur list holds no six-letter word; the slur line cannot strike");
    // The check for an empty list comes first because front() on an empty vector is undefined.
    return words.empty() ? std::string() : words.front();
}

// The reports toggle: cheating is filed, toxicity is filed, withdrawn and filed again, so both
// stand at the end. Each report frame lasts 38 ticks, 0.2 s, with 1 s between them. The last
// starts 576 + 3 * 230 = 1266 ticks after the opener, well within the target's 2304.
TestScenario report_flow_reporter() {
    Frames f = acting_start();
    append(f, {report(ReportReason::Cheating, 38), idle(192), report(ReportReason::Toxic, 38), idle(192),
               report(ReportReason::Toxic, 38), idle(192), report(ReportReason::Toxic, 38), idle(1536)});
    return on_deterministic("report_flow_reporter",
                            "Files a cheating and a toxicity report on the peer, withdraws the toxicity report and "
                            "files it again.",
                            TestRole::Shooter, std::move(f), {a::Connected{}});
}

TestScenario report_flow_target() {
    return on_deterministic("report_flow_target", "The idle peer that is reported.", TestRole::Target,
                            idle_peer(2304), {a::Connected{}});
}

// The word list is read from disk when the scenario is built, not when it runs. disguised_slur
// returns a string of its own, so the loaded list need not outlive the statement.
TestScenario slur_spam_offender() {
    const std::string line =
        disguised_slur(server::chat_moderation::load_hard_slurs(
                           std::filesystem::path(server::chat_moderation::HARD_SLURS_PATH))
                           .words);
    Frames f = acting_start();
    // The lines start 76 ticks, 0.4 s, apart. The fourth, which triggers the ban, starts 576 + 3 *
    // 76 = 804 ticks after the opener; the fifth is a spare. The observer stays for 2688 ticks and
    // so has more than 9 s left to see the ban.
    for (int i = 0; i < 5; ++i) f.push_back(chat(line, 76));
    f.push_back(idle(1536));
    return on_deterministic("slur_spam_offender",
                            "Sends five times a listed word with two letters written as digits, caught only after "
                            "the server's normalizing; the fourth line bans and kicks the offender.",
                            TestRole::Shooter, std::move(f), {a::Connected{}});
}

TestScenario slur_ban_observer() {
    return on_deterministic("slur_ban_observer", "Witnesses the hard-slur ban: the offender leaves, banned.",
                            TestRole::Target, idle_peer(2688), witness(BanAnnounceReason::ToxicChat));
}

TestScenario community_toxic_subject() {
    return on_deterministic("community_toxic_subject", "The idle subject that the community ban removes.",
                            TestRole::Target, idle_peer(2304), {a::Connected{}});
}

// The script files a single report, so the seven earlier ones by other reporters must already be
// on the server's record when the run starts.
TestScenario community_toxic_reporter() {
    return single_action("community_toxic_reporter",
                         "Files the eighth distinct toxicity report on the subject and sees it banned and gone.",
                         report(ReportReason::Toxic, 38), witness(BanAnnounceReason::CommunityToxic));
}

// Likewise files one report: the other 24 targets have to be on record beforehand and fall within
// the 7 days. The ban is confirmed by report_abuse_witness.
TestScenario report_abuse_offender() {
    return single_action("report_abuse_offender",
                         "Files the report that makes 25 distinct targets in 7 days: the reporter itself is banned "
                         "and kicked.",
                         report(ReportReason::Toxic, 38), {a::Connected{}});
}

TestScenario report_abuse_witness() {
    return on_deterministic("report_abuse_witness", "Witnesses the report-abuse ban.", TestRole::Target,
                            idle_peer(2304), witness(BanAnnounceReason::ReportAbuse));
}

TestScenario vote_kick_target() {
    return on_deterministic("vote_kick_target", "The idle teammate that the passing vote removes.", TestRole::Target,
                            idle_peer(2304), {a::Connected{}});
}

// A single vote is enough here because a teammate's vote counts as 2 half votes. In the withdraw
// pair an enemy's vote counts as 1, so the same input leaves the target in the game.
TestScenario vote_kick_voter() {
    return single_action("vote_kick_voter",
                         "Votes against its teammate: one vote is the 2 half votes needed, and the teammate is "
                         "removed with the vote-kick announcement.",
                         kick_vote(38), witness(BanAnnounceReason::VoteKick));
}

TestScenario kick_vote_withdraw_target() {
    return on_deterministic("kick_vote_withdraw_target",
                            "The lone enemy: one vote is 1 half vote of the 2 needed, and the target survives.",
                            TestRole::Target, idle_peer(2304), {a::Connected{}});
}

// The 3 s between the votes let the raised tally be seen before the second vote takes it back.
// This script ends 576 + 38 + 576 + 38 + 768 = 1996 ticks after the opener, before the target's
// 2304, so the tally falls through the withdrawal and not because the target left.
TestScenario kick_vote_withdraw_voter() {
    Frames f = acting_start();
    append(f, {kick_vote(38), idle(576), kick_vote(38), idle(768)});
    return on_deterministic("kick_vote_withdraw_voter",
                            "Votes against the lone enemy, then votes again to withdraw: the tally must rise and "
                            "fall back to none.",
                            TestRole::Shooter, std::move(f), {a::Connected{}, a::KickTallyWithdrawn{}});
}

// One vote is cast, so the earlier votes against other targets must be on record before the run
// for this one to reach the line.
TestScenario coordinated_kick_offender() {
    return single_action("coordinated_kick_offender",
                         "Casts the kick vote that brings its distinct targets in 7 days to the abuse line: the voter "
                         "is banned and kicked.",
                         kick_vote(38), {a::Connected{}});
}

TestScenario coordinated_kick_witness() {
    return on_deterministic("coordinated_kick_witness", "Witnesses the kick-vote abuse ban.", TestRole::Target,
                            idle_peer(2304), witness(BanAnnounceReason::CoordinatedKick));
}

TestScenario link_spam_offender() {
    Frames f = acting_start();
    // The eighth line starts 576 + 7 * 67 = 1045 ticks after the opener, about 5.4 s, which leaves
    // the observer more than 8 s of its 2688 ticks.
    for (const std::string_view line : link_spam_lines()) f.push_back(chat(std::string(line), 67));
    f.push_back(idle(1536));
    return on_deterministic("link_spam_offender",
                            "Sends ten short web addresses; the eighth link strike bans and kicks the offender.",
                            TestRole::Shooter, std::move(f), {a::Connected{}});
}

TestScenario link_spam_ban_observer() {
    return on_deterministic("link_spam_ban_observer", "Witnesses the link-spam ban.", TestRole::Target,
                            idle_peer(2688), witness(BanAnnounceReason::ChatSpam));
}

TestScenario flood_offender() {
    Frames f = acting_start();
    for (int n = 0; n < 32; ++n) f.push_back(chat("go go go " + std::to_string(n), 38));
    f.push_back(idle(2304));
    return on_deterministic("flood_offender",
                            "Floods all-chat with harmless lines every 0.2 s; the 25th trips the flood gate and the "
                            "offender is banned and kicked.",
                            TestRole::Shooter, std::move(f), {a::Connected{}});
}

TestScenario flood_ban_observer() {
    return on_deterministic("flood_ban_observer",
                            "An idle peer that must see the flooder leave with the chat-spam ban announcement.",
                            TestRole::Target, idle_peer(3456), witness(BanAnnounceReason::ChatSpam));
}

TestScenario connect_disconnect() {
    return on_deterministic("connect_disconnect", "The client connects, stays and ends cleanly.", NO_ROLE,
                            {idle(192), idle(1728)}, {a::Connected{}});
}

// The script lasts 12 s and the client leaves when it ends. rejoin_observer's timing has to leave
// room for this run and for the next one.
TestScenario disconnect_short() {
    return on_deterministic("disconnect_short",
                            "Joins, moves briefly and ends after 12 s, for the disconnect and rejoin runs.", NO_ROLE,
                            {idle(192), hold(192, {FORWARD}), idle(1920)}, {a::Connected{}});
}

// 8640 ticks are 45 s. Two runs of disconnect_short take 24 s, which leaves about 21 s for the
// pause between them and for connecting.
TestScenario rejoin_observer() {
    return on_deterministic("rejoin_observer", "Sees a remote player join, leave and join again.", NO_ROLE,
                            {idle(8640)},
                            {a::Connected{}, a::MinRemoteJoins{1}, a::MinRemoteLeaves{1}, a::RemotePlayerRejoined{}});
}

TestScenario multi_join_observer() {
    return on_deterministic("multi_join_observer", "Sees at least one remote player join.", NO_ROLE, {idle(1920)},
                            {a::Connected{}, a::MinRemoteJoins{1}});
}

// Three remote players plus this client make the four.
TestScenario four_player_join_observer() {
    return on_deterministic("four_player_join_observer", "Observes three distinct remote players.", NO_ROLE,
                            {idle(1920)}, {a::Connected{}, a::RemotePlayersObserved{3}});
}

// FORWARD is held in every frame after the first wait, so the player never stops between hops. The
// jump that ends a cycle and the one that starts the next form a single press of 18 ticks. Eight
// cycles give four turns each way, so the turning input adds up to zero; an odd count would leave
// the path bent to one side.
TestScenario faultnet_drop_20() {
    Frames f{idle(576), hold(96, {FORWARD})};
    for (int cycle = 0; cycle < 8; ++cycle) {
        // Weave: the turn flips sign every cycle, starting positive.
        const float x = cycle % 2 == 0 ? 0.8f : -0.8f;
        append(f, {hold(9, {FORWARD, JUMP}), look(133, x, 0.0f, {FORWARD}), hold(9, {FORWARD, JUMP})});
    }
    f.push_back(hold(96, {FORWARD}));
    return on_deterministic("faultnet_drop_20",
                            "Bunny-hops with weaving turns under 20% packet loss: no reconciliation may move the "
                            "player more than 1.5 m, and it survives.",
                            NO_ROLE, std::move(f),
                            {a::Connected{}, a::IsAlive{}, a::MaxReconcileCorrectionMeters{1.5f}});
}

// Each look frame is followed by its opposite of equal length, so the view input cancels out. The
// script lasts 3168 ticks, 16.5 s, so 1000 samples need an average of about 61 frames a second.
// That minimum keeps a good spike ratio from resting on a handful of frames.
TestScenario test_network_stutter() {
    return scenario("test_network_stutter",
                    "Looks around and walks on the example map while frame times are recorded: the spike ratio "
                    "must stay at or under 20 over at least 1000 frames.",
                    maps::EXAMPLE, NO_ROLE,
                    {idle(576), look(576, 3.0f, 0.0f), look(576, -3.0f, 0.0f), look(288, 0.0f, -2.0f),
                     look(288, 0.0f, 2.0f), look(384, 2.0f, 0.5f, {FORWARD}), look(384, -2.0f, -0.5f, {FORWARD}),
                     idle(96)},
                    {a::MaxFrameTimeSpike{20.0f}, a::MinFrameTimeSamples{1000}});
}

// The partner walks for 2.5 s against 2 s here, so it is still coming closer when the burst
// begins.
TestScenario time_limit_winner() {
    Frames f{playing_opener(), hold(384, {FORWARD})};
    push_pulse_burst(f, 15);
    f.push_back(idle(960));
    return on_deterministic("time_limit_winner", "Walks up, fires fifteen pulses at the partner, kills it and wins.",
                            TestRole::Shooter, std::move(f), {a::Connected{}, a::GotKill{}, a::MinRoundsWon{1}});
}

TestScenario time_limit_loser() {
    return on_deterministic("time_limit_loser", "Walks into the partner's fire and dies.", TestRole::Target,
                            {playing_opener(), hold(480, {FORWARD}), idle(1920)}, {a::Connected{}, a::Died{}});
}

TestScenario loss_bonus_winner() {
    Frames f{idle(384)};
    for (int round = 0; round < 3; ++round) {
        // The pause goes between rounds and not before the first, which already has its own 2 s
        // wait. A later cycle takes 576 + 384 + 960 = 1920 ticks plus the burst.
        if (round > 0) f.push_back(idle(576));
        f.push_back(hold(384, {FORWARD}));
        push_pulse_burst(f, 15);
        f.push_back(idle(960));
    }
    return on_deterministic("loss_bonus_winner", "Wins three rounds in a row by killing the partner in each.",
                            TestRole::Shooter, std::move(f), {a::Connected{}, a::MinRoundsWon{3}});
}

// A later cycle here takes 576 + 480 + 1920 = 2976 ticks. It matches the winner's when the burst
// of 15 pulses takes 1056 ticks; any difference grows with each round, so the two loops are
// adjusted together.
TestScenario loss_bonus_recipient() {
    Frames f{idle(384)};
    for (int round = 0; round < 3; ++round) {
        if (round > 0) f.push_back(idle(576));
        append(f, {hold(480, {FORWARD}), idle(1920)});
    }
    return on_deterministic("loss_bonus_recipient",
                            "Loses three rounds in a row and sees its money rise from the round-loss payments.",
                            TestRole::Target, std::move(f), {a::Connected{}, a::MoneyIncreased{}});
}

// The frames hold no action, since the sounds come from the client's hook. The wait of 10 s has to
// cover the whole sequence of beep, bursts and silence.
TestScenario hrtf_lr_test() {
    return on_deterministic("hrtf_lr_test",
                            "Idles while the client's hook plays a sync beep, a burst on the right, silence and a "
                            "burst on the left, for a capture of the audio output.",
                            NO_ROLE, {idle(1920)}, {a::Connected{}});
}

// The purchase is enclosed by two presses of the menu key, one to open the menu and one to close
// it, and comes before the opener so that it falls in the buy phase. The two checks look at
// different moments: the peak after the blast and the value left at the end, which is why almost
// 11 s of waiting follow the walk.
TestScenario tinnitus_decay() {
    return on_deterministic("tinnitus_decay",
                            "Throws a high-explosive grenade softly, walks toward it and waits: the blast rings the "
                            "ears to 0.5 or more, and the ringing fades below 0.15.",
                            NO_ROLE,
                            {wait_buy(19), hold(19, {TOGGLE_BUY_MENU}), buy(BUY_HE, 19), hold(19, {TOGGLE_BUY_MENU}),
                             // The lob comes to rest 8 m out: a short step keeps the walker 6 to 7 m from the
                             // burst, where it rings loudly and does not kill (101 within 5 m).
                             playing_opener(), slot(SLOT_HE, 38), idle(57), hold(38, {SECONDARY_FIRE}),
                             hold(48, {FORWARD}), idle(2064)},
                            {a::Connected{}, a::TinnitusPeakAbove{0.5f}, a::TinnitusFinalBelow{0.15f}});
}

TestScenario limiter_engages() {
    Frames f{idle(576)};
    // FIRE is released for 23 ticks after each press so that every cycle is a new trigger pull. A
    // cycle takes 38 ticks, about five shots a second. Ten shots stay within the starting pistol's
    // 12 rounds, so no reload breaks up the noise.
    for (int i = 0; i < 10; ++i) append(f, {hold(15, {FIRE}), idle(23)});
    f.push_back(idle(964));
    return on_deterministic("limiter_engages",
                            "Rapid pistol fire at a cranked master volume with the output muted: the primary-bus "
                            "limiter must reduce the gain by at least 2 dB.",
                            NO_ROLE, std::move(f), {a::LimiterEngaged{2.0f}});
}

TestScenario render_test() {
    Frames f{idle(576)};
    // 200 frames of 5 ticks make a steady turn of 1000 ticks, about 5.2 s, in one direction.
    for (int i = 0; i < 200; ++i) f.push_back(look(5, 2.0f, 0.0f));
    f.push_back(idle(384));
    return scenario("render_test",
                    "Idles, then sweeps the view by 4 rad so a screenshot run captures every target of the baked "
                    "test map with the bot's shadow on the lightmapped floor.",
                    maps::RENDER, TestRole::Target, std::move(f), {a::Connected{}});
}

// Has no frames and no checks of its own: the movement comes from the bot, and the result of the
// run rests on render_test. The flag is set on the finished scenario because scenario() is not
// given it.
TestScenario render_test_bot() {
    TestScenario s = scenario("render_test_bot", "A bot wandering the render test map as render_test's companion.",
                              maps::RENDER, TestRole::Shooter, {}, {});
    s.is_bot = true;
    return s;
}

TestScenario foliage_sway() {
    return on_deterministic("foliage_sway", "Idles so screenshots capture the swaying foliage showcase.", NO_ROLE,
                            {idle(1920)}, {a::Connected{}});
}

TestScenario axis_test() {
    return on_deterministic("axis_test", "Idles so each camera angle can be captured against the axis cubes.",
                            NO_ROLE, {idle(1920)}, {a::Connected{}});
}

TestScenario areas() {
    return scenario("areas",
                    "Walks out of the spawn alcove through the example map's callout zones: the HUD's area line "
                    "names the zone, clears on leaving and changes on entering another.",
                    maps::EXAMPLE, NO_ROLE, {idle(192), hold(1152, {FORWARD}), idle(768)}, {a::Connected{}});
}

// Goes through one kind of motion after another so each can be seen on its own: walking, strafing
// both ways, a jump with 0.6 s to land, then slow pitching. The slow pitch goes one way for 153
// ticks, the other way for 307 and back for 153, so it passes through both extremes.
TestScenario viewmodel_motion() {
    Frames f{idle(288),
             hold(480, {FORWARD}),
             hold(192, {RIGHT}),
             hold(192, {LEFT}),
             hold(9, {JUMP}),
             idle(115),
             idle(76),
             look(153, 0.0f, -0.018f),
             idle(76),
             look(307, 0.0f, 0.018f),
             idle(115),
             look(153, 0.0f, -0.018f),
             idle(76)};
    // Fast flicks come in opposite pairs with 67 ticks, 0.35 s, of rest after each, so the
    // weapon's swing can be watched as it settles. The next loop does the same for pitch, and the
    // last line combines both axes.
    for (int i = 0; i < 4; ++i) append(f, {look(5, 2.5f, 0.0f), idle(67), look(5, -2.5f, 0.0f), idle(67)});
    for (int i = 0; i < 3; ++i) append(f, {look(5, 0.0f, -1.2f), idle(67), look(5, 0.0f, 1.2f), idle(67)});
    append(f, {look(5, 2.0f, -1.0f), idle(96), look(5, -2.0f, 1.0f), idle(192)});
    return on_deterministic("viewmodel_motion",
                            "A visual rig for the weapon's bob, sway, landing and pitch bias, to be recorded as "
                            "video.",
                            NO_ROLE, std::move(f), {a::Connected{}});
}

// Both weapons are drawn twice, so the check compares the spawn weapon with a first switch and
// also with a return to a weapon shown before.
TestScenario viewmodel_material_consistency() {
    return scenario("viewmodel_material_consistency",
                    "The weapon held at spawn and every weapon switched to afterwards must be drawn through the "
                    "same render path.",
                    maps::EXAMPLE, NO_ROLE,
                    {idle(192), slot(SLOT_KNIFE, 24), idle(115), slot(SLOT_PISTOL, 24), idle(115),
                     slot(SLOT_KNIFE, 24), idle(115), slot(SLOT_PISTOL, 24), idle(1287)},
                    {a::Connected{}, a::ViewmodelRenderPathConsistent{}});
}

// The menu is opened, used and closed before the opener, while buying is possible, and the shotgun
// is selected after it. Each blast is a press of 28 ticks and a pause of 172, about 1 s a shot,
// which keeps the three apart for the screenshots.
TestScenario shotgun_wall_scatter() {
    return on_deterministic("shotgun_wall_scatter",
                            "Buys a shotgun, walks close to the +X wall and fires three blasts for screenshots of "
                            "the pellets' scatter.",
                            NO_ROLE,
                            {idle(38), hold(15, {TOGGLE_BUY_MENU}), idle(19), buy(BUY_SHOTGUN, 15), idle(19),
                             hold(15, {TOGGLE_BUY_MENU}), playing_opener(), slot(SLOT_PRIMARY, 19),
                             hold(576, {FORWARD}), idle(115), hold(28, {FIRE}), idle(172), hold(28, {FIRE}), idle(172),
                             hold(28, {FIRE}), idle(642)},
                            {a::Connected{}});
}

// Each pass of the loop jumps twice to the left and twice to the right, 4 * 72 = 288 ticks, so
// four passes make 16 jumps in 6 s without letting go of FORWARD. The distance check is what
// notices a player who slipped through the geometry, since such a player would carry on past the
// walls.
TestScenario thin_shelf_jump() {
    Frames f{idle(96), look(96, -13.0f, 0.0f), hold(460, {FORWARD})};
    for (int i = 0; i < 4; ++i)
        append(f, {hold(24, {FORWARD, LEFT, JUMP}), hold(48, {FORWARD, LEFT}), hold(24, {FORWARD, LEFT, JUMP}),
                   hold(48, {FORWARD, LEFT}), hold(24, {FORWARD, RIGHT, JUMP}), hold(48, {FORWARD, RIGHT}),
                   hold(24, {FORWARD, RIGHT, JUMP}), hold(48, {FORWARD, RIGHT})});
    f.push_back(idle(192));
    return scenario("thin_shelf_jump",
                    "Runs at the 5 cm shelf and its end caps and jumps into them again and again, weaving: the "
                    "player must stay inside the room, within 25 m of the start.",
                    maps::RENDER, TestRole::Target, std::move(f),
                    {a::Connected{}, a::MaxHorizontalDistanceTraveled{25.0f}});
}

// The script never fires, so the check reads a full magazine after 10 s of idling.
TestScenario ammo_depletes() {
    return on_deterministic("ammo_depletes", "The starting pistol holds 12 rounds.", NO_ROLE, {idle(1920)},
                            {a::AmmoCount{12}, a::Connected{}});
}

}  // namespace client::test_scenarios::misc
