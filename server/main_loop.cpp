/*
 * Turns elapsed time into fixed ticks around one marker, tick_clock_: the constructor sets it,
 * run_due_ticks moves it on by a period per tick or jumps it to the present, and sleep waits
 * against it. Datagrams and admin commands are handled before the ticks of the same pass, so those
 * ticks see their effects, and the outbox is flushed last. The counters filled by run_due_ticks
 * last until report_diagnostics clears them.
 */
#include "server/main_loop.hpp"

#include <algorithm>
#include <map>
#include <vector>

#include "foundation/log/log.hpp"
#include "game/protocol/receive.hpp"
#include "server/game_server.hpp"
#include "server/spawn_gen.hpp"

namespace server {

namespace {
constexpr std::string_view LOG_MAIN_LOOP = "server::dispatch";
constexpr std::chrono::seconds REPORT_INTERVAL{1};
}  // namespace

MainLoop::MainLoop(GameServer& server) : server_(server), clock_(server.clock()) {
    quarn::log::info(LOG_MAIN_LOOP, "Server running at {} ticks/second", TICK_RATE);
    spawn_gen::regenerate_pools(server_.scene.graph, server_.game_state, server_.team_size, server_.map_path);
    // Passes run on the thread that makes the loop.
    spawn_gen::prepare_spawn_queries(server_.scene.graph, server_.game_state);
    // Read after the spawn work, so that its duration is not owed as ticks; the first tick falls
    // due one period from here.
    tick_clock_ = clock_.now();
    report_started_ = tick_clock_;
}

// Never returns. The loop is made on the same thread that runs its passes, which the spawn queries
// prepared in the constructor rely on.
void GameServer::run_main_server_loop() {
    MainLoop loop(*this);
    outbox.start_thread();
    for (;;) {
        loop.pass();
        loop.sleep();
    }
}

void MainLoop::pass() {
    take_in_datagrams();
    // The hook is optional, and calling an empty std::function would throw.
    if (after_intake) after_intake();
    server_.poll_pending_admissions();
    server_.poll_store_waits();
    run_admin_commands();
    run_due_ticks();
    report_diagnostics();
    server_.outbox.flush();
}

void MainLoop::take_in_datagrams() {
    game::net_sim::NetSim* sim = server_.net_sim ? &*server_.net_sim : nullptr;
    // Read only when a network simulator is present; otherwise a default Instant goes along with
    // the null pointer.
    const quarn::Instant now = sim ? clock_.now() : quarn::Instant{};
    game::protocol::receive_pass<ClientMessage>(
        server_.socket, sim, now, game::protocol::ReceiveSide::Server,
        [&](ClientMessage&& message, const SocketAddr& from, std::size_t) {
            server_.dispatch_client_message_to_handler(std::move(message), from);
        },
        [&](const SocketAddr& from) { return server_.warning_note_for(from); });
}

void MainLoop::run_admin_commands() {
    if (!server_.admin_commands) return;
    // The queue is emptied before the first command runs, so one queued meanwhile waits for the
    // next pass and cannot prolong this one.
    std::vector<AdminCommand> waiting;
    while (auto command = server_.admin_commands->try_recv()) waiting.push_back(std::move(*command));
    for (auto& command : waiting) server_.execute_admin_command(std::move(command));
}

void MainLoop::run_due_ticks() {
    // One reading serves the whole catch-up, so time spent in the ticks is left to the next pass.
    // At 12 ms behind, two ticks run and about 1.58 ms stays owed.
    const quarn::Instant now = clock_.now();
    for (;;) {
        if (quarn::elapsed_since(tick_clock_, now) < TICK_PERIOD) return;
        const quarn::Instant started = clock_.now();
        server_.execute_game_server_tick();
        worst_tick_ = std::max(worst_tick_, quarn::elapsed_since(started, clock_.now()));
        ++ticks_this_second_;
        tick_clock_ += TICK_PERIOD;

        const std::chrono::nanoseconds lag = quarn::elapsed_since(tick_clock_, now);
        // Tested after a tick has run. At 40 ms behind, one tick leaves 34.79 ms, which is over
        // the threshold: the marker jumps to now and the remaining ticks are dropped, not run
        // late.
        if (lag >= RESYNC_THRESHOLD) {
            quarn::log::warn(LOG_MAIN_LOOP, "server fell behind by {:.3f}ms; resyncing tick clock",
                             std::chrono::duration<double, std::milli>(lag).count());
            tick_clock_ = now;
            ++resyncs_this_second_;
            return;
        }
    }
}

void MainLoop::report_diagnostics() {
    const quarn::Instant now = clock_.now();
    if (quarn::elapsed_since(report_started_, now) < REPORT_INTERVAL) return;
    const bool logging = quarn::log::enabled(quarn::log::Level::Info) || quarn::log::observing();
    if (logging) {
        quarn::log::info(LOG_MAIN_LOOP, "[NETDIAG] server {} ticks/s (target {}) worst_tick={:.2f}ms resyncs={} players={}",
                         ticks_this_second_, TICK_RATE,
                         std::chrono::duration<double, std::milli>(worst_tick_).count(), resyncs_this_second_,
                         server_.clients.size());
    }
    // The game model's table is ordered by id already.
    for (const auto& [id, record] : server_.game_state.players) {
        auto sp = server_.server_players.find(id);
        if (sp == server_.server_players.end()) continue;
        ServerPlayer& p = sp->second;
        // At least 1, so that a player without observed ticks does not divide by zero. 48 starved
        // of 192 observed prints 25%.
        const double n = std::max<std::uint32_t>(p.diag_observed_ticks, 1);
        if (logging) {
            quarn::log::info(LOG_MAIN_LOOP, "[NETDIAG] pid={} name={} starved={:.0f}% frames/tick={:.2f} queue_max={} observed={}",
                             id, record.name, 100.0 * p.diag_starved_ticks / n, p.diag_frames / n, p.diag_queue_max,
                             p.diag_observed_ticks);
        }
        // Cleared even when nothing is logged, or the first report after logging is turned on
        // would cover more than its interval.
        p.diag_observed_ticks = 0;
        p.diag_starved_ticks = 0;
        p.diag_frames = 0;
        p.diag_queue_max = 0;
    }
    // Starts from now, not from the old start plus the interval, so a late report does not shorten
    // the next one.
    report_started_ = now;
    ticks_this_second_ = 0;
    resyncs_this_second_ = 0;
    worst_tick_ = std::chrono::nanoseconds{0};
}

void MainLoop::sleep() {
    const quarn::Instant next_due = tick_clock_ + TICK_PERIOD;
    const quarn::Instant now = clock_.now();
    // A tick already due means no sleep. With 3 ms to go it sleeps 0.5 ms, so that new datagrams
    // are not left waiting for the next tick.
    if (next_due > now) clock_.sleep_for(std::min<std::chrono::nanoseconds>(next_due - now, LONGEST_SLEEP));
}

}  // namespace server
