/*
 * Turns SDL's event queue into the engine's own events and feeds them to one handler. Each pass of
 * run sends NewEvents, then the translated batch, at most one RedrawRequested and AboutToWait, and
 * then either waits for the deadline or goes straight on. Translator converts the whole batch
 * before the handler sees any of it, so that typed text can still be joined to its key press.
 * Active carries the handler's wishes back to run. Events taken from the queue during a wait are
 * kept and go first into the next batch.
 */
#include "engine/core/sdl_event_loop.hpp"

#include <SDL.h>

#include <chrono>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace quarn {

namespace {

// SDL scan codes whose keys have a name; the letter, digit, keypad-digit and
// function-key runs are mapped by range.
struct ScanCodeName {
    SDL_Scancode scan_code;
    KeyCode code;
};
// key_code searches this table after its ranges, and a key in neither ends up unidentified. Keypad
// 0 is listed here because SDL numbers it after keypad 9, outside the run that starts at 1.
constexpr ScanCodeName SCAN_CODES[] = {
    {SDL_SCANCODE_GRAVE, KeyCode::Backquote},
    {SDL_SCANCODE_BACKSLASH, KeyCode::Backslash},
    {SDL_SCANCODE_LEFTBRACKET, KeyCode::BracketLeft},
    {SDL_SCANCODE_RIGHTBRACKET, KeyCode::BracketRight},
    {SDL_SCANCODE_COMMA, KeyCode::Comma},
    {SDL_SCANCODE_EQUALS, KeyCode::Equal},
    {SDL_SCANCODE_NONUSBACKSLASH, KeyCode::IntlBackslash},
    {SDL_SCANCODE_INTERNATIONAL1, KeyCode::IntlRo},
    {SDL_SCANCODE_INTERNATIONAL3, KeyCode::IntlYen},
    {SDL_SCANCODE_MINUS, KeyCode::Minus},
    {SDL_SCANCODE_PERIOD, KeyCode::Period},
    {SDL_SCANCODE_APOSTROPHE, KeyCode::Quote},
    {SDL_SCANCODE_SEMICOLON, KeyCode::Semicolon},
    {SDL_SCANCODE_SLASH, KeyCode::Slash},
    {SDL_SCANCODE_LALT, KeyCode::AltLeft},
    {SDL_SCANCODE_RALT, KeyCode::AltRight},
    {SDL_SCANCODE_BACKSPACE, KeyCode::Backspace},
    {SDL_SCANCODE_CAPSLOCK, KeyCode::CapsLock},
    {SDL_SCANCODE_APPLICATION, KeyCode::ContextMenu},
    {SDL_SCANCODE_LCTRL, KeyCode::ControlLeft},
    {SDL_SCANCODE_RCTRL, KeyCode::ControlRight},
    {SDL_SCANCODE_RETURN, KeyCode::Enter},
    {SDL_SCANCODE_LGUI, KeyCode::SuperLeft},
    {SDL_SCANCODE_RGUI, KeyCode::SuperRight},
    {SDL_SCANCODE_LSHIFT, KeyCode::ShiftLeft},
    {SDL_SCANCODE_RSHIFT, KeyCode::ShiftRight},
    {SDL_SCANCODE_SPACE, KeyCode::Space},
    {SDL_SCANCODE_TAB, KeyCode::Tab},
    {SDL_SCANCODE_INTERNATIONAL4, KeyCode::Convert},
    {SDL_SCANCODE_INTERNATIONAL2, KeyCode::KanaMode},
    {SDL_SCANCODE_LANG1, KeyCode::Lang1},
    {SDL_SCANCODE_LANG2, KeyCode::Lang2},
    {SDL_SCANCODE_LANG3, KeyCode::Lang3},
    {SDL_SCANCODE_LANG4, KeyCode::Lang4},
    {SDL_SCANCODE_LANG5, KeyCode::Lang5},
    {SDL_SCANCODE_INTERNATIONAL5, KeyCode::NonConvert},
    {SDL_SCANCODE_DELETE, KeyCode::Delete},
    {SDL_SCANCODE_END, KeyCode::End},
    {SDL_SCANCODE_HELP, KeyCode::Help},
    {SDL_SCANCODE_HOME, KeyCode::Home},
    {SDL_SCANCODE_INSERT, KeyCode::Insert},
    {SDL_SCANCODE_PAGEDOWN, KeyCode::PageDown},
    {SDL_SCANCODE_PAGEUP, KeyCode::PageUp},
    {SDL_SCANCODE_DOWN, KeyCode::ArrowDown},
    {SDL_SCANCODE_LEFT, KeyCode::ArrowLeft},
    {SDL_SCANCODE_RIGHT, KeyCode::ArrowRight},
    {SDL_SCANCODE_UP, KeyCode::ArrowUp},
    {SDL_SCANCODE_NUMLOCKCLEAR, KeyCode::NumLock},
    {SDL_SCANCODE_KP_0, KeyCode::Numpad0},
    {SDL_SCANCODE_KP_PLUS, KeyCode::NumpadAdd},
    {SDL_SCANCODE_KP_BACKSPACE, KeyCode::NumpadBackspace},
    {SDL_SCANCODE_KP_CLEAR, KeyCode::NumpadClear},
    {SDL_SCANCODE_KP_CLEARENTRY, KeyCode::NumpadClearEntry},
    {SDL_SCANCODE_KP_COMMA, KeyCode::NumpadComma},
    {SDL_SCANCODE_KP_PERIOD, KeyCode::NumpadDecimal},
    {SDL_SCANCODE_KP_DIVIDE, KeyCode::NumpadDivide},
    {SDL_SCANCODE_KP_ENTER, KeyCode::NumpadEnter},
    {SDL_SCANCODE_KP_EQUALS, KeyCode::NumpadEqual},
    {SDL_SCANCODE_KP_HASH, KeyCode::NumpadHash},
    {SDL_SCANCODE_KP_MEMADD, KeyCode::NumpadMemoryAdd},
    {SDL_SCANCODE_KP_MEMCLEAR, KeyCode::NumpadMemoryClear},
    {SDL_SCANCODE_KP_MEMRECALL, KeyCode::NumpadMemoryRecall},
    {SDL_SCANCODE_KP_MEMSTORE, KeyCode::NumpadMemoryStore},
    {SDL_SCANCODE_KP_MEMSUBTRACT, KeyCode::NumpadMemorySubtract},
    {SDL_SCANCODE_KP_MULTIPLY, KeyCode::NumpadMultiply},
    {SDL_SCANCODE_KP_LEFTPAREN, KeyCode::NumpadParenLeft},
    {SDL_SCANCODE_KP_RIGHTPAREN, KeyCode::NumpadParenRight},
    {SDL_SCANCODE_KP_MINUS, KeyCode::NumpadSubtract},
    {SDL_SCANCODE_ESCAPE, KeyCode::Escape},
    {SDL_SCANCODE_PRINTSCREEN, KeyCode::PrintScreen},
    {SDL_SCANCODE_SCROLLLOCK, KeyCode::ScrollLock},
    {SDL_SCANCODE_PAUSE, KeyCode::Pause},
    {SDL_SCANCODE_AC_BACK, KeyCode::BrowserBack},
    {SDL_SCANCODE_AC_BOOKMARKS, KeyCode::BrowserFavorites},
    {SDL_SCANCODE_AC_FORWARD, KeyCode::BrowserForward},
    {SDL_SCANCODE_AC_HOME, KeyCode::BrowserHome},
    {SDL_SCANCODE_AC_REFRESH, KeyCode::BrowserRefresh},
    {SDL_SCANCODE_AC_SEARCH, KeyCode::BrowserSearch},
    {SDL_SCANCODE_AC_STOP, KeyCode::BrowserStop},
    {SDL_SCANCODE_EJECT, KeyCode::Eject},
    {SDL_SCANCODE_APP1, KeyCode::LaunchApp1},
    {SDL_SCANCODE_APP2, KeyCode::LaunchApp2},
    {SDL_SCANCODE_MAIL, KeyCode::LaunchMail},
    {SDL_SCANCODE_AUDIOPLAY, KeyCode::MediaPlayPause},
    {SDL_SCANCODE_MEDIASELECT, KeyCode::MediaSelect},
    {SDL_SCANCODE_AUDIOSTOP, KeyCode::MediaStop},
    {SDL_SCANCODE_AUDIONEXT, KeyCode::MediaTrackNext},
    {SDL_SCANCODE_AUDIOPREV, KeyCode::MediaTrackPrevious},
    {SDL_SCANCODE_POWER, KeyCode::Power},
    {SDL_SCANCODE_SLEEP, KeyCode::Sleep},
    {SDL_SCANCODE_VOLUMEDOWN, KeyCode::AudioVolumeDown},
    {SDL_SCANCODE_MUTE, KeyCode::AudioVolumeMute},
    {SDL_SCANCODE_VOLUMEUP, KeyCode::AudioVolumeUp},
    {SDL_SCANCODE_STOP, KeyCode::Abort},
    {SDL_SCANCODE_AGAIN, KeyCode::Again},
    {SDL_SCANCODE_COPY, KeyCode::Copy},
    {SDL_SCANCODE_CUT, KeyCode::Cut},
    {SDL_SCANCODE_FIND, KeyCode::Find},
    {SDL_SCANCODE_PASTE, KeyCode::Paste},
    {SDL_SCANCODE_MENU, KeyCode::Props},
    {SDL_SCANCODE_SELECT, KeyCode::Select},
    {SDL_SCANCODE_UNDO, KeyCode::Undo},
};

// The ranges rely on KeyCode numbering each run in the same order as SDL. SDL_SCANCODE_C lies 2
// after SDL_SCANCODE_A, so it becomes KeyA + 2, which must be KeyC.
std::optional<KeyCode> key_code(SDL_Scancode s) {
    const auto offset = [](KeyCode first, int n) { return KeyCode(std::uint32_t(first) + std::uint32_t(n)); };
    if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) return offset(KeyCode::KeyA, s - SDL_SCANCODE_A);
    if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9) return offset(KeyCode::Digit1, s - SDL_SCANCODE_1);
    // SDL places 0 after 9, so it cannot be part of the run from 1.
    if (s == SDL_SCANCODE_0) return KeyCode::Digit0;
    if (s >= SDL_SCANCODE_KP_1 && s <= SDL_SCANCODE_KP_9) return offset(KeyCode::Numpad1, s - SDL_SCANCODE_KP_1);
    if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F12) return offset(KeyCode::F1, s - SDL_SCANCODE_F1);
    // F13 does not follow F12 directly in SDL's numbering, hence a second range.
    if (s >= SDL_SCANCODE_F13 && s <= SDL_SCANCODE_F24) return offset(KeyCode::F13, s - SDL_SCANCODE_F13);
    for (const ScanCodeName& entry : SCAN_CODES) {
        if (entry.scan_code == s) return entry.code;
    }
    return std::nullopt;
}

