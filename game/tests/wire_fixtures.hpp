/*
 * Each record lists its fields once in a walk template, and the walker passed in decides what is
 * done with them, so the order of calls in walk is the order on the wire. Defaulted equality lets
 * a test compare a decoded record with the one it encoded. The records build up from single fields
 * to Message, whose Envelope can hold another Message.
 */
#pragma once
// Small records covering every kind of the wire encoding, shared by the wire,
// framing and fuzz tests.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "game/player_id.hpp"
#include "game/protocol/wire.hpp"
#include "game/team.hpp"

namespace game::testing {

enum class Colour : std::uint32_t { Cyan, Magenta, Yellow };
// Must stay equal to the number of enumerators, whose values run from 0 without gaps.
constexpr std::uint32_t wire_variant_count(Colour) { return 3; }

struct Pose {
    glm::vec3 position{0.0f};
    // glm::quat takes w first, so this is the identity rotation.
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 velocity{0.0f};
    float score = 0.0f;

    template <class W>
    void walk(W& w) {
        // Pose uses the walker's named methods for its vectors, while Everything passes a
        // glm::vec3 straight to w; the two together cover both forms.
        w.vec3_pos(position);
        w.quat_smallest3(rotation);
        w.vec3_vel(velocity);
        w.score(score);
    }
    bool operator==(const Pose&) const = default;
};

// Has no fields to walk, so as the first alternative of Cause it is also what a default Cause
// holds.
struct Unit {
    template <class W>
    void walk(W&) {}
    bool operator==(const Unit&) const = default;
};
struct Hit {
    std::uint8_t weapon = 0;
    bool headshot = false;
    template <class W>
    void walk(W& w) {
        w(weapon);
        w(headshot);
    }
    bool operator==(const Hit&) const = default;
};
using Cause = std::variant<Unit, Hit>;

// One of every plain kind, in a fixed order.
struct Everything {
    std::uint8_t u8 = 0;
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    std::uint64_t u64 = 0;
    std::int8_t i8 = 0;
    std::int16_t i16 = 0;
    std::int32_t i32 = 0;
    std::int64_t i64 = 0;
    float f32 = 0.0f;
    double f64 = 0.0;
    bool flag = false;
    std::string text;
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> words;
    std::optional<PlayerId> who;
    std::array<std::uint8_t, 4> fixed{};
    glm::vec3 plain_vec{0.0f};
    Team team = Team::Spectator;
    Colour colour = Colour::Cyan;
    Cause cause;
    std::pair<PlayerId, std::string> tagged;
    std::vector<Pose> poses;

    template <class W>
    void walk(W& w) {
        // A field added above needs a line here too. If it is left out, it keeps its default after
        // decoding, and equality notices that only when the sample value differs from the default.
        w(u8);
        w(u16);
        w(u32);
        w(u64);
        w(i8);
        w(i16);
        w(i32);
        w(i64);
        w(f32);
        w(f64);
        w(flag);
        w(text);
        w(bytes);
        w(words);
        w(who);
        w(fixed);
        w(plain_vec);
        w(team);
        w(colour);
        w(cause);
        w(tagged);
        w(poses);
    }
    bool operator==(const Everything&) const = default;
};

// A message set with an envelope that holds a message of the same set.
struct Message;
struct Ping {
    std::uint64_t sent_at_ms = 0;
    std::uint16_t rtt_ms = 0;
    template <class W>
    void walk(W& w) {
        w(sent_at_ms);
        w(rtt_ms);
    }
    bool operator==(const Ping&) const = default;
};
struct Leave {
    template <class W>
    void walk(W&) {}
    bool operator==(const Leave&) const = default;
};
struct Envelope {
    std::uint32_t seq = 0;
    // Box is what lets the type contain itself: Message is still incomplete here, and holding one
    // directly would need infinite size.
    protocol::wire::Box<Message> inner;
    template <class W>
    void walk(W& w) {
        w(seq);
        w(inner);
    }
    bool operator==(const Envelope&) const = default;
};
struct Message {
    // The order of the alternatives sets their index: Ping 0, Leave 1, Everything 2, Envelope 3.
    std::variant<Ping, Leave, Everything, Envelope> v;
    template <class W>
    void walk(W& w) {
        w(v);
    }
    bool operator==(const Message&) const = default;
};

// Fields are set away from their defaults, so one lost on the way shows up in a comparison.
inline Everything sample_everything() {
    Everything e;
    e.u8 = 0xAB;
    e.u16 = 0xBEEF;
    e.u32 = 0xDEADBEEF;
    e.u64 = 0x0123456789ABCDEFull;
    e.i8 = -5;
    e.i16 = -300;
    // The signed values are too wide for the next smaller type: -300 does not fit 8 bits, -70000
    // not 16, and -5000000000 not 32.
    e.i32 = -70000;
    e.i64 = -5000000000ll;
    // Both floating-point samples are exact in binary, so they can be compared with ==.
    e.f32 = -1.5f;
    e.f64 = 2.25;
    e.flag = true;
    // In UTF-8 this is 7 characters but 11 bytes, which tells a byte length from a character
    // count.
    e.text = "gr\u00fc\u00dfe \u2603";
    // The 0 in the middle would cut the data short if it were treated as a terminated string.
    e.bytes = {1, 2, 3, 0, 255};
    e.words = {"", "a", "bc"};
    e.who = PlayerId{7};
    e.fixed = {9, 8, 7, 6};
    e.plain_vec = {1.0f, -2.0f, 3.5f};
    e.team = Team::Blue;
    e.colour = Colour::Yellow;
    e.cause = Hit{3, true};
    e.tagged = {PlayerId{42}, "name"};
    e.poses = {Pose{{1.25f, -2.5f, 100.0f}, {1.0f, 0.0f, 0.0f, 0.0f}, {3.0f, 0.0f, -1.5f}, 12.5f}};
    return e;
}

}  // namespace game::testing
