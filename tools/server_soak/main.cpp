// server_soak: whole matches on an in-process server run on a fake clock at
// full speed, played by scripted clients over loopback (optionally through
// the network conditioner): buying, moving, firing at enemies seen in
// snapshots, throwing, dropping and picking up, planting, one rejoin per
// half, the map vote, a map reload and a second match. It checks that
// nothing is lost (every reliable envelope reaches every client it was
// meant for; each client's money and inventory equal the server's at round
// ends) and that nothing leaks (at each round start: scene nodes back to
// the map and the rigs, no ordnance, per-player tables only for those
// connected, no envelope resent past its schedule; resident memory after the
// second match within 5 % of the first). It prints tick times and bytes.
#include <CLI/CLI.hpp>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/clock.hpp"
#include "engine/scene/graph/graph.hpp"
#include "foundation/log/log.hpp"
#include "game/protocol/build_id.hpp"
#include "game/protocol/network_socket.hpp"
#include "game/protocol/wire.hpp"
#include "server/lib.hpp"
#include "server/main_loop.hpp"
#include "tools/server_soak/bot_hands.hpp"

namespace server_soak {

namespace msg = game::protocol::messages;
namespace fs = std::filesystem;
using game::PlayerId;
using game::Team;
using game::protocol::NetworkSocket;
using game::protocol::SocketAddr;
using game::protocol::messages::ClientMessage;
using game::protocol::messages::RoundState;
using game::protocol::messages::ServerMessage;
using game::weapon::WeaponInventory;
using game::weapon::WeaponSlot;
using game::weapon::WeaponType;

constexpr std::chrono::nanoseconds TICK{5'208'333};
// A reliable envelope is sent once and resent seven times, 20 ticks apart.
constexpr std::uint64_t RESEND_SPAN_TICKS = 8 * 20 + 2;
constexpr std::size_t FRAME_WINDOW = 8;
// Snapshots remembered for telling how far an inventory update had seen
// this client's inputs: well past a round trip on a conditioned network.
constexpr std::size_t APPLIED_HISTORY = 512;
// A client announces itself again every 250 ms until it has an id.
constexpr std::uint64_t CONNECT_RESEND_TICKS = 48;
// Only a stall of the statistics store ends the wait for it.
constexpr std::chrono::milliseconds STORE_BOUND{60'000};

class SoakClock final : public quarn::Clock {
public:
    quarn::Instant now() override { return time; }
    void sleep_for(std::chrono::nanoseconds d) override { time += d; }
    quarn::Instant time{std::chrono::seconds(1000)};
};

struct Traffic {
    std::uint64_t to_clients_bytes = 0;
    std::uint64_t to_clients_datagrams = 0;
    std::uint64_t to_server_bytes = 0;
    std::uint64_t to_server_datagrams = 0;
};

// One failed check, kept for the summary.
struct Findings {
    std::map<std::string, std::uint64_t> counts;
    std::map<std::string, std::string> first;
    void add(const std::string& kind, std::string detail) {
        if (counts[kind]++ == 0) first[kind] = std::move(detail);
    }
};

std::vector<std::uint8_t> wire_of(const WeaponInventory& inv) {
    auto bytes = game::protocol::wire::encode(inv);
    return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

std::string describe(const WeaponInventory& inv) {
    std::string out;
    // Timers and flags only where they are not idle, so that a difference in
    // them shows without drowning the counts.
    auto one = [&](const char* place, const game::weapon::Weapon& w) {
        out += fmt::format("{}={}:{}/{}", place, game::weapon::debug_name(w.type()), w.ammo, w.reserve);
        if (w.fire_cooldown != 0.0f) out += fmt::format(" fire {:.5f}", w.fire_cooldown);
        if (w.is_reloading || w.reload_timer != 0.0f) out += fmt::format(" reload {} {:.5f}", w.is_reloading, w.reload_timer);
        if (w.switch_cooldown != 0.0f) out += fmt::format(" switch {:.5f}", w.switch_cooldown);
        if (!w.chamber_loaded) out += " unchambered";
        if (w.shell_loaded_this_tick) out += " shell";
        out += ' ';
    };
    out += fmt::format("slot={} ", game::weapon::debug_name(inv.current_slot));
    if (inv.previous_slot) out += fmt::format("previous={} ", game::weapon::debug_name(*inv.previous_slot));
    if (inv.offhand_held) out += "offhand-held ";
    one("knife", inv.knife);
    if (inv.pistol) one("pistol", *inv.pistol);
    if (inv.primary) one("primary", *inv.primary);
    if (inv.offhand) one("offhand", *inv.offhand);
    for (const auto& w : inv.utility) one("util", w);
    return out;
}

// Freed heap goes back to the system first, so that what stays resident is
// what the server still holds, not what the allocator keeps for reuse.
std::uint64_t resident_bytes() {
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

class Bot {
public:
    Bot(int index, SocketAddr server, Team team, std::uint64_t seed)
        : index(index), preferred(team), server_(server), rng_(seed * 7919 + static_cast<std::uint64_t>(index)) {
        client_id = fmt::format("{:032x}", 0xB07000ull + static_cast<std::uint64_t>(index));
        reconnect();
    }

    // A new socket and a new Connect with the same identity.
    void reconnect() {
        socket_ = std::make_unique<NetworkSocket>(NetworkSocket::bind("127.0.0.1:0").value());
        addr = socket_->local_addr().value();
        id.reset();
        signed_on = false;
        send_connect();
    }
    void leave() {
        send(ClientMessage::Disconnect{});
        id.reset();
        signed_on = false;
        connecting_ = false;
    }

    void receive(Traffic& traffic) {
        for (;;) {
            auto got = socket_->recv_bytes();
            if (!got || !*got) return;
            traffic.to_clients_bytes += (*got)->bytes.size();
            traffic.to_clients_datagrams += 1;
            auto plain = NetworkSocket::decompress_wire_bytes((*got)->bytes);
            if (!plain) continue;
            auto decoded = game::protocol::wire::decode<ServerMessage>(*plain);
            if (!decoded) continue;
            ServerMessage m = std::move(decoded->value);
            if (auto* envelope = std::get_if<ServerMessage::Reliable>(&m)) {
                if (envelope->seq < forgotten_below_ || !reliable_seen.insert(envelope->seq).second) continue;
                ServerMessage inner = std::move(*envelope->inner);
                handle(std::move(inner), envelope->seq);
            } else {
                handle(std::move(m), std::nullopt);
            }
        }
    }

    // One client tick: reactions, then the input batch.
    void act(Traffic& traffic) {
        traffic_ = &traffic;
        // As a client does: the announcement again until the server answers,
        // for a conditioned network can lose it.
        if (connecting_ && !id && ++ticks_unanswered_ % CONNECT_RESEND_TICKS == 0) send_connect();
        if (!id || !signed_on) return;
        ++client_tick_;
        script();
        msg::InputFrame f;
        f.client_tick = game::Tick{client_tick_};
        f.current_weapon = static_cast<std::uint8_t>(hands.inv.current_weapon().type());
        f.yaw = yaw_;
        f.forward = phase_ == RoundState::Playing && (client_tick_ / 96) % 3 != 2;
        const auto target = aim();
        if (target) {
            f.yaw = target->yaw;
            f.pitch = target->pitch;
        }
        if (hands.tick(target && phase_ == RoundState::Playing)) {
            msg::ShotRequest s;
            s.weapon_id = f.current_weapon;
            s.origin = target->eye;
            s.direction = target->direction;
            s.shot_seed = static_cast<std::uint32_t>(rng_());
            s.rewind_to_server_tick = static_cast<double>(snapshot_tick_);
            f.fire = true;
            f.shot = s;
            ++shots;
            last_shot_tick_ = client_tick_;
            last_shot_by_weapon_[f.current_weapon] = client_tick_;
        }
        window_.push_back(f);
        if (window_.size() > FRAME_WINDOW) window_.pop_front();
        send(ClientMessage::InputBatch{{window_.begin(), window_.end()}, std::nullopt});
    }

    // Numbers below `seq` have been checked and are no longer kept; a late
    // copy of one is a duplicate.
    void forget_before(std::uint32_t seq) {
        forgotten_below_ = std::max(forgotten_below_, seq);
        reliable_seen.erase(reliable_seen.begin(), reliable_seen.lower_bound(forgotten_below_));
    }

    int index;
    Team preferred;
    std::string client_id;
    SocketAddr addr;
    std::optional<PlayerId> id;
    bool signed_on = false;
    BotHands hands;
    std::uint32_t money = 0;
    std::set<std::uint32_t> reliable_seen;
    std::uint64_t shots = 0;
    // The newest client tick a snapshot said the server had applied.
    std::uint64_t last_acked_tick = 0;
    std::string current_map;
    std::uint64_t client_tick() const { return client_tick_; }
    std::uint64_t last_shot_tick() const { return last_shot_tick_; }

private:
    struct Aim {
        float yaw, pitch;
        glm::vec3 eye, direction;
    };

    void send_connect() {
        connecting_ = true;
        ticks_unanswered_ = 0;
        send(ClientMessage::Connect{fmt::format("Bot{}", index), preferred, client_id,
                                    std::string(game::protocol::build_id()), "", false});
    }
    template <class M>
    void send(M message) {
        auto bytes = NetworkSocket::serialize_message(ClientMessage(std::move(message)));
        if (!bytes) return;
        if (traffic_) {
            traffic_->to_server_bytes += bytes->size();
            traffic_->to_server_datagrams += 1;
        }
        (void)socket_->send_bytes_to(*bytes, server_);
    }
    // Twice under one number: the server keeps the first that arrives.
    template <class M>
    void send_reliable(M message) {
        ClientMessage::Reliable envelope{reliable_seq_++, ClientMessage(std::move(message))};
        send(envelope);
        send(std::move(envelope));
    }

    // A resent envelope can arrive after a newer one: an update older than
    // the last one applied is stale.
    bool newest(std::optional<std::uint32_t> seq, std::optional<std::uint32_t>& last) {
        if (!seq) return true;
        if (last && *seq < *last) return false;
        last = seq;
        return true;
    }

    void handle(ServerMessage m, std::optional<std::uint32_t> seq) {
        std::visit(
            [&](auto& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, ServerMessage::ConnectAccepted>) {
                    id = x.player_id;
                    team_ = x.team;
                    current_map = x.map;
                    signed_on = false;
                } else if constexpr (std::is_same_v<T, ServerMessage::MapInfo>) {
                    if (id && !signed_on) send(ClientMessage::ClientReady{x.sha256});
                } else if constexpr (std::is_same_v<T, ServerMessage::BaselineSnapshot>) {
                    if (signed_on) return;
                    signed_on = true;
                    hands.inv = x.inventory;
                    money = x.money;
                    inventory_seq_.reset();
                    money_seq_.reset();
                    baseline_tick_ = x.tick.value;
                    applied_by_tick_.clear();
                    phase_ = x.match_state.round_state;
                    ready_sent_ = false;
                } else if constexpr (std::is_same_v<T, ServerMessage::InventoryUpdate>) {
                    if (id && x.player_id == *id && x.tick.value >= baseline_tick_ && newest(seq, inventory_seq_))
                        take_inventory(x);
                } else if constexpr (std::is_same_v<T, ServerMessage::MoneyUpdate>) {
                    if (id && x.player_id == *id && newest(seq, money_seq_)) money = x.money;
                } else if constexpr (std::is_same_v<T, ServerMessage::GameState>) {
                    snapshot_tick_ = x.tick.value;
                    players_ = std::move(x.players);
                    note_applied_ticks();
                    reconcile_held_ammo();
                } else if constexpr (std::is_same_v<T, ServerMessage::MatchState>) {
                    phase_ = x.round_state;
                    if (phase_ != RoundState::Warmup) ready_sent_ = false;
                } else if constexpr (std::is_same_v<T, ServerMessage::PlayerReady>) {
                    // A join in warmup clears every ready mark: say it again.
                    if (id && x.player_id == *id && !x.ready && phase_ == RoundState::Warmup) ready_sent_ = false;
                } else if constexpr (std::is_same_v<T, ServerMessage::RoundStarted>) {
                    phase_ = RoundState::BuyPhase;
                    round_ = x.round_number;
                    bought_ = false;
                    thrown_ = false;
                    dropped_ = false;
                } else if constexpr (std::is_same_v<T, ServerMessage::RoundEnded>) {
                    phase_ = RoundState::RoundEnd;
                } else if constexpr (std::is_same_v<T, ServerMessage::MatchEnded>) {
                    phase_ = RoundState::MatchEnd;
                } else if constexpr (std::is_same_v<T, ServerMessage::WeaponDropped>) {
                    if (id && x.dropped_by == *id && dropped_) pickup_ = std::pair(x.drop_id, client_tick_ + 30);
                } else if constexpr (std::is_same_v<T, ServerMessage::BombCarrierUpdate>) {
                    carrier_ = id && x.carrier == *id;
                } else if constexpr (std::is_same_v<T, ServerMessage::MapVoteStarted>) {
                    for (std::size_t i = 0; i < x.maps.size(); ++i) {
                        if (current_map.find("/" + x.maps[i] + "/") == std::string::npos)
                            send_reliable(ClientMessage::MapVote{static_cast<std::uint8_t>(i), true});
                    }
                }
            },
            static_cast<ServerMessage::Base&>(m));
    }

    void script() {
        if (phase_ == RoundState::Warmup && !ready_sent_ && (team_ == Team::Red || team_ == Team::Blue)) {
            send_reliable(ClientMessage::SetReady{true});
            ready_sent_ = true;
        }
        if (phase_ == RoundState::BuyPhase && !bought_) {
            bought_ = true;
            if (money >= 2700 + 600) send_reliable(ClientMessage::BuyWeapon{4, false});
            else if (money >= 1250 + 300) send_reliable(ClientMessage::BuyWeapon{3, false});
            send_reliable(ClientMessage::BuyWeapon{8, false});
            send_reliable(ClientMessage::BuyWeapon{10, false});
            // Every third bot changes its mind about the smoke.
            if (index % 3 == static_cast<int>(round_ % 3)) send_reliable(ClientMessage::RefundWeapon{8});
        }
        if (phase_ != RoundState::Playing) return;
        if (!thrown_ && rng_() % 400 == 0 && hands.inv.count_of_type(WeaponType::HE) > 0) {
            thrown_ = true;
            send_reliable(ClientMessage::ThrowGrenade{static_cast<std::uint8_t>(WeaponType::HE), 0.8f,
                                                      static_cast<std::uint32_t>(client_tick_), 0});
        }
        if (!dropped_ && index == static_cast<int>(round_ % 10) && hands.inv.primary && rng_() % 200 == 0 &&
            hands.inv.current_slot == WeaponSlot::Primary) {
            dropped_ = true;
            send_reliable(ClientMessage::DropWeapon{0});
        }
        if (pickup_ && client_tick_ >= pickup_->second) {
            send_reliable(ClientMessage::PickupWeapon{pickup_->first, 0});
            pickup_.reset();
        }
        if (carrier_ && client_tick_ % 64 == 0) send_reliable(ClientMessage::StartPlant{});
        if (client_tick_ % 192 == 0) yaw_ = static_cast<float>(rng_() % 628) / 100.0f;
    }

    // Which client tick the server had applied by each snapshot's tick.
    void note_applied_ticks() {
        if (!id) return;
        for (const auto& p : players_)
            if (p.id == *id) {
                applied_by_tick_.emplace_back(snapshot_tick_, std::uint64_t{p.acked_client_tick.value});
                if (applied_by_tick_.size() > APPLIED_HISTORY) applied_by_tick_.pop_front();
                return;
            }
    }

    // An update made before the server applied this client's last shots
    // can arrive after them: like a client that replays what it predicted
    // over the update, keep its own copy of each weapon that has fired
    // since the update's view of its inputs.
    void take_inventory(const ServerMessage::InventoryUpdate& x) {
        std::uint64_t applied = 0;
        for (const auto& [tick, client] : applied_by_tick_)
            if (tick < x.tick.value) applied = client;
        hands.take_update(x.inventory, [&](WeaponType kind) {
            const auto fired = last_shot_by_weapon_.find(static_cast<std::uint8_t>(kind));
            return fired != last_shot_by_weapon_.end() && fired->second > applied;
        });
    }

    // The server may refuse a predicted shot (its round ended first, say);
    // like a real client, take its count once it has seen every shot sent.
    void reconcile_held_ammo() {
        if (!id) return;
        for (const auto& p : players_) {
            if (p.id != *id) continue;
            auto& held = hands.inv.current_weapon_mut();
            last_acked_tick = p.acked_client_tick.value;
            // Frames sent after the player died are never applied in that
            // life (a round start empties the queue), so the shots predicted
            // there never happened.
            if (!p.is_alive) {
                last_shot_tick_ = std::min(last_shot_tick_, last_acked_tick);
                for (auto& [weapon, tick] : last_shot_by_weapon_) tick = std::min(tick, last_acked_tick);
            }
            if (std::uint64_t{p.acked_client_tick.value} >= last_shot_tick_ && p.current_weapon == std::uint8_t(held.type())) {
                // Only firing the last round unchambers a weapon other than
                // the shotgun, so rounds the server still counts mean that
                // shot never happened there.
                if (p.ammo > held.ammo && held.type() != WeaponType::Shotgun) held.chamber_loaded = true;
                held.ammo = p.ammo;
                held.reserve = p.reserve;
            }
            return;
        }
    }

    // The nearest living enemy of the last snapshot within 80 m.
    std::optional<Aim> aim() const {
        const msg::NetworkPlayer* self = nullptr;
        for (const auto& p : players_)
            if (id && p.id == *id) self = &p;
        if (!self || !self->is_alive) return std::nullopt;
        const glm::vec3 eye = glm::vec3(self->position) + glm::vec3(0.0f, 1.7f, 0.0f);
        std::optional<Aim> best;
        float best_distance = 80.0f;
        for (const auto& p : players_) {
            if (!p.is_alive || p.team == self->team || p.team == Team::Spectator) continue;
            const glm::vec3 d = glm::vec3(p.position) + glm::vec3(0.0f, 1.3f, 0.0f) - eye;
            const float distance = glm::length(d);
            if (!(distance > 0.1f && distance < best_distance)) continue;
            best_distance = distance;
            const glm::vec3 u = d / distance;
            best = Aim{std::atan2(u.x, u.z), -std::asin(u.y), eye, u};
        }
        return best;
    }

    SocketAddr server_;
    std::unique_ptr<NetworkSocket> socket_;
    Traffic* traffic_ = nullptr;
    std::mt19937_64 rng_;
    Team team_ = Team::Spectator;
    RoundState phase_ = RoundState::Warmup;
    std::uint32_t round_ = 0;
    std::uint64_t client_tick_ = 0;
    std::uint64_t ticks_unanswered_ = 0;
    // Between a leave and the next connect the bot stays away.
    bool connecting_ = false;
    std::uint64_t snapshot_tick_ = 0;
    std::uint32_t reliable_seq_ = 0;
    std::deque<msg::InputFrame> window_;
    std::vector<msg::NetworkPlayer> players_;
    std::uint64_t last_shot_tick_ = 0;
    std::map<std::uint8_t, std::uint64_t> last_shot_by_weapon_;
    // (snapshot tick, client tick applied by then), newest last.
    std::deque<std::pair<std::uint64_t, std::uint64_t>> applied_by_tick_;
    float yaw_ = 0.0f;
    bool ready_sent_ = false;
    bool bought_ = false;
    bool thrown_ = false;
    bool dropped_ = false;
    bool carrier_ = false;
    std::optional<std::pair<std::uint32_t, std::uint64_t>> pickup_;
    std::optional<std::uint32_t> inventory_seq_;
    std::optional<std::uint32_t> money_seq_;
    std::uint64_t baseline_tick_ = 0;
    std::uint32_t forgotten_below_ = 0;
};

struct Options {
    int clients = 10;
    std::uint32_t mr_rounds = 12;
    float round_secs = 25.0f;
    std::uint64_t seed = 1;
    std::optional<std::string> net_sim;
    std::string workdir;
    std::uint64_t tick_limit = 2'000'000;
};

// CPU time of this thread: on a shared machine a pass's wall time also
// counts the waits for a core.
std::int64_t thread_cpu_nanos() { return quarn::thread_cpu_time().count(); }

// What took this thread off its core: waits it asked for (a lock, a
// blocking call) and the scheduler's own preemptions; and page faults.
struct Descheduling {
    long waits = 0, preempted = 0, faults = 0;
    static Descheduling now() {
        rusage u{};
        getrusage(RUSAGE_THREAD, &u);
        return {u.ru_nvcsw, u.ru_nivcsw, u.ru_minflt + u.ru_majflt};
    }
    Descheduling since(const Descheduling& before) const {
        return {waits - before.waits, preempted - before.preempted, faults - before.faults};
    }
};

// Pass times in logarithmic buckets about 1 % wide: a fixed size however
// long the run, so that keeping them does not count as growth between the
// matches.
class PassTimes {
public:
    void add(std::int64_t nanos) {
        const double v = static_cast<double>(std::max<std::int64_t>(nanos, 1));
        const auto bucket = static_cast<std::size_t>(std::log(v) * PER_E);
        ++buckets_[std::min(bucket, buckets_.size() - 1)];
        ++count_;
        max_ = std::max(max_, nanos);
    }
    std::string figures() const {
        if (count_ == 0) return "none";
        auto at = [&](double q) {
            const auto rank = static_cast<std::uint64_t>(q * double(count_ - 1));
            std::uint64_t seen = 0;
            for (std::size_t i = 0; i < buckets_.size(); ++i) {
                seen += buckets_[i];
                if (seen > rank) return std::exp((double(i) + 0.5) / PER_E) / 1000.0;
            }
            return double(max_) / 1000.0;
        };
        return fmt::format("median {:.1f} us, p99 {:.1f} us, max {:.1f} us over {} passes", at(0.5), at(0.99),
                           double(max_) / 1000.0, count_);
    }

private:
    static constexpr double PER_E = 100.0;
    // Up to e^25 ns, some 72 s.
    std::array<std::uint64_t, 2500> buckets_{};
    std::uint64_t count_ = 0;
    std::int64_t max_ = 0;
};

// The server's view of one reliable envelope: who it was for.
struct Expectation {
    std::uint64_t sent_at = 0;
    std::set<PlayerId> recipients;
};

class Soak {
public:
    explicit Soak(const Options& options) : options_(options) {}

    int run() {
        prepare_folder();
        server::ServerConfig config;
        config.map_path = "data/maps/alpha/map_baked.glb";
        config.port = 0;
        config.team_size = static_cast<std::uint64_t>(options_.clients / 2);
        config.mr_rounds = options_.mr_rounds;
        config.warmup_secs = 2.0f;
        config.buy_secs = 3.0f;
        config.round_secs = options_.round_secs;
        config.round_end_secs = 1.5f;
        config.stats_db_path = fs::current_path() / "stats.sqlite";
        config.reachability = {{}, {}, {}};
        config.net_sim_profile = options_.net_sim;
        config.net_sim_seed = options_.seed;
        server_ = server::start_server(config, server::ServerEnv{&clock_, "127.0.0.1", {}});
        store_.emplace(server_->stats.watch());
        loop_.emplace(*server_);
        server_->outbox.start_thread();
        const SocketAddr at =
            SocketAddr::parse(fmt::format("127.0.0.1:{}", server_->socket.local_addr().value().port())).value();
        for (int i = 0; i < options_.clients; ++i)
            bots_.push_back(std::make_unique<Bot>(i, at, i % 2 == 0 ? Team::Red : Team::Blue, options_.seed));

        play();
        settle();
        check_deliveries(std::numeric_limits<std::uint64_t>::max());
        return report();
    }

private:
    void prepare_folder() {
        const fs::path exe_dir = fs::read_symlink("/proc/self/exe").parent_path();
        const fs::path data = exe_dir / "data";
        const fs::path map = data / "maps/_tests/example_map/map_baked.glb";
        if (!fs::exists(map)) {
            std::fprintf(stderr, "server_soak: no example map at %s (build the game_data target)\n", map.c_str());
            std::exit(2);
        }
        fs::path work = options_.workdir.empty() ? fs::temp_directory_path() / fmt::format("server-soak-{}", ::getpid())
                                                 : fs::path(options_.workdir);
        fs::create_directories(work / "data/maps");
        for (const auto& entry : fs::directory_iterator(data)) {
            const fs::path link = work / "data" / entry.path().filename();
            if (entry.path().filename() == "maps" || fs::exists(fs::symlink_status(link))) continue;
            fs::create_directory_symlink(entry.path(), link);
        }
        for (const char* name : {"alpha", "beta"}) {
            fs::create_directories(work / "data/maps" / name);
            fs::copy_file(map, work / "data/maps" / name / "map_baked.glb", fs::copy_options::overwrite_existing);
        }
        fs::current_path(work);
        workdir_ = work;
    }

    // One fake-clock step: the bots act, the server runs a pass, the bots
    // read what came.
    void step() {
        for (auto& b : bots_) b->act(traffic_);
        // The store answers on its own thread at the speed of its disk: the
        // fake clock moves on only once it has answered all that was asked,
        // so that a slow store looks to the server like a fast one.
        if (!store_->wait_drained(STORE_BOUND))
            findings_.add("statistics store stalled", fmt::format("no answer within {} s at tick {}",
                                                                  STORE_BOUND.count() / 1000, ticks_run_));
        clock_.time += TICK;
        const auto before = std::chrono::steady_clock::now();
        const std::int64_t cpu_before = thread_cpu_nanos();
        const Descheduling off_before = Descheduling::now();
        const std::uint64_t ticks_before = ticks_run_;
        const std::string map_before = server_->map_path;
        const RoundState phase_before = server_->match.phase;
        const std::uint64_t movement_before = server_->movement_nanoseconds;
        const std::uint64_t steps_before = server_->movement_steps;
        const std::uint64_t graph_before = server_->graph_update_nanoseconds;
        const std::uint64_t shots_before = server_->shot_phase_cost.nanoseconds;
        loop_->pass();
        const std::int64_t cpu = thread_cpu_nanos() - cpu_before;
        const std::int64_t wall =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - before).count();
        const Descheduling off = Descheduling::now().since(off_before);
        passes_cpu_ += cpu;
        // The bots read only once the pass's datagrams are out.
        server_->outbox.wait_sent();
        ticks_run_ = server_->game_state.tick >= last_tick_ ? ticks_run_ + (server_->game_state.tick - last_tick_)
                                                              : ticks_run_ + server_->game_state.tick;
        last_tick_ = server_->game_state.tick;
        if (server_->map_path != map_before) {
            // Loading the next map is a pass of its own kind.
            reload_passes_.push_back({wall, cpu});
        } else if (ticks_run_ > ticks_before) {
            pass_times_[match_index_].add(wall);
            pass_cpu_times_[match_index_].add(cpu);
            if (phase_before == RoundState::RoundEnd && server_->match.phase == RoundState::BuyPhase) {
                round_start_cpu_.add(cpu);
                round_start_movement_.add(static_cast<std::int64_t>(server_->movement_nanoseconds - movement_before));
                round_start_steps_.push_back(server_->movement_steps - steps_before);
            }
            note_slow_pass(SlowPass{cpu, wall, server_->game_state.tick, phase_before, server_->match.phase,
                                    server_->movement_nanoseconds - movement_before,
                                    server_->movement_steps - steps_before,
                                    server_->graph_update_nanoseconds - graph_before,
                                    server_->shot_phase_cost.nanoseconds - shots_before, off,
                                    std::chrono::system_clock::now()});
        }
        note_new_envelopes();
        for (auto& b : bots_) b->receive(traffic_);
    }

    void play() {
        RoundState last_phase = server_->match.phase;
        std::uint32_t last_round = server_->match.round_number;
        bool compared_this_round_end = false;
        std::set<std::uint32_t> rejoined_halves;
        for (std::uint64_t n = 0; n < options_.tick_limit; ++n) {
            step();
            const auto& m = server_->match;
            const bool new_map = server_->map_path != current_map_;
            if (new_map) {
                current_map_ = server_->map_path;
                ++reloads_;
            }
            if (m.phase == RoundState::BuyPhase && (last_phase != RoundState::BuyPhase || m.round_number != last_round)) {
                ++rounds_[match_index_];
                check_round_start();
                if (ticks_run_ > 2 * RESEND_SPAN_TICKS) check_deliveries(ticks_run_ - 2 * RESEND_SPAN_TICKS);
                // One rejoin in each half of each match.
                const std::uint32_t in_half = (m.round_number - 1) % options_.mr_rounds;
                const std::uint32_t key = match_index_ * 1000 + (m.round_number - 1) / options_.mr_rounds;
                if (!rejoined_halves.contains(key) && in_half == options_.mr_rounds / 2) {
                    rejoined_halves.insert(key);
                    rejoin(bots_[(key * 3) % bots_.size()].get());
                }
            }
            if (m.phase == RoundState::RoundEnd && m.phase_timer < 0.3f && !compared_this_round_end) {
                compared_this_round_end = true;
                compare_economy();
            }
            if (m.phase != RoundState::RoundEnd) compared_this_round_end = false;
            if (m.phase == RoundState::MatchEnd && last_phase != RoundState::MatchEnd) {
                rss_[match_index_] = resident_bytes();
                if (match_index_ == 1) return;
            }
            if (new_map && match_index_ == 0) match_index_ = 1;
            last_phase = m.phase;
            last_round = m.round_number;
        }
        findings_.add("tick limit", fmt::format("{} steps without finishing two matches", options_.tick_limit));
    }

    void settle() {
        for (std::uint64_t i = 0; i < RESEND_SPAN_TICKS + 10; ++i) step();
    }

    void rejoin(Bot* bot) {
        if (!bot->id) return;
        left_at_[*bot->id] = server_->game_state.tick;
        bot->leave();
        for (int i = 0; i < 3; ++i) step();
        bot->reconnect();
        ++rejoins_;
    }

    Bot* bot_of(PlayerId id) {
        for (auto& b : bots_)
            if (b->id == id) return b.get();
        return nullptr;
    }

    void note_new_envelopes() {
        for (const auto& entry : server_->resend_queue) {
            const auto* envelope = std::get_if<ServerMessage::Reliable>(&entry.message);
            if (!envelope || envelope->seq < checked_below_ || expectations_.contains(envelope->seq)) continue;
            Expectation e;
            e.sent_at = server_->game_state.tick + ticks_offset();
            for (const auto& [id, client] : server_->clients) {
                const bool playing = client.stage == server::ClientStage::Playing;
                const auto* p = server_->game_state.get_player(id);
                const bool wanted = std::visit(
                    [&](const auto& t) {
                        using T = std::decay_t<decltype(t)>;
                        if constexpr (std::is_same_v<T, server::resend_target::All>) return playing;
                        else if constexpr (std::is_same_v<T, server::resend_target::AllExcept>)
                            return playing && id != t.player;
                        else if constexpr (std::is_same_v<T, server::resend_target::Player>) return id == t.player;
                        else return playing && p && p->team == t.team;
                    },
                    entry.target);
                if (wanted) e.recipients.insert(id);
            }
            expectations_.emplace(envelope->seq, std::move(e));
        }
    }
    // The server's tick restarts at a map change; expectations count on.
    std::uint64_t ticks_offset() const { return ticks_run_ - server_->game_state.tick; }

    // Checks the envelopes sent before `before` (in counted ticks) and lets
    // go of them, and of the numbers the clients keep, so that what the
    // soak holds does not grow with the length of the run.
    void check_deliveries(std::uint64_t before) {
        auto it = expectations_.begin();
        for (; it != expectations_.end() && it->second.sent_at < before; ++it) {
            const auto& [seq, e] = *it;
            for (PlayerId id : e.recipients) {
                if (auto left = left_at_.find(id); left != left_at_.end()) continue;
                Bot* bot = bot_of(id);
                if (!bot) continue;
                ++deliveries_checked_;
                if (!bot->reliable_seen.contains(seq))
                    findings_.add("reliable envelope lost", fmt::format("seq {} never reached {}", seq, id));
            }
        }
        expectations_.erase(expectations_.begin(), it);
        checked_below_ = expectations_.empty() ? server_->next_reliable_seq : expectations_.begin()->first;
        for (auto& b : bots_) b->forget_before(checked_below_);
    }

    void compare_economy() {
        for (auto& b : bots_) b->receive(traffic_);
        for (auto& b : bots_) {
            if (!b->id || !b->signed_on) continue;
            const auto* p = server_->game_state.get_player(*b->id);
            const auto sp = server_->server_players.find(*b->id);
            if (!p || sp == server_->server_players.end()) continue;
            ++economy_checks_;
            if (p->money != b->money)
                findings_.add("money differs", fmt::format("{}: server {} client {}", *b->id, p->money, b->money));
            WeaponInventory server_view = sp->second.inventory;
            server_view.money = b->hands.inv.money;
            if (wire_of(server_view) != wire_of(b->hands.inv))
                findings_.add("inventory differs",
                              fmt::format("{} in round {}: server [{}] client [{}]; client tick {}, last shot at {}, "
                                          "applied up to {} by the server, {} by the last snapshot",
                                          *b->id, server_->match.round_number, describe(server_view),
                                          describe(b->hands.inv), b->client_tick(), b->last_shot_tick(),
                                          sp->second.last_applied_client_tick, b->last_acked_tick));
        }
    }

    void check_round_start() {
        ++round_start_checks_;
        auto& s = *server_;
        // The two teams' models differ in node count, so a round start is
        // compared with an earlier one on the same map with the same rigs of
        // each model in the scene, those kept out of play for the dead and
        // the spares made ahead too.
        std::tuple<std::string, std::uint32_t, std::uint32_t, std::size_t, std::size_t> rigged{
            s.map_path, 0, 0, s.rigs->spare_rig_count(true), s.rigs->spare_rig_count(false)};
        for (const auto& [id, p] : s.server_players) {
            const auto red = s.rigs->scene_rig_is_red(id);
            if (!red) continue;
            ++(*red ? std::get<1>(rigged) : std::get<2>(rigged));
        }
        const std::uint32_t nodes = s.scene.graph.pool().alive_count();
        if (auto [seen, fresh] = nodes_by_rigs_.try_emplace(rigged, nodes); !fresh && seen->second != nodes)
            findings_.add("scene nodes leaked", fmt::format("{} nodes, {} at an earlier round start with the same rigs",
                                                            nodes, seen->second));
        if (!s.ordnance.dropped_weapons.empty() || !s.collect_in_flight_grenades().empty() ||
            !s.collect_fire_zones().empty() || s.ordnance.bomb.planted || s.ordnance.active_blast)
            findings_.add("ordnance left at round start", fmt::format("round {}", s.match.round_number));
        auto connected = [&](PlayerId id) { return s.clients.contains(id); };
        auto keys_connected = [&](const auto& table, const char* name) {
            for (const auto& entry : table)
                if (!connected(entry.first)) findings_.add(std::string("stale entry in ") + name, fmt::format("{}", entry.first));
        };
        keys_connected(s.server_players, "server_players");
        keys_connected(s.round_purchases, "round_purchases");
        keys_connected(s.rate_tokens, "rate_tokens");
        keys_connected(s.team_switch_cooldowns, "team_switch_cooldowns");
        keys_connected(s.match.warmup_respawn_timers, "warmup_respawn_timers");
        keys_connected(s.combat.damage, "damage ledgers");
        keys_connected(s.combat.flashes, "flash ledgers");
        for (const auto& [addr, window] : s.reliable_windows) {
            const bool known = std::any_of(s.clients.begin(), s.clients.end(),
                                           [&](const auto& c) { return c.second.addr == addr; });
            if (!known) findings_.add("stale reliable window", fmt::format("{}", addr));
        }
        const std::uint64_t now = ticks_run_;
        for (const auto& entry : s.resend_queue) {
            const auto* envelope = std::get_if<ServerMessage::Reliable>(&entry.message);
            if (!envelope) continue;
            auto e = expectations_.find(envelope->seq);
            if (e != expectations_.end() && now - e->second.sent_at > RESEND_SPAN_TICKS)
                findings_.add("resend queue not drained", fmt::format("seq {} queued {} ticks", envelope->seq,
                                                                      now - e->second.sent_at));
        }
    }

    int report() {
        std::printf("server_soak: %d clients, MR%u, net-sim %s, seed %llu, folder %s\n", options_.clients,
                    options_.mr_rounds, options_.net_sim ? options_.net_sim->c_str() : "off",
                    static_cast<unsigned long long>(options_.seed), workdir_.c_str());
        std::printf("  rounds: match 1 %u, match 2 %u; map reloads %u; rejoins %u; ticks %llu\n", rounds_[0], rounds_[1],
                    reloads_, rejoins_, static_cast<unsigned long long>(ticks_run_));
        for (int i = 0; i < 2; ++i) {
            std::printf("  tick passes, match %d: %s\n", i + 1, pass_times_[i].figures().c_str());
            std::printf("    CPU time of the same: %s\n", pass_cpu_times_[i].figures().c_str());
        }
        // The passes that respawn everyone, and their movement steps.
        std::printf("  round start passes, CPU time: %s\n", round_start_cpu_.figures().c_str());
        std::printf("    their movement steps: %s\n", round_start_movement_.figures().c_str());
        if (!round_start_steps_.empty()) {
            // Those who died keep their frames queued until they respawn, and
            // the first tick after runs up to a tick's allowance of them.
            std::vector<std::uint64_t> steps = round_start_steps_;
            std::sort(steps.begin(), steps.end());
            std::printf("    frames they ran: median %llu, max %llu\n",
                        static_cast<unsigned long long>(steps[steps.size() / 2]),
                        static_cast<unsigned long long>(steps.back()));
        }
        // The sends leave the passes' thread; what they cost on their own.
        const auto sending = server_->outbox.thread_cpu_time().count();
        std::printf("  sending thread: CPU %.1f s, %.0f %% of the passes' %.1f s\n", double(sending) / 1e9,
                    passes_cpu_ > 0 ? 100.0 * double(sending) / double(passes_cpu_) : 0.0, double(passes_cpu_) / 1e9);
        for (const auto& [wall, cpu] : reload_passes_)
            std::printf("  map reload pass: %.1f ms (CPU %.1f ms)\n", double(wall) / 1e6, double(cpu) / 1e6);
        // Wall time far above CPU time is time off the core: preemptions
        // are the machine's, waits the pass's own.
        auto print_slowest = [](const char* by, const std::vector<SlowPass>& passes) {
            std::printf("  slowest tick passes by %s:\n", by);
            for (const SlowPass& p : passes)
                std::printf("    tick %llu at %s, %s -> %s: CPU %.2f ms, wall %.2f ms (movement %.2f over %llu frames, graph update %.2f, "
                            "shots %.2f; waits %ld, preempted %ld, page faults %ld)\n",
                            static_cast<unsigned long long>(p.tick), utc_time_of_day(p.ended).c_str(),
                            phase_name(p.phase_before),
                            phase_name(p.phase_after), double(p.cpu) / 1e6, double(p.wall) / 1e6,
                            double(p.movement) / 1e6, static_cast<unsigned long long>(p.steps), double(p.graph) / 1e6, double(p.shots) / 1e6, p.off.waits,
                            p.off.preempted, p.off.faults);
        };
        print_slowest("CPU time", slowest_);
        print_slowest("wall time", slowest_wall_);
        std::uint64_t shots = 0;
        for (const auto& b : bots_) shots += b->shots;
        std::printf("  bytes sent by the server: %llu in %llu datagrams; by the clients: %llu in %llu datagrams\n",
                    static_cast<unsigned long long>(traffic_.to_clients_bytes),
                    static_cast<unsigned long long>(traffic_.to_clients_datagrams),
                    static_cast<unsigned long long>(traffic_.to_server_bytes),
                    static_cast<unsigned long long>(traffic_.to_server_datagrams));
        std::printf("  checks: %llu reliable deliveries, %llu economy comparisons, %llu round starts; %llu shots\n",
                    static_cast<unsigned long long>(deliveries_checked_),
                    static_cast<unsigned long long>(economy_checks_),
                    static_cast<unsigned long long>(round_start_checks_), static_cast<unsigned long long>(shots));
        const double growth = rss_[0] > 0 ? (double(rss_[1]) - double(rss_[0])) / double(rss_[0]) : 0.0;
        std::printf("  resident memory: after match 1 %.1f MiB, after match 2 %.1f MiB (%+.1f %%)\n",
                    double(rss_[0]) / 1048576.0, double(rss_[1]) / 1048576.0, growth * 100.0);
        if (rss_[1] > 0 && growth > 0.05) findings_.add("resident memory grew", fmt::format("{:+.1f} %", growth * 100.0));
        if (reloads_ == 0) findings_.add("no map reload", "the vote did not change the map");
        for (const auto& [kind, count] : findings_.counts)
            std::printf("  FAIL %s: %llu (first: %s)\n", kind.c_str(), static_cast<unsigned long long>(count),
                        findings_.first[kind].c_str());
        std::printf(findings_.counts.empty() ? "server_soak: all checks held\n" : "server_soak: checks failed\n");
        return findings_.counts.empty() ? 0 : 1;
    }

    struct SlowPass {
        std::int64_t cpu = 0, wall = 0;
        std::uint64_t tick = 0;
        RoundState phase_before{}, phase_after{};
        // Wall nanoseconds of the pass in the movement step, the scene's
        // graph update and the shot phase.
        std::uint64_t movement = 0;
        // Frames through the movement step.
        std::uint64_t steps = 0;
        std::uint64_t graph = 0, shots = 0;
        Descheduling off;
        // When it ended, so that a slow pass can be lined up with what
        // else the machine was doing then.
        std::chrono::system_clock::time_point ended;
    };
    static constexpr std::size_t SLOWEST_KEPT = 5;

    void note_slow_pass(const SlowPass& p) {
        keep_slowest(slowest_, p, &SlowPass::cpu);
        keep_slowest(slowest_wall_, p, &SlowPass::wall);
    }

    static void keep_slowest(std::vector<SlowPass>& kept, const SlowPass& p, std::int64_t SlowPass::*by) {
        if (kept.size() == SLOWEST_KEPT && p.*by <= kept.back().*by) return;
        const auto at = std::find_if(kept.begin(), kept.end(), [&](const SlowPass& q) { return p.*by > q.*by; });
        kept.insert(at, p);
        if (kept.size() > SLOWEST_KEPT) kept.pop_back();
    }

    static std::string utc_time_of_day(std::chrono::system_clock::time_point t) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
        const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
        std::tm parts{};
        gmtime_r(&seconds, &parts);
        return fmt::format("{:02}:{:02}:{:02}.{:03}", parts.tm_hour, parts.tm_min, parts.tm_sec, ms % 1000);
    }

    static const char* phase_name(RoundState s) {
        switch (s) {
            case RoundState::Warmup: return "warmup";
            case RoundState::BuyPhase: return "buy phase";
            case RoundState::Playing: return "playing";
            case RoundState::RoundEnd: return "round end";
            case RoundState::MatchEnd: return "match end";
        }
        return "?";
    }

    Options options_;
    SoakClock clock_;
    std::unique_ptr<server::GameServer> server_;
    std::optional<server::MainLoop> loop_;
    std::vector<std::unique_ptr<Bot>> bots_;
    Traffic traffic_;
    Findings findings_;
    fs::path workdir_;
    std::string current_map_ = "data/maps/alpha/map_baked.glb";
    std::map<std::tuple<std::string, std::uint32_t, std::uint32_t, std::size_t, std::size_t>, std::uint32_t> nodes_by_rigs_;
    std::map<std::uint32_t, Expectation> expectations_;
    std::uint32_t checked_below_ = 0;
    std::map<PlayerId, std::uint64_t> left_at_;
    // Outside the map reload passes.
    PassTimes pass_times_[2];
    PassTimes round_start_cpu_, round_start_movement_;
    std::vector<std::uint64_t> round_start_steps_;
    PassTimes pass_cpu_times_[2];
    // Wall and CPU nanoseconds of each pass that loaded a map.
    std::vector<std::pair<std::int64_t, std::int64_t>> reload_passes_;
    // The costliest of the others, costliest first.
    std::vector<SlowPass> slowest_, slowest_wall_;
    std::int64_t passes_cpu_ = 0;
    std::optional<stats::StoreWatch> store_;
    std::uint64_t rss_[2] = {0, 0};
    std::uint32_t rounds_[2] = {0, 0};
    std::uint32_t match_index_ = 0;
    std::uint32_t reloads_ = 0;
    std::uint32_t rejoins_ = 0;
    std::uint64_t ticks_run_ = 0;
    std::uint64_t last_tick_ = 0;
    std::uint64_t deliveries_checked_ = 0;
    std::uint64_t economy_checks_ = 0;
    std::uint64_t round_start_checks_ = 0;
};

}  // namespace server_soak

