/*
 * Keeps a tree of widgets in a pool, sizes and places them, and turns them into vertices,
 * triangles and commands. A frame runs in three steps: measure works out sizes, arrange then sets
 * positions from the root down, and draw reads the bounds the two left behind. Text layouts made
 * while measuring stay in text_caches_, indexed by pool slot, and draw takes them from there
 * without making new ones. Changes come in through add and through applied messages; neither lays
 * anything out, so they show in the bounds only after the next layout pass.
 */
#include "foundation/ui/widget_tree.hpp"

#include <algorithm>
#include <cmath>

#include "foundation/log/log.hpp"
#include "foundation/ui/font_atlas.hpp"
#include "foundation/util/overloaded.hpp"

namespace quarn {

namespace {

constexpr std::string_view LOG_WIDGET_TREE = "quarn::ui";

// Zero and negative sizes mean "not set", so a layout cannot ask for a size of exactly zero.
std::optional<float> given(float v) { return v > 0.0f ? std::optional<float>(v) : std::nullopt; }

// The colour of scalar i: the last run that covers it, else the text's.
Color color_at(const TextWidget& text, std::uint32_t i) {
    // Walked backwards so that a later run wins where two overlap. With runs [0, 5) red and [3, 8)
    // blue, scalar 2 is red, scalar 4 is blue, and scalar 8 falls through to the text's colour, as
    // the end is exclusive.
    for (auto it = text.runs.rbegin(); it != text.runs.rend(); ++it)
        if (i >= it->start && i < it->end) return it->color;
    return text.color;
}

// Appends the geometry of one command to a shared draw list. The command records its triangles as
// one range from construction to finish, so two writers on the same list must not overlap in time:
// the first would claim the second's triangles. Geometry written without a call to finish stays in
// the list with no command that refers to it.
class CommandWriter {
public:
    CommandWriter(UiDrawList& out, const ResourceHandle<MaterialAsset>& material, UiRect bounds, UiCommandTexture texture)
        : out_(out) {
        command_.bounds = bounds;
        command_.clip_bounds = bounds;
        command_.brush.value = UiBrush::Solid{Color::WHITE};
        command_.texture = std::move(texture);
        command_.material = material;
        command_.triangles_start = out.triangles.size();
    }

    // Corners go round from (x, y), and both triangles share the diagonal from the first to the
    // third. Indices count from the start of the whole list: with 8 vertices present, the quad
    // adds (8, 9, 10) and (8, 10, 11).
    void quad(UiRect r, Color color, glm::vec2 tex_min = {0, 0}, glm::vec2 tex_max = {1, 1}) {
        if (clip_to_ink_) cover(r);
        const auto first = std::uint32_t(out_.vertices.size());
        out_.vertices.push_back({{r.x, r.y}, tex_min, color});
        out_.vertices.push_back({{r.x + r.width, r.y}, {tex_max.x, tex_min.y}, color});
        out_.vertices.push_back({{r.x + r.width, r.y + r.height}, tex_max, color});
        out_.vertices.push_back({{r.x, r.y + r.height}, {tex_min.x, tex_max.y}, color});
        out_.triangles.push_back({first, first + 1, first + 2});
        out_.triangles.push_back({first, first + 2, first + 3});
    }
    // Does not grow the clip box, even after clip_to_ink: points outside the widget's bounds stay
    // outside the clip box.
    void triangle(const std::array<glm::vec2, 3>& p, Color color) {
        const auto first = std::uint32_t(out_.vertices.size());
        for (glm::vec2 v : p) out_.vertices.push_back({v, {0, 0}, color});
        out_.triangles.push_back({first, first + 1, first + 2});
    }
    // Glyphs reach below the last line's box (descenders, underscores) and
    // past its sides: the clip box grows to cover each quad's ink.
    void clip_to_ink() { clip_to_ink_ = true; }
    // Empty commands are left out.
    void finish() {
        // The command is moved into the list, so the writer must not be used after this.
        command_.triangles_end = out_.triangles.size();
        if (command_.triangles_end > command_.triangles_start) out_.commands.push_back(std::move(command_));
    }

private:
    // Union of the clip box and r; it can only grow. A clip box from x 0 to 100 and a glyph at x
    // -2, 10 wide, give x -2 and width 102.
    void cover(UiRect r) {
        UiRect& c = command_.clip_bounds;
        const float x0 = std::min(c.x, r.x), y0 = std::min(c.y, r.y);
        const float x1 = std::max(c.x + c.width, r.x + r.width), y1 = std::max(c.y + c.height, r.y + r.height);
        c = UiRect{x0, y0, x1 - x0, y1 - y0};
    }

