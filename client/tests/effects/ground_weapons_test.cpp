// Weapons on the ground follow the snapshot's list: created on first sight,
// moved, a hit queued when the server's count changes, removed when gone.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <string>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "client/effects/ground_weapons.hpp"
#include "client/test_input/test_events.hpp"
#include "client/test_input/test_input_player.hpp"
#include "client/tests/client_test_support.hpp"
#include "client/tests/support/effects_frame.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "game/character/weapon_models.hpp"

namespace ground_weapons_test {

using effects_test::EffectsFrame;
using game::weapon::WeaponType;

game::protocol::messages::NetworkDroppedWeapon record(std::uint32_t id, WeaponType kind, glm::vec3 at, std::uint8_t hits = 0,
                                            glm::quat rotation = {1, 0, 0, 0}) {
    game::protocol::messages::NetworkDroppedWeapon r;
    r.id = id;
    r.weapon_type = std::uint8_t(kind);
    r.position = at;
    r.rotation = rotation;
    r.ammo = 20;
    r.reserve = 60;
    r.impact_count = hits;
    return r;
}

const client::GroundGun* gun(const client::Game& g, std::uint32_t id) {
    for (const auto& x : g.ground_guns)
        if (x.id == id) return &x;
    return nullptr;
}

TEST(GroundWeapons, TurnIsTheRecordsThenTheFirearmsFixedOne) {
    namespace gg = client::ground_guns;
    // (-0.5, -0.5, -0.5, 0.5) turns x onto z, y onto x and z onto y.
    const glm::quat firearm = gg::shown_rotation(WeaponType::Rifle, {1, 0, 0, 0});
    EXPECT_NEAR(glm::distance(firearm * glm::vec3(1, 0, 0), glm::vec3(0, 0, 1)), 0.0f, 1e-6f);
    EXPECT_NEAR(glm::distance(firearm * glm::vec3(0, 1, 0), glm::vec3(1, 0, 0)), 0.0f, 1e-6f);
    EXPECT_EQ(gg::shown_rotation(WeaponType::HE, {1, 0, 0, 0}), glm::quat(1, 0, 0, 0));
    // The record's turn, unnormalised on the wire, comes first.
    const glm::quat yaw = glm::angleAxis(1.1f, glm::vec3(0, 1, 0));
    const glm::quat shown = gg::shown_rotation(WeaponType::Pistol, yaw * 3.0f);
    EXPECT_NEAR(glm::distance(shown * glm::vec3(1, 0, 0), yaw * glm::vec3(0, 0, 1)), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::length(gg::shown_rotation(WeaponType::Smoke, yaw * 3.0f)), 1.0f, 1e-6f);
}

TEST(GroundWeapons, FollowTheSnapshotList) {
    EffectsFrame f;
    auto& g = f.game;
    g.test_player.emplace();
    quarn::log::Capture log;
    // The run's record counts what appeared and went.
    const auto appeared = [&] { return g.test_player->ground_guns_appeared.size(); };
    const auto gone = [&] { return std::size_t(g.test_player->ground_guns_gone); };
    // The step alone: the frame's sound step would play and empty the hits.
    const auto sync = [&] { client::ground_guns::update_ground_guns(g, f.scene(), f.hub()); };

    // First sight: a rifle already hit twice queues nothing.
    g.latest_dropped_weapons = {record(1, WeaponType::Rifle, {1, 0.1f, 2}, 2), record(2, WeaponType::Knife, {3, 0.1f, 0}),
                                record(3, WeaponType::HE, {0, 0.1f, -1})};
    sync();
    ASSERT_EQ(g.ground_guns.size(), 3u);
    EXPECT_TRUE(g.pending_ground_gun_impacts.empty());
    EXPECT_EQ(appeared(), 3u);
    struct Shown {
        std::uint32_t id;
        float scale;
        glm::quat rotation;
    } shown[] = {{1, 0.25f, client::ground_guns::FIREARM_TURN},
                 {2, 0.008f, client::ground_guns::FIREARM_TURN},
                 {3, 1.0f, glm::quat(1, 0, 0, 0)}};
    for (const Shown& s : shown) {
        SCOPED_TRACE(s.id);
        const auto* x = gun(g, s.id);
        ASSERT_NE(x, nullptr);
        ASSERT_TRUE(f.graph().is_valid_handle(x->handle));
        EXPECT_EQ(f.position_of(x->handle), x->position);
        EXPECT_NEAR(glm::distance(f.scale_of(x->handle), glm::vec3(s.scale)), 0.0f, 1e-7f);
        const glm::quat q = *f.graph()[x->handle].base().local_transform().rotation();
        EXPECT_NEAR(std::abs(glm::dot(q, s.rotation)), 1.0f, 1e-6f);
    }
    const auto rifle_node = gun(g, 1)->handle;

    // The count going 2 -> 3 queues one hit where the rifle now lies; the
    // same count again queues nothing more.
    for (int i = 0; i < 2; ++i) {
        g.latest_dropped_weapons[0] = record(1, WeaponType::Rifle, {1, 0.1f, 2.5f}, 3);
        sync();
    }
    ASSERT_EQ(g.pending_ground_gun_impacts.size(), 1u);
    EXPECT_EQ(g.pending_ground_gun_impacts[0], glm::vec3(1, 0.1f, 2.5f));
    EXPECT_EQ(gun(g, 1)->handle, rifle_node);
    EXPECT_EQ(f.position_of(rifle_node), glm::vec3(1, 0.1f, 2.5f));

    // The knife leaves the list: removed and reported once.
    g.latest_dropped_weapons.erase(g.latest_dropped_weapons.begin() + 1);
    const auto knife_node = gun(g, 2)->handle;
    sync();
    sync();
    EXPECT_EQ(gun(g, 2), nullptr);
    EXPECT_FALSE(f.graph().is_valid_handle(knife_node));
    EXPECT_EQ(gone(), 1u);
    EXPECT_EQ(g.ground_guns.size(), 2u);

    // Back with the same id: made anew.
    g.latest_dropped_weapons.push_back(record(2, WeaponType::Knife, {3, 0.1f, 0}));
    sync();
    ASSERT_NE(gun(g, 2), nullptr);
    EXPECT_TRUE(f.graph().is_valid_handle(gun(g, 2)->handle));
    EXPECT_EQ(appeared(), 4u);

    // An empty list clears them all.
    g.latest_dropped_weapons.clear();
    sync();
    EXPECT_TRUE(g.ground_guns.empty());
    EXPECT_EQ(gone(), 4u);
}

TEST(GroundWeapons, BadRecordsAreSkippedWithAWarningAtMostOnceASecond) {
    EffectsFrame f;
    auto& g = f.game;
    quarn::log::Capture log;
    auto unknown = record(7, WeaponType::Rifle, {0, 0, 0});
    unknown.weapon_type = 12;
    g.latest_dropped_weapons = {unknown, record(8, WeaponType::Bomb, {1, 0, 0}), record(9, WeaponType::Pistol, {2, 0, 0})};
    f.frame();
    f.frame();
    ASSERT_EQ(g.ground_guns.size(), 1u);
    EXPECT_EQ(g.ground_guns[0].id, 9u);
    EXPECT_EQ(log.count("dropped-weapon record skipped"), 1u);
    f.session.fixture.clock.time += std::chrono::milliseconds(999);
    f.frame();
    EXPECT_EQ(log.count("dropped-weapon record skipped"), 1u);
    f.session.fixture.clock.time += std::chrono::milliseconds(1);
    f.frame();
    EXPECT_EQ(log.count("dropped-weapon record skipped"), 2u);
}

// The game's folder as links, but for one file that is saved broken; the
// working folder while it lives.
class FolderWithABrokenFile {
public:
    explicit FolderWithABrokenFile(const std::filesystem::path& broken) : game_(std::filesystem::current_path()) {
        namespace fs = std::filesystem;
        fs::path from = game_, to = dir_.path();
        for (auto part = broken.begin(); part != broken.end(); ++part) {
            const bool leaf = std::next(part) == broken.end();
            for (const auto& entry : fs::directory_iterator(from))
                if (entry.path().filename() != *part) fs::create_symlink(entry.path(), to / entry.path().filename());
            from /= *part;
            to /= *part;
            if (!leaf) fs::create_directory(to);
        }
        client_test_support::write_text(to, "glTF but not really");
        fs::current_path(dir_.path());
    }
    ~FolderWithABrokenFile() { std::filesystem::current_path(game_); }

private:
    std::filesystem::path game_;
    client_test_support::TempDir dir_;
};

// A gun model read at its kind's first drop, mid-match, that does not load:
// that gun is listed without a look, with one line, and the rest show.
TEST(GroundWeapons, AModelThatDoesNotLoadLeavesTheGunUnseen) {
    const auto rifle = game::character::third_person_model(WeaponType::Rifle);
    ASSERT_TRUE(rifle);
    EffectsFrame f;
    auto& g = f.game;
    FolderWithABrokenFile folder{std::filesystem::path(std::string(rifle->path))};
    quarn::ScopedFatalThrow throws;  // a stop fails the test
    quarn::log::Capture log;
    g.latest_dropped_weapons = {record(1, WeaponType::Rifle, {1, 0.1f, 2}), record(2, WeaponType::HE, {0, 0.1f, -1})};
    client::ground_guns::update_ground_guns(g, f.scene(), f.hub());
    client::ground_guns::update_ground_guns(g, f.scene(), f.hub());
    ASSERT_EQ(g.ground_guns.size(), 2u);
    EXPECT_FALSE(f.graph().is_valid_handle(gun(g, 1)->handle));
    EXPECT_TRUE(f.graph().is_valid_handle(gun(g, 2)->handle));
    EXPECT_EQ(log.count("ground-gun model failed to load: Rifle from " + std::string(rifle->path)), 1u);
    g.latest_dropped_weapons.clear();
    client::ground_guns::update_ground_guns(g, f.scene(), f.hub());
    EXPECT_TRUE(g.ground_guns.empty());
}

}  // namespace ground_weapons_test