// An unmapped key keeps its raw scan code, so different unknown keys can still be told apart.
PhysicalKey physical_key(SDL_Scancode s) {
    if (auto code = key_code(s)) return PhysicalKey::code(*code);
    return PhysicalKey::unidentified(std::uint32_t(s));
}

// The fields are filled by position: alt, shift, control, super. Each mask covers the left and the
// right key, so either one sets the flag.
ModifiersState modifiers(Uint16 mod) {
    return {(mod & KMOD_ALT) != 0, (mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0, (mod & KMOD_GUI) != 0};
}

// Named buttons carry 0 as their number; any other keeps SDL's, so button 6 becomes Other with 6.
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
    // An event may name a window that is already gone; its coordinates then pass through unscaled.
    if (!window) return 1.0;
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(window, &w, &h);
    SDL_GL_GetDrawableSize(window, &pw, &ph);
    // A window 800 wide with a drawable 1600 wide gives 2.0. The width ratio serves both axes, and
    // a zero width falls back to 1.0 instead of dividing by it.
    return w > 0 && pw > 0 ? double(pw) / double(w) : 1.0;
}

// The given size is used only if the window cannot be found. Negative values are raised to 0
// before the conversion, which would otherwise turn them into huge unsigned numbers.
WindowEvent::Resized drawable_size(Uint32 window_id, int w, int h) {
    if (SDL_Window* window = SDL_GetWindowFromID(window_id)) SDL_GL_GetDrawableSize(window, &w, &h);
    return {std::uint32_t(std::max(w, 0)), std::uint32_t(std::max(h, 0))};
}

