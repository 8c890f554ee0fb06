/*
 * Takes a headless game server from its configuration to its running loop. GameServer::create
 * binds the socket, opens the stats store, loads and fingerprints the map and readies the
 * character rigs. finish_start_up must follow, because only there does the match get its rules and
 * first phase. Socket and store failures come back as StartUpError values, while a missing digest
 * or random source goes to quarn::stop. start_server hands the finished server back, and run
 * reports progress through callbacks and then stays in the main loop.
 */
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <future>
#include <string>

#include "engine/core/engine.hpp"
#include "engine/core/resource_loaders.hpp"
#include "engine/resource/gltf/gltf_loader.hpp"
#include "engine/scene/node_constructor.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "server/lib.hpp"
#include "server/map_fingerprint.hpp"
#include "server/reachability.hpp"
#include "stats/db_path.hpp"

namespace server {

namespace {

constexpr std::string_view LOG_SERVER = "server";
constexpr std::string_view LOG_START_UP = "server::clients";
constexpr std::string_view DEFAULT_SERVER_NAME = "Velmor's server";

// A headless engine with the engine's loaders and a glTF loader that needs
// no graphics context; only its resource manager outlives this function.
std::shared_ptr<quarn::ResourceHub> headless_resources() {
    // Scene nodes get their constructors, while the script constructor container is passed in
    // empty.
    auto serialization_context = std::make_shared<quarn::SerializationContext>(
        quarn::SerializationContext{quarn::new_node_constructor_container(), quarn::ScriptConstructorContainer{}});
    // One pool serves both the hub and the engine's task handler, so the two share worker threads.
    auto pool = quarn::AsyncTaskPool::create(quarn::AsyncTaskPool::default_thread_count());
    if (!pool) quarn::stop(pool.error());
    quarn::TaskPoolHandler task_pool;
    task_pool.pool = *pool;
    auto hub = std::make_shared<quarn::ResourceHub>(*pool);
    auto widget_constructors = std::make_shared<quarn::WidgetConstructorRegistry>();
    auto dyn_type_constructors = std::make_shared<quarn::DynTypeConstructorRegistry>();
    quarn::initialize_resource_manager_loaders(*hub, serialization_context, widget_constructors,
                                               dyn_type_constructors);
    // The hub keeps the sending end and the engine the receiving end, so resource events pass from
    // one to the other.
    auto [event_sender, event_receiver] = quarn::channel<quarn::ResourceHubEvent>();
    hub->add_event_sender(std::move(event_sender));
    quarn::Engine engine(quarn::GraphicsContextParams{}, hub, std::move(task_pool), std::move(event_receiver),
                         quarn_sound::SoundEngine::without_device(), std::move(serialization_context),
                         std::move(widget_constructors), std::move(dyn_type_constructors));

    // Replaces the registered glTF loader (same type) with one that skips
    // textures, so binary glTF maps load without a graphics context.
    engine.resource_manager->add_loader(std::make_shared<quarn::GltfLoader>(quarn::ModelImportOptions{}, true));
    // Runs after the loader swap, so the registry is read with the texture-free glTF loader
    // already in place.
    engine.resource_manager->update_or_load_registry();
    return engine.resource_manager;
}

}  // namespace

// Streams the file through SHA-256 in 64 KiB pieces, so memory use does not grow with the map. The
// size is summed from the bytes hashed, so size and digest describe the same read. A 150,000-byte
// map arrives as 65,536, 65,536 and 18,928 bytes, and the short third piece ends the loop.
Fingerprint fingerprint_map(const std::string& path) {
    // The code after each call relies on this not returning: past a failed open, fread would be
    // given a null file.
    auto fail = [&](int code) {
        quarn::fatal_contentf("FATAL: cannot read map '{}' for sha256 fingerprint: {} (os error {})", path,
                              std::strerror(code), code);
    };
    // unique_ptr skips its deleter for a null pointer, so a failed open never reaches fclose.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) fail(errno);
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
        quarn::stop("sha256: the digest context could not be made");
    }
    Fingerprint out;
    std::array<unsigned char, 1 << 16> buffer;
    for (;;) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
        if (n > 0) {
            EVP_DigestUpdate(ctx.get(), buffer.data(), n);
            out.size += n;
        }
        // A short count means either end of file or a read error, and only ferror tells them
        // apart. A file of exactly 131,072 bytes gives two full pieces and then a count of 0,
        // which is why the digest update above is guarded.
        if (n < buffer.size()) {
            if (std::ferror(file.get())) fail(errno);
            break;
        }
    }
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), out.sha256.data(), &length);
    return out;
}