    UiDrawList& out_;
    UiDrawCommand command_;
    bool clip_to_ink_ = false;
};

}  // namespace

// The root is spawned directly and not through add, so it gets no text cache entry of its own;
// being a canvas, it never needs one.
WidgetTree::WidgetTree(glm::vec2 screen_size) : screen_size_(screen_size) {
    root_ = pool_.spawn(Widget{WidgetLayout{}, CanvasWidget{}, {}, {}, {}});
}

WidgetHandle WidgetTree::add(WidgetLayout layout, WidgetKind kind, WidgetHandle parent) {
    if (parent.is_none()) parent = root_;
    // All refusals come before the spawn, so a refused widget leaves the pool, the revision and
    // the caches as they were.
    const Widget* p = pool_.try_borrow(parent);
    if (!p) {
        log::warn(LOG_WIDGET_TREE, "a widget cannot be added under {}: no such widget", parent);
        return {};
    }
    if (std::holds_alternative<BorderWidget>(p->kind) && !p->children.empty()) {
        log::warn(LOG_WIDGET_TREE, "a widget cannot be added under {}: the border holds its child already", parent);
        return {};
    }
    if (std::holds_alternative<TextWidget>(p->kind) || std::holds_alternative<VectorImageWidget>(p->kind) ||
        std::holds_alternative<ImageWidget>(p->kind)) {
        log::warn(LOG_WIDGET_TREE, "a widget cannot be added under {}: the widget holds no children", parent);
        return {};
    }
    const WidgetHandle h = pool_.spawn(Widget{layout, std::move(kind), parent, {}, {}});
    ++revision_;
    // Looked up afresh, since p was borrowed before the spawn put another widget into the pool.
    pool_[parent].children.push_back(h);
    // The caches follow the pool's indices, not the widget count: index 7 with 3 entries grows the
    // vector to 8. The entry is then reset because a slot can be reused, and a former text's
    // layout must not show up in the new widget.
    if (text_caches_.size() <= h.index) text_caches_.resize(h.index + 1);
    text_caches_[h.index] = {};
    return h;
}

// Frees the whole subtree with a stack of its own instead of recursion. The root is never removed.
// The handle leaves its parent's child list first, so that no live widget keeps a handle to a
// freed one.
void WidgetTree::remove(WidgetHandle handle) {
    if (handle == root_ || !pool_.is_valid_handle(handle)) return;
    Widget& w = pool_[handle];
    if (Widget* parent = pool_.try_borrow(w.parent)) std::erase(parent->children, handle);
    std::vector<WidgetHandle> stack{handle};
    while (!stack.empty()) {
        const WidgetHandle h = stack.back();
        stack.pop_back();
        // The freed widget is held here because its child list is still needed once the slot is
        // gone.
        Widget gone = pool_.free(h);
        text_caches_[h.index] = {};
        stack.insert(stack.end(), gone.children.begin(), gone.children.end());
    }
}

std::optional<UiMessage> WidgetTree::poll_message() {
    if (queue_head_ == queue_.size()) return std::nullopt;
    UiMessage m = std::move(queue_[queue_head_++]);
    // Clearing keeps the vector's storage for later messages. The other branch waits until at
    // least 1024 messages are read and they make up half the vector, so an erase never moves more
    // messages than it drops: at head 1024 of 2000, 976 move to the front, while with 5000 queued
    // it waits for head 2500.
    if (queue_head_ == queue_.size()) {
        queue_.clear();
        queue_head_ = 0;
    } else if (queue_head_ >= 1024 && queue_head_ * 2 >= queue_.size()) {
        // A reader that never drains the queue does not keep what it read.
        queue_.erase(queue_.begin(), queue_.begin() + std::ptrdiff_t(queue_head_));
        queue_head_ = 0;
    }
    apply(m);
    return m;
}

void WidgetTree::apply(const UiMessage& message) {
    const WidgetHandle h = message.destination();
    Widget* w = pool_.try_borrow(h);
    if (!w) return;
    // Raised before the message is looked at, so a message that does not fit the widget's kind, or
    // sets the value it already had, counts as a change too.
    ++revision_;
    TextWidget* text = std::get_if<TextWidget>(&w->kind);
    BorderWidget* border = std::get_if<BorderWidget>(&w->kind);
    // Needed only for what alters the layout itself. Colours and runs are read from the widget
    // when drawing, and a changed width is noticed by text_layout when it compares widths.
    auto stale_text = [&] { text_caches_[h.index].valid = false; };
    // Remove frees the widget that w, text and border point to, so nothing after this visit may
    // use them.
    std::visit(Overloaded{
                   [](const UiMessageData::None&) {},
                   [&](const UiMessageData::Remove&) { remove(h); },
                   [&](const UiMessageData::Visibility& m) { w->layout.visible = m.visible; },
                   [&](const UiMessageData::Text& m) {
                       if (text && text->text != m.text) {
                           text->text = m.text;
                           stale_text();
                       }
                   },
                   [&](const UiMessageData::DesiredPosition& m) { w->layout.position = m.position; },
                   [&](const UiMessageData::Width& m) { w->layout.width = m.width; },
                   [&](const UiMessageData::Height& m) { w->layout.height = m.height; },
                   [&](const UiMessageData::Foreground& m) {
                       // Runs keep their own colours; only scalars outside them change. A vector
                       // image has no shared colour, so each of its triangles is overwritten.
                       if (text) text->color = m.color;
                       if (auto* image = std::get_if<VectorImageWidget>(&w->kind))
                           for (VectorTriangle& t : image->triangles) t.color = m.color;
                   },
                   [&](const UiMessageData::Background& m) {
                       if (border) border->fill = m.color;
                   },
                   [&](const UiMessageData::Outline& m) {
                       if (border) border->outline = m.color;
                   },
                   [&](const UiMessageData::FontSize& m) {
                       if (text && text->font_size != m.size) {
                           text->font_size = m.size;
                           stale_text();
                       }
                   },
                   [&](const UiMessageData::Runs& m) {
                       if (text) text->runs = m.runs;
                   },
                   [&](const UiMessageData::Triangles& m) {
                       if (auto* image = std::get_if<VectorImageWidget>(&w->kind)) image->triangles = m.triangles;
                   },
                   [&](const UiMessageData::Texture& m) {
                       if (auto* image = std::get_if<ImageWidget>(&w->kind)) image->texture = m.texture;
                   },
               },
               message.data());
}

ResourceHandle<FontAsset> WidgetTree::font_of(const TextWidget& text) const {
    return text.font.is_none() ? default_font_ : text.font;
}

// Returns the cached layout, or makes it for these widths. Null means there is no font or its data
// is not there yet; measure then takes the text's natural size as zero. The pointer leads into
// text_caches_ and must not be kept across an add, which may grow that vector.
const TextLayout* WidgetTree::text_layout(WidgetHandle handle, TextWidget& text, std::optional<float> wrap_width,
                                          std::optional<float> box_width) {
    TextCache& cache = text_caches_[handle.index];
    if (cache.valid && cache.wrap_width == wrap_width && cache.box_width == box_width) return &cache.layout;
    const ResourceHandle<FontAsset> font = font_of(text);
    if (font.is_none()) return nullptr;
    auto data = font.data();
    // A font still loading lays the text out again on a later frame.
    if (!data) return nullptr;
    // A cache that is valid but made for other widths still has the right scalars, so only the
    // layout is redone.
    if (!cache.valid) cache.scalars = decode_utf8(text.text);
    cache.layout = layout_text(*data, TextLayoutRequest{std::u32string_view(cache.scalars.data(), cache.scalars.size()),
                                                        font_pixel_size(text.font_size), wrap_width, box_width,
                                                        text.alignment});
    cache.wrap_width = wrap_width;
    cache.box_width = box_width;
    cache.valid = true;
    return &cache.layout;
}

// A size set on the widget beats the room offered by the parent. Text, borders and canvases fill
// whatever room results, and fall back on their content only in a dimension where there is none;
// images ignore the room. Visibility is not looked at, so a hidden widget still takes up space.
glm::vec2 WidgetTree::measure(WidgetHandle handle, std::optional<float> available_width,
                              std::optional<float> available_height) {
    Widget& w = pool_[handle];
    const std::optional<float> width = given(w.layout.width), height = given(w.layout.height);
    const std::optional<float> avail_w = width ? width : available_width;
    const std::optional<float> avail_h = height ? height : available_height;
    glm::vec2 size{0.0f};
    if (auto* text = std::get_if<TextWidget>(&w.kind)) {
        // Without wrapping no wrap width is passed, but the box width still is, since the layout
        // request takes it separately along with the alignment.
        const TextLayout* layout = text_layout(handle, *text, text->wrap ? avail_w : std::nullopt, avail_w);
        const glm::vec2 natural = layout ? layout->text_size : glm::vec2(0.0f);
        size = {avail_w.value_or(natural.x), avail_h.value_or(natural.y)};
    } else if (auto* border = std::get_if<BorderWidget>(&w.kind)) {
        const Thickness m = border->margins;
        glm::vec2 child{0.0f};
        if (!w.children.empty()) {
            std::optional<float> inner_w, inner_h;
            // Clamped so that wide margins do not give a negative room: 15 wide with margins of 10
            // and 10 offers the child 0, not -5. That 0 is still a given width, unlike none.
            if (avail_w) inner_w = std::max(*avail_w - m.left - m.right, 0.0f);
            if (avail_h) inner_h = std::max(*avail_h - m.top - m.bottom, 0.0f);
            child = measure(w.children.front(), inner_w, inner_h);
        }
        size = {avail_w.value_or(child.x + m.left + m.right), avail_h.value_or(child.y + m.top + m.bottom)};
    } else if (std::holds_alternative<CanvasWidget>(w.kind)) {
        glm::vec2 extent{0.0f};
        for (WidgetHandle c : std::vector<WidgetHandle>(w.children)) {
            // Canvas children get no room and so choose their own size. The canvas reaches from
            // its origin to their furthest edge: a child at (20, 10) sized 50 by 30 gives 70 by
            // 40.
            const glm::vec2 s = measure(c, std::nullopt, std::nullopt);
            extent = glm::max(extent, pool_[c].layout.position + s);
        }
        size = {avail_w.value_or(extent.x), avail_h.value_or(extent.y)};
    } else if (auto* image = std::get_if<VectorImageWidget>(&w.kind)) {
        // Measured from the origin, so points at negative coordinates add nothing. A set width or
        // height changes the bounds only; draw does not scale the triangles to it.
        glm::vec2 extent{0.0f};
        for (const VectorTriangle& t : image->triangles)
            for (glm::vec2 p : t.points) extent = glm::max(extent, p);
        size = {width.value_or(extent.x), height.value_or(extent.y)};
    } else if (std::holds_alternative<ImageWidget>(w.kind)) {
        // An image has no natural size here: without a set width and height it ends up with no
        // area, and draw leaves it out.
        size = {width.value_or(0.0f), height.value_or(0.0f)};
    }
    pool_[handle].bounds.width = size.x;
    pool_[handle].bounds.height = size.y;
    return size;
}

void WidgetTree::arrange(WidgetHandle handle, glm::vec2 origin) {
    Widget& w = pool_[handle];
    w.bounds.x = origin.x;
    w.bounds.y = origin.y;
    if (auto* border = std::get_if<BorderWidget>(&w.kind)) {
        // The margins alone place a border's child; the position in its own layout is not used,
        // unlike under a canvas.
        if (!w.children.empty()) arrange(w.children.front(), origin + glm::vec2(border->margins.left, border->margins.top));
    } else if (std::holds_alternative<CanvasWidget>(w.kind)) {
        for (WidgetHandle c : std::vector<WidgetHandle>(w.children)) arrange(c, origin + pool_[c].layout.position);
    }
}

void WidgetTree::update_layout() {
    measure(root_, screen_size_.x, screen_size_.y);
    arrange(root_, {0.0f, 0.0f});
}

std::optional<glm::vec2> WidgetTree::actual_size(WidgetHandle handle) const {
    const Widget* w = pool_.try_borrow(handle);
    if (!w) return std::nullopt;
    return glm::vec2(w->bounds.width, w->bounds.height);
}

const TextLayout* WidgetTree::formatted_text(WidgetHandle handle) const {
    const Widget* w = pool_.try_borrow(handle);
    if (!w || !std::holds_alternative<TextWidget>(w->kind)) return nullptr;
    const TextCache& cache = text_caches_[handle.index];
    // Null again after a new text or font size, until the next layout pass. The pointer can go
    // stale when a widget is added or this one is removed.
    return cache.valid ? &cache.layout : nullptr;
}

void WidgetTree::build_draw_list(UiDrawList& out) {
    update_layout();
    draw_laid_out(out);
}

// Bounds and text caches are used as they stand, so a text whose cache was marked stale since the
// last layout is not drawn.
void WidgetTree::draw_laid_out(UiDrawList& out) {
    out.clear();
    draw(root_, out);
}

void WidgetTree::draw(WidgetHandle handle, UiDrawList& out) {
    Widget& w = pool_[handle];
    // Returning here leaves out the whole subtree, whatever the children's own visibility.
    if (!w.layout.visible) return;
    const UiRect b = w.bounds;
    if (auto* text = std::get_if<TextWidget>(&w.kind)) {
        const TextCache& cache = text_caches_[handle.index];
        const ResourceHandle<FontAsset> font = font_of(*text);
        if (cache.valid && !font.is_none()) {
            auto data = font.data();
            if (data) {
                // Must be the same pixel size that text_layout used, or the glyphs would not match
                // the pens they are placed at.
                const std::uint32_t px = font_pixel_size(text->font_size);
                float y = b.y;
                // A text 16 high in a box 40 high moves down by 12. One taller than its box gets a
                // negative shift and sticks out equally at top and bottom.
                if (text->vertical_center) y += (b.height - cache.layout.text_size.y) * 0.5f;
                const glm::vec2 origin(b.x, y);
                // One command per atlas page, the shadow's quads before the text's.
                std::vector<std::size_t> pages;
                // Pages are kept in order of first use. Glyphs without width, and characters the
                // font has no glyph for, claim no page, so a text made only of them gives no
                // command.
                for (const PlacedChar& c : cache.layout.chars)
                    if (const FontGlyph* g = data->glyph(c.code_point, px); g && g->size.x > 0 &&
                        std::find(pages.begin(), pages.end(), g->page_index) == pages.end())
                        pages.push_back(g->page_index);
                for (std::size_t page : pages) {
                    CommandWriter writer(out, material_, b, UiCommandTexture{UiCommandTexture::Font{font, px, page}});
                    writer.clip_to_ink();
                    // Writes the glyphs of this page, moved by shift. A given colour replaces the
                    // runs' colours, so the shadow has one colour throughout. With the box at x
                    // 100, a pen at 20, a glyph offset of 2 and a shift of 1, the quad starts at x
                    // 123.
                    auto pass = [&](glm::vec2 shift, std::optional<Color> only) {
                        for (const PlacedChar& c : cache.layout.chars) {
                            const FontGlyph* g = data->glyph(c.code_point, px);
                            if (!g || g->size.x <= 0 || g->page_index != page) continue;
                            const glm::vec2 at = origin + shift + c.pen + g->offset;
                            writer.quad(UiRect{at.x, at.y, g->size.x, g->size.y}, only.value_or(color_at(*text, c.index)),
                                        g->tex_min, g->tex_max);
                        }
                    };
                    if (text->shadow) pass(text->shadow->offset, text->shadow->color);
                    pass({0.0f, 0.0f}, std::nullopt);
                    writer.finish();
                }
            }
        }
    } else if (auto* border = std::get_if<BorderWidget>(&w.kind)) {
        CommandWriter writer(out, material_, b, UiCommandTexture{UiCommandTexture::None{}});
        // The fill covers the full box and comes first, so the outline lies over it. With fill and
        // outline both fully transparent nothing is written and no command results.
        if (border->fill.a > 0) writer.quad(b, border->fill);
        const Thickness t = border->outline_thickness;
        if (border->outline.a > 0) {
            if (t.top > 0) writer.quad({b.x, b.y, b.width, t.top}, border->outline);
            if (t.bottom > 0) writer.quad({b.x, b.y + b.height - t.bottom, b.width, t.bottom}, border->outline);
            // The side bars fit between the top and bottom ones, so no corner is covered twice,
            // which would show with a translucent outline. A height of 50 with 2 at the top and 3
            // at the bottom leaves sides of 45, starting 2 down.
            const float side = b.height - t.top - t.bottom;
            if (t.left > 0 && side > 0) writer.quad({b.x, b.y + t.top, t.left, side}, border->outline);
            if (t.right > 0 && side > 0) writer.quad({b.x + b.width - t.right, b.y + t.top, t.right, side}, border->outline);
        }
        writer.finish();
    } else if (auto* image = std::get_if<VectorImageWidget>(&w.kind)) {
        CommandWriter writer(out, material_, b, UiCommandTexture{UiCommandTexture::None{}});
        const glm::vec2 origin(b.x, b.y);
        for (const VectorTriangle& t : image->triangles)
            writer.triangle({origin + t.points[0], origin + t.points[1], origin + t.points[2]}, t.color);
        writer.finish();
    } else if (auto* picture = std::get_if<ImageWidget>(&w.kind)) {
        if (!picture->texture.is_none() && b.width > 0.0f && b.height > 0.0f) {
            CommandWriter writer(out, material_, b, UiCommandTexture{UiCommandTexture::Texture{picture->texture}});
            writer.quad(b, Color::WHITE, glm::vec2(0.0f), glm::vec2(1.0f));
            writer.finish();
        }
    }
    // Reached only after this widget's own writers have finished, so the children's triangles fall
    // outside its commands' ranges.
    for (std::size_t i = 0; i < w.children.size(); ++i) draw(pool_[handle].children[i], out);
}

}  // namespace quarn
