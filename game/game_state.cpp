/*
 * Keeps the players of a match and the spawn points read from a map file. Loading parses the node
 * list, works out a world matrix for each node, and sorts the nodes with spawn names into red and
 * blue points; a malformed file or a team without spawns is fatal. The player methods then work on
 * one container keyed by id, and damage goes through the same lookup as the getters. A spawn's yaw
 * is measured from +z towards +x, and adding a player turns it back into a rotation by the same
 * convention.
 */
#include "game/game_state.hpp"

#include <fmt/core.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>

#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "game/float_text.hpp"
#include "game/glb_json.hpp"
#include "game/health.hpp"

namespace game::game_state {
namespace {

constexpr std::string_view LOG_TARGET = "game::game_state";
constexpr float SPAWN_MIN_Y = -50.0f;
constexpr float SPAWN_MAX_Y = 200.0f;
constexpr std::uint8_t NO_OFFHAND_WEAPON = 255;
constexpr std::uint32_t NEW_PLAYER_MONEY = 800;

// A malformed node list; reported as a parse failure of the file.
struct GlbError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Children are indices into the same node list. A node without a name can't be a spawn, but its
// transform still carries down to its children.
struct MapNode {
    std::optional<std::string> name;
    std::vector<std::size_t> children;
    glm::mat4 local{1.0f};
};

// Only a missing key yields the fallback. A key that is present with the wrong length or a
// non-number throws, so a damaged transform isn't replaced by a default.
template <std::size_t N>
std::array<float, N> floats(const nlohmann::json& node, const char* key, std::array<float, N> fallback) {
    auto it = node.find(key);
    if (it == node.end()) return fallback;
    if (!it->is_array() || it->size() != N) {
        throw GlbError(fmt::format("node {} is not an array of {} numbers", key, N));
    }
    std::array<float, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        if (!(*it)[i].is_number()) throw GlbError(fmt::format("node {} holds a value that is not a number", key));
        out[i] = (*it)[i].get<float>();
    }
    return out;
}

glm::mat4 local_matrix(const nlohmann::json& node) {
    // A stored matrix takes precedence, and any separate translation, rotation or scale on the
    // node is then ignored.
    if (node.contains("matrix")) {
        auto m = floats<16>(node, "matrix", {});
        return glm::make_mat4(m.data());  // column-major, as stored
    }
    auto t = floats<3>(node, "translation", {0.0f, 0.0f, 0.0f});
    auto r = floats<4>(node, "rotation", {0.0f, 0.0f, 0.0f, 1.0f});
    auto s = floats<3>(node, "scale", {1.0f, 1.0f, 1.0f});
    glm::mat4 translation = glm::translate(glm::mat4(1.0f), glm::vec3(t[0], t[1], t[2]));
    // glTF stores a quaternion as x, y, z, w, but this glm constructor takes w first, hence r[3]
    // in front.
    glm::mat4 rotation = glm::mat4_cast(glm::quat(r[3], r[0], r[1], r[2]));
    glm::mat4 scale = glm::scale(glm::mat4(1.0f), glm::vec3(s[0], s[1], s[2]));
    // Applied right to left: scale, then rotation, then translation. Another order would let the
    // scale or rotation move the node's origin.
    return translation * rotation * scale;
}

std::vector<MapNode> parse_nodes(const nlohmann::json& doc) {
    std::vector<MapNode> out;
    if (!doc.is_object()) throw GlbError("the document is not a JSON object");
    auto it = doc.find("nodes");
    // A document without nodes is not a parse error; the empty list passes through to the spawn
    // checks in new_with_map.
    if (it == doc.end()) return out;
    if (!it->is_array()) throw GlbError("nodes is not an array");
    out.reserve(it->size());
    for (const auto& node : *it) {
        if (!node.is_object()) throw GlbError("a node is not an object");
        MapNode n;
        // A name that isn't a string makes get throw a json exception rather than a GlbError,
        // which is why new_with_map catches both.
        if (auto name = node.find("name"); name != node.end()) n.name = name->get<std::string>();
        if (auto children = node.find("children"); children != node.end()) {
            if (!children->is_array()) throw GlbError("node children is not an array");
            for (const auto& c : *children) {
                // The parser stores only non-negative whole numbers as unsigned, so -1 and 1.0 are
                // both refused.
                if (!c.is_number_unsigned()) throw GlbError("a child index is not a non-negative integer");
                n.children.push_back(c.get<std::size_t>());
            }
        }
        n.local = local_matrix(node);
        out.push_back(std::move(n));
    }
    return out;
}

std::string show_vec(const glm::vec3& v) {
    return fmt::format("[{}, {}, {}]", debug_f32(v.x), debug_f32(v.y), debug_f32(v.z));
}

// World matrices of every node, parent × child from the root down. Stops on
// a child index that names no node and on a cycle in the hierarchy.
std::vector<glm::mat4> world_matrices(const std::vector<MapNode>& nodes, std::string_view path) {
    constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    const std::size_t n = nodes.size();
    std::vector<std::size_t> parent(n, NONE);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t c : nodes[i].children) {
            if (c >= n) {
                quarn::fatal_contentf("Map {}: node {} lists child {}, but the file has only {} nodes", path, i, c, n);
            }
            // The file lists children, but the climb below needs parents. If two nodes list the
            // same child, the later one in the file becomes its parent.
            parent[c] = i;
        }
    }
    // OnPath marks nodes of the climb in progress and Done those whose world matrix is final. Each
    // climb ends with its nodes Done, so meeting OnPath again means the climb has run into itself.
    enum class Mark : std::uint8_t { Todo, OnPath, Done };
    std::vector<Mark> mark(n, Mark::Todo);
    std::vector<glm::mat4> world(n, glm::mat4(1.0f));
    std::vector<std::size_t> chain;
    for (std::size_t i = 0; i < n; ++i) {
        chain.clear();
        std::size_t k = i;
        // Climbs until it passes a root or meets a marked node. If node 0 is a child of 2 and 2 a
        // child of 1, the first chain is 0, 2, 1, and the later starts at 1 and 2 find nothing
        // left to do. Using a list instead of recursion keeps deep hierarchies off the call stack.
        while (k != NONE && mark[k] == Mark::Todo) {
            mark[k] = Mark::OnPath;
            chain.push_back(k);
            k = parent[k];
        }
        if (k != NONE && mark[k] == Mark::OnPath) {
            quarn::fatal_contentf("Map {}: the node hierarchy has a cycle through node {}", path, k);
        }
        // chain runs from i up to the first node whose world is known.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            // Walking the chain backwards handles the topmost node first, so world[p] is already
            // final when a child multiplies by it.
            std::size_t p = parent[*it];
            world[*it] = p == NONE ? nodes[*it].local : world[p] * nodes[*it].local;
            mark[*it] = Mark::Done;
        }
    }
    return world;
}

