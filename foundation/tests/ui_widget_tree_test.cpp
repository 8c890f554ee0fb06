/*
 * Checks the widget user interface from the bottom up: font atlas pages, the font loader, UTF-8
 * decoding and line layout, then the widget tree built on them. The tree tests go through one
 * path: widgets are added, changes are queued as messages, polling applies them, and a layout or
 * draw list pass turns the result into sizes and triangles. Expected sizes are computed from the
 * same font's advances and line heights rather than written as pixel numbers. A small fixture
 * gives each tree test its own font, tree and draw list, so no atlas or queue state passes between
 * tests.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "foundation/resource/resource_io.hpp"
#include "foundation/ui/font_atlas.hpp"
#include "foundation/ui/font_loader.hpp"
#include "foundation/ui/text_layout.hpp"
#include "foundation/texture/texture.hpp"
#include "foundation/ui/widget_tree.hpp"

namespace ui_widget_tree_test {

using namespace quarn;

// The engine's built-in font comes from this Debian package file.
std::vector<std::uint8_t> dejavu_bytes() {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file is read once per process, but each call parses a new font. Tests therefore start with
// empty atlases and may choose a page size without affecting one another.
ResourceHandle<FontAsset> dejavu(std::uint32_t page_size = FontAsset::kDefaultPageSize) {
    static const std::vector<std::uint8_t> bytes = dejavu_bytes();
    auto font = FontAsset::from_bytes(bytes, page_size);
    EXPECT_TRUE(font.has_value()) << font.error();
    return ResourceHandle<FontAsset>::new_embedded(std::move(*font));
}

// Adds up plain advances, without kerning, which is the width the layout is expected to report.
// Asking for a glyph also puts it into the atlas of that pixel size, and a missing glyph would be
// dereferenced as null, so pass only characters the font supplies.
float advance_of(const ResourceHandle<FontAsset>& font, std::u32string_view text, std::uint32_t px) {
    float sum = 0.0f;
    for (char32_t c : text) sum += font.data()->glyph(c, px)->advance;
    return sum;
}

TEST(UiFont, GlyphsGoIntoPagesPerPixelSizeAndMarkThemModified) {
    EXPECT_FALSE(FontAsset::from_bytes({1, 2, 3, 4}).has_value());

    // Pages of 64 by 64 pixels are small enough for the alphabet at 16 pixels to need more than
    // one.
    auto font = dejavu(64);
    auto data = font.data();
    const FontGlyph* a = data->glyph(U'A', 16);
    ASSERT_NE(a, nullptr);
    EXPECT_GT(a->advance, 0.0f);
    EXPECT_GT(a->size.x, 0.0f);
    EXPECT_LT(a->offset.y, 0.0f);  // above the baseline
    FontAtlasPage* page = data->page(16, 0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->pixels.size(), 64u * 64u);
    EXPECT_TRUE(page->modified);

    // The test clears the flag as a reader of the page would after taking its pixels; from then on
    // only a newly drawn glyph may set it again.
    page->modified = false;
    EXPECT_EQ(data->glyph(U'A', 16), a);  // cached: the page stays as it was
    EXPECT_FALSE(page->modified);
    data->glyph(U'B', 16);
    EXPECT_TRUE(data->page(16, 0)->modified);

    // Looking up a page does not create it. Size 32 has none until a glyph is requested at that
    // size.
    EXPECT_EQ(data->page(32, 0), nullptr);
    data->glyph(U'A', 32);
    EXPECT_NE(data->page(32, 0), nullptr);
    EXPECT_GT(data->atlas(32).line_height, data->atlas(16).line_height);

    // A small page fills up and the atlas grows another.
    for (char32_t c = U'a'; c <= U'z'; ++c) ASSERT_NE(data->glyph(c, 16), nullptr);
    EXPECT_GT(data->atlases().at(16).pages.size(), 1u);
    const FontGlyph* z = data->glyph(U'z', 16);
    // Glyphs are placed in the order they are first requested, so z, the last one, must lie on the
    // newest page.
    EXPECT_EQ(z->page_index, data->atlases().at(16).pages.size() - 1);
    // The glyph's coverage is where its corners say.
    const FontAtlasPage& last = data->atlases().at(16).pages.back();
    int covered = 0;
    // Texture coordinates run from 0 to 1 across the page, so multiplying by its side of 64 gives
    // pixels. Rows follow one another with one coverage byte per pixel, hence y * 64 + x.
    for (int y = int(z->tex_min.y * 64); y < int(z->tex_max.y * 64); ++y)
        for (int x = int(z->tex_min.x * 64); x < int(z->tex_max.x * 64); ++x) covered += last.pixels[y * 64 + x] > 0;
    EXPECT_GT(covered, 0);
}

TEST(UiFont, TheLoaderReadsFontFilesAndRefusesOthersWithTheirPath) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // directory.
    const auto dir = std::filesystem::temp_directory_path() / fmt::format("ui_font_loader_{}", ::getpid());
    std::filesystem::create_directories(dir);
    const std::vector<std::uint8_t> bytes = dejavu_bytes();
    {
        // Each stream is a temporary that closes at the end of its statement, so both files are
        // completely written before the loader opens them.
        std::ofstream(dir / "good.ttf", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        std::ofstream(dir / "bad.ttf", std::ios::binary) << "not a font";
    }
    struct Case {
        const char* file;
        bool loads;
    };
    // One file that parses, one that can be read but is no font, and one that does not exist: the
    // two failures arise at different steps, and both must name the file.
    const Case cases[] = {{"good.ttf", true}, {"bad.ttf", false}, {"missing.ttf", false}};
    const FontLoader loader;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto result = loader.load(ResourceLoadContext{dir / c.file, std::make_shared<FsResourceIo>(), nullptr});
        // Fatal, because the branches below read either the value or the error, and only one of
        // them is present.
        ASSERT_EQ(result.has_value(), c.loads);
        if (c.loads) {
            // The loader returns its result through a general resource pointer; the cast proves
            // that the object behind it is a font.
            auto* font = dynamic_cast<FontAsset*>(result->get());
            ASSERT_NE(font, nullptr);
            EXPECT_NE(font->glyph(U'x', 12), nullptr);
        } else {
            EXPECT_NE(result.error().text().find(c.file), std::string::npos) << result.error().text();
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(UiText, Utf8DecodesToScalars) {
    struct Case {
        std::string_view text;
        std::u32string expected;
    };
    // Rejected input yields one U+FFFD per byte, not one per sequence: the two bytes of the
    // cut-short euro sign give two, the three of the surrogate give three. Decoding then goes on
    // at the next byte, so the b after a stray 0xFF survives. That literal is split because b is a
    // hex digit and would otherwise become part of the escape.
    const Case cases[] = {
        {"ab", U"ab"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"\u00E9\u20AC\U0001F600"},
        {"a\xFF" "b", U"a\uFFFDb"},
        {"\xE2\x82", U"\uFFFD\uFFFD"},            // cut short
        {"\xC0\xAF", U"\uFFFD\uFFFD"},            // overlong
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // surrogate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = decode_utf8(c.text);
        EXPECT_EQ(std::u32string(got.begin(), got.end()), c.expected);
    }
}

TEST(UiText, LinesWrapAtSpacesAndAlignInTheBox) {
    auto font = dejavu();
    // Measured at 20 pixels, the size each layout below uses; advances at another size would not
    // match.
    const float space = advance_of(font, U" ", 20), one = advance_of(font, U"one", 20), two = advance_of(font, U"two", 20),
                three = advance_of(font, U"three", 20);
    struct Case {
        std::string name;
        std::u32string text;
        std::optional<float> wrap;
        std::optional<float> box;
        HorizontalAlignment alignment;
        std::vector<float> widths;
        std::vector<float> xs;
    };
    // Holds "one two" with 5 pixels to spare, too little for a space and "three". The spare room
    // shows up as the line's x: 0 when aligned left, 2.5 centred and 5 when aligned right.
    const float box = one + space + two + 5.0f;
    // A space at which a line breaks counts towards neither line, so the first wrapped width ends
    // with "two". Without a box, alignment works against the widest line: in the newline case, the
    // wider of "one" and "two" gets x 0 and the other is pushed right by the difference. A word
    // too wide for the limit is cut between characters: 0.6 of the width of "three" has room for
    // "thr", and "ee" goes to the next line.
    const Case cases[] = {
        {"no wrap", U"one two three", std::nullopt, std::nullopt, HorizontalAlignment::Left,
         {one + space + two + space + three}, {0}},
        {"wrapped left", U"one two three", box, box, HorizontalAlignment::Left, {one + space + two, three}, {0, 0}},
        {"wrapped centre", U"one two three", box, box, HorizontalAlignment::Center, {one + space + two, three},
         {2.5f, (box - three) / 2}},
        {"wrapped right", U"one two three", box, box, HorizontalAlignment::Right, {one + space + two, three},
         {5.0f, box - three}},
        {"control characters take no room", U"o\tne\r", std::nullopt, std::nullopt, HorizontalAlignment::Left, {one}, {0}},
        {"newline", U"one\ntwo", std::nullopt, std::nullopt, HorizontalAlignment::Right, {one, two},
         {std::max(one, two) - one, std::max(one, two) - two}},
        {"long word breaks at characters", U"three", three * 0.6f, std::nullopt, HorizontalAlignment::Left,
         {advance_of(font, U"thr", 20), advance_of(font, U"ee", 20)}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TextLayout layout = layout_text(*font.data(), {c.text, 20, c.wrap, c.box, c.alignment});
        // Fatal, since the loop indexes the lines by the number of expected widths.
        ASSERT_EQ(layout.lines.size(), c.widths.size());
        for (std::size_t i = 0; i < c.widths.size(); ++i) {
            EXPECT_FLOAT_EQ(layout.lines[i].width, c.widths[i]);
            EXPECT_FLOAT_EQ(layout.lines[i].x, c.xs[i]);
        }
        EXPECT_FLOAT_EQ(layout.text_size.y, float(c.widths.size()) * font.data()->atlas(20).line_height);
    }
    // Characters that take no room also leave no entry in the character list, so a text made only
    // of them has nothing to draw.
    EXPECT_TRUE(layout_text(*font.data(), {U"\t\r\x1b", 20, std::nullopt, std::nullopt, HorizontalAlignment::Left}).chars.empty());
}

// Shared setup of the tree tests: a font of its own, an 800 by 600 tree that uses it as default,
// and a draw list to build into. The font handle is kept so that tests can measure with the very
// font the tree lays out with.
struct Tree {
    ResourceHandle<FontAsset> font = dejavu();
    WidgetTree tree{glm::vec2(800.0f, 600.0f)};
    UiDrawList list;
    Tree() { tree.set_default_font(font); }

    // Adds a text under the given parent, or under the root when the parent handle is the default
    // one. The string replaces whatever text the style argument carries, and the size stays
    // automatic.
    WidgetHandle text(std::string s, glm::vec2 at = {0, 0}, WidgetHandle parent = {}, TextWidget t = {}) {
        t.text = std::move(s);
        return tree.add(WidgetLayout{at}, std::move(t), parent);
    }
    // Dereferences without a check, so it is only for handles whose widget still exists; use
    // contains() for removed ones.
    const Widget& get(WidgetHandle h) { return *tree.get(h); }
    // Polling is what applies messages. The returned ones are dropped here, and the loop ends when
    // the queue gives an empty optional.
    void poll_all() {
        while (tree.poll_message()) {
        }
    }
};

TEST(UiTree, MessagesApplyInOrderWhenPolled) {
    Tree t;
    const WidgetHandle h = t.text("start");
    // Two texts for one widget make the order visible: after a single poll it reads "first", and
    // "second" must win once the queue is empty.
    t.tree.send_message(UiMessage(h, UiMessageData::Text{"first"}));
    t.tree.send_message(UiMessage(h, UiMessageData::Text{"second"}));
    t.tree.send_message(UiMessage(h, UiMessageData::Visibility{false}));
    t.tree.send_message(UiMessage(h, UiMessageData::DesiredPosition{{7, 9}}));
    t.tree.send_message(UiMessage(h, UiMessageData::Foreground{Color::rgb(1, 2, 3)}));
    t.tree.send_message(UiMessage(h, UiMessageData::FontSize{30}));
    t.tree.send_message(UiMessage(h, UiMessageData::Width{100}));
    t.tree.send_message(UiMessage(h, UiMessageData::Height{40}));
    t.tree.send_message(UiMessage(h, UiMessageData::Runs{{{0, 1, Color::BLACK}}}));

    EXPECT_EQ(std::get<TextWidget>(t.get(h).kind).text, "start");  // not before the poll
    // The message is applied before it is handed back, so the caller already sees the new state of
    // the widget.
    auto m = t.tree.poll_message();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->destination(), h);
    EXPECT_EQ(std::get<TextWidget>(t.get(h).kind).text, "first");
    t.poll_all();
    const Widget& w = t.get(h);
    const auto& text = std::get<TextWidget>(w.kind);
    EXPECT_EQ(text.text, "second");
    EXPECT_FALSE(w.layout.visible);
    EXPECT_EQ(w.layout.position, glm::vec2(7, 9));
    EXPECT_EQ(text.color, Color::rgb(1, 2, 3));
    EXPECT_EQ(text.font_size, 30.0f);
    EXPECT_EQ(text.runs, (std::vector<TextRun>{{0, 1, Color::BLACK}}));
    t.tree.update_layout();
    // The given width and height count even though the widget was hidden by an earlier message.
    EXPECT_EQ(t.tree.actual_size(h), glm::vec2(100, 40));

    // Colours of borders and vector images.
    const WidgetHandle border = t.tree.add({}, BorderWidget{});
    // A vector image has no colour of its own: the foreground message recolours its triangles.
    const WidgetHandle image = t.tree.add({}, VectorImageWidget{{{{glm::vec2(0), glm::vec2(1), glm::vec2(2)}, Color::WHITE}}});
    t.tree.send_message(UiMessage(border, UiMessageData::Background{Color::rgb(9, 9, 9)}));
    t.tree.send_message(UiMessage(border, UiMessageData::Outline{Color::rgb(8, 8, 8)}));
    t.tree.send_message(UiMessage(image, UiMessageData::Foreground{Color::rgb(7, 7, 7)}));
    t.poll_all();
    EXPECT_EQ(std::get<BorderWidget>(t.get(border).kind).fill, Color::rgb(9, 9, 9));
    EXPECT_EQ(std::get<BorderWidget>(t.get(border).kind).outline, Color::rgb(8, 8, 8));
    EXPECT_EQ(std::get<VectorImageWidget>(t.get(image).kind).triangles[0].color, Color::rgb(7, 7, 7));
    // The message replaces the image's triangles instead of adding to them, so one becomes two.
    // With no size given, the image takes it from its points, which reach to 4 on both axes.
    const std::vector<VectorTriangle> two(2, VectorTriangle{{glm::vec2(0), glm::vec2(4, 0), glm::vec2(0, 4)}, Color::BLACK});
    t.tree.send_message(UiMessage(image, UiMessageData::Triangles{two}));
    t.poll_all();
    EXPECT_EQ(std::get<VectorImageWidget>(t.get(image).kind).triangles.size(), 2u);
    t.tree.update_layout();
    EXPECT_EQ(t.tree.actual_size(image), glm::vec2(4, 4));
}

// A reader that sends while it polls (a plugin answering a message) and
// never lets the queue run dry still gets every message once, in order.
TEST(UiTree, MessagesSentWhilePollingKeepTheirOrder) {
    // The queue starts with three messages; every read sends one more, and every third read a
    // second one. After 5000 reads 3 + 5000 + 1666 = 6669 were sent, which leaves 1669 for the
    // loop that drains the rest. The queue thus grows while it is being read and has no empty
    // moment at which it could start afresh.
    Tree t;
    const WidgetHandle h = t.text("start");
    std::size_t sent = 0, read = 0;
    // Each text is its own sequence number, so a lost, doubled or swapped message shows up as a
    // wrong number.
    auto send = [&] { t.tree.send_message(UiMessage(h, UiMessageData::Text{std::to_string(sent++)})); };
    for (int i = 0; i < 3; ++i) send();
    while (read < 5000) {
        const std::optional<UiMessage> m = t.tree.poll_message();
        ASSERT_TRUE(m) << "after " << read;
        const std::string expected = std::to_string(read++);
        ASSERT_EQ(std::get<UiMessageData::Text>(m->data()).text, expected);
        EXPECT_EQ(std::get<TextWidget>(t.get(h).kind).text, expected);
        send();
        if (read % 3 == 0) send();
    }
    std::size_t rest = 0;
    while (const std::optional<UiMessage> m = t.tree.poll_message())
        EXPECT_EQ(std::get<UiMessageData::Text>(m->data()).text, std::to_string(read + rest++));
    // Every message sent was read exactly once, counting those left over from the first loop.
    EXPECT_EQ(read + rest, sent);
    EXPECT_FALSE(t.tree.poll_message());
    // A queue that has been drained completely must accept and deliver messages again.
    send();
    EXPECT_EQ(std::get<UiMessageData::Text>(t.tree.poll_message()->data()).text, std::to_string(sent - 1));
}

TEST(UiTree, RemoveTakesTheSubtreeAndStaleHandlesMissTheSlotsReuse) {
    Tree t;
    const WidgetHandle border = t.tree.add({}, BorderWidget{});
    const WidgetHandle inner = t.text("inner", {}, border);
    const WidgetHandle after = t.text("after");
    // A refused add returns the none handle and leaves no widget behind: the count of 4 below is
    // the root, the border, its text and the text after it.
    EXPECT_TRUE(t.tree.add({}, TextWidget{}, border).is_none());  // a border holds one child
    EXPECT_TRUE(t.tree.add({}, TextWidget{}, inner).is_none());   // a text holds none
    EXPECT_EQ(t.tree.widget_count(), 4u);

    // Removing the border takes its child along, so the message queued next for the child finds no
    // widget. It still comes out of the poll, but changes nothing.
    t.tree.send_message(UiMessage(border, UiMessageData::Remove{}));
    t.tree.send_message(UiMessage(inner, UiMessageData::Text{"gone"}));  // handed back unapplied
    t.poll_all();
    EXPECT_FALSE(t.tree.contains(border));
    EXPECT_FALSE(t.tree.contains(inner));
    EXPECT_EQ(t.get(t.tree.root()).children, std::vector<WidgetHandle>{after});

    // Freed slots come back under a new generation; old handles stay stale.
    const WidgetHandle a = t.text("a"), b = t.text("b");
    // The border and its child freed two slots, and the two new texts take them in either order. A
    // handle pairs the index with a generation, so a new handle differs from the old one even
    // where the index is equal.
    EXPECT_TRUE((a.index == border.index || a.index == inner.index) && (b.index == border.index || b.index == inner.index));
    EXPECT_NE(a, border);
    EXPECT_NE(a, inner);
    t.tree.send_message(UiMessage(inner, UiMessageData::Text{"stale"}));
    // If only the index were compared, this would delete one of the new texts, and the message
    // before it would overwrite one.
    t.tree.send_message(UiMessage(border, UiMessageData::Remove{}));
    t.poll_all();
    EXPECT_EQ(std::get<TextWidget>(t.get(a).kind).text, "a");
    EXPECT_EQ(std::get<TextWidget>(t.get(b).kind).text, "b");
    // Children stay in the order they were added, whichever slots they occupy.
    EXPECT_EQ(t.get(t.tree.root()).children, (std::vector<WidgetHandle>{after, a, b}));
}

TEST(UiTree, BordersSizeToTheirChildAndPlaceItInsideTheMargins) {
    Tree t;
    // The order is left, top, right, bottom. Four different values expose a mix-up: the child of
    // the border at (10, 20) starts at (12, 23), and the border is 2 + 4 = 6 wider and 3 + 5 = 8
    // higher than its child.
    const Thickness margins{2, 3, 4, 5};
    BorderWidget with_margins;
    with_margins.margins = margins;
    const WidgetHandle automatic = t.tree.add({{10, 20}}, with_margins);
    const WidgetHandle label = t.text("Hi", {}, automatic);
    with_margins.margins = Thickness::uniform(1);
    // With a margin of 1 all round, the 80 by 40 border at (100, 100) leaves its child 78 by 38 at
    // (101, 101).
    const WidgetHandle fixed = t.tree.add({{100, 100}, 80, 40}, with_margins);
    TextWidget centred;
    centred.alignment = HorizontalAlignment::Center;
    centred.vertical_center = true;
    const WidgetHandle button = t.text("OK", {}, fixed, centred);
    // A height of 0 means automatic, not empty.
    const WidgetHandle wide = t.tree.add({{0, 300}, 100, 0}, BorderWidget{});
    const WidgetHandle wide_label = t.text("Hi", {}, wide, centred);
    const WidgetHandle canvas = t.tree.add({{50, 60}}, CanvasWidget{});
    const WidgetHandle in_canvas = t.text("x", {5, 6}, canvas);
    t.tree.update_layout();

    // 14 is the font size a text has when none is set.
    const auto& atlas = t.font.data()->atlas(14);
    const glm::vec2 text_size(advance_of(t.font, U"Hi", 14), atlas.line_height);
    EXPECT_EQ(t.tree.actual_size(label), text_size);
    EXPECT_EQ(t.tree.actual_size(automatic), text_size + glm::vec2(6, 8));
    EXPECT_EQ(t.get(label).bounds.x, 12.0f);
    EXPECT_EQ(t.get(label).bounds.y, 23.0f);
    // A child of automatic size fills a border of given size.
    EXPECT_EQ(t.tree.actual_size(fixed), glm::vec2(80, 40));
    EXPECT_EQ(t.tree.actual_size(button), glm::vec2(78, 38));
    // Only the width given: the child fills it, the height follows the child.
    EXPECT_EQ(t.tree.actual_size(wide_label), glm::vec2(100, text_size.y));
    EXPECT_EQ(t.tree.actual_size(wide), glm::vec2(100, text_size.y));
    // A canvas places its child at the child's own position, relative to the canvas: 50 + 5 and 60
    // + 6.
    EXPECT_EQ(t.get(in_canvas).bounds.x, 55.0f);
    EXPECT_EQ(t.get(in_canvas).bounds.y, 66.0f);

    // The centred label's glyphs sit around the border's centre.
    t.tree.build_draw_list(t.list);
    float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
    for (const UiDrawCommand& c : t.list.commands) {
        // Picks out the centred label: among the text commands here only its box starts at x 101,
        // the border's 100 plus the margin.
        if (!std::holds_alternative<UiCommandTexture::Font>(c.texture.value) || c.bounds.x != 101.0f) continue;
        for (std::size_t i = c.triangles_start; i < c.triangles_end; ++i)
            for (std::uint32_t v : t.list.triangles[i]) {
                const glm::vec2 p = t.list.vertices[v].position;
                left = std::min(left, p.x), right = std::max(right, p.x), top = std::min(top, p.y), bottom = std::max(bottom, p.y);
            }
    }
    // The border spans 100 to 180 and 100 to 140, so its centre is (140, 120). The tolerances are
    // needed because centring works on advances and line height while the test measures the glyph
    // quads, which do not fill that box evenly.
    EXPECT_NEAR((left + right) / 2, 140.0f, 1.5f);
    EXPECT_NEAR((top + bottom) / 2, 120.0f, 3.0f);
}

// The colours of a text command's glyph quads, in order.
std::vector<Color> quad_colors(const UiDrawList& list, const UiDrawCommand& c) {
    std::vector<Color> out;
    for (std::size_t i = c.triangles_start; i < c.triangles_end; i += 2) out.push_back(list.vertices[list.triangles[i][0]].color);
    return out;
}

TEST(UiTree, RunsColourScalarsOfMultiByteText) {
    Tree t;
    const Color red = Color::rgb(220, 80, 80), blue = Color::rgb(0, 0, 255), white = Color::WHITE;
    // "é€ab": scalars 1 and 2 in red, then 2 alone in blue (later runs win).
    const WidgetHandle h = t.text("\xC3\xA9\xE2\x82\xAC" "ab");
    // A run covers its start up to but not including its end, so {1, 3} colours scalars 1 and 2.
    // The run from 7 to 9 lies beyond the four scalars and must have no effect. Counting bytes
    // instead would put the colours on the wrong glyphs, as the first two characters take five
    // bytes.
    t.tree.send_message(UiMessage(h, UiMessageData::Runs{{{1, 3, red}, {2, 3, blue}, {7, 9, red}}}));
    t.poll_all();
    t.tree.build_draw_list(t.list);
    ASSERT_EQ(t.list.commands.size(), 1u);
    EXPECT_EQ(quad_colors(t.list, t.list.commands[0]), (std::vector<Color>{white, red, blue, white}));
}

TEST(UiTree, DrawListFollowsTreeOrderAndLeavesHiddenWidgetsOut) {
    Tree t;
    BorderWidget framed;
    framed.fill = Color::rgb(1, 1, 1);
    framed.outline = Color::rgb(2, 2, 2);
    framed.outline_thickness = Thickness::uniform(1);
    const WidgetHandle border = t.tree.add({{0, 0}, 50, 20}, framed);
    TextWidget shadowed;
    shadowed.color = Color::rgb(3, 3, 3);
    shadowed.shadow = TextShadow{Color::rgba(0, 0, 0, 140), {2, 2}};
    t.text("ab", {}, border, shadowed);
    const WidgetHandle hidden = t.text("hidden", {0, 100});
    t.tree.add({{200, 0}}, VectorImageWidget{{{{glm::vec2(0), glm::vec2(10, 0), glm::vec2(0, 10)}, Color::rgb(4, 4, 4)}}});
    t.tree.send_message(UiMessage(hidden, UiMessageData::Visibility{false}));
    t.poll_all();
    t.tree.build_draw_list(t.list);

    // One command each for the border, its text and the image, in tree order; the hidden text
    // contributes none.
    ASSERT_EQ(t.list.commands.size(), 3u);
    const UiDrawCommand& fill = t.list.commands[0];
    EXPECT_TRUE(std::holds_alternative<UiCommandTexture::None>(fill.texture.value));
    EXPECT_EQ(fill.triangles_end - fill.triangles_start, 10u);  // fill and four edges
    // The fill comes first and the edges last, so the outline is drawn over the fill.
    EXPECT_EQ(quad_colors(t.list, fill).front(), Color::rgb(1, 1, 1));
    EXPECT_EQ(quad_colors(t.list, fill).back(), Color::rgb(2, 2, 2));

    const UiDrawCommand& text = t.list.commands[1];
    ASSERT_TRUE(std::holds_alternative<UiCommandTexture::Font>(text.texture.value));
    EXPECT_EQ(std::get<UiCommandTexture::Font>(text.texture.value).height, 14u);
    const Color shadow = Color::rgba(0, 0, 0, 140), main = Color::rgb(3, 3, 3);
    // The shadows of all glyphs come before the first glyph proper, so that no shadow falls on a
    // neighbouring letter. Two letters give four quads, and the text's own start after two quads,
    // or four triangles.
    EXPECT_EQ(quad_colors(t.list, text), (std::vector<Color>{shadow, shadow, main, main}));
    // The shadow's first quad lies at the offset from the text's.
    const glm::vec2 shadow_at = t.list.vertices[t.list.triangles[text.triangles_start][0]].position;
    const glm::vec2 main_at = t.list.vertices[t.list.triangles[text.triangles_start + 4][0]].position;
    EXPECT_EQ(shadow_at - main_at, glm::vec2(2, 2));

    const UiDrawCommand& image = t.list.commands[2];
    ASSERT_EQ(image.triangles_end - image.triangles_start, 1u);
    // Points of a vector image are relative to its widget: the corner (10, 0) of the image at
    // (200, 0) ends up at (210, 0).
    EXPECT_EQ(t.list.vertices[t.list.triangles[image.triangles_start][1]].position, glm::vec2(210, 0));
    EXPECT_EQ(t.list.vertices[t.list.triangles[image.triangles_start][1]].color, Color::rgb(4, 4, 4));
    // Commands refer to triangles by range in a shared list, so no range may end past it.
    for (const UiDrawCommand& c : t.list.commands) EXPECT_LE(c.triangles_end, t.list.triangles.size());
}

// An image shows its texture over its given size; without a texture or a
// size it draws nothing, and it holds no children.
TEST(UiTree, ImageDrawsItsTextureOverItsSize) {
    Tree t;
    const WidgetHandle image = t.tree.add({{40, 30}}, ImageWidget{});
    EXPECT_TRUE(t.tree.add({}, CanvasWidget{}, image).is_none());
    // The draw list is built without an explicit layout call; building it brings the layout up to
    // date itself.
    t.tree.build_draw_list(t.list);
    EXPECT_TRUE(t.list.commands.empty());

    // 2 by 2 pixels of four bytes each make the 16 bytes.
    auto texture = TextureAsset::from_bytes(TextureKind::rectangle(2, 2), TexturePixelKind::RGBA8,
                                            std::vector<std::uint8_t>(16, 255));
    ASSERT_TRUE(texture);
    const auto handle = ResourceHandle<TextureAsset>::new_embedded(std::move(*texture));
    t.tree.send_message(UiMessage(image, UiMessageData::Texture{handle}));
    // The texture's own 2 by 2 pixels do not size the widget; the quad takes the given 16 by 8 and
    // stretches the texture over it.
    t.tree.send_message(UiMessage(image, UiMessageData::Width{16}));
    t.tree.send_message(UiMessage(image, UiMessageData::Height{8}));
    t.poll_all();
    t.tree.build_draw_list(t.list);
    ASSERT_EQ(t.list.commands.size(), 1u);
    const UiDrawCommand& quad = t.list.commands[0];
    ASSERT_TRUE(std::holds_alternative<UiCommandTexture::Texture>(quad.texture.value));
    // Compares the resource's identity, so the command must carry the very texture that was sent
    // and not an equal one.
    EXPECT_EQ(std::get<UiCommandTexture::Texture>(quad.texture.value).texture.resource_uuid(), handle.resource_uuid());
    ASSERT_EQ(quad.triangles_end - quad.triangles_start, 2u);
    glm::vec2 lo(1e9f), hi(-1e9f), uv_hi(0.0f);
    for (std::uint32_t i = quad.triangles_start; i < quad.triangles_end; ++i)
        for (std::uint32_t v : t.list.triangles[i]) {
            lo = glm::min(lo, t.list.vertices[v].position);
            hi = glm::max(hi, t.list.vertices[v].position);
            uv_hi = glm::max(uv_hi, t.list.vertices[v].tex_coord);
        }
    // From (40, 30) the quad reaches to 40 + 16 = 56 and 30 + 8 = 38.
    EXPECT_EQ(lo, glm::vec2(40, 30));
    EXPECT_EQ(hi, glm::vec2(56, 38));
    EXPECT_EQ(uv_hi, glm::vec2(1, 1));
}

}  // namespace ui_widget_tree_test

namespace ui_widget_tree_test {

// Descenders and underscores of the last line reach below the measured
// lines: the scissor box of the text's command must still hold them, at any
// size, with or without a shadow, and the layout stays where it was.
TEST(UiTree, ATextCommandsClipBoxHoldsTheInkOfEveryGlyph) {
    for (const float size : {11.0f, 26.0f}) {
        for (const bool shadowed : {false, true}) {
            SCOPED_TRACE(fmt::format("size {} shadow {}", size, shadowed));
            Tree t;
            TextWidget style;
            style.font_size = size;
            if (shadowed) style.shadow = TextShadow{Color::rgba(0, 0, 0, 140), {2, 2}};
            // The underscore and the g reach low on the last line, where the measured height may
            // end above the ink. The fractional position also brings in any rounding between
            // widget, glyph and clip coordinates.
            const WidgetHandle h = t.text("a_\nb_g", {30.5f, 40.25f}, {}, style);
            t.tree.build_draw_list(t.list);
            const auto measured = t.tree.actual_size(h);
            ASSERT_TRUE(measured);
            // The atlas is kept per whole pixel size, so the font size goes through the same
            // conversion as in the layout before its line height is looked up. The height stays at
            // two lines, with or without a shadow.
            EXPECT_FLOAT_EQ(measured->y, 2.0f * t.font.data()->atlas(font_pixel_size(size)).line_height);
            ASSERT_FALSE(t.list.commands.empty());
            std::size_t vertices = 0;
            for (const UiDrawCommand& c : t.list.commands) {
                // A command carries two boxes: the widget's own, which must not grow, and the clip
                // box, which may reach beyond it to hold the ink.
                EXPECT_EQ(c.bounds.y, 40.25f) << "the widget's own box is unchanged";
                const UiRect clip = c.clip_bounds;
                for (std::size_t i = c.triangles_start; i < c.triangles_end; ++i)
                    for (std::uint32_t v : t.list.triangles[i]) {
                        const glm::vec2 p = t.list.vertices[v].position;
                        ++vertices;
                        EXPECT_GE(p.x, clip.x);
                        EXPECT_GE(p.y, clip.y);
                        EXPECT_LE(p.x, clip.x + clip.width);
                        EXPECT_LE(p.y, clip.y + clip.height);
                    }
            }
            // Without any vertices the comparisons above would pass without having checked
            // anything.
            EXPECT_GT(vertices, 0u);
        }
    }
}

}  // namespace ui_widget_tree_test
