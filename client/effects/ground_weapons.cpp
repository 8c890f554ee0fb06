/*
 * Reconciles the models of weapons on the ground with the latest snapshot, using the record id as
 * the key. update_ground_guns makes one pass over the records, updating entries it already has and
 * building models for new ids, then a second pass that drops entries whose id was not listed.
 * Firearms come from model files through spawn_firearm, while kinds without a third-person row use
 * the grenade placeholder mesh. The state lives in `game.ground_guns`, and hits are queued in
 * `game.pending_ground_gun_impacts`.
 */
#include "client/effects/ground_weapons.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <unordered_set>

#include <glm/geometric.hpp>

#include "client/core/game_struct.hpp"
#include "client/effects/node_writes.hpp"
#include "client/presentation/game_grenade.hpp"
#include "client/test_input/test_events.hpp"
#include "engine/resource/model.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "game/character/weapon_models.hpp"
#include "game/scene_util.hpp"

namespace client::ground_guns {
namespace {

using game::weapon::WeaponType;
using NodeHandle = quarn::PoolHandle<quarn::Node>;

constexpr const char* TARGET = "client::ground_guns";
// Wire ids 0 to 11 are accepted and 12 is the first one refused. The check comes before the cast
// to WeaponType, so later code sees only ids in that range.
constexpr std::uint8_t KIND_COUNT = 12;
constexpr auto WARN_INTERVAL = std::chrono::seconds(1);

bool is_grenade(WeaponType kind) {
    return kind == WeaponType::Flashbang || kind == WeaponType::Smoke || kind == WeaponType::Molotov ||
           kind == WeaponType::HE;
}

// Remote data never stops the client: a bad record is dropped, and said so
// at most once a second so that a stream of them cannot flood the log.
void warn_skipped(game_struct::Game& game, std::string_view what, unsigned tag) {
    // Both skip reasons share this one time stamp, so a bomb warning also silences an unknown kind
    // for the next second. A suppressed call leaves the stamp alone, which lets a steady stream
    // still log once per interval.
    const quarn::Instant now = game.services.clock->now();
    if (game.dropped_weapon_warned_at && now - *game.dropped_weapon_warned_at < WARN_INTERVAL) return;
    game.dropped_weapon_warned_at = now;
    quarn::log::warn(TARGET, "snapshot dropped-weapon record skipped: {} (wire id {})", what, tag);
}

NodeHandle spawn_firearm(quarn::Scene& scene, quarn::ResourceHub& hub, WeaponType kind,
                         const game::character::ThirdPersonModel& row, glm::vec3 position, const glm::quat& rotation) {
    const std::string path(row.path);
    const quarn::ModelResource model = hub.request<quarn::Model>(path);
    // Read at the first drop of the kind, mid-match: a file that does not
    // load costs the gun its look, not the match.
    if (model.wait() != quarn::LoadStateKind::Ok) {
        const auto error = model.load_error();
        quarn::log::error(TARGET, "ground-gun model failed to load: {} from {} — {}; the gun is not shown",
                          game::weapon::debug_name(kind), path, error ? error->debug_text() : std::string("not loaded"));
        // The caller stores this none handle in its entry like any other. The id then counts as
        // known, so later snapshots do not request the model again while the gun stays listed.
        return {};
    }
    const NodeHandle root = quarn::instantiate_or_stop(model, scene);
    quarn::Graph& graph = scene.graph;
    game::scene_util::recalculate_normals_in_subtree(graph, root);
    game::scene_util::convert_gltf_materials_to_standard_in_subtree(graph, root);
    auto& transform = graph[root].base_mut().local_transform_mut();
    transform.set_scale(glm::vec3(row.scale));
    transform.set_position(position);
    transform.set_rotation(rotation);
    return root;
}

}  // namespace

glm::quat shown_rotation(WeaponType kind, const glm::quat& record) {
    const float length = glm::length(record);
    // A zero or NaN length fails the first comparison and an infinite one the second, so a bad
    // record gives the identity instead of spreading NaN into the transform.
    const glm::quat q = length > 1e-6f && std::isfinite(length) ? record / length : glm::quat(1, 0, 0, 0);
    // The right-hand factor acts first, in the model's own axes, and the record's rotation then
    // turns the result.
    return is_grenade(kind) ? q : q * FIREARM_TURN;
}

void update_ground_guns(game_struct::Game& game, quarn::Scene& scene, quarn::ResourceHub& hub) {
    quarn::Graph& graph = scene.graph;
    std::unordered_set<std::uint32_t> listed;
    listed.reserve(game.latest_dropped_weapons.size());
    for (const auto& record : game.latest_dropped_weapons) {
        if (record.weapon_type >= KIND_COUNT) {
            warn_skipped(game, "unknown kind", record.weapon_type);
            continue;
        }
        const auto kind = WeaponType(record.weapon_type);
        if (kind == WeaponType::Bomb) {
            warn_skipped(game, "the bomb is no ground weapon", record.weapon_type);
            continue;
        }
        // Skipped records never get here, so a shown gun whose record turns bad is removed below
        // as if it had left the list.
        listed.insert(record.id);
        const glm::vec3 position = record.position;
        const glm::quat rotation = shown_rotation(kind, record.rotation);

        // An id repeated within one snapshot finds the entry its first record pushed, so it
        // updates that gun and makes no second model.
        const auto found =
            std::find_if(game.ground_guns.begin(), game.ground_guns.end(), [&](const GroundGun& g) { return g.id == record.id; });
        if (found != game.ground_guns.end()) {
            found->ammo = record.ammo;
            found->reserve = record.reserve;
            found->position = position;
            // Only a difference counts: going from 2 to 5 between snapshots queues one sound, not
            // three. A new gun starts with its current count, so earlier hits stay silent.
            if (record.impact_count != found->last_seen_impact_count) {
                game.pending_ground_gun_impacts.push_back(position);
                found->last_seen_impact_count = record.impact_count;
            }
            effects::write_position(graph, found->handle, position);
            effects::write_rotation(graph, found->handle, rotation);
            continue;
        }

        NodeHandle handle;
        if (const auto row = game::character::third_person_model(kind)) {
            handle = spawn_firearm(scene, hub, kind, *row, position, rotation);
        } else {
            // This call stops the program for a kind that is no grenade, so every other accepted
            // kind needs a third-person row.
            handle = game_grenade::create_grenade_visual_mesh(graph, std::uint8_t(kind), position);
            effects::write_rotation(graph, handle, rotation);
        }
        game.ground_guns.push_back(
            GroundGun{record.id, kind, handle, record.ammo, record.reserve, position, record.impact_count});
        if (game.test_player)
            record_event(*game.test_player, test_event::GroundGunAppeared{std::string(game::weapon::debug_name(kind))});
    }

    std::vector<WeaponType> gone;
    // The predicate also removes the node, and it saves the kind because the entry is gone once
    // the events are recorded. An empty snapshot clears everything.
    std::erase_if(game.ground_guns, [&](const GroundGun& g) {
        if (listed.contains(g.id)) return false;
        if (g.handle.is_some()) effects::remove_if_live(graph, g.handle);
        gone.push_back(g.weapon_type);
        return true;
    });
    if (game.test_player)
        for (const WeaponType kind : gone)
            record_event(*game.test_player, test_event::GroundGunGone{std::string(game::weapon::debug_name(kind))});
}

}  // namespace client::ground_guns