float yaw_of(const glm::mat4& world) {
    // The columns are normalised to strip scale, since quat_cast expects a pure rotation. An axis
    // scaled to zero has no direction and gives NaN, which the caller's check on yaw reports.
    glm::mat3 axes(glm::normalize(glm::vec3(world[0])), glm::normalize(glm::vec3(world[1])),
                   glm::normalize(glm::vec3(world[2])));
    glm::vec3 f = glm::quat_cast(axes) * glm::vec3(0.0f, 0.0f, 1.0f);
    // x comes first so that the angle starts at +z: a node facing +z has yaw 0, and one facing +x
    // has pi/2.
    return std::atan2(f.x, f.z);
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

GameState GameState::new_with_map(std::string_view path) {
    auto doc = glb_json::read_glb_json(path);
    if (!doc) {
        if (doc.error().kind == glb_json::GlbJsonError::Kind::Open)
            quarn::fatal_contentf("Failed to open map file {}: {}", path, doc.error().message);
        quarn::fatal_contentf("Failed to parse GLB {}: {}", path, doc.error().message);
    }
    std::vector<MapNode> nodes;
    try {
        nodes = parse_nodes(*doc);
    } catch (const GlbError& e) {
        quarn::fatal_contentf("Failed to parse GLB {}: {}", path, e.what());
    } catch (const nlohmann::json::exception& e) {
        quarn::fatal_contentf("Failed to parse GLB {}: {}", path, e.what());
    }

    const std::vector<glm::mat4> world = world_matrices(nodes, path);
    GameState state;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (!nodes[i].name) continue;
        const std::string& name = *nodes[i].name;
        const std::string n = lower(name);
        if (n.find("spawn") == std::string::npos) continue;

        // The fourth column of a world matrix is the node's origin, with the transforms of all its
        // parents applied.
        const WorldPos position = WorldPos(glm::vec3(world[i][3]));
        const float yaw = yaw_of(world[i]);
        // Must come before the range test: comparisons with NaN are false, so a NaN height would
        // pass that test.
        if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z)) {
            quarn::fatal_contentf("Spawn '{}' has non-finite position {}", name, show_vec(position));
        }
        // The lower limit is allowed and the upper one is not: -50 passes, 200 stops the load.
        if (position.y < SPAWN_MIN_Y || position.y >= SPAWN_MAX_Y) {
            quarn::fatal_contentf("Spawn '{}' Y out of range: {} (expected feet on a floor, roughly [-50, 200])", name,
                                  debug_f32(position.y));
        }
        if (!std::isfinite(yaw)) quarn::fatal_contentf("Spawn '{}' has non-finite yaw {}", name, debug_f32(yaw));

        // Red is tested first, so a name holding both words counts as red. A spawn node naming
        // neither colour is dropped, but only after passing the checks above.
        if (n.find("red") != std::string::npos) {
            state.red_spawns.push_back({position, yaw});
            quarn::log::info(LOG_TARGET, "Loaded red spawn '{}' at {} yaw={:.2f}", name, show_vec(position), yaw);
        } else if (n.find("blue") != std::string::npos) {
            state.blue_spawns.push_back({position, yaw});
            quarn::log::info(LOG_TARGET, "Loaded blue spawn '{}' at {} yaw={:.2f}", name, show_vec(position), yaw);
        }
    }
    quarn::log::info(LOG_TARGET, "Loaded {} red spawns, {} blue spawns from {}", state.red_spawns.size(),
                     state.blue_spawns.size(), path);
    if (state.red_spawns.empty() && state.red_fallback_spawns.empty()) {
        quarn::fatal_contentf("Map {} has no red spawns - add nodes with 'spawn' and 'red' in name", path);
    }
    if (state.blue_spawns.empty() && state.blue_fallback_spawns.empty()) {
        quarn::fatal_contentf("Map {} has no blue spawns - add nodes with 'spawn' and 'blue' in name", path);
    }
    return state;
}

