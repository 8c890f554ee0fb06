#include "engine/core/sdl_event_loop.hpp"

#include <SDL.h>

#include <optional>
#include <vector>

namespace quarn {

namespace {

std::optional<KeyCode> key_code(SDL_Scancode s) {
    if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) return KeyCode(std::uint32_t(KeyCode::A) + (s - SDL_SCANCODE_A));
    if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9) return KeyCode(std::uint32_t(KeyCode::Digit1) + (s - SDL_SCANCODE_1));
    if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F12) return KeyCode(std::uint32_t(KeyCode::F1) + (s - SDL_SCANCODE_F1));
    if (s >= SDL_SCANCODE_KP_1 && s <= SDL_SCANCODE_KP_9)
        return KeyCode(std::uint32_t(KeyCode::Numpad1) + (s - SDL_SCANCODE_KP_1));
    switch (s) {
        case SDL_SCANCODE_0: return KeyCode::Digit0;
        case SDL_SCANCODE_RETURN: return KeyCode::Enter;
        case SDL_SCANCODE_ESCAPE: return KeyCode::Escape;
        case SDL_SCANCODE_BACKSPACE: return KeyCode::Backspace;
        case SDL_SCANCODE_TAB: return KeyCode::Tab;
        case SDL_SCANCODE_SPACE: return KeyCode::Space;
        case SDL_SCANCODE_MINUS: return KeyCode::Minus;
        case SDL_SCANCODE_EQUALS: return KeyCode::Equal;
        case SDL_SCANCODE_LEFTBRACKET: return KeyCode::BracketLeft;
        case SDL_SCANCODE_RIGHTBRACKET: return KeyCode::BracketRight;
        case SDL_SCANCODE_BACKSLASH: return KeyCode::Backslash;
        case SDL_SCANCODE_SEMICOLON: return KeyCode::Semicolon;
        case SDL_SCANCODE_APOSTROPHE: return KeyCode::Quote;
        case SDL_SCANCODE_GRAVE: return KeyCode::Backquote;
        case SDL_SCANCODE_COMMA: return KeyCode::Comma;
        case SDL_SCANCODE_PERIOD: return KeyCode::Period;
        case SDL_SCANCODE_SLASH: return KeyCode::Slash;
        case SDL_SCANCODE_CAPSLOCK: return KeyCode::CapsLock;
        case SDL_SCANCODE_PRINTSCREEN: return KeyCode::PrintScreen;
        case SDL_SCANCODE_SCROLLLOCK: return KeyCode::ScrollLock;
        case SDL_SCANCODE_PAUSE: return KeyCode::Pause;
        case SDL_SCANCODE_INSERT: return KeyCode::Insert;
        case SDL_SCANCODE_HOME: return KeyCode::Home;
        case SDL_SCANCODE_PAGEUP: return KeyCode::PageUp;
        case SDL_SCANCODE_DELETE: return KeyCode::Delete;
        case SDL_SCANCODE_END: return KeyCode::End;
        case SDL_SCANCODE_PAGEDOWN: return KeyCode::PageDown;
        case SDL_SCANCODE_RIGHT: return KeyCode::ArrowRight;
        case SDL_SCANCODE_LEFT: return KeyCode::ArrowLeft;
        case SDL_SCANCODE_DOWN: return KeyCode::ArrowDown;
        case SDL_SCANCODE_UP: return KeyCode::ArrowUp;
        case SDL_SCANCODE_NUMLOCKCLEAR: return KeyCode::NumLock;
        case SDL_SCANCODE_KP_DIVIDE: return KeyCode::NumpadDivide;
        case SDL_SCANCODE_KP_MULTIPLY: return KeyCode::NumpadMultiply;
        case SDL_SCANCODE_KP_MINUS: return KeyCode::NumpadSubtract;
        case SDL_SCANCODE_KP_PLUS: return KeyCode::NumpadAdd;
        case SDL_SCANCODE_KP_ENTER: return KeyCode::NumpadEnter;
        case SDL_SCANCODE_KP_0: return KeyCode::Numpad0;
        case SDL_SCANCODE_KP_PERIOD: return KeyCode::NumpadDecimal;
        case SDL_SCANCODE_LCTRL: return KeyCode::ControlLeft;
        case SDL_SCANCODE_LSHIFT: return KeyCode::ShiftLeft;
        case SDL_SCANCODE_LALT: return KeyCode::AltLeft;
        case SDL_SCANCODE_LGUI: return KeyCode::SuperLeft;
        case SDL_SCANCODE_RCTRL: return KeyCode::ControlRight;
        case SDL_SCANCODE_RSHIFT: return KeyCode::ShiftRight;
        case SDL_SCANCODE_RALT: return KeyCode::AltRight;
        case SDL_SCANCODE_RGUI: return KeyCode::SuperRight;
        default: return std::nullopt;
    }
}

