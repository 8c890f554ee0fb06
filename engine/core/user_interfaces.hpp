#pragma once
// The engine's user interfaces. The UI toolkit will supply UiContext and its
// messages; until then a context knows its screen size, hands out the
// messages queued on it, keeps the input events and the drawing time it is
// given, and holds the draw list the renderer draws, with the flags that
// say when and where to draw it.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <glm/vec2.hpp>
#include <map>

#include "engine/core/os_event.hpp"
#include "foundation/pool/object_pool.hpp"
#include "foundation/resource/resource_handle.hpp"
#include "foundation/ui/draw_list.hpp"
#include "foundation/util/uuid.hpp"

namespace quarn {

class UiMessage {
public:
    explicit UiMessage(std::uint64_t id = 0) : id_(id) {}
    std::uint64_t id() const { return id_; }

private:
    std::uint64_t id_;
};

// A window event in the user interfaces' form.
struct UiInputEvent {
    struct KeyboardInput {
        KeyCode code = KeyCode::KeyA;
        ElementState state = ElementState::Pressed;
        std::optional<std::string> text;
    };
    struct KeyboardModifiers {
        ModifiersState modifiers;
    };
    struct CursorMoved {
        glm::vec2 position{0.0f, 0.0f};
    };
    struct MouseWheel {
        float x = 0.0f;
        float y = 0.0f;
    };
    struct MouseInput {
        MouseButton button = MouseButton::Left;
        std::uint16_t other = 0;
        ElementState state = ElementState::Pressed;
    };
    struct Touch {
        TouchPhase phase = TouchPhase::Started;
        glm::vec2 location{0.0f, 0.0f};
        std::optional<double> force;
        std::uint64_t id = 0;
    };
    std::variant<KeyboardInput, KeyboardModifiers, CursorMoved, MouseWheel, MouseInput, Touch> value;

    // None for window events the interfaces do not take.
    static std::optional<UiInputEvent> from_window_event(const WindowEvent& event);
};

class UiContext {
public:
    explicit UiContext(glm::vec2 screen_size) : screen_size_(screen_size) {}

    glm::vec2 screen_size() const { return screen_size_; }
    void update(glm::vec2 screen_size, float /*dt*/) { screen_size_ = screen_size; }

    void send_message(UiMessage message) { messages_.push_back(std::move(message)); }
    // The next message, applied to the context; none when the queue is empty.
    std::optional<UiMessage> poll_message() {
        if (messages_.empty()) return std::nullopt;
        UiMessage m = std::move(messages_.front());
        messages_.pop_front();
        return m;
    }

    void process_os_event(const UiInputEvent& event) { input_events_.push_back(event); }
    void set_elapsed_time(float time) { elapsed_time_ = time; }
    const std::vector<UiInputEvent>& input_events() const { return input_events_; }
    float elapsed_time() const { return elapsed_time_; }

    UiDrawList& draw_list() { return draw_list_; }
    const UiDrawList& draw_list() const { return draw_list_; }
    // An interface that renders on demand is drawn only in frames after a
    // redraw request; the others in every frame.
    bool render_on_demand() const { return render_on_demand_; }
    void set_render_on_demand(bool on) { render_on_demand_ = on; }
    bool need_redraw() const { return need_redraw_; }
    void request_redraw() { need_redraw_ = true; }
    void clear_redraw_request() { need_redraw_ = false; }
    // Drawn into this texture instead of over the back buffer.
    const std::optional<ResourceHandle<TextureAsset>>& render_target() const { return render_target_; }
    void set_render_target(std::optional<ResourceHandle<TextureAsset>> target) { render_target_ = std::move(target); }

private:
    glm::vec2 screen_size_;
    std::vector<UiInputEvent> input_events_;
    float elapsed_time_ = 0.0f;
    std::deque<UiMessage> messages_;
    UiDrawList draw_list_;
    bool render_on_demand_ = false;
    bool need_redraw_ = true;
    std::optional<ResourceHandle<TextureAsset>> render_target_;
};

using UiContextPool = ObjectPool<UiContext>;

// Constructors of the toolkit's widgets, used when UI files are read; each
// carries the name of the code package that registered it, so that a plugin
// reload can take out its own.
struct WidgetConstructor {
    std::string name;
    std::string assembly_name;
};

struct WidgetConstructorRegistry {
    std::map<Uuid, WidgetConstructor> entries;

    void add(const Uuid& type_uuid, WidgetConstructor constructor) { entries.insert_or_assign(type_uuid, std::move(constructor)); }
    std::optional<WidgetConstructor> remove(const Uuid& type_uuid) {
        auto node = entries.extract(type_uuid);
        if (node.empty()) return std::nullopt;
        return std::move(node.mapped());
    }
};

}  // namespace quarn
