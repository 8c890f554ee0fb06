#pragma once
// The retained widget tree of one user interface: widgets in a generational
// pool under a root canvas the size of the screen, children in order (tree
// order is drawing order: a parent before its children, earlier siblings
// beneath later ones), messages queued and applied in the order sent, a
// layout pass and the frame's draw list.
#include <cstddef>
#include <optional>
#include <vector>

#include <glm/vec2.hpp>

#include "foundation/pool/object_pool.hpp"
#include "foundation/resource/resource_handle.hpp"
#include "foundation/ui/draw_list.hpp"
#include "foundation/ui/text_layout.hpp"
#include "foundation/ui/ui_message.hpp"
#include "foundation/ui/widget.hpp"

namespace quarn {

class FontAsset;
class MaterialAsset;

class WidgetTree {
public:
    explicit WidgetTree(glm::vec2 screen_size);

    WidgetHandle root() const { return root_; }
    glm::vec2 screen_size() const { return screen_size_; }
    void set_screen_size(glm::vec2 size) {
        if (size != screen_size_) ++revision_;
        screen_size_ = size;
    }
    // Raised by every change to the tree: an added widget, an applied
    // message, a new screen size.
    std::uint64_t revision() const { return revision_; }

    // Fonts of texts that name none; the material of every draw command.
    void set_default_font(ResourceHandle<FontAsset> font) { default_font_ = std::move(font); }
    const ResourceHandle<FontAsset>& default_font() const { return default_font_; }
    void set_material(ResourceHandle<MaterialAsset> material) { material_ = std::move(material); }

    // Adds the widget as the last child of the parent (none: the root). A
    // parent that does not exist, or a border that already holds its one
    // child, refuses it: the result is none and a warning is logged.
    WidgetHandle add(WidgetLayout layout, WidgetKind kind, WidgetHandle parent = {});
    const Widget* get(WidgetHandle handle) const { return pool_.try_borrow(handle); }
    bool contains(WidgetHandle handle) const { return pool_.is_valid_handle(handle); }
    std::size_t widget_count() const { return pool_.alive_count(); }

    void send_message(UiMessage message) { queue_.push_back(std::move(message)); }
    // The next message, applied to its widget first; a message for a widget
    // that is gone is handed back unapplied.
    std::optional<UiMessage> poll_message();
    void apply(const UiMessage& message);

    // Lays the tree out on the screen; bounds are then readable.
    void update_layout();
    // The laid-out size of a widget; none for a missing one.
    std::optional<glm::vec2> actual_size(WidgetHandle handle) const;
    // The lines of a text widget as the last layout placed them; none for a
    // missing widget, one of another kind, or a text not laid out yet.
    const TextLayout* formatted_text(WidgetHandle handle) const;

    // The frame's draw list of the visible widgets, laid out first.
    void build_draw_list(UiDrawList& out);
    // The same, as the last layout placed them.
    void draw_laid_out(UiDrawList& out);

private:
    struct TextCache {
        std::vector<char32_t> scalars;
        TextLayout layout;
        std::optional<float> wrap_width;
        std::optional<float> box_width;
        bool valid = false;
    };

    void remove(WidgetHandle handle);
    // Room the parent gives in each dimension; none lets the widget choose.
    glm::vec2 measure(WidgetHandle handle, std::optional<float> available_width, std::optional<float> available_height);
    void arrange(WidgetHandle handle, glm::vec2 origin);
    const TextLayout* text_layout(WidgetHandle handle, TextWidget& text, std::optional<float> wrap_width,
                                  std::optional<float> box_width);
    void draw(WidgetHandle handle, UiDrawList& out);
    ResourceHandle<FontAsset> font_of(const TextWidget& text) const;

    ObjectPool<Widget> pool_;
    // Beside the pool by index: text layouts kept until their text changes.
    std::vector<TextCache> text_caches_;
    WidgetHandle root_;
    glm::vec2 screen_size_;
    // Messages wait in order from queue_head_ on. The vector keeps its storage
    // from one frame to the next, where a deque took a block for every few of
    // the HUD's messages.
    std::vector<UiMessage> queue_;
    std::size_t queue_head_ = 0;
    ResourceHandle<FontAsset> default_font_;
    ResourceHandle<MaterialAsset> material_;
    std::uint64_t revision_ = 0;
};

}  // namespace quarn
