/*
 * Events are plain values in nested variants: an `OsEvent` holds a stage of the loop, a
 * `WindowEvent` or a `DeviceEvent`, and the latter two hold one concrete event each. Readers use
 * `as`, `window` and `device`, which answer null for another kind, so a handler can test one kind
 * after the other. Physical keys can be compared and hashed, which lets them serve as keys of maps
 * and sets.
 */
#pragma once
// The window and device events the window loop hands to plugins and scripts,
// free of the window library's own types.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace quarn {

// Physical keys by position, named after the US layout (key_codes.def).
enum class KeyCode : std::uint32_t {
// Entries are numbered from 0 in list order, so inserting or moving one changes the numbers of the
// keys after it.
#define KEY_CODE(name) name,
#include "engine/core/key_codes.def"
#undef KEY_CODE
};

// Each entry of the list adds one: three entries expand to 0 +1 +1 +1, which is 3.
inline constexpr std::size_t KEY_CODE_COUNT = 0
#define KEY_CODE(name) +1
#include "engine/core/key_codes.def"
#undef KEY_CODE
    ;


// A known key, or the platform's scan code of a key it cannot name.
struct PhysicalKey {
    // A type of its own, so that scan code 30 never equals the known key numbered 30.
    struct Unidentified {
        std::uint32_t scan_code = 0;
        bool operator==(const Unidentified&) const = default;
    };
    std::variant<KeyCode, Unidentified> value;

    static PhysicalKey code(KeyCode k) { return {k}; }
    static PhysicalKey unidentified(std::uint32_t scan_code) { return {Unidentified{scan_code}}; }
    const KeyCode* known() const { return std::get_if<KeyCode>(&value); }
    bool operator==(const PhysicalKey&) const = default;
};

struct PhysicalKeyHash {
    std::size_t operator()(const PhysicalKey& k) const noexcept {
        // Bit 32 marks a scan code and keeps it apart from a known key of the same number: known
        // key 5 gives 5, scan code 5 gives 4294967301.
        const std::uint64_t raw = k.known() ? std::uint64_t(*k.known())
                                            : (std::uint64_t(1) << 32) | std::get<PhysicalKey::Unidentified>(k.value).scan_code;
        // The multiplier is odd, so different raw values still differ in the 64-bit product.
        return std::size_t(raw * 0x9E3779B97F4A7C15ull);
    }
};

enum class ElementState : std::uint8_t { Pressed, Released };

enum class MouseButton : std::uint8_t { Left, Right, Middle, Back, Forward, Other };

struct ModifiersState {
    bool alt = false;
    bool shift = false;
    bool control = false;
    bool system = false;
    bool operator==(const ModifiersState&) const = default;
};

struct MouseScrollDelta {
    struct Lines {
        float x = 0.0f;
        float y = 0.0f;
    };
    struct Pixels {
        double x = 0.0;
        double y = 0.0;
    };
    std::variant<Lines, Pixels> value;
};

enum class TouchPhase : std::uint8_t { Started, Moved, Ended, Cancelled };

struct WindowEvent {
    struct Resized {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };
    struct Moved {
        std::int32_t x = 0;
        std::int32_t y = 0;
    };
    struct CloseRequested {};
    struct Focused {
        bool focused = false;
    };
    struct KeyboardInput {
        PhysicalKey physical_key;
        ElementState state = ElementState::Pressed;
        // The text the key produced, if any.
        std::optional<std::string> text;
        // `InputState` does not read this; it recognises repeats from the state it has stored.
        bool repeat = false;
    };
    struct ModifiersChanged {
        ModifiersState state;
    };
    struct CursorMoved {
        double x = 0.0;
        double y = 0.0;
    };
    struct CursorEntered {};
    struct CursorLeft {};
    struct MouseWheel {
        MouseScrollDelta delta;
    };
    struct MouseInput {
        MouseButton button = MouseButton::Left;
        // The button's number when it is Other.
        std::uint16_t other = 0;
        ElementState state = ElementState::Pressed;
    };
    struct Touch {
        TouchPhase phase = TouchPhase::Started;
        double x = 0.0;
        double y = 0.0;
        std::optional<double> force;
        std::uint64_t id = 0;
    };
    struct ScaleFactorChanged {
        double scale_factor = 1.0;
    };
    struct DroppedFile {
        std::string path;
    };
    struct RedrawRequested {};

    std::variant<Resized, Moved, CloseRequested, Focused, KeyboardInput, ModifiersChanged, CursorMoved, CursorEntered,
                 CursorLeft, MouseWheel, MouseInput, Touch, ScaleFactorChanged, DroppedFile, RedrawRequested>
        value;
};

struct DeviceEvent {
    struct MouseMotion {
        double dx = 0.0;
        double dy = 0.0;
    };
    // `InputState` takes its mouse buttons from this event, by raw number, and not from
    // `WindowEvent::MouseInput`.
    struct Button {
        std::uint32_t button = 0;
        ElementState state = ElementState::Pressed;
    };
    std::variant<MouseMotion, Button> value;
};

struct OsEvent {
    struct NewEvents {};
    struct Resumed {};
    struct Suspended {};
    struct AboutToWait {};
    struct LoopExiting {};
    struct MemoryWarning {};
    struct UserEvent {};

    std::variant<NewEvents, WindowEvent, DeviceEvent, UserEvent, Suspended, Resumed, AboutToWait, LoopExiting,
                 MemoryWarning>
        value;

    template <class T>
    const T* as() const {
        return std::get_if<T>(&value);
    }
    // The window event's arm, if this is that window event.
    template <class T>
    const T* window() const {
        // Two steps: an `OsEvent` that holds a `DeviceEvent` gives null here already, a different
        // window event gives null in the next line. The pointer leads into this event and is valid
        // only while the event lives unchanged.
        const auto* w = std::get_if<WindowEvent>(&value);
        return w ? std::get_if<T>(&w->value) : nullptr;
    }
    template <class T>
    const T* device() const {
        const auto* d = std::get_if<DeviceEvent>(&value);
        return d ? std::get_if<T>(&d->value) : nullptr;
    }
};

}  // namespace quarn
