#include "client/test_scenarios/movement.hpp"

namespace client::test_scenarios::movement {
namespace {

using test_input::InputFrame;

InputFrame idle(std::uint32_t ticks) {
    InputFrame f;
    f.duration_ticks = ticks;
    return f;
}

InputFrame buy(std::uint8_t slot, std::uint32_t ticks) {
    InputFrame f = idle(ticks);
    f.input.buy_weapon = slot;
    return f;
}

}  // namespace

std::vector<InputFrame> heavy_loadout_buy_frames() {
    constexpr std::uint8_t SNIPER = 5, FLASHBANG = 7, SMOKE = 8, HE = 10;
    return {idle(96),          buy(SNIPER, 19), buy(FLASHBANG, 19), buy(HE, 19),
            buy(SMOKE, 19),    buy(FLASHBANG, 19), buy(HE, 19),     buy(SMOKE, 19),
            buy(FLASHBANG, 19), buy(HE, 19),     idle(19),          buy(FLASHBANG, 19)};
}

std::vector<InputFrame> ramp_setup_frames(std::uint8_t buy_slot) {
    InputFrame open = idle(19);
    open.input.toggle_buy_menu = true;
    InputFrame wait = idle(19);
    wait.wait_for_playing_phase = true;
    InputFrame turn = idle(96);
    turn.input.mouse_delta = {16.35f, 0.0f};
    InputFrame walk = idle(172);
    walk.input.forward = true;
    return {idle(96), open, buy(buy_slot, 19), open, wait, turn, walk};
}

}  // namespace client::test_scenarios::movement
