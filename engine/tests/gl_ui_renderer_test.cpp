// The UI renderer: the widget block and scissor arithmetic, and hand-built
// draw lists drawn on llvmpipe into a 64 x 64 target texture and read back.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "engine/core/built_in/built_in_files.hpp"
#include "engine/core/renderer.hpp"
#include "engine/core/user_interfaces.hpp"
#include "foundation/material/material.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/shader/uniform_block_writer.hpp"
#include "foundation/sync/task_pool.hpp"
#include "foundation/texture/texture.hpp"
#include "foundation/ui/font_atlas.hpp"
#include "graphics_gl/tests/support/gl_harness.hpp"

namespace gl_ui_renderer_test {

using namespace quarn;

// Side of the square target in pixels. The clip bounds, the read-back indexing in `at` and the
// expected mirror rows all use it, so a change here moves the hand-computed pixel positions in the
// tests.
constexpr int kSize = 64;

// Point i sits at stop i / 15 with red i * 17 and green 255 - i * 17, so point 15 is exactly stop
// 1 with red 255 and green 0. Past it the stop exceeds 1 and the colour bytes wrap: i = 16 gives
// 272, stored as 16.
std::vector<UiGradientPoint> ramp(std::size_t count) {
    std::vector<UiGradientPoint> points;
    for (std::size_t i = 0; i < count; ++i)
        points.push_back(UiGradientPoint{float(i) / 15.0f, Color::rgba(std::uint8_t(i * 17), std::uint8_t(255 - i * 17), 0, 255)});
    return points;
}

// Copies the bytes out instead of casting the pointer, because an offset in the block need not
// suit T's alignment. The caller must keep offset + sizeof(T) within the span; nothing here checks
// it.
template <class T>
T read_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
    T v;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

TEST(UiWidgetData, EveryFieldLandsAtItsStd140Offset) {
    // The layout that shaders see is the reference: its std140 size, rounded up to a multiple of
    // 16, must equal the constant the writer uses. A size of 696, for instance, rounds to (696 +
    // 15) / 16 * 16 = 704.
    const auto reserved = reserved_property_layout("quarn_widgetData").value();
    EXPECT_EQ((std140_block_size(reserved).value() + 15) / 16 * 16, kWidgetDataBytes);

    UiDrawCommand command;
    command.bounds = UiRect{10.0f, 20.0f, 30.0f, 40.0f};
    command.opacity = 0.25f;
    // Nine different values show both the column order and the padding: std140 gives each mat3
    // column 16 bytes, so the columns start at 64, 80 and 96 and the next field at 112.
    command.transform = glm::mat3(glm::vec3(1, 2, 3), glm::vec3(4, 5, 6), glm::vec3(7, 8, 9));
    command.texture.value = UiCommandTexture::Font{};
    // 20 points: only the first 16 are written.
    auto points = ramp(20);
    // If the writer ran on past 16 points, this stop would land at 384 + 19 * 16 = 688, on top of
    // the brush kind that is checked below.
    points[19].stop = 99.0f;
    command.brush.value = UiBrush::LinearGradient{glm::vec2(0.1f, 0.2f), glm::vec2(0.3f, 0.4f), points};
    glm::mat4 projection(0.0f);
    // The last element of a column-major mat4 lies at (3 * 4 + 3) * 4 = byte 60, so one non-zero
    // value there pins down the matrix's place and its order.
    projection[3][3] = 5.0f;

    UniformBlockWriter<2048> w;
    write_widget_data(w, command, projection, glm::vec2(640.0f, 480.0f));
    const auto bytes = w.finish();
    ASSERT_EQ(bytes.size(), kWidgetDataBytes);
    EXPECT_EQ(read_at<float>(bytes, 60), 5.0f);
    EXPECT_EQ(read_at<glm::vec3>(bytes, 64), glm::vec3(1, 2, 3));
    EXPECT_EQ(read_at<glm::vec3>(bytes, 96), glm::vec3(7, 8, 9));
    // With a gradient brush the solid colour slot is still filled, with white.
    EXPECT_EQ(read_at<glm::vec4>(bytes, 112), glm::vec4(1.0f));
    // Colours start at 128 and take 16 bytes each, so point 15 is at 368. Sixteen of them end at
    // 384, where the stops begin.
    EXPECT_EQ(read_at<glm::vec4>(bytes, 128 + 15 * 16), glm::vec4(255.0f / 255.0f, 0.0f, 0.0f, 1.0f));
    // A std140 float array also has a stride of 16 bytes, not 4. The sixteen stops therefore run
    // from 384 to 640, and the last one holds 15 / 15 = 1.
    EXPECT_FLOAT_EQ(read_at<float>(bytes, 384 + 15 * 16), 1.0f);
    EXPECT_EQ(read_at<glm::vec2>(bytes, 640), glm::vec2(0.1f, 0.2f));
    EXPECT_EQ(read_at<glm::vec2>(bytes, 648), glm::vec2(0.3f, 0.4f));
    EXPECT_EQ(read_at<glm::vec2>(bytes, 656), glm::vec2(640.0f, 480.0f));
    EXPECT_EQ(read_at<glm::vec2>(bytes, 664), glm::vec2(10.0f, 20.0f));
    // The second corner is stored as a position, not as a size: 10 + 30 = 40 and 20 + 40 = 60.
    EXPECT_EQ(read_at<glm::vec2>(bytes, 672), glm::vec2(40.0f, 60.0f));
    // 1 marks a command whose texture is a font page; the command without a texture further down
    // gives 0.
    EXPECT_EQ(read_at<std::uint32_t>(bytes, 680), 1u);
    EXPECT_EQ(read_at<float>(bytes, 684), 0.25f);
    EXPECT_EQ(read_at<std::uint32_t>(bytes, 688), 1u);
    // The count is the number of points written, not the 20 that the brush holds.
    EXPECT_EQ(read_at<std::uint32_t>(bytes, 692), 16u);

    // A solid brush: its colour, no points, zeroed gradient slots.
    command.brush.value = UiBrush::Solid{Color::rgba(255, 0, 51, 255)};
    command.texture.value = UiCommandTexture::None{};
    // The writer is used again for the second block, so it has to be emptied first; all reads from
    // the first block are done by now.
    w.clear();
    write_widget_data(w, command, projection, glm::vec2(1.0f));
    const auto solid = w.finish();
    // Colour bytes are divided by 255, so 51 becomes 0.2.
    EXPECT_EQ(read_at<glm::vec4>(solid, 112), glm::vec4(1.0f, 0.0f, 0.2f, 1.0f));
    EXPECT_EQ(read_at<glm::vec4>(solid, 128), glm::vec4(0.0f));
    EXPECT_EQ(read_at<glm::vec2>(solid, 640), glm::vec2(0.0f));
    EXPECT_EQ(read_at<std::uint32_t>(solid, 680), 0u);
    EXPECT_EQ(read_at<std::uint32_t>(solid, 688), 0u);
    EXPECT_EQ(read_at<std::uint32_t>(solid, 692), 0u);
}

// Each edge is rounded outward by itself, then y is turned over, because the UI counts rows from
// the top and the scissor box from the bottom. The width and height come from the rounded edges,
// not from rounding the clip's own size.
TEST(UiScissor, ClipBoundsFlipAgainstTheViewportHeightOutwardToWholePixels) {
    struct Case {
        const char* name;
        UiRect clip;
        std::int32_t viewport_height;
        ScissorBox expected;
    };
    // In "fractional origin" x runs from 4.3 to 25.3, which widens to 4..26 and a width of 22,
    // although the clip is only 21 wide. Vertically 5.6..29.6 widens to 5..30, so the height is 25
    // and y is 64 - 30 = 34. A box below the viewport keeps its negative y, not-a-number edges
    // give 0, and a huge width stops at INT32_MAX.
    const Case cases[] = {
        {"whole pixels", {10, 20, 30, 40}, 100, {10, 40, 30, 40}},
        {"fractional", {10.7f, 20.2f, 30.1f, 40.5f}, 100, {10, 39, 31, 41}},
        // The last row the box reaches into, at a fractional origin.
        {"fractional origin", {4.3f, 5.6f, 21, 24}, 64, {4, 34, 22, 25}},
        {"top edge", {0, 0, 64, 8}, 64, {0, 56, 64, 8}},
        {"below the viewport", {0, 70, 8, 8}, 64, {0, -14, 8, 8}},
        {"not a number", {NAN, 0, NAN, 8}, 64, {0, 56, 0, 8}},
        {"huge", {0, 0, 1e30f, 8}, 64, {0, 56, INT32_MAX, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A non-fatal check, so one failing row does not hide the rows after it; the trace names
        // the row.
        EXPECT_EQ(ui_scissor_box(c.clip, c.viewport_height), c.expected);
    }
}

// Views the embedded bytes without copying them, so the result is good only as long as the storage
// that `find` refers to.
std::string_view built_in_text(std::string_view hint) {
    const auto bytes = built_in_files::find(hint);
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A quad over the rectangle, with texture coordinates 0..1 across it.
UiDrawCommand& add_quad(UiDrawList& list, const ResourceHandle<MaterialAsset>& material, UiRect r, UiBrush brush) {
    // Quads share one vertex array, so a quad's indices start at the number of vertices already
    // present. The second quad in a list uses 4 to 7.
    const auto first = std::uint32_t(list.vertices.size());
    // The corners go round the rectangle from the top left. The two triangles below share the
    // diagonal from corner 0 to corner 2, which covers the rectangle without overlap.
    const glm::vec2 corners[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (glm::vec2 c : corners)
        list.vertices.push_back(UiVertex{glm::vec2(r.x + c.x * r.width, r.y + c.y * r.height), c, Color::WHITE});
    UiDrawCommand command;
    // The command owns the half-open range from start to end of the shared triangle list, so the
    // start has to be taken before the two triangles are pushed and the end after them.
    command.triangles_start = list.triangles.size();
    list.triangles.push_back({first, first + 1, first + 2});
    list.triangles.push_back({first, first + 2, first + 3});
    command.triangles_end = list.triangles.size();
    command.bounds = r;
    // Clips to the whole target, so that the scissor cuts nothing from a quad lying inside it.
    command.clip_bounds = UiRect{0, 0, kSize, kSize};
    command.brush = std::move(brush);
    command.material = material;
    list.commands.push_back(std::move(command));
    // Callers adjust the command through this reference. Finish with it before adding another
    // command, since that may move the storage it points into.
    return list.commands.back();
}

// A renderer with its UI parts, a widget material and a 64 x 64 target.
struct Rig {
    // The order of these members matters. `owner` is built from `hub`, and `renderer` refers into
    // `owner`, so each has to be declared after what it needs; destruction then runs the other
    // way, with the renderer going before the hub.
    std::shared_ptr<GraphicsBackend> backend;
    ResourceHub hub{AsyncTaskPool::create(1).value()};
    std::shared_ptr<Renderer> owner;
    Renderer& renderer;
    ResourceHandle<MaterialAsset> material;
    ResourceHandle<TextureAsset> target =
        ResourceHandle<TextureAsset>::new_embedded(TextureAsset::new_render_target(kSize, kSize));
    UiContext ui{glm::vec2(kSize)};

    // The pointer is copied into `backend` first and only then moved into the renderer. That works
    // because members are initialised in the order of declaration, where `backend` comes first.
    explicit Rig(std::shared_ptr<GraphicsBackend> b)
        : backend(b), owner(Renderer::new_(std::move(b), PhysicalSize{std::uint32_t(kSize), std::uint32_t(kSize)}, hub).value()), renderer(*owner) {
        auto shader = ResourceHandle<ShaderAsset>::new_embedded(
            ShaderAsset::from_str(built_in_text("standard/widget.shader")).value());
        material = ResourceHandle<MaterialAsset>::new_embedded(MaterialAsset(shader));
    }

    UiDrawCommand& add_rect(UiRect r, UiBrush brush = {UiBrush::Solid{Color::WHITE}}) {
        return add_quad(ui.draw_list(), material, r, std::move(brush));
    }

    GraphicsResult<void> draw(Rgba8 clear = {0, 0, 0, 255}) {
        // Each draw writes its uniform blocks anew, so the allocator is emptied before the blocks
        // of this draw go in.
        renderer.uniform_memory_allocator.clear();
        return renderer.render_ui(UiRenderRequest{ui, hub, target, clear});
    }
    // Rows from the bottom.
    std::vector<std::uint8_t> pixels() {
        // Finds the frame buffer by the identity of the target's handle. The entry is made by the
        // first draw, so `draw` must have succeeded before this is called.
        return renderer.ui_target_frame_buffers.at(target.untyped().identity_hash())
            ->read_pixels(ReadTarget::Color, 0)
            .value();
    }
};

// The pixel at x, y with y counted from the top, as the UI counts it.
Rgba8 at(const std::vector<std::uint8_t>& pixels, int x, int y) {
    // The rows arrive from the bottom, so UI row 0 is stored as row 63. For x = 10 and y = 6 the
    // stored row is 57 and the byte index is (57 * 64 + 10) * 4 = 14632. This holds only for a
    // target of kSize by kSize with four bytes per pixel.
    const std::size_t i = (std::size_t(kSize - 1 - y) * kSize + std::size_t(x)) * 4;
    return Rgba8{pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
}

// Equal to the default clear colour of `Rig::draw`, so it stands for a pixel that no command
// touched.
constexpr Rgba8 kBlack{0, 0, 0, 255};

TEST(GlUiRenderer, ASolidRectangleLandsWhereItsVerticesSayTopDown) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    Rig rig(backend);
    // Covers columns 8 to 23 and rows 4 to 11. The checks below take a pixel inside, the last
    // covered one at (23, 11), one to the right and one below.
    rig.add_rect(UiRect{8, 4, 16, 8}, UiBrush{UiBrush::Solid{Color::rgba(255, 128, 0, 255)}});
    ASSERT_TRUE(rig.draw().has_value());
    const auto pixels = rig.pixels();
    EXPECT_EQ(at(pixels, 10, 6), (Rgba8{255, 128, 0, 255}));
    EXPECT_EQ(at(pixels, 23, 11), (Rgba8{255, 128, 0, 255}));
    EXPECT_EQ(at(pixels, 30, 6), kBlack);
    EXPECT_EQ(at(pixels, 10, 14), kBlack);
    // The vertical mirror stays clear.
    EXPECT_EQ(at(pixels, 10, kSize - 1 - 6), kBlack);
    // One draw call of two triangles.
    EXPECT_EQ(rig.renderer.statistics.geometry, (PassCounters{1, 2}));
}

TEST(GlUiRenderer, ASixteenPointGradientReachesItsLastPointAndIgnoresMore) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    // Builds a new rig for each call, so that the 16-point and 17-point pictures share no renderer
    // state.
    auto draw = [&](std::size_t points) {
        Rig rig(backend);
        auto gradient = ramp(points);
        // Would be seen if a seventeenth point reached the shader.
        if (points > 16) gradient[16] = UiGradientPoint{0.5f, Color::rgba(0, 0, 255, 255)};
        // The gradient's ends are fractions of the box, so (0, 0) to (1, 0) runs along its full
        // width and leaves the colour constant down each column.
        rig.add_rect(UiRect{0, 0, kSize, kSize},
                     UiBrush{UiBrush::LinearGradient{glm::vec2(0, 0), glm::vec2(1, 0), gradient}});
        EXPECT_TRUE(rig.draw().has_value());
        return rig.pixels();
    };
    const auto pixels = draw(16);
    // t = (x + 0.5) / 64 between the stops i / 15: red climbs by 17 a stop.
    EXPECT_NEAR(at(pixels, 0, 5).r, 2, 2);
    // Between the stops red is t * 255: pixel 32 has t = 32.5 / 64 and red 129.5, and pixel 63 has
    // t = 63.5 / 64 and red 253. The tolerance of 2 absorbs rounding.
    EXPECT_NEAR(at(pixels, 32, 5).r, 129, 2);
    EXPECT_NEAR(at(pixels, 63, 5).r, 253, 2);
    EXPECT_NEAR(at(pixels, 63, 5).g, 2, 2);
    // The three samples above could miss a break between two stops; a rise that never reverses
    // along the row would show it.
    for (int x = 1; x < kSize; ++x) EXPECT_GE(at(pixels, x, 40).r, at(pixels, x - 1, 40).r) << x;
    EXPECT_EQ(at(pixels, 20, 0), at(pixels, 20, 63));
    // The extra point is blue at stop 0.5, so comparing the entire picture shows that it had no
    // influence anywhere.
    EXPECT_EQ(draw(17), pixels);
}

// A command with clipping geometry first draws its mask into the stencil, then draws itself only
// where the mask covered a pixel exactly once. Pixels under two overlapping mask triangles are
// therefore left out, just as those under none are.
TEST(GlUiRenderer, ClippingGeometryPassesPixelsCoveredExactlyOnce) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    Rig rig(backend);
    const Color red = Color::rgba(255, 0, 0, 255), green = Color::rgba(0, 255, 0, 255);
    auto triangle = [](glm::vec2 a, glm::vec2 b, glm::vec2 c) {
        return std::array<UiVertex, 3>{UiVertex{a, {}, Color::WHITE}, UiVertex{b, {}, Color::WHITE},
                                       UiVertex{c, {}, Color::WHITE}};
    };
    // The first triangle covers x + y < 40 and the second the same shape moved 16 to the right.
    // They overlap where x is at least 16 and x + y is below 40.
    UiClipGeometry overlapping;
    for (const auto& t : {triangle({0, 0}, {40, 0}, {0, 40}), triangle({16, 0}, {56, 0}, {16, 40})})
        overlapping.vertices.insert(overlapping.vertices.end(), t.begin(), t.end());
    // The second triangle's vertices were appended behind the first's, so its indices begin at 3.
    overlapping.triangles = {{0, 1, 2}, {3, 4, 5}};
    rig.add_rect(UiRect{0, 0, kSize, kSize}, UiBrush{UiBrush::Solid{red}}).clipping_geometry = overlapping;
    // Inside the first mask's single cover: drawn only if the stencil was
    // cleared between the commands.
    UiClipGeometry corner;
    const auto small = triangle({0, 0}, {12, 0}, {0, 12});
    corner.vertices.assign(small.begin(), small.end());
    corner.triangles = {{0, 1, 2}};
    rig.add_rect(UiRect{0, 0, kSize, kSize}, UiBrush{UiBrush::Solid{green}}).clipping_geometry = corner;

    ASSERT_TRUE(rig.draw().has_value());
    const auto pixels = rig.pixels();
    struct Case {
        const char* name;
        int x, y;
        Rgba8 expected;
    };
    // (8, 20) lies left of the second triangle and is covered once. (20, 4) is in both, and so
    // stays black. (50, 4) is past the first, since 54 > 40, but in the second, since 34 + 4 < 40.
    // (2, 2) is red from the first command until the second paints it green.
    const Case cases[] = {
        {"second mask", 2, 2, {0, 255, 0, 255}},      {"first triangle only", 8, 20, {255, 0, 0, 255}},
        {"both triangles", 20, 4, kBlack},            {"second triangle only", 50, 4, {255, 0, 0, 255}},
        {"neither", 4, 60, kBlack},                   {"mirror of the corner", 2, 61, kBlack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(at(pixels, c.x, c.y), c.expected);
    }
    // Each clipped command: its mask and itself.
    EXPECT_EQ(rig.renderer.statistics.geometry.draw_calls, 4u);
}

TEST(GlUiRenderer, AFontCommandTakesCoverageFromItsPageAndANewTextureAfterAChange) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    Rig rig(backend);
    constexpr std::uint32_t kPage = 8;
    // Coverage in the left half of the page only.
    std::vector<std::uint8_t> left(kPage * kPage, 0);
    for (std::uint32_t y = 0; y < kPage; ++y)
        for (std::uint32_t x = 0; x < kPage / 2; ++x) left[y * kPage + x] = 255;
    // The atlas is filled by hand in place of rasterised glyphs, so the expected coverage is known
    // for every pixel of the page.
    FontAsset font(kPage);
    // The page starts without a texture and marked as modified, so the first draw has to make one.
    // The key 16 and the page index 0 must match those in the command below.
    font.atlases()[16].pages.push_back(FontAtlasPage{left, std::nullopt, true});
    auto handle = ResourceHandle<FontAsset>::new_embedded(std::move(font));
    // The quad's texture coordinates span the whole page, so each page pixel covers 8 by 8 target
    // pixels. Column 8 samples page column 1, which is lit, and column 56 samples column 7, which
    // is empty.
    rig.add_rect(UiRect{0, 0, kSize, kSize}).texture.value = UiCommandTexture::Font{handle, 16, 0};

    ASSERT_TRUE(rig.draw().has_value());
    auto pixels = rig.pixels();
    EXPECT_EQ(at(pixels, 8, 30), (Rgba8{255, 255, 255, 255}));
    EXPECT_EQ(at(pixels, 56, 30), kBlack);
    // The draw stores the texture it made in the page itself, which is how the next draw can find
    // it again.
    const auto first = handle.data()->page(16, 0)->texture.value();
    {
        // The inner block ends this access to the texture's data before the next draw needs it.
        auto data = first.data();
        EXPECT_EQ(data->pixel_kind(), TexturePixelKind::R8);
        EXPECT_EQ(data->kind(), TextureKind::rectangle(kPage, kPage));
    }

    // Unchanged page: the same texture.
    ASSERT_TRUE(rig.draw().has_value());
    EXPECT_EQ(handle.data()->page(16, 0)->texture.value(), first);

    {
        // `page` refers into what `data` gives access to, so both live in this block and are gone
        // before the renderer reads the font again.
        auto data = handle.data();
        FontAtlasPage& page = *data->page(16, 0);
        for (std::uint8_t& p : page.pixels) p = std::uint8_t(255 - p);
        // The flag tells the renderer that the stored texture is out of date. The next draw
        // replaces the texture and clears the flag, as the last check shows.
        page.modified = true;
    }
    ASSERT_TRUE(rig.draw().has_value());
    pixels = rig.pixels();
    EXPECT_EQ(at(pixels, 8, 30), kBlack);
    EXPECT_EQ(at(pixels, 56, 30), (Rgba8{255, 255, 255, 255}));
    const auto second = handle.data()->page(16, 0)->texture.value();
    // A new identity, not the same texture with new content, so anything cached under the old one
    // cannot be mistaken for the changed page.
    EXPECT_NE(second.resource_uuid(), first.resource_uuid());
    EXPECT_FALSE(handle.data()->page(16, 0)->modified);
}

TEST(GlUiRenderer, ATextWidgetsGlyphsLandInsideItsBoundsOverItsBorder) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    Rig rig(backend);
    BorderWidget box;
    box.fill = Color::rgba(0, 0, 255, 255);
    box.margins = Thickness::uniform(4);
    // The text is added as a child of the border, so the layout places it inside the border's
    // margins and the drawing puts it on top of the fill.
    const WidgetHandle border = rig.ui.add(WidgetLayout{{8, 8}}, box);
    TextWidget text;
    text.text = "HI";
    text.font_size = 24;
    const WidgetHandle label = rig.ui.add(WidgetLayout{}, text, border);
    // Lays the widgets out and fills the draw list. The bounds read from the tree further down are
    // the result of this call, so it has to come before the draw.
    rig.ui.update(glm::vec2(kSize), 0.0f);
    ASSERT_TRUE(rig.draw().has_value());
    const auto pixels = rig.pixels();
    const UiRect b = rig.ui.tree().get(label)->bounds;
    const UiRect outer = rig.ui.tree().get(border)->bounds;
    int white = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const Rgba8 p = at(pixels, x, y);
            // Bounds are half open and count from the top, as `at` does, so they compare directly
            // with pixel positions.
            const bool in_text = x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height;
            const bool in_border = x >= outer.x && x < outer.x + outer.width && y >= outer.y && y < outer.y + outer.height;
            // The blue fill has neither red nor green, so a high value in both marks a pixel that
            // a white glyph covers almost fully; the faint edges of the glyphs are not counted.
            if (p.r > 200 && p.g > 200) {
                ++white;
                EXPECT_TRUE(in_text) << x << ", " << y;
            }
            if (!in_border) { EXPECT_EQ(p, kBlack) << x << ", " << y; }
        }
    // Two capitals of 24 pixels cover a good share of their box.
    EXPECT_GT(white, 60);
    EXPECT_EQ(at(pixels, int(outer.x) + 1, int(outer.y) + 1), (Rgba8{0, 0, 255, 255}));
}

// Neighbouring commands with the same state are merged into one draw. The test counts those draws,
// then draws each command by itself and requires the same picture, so merging may save calls but
// must not alter a pixel.
TEST(GlUiRenderer, RunsOfCommandsInOneStateShareADrawAndDrawWhatOneDrawEachWould) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    Rig rig(backend);
    auto border = [&](UiRect r, Color fill) {
        BorderWidget b;
        b.fill = fill;
        b.outline = Color::WHITE;
        b.outline_thickness = Thickness::uniform(1);
        rig.ui.add(WidgetLayout{{r.x, r.y}, r.width, r.height}, b);
    };
    auto text = [&](UiRect r, std::string s) {
        TextWidget t;
        t.text = std::move(s);
        t.font_size = 12;
        rig.ui.add(WidgetLayout{{r.x, r.y}, r.width, r.height}, t);
    };
    const Color red = Color::rgba(255, 0, 0, 255), green = Color::rgba(0, 255, 0, 255),
                blue = Color::rgba(0, 0, 255, 255);
    border({0, 0, 20, 10}, red);
    border({20, 0, 20, 10}, green);
    border({40, 0, 20, 10}, blue);
    text({0, 11, 30, 20}, "AB");
    text({32, 11, 30, 20}, "CD");
    // Its glyphs pass its box: its clip grows to their ink, so it joins the
    // other texts' draw.
    text({0, 31, 6, 14}, "WWWW");
    // Five equal boxes in a row. Some get another opacity or a mask below, which breaks the run at
    // known places.
    for (float x : {0.0f, 10.0f, 20.0f, 30.0f, 40.0f}) border({x, 46, 10, 8}, green);
    border({0, 56, 30, 8}, Color::WHITE);
    border({32, 56, 30, 8}, Color::WHITE);
    rig.ui.update(glm::vec2(kSize), 0.0f);

