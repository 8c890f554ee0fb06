// Encode + frame and unframe + decode of a snapshot-sized message: ten players
// with the fields a per-tick world update carries, plus grenades in flight.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "game/player_id.hpp"
#include "game/protocol/network_socket.hpp"
#include "game/team.hpp"

namespace {

using namespace game;

// Measures the two directions of the wire format on one fixed message from make_snapshot. Each
// type lists its fields once in walk, and both encoding and decoding go through that list, so the
// order of calls there is the order on the wire. A BenchMessage wraps a BenchSnapshot, which holds
// the players and grenades. One benchmark serializes the message in each iteration; the other
// serializes it once and then takes the same bytes apart repeatedly. Changing a field, its type or
// its value can shift the byte counters as well as the times.
struct BenchPlayer {
    PlayerId id;
    std::string name;
    Team team = Team::Red;
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 velocity{0.0f};
    std::int8_t intent_x = 0, intent_z = 0;
    float health = 100.0f;
    bool alive = true, crouching = false, grounded = true;
    std::uint8_t weapon = 0;
    std::uint16_t ammo = 30, reserve = 90;
    std::uint8_t offhand = 0;
    bool offhand_drawn = false;
    std::uint16_t offhand_ammo = 0, offhand_reserve = 0;
    std::uint8_t kills = 0, deaths = 0, assists = 0, flash_assists = 0;
    std::uint32_t team_flashes = 0, enemies_flashed = 0;
    float score = 0.0f;
    std::uint64_t acked_tick = 0;
    std::uint16_t ping_ms = 0;
    std::optional<PlayerId> last_killer;
    std::uint64_t reload_end = 0, throw_end = 0, knife_end = 0, hit_react_end = 0;
    float flash_peak = 0.0f, flash_left = 0.0f, tinnitus = 0.0f;

    template <class W>
    void walk(W& w) {
        w(id);
        w(name);
        w(team);
        w.vec3_pos(position);
        w.quat_smallest3(rotation);
        w.vec3_vel(velocity);
        w(intent_x);
        w(intent_z);
        w(health);
        w(alive);
        w(crouching);
        w(grounded);
        w(weapon);
        w(ammo);
        w(reserve);
        w(offhand);
        w(offhand_drawn);
        w(offhand_ammo);
        w(offhand_reserve);
        w(kills);
        w(deaths);
        w(assists);
        w(flash_assists);
        w(team_flashes);
        w(enemies_flashed);
        w.score(score);
        w(acked_tick);
        w(ping_ms);
        w(last_killer);
        w(reload_end);
        w(throw_end);
        w(knife_end);
        w(hit_react_end);
        w(flash_peak);
        w(flash_left);
        w(tinnitus);
    }
};

struct BenchGrenade {
    std::uint32_t id = 0;
    std::uint8_t type = 7;
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 velocity{0.0f};
    std::uint8_t impacts = 0;
    template <class W>
    void walk(W& w) {
        w(id);
        w(type);
        w.vec3_pos(position);
        w.quat_smallest3(rotation);
        w.vec3_vel(velocity);
        w(impacts);
    }
};

// Both lists vary in length, so a decoder learns their sizes from the data; make_snapshot gives
// ten players and two grenades.
struct BenchSnapshot {
    std::uint64_t tick = 0;
    std::vector<BenchPlayer> players;
    std::vector<BenchGrenade> grenades;
    template <class W>
    void walk(W& w) {
        w(tick);
        w(players);
        w(grenades);
    }
};

struct BenchMessage {
    // The empty alternative comes first, so a default-made message holds no snapshot until one is
    // decoded into it.
    std::variant<std::monostate, BenchSnapshot> v;
    template <class W>
    void walk(W& w) {
        w(v);
    }
};

// Uses no random values, so each run measures the same message. Fields not set here, such as the
// timers and flash values, go out with their defaults.
BenchMessage make_snapshot() {
    BenchSnapshot s;
    s.tick = 123456;
    for (std::uint32_t i = 0; i < 10; ++i) {
        BenchPlayer p;
        p.id = PlayerId{i + 1};
        p.name = "player_" + std::to_string(i + 1);
        p.team = i % 2 ? Team::Blue : Team::Red;
        p.position = {10.0f + 3.17f * float(i), 0.5f, -20.0f + 1.93f * float(i)};
        // Close to unit length, as a rotation should be: 0.92² + 0.39² is about 0.9985. Players 0,
        // 3, 6 and 9 turn the other way.
        p.rotation = glm::quat(0.92f, 0.0f, 0.39f * (i % 3 ? 1.0f : -1.0f), 0.0f);
        p.velocity = {2.5f * float(i % 4), 0.0f, -1.25f * float(i % 3)};
        // The cast comes before the subtraction to keep it signed: i = 0, 1, 2 give -1, 0, 1.
        p.intent_x = std::int8_t(i % 3) - 1;
        p.intent_z = 1;
        p.health = 100.0f - 7.0f * float(i);
        p.weapon = std::uint8_t(i % 5);
        p.kills = std::uint8_t(i);
        p.score = 1.5f * float(i);
        // Trails the snapshot's tick by 56 ticks for the first player down to 47 for the last.
        p.acked_tick = 123400 + i;
        p.ping_ms = std::uint16_t(20 + i);
        // Set for i = 0, 4 and 8, naming players 2, 6 and 10, so the message has both filled and
        // empty optionals.
        if (i % 4 == 0) p.last_killer = PlayerId{i + 2};
        s.players.push_back(p);
    }
    for (std::uint32_t i = 0; i < 2; ++i) {
        BenchGrenade g;
        g.id = i;
        g.position = {1.0f, 2.0f + float(i), 3.0f};
        g.velocity = {5.0f, 3.0f, -1.0f};
        s.grenades.push_back(g);
    }
    return BenchMessage{s};
}

void BM_EncodeAndFrame(benchmark::State& state) {
    // Built before the loop, so the time covers serializing alone.
    const BenchMessage msg = make_snapshot();
    std::size_t wire = 0;
    for (auto _ : state) {
        auto framed = game::protocol::NetworkSocket::serialize_message(msg);
        wire = framed->size();
        benchmark::DoNotOptimize(framed);
    }
    state.SetItemsProcessed(state.iterations());
    // The size before framing, computed after the loop so that it costs no measured time; set
    // against wire_bytes it shows what framing adds or saves.
    state.counters["encoded_bytes"] = double(game::protocol::wire::encoded_size(msg));
    state.counters["wire_bytes"] = double(wire);
}
BENCHMARK(BM_EncodeAndFrame);

void BM_UnframeAndDecode(benchmark::State& state) {
    // Framed once outside the loop; each iteration unframes these same bytes into a fresh buffer
    // and decodes a fresh message from it.
    const auto framed = *game::protocol::NetworkSocket::serialize_message(make_snapshot());
    for (auto _ : state) {
        auto plain = game::protocol::NetworkSocket::decompress_wire_bytes(framed);
        auto msg = game::protocol::wire::decode<BenchMessage>(*plain);
        benchmark::DoNotOptimize(msg);
    }
    // One item is one message, so the reported rate is messages per second.
    state.SetItemsProcessed(state.iterations());
    state.counters["wire_bytes"] = double(framed.size());
}
BENCHMARK(BM_UnframeAndDecode);

}  // namespace
