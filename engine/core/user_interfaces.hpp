#pragma once
// The engine's user interfaces. A context holds the toolkit's widget tree
// at its screen size, applies the messages queued on it as they are polled,
// keeps the input events and the drawing time it is given, and holds the
// draw list the renderer draws (made from the tree at each update), with
// the flags that say when and where to draw it.
#include <cstdint>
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
#include "foundation/ui/ui_message.hpp"
#include "foundation/ui/widget_tree.hpp"
#include "foundation/util/uuid.hpp"

namespace quarn {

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
    // Texts without a font use the engine's built-in DejaVu Sans; every
    // widget draws with the standard widget material.
    explicit UiContext(glm::vec2 screen_size);

    glm::vec2 screen_size() const { return tree_.screen_size(); }
    // Lays the tree out at the screen size; a changed tree asks for a
    // redraw. Its draw list waits for a frame that reads it.
    void update(glm::vec2 screen_size, float dt);
    // The next update only takes the screen size: for a window nobody sees,
    // whose plugins read no layout in that step. A frame or an update after
    // it lays the tree out again.
    void skip_next_layout() { skip_next_layout_ = true; }
    // Whether an update has skipped the layout since the last one.
    bool layout_skipped() const { return layout_skipped_; }

    WidgetTree& tree() { return tree_; }
    const WidgetTree& tree() const { return tree_; }
    WidgetHandle root() const { return tree_.root(); }
    // See WidgetTree::add.
    WidgetHandle add(WidgetLayout layout, WidgetKind kind, WidgetHandle parent = {}) {
        return tree_.add(layout, std::move(kind), parent);
    }

    void send_message(UiMessage message) { tree_.send_message(std::move(message)); }
    // The next message, applied to its widget; none when the queue is empty.
    std::optional<UiMessage> poll_message() { return tree_.poll_message(); }

    void process_os_event(const UiInputEvent& event) { input_events_.push_back(event); }
    void set_elapsed_time(float time) { elapsed_time_ = time; }
    const std::vector<UiInputEvent>& input_events() const { return input_events_; }
    float elapsed_time() const { return elapsed_time_; }

    // The draw list of the tree as it stands, made when first read after a
    // change or a step's layout.
    UiDrawList& draw_list();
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
    WidgetTree tree_;
    std::uint64_t drawn_revision_ = 0;
    // The tree's revision at its last layout, and whether the draw list
    // still shows an earlier one.
    std::uint64_t laid_out_revision_ = 0;
    bool draw_list_stale_ = true;
    bool skip_next_layout_ = false;
    bool layout_skipped_ = false;
    std::vector<UiInputEvent> input_events_;
    float elapsed_time_ = 0.0f;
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