int main(int argc, char** argv) {
    // Warnings only unless TARVEX_LOG asks for more: a match logs a lot.
    quarn::log::set_level(quarn::log::Level::Warn);
    quarn::log::init_from_env();
    CLI::App app{"Plays whole matches on an in-process server with scripted clients and checks for losses and leaks"};
    server_soak::Options options;
    app.add_option("--clients", options.clients, "scripted clients (an even number)")->capture_default_str();
    app.add_option("--mr", options.mr_rounds, "rounds per half")->capture_default_str();
    app.add_option("--round-secs", options.round_secs, "length of a live round")->capture_default_str();
    app.add_option("--seed", options.seed, "seed of the clients and the network conditioner")->capture_default_str();
    app.add_option("--net-sim", options.net_sim, "network conditioner profile: lan, internet, wifi, mobile, bad");
    app.add_option("--workdir", options.workdir, "working folder (default: a new temporary folder)");
    app.add_option("--tick-limit", options.tick_limit, "give up after this many steps")->capture_default_str();
    CLI11_PARSE(app, argc, argv);
    if (options.clients < 2 || options.clients % 2 != 0) {
        std::fprintf(stderr, "server_soak: --clients must be an even number of at least 2\n");
        return 2;
    }
    return server_soak::Soak(options).run();
}
