/*
 * Wraps one input frame in a chain of setters, so a script line reads as a duration followed by
 * the keys held for it. idle() starts the chain, the setters change the frame and return the same
 * object, and the conversion to InputFrame hands over a copy when the chain lands in a frame
 * vector. repeat() and make() then assemble vectors and scenarios.
 */
#pragma once
// A frame of a scenario script written as one chained expression, so a
// builder reads like its script: `hold(28).fire().mod()`.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/test_input/test_scenario.hpp"
#include "client/test_scenarios/frame_builders.hpp"

namespace client::test_scenarios::frame_script {

inline constexpr const char* DETERMINISTIC_MAP = maps::DETERMINISTIC;
inline constexpr const char* NETCODE_MAP = maps::NETCODE;

struct Hold {
    test_input::InputFrame frame;

    // Explicit, so that a bare number in a frame list doesn't quietly become a pause.
    explicit Hold(std::uint32_t ticks) { frame.duration_ticks = ticks; }

    Hold& forward() { return set(frame.input.forward); }
    Hold& backward() { return set(frame.input.backward); }
    Hold& right() { return set(frame.input.right); }
    Hold& jump() { return set(frame.input.jump); }
    Hold& fire() { return set(frame.input.fire); }
    Hold& secondary() { return set(frame.input.secondary_fire); }
    Hold& reload() { return set(frame.input.reload); }
    Hold& use() { return set(frame.input.use_key); }
    Hold& drop() { return set(frame.input.drop_key); }
    Hold& mod() { return set(frame.input.offhand_modifier); }
    Hold& buy_menu() { return set(frame.input.toggle_buy_menu); }
    Hold& zoom() { return set(frame.input.zoom); }
    Hold& look(float x, float y) {
        frame.input.mouse_delta = {x, y};
        return *this;
    }
    Hold& slot(std::uint8_t n) { return opt(frame.input.weapon_slot, n); }
    Hold& buy(std::uint8_t code) { return opt(frame.input.buy_weapon, code); }
    Hold& refund(std::uint8_t code) { return opt(frame.input.refund_weapon, code); }
    Hold& load(std::uint8_t weapon_type) { return opt(frame.input.load_offhand, weapon_type); }
    Hold& wait_playing() { return set(frame.wait_for_playing_phase); }
    Hold& wait_buy() { return set(frame.wait_for_buy_phase); }

    // Implicit on purpose: it lets push_back and braced lists of InputFrame take chains directly.
    // It returns a copy, so the temporary Hold may end with the statement.
    operator test_input::InputFrame() const { return frame; }

  private:
    // Returns a reference to this object, which for idle(28).fire() is a temporary. Store such a
    // chain as a Hold or an InputFrame, not as a reference.
    Hold& set(bool& field) {
        field = true;
        return *this;
    }
    // The optional keeps a value of 0 apart from no request, which load() relies on for the knife,
    // kind 0. A second call on the same frame replaces the first, so two purchases need two
    // frames.
    Hold& opt(std::optional<std::uint8_t>& field, std::uint8_t v) {
        field = v;
        return *this;
    }
};

inline Hold idle(std::uint32_t ticks) { return Hold(ticks); }

// Appends `group` `times` times.
inline void repeat(std::vector<test_input::InputFrame>& frames, int times,
                   const std::vector<test_input::InputFrame>& group) {
    // The group must not be the vector being extended, as insert can't read from its own target.
    // Zero or negative times leave the frames as they were.
    for (int i = 0; i < times; ++i) frames.insert(frames.end(), group.begin(), group.end());
}

inline TestScenario make(std::string name, std::string description, const char* map, std::optional<TestRole> role,
                         std::vector<test_input::InputFrame> frames, std::vector<TestAssertion> assertions) {
    // The parameter named frames doesn't hide the namespace here, because a name before :: is
    // looked up among namespaces and types only.
    return frames::scenario(std::move(name), std::move(description), map, role, std::move(frames),
                            std::move(assertions));
}

}  // namespace client::test_scenarios::frame_script
