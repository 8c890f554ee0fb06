/*
 * Runs one UDP connection to a game server around a block of state that client copies share.
 * Messages leave by two paths: send passes them on once and notes input batches, while
 * send_reliable wraps them in a numbered envelope that tick_resends repeats from a queue, so the
 * caller has to keep calling it. receive_all collects what has arrived, refreshes the last-receive
 * time, drops unusable messages and counts the rest. A background thread, started by the first
 * input batch on the system clock, sends empty batches when the caller goes quiet.
 */
#include "client/net/network_client.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include "foundation/log/log.hpp"
#include "game/protocol/build_id.hpp"
#include "game/protocol/map_reach.hpp"
#include "game/protocol/network_socket.hpp"
#include "game/protocol/receive.hpp"

namespace client {

using game::protocol::NetError;
using game::protocol::NetworkSocket;
using game::protocol::SocketAddr;
using game::protocol::messages::ClientMessage;
using game::protocol::messages::ServerMessage;

namespace {
constexpr std::string_view LOG_NETWORK_CLIENT = "client::network_client";
constexpr float kFirstResendSecs = 0.1f;
constexpr float kResendIntervalSecs = 0.05f;
constexpr std::uint8_t kResends = 7;
// A playing client is timed out after 5 s without a datagram; a frame that
// stalls for one second already (a first draw on the software renderer under
// load takes several) is covered with a keep-alive a second.
constexpr std::chrono::seconds kStallKeepAliveAfter{1};
constexpr std::chrono::milliseconds kStallCheckInterval{250};

// One reliable envelope, already serialized, so each resend carries the same sequence number. With
// short frames it goes out eight times: at 0 s, then at 0.10, 0.15 and so on to 0.40 s. No answer
// from the server shortens this; an entry leaves the queue only when its resends are used up.
struct PendingResend {
    std::vector<std::uint8_t> bytes;
    float timer = kFirstResendSecs;
    std::uint8_t resends_left = kResends;
};
}  // namespace

struct NetworkClientShared {
    NetworkClientShared(NetworkSocket socket, SocketAddr server, quarn::Clock& clock)
        : socket(std::move(socket)), server(server), clock(&clock), last_recv(clock.now()) {}
    // The last holder says goodbye, uncounted and past the simulator, after
    // the stall watch's last keep-alive; a failure is of no interest any more.
    ~NetworkClientShared() {
        // The watch thread holds a bare this rather than a shared_ptr, so it does not keep the
        // connection alive, and it has to be joined before the members it uses are destroyed. It
        // is not joinable if no input batch ever started it.
        if (stall_watch.joinable()) {
            stall_watch.request_stop();
            stall_watch.join();
        }
        (void)socket.send_to(ClientMessage(ClientMessage::Disconnect{}), server);
    }

    const NetworkSocket socket;
    const SocketAddr server;
    quarn::Clock* const clock;

    std::mutex last_recv_mutex;
    // Starts at the time of construction, so a caller measuring silence before the first answer
    // measures from the connect.
    quarn::Instant last_recv;
    std::mutex stats_mutex;
    NetStats stats;
    std::mutex sim_mutex;
    std::optional<game::net_sim::NetSim> net_sim;
    std::mutex event_id_mutex;
    std::uint32_t next_event_id = 0;
    std::mutex resend_mutex;
    std::vector<PendingResend> pending_resends;

    // Input batches flow from the caller (from its first one on, none since a
    // ClientReady): the last one's instant and spectate target.
    std::mutex stall_mutex;
    bool input_flows = false;
    // The last real batch's instant while keep-alives stand in for it.
    std::optional<quarn::Instant> stalled_since;
    quarn::Instant last_input;
    std::optional<game::protocol::messages::SpectateTarget> last_spectate;
    // Started with the first input batch on the system clock; stopped first
    // when the connection ends.
    std::jthread stall_watch;

