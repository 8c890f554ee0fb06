#pragma once
// The worst datagrams a hostile peer can aim at either side's receive path: a
// message whose list holds the largest elements (or the most allocations),
// padded to the declared-length bound so that LZ4 expands a few kilobytes at
// its maximum ratio. Each shape comes twice: with a count as large as the
// bytes left (one byte per element) and with exactly as many elements as fit,
// which decodes. The fuzz test keeps them as fixtures; the benchmark times them.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "game/protocol/messages.hpp"
#include "game/protocol/network_socket.hpp"

namespace game::testing::hostile {

using Bytes = std::vector<std::uint8_t>;

enum class Count { BytesLeft, AllThatFit };

struct Shape {
    std::string name;
    Bytes datagram;
    // Whether the message decodes: the count is no more than what fits.
    bool decodes = false;
};

// `message` holds the target list empty; `tail` is the number of encoded
// bytes after that list's count. The list gets `element` repeated as often as
// it fits before `tail` zero bytes (every field after the list reads zeros as
// empty), and the body runs to the declared-length bound.
template <class Message, class Element>
Shape list_shape(std::string what, const Message& message, std::size_t tail, const Element& element, Count count) {
    using protocol::MAX_DECLARED_LENGTH;
    Bytes body = protocol::wire::encode(message).value();
    body.resize(body.size() - tail - 8);
    const Bytes one = protocol::wire::encode(element).value();
    const std::size_t room = MAX_DECLARED_LENGTH - body.size() - 8;
    const std::size_t fit = (room - tail) / one.size();
    const std::uint64_t n = count == Count::BytesLeft ? room : fit;
    for (int b = 0; b < 8; ++b) body.push_back(std::uint8_t(n >> (8 * b)));
    for (std::size_t k = 0; k < fit; ++k) body.insert(body.end(), one.begin(), one.end());
    body.resize(MAX_DECLARED_LENGTH, 0);
    const char* suffix = count == Count::BytesLeft ? ", count = bytes left" : ", all that fit";
    return Shape{std::move(what) + suffix, protocol::frame_encoded(body).value(), n <= fit};
}

// Seven envelopes around the message, one short of the nesting bound.
template <class Message>
Message enveloped(Message inner) {
    for (std::uint32_t seq = 1; seq <= 7; ++seq) inner = typename Message::Reliable{seq, std::move(inner)};
    return inner;
}

// Messages a client sends, aimed at the server.
inline std::vector<Shape> client_shapes() {
    using protocol::messages::ClientMessage;
    using protocol::messages::InputFrame;
    const ClientMessage batch{ClientMessage::InputBatch{}};
    const ClientMessage voice{ClientMessage::VoiceFrame{}};
    std::vector<Shape> out;
    for (Count c : {Count::BytesLeft, Count::AllThatFit}) {
        out.push_back(list_shape("InputBatch frames", batch, 1, InputFrame{}, c));
        out.push_back(list_shape("enveloped InputBatch frames", enveloped(batch), 1, InputFrame{}, c));
        out.push_back(list_shape("VoiceFrame data", voice, 0, std::uint8_t{0}, c));
    }
    return out;
}

// Messages the server sends, aimed at a client.
inline std::vector<Shape> server_shapes() {
    namespace m = protocol::messages;
    using m::ServerMessage;
    const ServerMessage state{ServerMessage::GameState{}};
    const ServerMessage baseline{ServerMessage::BaselineSnapshot{}};
    const std::string sixteen(16, 'm');  // one heap block per string
    std::vector<Shape> out;
    for (Count c : {Count::BytesLeft, Count::AllThatFit}) {
        // players come first: tick and four empty lists follow
        out.push_back(list_shape("GameState players", state, 40, m::NetworkPlayer{}, c));
        out.push_back(list_shape("enveloped GameState players", enveloped(state), 40, m::NetworkPlayer{}, c));
        out.push_back(list_shape("GameState one-pose frames", state, 24, m::PosFrame{Tick{}, {m::PoseEntry{}}}, c));
        out.push_back(list_shape("BaselineSnapshot one-tile fire zones", baseline, 24,
                                 m::FireZoneBaseline{PlayerId{}, {WorldPos{}}, 0.0f}, c));
        out.push_back(list_shape("BaselineSnapshot client ids", baseline, 8, std::pair{PlayerId{1}, sixteen}, c));
        out.push_back(
            list_shape("MatchStats lines", ServerMessage{ServerMessage::MatchStats{}}, 0, m::MatchStatLine{}, c));
        out.push_back(list_shape("MapVoteStarted maps", ServerMessage{ServerMessage::MapVoteStarted{}}, 1, sixteen, c));
    }
    return out;
}

}  // namespace game::testing::hostile