    UiDrawList& list = rig.ui.draw_list();
    // Three boxes, three texts, five boxes and two more make 13 widgets with one command each. The
    // expected draw counts depend on it, so the test stops here if it fails.
    ASSERT_EQ(list.commands.size(), 13u);
    // Finds a command by the top left corner of its bounds, which is different for each widget
    // here. Exact comparison works because the coordinates are small whole numbers.
    auto command_at = [&](float x, float y) -> UiDrawCommand& {
        for (UiDrawCommand& c : list.commands)
            if (c.bounds.x == x && c.bounds.y == y) return c;
        ADD_FAILURE() << "no command at " << x << ", " << y;
        return list.commands.front();
    };
    // Changed after the update, directly in the commands, because another update could build the
    // list again and lose the edits.
    command_at(10, 46).opacity = 0.5f;
    command_at(20, 46).opacity = 0.5f;
    UiClipGeometry half;
    half.vertices = {UiVertex{{30, 46}, {}, Color::WHITE}, UiVertex{{40, 46}, {}, Color::WHITE},
                     UiVertex{{30, 54}, {}, Color::WHITE}};
    half.triangles = {{0, 1, 2}};
    command_at(30, 46).clipping_geometry = half;
    // The same gradient over two boxes: each spans its own.
    const UiBrush gradient{UiBrush::LinearGradient{glm::vec2(0, 0), glm::vec2(1, 0), {{0.0f, red}, {1.0f, green}}}};
    command_at(0, 56).brush = gradient;
    command_at(32, 56).brush = gradient;

