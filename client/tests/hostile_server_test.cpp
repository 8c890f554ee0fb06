// A broken or hostile server never stops, hangs or freezes the client: every
// message kind, its fields pushed to their extremes, goes through the real
// intake (socket, decode, dispatch) in play and in sign-on, followed by the
// frame's presentation and a block of the mixer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

#include "client/tests/support/presentation_frame.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "game/protocol/map_reach.hpp"
#include "game/tests/hostile_datagrams.hpp"
#include "game/tests/message_samples.hpp"
#include "sound/mixer.hpp"

namespace hostile_server_test {

using game::protocol::messages::ServerMessage;
namespace messages = game::protocol::messages;
namespace wire = game::protocol::wire;
using M = ServerMessage;

constexpr float kFloatMax = std::numeric_limits<float>::max();
constexpr float kReach = messages::MAP_REACH_M;
// The centimetre grid rounds a quantized position at the reach just past it.
constexpr float kQuantReach = 0.999f * kReach;

// What every field of one kind becomes.
struct Extremes {
    const char* what;
    float plain;     // plain floats that are no position
    float position;  // plain-float positions
    float quantized_pos, quantized_vel, score;
    bool ints_at_max;  // else the lowest value
    bool empty;        // strings, lists and optionals emptied instead
    int enum_offset;   // added to every enumeration's index: past its end is unknown
};

// Text a player never types: controls, a NUL, bidirectional overrides,
// combining marks, a 4-byte character and a long run.
std::string odd_text() {
    std::string s = "\x01\x7f\n\r\t";
    s.push_back('\0');
    s += "\u202e\u2066\u0301\u0301\u0301\U0001F4A3%s{}{:>99999}../../";
    s += std::string(600, 'W');
    return s;
}

// Rewrites a message through its own field description.
class Extremise {
public:
    static constexpr bool reading = false;
    explicit Extremise(const Extremes& x) : x_(x) {}

    template <class T>
    void operator()(T& v) {
        using namespace wire::detail;
        if constexpr (std::is_floating_point_v<T>) {
            v = T(x_.plain);
        } else if constexpr (std::is_same_v<T, bool>) {
            v = !x_.empty;
        } else if constexpr (Number<T>) {
            v = x_.ints_at_max ? std::numeric_limits<T>::max() : std::numeric_limits<T>::lowest();
        } else if constexpr (WireEnum<T>) {
            const auto count = variant_count<T>();
            v = T(std::underlying_type_t<T>(x_.enum_offset == 0 ? count - 1 : count - 1 + x_.enum_offset));
        } else if constexpr (std::is_same_v<T, std::string>) {
            v = x_.empty ? std::string() : odd_text();
        } else if constexpr (is_vector<T>::value) {
            if (x_.empty) v.clear();
            for (auto& e : v) (*this)(e);
        } else if constexpr (is_optional<T>::value) {
            if (x_.empty) v.reset();
            else if (v) (*this)(*v);
        } else if constexpr (is_array<T>::value) {
            for (auto& e : v) (*this)(e);
        } else if constexpr (is_tuple_like<T>::value) {
            std::apply([&](auto&... e) { ((*this)(e), ...); }, v);
        } else if constexpr (std::is_same_v<T, game::WorldPos>) {
            v = glm::vec3(x_.position, -x_.position, x_.position);
        } else if constexpr (std::is_base_of_v<glm::vec3, T>) {
            v = glm::vec3(x_.plain, -x_.plain, x_.plain);
        } else if constexpr (is_variant<T>::value) {
            std::visit([&](auto& alt) { (*this)(alt); }, v);
        } else if constexpr (is_box<T>::value) {
            (*this)(*v);
        } else if constexpr (std::is_same_v<T, std::monostate>) {
        } else if constexpr (requires(T& t, Extremise& e) { t.walk(e); }) {
            v.walk(*this);
        } else {
            static_assert(always_false<T>, "type has no wire form");
        }
    }
    void vec3_pos(glm::vec3& v) { v = glm::vec3(x_.quantized_pos, -x_.quantized_pos, x_.quantized_pos); }
    void vec3_vel(glm::vec3& v) { v = glm::vec3(x_.quantized_vel, -x_.quantized_vel, x_.quantized_vel); }
    void quat_smallest3(glm::quat& q) { q = glm::quat(x_.plain, x_.plain, -x_.plain, x_.plain); }
    void score(float& s) { s = x_.score; }

private:
    const Extremes& x_;
};

// The largest values each quantizer still carries.
constexpr float kQuantPosMax = 2.1e7f;
constexpr float kQuantVelMax = 327.0f;
constexpr float kScoreMax = 3276.0f;

const Extremes kModes[] = {
    {"largest, positions at the map's reach", kFloatMax, kReach, kQuantReach, kQuantVelMax, kScoreMax, true, false, 0},
    {"lowest, positions at the map's reach", -kFloatMax, -kReach, -kQuantReach, -kQuantVelMax, -kScoreMax, false, false, 0},
    {"positions at the float range", 1.0f, kFloatMax, kQuantPosMax, kQuantVelMax, kScoreMax, true, false, 0},
    {"NaN", std::nanf(""), std::nanf(""), 0.0f, 0.0f, 0.0f, true, false, 0},
    {"infinite", std::numeric_limits<float>::infinity(), 5.0f, 5.0f, 1.0f, 1.0f, false, false, 0},
    {"empty and zero", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, false, true, 0},
    {"unknown enumeration values", 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, true, false, 1},
};

ServerMessage extremised(ServerMessage m, const Extremes& x) {
    Extremise e(x);
    e(static_cast<messages::ServerMessageBase&>(m));
    return m;
}

bool leaves_play(const ServerMessage& m) {
    return std::holds_alternative<M::ConnectAccepted>(m) || std::holds_alternative<M::ConnectRejected>(m);
}

struct Client : presentation_test::PresentationFrame {
    quarn::ScopedFatalThrow stops_throw;
    std::vector<quarn_sound::StereoFrame> block = std::vector<quarn_sound::StereoFrame>(quarn_sound::kMixerBlockFrames);