    // Called before the socket send, so a datagram whose send fails is counted too.
    void count_sent(std::size_t bytes) {
        const quarn::Instant now = clock->now();
        std::lock_guard lock(stats_mutex);
        stats.record_sent(now, bytes);
    }

    void send_message(const ClientMessage& message) {
        auto bytes = NetworkSocket::serialize_message(message);
        if (!bytes) {
            quarn::log::warn(LOG_NETWORK_CLIENT, "Failed to serialize message: {}", bytes.error());
            return;
        }
        count_sent(bytes->size());
        if (auto sent = socket.send_bytes_to(*bytes, server); !sent)
            quarn::log::warn(LOG_NETWORK_CLIENT, "Failed to send message: {}", sent.error());
    }

    void note_sent(const ClientMessage& message) {
        const auto& m = static_cast<const ClientMessage::Base&>(message);
        if (const auto* batch = std::get_if<ClientMessage::InputBatch>(&m)) {
            const quarn::Instant now = clock->now();
            std::optional<quarn::Instant> stall;
            {
                std::lock_guard lock(stall_mutex);
                input_flows = true;
                // Taking the value and clearing it in one step makes each stall logged once, by
                // the batch that ends it.
                stall = std::exchange(stalled_since, std::nullopt);
                last_input = now;
                last_spectate = batch->spectate;
                // Checked under the lock so that two threads sending their first batches cannot
                // both start a watch. On any other clock no thread runs, and keep_alive_if_stalled
                // has to be called by hand.
                if (!stall_watch.joinable() && clock == &quarn::system_clock())
                    stall_watch = std::jthread([this](std::stop_token stop) { watch_for_stalls(stop); });
            }
            // Logged here: the watch must not wait on a log whose reader is slow.
            if (stall)
                quarn::log::info(LOG_NETWORK_CLIENT, "[STALL] input flows again after {:.1f} s, kept alive meanwhile",
                                 std::chrono::duration<double>(now - *stall).count());
        } else if (std::holds_alternative<ClientMessage::ClientReady>(m)) {
            // The server answers with the baseline and waits for the first
            // input; an empty batch before it would take the client for playing.
            std::lock_guard lock(stall_mutex);
            // last_input keeps its old value, but it is not consulted until the next batch sets
            // both again.
            input_flows = false;
        }
    }

    bool keep_alive_if_stalled() {
        std::optional<game::protocol::messages::SpectateTarget> spectate;
        {
            const quarn::Instant now = clock->now();
            std::lock_guard lock(stall_mutex);
            // The clock is read before the lock is taken, so another thread's batch may leave
            // last_input later than now; that counts as no stall.
            if (!input_flows || !(now > last_input) || now - last_input < kStallKeepAliveAfter) return false;
            // stalled_since keeps the caller's last real batch while last_input moves on with each
            // keep-alive. With a batch at 10.0 s, keep-alives go out at about 11.0 and 12.0 s, and
            // a batch at 12.5 s logs a stall of 2.5 s.
            if (!stalled_since) stalled_since = last_input;
            last_input = now;
            spectate = last_spectate;
        }
        // Goes straight to send_message, past note_sent, which would take the empty batch for the
        // caller's own input and end the stall. The stall lock is already released, since sending
        // takes the statistics lock.
        send_message(ClientMessage(ClientMessage::InputBatch{{}, std::move(spectate)}));
        return true;
    }

