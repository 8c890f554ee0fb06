#pragma once
// The messages of the store's queue. Writes (StatsEvent inside
// request::Event) are fire-and-forget; every other request is a query whose
// first field is the one-shot slot the store fills with its answer.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "foundation/sync/oneshot.hpp"
#include "game/protocol/snapshot_enums.hpp"
#include "stats/match_player_row.hpp"
#include "stats/replies.hpp"

namespace stats {

using game::protocol::messages::ReportReason;

enum class SessionEndReason { Quit, MapChange };

namespace stats_event {

struct PlayerSeen {
    std::string client_id;
    std::string name;
    std::string mac;
};
struct Ban {
    std::string client_id;
    std::string mac;
    std::string name;
    std::string reason;
};
struct SessionStart {
    std::string client_id;
    std::string map;
};
struct SessionEnd {
    std::string client_id;
    SessionEndReason reason = SessionEndReason::Quit;
};
struct MatchRecord {
    std::string map;
    // "comp" or "casual".
    std::string mode;
    std::uint32_t red_score = 0;
    std::uint32_t blue_score = 0;
    // "red", "blue" or "spectator".
    std::string winner;
    float duration_secs = 0.0f;
    std::vector<MatchPlayerRow> rows;
};
struct VoteOpened {
    std::vector<std::string> options;
};
struct VoteCast {
    std::string client_id;
    std::string map;
    // True adds the player's approval of the map, false removes it.
    bool approve = false;
};
struct VoteFinalized {
    std::string winner;
    std::uint32_t total = 0;
};

}  // namespace stats_event

using StatsEventBase =
    std::variant<stats_event::PlayerSeen, stats_event::Ban, stats_event::SessionStart, stats_event::SessionEnd,
                 stats_event::MatchRecord, stats_event::VoteOpened, stats_event::VoteCast,
                 stats_event::VoteFinalized>;

struct StatsEvent : StatsEventBase {
    using StatsEventBase::StatsEventBase;
};

template <class T>
using ReplySlot = quarn::OneshotSender<Reply<T>>;

namespace request {

struct Event {
    StatsEvent event;
};
struct Rank {
    using Answer = RankSummary;
    ReplySlot<Answer> reply{};
    std::string client_id;
    std::string mode;
};
struct Career {
    using Answer = CareerSummary;
    ReplySlot<Answer> reply{};
    std::string client_id;
    std::string mode;
};
struct CareerWeapons {
    using Answer = std::vector<WeaponAgg>;
    ReplySlot<Answer> reply{};
    std::string client_id;
    std::string mode;
};
struct MapPickRates {
    using Answer = std::vector<MapVoteStats>;
    ReplySlot<Answer> reply{};
};
struct IsBanned {
    using Answer = bool;
    ReplySlot<Answer> reply{};
    std::string client_id;
    std::string mac;
};
// Answers the canonical client id.
struct ResolveMac {
    using Answer = std::string;
    ReplySlot<Answer> reply{};
    std::string client_id;
    std::string mac;
};
struct Report {
    using Answer = ReportVerdict;
    ReplySlot<Answer> reply{};
    std::string reporter;
    std::string target;
    ReportReason reason = ReportReason::Cheating;
    // True files or re-files the report, false withdraws it.
    bool active = false;
};
struct ReportMask {
    using Answer = std::uint8_t;
    ReplySlot<Answer> reply{};
    std::string reporter;
    std::string target;
};
struct KickVote {
    using Answer = KickVoteVerdict;
    ReplySlot<Answer> reply{};
    std::string voter;
    std::string target;
};
struct CheckAutobans {
    using Answer = std::vector<AutoBan>;
    ReplySlot<Answer> reply{};
    std::string mode;
};
// Answers the number of ban rows removed.
struct Unban {
    using Answer = std::uint32_t;
    ReplySlot<Answer> reply{};
    // A user id in decimal or a player name.
    std::string target;
};
// Answers the moderation overview text.
struct Suspicion {
    using Answer = std::string;
    ReplySlot<Answer> reply{};
};

}  // namespace request

using RequestBase =
    std::variant<request::Event, request::Rank, request::Career, request::CareerWeapons, request::MapPickRates,
                 request::IsBanned, request::ResolveMac, request::Report, request::ReportMask, request::KickVote,
                 request::CheckAutobans, request::Unban, request::Suspicion>;

struct Request : RequestBase {
    using RequestBase::RequestBase;
};

}  // namespace stats
