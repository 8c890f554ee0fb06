/*
 * Turns a player's name and a ban reason into one English sentence: two reasons return wording of
 * their own, the others pick a phrase that a shared template completes.
 */
#include "client/net/ban_sentence.hpp"

#include <fmt/core.h>

namespace client {

using game::protocol::messages::BanAnnounceReason;

std::string ban_sentence(std::string_view name, BanAnnounceReason reason) {
    // Only views string literals, which live for the whole program, so no copy is needed.
    std::string_view phrase;
    switch (reason) {
        // Returns early because the shared ending would speak of a banned account, not a kick from
        // the game.
        case BanAnnounceReason::VoteKick: return fmt::format("{} was vote-kicked out of the game", name);
        case BanAnnounceReason::Admin: return fmt::format("{}'s account was banned by an admin", name);
        case BanAnnounceReason::CheatAimbot: phrase = "cheating (aim manipulation)"; break;
        case BanAnnounceReason::CheatStatistical: phrase = "cheating (impossible aim statistics)"; break;
        case BanAnnounceReason::ToxicChat: phrase = "toxic communications"; break;
        case BanAnnounceReason::ChatSpam: phrase = "spamming chat"; break;
        case BanAnnounceReason::CommunityToxic: phrase = "being reported as too toxic to play with"; break;
        case BanAnnounceReason::ReportAbuse: phrase = "abusing the report system"; break;
        case BanAnnounceReason::CoordinatedKick: phrase = "coordinated kicking of other players"; break;
        case BanAnnounceReason::RepeatAbandon: phrase = "repeatedly abandoning matches"; break;
    }
    // Each phrase must read on after "for": ChatSpam with the name Ann gives "Ann's account was
    // banned for spamming chat".
    return fmt::format("{}'s account was banned for {}", name, phrase);
}

}  // namespace client