    // Only the difference counts, so draws recorded earlier would not spoil the number.
    const std::size_t before = rig.renderer.statistics.geometry.draw_calls;
    ASSERT_TRUE(rig.draw().has_value());
    // {three boxes} {AB, CD, WWWW} {box} {two at half opacity} {mask, masked box} {box} {gradient} {gradient}
    EXPECT_EQ(rig.renderer.statistics.geometry.draw_calls - before, 9u);
    const auto batched = rig.pixels();

    // Every command alone, over the same cleared target.
    Renderer& r = rig.renderer;
    // The same frame buffer that the merged draw used. It is cleared by hand because the loop
    // calls the UI renderer directly and the commands have to build up on one another.
    BackendFrameBuffer& target = *r.ui_target_frame_buffers.at(rig.target.untyped().identity_hash());
    target.clear(Rect{0, 0, kSize, kSize}, kBlack, 0.0f, 0);
    std::size_t single_draws = 0;
    for (const UiDrawCommand& command : list.commands) {
        // Keeps all vertices and triangles and only narrows the commands, because a command's
        // triangle range refers to the shared list.
        const UiDrawList one{list.vertices, list.triangles, {command}};
        r.uniform_memory_allocator.clear();
        const auto drawn = r.ui_renderer.render(UiRenderArgs{*r.backend, target, one, r.renderer_resources,
                                                             r.texture_cache, r.shader_cache, r.uniform_memory_allocator,
                                                             Rect{0, 0, kSize, kSize}, glm::vec2(kSize)});
        ASSERT_TRUE(drawn.has_value());
        single_draws += drawn->draw_calls;
    }
    // One draw for each of the 13 commands and one more for the mask.
    EXPECT_EQ(single_draws, 14u);
    const auto alone = rig.pixels();
    ASSERT_EQ(alone.size(), batched.size());
    // Counts every differing pixel but reports only the first five, so a broken picture does not
    // flood the log.
    int differing = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            if (at(alone, x, y) != at(batched, x, y) && ++differing <= 5) ADD_FAILURE() << "pixel " << x << ", " << y;
    EXPECT_EQ(differing, 0);

