#pragma once
// The per-frame presentation step: its 22 steps in their fixed order with
// their guards. `FrameSteps` is one call per step; `GameFrameSteps` runs
// them on the client's state, and a derived class can watch single steps.
#include <optional>
#include <vector>

#include <glm/vec2.hpp>

#include "client/effects/shot_presentation.hpp"


namespace quarn {
struct PluginContext;
class Scene;
class ResourceHub;
}  // namespace quarn

namespace client::game_struct {
class Game;
}

namespace client::presentation {

class FrameSteps {
public:
    virtual ~FrameSteps() = default;
    // Step 1's guard: false for the null scene (a stale one stops).
    virtual bool has_scene() = 0;
    virtual void area_callout_and_overlay() = 0;     // 2
    virtual void audio_update() = 0;                 // 3
    virtual void character_visibility() = 0;         // 4
    // Step 5; its living branch runs step 6 inside it.
    virtual void camera_and_viewmodels() = 0;        // 5
    virtual void developer_hooks() = 0;              // 6
    virtual void field_of_view() = 0;                // 7
    virtual bool round_reset_pending() = 0;
    virtual void round_visual_reset() = 0;           // 8
    virtual void server_grenade_detonations() = 0;   // 9
    virtual void breakable_glass() = 0;              // 10
    virtual void grenades_in_flight() = 0;           // 11
    virtual void dropped_bomb_and_beacon() = 0;      // 12
    virtual void sky_labels() = 0;                   // 13
    virtual void ground_weapons() = 0;               // 14
    virtual void smoke_blasts_and_fire() = 0;        // 15
    virtual void remote_players() = 0;               // 16
    virtual void effect_lifetimes() = 0;             // 17
    virtual void local_shots() = 0;                  // 18
    virtual void remote_shots_and_impacts() = 0;     // 19
    virtual void frame_statistics() = 0;             // 20
    virtual void renderer_statistics() = 0;          // 21
    virtual void developer_overlay() = 0;            // 22
};

// Steps 2 to 19 only with a scene; 20 to 22 always.
void run_frame_steps(FrameSteps& steps);

class GameFrameSteps : public FrameSteps {
public:
    GameFrameSteps(game_struct::Game& game, quarn::PluginContext& context);

    bool has_scene() override;
    void area_callout_and_overlay() override;
    void audio_update() override;
    void character_visibility() override;
    void camera_and_viewmodels() override;
    void developer_hooks() override;
    void field_of_view() override;
    bool round_reset_pending() override;
    void round_visual_reset() override;
    void server_grenade_detonations() override;
    void breakable_glass() override;
    void grenades_in_flight() override;
    void dropped_bomb_and_beacon() override;
    void sky_labels() override;
    void ground_weapons() override;
    void smoke_blasts_and_fire() override;
    void remote_players() override;
    void effect_lifetimes() override;
    void local_shots() override;
    void remote_shots_and_impacts() override;
    void frame_statistics() override;
    void renderer_statistics() override;
    void developer_overlay() override;

protected:
    game_struct::Game& game;
    quarn::PluginContext& context;
    // Resolved by has_scene.
    quarn::Scene* scene = nullptr;

private:
    quarn::ResourceHub& hub();
    // The window's inner size in pixels, none without a window.
    std::optional<glm::vec2> window_size();
    // The pieces of the steps above, each a call into its own module.
    void axis_test_cubes();
    void foliage_showcase();
    void hrtf_left_right_test();
    void update_glass_shards();
    void update_grenade_visuals();
    void update_dropped_bomb();
    void update_bomb_beacon();
    void sync_ground_guns();
    void update_smoke_clouds();
    void update_blast_indicators();
    void update_fire_zones();
    void update_effect_lifetimes();
    void spawn_local_shells();
    void spawn_local_muzzle_flash();
    void spawn_local_tracers();
    void present_remote_shots();
    void update_flyby_and_distant_shots();
    void present_bullet_impacts();
    // The frame's remote shots, from their visuals to their sounds.
    std::vector<shot_presentation::ShotSound> remote_shot_sounds;
};

}  // namespace client::presentation