PhysicalKey physical_key(SDL_Scancode s) {
    if (auto code = key_code(s)) return PhysicalKey::code(*code);
    return PhysicalKey::unidentified(std::uint32_t(s));
}

ModifiersState modifiers(Uint16 mod) {
    return {(mod & KMOD_ALT) != 0, (mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0, (mod & KMOD_GUI) != 0};
}

WindowEvent::MouseInput mouse_input(Uint8 button, ElementState state) {
    switch (button) {
        case SDL_BUTTON_LEFT: return {MouseButton::Left, 0, state};
        case SDL_BUTTON_RIGHT: return {MouseButton::Right, 0, state};
        case SDL_BUTTON_MIDDLE: return {MouseButton::Middle, 0, state};
        case SDL_BUTTON_X1: return {MouseButton::Back, 0, state};
        case SDL_BUTTON_X2: return {MouseButton::Forward, 0, state};
        default: return {MouseButton::Other, button, state};
    }
}

// Window coordinates to physical pixels.
double pixel_scale(Uint32 window_id) {
    SDL_Window* window = SDL_GetWindowFromID(window_id);
    if (!window) return 1.0;
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(window, &w, &h);
    SDL_GL_GetDrawableSize(window, &pw, &ph);
    return w > 0 && pw > 0 ? double(pw) / double(w) : 1.0;
}

WindowEvent::Resized drawable_size(Uint32 window_id, int w, int h) {
    if (SDL_Window* window = SDL_GetWindowFromID(window_id)) SDL_GL_GetDrawableSize(window, &w, &h);
    return {std::uint32_t(std::max(w, 0)), std::uint32_t(std::max(h, 0))};
}

class Active final : public ActiveEventLoop {
public:
    void exit() override { exiting = true; }
    void set_control_flow_poll() override {}
    bool exiting = false;
};

// One pass's batch in the engine's form; an exposed window only marks a
// redraw, which comes after the batch.
class Translator {
public:
    explicit Translator(ModifiersState& modifiers) : modifiers_(modifiers) {}

    std::vector<OsEvent> events;
    bool redraw = false;

    void add(const SDL_Event& e) {
        switch (e.type) {
            case SDL_QUIT: window(WindowEvent::CloseRequested{}); break;
            case SDL_WINDOWEVENT: add_window(e.window); break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: add_key(e.key); break;
            case SDL_TEXTINPUT: add_text(e.text); break;
            case SDL_MOUSEMOTION: {
                events.push_back(OsEvent{DeviceEvent{DeviceEvent::MouseMotion{double(e.motion.xrel), double(e.motion.yrel)}}});
                const double scale = pixel_scale(e.motion.windowID);
                window(WindowEvent::CursorMoved{e.motion.x * scale, e.motion.y * scale});
                break;
            }
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                const ElementState state = e.type == SDL_MOUSEBUTTONDOWN ? ElementState::Pressed : ElementState::Released;
                events.push_back(OsEvent{DeviceEvent{DeviceEvent::Button{e.button.button, state}}});
                window(mouse_input(e.button.button, state));
                break;
            }
            case SDL_MOUSEWHEEL: {
                const float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
                window(WindowEvent::MouseWheel{MouseScrollDelta{MouseScrollDelta::Lines{e.wheel.preciseX * flip, e.wheel.preciseY * flip}}});
                break;
            }
            case SDL_FINGERDOWN:
            case SDL_FINGERUP:
            case SDL_FINGERMOTION: {
                const TouchPhase phase = e.type == SDL_FINGERDOWN ? TouchPhase::Started
                                         : e.type == SDL_FINGERUP ? TouchPhase::Ended
                                                                  : TouchPhase::Moved;
                const auto size = drawable_size(e.tfinger.windowID, 0, 0);
                window(WindowEvent::Touch{phase, e.tfinger.x * size.width, e.tfinger.y * size.height,
                                          double(e.tfinger.pressure), std::uint64_t(e.tfinger.fingerId)});
                break;
            }
            case SDL_DROPFILE:
                if (e.drop.file) {
                    window(WindowEvent::DroppedFile{e.drop.file});
                    SDL_free(e.drop.file);
                }
                break;
            case SDL_APP_LOWMEMORY: events.push_back(OsEvent{OsEvent::MemoryWarning{}}); break;
            default:
                if (e.type >= SDL_USEREVENT && e.type < SDL_LASTEVENT) events.push_back(OsEvent{OsEvent::UserEvent{}});
                break;
        }
    }

private:
    template <class T>
    void window(T event) {
        events.push_back(OsEvent{WindowEvent{std::move(event)}});
    }

    void add_window(const SDL_WindowEvent& w) {
        switch (w.event) {
            case SDL_WINDOWEVENT_SIZE_CHANGED: window(drawable_size(w.windowID, w.data1, w.data2)); break;
            case SDL_WINDOWEVENT_MOVED: window(WindowEvent::Moved{w.data1, w.data2}); break;
            case SDL_WINDOWEVENT_CLOSE: window(WindowEvent::CloseRequested{}); break;
            case SDL_WINDOWEVENT_FOCUS_GAINED: window(WindowEvent::Focused{true}); break;
            case SDL_WINDOWEVENT_FOCUS_LOST: window(WindowEvent::Focused{false}); break;
            case SDL_WINDOWEVENT_ENTER: window(WindowEvent::CursorEntered{}); break;
            case SDL_WINDOWEVENT_LEAVE: window(WindowEvent::CursorLeft{}); break;
            case SDL_WINDOWEVENT_EXPOSED: redraw = true; break;
            default: break;
        }
    }

    void add_key(const SDL_KeyboardEvent& k) {
        const ElementState state = k.state == SDL_PRESSED ? ElementState::Pressed : ElementState::Released;
        window(WindowEvent::KeyboardInput{physical_key(k.keysym.scancode), state, std::nullopt, k.repeat != 0});
        last_key_ = events.size() - 1;
        // The library's modifier state as of this key (what SDL_GetModState
        // answered then), diffed against the last one reported.
        const ModifiersState now = modifiers(k.keysym.mod);
        if (now != modifiers_) {
            modifiers_ = now;
            window(WindowEvent::ModifiersChanged{now});
        }
    }

    // Text belongs to the key press just before it.
    void add_text(const SDL_TextInputEvent& t) {
        if (!last_key_) return;
        auto* key = std::get_if<WindowEvent::KeyboardInput>(&std::get<WindowEvent>(events[*last_key_].value).value);
        if (!key || key->state != ElementState::Pressed) return;
        key->text = key->text.value_or("") + t.text;
    }

    std::optional<std::size_t> last_key_;
    ModifiersState& modifiers_;
};

}  // namespace