// What the handler sets here is read by run. exit only raises a flag, so the rest of the current
// pass is still delivered. A deadline stays in force over later passes until it is replaced or
// cleared, and one already past ends the wait at once.
class Active final : public ActiveEventLoop {
public:
    void exit() override { exiting = true; }
    void set_control_flow_poll() override { wait_until.reset(); }
    void set_control_flow_wait_until(std::chrono::steady_clock::time_point deadline) override { wait_until = deadline; }
    bool exiting = false;
    std::optional<std::chrono::steady_clock::time_point> wait_until;
};

bool is_redraw_request(const SDL_Event& e) {
    return e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED;
}

// Without a window system the library cannot block on its queue and polls
// it every millisecond instead. Only what the program pushes itself reaches
// such a queue, and the pass at the deadline takes it.
bool queue_wait_blocks() {
    // SDL answers null when no video driver is initialised; that case counts as one that can
    // block.
    const char* driver = SDL_GetCurrentVideoDriver();
    const std::string_view name = driver ? driver : "";
    return name != "offscreen" && name != "dummy";
}

// Blocks until an event other than a redraw request arrives or the deadline
// passes; what it takes from the queue goes to `taken`, in order.
void wait_for_event(std::chrono::steady_clock::time_point deadline, std::vector<SDL_Event>& taken) {
    using namespace std::chrono;
    // Asked once, at the first wait, and kept for the rest of the process. run needs an object
    // from new_, so SDL's video part has been initialised by then.
    static const bool blocks = queue_wait_blocks();
    if (!blocks) {
        // Whatever is pushed during this sleep stays in SDL's queue and is polled by the next
        // pass.
        std::this_thread::sleep_until(deadline);
        return;
    }
    for (;;) {
        const auto now = steady_clock::now();
        if (now >= deadline) return;
        // The conversion rounds down, so the wait never overshoots: with 16.9 ms left it waits 16
        // and the loop comes round for the remainder. Below 1 ms the result is 0, which would not
        // block and would make this loop spin.
        const auto ms = duration_cast<milliseconds>(deadline - now).count();
        if (ms == 0) {
            // The library waits in whole milliseconds.
            std::this_thread::sleep_until(deadline);
            return;
        }
        SDL_Event e;
        // Zero means that no event came, and the loop then checks the clock again.
        if (SDL_WaitEventTimeout(&e, int(ms)) == 0) continue;
        taken.push_back(e);
        // A redraw request is kept but does not end the wait. An expose 3 ms into a 16 ms wait is
        // handled at the deadline, so redraws do not speed up the loop.
        if (!is_redraw_request(e)) return;
    }
}