void GameState::add_player(PlayerId id, std::string name, Team team, const SpawnPoint& spawn) {
    NetworkPlayer p;
    p.id = id;
    p.name = std::move(name);
    p.team = team;
    p.position = spawn.position;
    // A turn about the y axis in w, x, y, z order, built from half the angle. Yaw pi/2 gives about
    // (0.707, 0, 0.707, 0), which turns +z onto +x and so agrees with yaw_of.
    p.rotation = glm::quat(std::cos(spawn.yaw / 2.0f), 0.0f, std::sin(spawn.yaw / 2.0f), 0.0f);
    p.health = Hp::NEW_PLAYER;
    p.money = NEW_PLAYER_MONEY;
    p.is_alive = true;
    p.is_grounded = true;
    p.offhand_weapon = NO_OFFHAND_WEAPON;
    // Adding an id that is already present replaces the whole entry, so no score or state of the
    // earlier one survives.
    players.insert_or_assign(id, std::move(p));
}

// Gives null for an unknown id. The pointer refers to the entry inside players, so it must not be
// used after that player is removed.
const NetworkPlayer* GameState::get_player(PlayerId id) const {
    auto it = players.find(id);
    return it == players.end() ? nullptr : &it->second;
}

NetworkPlayer* GameState::get_player(PlayerId id) {
    auto it = players.find(id);
    return it == players.end() ? nullptr : &it->second;
}

// Empty means nothing happened because the victim is unknown or already dead, false means they
// survived, and true means this hit killed them. Since the dead are turned away first, a death is
// counted only once.
std::optional<bool> GameState::damage_player(PlayerId victim, PlayerId attacker, float amount) {
    NetworkPlayer* v = get_player(victim);
    if (!v || !v->is_alive) return std::nullopt;
    const Hp left = Hp(v->health).apply(Damage(amount));
    v->health = left.get();
    if (!left.is_dead()) return false;
    v->is_alive = false;
    // Eight-bit counters stop at their limit instead of wrapping.
    if (v->deaths < UINT8_MAX) ++v->deaths;
    v->died_this_round = true;
    // Falls, kill zones and disconnects name the victim as its own attacker;
    // dying that way is no kill.
    if (attacker == victim) return true;
    // Neither the attacker's team nor whether they are still alive is looked at. If the attacker
    // is no longer among the players, the death stands and no kill is credited.
    if (NetworkPlayer* a = get_player(attacker); a && a->kills < UINT8_MAX) ++a->kills;
    return true;
}

void GameState::remove_player(PlayerId id) { players.erase(id); }

// Returns copies, so changes to the result don't reach the stored players.
std::vector<NetworkPlayer> GameState::get_all_players() const {
    std::vector<NetworkPlayer> out;
    out.reserve(players.size());
    for (const auto& [id, p] : players) out.push_back(p);
    return out;
}

Team GameState::get_player_team(PlayerId id) const {
    const NetworkPlayer* p = get_player(id);
    // An unknown id counts as a spectator, so callers can't tell it apart from a player who really
    // is one.
    return p ? p->team : Team::Spectator;
}

}  // namespace game::game_state