    // What each state drew is there; the narrow text's glyphs are drawn whole.
    EXPECT_EQ(at(batched, 10, 5), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(at(batched, 50, 5), (Rgba8{0, 0, 255, 255}));
    // Green at half opacity over black gives about 128. The sample is taken away from the box's
    // white outline.
    EXPECT_NEAR(at(batched, 15, 50).g, 128, 2);
    // Each gradient box is 30 wide, so columns 2 and 27 lie at about 0.08 and 0.92 of the first
    // box, and columns 34 and 59 at the same fractions of the second.
    EXPECT_LT(at(batched, 2, 60).g, at(batched, 27, 60).g);
    EXPECT_LT(at(batched, 34, 60).g, at(batched, 59, 60).g);
    // The narrow text's box ends at x = 6. Nothing else is drawn in rows 31 to 44, so light pixels
    // beyond that column can only be its glyphs.
    int lit_in_box = 0, lit_past_box = 0;
    for (int y = 31; y < 45; ++y)
        for (int x = 0; x < kSize; ++x)
            if (at(batched, x, y).r > 100) ++(x < 6 ? lit_in_box : lit_past_box);
    EXPECT_GT(lit_in_box, 0);
    EXPECT_GT(lit_past_box, 0);
}

TEST(GlUiRenderer, ATargetFrameBufferIsClearedReusedRegisteredAndRemadeOnResize) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    Rig rig(backend);
    ASSERT_TRUE(rig.draw(Rgba8{10, 20, 30, 40}).has_value());
    EXPECT_EQ(at(rig.pixels(), 5, 9), (Rgba8{10, 20, 30, 40}));
    // The key comes from the handle and not from the texture's content, so it still finds the
    // entry after the texture behind the handle is replaced below.
    const auto key = rig.target.untyped().identity_hash();
    const auto first = rig.renderer.ui_target_frame_buffers.at(key);
    ASSERT_TRUE(rig.draw().has_value());
    EXPECT_EQ(rig.renderer.ui_target_frame_buffers.at(key), first);
    const TextureRenderData* served = rig.renderer.texture_cache.get(*backend, rig.target);
    ASSERT_NE(served, nullptr);
    // Whoever samples the target through the texture cache gets the very texture the UI was drawn
    // into, not a separate upload.
    EXPECT_EQ(served->texture, first->color_attachments()[0].texture);