std::expected<std::unique_ptr<SdlEventLoop>, std::string> SdlEventLoop::new_() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return std::unexpected(std::string(SDL_GetError()));
    return std::unique_ptr<SdlEventLoop>(new SdlEventLoop());
}

SdlEventLoop::~SdlEventLoop() { SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS); }

void SdlEventLoop::push_close_request() {
    SDL_Event event{};
    event.type = SDL_QUIT;
    SDL_PushEvent(&event);
}

std::expected<void, std::string> SdlEventLoop::run(EventHandler handler) {
    Active active;
    ModifiersState modifiers;
    bool first = true;
    while (!active.exiting) {
        handler(OsEvent{OsEvent::NewEvents{}}, active);
        if (first) {
            first = false;
            handler(OsEvent{OsEvent::Resumed{}}, active);
        }
        Translator batch(modifiers);
        SDL_Event e;
        while (SDL_PollEvent(&e)) batch.add(e);
        for (const OsEvent& event : batch.events) handler(event, active);
        if (batch.redraw) handler(OsEvent{WindowEvent{WindowEvent::RedrawRequested{}}}, active);
        handler(OsEvent{OsEvent::AboutToWait{}}, active);
    }
    handler(OsEvent{OsEvent::LoopExiting{}}, active);
    return {};
}

}  // namespace quarn