    void watch_for_stalls(std::stop_token stop) {
        // This mutex guards no data; the condition variable just needs one to wait on. A timed-out
        // wait returns false and runs a check, while a stop request wakes it at once, so the
        // destructor need not sit out the 250 ms.
        std::mutex m;
        std::condition_variable_any wake;
        std::unique_lock lock(m);
        while (!wake.wait_for(lock, stop, kStallCheckInterval, [&] { return stop.stop_requested(); }))
            keep_alive_if_stalled();
    }
};

std::expected<NetworkClient, NetError> NetworkClient::connect(const ConnectRequest& request, quarn::Clock& clock) {
    const auto server = SocketAddr::parse(request.server_address);
    if (!server) return std::unexpected(NetError::invalid_input("invalid socket address syntax"));
    auto socket = NetworkSocket::bind(server->is_ipv6() ? "[::]:0" : "0.0.0.0:0");
    if (!socket) return std::unexpected(socket.error());
    NetworkClient client;
    client.shared = std::make_shared<NetworkClientShared>(std::move(*socket), *server, clock);
    client.server_address = request.server_address;
    // Set before the first send and before any copy of the client exists, which is why receive_all
    // may test net_sim without its lock.
    if (request.net_sim) {
        const std::uint64_t seed = request.net_sim->seed == 0 ? NET_SIM_ZERO_SEED : request.net_sim->seed;
        client.shared->net_sim.emplace(request.net_sim->profile, seed);
    }
    // Connect goes out once, outside the reliable queue. A failure to send it is only logged, so a
    // returned client does not mean that the server was reached.
    client.send(ClientMessage(ClientMessage::Connect{request.player_name, request.preferred_team, request.client_id,
                                                     std::string(game::protocol::build_id()), request.mac,
                                                     request.observer}));
    return client;
}

void NetworkClient::send(const ClientMessage& message) const {
    // Noted before sending, so the watch already counts from this batch while it is being
    // serialized and sent.
    shared->note_sent(message);
    shared->send_message(message);
}

bool NetworkClient::keep_alive_if_stalled() const { return shared->keep_alive_if_stalled(); }

// Does not pass through note_sent, so a message sent this way neither starts nor pauses the stall
// watch.
void NetworkClient::send_reliable(const ClientMessage& message) const {
    std::uint32_t seq = 0;
    {
        std::lock_guard lock(shared->event_id_mutex);
        // The number is used up even if serializing fails below, which leaves a gap in the
        // sequence. After 4294967295 the unsigned counter wraps to 0.
        seq = shared->next_event_id++;
    }
    auto bytes = NetworkSocket::serialize_message(ClientMessage(ClientMessage::Reliable{seq, message}));
    if (!bytes) {
        quarn::log::warn(LOG_NETWORK_CLIENT, "Failed to serialize reliable message: {}", bytes.error());
        return;
    }
    shared->count_sent(bytes->size());
    if (auto sent = shared->socket.send_bytes_to(*bytes, shared->server); !sent)
        quarn::log::warn(LOG_NETWORK_CLIENT, "Failed to send reliable message: {}", sent.error());
    std::lock_guard lock(shared->resend_mutex);
    // Queued even when the first send failed, so that a resend can still deliver it.
    shared->pending_resends.push_back(PendingResend{std::move(*bytes)});
}

std::vector<ServerMessage> NetworkClient::receive_all() const {
    NetworkClientShared& s = *shared;
    // (message, datagram length as received)
    std::vector<std::pair<ServerMessage, std::size_t>> decoded;
    std::size_t taken = 0;
    {
        // Held for the whole pass; the other parts are locked after it.
        std::unique_lock sim_lock(s.sim_mutex, std::defer_lock);
        // Stays null without a simulator, and then the pass runs without taking the lock.
        game::net_sim::NetSim* sim = nullptr;
        if (s.net_sim) {
            sim_lock.lock();
            sim = &*s.net_sim;
        }
        // Strangers are dropped before the simulator; the first datagram that
        // fails ends the pass.
        const game::protocol::ReceiveOptions options{s.server, true};
        game::protocol::receive_pass<ServerMessage>(
            s.socket, sim, s.clock->now(), game::protocol::ReceiveSide::Client,
            [&](ServerMessage&& message, const SocketAddr&, std::size_t wire_bytes) {
                decoded.emplace_back(std::move(message), wire_bytes);
            },
            game::protocol::LogEveryFailure{}, options, [&] { ++taken; });
    }
    std::vector<ServerMessage> out;
    if (taken == 0) return out;
    // Every datagram taken counts as hearing from the server, decodable or
    // not, but for a ping's answer: a server that dropped us still answers
    // those, and the game would freeze on it.
    const quarn::Instant now = s.clock->now();
    // If a taken datagram gave no message the two counts differ, and the pass counts as hearing
    // from the server even when everything decoded was a pong.
    const bool only_pongs = taken == decoded.size() && std::ranges::all_of(decoded, [](const auto& entry) {
        return std::holds_alternative<ServerMessage::Pong>(entry.first);
    });
    if (!only_pongs) {
        std::lock_guard lock(s.last_recv_mutex);
        s.last_recv = now;
    }
    // A message dropped in this loop has already been weighed for last_recv, but it stays out of
    // the statistics and the result.
    for (auto& [message, wire_bytes] : decoded) {
        if (!game::protocol::messages::values_usable(message)) {
            quarn::log::warn(LOG_NETWORK_CLIENT, "Dropped a server message with non-finite values (tag {})", message.index());
            continue;
        }
        if (!game::protocol::messages::positions_within_reach(message)) {
            quarn::log::warn(LOG_NETWORK_CLIENT, "Dropped a server message with a position beyond the map's reach (tag {})",
                             message.index());
            continue;
        }
        {
            std::lock_guard lock(s.stats_mutex);
            s.stats.record_received(now, wire_bytes, std::holds_alternative<ServerMessage::GameState>(message));
        }
        out.push_back(std::move(message));
    }
    return out;
}

void NetworkClient::tick_resends(float dt) const {
    // Due datagrams are copied out under the lock and sent after it is released, so count_sent can
    // take the statistics lock without two being held, and send_reliable does not wait on the
    // socket.
    std::vector<std::vector<std::uint8_t>> due;
    {
        std::lock_guard lock(shared->resend_mutex);
        auto& queue = shared->pending_resends;
        for (auto it = queue.begin(); it != queue.end();) {
            it->timer -= dt;
            if (it->timer > 0.0f) {
                ++it;
                continue;
            }
            due.push_back(it->bytes);
            it->resends_left -= 1;
            // The timer restarts in full instead of carrying over the overshoot, so a frame of 0.3
            // s sends an entry once, not several times, and long frames stretch the whole series.
            it->timer = kResendIntervalSecs;
            // erase returns the entry after the removed one, so the loop must not advance again.
            // The bytes were copied above, before the entry goes.
            it = it->resends_left == 0 ? queue.erase(it) : it + 1;
        }
    }
    for (const auto& bytes : due) {
        shared->count_sent(bytes.size());
        if (auto sent = shared->socket.send_bytes_to(bytes, shared->server); !sent)
            quarn::log::warn(LOG_NETWORK_CLIENT, "Failed to resend reliable message: {}", sent.error());
    }
}

quarn::Instant NetworkClient::last_recv() const {
    std::lock_guard lock(shared->last_recv_mutex);
    return shared->last_recv;
}

NetStatsSnapshot NetworkClient::stats_snapshot() const {
    const quarn::Instant now = shared->clock->now();
    std::lock_guard lock(shared->stats_mutex);
    // Reading the figures also prunes the queues, so the lock protects a write here.
    return shared->stats.snapshot(now);
}

std::optional<SocketAddr> NetworkClient::local_addr() const {
    auto addr = shared->socket.local_addr();
    if (!addr) return std::nullopt;
    return *addr;
}

std::size_t NetworkClient::pending_resend_count() const {
    std::lock_guard lock(shared->resend_mutex);
    return shared->pending_resends.size();
}

void NetworkClient::set_next_event_id(std::uint32_t seq) const {
    std::lock_guard lock(shared->event_id_mutex);
    // Affects later envelopes only; queued ones keep the number already serialized in their bytes.
    shared->next_event_id = seq;
}

}  // namespace client