    *rig.target.data() = TextureAsset::new_render_target(32, 16);
    ASSERT_TRUE(rig.draw().has_value());
    // Same handle and same key, but the stored size no longer fits, so the frame buffer was made
    // again. `pixels` and `at` assume 64 x 64 and are not used from here on.
    const auto remade = rig.renderer.ui_target_frame_buffers.at(key);
    EXPECT_NE(remade, first);
    EXPECT_EQ(remade->color_attachments()[0].texture->kind(), TextureShape::rectangle(32, 16));
    // The cache entry has to be replaced along with the frame buffer, or readers would go on
    // seeing the old 64 x 64 texture.
    EXPECT_EQ(rig.renderer.texture_cache.get(*backend, rig.target)->texture, remade->color_attachments()[0].texture);
}

// A widget material whose shader has no "Forward" pass.
ResourceHandle<MaterialAsset> material_without_forward() {
    // Both shader stages are present under another pass name, so the lookup of "Forward" is what
    // this material is meant to trip.
    auto shader = ResourceHandle<ShaderAsset>::new_embedded(ShaderAsset::from_str(R"((
        name: "NoForward",
        resources: [],
        passes: [(
            name: "Primary",
            vertex_shader: "void main() { gl_Position = vec4(0.0); }",
            fragment_shader: "out vec4 FragColor; void main() { FragColor = vec4(1.0); }",
        )],
    ))").value());
    return ResourceHandle<MaterialAsset>::new_embedded(MaterialAsset(shader));
}