// One pass's batch in the engine's form; an exposed window only marks a
// redraw, which comes after the batch.
class Translator {
public:
    // The modifier state belongs to run and outlives this batch, so a change is noticed across
    // passes too.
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
                // One motion gives two events: the relative movement as SDL reports it, then the
                // cursor position scaled to pixels.
                events.push_back(OsEvent{DeviceEvent{DeviceEvent::MouseMotion{double(e.motion.xrel), double(e.motion.yrel)}}});
                const double scale = pixel_scale(e.motion.windowID);
                window(WindowEvent::CursorMoved{e.motion.x * scale, e.motion.y * scale});
                break;
            }
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                const ElementState state = e.type == SDL_MOUSEBUTTONDOWN ? ElementState::Pressed : ElementState::Released;
                // A button is also reported twice, first with SDL's raw number and then with the
                // mapped button.
                events.push_back(OsEvent{DeviceEvent{DeviceEvent::Button{e.button.button, state}}});
                window(mouse_input(e.button.button, state));
                break;
            }
            case SDL_MOUSEWHEEL: {
                // SDL reports reversed values when the direction is flipped, and the factor turns
                // them back: a preciseY of -1 becomes 1.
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
                // SDL gives finger positions as fractions of the window, so 0.5 on a drawable 1920
                // wide becomes 960. If the window is not found, the size is 0 and so is the
                // position.
                const auto size = drawable_size(e.tfinger.windowID, 0, 0);
                window(WindowEvent::Touch{phase, e.tfinger.x * size.width, e.tfinger.y * size.height,
                                          double(e.tfinger.pressure), std::uint64_t(e.tfinger.fingerId)});
                break;
            }
            case SDL_DROPFILE:
                if (e.drop.file) {
                    window(WindowEvent::DroppedFile{e.drop.file});
                    // The receiver of a drop event has to free the file name, so DroppedFile must
                    // hold its own copy by now.
                    SDL_free(e.drop.file);
                }
                break;
            case SDL_APP_LOWMEMORY: events.push_back(OsEvent{OsEvent::MemoryWarning{}}); break;
            default:
                // Any event in SDL's user range becomes a bare UserEvent; its code and data are
                // not passed on.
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
            // SDL sends SIZE_CHANGED for changes made by the program as well as by the user. The
            // size reported is that of the drawable in pixels; the event's own numbers are only
            // the fallback.
            case SDL_WINDOWEVENT_SIZE_CHANGED: window(drawable_size(w.windowID, w.data1, w.data2)); break;
            case SDL_WINDOWEVENT_MOVED: window(WindowEvent::Moved{w.data1, w.data2}); break;
            // SDL may also send SDL_QUIT when the last window closes, so a handler should expect
            // more than one CloseRequested.
            case SDL_WINDOWEVENT_CLOSE: window(WindowEvent::CloseRequested{}); break;
            case SDL_WINDOWEVENT_FOCUS_GAINED: window(WindowEvent::Focused{true}); break;
            case SDL_WINDOWEVENT_FOCUS_LOST: window(WindowEvent::Focused{false}); break;
            case SDL_WINDOWEVENT_ENTER: window(WindowEvent::CursorEntered{}); break;
            case SDL_WINDOWEVENT_LEAVE: window(WindowEvent::CursorLeft{}); break;
            // A flag instead of an event, so several exposes in a batch lead to a single redraw.
            case SDL_WINDOWEVENT_EXPOSED: redraw = true; break;
            default: break;
        }
    }

    void add_key(const SDL_KeyboardEvent& k) {
        const ElementState state = k.state == SDL_PRESSED ? ElementState::Pressed : ElementState::Released;
        window(WindowEvent::KeyboardInput{physical_key(k.keysym.scancode), state, std::nullopt, k.repeat != 0});
        // An index rather than a pointer, because the vector may reallocate as it grows. It is
        // taken before ModifiersChanged can be added, so it names the key event itself.
        last_key_ = events.size() - 1;
        // The library's modifier state as of this key (what SDL_GetModState
        // answered then), diffed against the last one reported.
        const ModifiersState now = modifiers(k.keysym.mod);
        // Comes after the key event that caused it. Holding Shift through several keys reports one
        // change, not one for each key.
        if (now != modifiers_) {
            modifiers_ = now;
            window(WindowEvent::ModifiersChanged{now});
        }
    }

    // Text belongs to the key press just before it.
    void add_text(const SDL_TextInputEvent& t) {
        // Text without an earlier key event in the same batch has nothing to attach to and is
        // dropped.
        if (!last_key_) return;
        auto* key = std::get_if<WindowEvent::KeyboardInput>(&std::get<WindowEvent>(events[*last_key_].value).value);
        // The last key event may be a release, which takes no text.
        if (!key || key->state != ElementState::Pressed) return;
        // Text that arrives in pieces is joined: "a" followed by "b" leaves "ab" on the key press.
        key->text = key->text.value_or("") + t.text;
    }

    std::optional<std::size_t> last_key_;
    ModifiersState& modifiers_;
};

}  // namespace