namespace {

// Leaves server.net_sim empty when neither a profile nor an override resolves to anything. Without
// a configured seed the constant default is used, so the seed stays the same from run to run.
void start_network_conditioner(GameServer& server, const ServerConfig& config) {
    std::optional<std::string_view> name;
    if (config.net_sim_profile) name = *config.net_sim_profile;
    auto profile = game::net_sim::NetSimProfile::resolve_overrides(name, config.net_drop, config.net_latency_ms);
    if (!profile) return;
    const std::uint64_t seed = config.net_sim_seed.value_or(game::net_sim::SERVER_DEFAULT_SEED);
    quarn::log::info(LOG_SERVER, "{}", game::net_sim::enabled_line(*profile, seed));
    server.net_sim.emplace(*profile, seed);
}

// May block: get() waits for the lookup that create began. It also uses up the future, so valid()
// is false afterwards and a second banner would show no public address. The port probe goes out
// through the game's own socket, because a NAT mapping belongs to the local port it was made for.
void print_connection_banner(GameServer& server, const ServerConfig& config) {
    const auto lan = primary_lan_ip(config.reachability);
    const auto public_ip = server.public_ip_lookup.valid() ? server.public_ip_lookup.get() : std::nullopt;
    const auto mapped = probe_mapped_port(server.socket, config.reachability.stun_servers, server.clock());
    for (const auto& line : connection_banner(lan, public_ip, mapped, config.port))
        quarn::log::info(LOG_SERVER, "{}", line);
}

void set_up_match(GameServer& server, const ServerConfig& config) {
    if (config.practice_lobby) {
        quarn::log::info(LOG_SERVER,
                         "Match settings: infinite-warmup practice lobby (no round progression, infinite respawns)");
    } else {
        // mr_rounds is widened before the arithmetic so the doubling cannot wrap in a narrower
        // type. With mr_rounds at 12 the line reads 24 rounds and a majority of 13.
        quarn::log::info(LOG_SERVER,
                         "Match settings: mode={} MR{} (regulation = {} rounds, majority = {}, OT first-to-{}). "
                         "Phases: warmup={:.0f}s buy={:.0f}s round={:.0f}s round-end={:.0f}s. Tunables: "
                         "min_players_to_start={} allow_empty_team_rounds={} allow_buy_anytime={} per_round_money={}",
                         config.mode == game::GameMode::Comp ? "comp" : "casual", config.mr_rounds,
                         2 * std::uint64_t{config.mr_rounds}, std::uint64_t{config.mr_rounds} + 1, 2,
                         config.warmup_secs, config.buy_secs, config.round_secs, config.round_end_secs,
                         config.min_players_to_start, config.allow_empty_team_rounds, config.allow_buy_anytime,
                         config.per_round_money);
    }
    MatchFlow& m = server.match;
    // Clears the previous match state first; done after the rules were assigned, it would wipe
    // them.
    m = MatchFlow{};
    // The values are matched to the members of MatchRules by position. round_end_secs stands
    // before round_secs here, the reverse of the log line above, and swapping two values of the
    // same type would still compile.
    m.rules = MatchRules{config.mr_rounds,
                         config.warmup_secs,
                         config.buy_secs,
                         config.round_end_secs,
                         config.round_secs,
                         config.min_players_to_start,
                         config.per_round_money,
                         config.practice_lobby,
                         config.allow_empty_team_rounds,
                         config.allow_buy_anytime,
                         config.mode,
                         config.first_round_defender};
    // "0 or less" written so that a NaN warmup also means no warmup.
    if (!(config.warmup_secs > 0.0f)) {
        // Without a warmup the match opens in the buy phase of round 1; with one, the round number
        // stays 0 until warmup is over.
        m.phase = RoundState::BuyPhase;
        m.phase_timer = config.buy_secs;
        m.round_number = 1;
    } else {
        m.phase = RoundState::Warmup;
        m.phase_timer = config.warmup_secs;
        m.round_number = 0;
    }
}

}  // namespace

// Takes over the socket and the stats handle but keeps only a pointer to the clock, so the clock
// must outlive the server.
GameServer::GameServer(quarn::Clock& clock, stats::StatsHandle stats_handle, NetworkSocket bound)
    : socket(std::move(bound)), stats(std::move(stats_handle)), clock_(&clock) {}

GameServer::~GameServer() = default;