TEST(GlUiRenderer, ABadTargetOrAShaderWithoutForwardFailsTheCall) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    struct Case {
        const char* name;
        // Runs after the rectangle has been added, since the last case reaches into commands[0].
        std::function<void(Rig&)> spoil;
        std::string message;
        // Whether a frame buffer exists after the failure. A bad target is refused before one is
        // made, while the missing pass is noticed only when the command is drawn.
        bool target_made;
    };
    const Case cases[] = {
        {"cube",
         [](Rig& rig) {
             rig.target = ResourceHandle<TextureAsset>::new_embedded(TextureAsset::new_cube_render_target(16));
         },
         "ui can be rendered only in rectangle texture!", false},
        {"failed",
         [](Rig& rig) {
             rig.target = ResourceHandle<TextureAsset>(UntypedResourceHandle::new_load_error(
                 Uuid::new_v4(), ResourceKind::external("x.png"), LoadError::message("gone")));
         },
         "invalid render target state", false},
        {"no forward pass", [](Rig& rig) { rig.ui.draw_list().commands[0].material = material_without_forward(); },
         "No render pass with name Forward!", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(backend);
        rig.add_rect(UiRect{0, 0, 8, 8});
        c.spoil(rig);
        const auto drawn = rig.draw();
        ASSERT_FALSE(drawn.has_value());
        EXPECT_EQ(drawn.error().to_string(), "Custom error: " + c.message);
        EXPECT_EQ(rig.renderer.ui_target_frame_buffers.empty(), !c.target_made);
        // A failed call leaves the statistics as they were, here all at their initial values.
        EXPECT_EQ(rig.renderer.statistics.geometry, PassCounters{});
    }
}