// On failure no object is made, so the destructor does not release what was never acquired.
std::expected<std::unique_ptr<SdlEventLoop>, std::string> SdlEventLoop::new_() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return std::unexpected(std::string(SDL_GetError()));
    return std::unique_ptr<SdlEventLoop>(new SdlEventLoop());
}

// SDL counts how often a subsystem was initialised, so this ends only the share that new_ took.
SdlEventLoop::~SdlEventLoop() { SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS); }

// Nothing closes here: the event goes through the queue, and the handler gets it as CloseRequested
// when a pass polls it.
void SdlEventLoop::push_close_request() {
    SDL_Event event{};
    event.type = SDL_QUIT;
    SDL_PushEvent(&event);
}

std::expected<void, std::string> SdlEventLoop::run(EventHandler handler) {
    Active active;
    ModifiersState modifiers;
    bool first = true;
    // Declared outside the loop because it carries events from the wait at the end of one pass
    // into the next.
    std::vector<SDL_Event> taken;
    while (!active.exiting) {
        handler(OsEvent{OsEvent::NewEvents{}}, active);
        // Resumed is sent once, in the first pass and ahead of any window event.
        if (first) {
            first = false;
            handler(OsEvent{OsEvent::Resumed{}}, active);
        }
        Translator batch(modifiers);
        // These left SDL's queue before the events polled below, so adding them first keeps the
        // order of arrival.
        for (const SDL_Event& e : taken) batch.add(e);
        taken.clear();
        SDL_Event e;
        while (SDL_PollEvent(&e)) batch.add(e);
        // The queue has been drained by now, so events the handler pushes wait for the next pass.
        // A call to exit does not cut the batch short.
        for (const OsEvent& event : batch.events) handler(event, active);
        // Redrawing after the batch lets the handler see a new size or input before it draws.
        if (batch.redraw) handler(OsEvent{WindowEvent{WindowEvent::RedrawRequested{}}}, active);
        handler(OsEvent{OsEvent::AboutToWait{}}, active);
        // Without a deadline the next pass starts at once, and after exit there is no wait to
        // delay the end.
        if (active.wait_until && !active.exiting) wait_for_event(*active.wait_until, taken);
    }
    // The last event the handler receives, sent once after the loop has ended.
    handler(OsEvent{OsEvent::LoopExiting{}}, active);
    return {};
}

}  // namespace quarn
