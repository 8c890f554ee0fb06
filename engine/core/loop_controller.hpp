#pragma once
// How the running loop can be ended; passed by value into every plugin call.
#include <variant>

namespace quarn {

class ActiveEventLoop;

struct LoopController {
    // The headless loop's running flag.
    struct Headless {
        bool* running;
    };
    // The window event loop while it runs.
    struct WindowTarget {
        ActiveEventLoop* target;
    };

    std::variant<Headless, WindowTarget> arm;

    static LoopController headless(bool& running) { return {Headless{&running}}; }
    static LoopController window_target(ActiveEventLoop& target) { return {WindowTarget{&target}}; }

    bool is_headless() const { return std::holds_alternative<Headless>(arm); }

    // Asks the loop to end: the headless loop after its current pass, the
    // event loop as it decides.
    void exit() const;
};

}  // namespace quarn
