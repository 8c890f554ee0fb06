// Damage, death and respawn messages on a headless client: the kill feed,
// hit feedback, damage markers, the combat log, the death camera and the
// respawn; stale and repeated deaths.
#include <gtest/gtest.h>

#include <cmath>

#include "client/tests/game_test_support.hpp"
#include "game/weapon/weapon.hpp"

namespace combat_messages_test {

using client::CombatEventType;
using client::KillFeedSpan;
using game::PlayerId;
using game::Team;
using game::protocol::messages::Hitbox;
using game::protocol::messages::KillType;
using game::protocol::messages::NetworkPlayer;
using game::protocol::messages::ServerMessage;
using game::weapon::Weapon;
using game::weapon::WeaponSlot;
using game::weapon::WeaponType;
using M = ServerMessage;

constexpr PlayerId kMe{1};
constexpr PlayerId kBob{2};   // Blue
constexpr PlayerId kCara{3};  // Red, the local player's teammate
constexpr PlayerId kZoe{4};   // Blue, a two-byte letter in the name
constexpr PlayerId kSpec{5};  // Spectator
constexpr PlayerId kGus{6};   // Spectator
// Never added to the player table, so a message naming this id takes the unknown-player path.
constexpr PlayerId kStranger{99};

// The tests compare these with the spans for exact equality, so a change to the feed's team
// colours has to be made here too.
constexpr quarn::Color kRed = quarn::Color::rgba(220, 80, 80, 255);
constexpr quarn::Color kBlue = quarn::Color::rgba(100, 150, 255, 255);
constexpr quarn::Color kGrey = quarn::Color::rgba(220, 220, 220, 255);

// A client in play as Alice (Red) at the origin, with five known players.
struct Client {
    // Declared before the game it builds, so it is destroyed after it.
    game_test_support::GameFixture fixture;
    client::Game game;