// Each step builds on earlier ones: resources before the scene's map, the map before its glass,
// and the first scene update before the spare rigs. The server returned has no match rules yet.
std::expected<std::unique_ptr<GameServer>, StartUpError> GameServer::create(const ServerConfig& config,
                                                                            const ServerEnv& env) {
    quarn::log::info(LOG_START_UP, "Starting server on {}:{}", env.bind_host, config.port);
    // The socket and the store first: either failing is the user's to mend,
    // told before anything slow has started.
    auto bound = NetworkSocket::bind(fmt::format("{}:{}", env.bind_host, config.port));
    if (!bound) {
        // os_code is compared only for errors of kind Os, so that a port already taken can be told
        // apart from other socket failures.
        const bool in_use = bound.error().kind == NetError::Kind::Os && bound.error().os_code == EADDRINUSE;
        return std::unexpected(StartUpError{in_use ? StartUpError::Kind::PortInUse : StartUpError::Kind::Socket,
                                            config.port, bound.error().message});
    }
    auto stats_handle =
        stats::StatsHandle::open(config.stats_db_path ? *config.stats_db_path : stats::default_db_path(), env.store_options);
    if (!stats_handle)
        return std::unexpected(StartUpError{StartUpError::Kind::StatsStore, config.port, stats_handle.error().message});
    // Sampled before the map load and used below as the start of both the rate refill and the
    // sign-on resend timers.
    const quarn::Instant constructed = env.clock->now();
    // Every StartUpError return lies above this call, so a caller told of success here is not told
    // of a failure later.
    if (env.on_bound) env.on_bound();

    // Overlaps the map load; joined for the banner.
    auto public_ip_lookup = std::async(std::launch::async, [settings = config.reachability] {
        // Works on its own copy of the settings, so the thread holds no reference into the
        // caller's config.
        return fetch_public_ip(settings);
    });
    quarn::log::info(LOG_START_UP, "Loading map headless: {}", config.map_path);

    std::unique_ptr<GameServer> server(new GameServer(*env.clock, std::move(*stats_handle), std::move(*bound)));
    // A future from std::async waits in its destructor. Keeping it in the server lets create
    // return while the lookup is still running.
    server->public_ip_lookup = std::move(public_ip_lookup);
    server->resources = headless_resources();
    server->scene = quarn::Scene::create();
    // The server shows no physics figures.
    server->scene.graph.physics().time_ray_casts = false;
    server->map_handles = game::scene_loader::load_map_into(server->scene, *server->resources, config.map_path);
    server->glass = game::GlassRegistry::from_loaded_handles(server->map_handles);
    server->rigs = make_character_rigs(server->resources);

    // Hashes the file on disk separately from the load, so the figures describe its raw bytes and
    // not the parsed scene.
    const Fingerprint fingerprint = fingerprint_map(config.map_path);
    server->map_path = config.map_path;
    server->map_size = fingerprint.size;
    server->map_sha256 = fingerprint.sha256;
    quarn::log::info(LOG_START_UP, "Map fingerprint: {} ({} bytes, sha256={})", config.map_path, fingerprint.size,
                     hex_lower(fingerprint.sha256));

    server->scene.update(quarn::GraphUpdateSwitches{});
    server->game_state = game::game_state::GameState::new_with_map(config.map_path);

    server->team_size = config.team_size;
    // A full match's rigs before the first tick, not in it.
    server->rigs->prepare_spare_rigs(server->scene, server->team_size);
    // Repeated because the spare rigs were prepared after the first update.
    server->scene.update(quarn::GraphUpdateSwitches{});
    server->ranked = config.ranked;
    server->server_name = config.server_name;
    server->last_rate_refill = constructed;
    server->last_signon_resend = constructed;
    // A new key is drawn at each start. RAND_bytes returns 1 only on success, and start-up stops
    // sooner than go on with a key that was not filled.
    if (RAND_bytes(server->client_id_key.data(), static_cast<int>(server->client_id_key.size())) != 1) {
        quarn::stop("the client id key could not be made: no random source");
    }
    return server;
}

// Comes after create and before the main loop. The match is set up last, after the banner's
// network waits.
void GameServer::finish_start_up(const ServerConfig& config) {
    start_network_conditioner(*this, config);

    if (server_name.empty()) server_name = DEFAULT_SERVER_NAME;
    quarn::log::info(LOG_SERVER, "Server name: {}", server_name);
    quarn::log::info(LOG_SERVER, "Team size: {} (max {} total players)", team_size, 2 * team_size);

    if (config.stdin_admin) {
        // The stdin reader gets the sending end and the server keeps the receiver. With
        // stdin_admin off, admin_commands is not set here.
        auto [sender, receiver] = quarn::channel<AdminCommand>();
        admin::spawn_stdin_admin_reader(std::move(sender));
        admin_commands.emplace(std::move(receiver));
        quarn::log::info(LOG_SERVER, "Admin console: stdin enabled. Type 'help' and hit enter.");
    }

    print_connection_banner(*this, config);
    set_up_match(*this, config);
}

// For callers that drive the loop themselves: a failed create stops the process instead of being
// returned.
std::unique_ptr<GameServer> start_server(const ServerConfig& config, const ServerEnv& env) {
    auto server = GameServer::create(config, env);
    if (!server) quarn::stop(fmt::format("Failed to start server: {}", server.error().message));
    (*server)->finish_start_up(config);
    return std::move(*server);
}

// Blocks until the main loop returns. started is called exactly once, either with success when the
// socket and store are ready, before the map has loaded, or with the error. serving is optional
// and is called once start-up is complete.
void run(ServerConfig config, const std::function<void(const std::expected<void, StartUpError>&)>& started,
         const std::function<void()>& serving) {
    const char* info = std::getenv("QUARN_LOG_INFO");
    // Info lines are dropped unless the variable is exactly 1. This is decided before create so
    // that the start-up lines obey it too.
    if (!(info && std::string_view(info) == "1")) quarn::EngineLog::set_info_enabled(false);
    ServerEnv env;
    env.on_bound = [&] { started({}); };
    auto server = GameServer::create(config, env);
    if (!server) {
        started(std::unexpected(server.error()));
        return;
    }
    (*server)->finish_start_up(config);
    if (serving) serving();
    (*server)->run_main_server_loop();
}

}  // namespace server
