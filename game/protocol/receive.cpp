/*
 * Words the warnings of the receive pass. Each function tests for the client first, so `simulated`
 * matters on the server alone, where it picks between two wordings. Nothing is filtered here:
 * receive_pass asks its gate before calling the two per-datagram functions, but reports a failed
 * receive without asking.
 */
#include "game/protocol/receive.hpp"

#include "foundation/log/log.hpp"

namespace game::protocol::receive_log {
namespace {
constexpr std::string_view SERVER_TARGET = "server::dispatch";
constexpr std::string_view CLIENT_TARGET = "client::network_client";
}  // namespace

void recv_failed(ReceiveSide side, bool simulated, const NetError& e) {
    if (side == ReceiveSide::Client) return quarn::log::warn(CLIENT_TARGET, "Failed to receive message: {}", e);
    if (simulated) return quarn::log::warn(SERVER_TARGET, "Failed to recv bytes: {}", e);
    quarn::log::warn(SERVER_TARGET, "Failed to recv_bytes: {}", e);
}

// `wire_bytes` is the size as received, framing included. `note` follows the error with no
// separator, so it has to bring its own.
void unframe_failed(ReceiveSide side, bool simulated, const SocketAddr& from, std::size_t wire_bytes,
                    const NetError& e, std::string_view note) {
    if (side == ReceiveSide::Client) {
        return quarn::log::warn(CLIENT_TARGET, "Failed to decompress message ({} wire bytes): {}{}", wire_bytes, e,
                                note);
    }
    if (simulated) return quarn::log::warn(SERVER_TARGET, "Failed to decompress from {}: {}{}", from, e, note);
    quarn::log::warn(SERVER_TARGET, "Failed to decompress ClientMessage from {} ({} wire bytes): {}{}", from,
                     wire_bytes, e, note);
}

// `bytes` is the unframed size here; only the server line without a simulator prints it.
void decode_failed(ReceiveSide side, bool simulated, const SocketAddr& from, std::size_t bytes, const DecodeError& e,
                   std::string_view note) {
    if (side == ReceiveSide::Client) {
        return quarn::log::warn(CLIENT_TARGET, "Failed to deserialize message: {}{}", e.message, note);
    }
    if (simulated) return quarn::log::warn(SERVER_TARGET, "Failed to deserialize from {}: {}{}", from, e.message, note);
    quarn::log::warn(SERVER_TARGET, "Failed to deserialize ClientMessage from {} ({} bytes): {}{}", from, bytes,
                     e.message, note);
}

}  // namespace game::protocol::receive_log