TEST(GlUiRenderer, AnInterfaceOnDemandIsDrawnOnlyAfterARedrawRequest) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    Rig rig(backend);
    ObjectPool<UiContext> interfaces;
    // The interface is changed through this reference into the pool, and each frame draws from the
    // same pool.
    UiContext& ui = interfaces[interfaces.spawn(UiContext(glm::vec2(kSize)))];
    ui.set_render_on_demand(true);
    ui.set_render_target(rig.target);
    // One engine frame: it visits all interfaces in the pool and skips the on-demand one unless a
    // redraw is pending.
    auto frame = [&] {
        rig.renderer.uniform_memory_allocator.clear();
        EXPECT_TRUE(rig.renderer.render_user_interfaces(interfaces, rig.hub).has_value());
    };
    // Interfaces start with a request pending.
    frame();
    EXPECT_FALSE(ui.need_redraw());
    // The list is still empty, so this white is the colour the target was cleared to.
    EXPECT_EQ(at(rig.pixels(), 3, 3), (Rgba8{255, 255, 255, 255}));

    // Adding a command does not by itself ask for a redraw, so the next frame leaves the white
    // picture alone.
    add_quad(ui.draw_list(), rig.material, UiRect{0, 0, kSize, kSize}, UiBrush{UiBrush::Solid{Color::rgba(0, 0, 255, 255)}});
    frame();
    EXPECT_EQ(at(rig.pixels(), 3, 3), (Rgba8{255, 255, 255, 255}));
    ui.request_redraw();
    frame();
    EXPECT_EQ(at(rig.pixels(), 3, 3), (Rgba8{0, 0, 255, 255}));
    // Three frames ran, but the quad was drawn in only one of them.
    EXPECT_EQ(rig.renderer.statistics.geometry.draw_calls, 1u);
}

}  // namespace gl_ui_renderer_test