    // The local player gets no entry in remote_players: its name comes from the config, its team
    // from local_team and its life from player.state. The handlers must therefore look in two
    // places to describe a victim or a killer.
    Client() {
        client::ClientConfig config;
        config.player_name = "Alice";
        config.update_url = "http://127.0.0.1:9";
        game = fixture.build(config);
        game.my_player_id = kMe;
        game.local_team = Team::Red;
        game.player.state.is_alive = true;
        game.player.state.position = glm::vec3(0.0f);
        add(kBob, "Bob", Team::Blue, glm::vec3(0, 0, 10));
        add(kCara, "Cara", Team::Red, glm::vec3(5, 0, 0));
        add(kZoe, "Zo\u00eb", Team::Blue, glm::vec3(-3, 1, 4));
        add(kSpec, "Spec", Team::Spectator, glm::vec3(0, 5, 0));
        add(kGus, "Gus", Team::Spectator, glm::vec3(0, 6, 0));
    }
    // Replaces any entry with the same id, alive again, and returns a reference to the stored
    // copy. The marker test relies on this to move Bob around between hits.
    NetworkPlayer& add(PlayerId id, std::string name, Team team, glm::vec3 at) {
        NetworkPlayer p;
        p.id = id;
        p.name = std::move(name);
        p.team = team;
        p.position = at;
        p.is_alive = true;
        return game.remote_players[id] = p;
    }
    // Hands the message straight to the handler, with no network or update step between. The tick
    // matters only against last_life_event_ticks for the same victim; a new client has no entry
    // there, so the default of 10 is accepted.
    void died(PlayerId victim, std::optional<PlayerId> killer, KillType kind, std::uint64_t tick = 10,
              std::vector<std::pair<PlayerId, float>> assists = {}, std::optional<PlayerId> flasher = std::nullopt) {
        game.handle_player_died(M::PlayerDied{victim, game::Tick{tick}, killer, kind, glm::vec3(1, 0, 0), 5.0f,
                                              std::move(assists), flasher});
    }
    // The zone comes before the collision flag here, but after it in the message.
    void damaged(PlayerId victim, PlayerId attacker, float damage, float health, Hitbox zone = Hitbox::Chest,
                 bool collision = false) {
        game.handle_player_damaged(M::PlayerDamaged{victim, attacker, damage, health, collision, zone});
    }
};

TEST(CombatKillFeed, LineAndColouredNamesByKillKind) {
    struct Case {
        const char* what;
        // The number in Weapon and Grenade picks the name in brackets: 0 gives Knife, 5 Rifle, 10
        // HE Grenade, while 12 is out of range and gives "?". The weapon's flag puts "HS" in front
        // of the name.
        KillType kind;
        // Without a killer, weapon and collision lines start with "?" and bomb lines with "BOMB",
        // neither of which gets a span. The fall, wall, kill zone, team switch, disconnect and
        // unknown lines then start with the victim.
        std::optional<PlayerId> killer;
        PlayerId victim;
        const char* text;
        // Half-open ranges: in "Alice [Rifle] Zoë" the killer covers 0 to 5, the nine characters
        // of " [Rifle] " follow, and the victim covers 14 to 17. The "(Team kill)" suffix stays
        // outside the killer's span.
        std::vector<KillFeedSpan> spans;
    };
    // Spans count characters: "Zoë" is three of them in four bytes.
    const Case cases[] = {
        {"weapon", KillType::Weapon{5, false}, kMe, kZoe, "Alice [Rifle] Zo\u00eb", {{0, 5, kRed}, {14, 17, kBlue}}},
        {"weapon headshot", KillType::Weapon{6, true}, kMe, kZoe, "Alice [HS Sniper] Zo\u00eb",
         {{0, 5, kRed}, {18, 21, kBlue}}},
        {"weapon, no killer", KillType::Weapon{1, false}, std::nullopt, kZoe, "? [Pistol] Zo\u00eb", {{11, 14, kBlue}}},
        {"weapon team kill", KillType::Weapon{0, false}, kBob, kZoe, "Bob (Team kill) [Knife] Zo\u00eb",
         {{0, 3, kBlue}, {24, 27, kBlue}}},
        {"weapon id out of range", KillType::Weapon{12, false}, kMe, kZoe, "Alice [?] Zo\u00eb",
         {{0, 5, kRed}, {10, 13, kBlue}}},
        {"collision", KillType::PlayerCollision{}, kMe, kZoe, "Alice [COLLISION] Zo\u00eb",
         {{0, 5, kRed}, {18, 21, kBlue}}},
        {"collision, no killer", KillType::PlayerCollision{}, std::nullopt, kZoe, "? [COLLISION] Zo\u00eb",
         {{14, 17, kBlue}}},
        {"bomb", KillType::Bomb{}, kMe, kZoe, "Alice's BOMB killed Zo\u00eb", {{0, 5, kRed}, {20, 23, kBlue}}},
        {"bomb, no killer", KillType::Bomb{}, std::nullopt, kZoe, "BOMB's BOMB killed Zo\u00eb", {{19, 22, kBlue}}},
        {"bomb team kill has no suffix", KillType::Bomb{}, kBob, kZoe, "Bob's BOMB killed Zo\u00eb",
         {{0, 3, kBlue}, {18, 21, kBlue}}},
        {"grenade", KillType::Grenade{10}, kMe, kZoe, "Alice [HE Grenade] Zo\u00eb", {{0, 5, kRed}, {19, 22, kBlue}}},
        {"grenade team kill", KillType::Grenade{9}, kBob, kZoe, "Bob (Team kill) [Molotov] Zo\u00eb",
         {{0, 3, kBlue}, {26, 29, kBlue}}},
        {"fall", KillType::FallDamage{}, std::nullopt, kZoe, "Zo\u00eb fell to their death", {{0, 3, kBlue}}},
        {"wall", KillType::WallCollision{}, std::nullopt, kZoe, "Zo\u00eb hit a wall too hard", {{0, 3, kBlue}}},
        {"kill zone", KillType::KillZone{}, std::nullopt, kZoe, "Zo\u00eb entered a kill zone", {{0, 3, kBlue}}},
        {"team switch", KillType::TeamSwitch{}, std::nullopt, kZoe, "Zo\u00eb switched teams", {{0, 3, kBlue}}},
        {"disconnect", KillType::Disconnect{}, std::nullopt, kZoe, "Zo\u00eb disconnected", {{0, 3, kBlue}}},
        {"unknown with killer", KillType::Unknown{}, kMe, kZoe, "Alice killed Zo\u00eb", {{0, 5, kRed}, {13, 16, kBlue}}},
        {"unknown, no killer", KillType::Unknown{}, std::nullopt, kZoe, "Zo\u00eb died", {{0, 3, kBlue}}},
        {"self kill is no team kill", KillType::Grenade{10}, kZoe, kZoe, "Zo\u00eb [HE Grenade] Zo\u00eb",
         {{0, 3, kBlue}, {17, 20, kBlue}}},
        {"unknown killer: no colour, no suffix", KillType::Weapon{5, false}, kStranger, kZoe,
         "Player99 [Rifle] Zo\u00eb", {{17, 20, kBlue}}},
        {"spectators are never team mates", KillType::Weapon{5, false}, kSpec, kGus, "Spec [Rifle] Gus",
         {{0, 4, kGrey}, {13, 16, kGrey}}},
        {"local victim takes the local team", KillType::Weapon{5, false}, kCara, kMe,
         "Cara (Team kill) [Rifle] Alice", {{0, 4, kRed}, {25, 30, kRed}}},
    };
    for (const auto& c : cases) {
        // A new client for each case keeps the feed at one line and the victim alive; a second
        // death of Zoë on the same client would be dropped as a repeat.
        Client s;
        s.died(c.victim, c.killer, c.kind);
        ASSERT_EQ(s.game.kill_feed_entries.size(), 1u) << c.what;
        const auto& e = s.game.kill_feed_entries.front();
        EXPECT_EQ(e.text, c.text) << c.what;
        EXPECT_EQ(e.spans, c.spans) << c.what;
        // No update has run since the death, so the line still has its full display time.
        EXPECT_EQ(e.time_remaining, 10.0f) << c.what;
    }
}

TEST(CombatKillFeed, AssistsByShareThenFlashAndNewestFirst) {
    Client s;
    // Dan shares the killer's team and Eve the victim's, so the assist list mixes both sides.
    s.add(PlayerId{7}, "Dan", Team::Red, glm::vec3(0));
    s.add(PlayerId{8}, "Eve", Team::Blue, glm::vec3(0));
    // The shares arrive as Cara 0.2, Dan 0.5, Eve 0.2. Sorting by share moves Dan to the front and
    // must be stable to leave Cara ahead of Eve. The flasher has no share and comes last.
    s.died(kBob, kMe, KillType::Weapon{5, false}, 10, {{kCara, 0.2f}, {PlayerId{7}, 0.5f}, {PlayerId{8}, 0.2f}},
           kSpec);
    const auto& e = s.game.kill_feed_entries.front();
    // Equal shares keep their order; every name of the killer side takes the
    // killer's colour.
    EXPECT_EQ(e.text, "Alice + Dan + Cara + Eve + Spec (flash) [Rifle] Bob");
    // Each " + " takes three characters, so Dan starts at 5 + 3 = 8. After Spec ends at 31, "
    // (flash) [Rifle] " takes 17 more, which puts Bob at 48.
    EXPECT_EQ(e.spans, (std::vector<KillFeedSpan>{
                           {0, 5, kRed}, {8, 11, kRed}, {14, 18, kRed}, {21, 24, kRed}, {27, 31, kRed}, {48, 51, kBlue}}));

    s.died(kZoe, std::nullopt, KillType::FallDamage{}, 11);
    // The new line goes to the front, so the entry read above is now the second one.
    ASSERT_EQ(s.game.kill_feed_entries.size(), 2u);
    EXPECT_EQ(s.game.kill_feed_entries.front().text, "Zo\u00eb fell to their death");
}

TEST(CombatKillFeed, StaleAndRepeatedDeathsChangeNothing) {
    Client s;
    // Stands for a life event already applied at tick 50. A death at 49 is older and must leave
    // the feed, the ragdolls, the life flag and the kill count alone.
    s.game.last_life_event_ticks[kBob] = 50;
    s.died(kBob, kMe, KillType::Weapon{5, false}, 49);
    EXPECT_TRUE(s.game.kill_feed_entries.empty());
    EXPECT_TRUE(s.game.pending_ragdolls.empty());
    EXPECT_TRUE(s.game.remote_players[kBob].is_alive);
    EXPECT_EQ(s.game.my_kills, 0u);

    // A death of the same tick as the last life event still counts.
    s.died(kBob, kMe, KillType::Weapon{5, false}, 50);
    // Only a strictly smaller tick is stale. Rejecting an equal one would lose a death that falls
    // in the same tick as a respawn.
    EXPECT_EQ(s.game.kill_feed_entries.size(), 1u);
    EXPECT_EQ(s.game.pending_ragdolls.size(), 1u);
    EXPECT_FALSE(s.game.remote_players[kBob].is_alive);
    EXPECT_EQ(s.game.my_kills, 1u);

    // The same death again (a snapshot got there first) adds nothing.
    s.died(kBob, kMe, KillType::Weapon{5, false}, 51);
    // Tick 51 is new enough to pass the stale check, so it is the victim's being dead already that
    // stops this one. The recorded tick stays at 50 because a dropped death must not advance it.
    EXPECT_EQ(s.game.kill_feed_entries.size(), 1u);
    EXPECT_EQ(s.game.pending_ragdolls.size(), 1u);
    EXPECT_EQ(s.game.my_kills, 1u);
    EXPECT_EQ(s.game.last_life_event_ticks[kBob], 50u);

    // The local player's life flag is in player.state, not in the table, so the repeat check is
    // tried on that path as well. One of the two deaths counts, bringing the feed from one line to
    // two.
    s.died(kMe, kBob, KillType::Weapon{5, false}, 60);
    s.died(kMe, kBob, KillType::Weapon{5, false}, 61);
    EXPECT_EQ(s.game.kill_feed_entries.size(), 2u);
    EXPECT_EQ(s.game.my_deaths, 1u);
}

TEST(CombatDeath, LocalDeathStartsTheDeathCamera) {
    Client s;
    auto& p = s.game.player.state;
    p.position = glm::vec3(2, 3, 4);
    // Fully crouched, so that the camera height below shows whether the crouch is taken into
    // account.
    p.crouch_progress = 1.0f;
    p.yaw = 0.7f;
    p.pitch = -0.2f;
    // Zoom, the unscope timer, the queued zoom sound and the spectated player are all set
    // beforehand, so the checks below prove that death clears them rather than finding defaults.
    s.game.is_zoomed = true;
    s.game.sniper_unscope_timer = 0.1f;
    s.game.pending_zoom_sound = true;
    s.game.spectated_player_id = kBob;
    // Log times are in seconds at 192 ticks each: 384 / 192 = 2.0.
    s.game.game_tick = 384;
    s.died(kMe, std::nullopt, KillType::Bomb{});

    EXPECT_FALSE(p.is_alive);
    EXPECT_EQ(s.game.my_deaths, 1u);
    EXPECT_FALSE(s.game.is_zoomed);
    EXPECT_FALSE(s.game.sniper_unscope_timer.has_value());
    EXPECT_FALSE(s.game.pending_zoom_sound);
    // Started here because a bomb killed the local player; the collision kill in the next test
    // leaves it at zero.
    EXPECT_EQ(s.game.bomb_death_flash_timer, 0.9f);
    // The camera stays at the eye the player died with: feet at 3.0, plus 1.8, less 0.6 for the
    // full crouch, less 0.1, gives 4.1.
    EXPECT_NEAR(s.game.death_cam_position.y, 3.0f + 1.8f - 0.6f - 0.1f, 1e-5f);
    EXPECT_EQ(s.game.death_cam_position.x, 2.0f);
    EXPECT_EQ(s.game.death_cam_yaw, 0.7f);
    EXPECT_EQ(s.game.death_cam_pitch, -0.2f);
    EXPECT_EQ(s.game.death_cam_timer, 1.5f);
    EXPECT_EQ(s.game.spectator_mode, client::SpectatorMode::DeathCam);
    EXPECT_FALSE(s.game.spectated_player_id.has_value());
    // Ragdolls are queued for other players' bodies; the local death queues none.
    EXPECT_TRUE(s.game.pending_ragdolls.empty());
    ASSERT_EQ(s.game.combat_log.size(), 1u);
    const auto& ev = s.game.combat_log.back();
    EXPECT_EQ(ev.event_type, CombatEventType::Death);
    // With no killer in the message, the log names "world" as the other side.
    EXPECT_EQ(ev.other_player, "world");
    EXPECT_EQ(ev.weapon, "Bomb");
    EXPECT_EQ(ev.game_time, 2.0f);
}

TEST(CombatDeath, LocalKillAndCollisionThump) {
    Client s;
    // One message has to feed four things: the kill count, the confirm sound, the combat log and
    // the thump.
    s.died(kBob, kMe, KillType::PlayerCollision{});
    EXPECT_EQ(s.game.my_kills, 1u);
    EXPECT_TRUE(s.game.pending_kill_confirm_sound);
    ASSERT_EQ(s.game.combat_log.size(), 1u);
    EXPECT_EQ(s.game.combat_log.back().event_type, CombatEventType::Kill);
    EXPECT_EQ(s.game.combat_log.back().other_player, "Bob");
    EXPECT_EQ(s.game.combat_log.back().weapon, "Collision");
    ASSERT_EQ(s.game.pending_collision_thumps.size(), 1u);
    // The thump sits 0.9 above the victim's feet, here Bob's at (0, 0, 10).
    EXPECT_EQ(s.game.pending_collision_thumps[0], glm::vec3(0, 0.9f, 10));
    EXPECT_EQ(s.game.bomb_death_flash_timer, 0.0f);

    // An unknown victim has no body to fall, and thumps at the origin.
    s.died(kStranger, kCara, KillType::PlayerCollision{});
    // With no position to start from, the 0.9 lift is not applied either. The ragdoll count stays
    // at Bob's one, and Cara's kill does not go to the local player.
    EXPECT_EQ(s.game.pending_collision_thumps.back(), glm::vec3(0.0f));
    EXPECT_EQ(s.game.pending_ragdolls.size(), 1u);
    EXPECT_EQ(s.game.my_kills, 1u);
}

TEST(CombatDamage, WhatEachHitProduces) {
    struct Case {
        const char* what;
        PlayerId victim;
        PlayerId attacker;
        Hitbox zone;
        bool collision;
        // Health after the hit, as the message states it. The client takes it over instead of
        // subtracting the damage: 25 damage with 63 here leaves 63, not 75. Values below zero are
        // raised to 0.
        float health;
        // Expected:
        float local_health;
        // None for a collision, for damage to oneself or for a victim whose position is unknown.
        std::size_t blood;
        // Filled for hits on another player's body only; the local player's own wounds give blood
        // without it.
        std::size_t flesh;
        // Needs an attacker other than the victim, with a known position and some horizontal
        // offset, since a marker is a yaw.
        std::size_t markers;
        bool took_hit;
        // Gives way to the headshot sound: a head hit by the local player sets that one and leaves
        // this false.
        bool hit_confirm;
        // Set for head hits the local player deals as well as those it takes.
        bool headshot;
        // Hits dealt are logged even when they are collisions; a collision or self-inflicted hit
        // taken is not.
        std::size_t log;
        // Counts all damage to the local player, including the collision and self damage that give
        // no other feedback.
        float recorded;  // the run's damage taken
    };
    const Case cases[] = {
        {"remote hits the local player", kMe, kBob, Hitbox::Chest, false, 63, 63, 1, 0, 1, true, false, false, 1, 25},
        {"headshot on the local player", kMe, kBob, Hitbox::Head, false, 10, 10, 1, 0, 1, true, false, true, 1, 25},
        {"collision hit: health and nothing else", kMe, kBob, Hitbox::Chest, true, 90, 90, 0, 0, 0, false, false,
         false, 0, 25},
        {"self damage: health and its record", kMe, kMe, Hitbox::Chest, false, 80, 80, 0, 0, 0, false, false, false,
         0, 25},
        {"negative health counts as zero", kMe, kBob, Hitbox::Stomach, false, -12, 0, 1, 0, 1, true, false, false, 1,
         25},
        {"attacker straight above draws no marker", kMe, kCara, Hitbox::Chest, false, 70, 70, 1, 0, 0, true, false,
         false, 1, 25},
        {"an unknown attacker draws no marker", kMe, kStranger, Hitbox::Chest, false, 70, 70, 1, 0, 0, true, false,
         false, 1, 25},
        {"local hits a remote body", kBob, kMe, Hitbox::LeftLeg, false, 50, 100, 1, 1, 0, false, true, false, 1,
         0},
        {"local headshot", kBob, kMe, Hitbox::Head, false, 0, 100, 1, 1, 0, false, false, true, 1, 0},
        {"local body blow: feedback, no blood", kBob, kMe, Hitbox::Chest, true, 90, 100, 0, 0, 0, false, true, false,
         1, 0},
        {"bystander sees two others", kBob, kZoe, Hitbox::Chest, false, 40, 100, 1, 1, 0, false, false, false, 0, 0},
        {"unknown victim bleeds nowhere", kStranger, kBob, Hitbox::Chest, false, 40, 100, 0, 0, 0, false, false, false,
         0, 0},
    };
    for (const auto& c : cases) {
        Client s;
        // The damage total is kept in this optional, so it has to exist before the hit.
        s.game.test_player.emplace();
        // A known starting value: rows in which another player is hit must still read 100
        // afterwards.
        s.game.player.state.health = game::Hp(100.0f);
        // Places Cara directly over the local player at the origin. Both horizontal offsets are
        // then zero and no yaw can be worked out.
        if (c.attacker == kCara) s.game.remote_players[kCara].position = glm::vec3(0, 2, 0);
        s.damaged(c.victim, c.attacker, 25.0f, c.health, c.zone, c.collision);
        EXPECT_EQ(s.game.player.state.health.get(), c.local_health) << c.what;
        EXPECT_EQ(s.game.pending_blood_vfx.size(), c.blood) << c.what;
        EXPECT_EQ(s.game.pending_bystander_flesh_impact.size(), c.flesh) << c.what;
        EXPECT_EQ(s.game.damage_indicators.size(), c.markers) << c.what;
        EXPECT_EQ(s.game.pending_took_hit_sound.has_value(), c.took_hit) << c.what;
        EXPECT_EQ(s.game.pending_hit_confirm_sound, c.hit_confirm) << c.what;
        EXPECT_EQ(s.game.pending_headshot_sound, c.headshot) << c.what;
        EXPECT_EQ(s.game.combat_log.size(), c.log) << c.what;
        EXPECT_EQ(s.game.test_player->total_damage_taken, c.recorded) << c.what;
    }
}

TEST(CombatDamage, BloodFeedbackAndLogRecords) {
    Client s;
    // The damage message carries no weapon, so the log takes the name of the one in the attacker's
    // own hand, which must be the rifle here.
    s.game.player.weapons.primary = Weapon(WeaponType::Rifle);
    s.game.player.weapons.current_slot = WeaponSlot::Primary;
    // 96 ticks at 192 a second give the 0.5 expected in the log.
    s.game.game_tick = 96;
    s.damaged(kZoe, kMe, 30.0f, 70.0f, Hitbox::Head);
    s.damaged(kZoe, kMe, 12.5f, 57.5f, Hitbox::LowerLeg);

    ASSERT_EQ(s.game.pending_blood_vfx.size(), 2u);
    const auto& [at, dir, head] = s.game.pending_blood_vfx[0];
    // The blood's height depends on the zone: 1.692 above the feet for the head, 0.324 for the
    // lower leg. Zoë's feet are at y = 1.
    EXPECT_NEAR(at.y, 1.0f + 1.692f, 1e-5f);
    EXPECT_EQ(at.x, -3.0f);
    EXPECT_EQ(at.z, 4.0f);
    // The direction runs from the attacker's position to the victim's, (-3, 1, 4) from the origin,
    // scaled to unit length: 9 + 1 + 16 = 26. The zone's height plays no part in it.
    EXPECT_NEAR(dir.x, -3.0f / std::sqrt(26.0f), 1e-5f);
    EXPECT_NEAR(dir.y, 1.0f / std::sqrt(26.0f), 1e-5f);
    EXPECT_TRUE(head);
    EXPECT_NEAR(std::get<0>(s.game.pending_blood_vfx[1]).y, 1.0f + 0.324f, 1e-5f);
    EXPECT_FALSE(std::get<2>(s.game.pending_blood_vfx[1]));
    // Unlike the blood, the flesh impact sits 0.9 above the feet whatever the zone, even for this
    // head hit; the zone travels beside it.
    EXPECT_EQ(std::get<0>(s.game.pending_bystander_flesh_impact[0]), glm::vec3(-3, 1.9f, 4));
    EXPECT_EQ(std::get<1>(s.game.pending_bystander_flesh_impact[1]), Hitbox::LowerLeg);

    // The sum of the two hits, 30 + 12.5. Both count as shots that hit, but only the first as a
    // headshot.
    EXPECT_EQ(s.game.my_damage, 42.5f);
    EXPECT_EQ(s.game.session_shots_hit, 2u);
    EXPECT_EQ(s.game.session_headshots, 1u);
    ASSERT_EQ(s.game.combat_log.size(), 2u);
    const auto& hit = s.game.combat_log[0];
    EXPECT_EQ(hit.event_type, CombatEventType::Hit);
    EXPECT_EQ(hit.game_time, 0.5f);
    EXPECT_EQ(hit.other_player, "Zo\u00eb");
    EXPECT_EQ(hit.weapon, "Rifle");
    EXPECT_EQ(hit.damage, 30.0f);
    EXPECT_EQ(hit.hit_zone, "HEAD");
    // The log tells only the head apart here; a lower leg is written as "body".
    EXPECT_EQ(s.game.combat_log[1].hit_zone, "body");

    // The blood of a hit by an unknown attacker flies along +z.
    s.damaged(kZoe, kStranger, 5.0f, 50.0f);
    EXPECT_EQ(std::get<1>(s.game.pending_blood_vfx.back()), glm::vec3(0, 0, 1));

    s.damaged(kMe, kBob, 20.0f, 80.0f, Hitbox::Chest);
    const auto& received = s.game.combat_log.back();
    EXPECT_EQ(received.event_type, CombatEventType::Received);
    EXPECT_EQ(received.other_player, "Bob");
    // The local player cannot tell from the message what it was hit with, so the field stays
    // empty.
    EXPECT_EQ(received.weapon, "");
    EXPECT_EQ(s.game.pending_took_hit_sound, Hitbox::Chest);
}

TEST(CombatDamage, MarkersMergeWithinTheAngleAndKeepTheNewestSix) {
    Client s;
    // Yaw 0 points along +z and grows towards +x, so Bob stands 10 units away in exactly the
    // direction the marker should store. The local player stays at the origin.
    const auto hit_from = [&](float yaw) {
        s.add(kBob, "Bob", Team::Blue, glm::vec3(10.0f * std::sin(yaw), 0.0f, 10.0f * std::cos(yaw)));
        s.damaged(kMe, kBob, 1.0f, 90.0f);
    };
    const auto yaws = [&] {
        std::vector<float> out;
        // Oldest first, as new markers are added at the back.
        for (const auto& [yaw, left] : s.game.damage_indicators) out.push_back(yaw);
        return out;
    };
    // Six directions 1 rad apart: -2.5 .. 2.5.
    for (int i = 0; i < 6; ++i) hit_from(-2.5f + float(i));
    // Neighbours 1 rad apart are too far from each other to merge, so each hit adds a marker.
    ASSERT_EQ(s.game.damage_indicators.size(), 6u);
    // 0.25 rad off the newest refreshes it.
    std::get<1>(s.game.damage_indicators[5]) = 0.2f;
    hit_from(2.75f);
    // The merged marker takes the new yaw, 2.75 instead of 2.5, and its time goes from the lowered
    // 0.2 back to the full 1.5.
    EXPECT_EQ(s.game.damage_indicators.size(), 6u);
    EXPECT_NEAR(std::get<0>(s.game.damage_indicators[5]), 2.75f, 1e-4f);
    EXPECT_EQ(std::get<1>(s.game.damage_indicators[5]), 1.5f);

    // The seventh direction pushes the oldest out.
    hit_from(-3.1f);
    // -3.1 lies 0.6 rad from -2.5 and, across the seam, about 0.43 from 2.75, both too far to
    // merge. It is added as a seventh, and -2.5, the oldest, drops out.
    ASSERT_EQ(s.game.damage_indicators.size(), 6u);
    EXPECT_NEAR(yaws().front(), -1.5f, 1e-4f);
    EXPECT_NEAR(yaws().back(), -3.1f, 1e-4f);

    // Across the seam at ±pi, 3.1 lies 0.08 rad from -3.1 and merges.
    hit_from(3.1f);
    EXPECT_EQ(s.game.damage_indicators.size(), 6u);
    EXPECT_NEAR(yaws().back(), 3.1f, 1e-4f);
}

TEST(CombatDamage, CombatLogKeepsTheLastTen) {
    Client s;
    // The health falls along with the damage but stays above zero, and each hit adds one Received
    // entry.
    for (int i = 1; i <= 12; ++i) s.damaged(kMe, kBob, float(i), 100.0f - float(i));
    ASSERT_EQ(s.game.combat_log.size(), 10u);
    // Twelve entries in a log of ten lose the first two, so the oldest left is the hit of 3.
    EXPECT_EQ(s.game.combat_log.front().damage, 3.0f);
    EXPECT_EQ(s.game.combat_log.back().damage, 12.0f);
    s.died(kMe, kBob, KillType::Weapon{5, true});
    // The death is an entry like the others and pushes out one more hit, so the size holds at ten.
    EXPECT_EQ(s.game.combat_log.size(), 10u);
    EXPECT_EQ(s.game.combat_log.back().event_type, CombatEventType::Death);
    // The headshot flag comes after the weapon's name here, while the kill feed puts it in front.
    EXPECT_EQ(s.game.combat_log.back().weapon, "Rifle HS");
}

TEST(CombatRespawn, LocalAndRemoteRespawns) {
    Client s;
    const auto respawn = [&](PlayerId id, std::uint64_t tick) {
        s.game.handle_player_respawned(M::PlayerRespawned{id, game::Tick{tick}, glm::vec3(7, 0, 7), 1.25f});
    };
    // Alive: ignored.
    respawn(kMe, 20);
    EXPECT_EQ(s.game.player.state.position, game::WorldPos(glm::vec3(0.0f)));
    // An ignored respawn must not record its tick, or a death between that tick and the real last
    // event would be taken as stale.
    EXPECT_FALSE(s.game.last_life_event_ticks.contains(kMe));

    // Records tick 30 as the last life event, which the next respawn, at 29, is measured against.
    s.died(kMe, kBob, KillType::Weapon{5, false}, 30);
    // Older than the death: ignored.
    respawn(kMe, 29);
    EXPECT_FALSE(s.game.player.state.is_alive);

    // Only the knife: it is drawn and the next inventory update draws again.
    s.game.player.weapons.pistol.reset();
    // With pistol and primary gone, the knife is all the respawn can put in hand. The pending flag
    // checked below leaves the next draw to the inventory update.
    s.game.player.weapons.primary.reset();
    s.game.player.weapons.current_slot = WeaponSlot::Knife;
    respawn(kMe, 31);
    const auto& p = s.game.player.state;
    EXPECT_TRUE(p.is_alive);
    EXPECT_EQ(p.position, game::WorldPos(glm::vec3(7, 0, 7)));
    EXPECT_EQ(p.yaw, 1.25f);
    EXPECT_EQ(p.health.get(), 100.0f);
    EXPECT_EQ(s.game.player.weapons.current_slot, WeaponSlot::Knife);
    EXPECT_TRUE(s.game.respawn_redraw_pending);
    EXPECT_EQ(s.game.spectator_mode, client::SpectatorMode::None);
    // An accepted respawn moves the tick forward, so a late message about the earlier death at 30
    // would now be stale.
    EXPECT_EQ(s.game.last_life_event_ticks[kMe], 31u);

    // A remote respawn restarts its presentation and nothing else.
    s.game.interp_tracks[kBob] = {};
    s.game.remote_anim_states[kBob] = {};
    // Cara's track is there to show that Bob's respawn clears his own entries only.
    s.game.interp_tracks[kCara] = {};
    respawn(kBob, 40);
    EXPECT_FALSE(s.game.interp_tracks.contains(kBob));
    EXPECT_FALSE(s.game.remote_anim_states.contains(kBob));
    EXPECT_TRUE(s.game.interp_tracks.contains(kCara));
    // Bob is alive throughout, yet his respawn is accepted, unlike the local player's above. The
    // message's position (7, 0, 7) is not written to his entry.
    EXPECT_EQ(s.game.remote_players[kBob].position, game::WorldPos(glm::vec3(0, 0, 10)));
    // The stale check covers remote respawns too: 80 is older than 90, so Cara's track survives.
    s.game.last_life_event_ticks[kCara] = 90;
    respawn(kCara, 80);
    EXPECT_TRUE(s.game.interp_tracks.contains(kCara));
}

}  // namespace combat_messages_test