    // One frame of the client: the intake, the presentation and one block
    // of the scene's mixer, each of which would throw on a stop.
    void run_frame() {
        session.pump();
        if (game.game_state == client::GameState::Playing) frame();
        std::fill(block.begin(), block.end(), quarn_sound::StereoFrame{0.0f, 0.0f});
        scene().graph.sound_context().state()->render(block);
    }
    void sign_on_frame() {
        session.drain();
        std::fill(block.begin(), block.end(), quarn_sound::StereoFrame{0.0f, 0.0f});
        scene().graph.sound_context().state()->render(block);
    }
    bool mix_finite() const {
        return std::ranges::all_of(block, [](const auto& f) { return std::isfinite(f.first) && std::isfinite(f.second); });
    }
    // A plain chat line still lands: the intake goes on.
    void expect_still_listening(const std::string& marker, bool sign_on) {
        game.game_state = client::GameState::Playing;
        session.server.send(M::Chat{game::PlayerId{2}, "Bob", marker, false});
        session.pump();
        ASSERT_FALSE(game.chat_messages.empty());
        EXPECT_EQ(std::get<1>(game.chat_messages.front()), marker) << (sign_on ? "sign-on" : "play");
    }
};

// Every message kind in play, then in sign-on before the server accepted the
// client, under each table of extremes; the connection-ending kinds last.
TEST(NetHostileServer, EveryMessageKindAtItsExtremesLeavesTheClientRunning) {
    const auto samples = game::testing::message_samples::every_server_message();
    for (const Extremes& x : kModes) {
        SCOPED_TRACE(x.what);
        std::vector<ServerMessage> in_play;
        std::vector<ServerMessage> last;
        for (const auto& sample : samples) (leaves_play(sample) ? last : in_play).push_back(extremised(sample, x));
        {
            Client c;
            quarn::log::Capture log;
            for (const auto& m : in_play) {
                SCOPED_TRACE(messages::name(m));
                c.session.server.send(m);
                ASSERT_NO_THROW(c.run_frame());
                ASSERT_NO_THROW(c.frame());
                EXPECT_TRUE(c.mix_finite());
            }
            EXPECT_EQ(c.game.game_state, client::GameState::Playing);
            c.expect_still_listening("still here", false);
            for (const auto& m : last) {
                SCOPED_TRACE(messages::name(m));
                c.session.server.send(m);
                ASSERT_NO_THROW(c.run_frame());
            }
        }
        {
            // The same messages before ConnectAccepted, as the sign-on reads them.
            Client c;
            c.game.my_player_id.reset();
            c.game.game_state = client::GameState::LoadingMap;
            for (const auto& m : in_play) {
                SCOPED_TRACE(messages::name(m));
                c.session.server.send(m);
                ASSERT_NO_THROW(c.sign_on_frame());
            }
            c.expect_still_listening("still signing on", true);
        }
    }
}

// A position beyond the map's reach is dropped at intake with one line; one
// inside it is applied.
TEST(NetHostileServer, PositionsBeyondTheMapsReachAreDroppedWithOneLine) {
    struct Case {
        const char* what;
        glm::vec3 at;
        bool applied;
    };
    const Case cases[] = {
        {"the float range", {kFloatMax, 0.0f, -kFloatMax}, false},
        {"just past the reach", {0.0f, kReach * 1.01f, 0.0f}, false},
        {"at the reach", {kReach, 0.0f, -kReach}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Client client;
        quarn::log::Capture log;
        client.session.server.send(M::BombThrown{game::PlayerId{2}, c.at, glm::vec3(0.0f)});
        ASSERT_NO_THROW(client.run_frame());
        ASSERT_NO_THROW(client.run_frame());
        EXPECT_TRUE(client.mix_finite());
        EXPECT_EQ(client.game.dropped_bomb_pose.has_value(), c.applied);
        EXPECT_EQ(log.count("position beyond the map's reach"), c.applied ? 0u : 1u);
    }
}

// Lists as long as a datagram holds reach their handlers and pass.
TEST(NetHostileServer, TheLongestListsADatagramHoldsLeaveTheClientRunning) {
    for (const auto& shape : game::testing::hostile::server_shapes()) {
        SCOPED_TRACE(shape.name);
        Client c;
        c.session.server.send_bytes(shape.datagram);
        ASSERT_NO_THROW(c.run_frame());
        ASSERT_NO_THROW(c.frame());
        c.expect_still_listening("after " + shape.name, false);
    }
}

}  // namespace hostile_server_test