namespace gl_ui_renderer_low_glyph_test {

using namespace quarn;
using gl_ui_renderer_test::at;
using gl_ui_renderer_test::kSize;
using gl_ui_renderer_test::Rig;

// An underscore lies wholly under the baseline, one pixel high at small
// sizes: it is drawn on a text's last line at every size a menu picks, and
// also when it is first met after its atlas page went to the GPU.
TEST(GlUiRendererLowGlyph, AnUnderscoreIsDrawnUnderTheBaselineAtSmallSizes) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    // The lowest row with ink, counted from the top; -1 for none.
    auto lowest_ink = [&](const char* shown, float size, const char* before) {
        // A fresh renderer for each measurement, so its caches hold nothing from the previous
        // text.
        Rig rig(backend);
        TextWidget text;
        text.text = before ? before : shown;
        text.font_size = size;
        // The fractional origin makes the lower clip edge fall inside a pixel row, where rounding
        // the wrong way would cut off the underscore.
        const WidgetHandle label = rig.ui.add(WidgetLayout{{4.3f, 5.6f}}, text);
        rig.ui.update(glm::vec2(float(kSize)), 0.0f);
        EXPECT_TRUE(rig.draw().has_value());
        if (before) {
            // The first text has been drawn by now, so glyphs that are new in this one are added
            // to an atlas page that already has a texture.
            rig.ui.send_message(UiMessage(label, UiMessageData::Text{shown}));
            // Empties the message queue, so that the new text is in place before the next update
            // lays it out.
            while (rig.ui.poll_message()) {}
            rig.ui.update(glm::vec2(float(kSize)), 0.0f);
            EXPECT_TRUE(rig.draw().has_value());
        }
        const auto pixels = rig.pixels();
        int lowest = -1;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                if (at(pixels, x, y).r > 60) lowest = y;
        return lowest;
    };
    for (const float size : {10.0f, 10.4f, 11.0f, 12.6f, 16.0f}) {
        // Each pair differs only in a space against an underscore, so the capitals reach equally
        // low in both and any deeper ink must be the underscore. The second pair puts it on the
        // last of two lines, and the third draws "HH" before it.
        for (const auto& [plain, low, before] :
             {std::tuple{"H H", "H_H", (const char*)nullptr}, {"H\nH H", "H\nH_H", nullptr}, {"H H", "H_H", "HH"}}) {
            SCOPED_TRACE(testing::Message() << size << " " << low << (before ? " after HH" : ""));
            EXPECT_GT(lowest_ink(low, size, before), lowest_ink(plain, size, nullptr));
        }
    }
}

}  // namespace gl_ui_renderer_low_glyph_test
