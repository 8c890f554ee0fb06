#pragma once
// The first-person weapon of one hand: a pivot under the camera carrying the
// model of the weapon in hand, and its per-frame pose.
#include <optional>
#include <set>
#include <string_view>

#include <glm/vec3.hpp>

#include "foundation/pool/pool_handle.hpp"
#include "game/weapon/weapon_def.hpp"

namespace quarn {
class Node;
class Graph;
class Scene;
class ResourceHub;
}  // namespace quarn

namespace client {

struct Viewmodel {
    using NodeHandle = quarn::PoolHandle<quarn::Node>;
    using WeaponType = game::weapon::WeaponType;

    NodeHandle weapon_pivot;
    NodeHandle weapon_model;
    NodeHandle muzzle_marker;
    std::optional<WeaponType> current_weapon;
    // Kick of the last shot, 1 right after it, falling to 0.
    float recoil_progress = 0.0f;
    // Draw progress: 0 just after a switch, 1 when done.
    float switch_progress = 1.0f;
    glm::vec3 recoil_offset{0.0f};
    // A lagging copy of the camera angles; the difference is the sway.
    float sway_last_yaw = 0.0f;
    float sway_last_pitch = 0.0f;
    bool sway_initialized = false;
    // The walk-bob phase, radians; footsteps fall on its zero crossings.
    float bob_phase = 0.0f;
    float bob_intensity = 0.0f;
    float bob_speed_filtered = 0.0f;
    float strafe_lag_filtered = 0.0f;
    float idle_time = 0.0f;
    float land_impulse = 0.0f;
    float land_impulse_target = 0.0f;
    bool inspect_active = false;
    float inspect_time = 0.0f;
    float wall_pullback_z = 0.0f;
    // Nobody sees the window: the wall ray only moves the picture, so it
    // waits, and the first pose seen again takes the wall's pull-back at once.
    bool unseen = false;
    bool wall_ray_waited = false;
    // Kinds whose shared surface data were prepared; never undone.
    std::set<WeaponType> processed_weapons;
    // The off hand's model, on the left.
    bool mirrored = false;
    bool slash_active = false;
    float slash_time = 0.0f;
    // Start at values no real sun has, so the first push always lands.
    glm::vec3 cached_sun_dir{0.0f, 1.0f, 0.0f};
    glm::vec3 cached_sun_color{3.0f, 0.0f, 3.0f};

    // A pivot "WeaponPivot" under `camera`.
    static Viewmodel create(quarn::Scene& scene, NodeHandle camera);
    // As `create`, left-handed, the pivot named "OffhandWeaponPivot".
    static Viewmodel create_mirrored(quarn::Scene& scene, NodeHandle camera);

    // Loads and attaches the model of `weapon`; nothing when it is loaded already.
    void switch_weapon(quarn::Scene& scene, WeaponType weapon, quarn::ResourceHub& resources);
    void show(quarn::Graph& graph) const;
    void hide(quarn::Graph& graph) const;

    // "Deferred" or "Forward" for the first mesh under `node`, depth first.
    static std::optional<std::string_view> current_mesh_render_path_name(NodeHandle node, const quarn::Graph& graph);

    // Once per frame: poses the model root and the pivot. `pitch` is positive
    // looking down; `tilt` and `lift` in radians, the offsets in metres.
    void update_weapon_position_and_recoil(quarn::Scene& scene, float dt, glm::vec3 velocity, bool grounded,
                                           float yaw, float pitch, bool reloading, float reload_timer,
                                           float reload_time, float switch_cooldown, float switch_time, bool landed,
                                           float fall_speed, float tilt, float lift, float right, float up,
                                           float forward);
};

}  // namespace client
