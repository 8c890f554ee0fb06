#pragma once
// The generated example map loaded through the client's load pass on a
// headless client, and a full round's effects set going: every pane broken,
// two smoke clouds, a fire zone, an HE blast, four grenades in flight, eight
// weapons on the ground, a planted bomb, and a remote rifle shot whenever the
// caller queues one (their holes, chips, shells, flashes and tracers pile up).
#include <array>
#include <cstdint>
#include <vector>

#include <glm/geometric.hpp>

#include "client/effects/grenade_visuals.hpp"
#include "client/presentation/game_grenade.hpp"
#include "client/tests/support/presentation_frame.hpp"
#include "engine/resource/model.hpp"

namespace presentation_test {

struct FullRound : PresentationFrame {
    static constexpr const char* kExampleMap = "data/maps/_tests/example_map/map_baked.glb";

    FullRound() {
        game.clear_previous_map(scene());
        game.pending_map_load = hub().request<quarn::Model>(kExampleMap);
        (void)game.pending_map_load->wait();
        game.finish_map_load_for_client(session.executor.engine->scenes, hub(), kExampleMap);
        for (std::size_t known = 0; known != hub().resources().size();) {
            const std::vector<quarn::UntypedResourceHandle> all = hub().resources();
            known = all.size();
            for (const quarn::UntypedResourceHandle& resource : all) (void)resource.wait();
        }
    }

    void listen_at(glm::vec3 at) { graph().sound_context().state()->listener.position = at; }

    void start_round() {
        using game::weapon::WeaponType;
        // Every pane broken.
        std::uint32_t seed = 7;
        for (const auto& pane : game.glass_registry.panes)
            game.pending_glass_breaks.push_back({pane.id, {0.0f, 0.0f}, {0.0f, 0.0f, -6.0f}, seed++});
        // Two smokes, a molotov and an HE grenade going off in Mid.
        const auto at = [](float x, float z) { return std::array<float, 3>{x, 0.1f, z}; };
        game.pending_server_detonations.emplace_back(1u, std::uint8_t(WeaponType::Smoke), at(-5.0f, 4.0f));
        game.pending_server_detonations.emplace_back(2u, std::uint8_t(WeaponType::Smoke), at(5.0f, -4.0f));
        game.pending_server_detonations.emplace_back(3u, std::uint8_t(WeaponType::Molotov), at(-10.0f, -6.0f));
        game.pending_server_detonations.emplace_back(4u, std::uint8_t(WeaponType::HE), at(10.0f, 6.0f));
        // Four grenades still in the air, following the server.
        for (std::uint32_t i = 0; i < 4; ++i) {
            client::Grenade g;
            g.grenade_type = std::uint8_t(std::uint8_t(WeaponType::Flashbang) + i);
            g.id = 100 + i;
            g.physics.position = glm::vec3(-20.0f + 4.0f * float(i), 3.0f, 2.0f);
            g.handle = client::game_grenade::create_grenade_visual_mesh(graph(), g.grenade_type, g.physics.position);
            game.grenades.push_back(g);
        }
        // Eight weapons on the ground.
        const std::array<WeaponType, 8> kinds = {WeaponType::Rifle,  WeaponType::Pistol, WeaponType::SMG,
                                                 WeaponType::Sniper, WeaponType::Shotgun, WeaponType::BigPistol,
                                                 WeaponType::HE,     WeaponType::Smoke};
        for (std::uint32_t i = 0; i < kinds.size(); ++i) {
            game::protocol::messages::NetworkDroppedWeapon w;
            w.id = 200 + i;
            w.weapon_type = std::uint8_t(kinds[i]);
            w.position = game::WorldPos(-25.0f + 1.5f * float(i), 0.05f, -3.0f);
            game.latest_dropped_weapons.push_back(w);
        }
        // The bomb planted on the red site.
        game.bomb_state.planted = true;
        game.bomb_state.position = game::WorldPos(-24.0f, 0.0f, -24.0f);
    }

    // A remote rifle shot from Mid across the map, a little to the side
    // each frame, so that its holes and chips pile up.
    void queue_remote_shot(std::uint32_t frame) {
        const float across = float(frame % 40) * 0.05f - 1.0f;
        game.pending_remote_shots.emplace_back(game::PlayerId{2}, std::uint8_t(game::weapon::WeaponType::Rifle), frame,
                                               0.0f, glm::vec3(0.0f, 1.6f, 0.0f),
                                               glm::normalize(glm::vec3(-1.0f, -0.05f, across * 0.3f)), 0);
    }
};

}  // namespace presentation_test
