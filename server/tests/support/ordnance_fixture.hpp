#pragma once
// A match fixture for grenades and the bomb: players placed by hand (table
// row, simulated body and rig together), grenades launched without a throw,
// and the world emptied of bodies after each test.
#include <gtest/gtest.h>

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "game/grenade.hpp"
#include "server/tests/support/match_fixture.hpp"

namespace server_test_support {

class OrdnanceTest : public MatchTest {
protected:
    void SetUp() override {
        MatchTest::SetUp();
        clear_world();
        gs().active_smokes.clear();
        gs().combat = server::CombatLedgers{};
    }
    void TearDown() override {
        clear_world();
        MatchTest::TearDown();
    }

    static void clear_world() {
        GameServer& s = gs();
        s.clear_round_ordnance();
        for (auto& w : s.ordnance.dropped_weapons)
            if (s.scene.graph.is_valid_handle(w.body)) s.scene.graph.remove_node(w.body);
        s.ordnance.dropped_weapons.clear();
        // Rigs of earlier tests' players would stand in the way of bodies.
        s.rigs->remove_stale_players(s.scene, {});
    }

    // Puts the player's table row, simulated body and rig at the feet
    // position, facing the yaw (0 faces +z, pi/2 faces +x).
    static void place(PlayerId id, game::WorldPos at, float yaw = 0.0f, float pitch = 0.0f, bool crouch = false) {
        GameServer& s = gs();
        auto* row = s.game_state.get_player(id);
        row->position = at;
        auto& st = s.server_players.at(id).state;
        st.position = at;
        st.yaw = yaw;
        st.pitch = pitch;
        st.is_crouching = crouch;
        st.crouch_progress = crouch ? 1.0f : 0.0f;
        st.team = row->team;
        server::RigUpdate rig;
        rig.player = id;
        rig.position = at;
        rig.yaw = yaw;
        rig.pitch = pitch;
        rig.red_team = row->team == game::Team::Red;
        rig.crouching = crouch;
        s.rigs->update_player(s.scene, rig);
        // A new rig's globals wait for the scene update; hit tests need them now.
        s.rigs->set_transform_for_lag_comp(s.scene, id, at, yaw, pitch, nullptr);
    }

    static void give(PlayerId id, game::weapon::WeaponType kind, int n = 1) {
        for (int i = 0; i < n; ++i) gs().server_players.at(id).inventory.utility.emplace_back(kind);
    }

    // A live grenade as if thrown, without the throw's rules.
    static std::uint32_t launch(PlayerId thrower, game::weapon::WeaponType kind, glm::vec3 at, glm::vec3 velocity,
                                float fuse) {
        GameServer& s = gs();
        server::ServerGrenade g;
        g.body = game::grenade::spawn_grenade_body(s.scene.graph, kind, at, velocity);
        g.id = s.ordnance.next_grenade_id++;
        g.thrower = thrower;
        g.last_velocity = velocity;
        g.fuse = fuse;
        g.grenade_type = kind;
        s.ordnance.grenades.push_back(g);
        return g.id;
    }

    static quarn::RigidBody& body(quarn::PoolHandle<quarn::Node> h) {
        return *gs().scene.graph.try_get(h)->cast<quarn::RigidBody>();
    }

    // Steps the scene until the body sleeps; false when it never does.
    static bool settle(quarn::PoolHandle<quarn::Node> h, int limit = 3000) {
        for (int i = 0; i < limit; ++i) {
            if (body(h).is_sleeping()) return true;
            gs().scene.update(quarn::GraphUpdateSwitches{});
        }
        return body(h).is_sleeping();
    }

    static float health(PlayerId id) { return gs().game_state.get_player(id)->health; }
};

}  // namespace server_test_support
