/*
 * Builds sky boxes from small generated faces and checks the cube map joined from them, the errors
 * of faces that do not fit, and what survives saving and loading. Faces are given as front, back,
 * left, right, top, bottom, but the cube map and its error messages count left, right, top,
 * bottom, front, back from 0. create_cubemap reports its error to the caller, while the setters
 * log it and keep the earlier cube map. The cube map is not stored, so a sky box that was read
 * needs create_cubemap before it has one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "engine/scene/scene.hpp"
#include "engine/scene/sky_box.hpp"
#include "foundation/log/log.hpp"
#include "foundation/texture/texture.hpp"

namespace quarn {
namespace sky_box_test {

using Face = SkyBox::Face;

// A loaded square-or-not face filled with one byte value.
Face face(std::uint32_t w, std::uint32_t h, TexturePixelKind kind = TexturePixelKind::RGB8, std::uint8_t fill = 7) {
    // The buffer has to match the size and pixel kind exactly: 4 by 4 in RGB8 takes 48 bytes, in
    // RGBA8 64.
    const std::uint64_t bytes = *mip_level_bytes(TextureKind::rectangle(w, h), kind, 0);
    return ResourceHandle<TextureAsset>::new_embedded(
        *TextureAsset::from_bytes(TextureKind::rectangle(w, h), kind, std::vector<std::uint8_t>(bytes, fill)));
}

// A handle whose texture has not arrived and never will in these tests. The random id keeps two
// such faces from being equal.
Face pending() {
    return ResourceHandle<TextureAsset>(
        UntypedResourceHandle::new_pending(Uuid::new_v4(), ResourceKind::external(), TextureAsset::static_type_uuid()));
}

TEST(SkyBoxCubeMap, FacesThatCannotMakeACubeFailWithTheirError) {
    const Face line = ResourceHandle<TextureAsset>::new_embedded(
        *TextureAsset::from_bytes(TextureKind::line(3), TexturePixelKind::RGB8, std::vector<std::uint8_t>(9)));
    const Face volume = ResourceHandle<TextureAsset>::new_embedded(*TextureAsset::from_bytes(
        TextureKind::volume(2, 2, 2), TexturePixelKind::R8, std::vector<std::uint8_t>(8)));
    struct Case {
        const char* name;
        SkyBox sky;  // front, back, left, right, top, bottom
        const char* text;
    };
    // The index in each text is the cube position, not the constructor position: front is 4, back
    // 5, right 1 and bottom 3. The first face present in cube order sets the expected size and
    // pixel kind, so with left at 512 and right at 256 the right one is reported. The volume is
    // that first face and fails by its kind; the line comes after a good left face and gets the
    // general build error.
    const Case cases[] = {
        {"volume first", SkyBox({}, {}, volume, {}, {}, {}), "Unsupported texture kind: Volume { width: 2, height: 2, depth: 2 }"},
        {"line after a square face", SkyBox({}, {}, face(2, 2), line, {}, {}), "Cube map was failed to build."},
        {"512 x 256 front", SkyBox(face(512, 256), {}, {}, {}, {}, {}),
         "Input texture is not square. Index: 4, width: 512, height: 256"},
        {"left 512 and right 256", SkyBox({}, {}, face(512, 512), face(256, 256), {}, {}),
         "Some input texture differs in size or pixel kind. Index: 1. Expected width: 512, height: 512, kind: RGB8. "
         "Actual width: 256, height: 256, kind: RGB8."},
        {"RGB8 and RGBA8", SkyBox({}, {}, {}, {}, face(4, 4), face(4, 4, TexturePixelKind::RGBA8)),
         "Some input texture differs in size or pixel kind. Index: 3. Expected width: 4, height: 4, kind: RGB8. "
         "Actual width: 4, height: 4, kind: RGBA8."},
        {"still loading", SkyBox(face(4, 4), pending(), {}, {}, {}, {}), "Input texture is not loaded. Index: 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases are const and create_cubemap changes the sky box, so it works on a copy.
        SkyBox sky = c.sky;
        const auto built = sky.create_cubemap();
        ASSERT_FALSE(built);
        EXPECT_EQ(built.error().to_string(), c.text);
        EXPECT_FALSE(sky.cubemap().has_value());
    }
}

TEST(SkyBoxCubeMap, PresentFacesGoInCubeOrderAndMissingOnesAreBlack) {
    // With no face to take a size from, the cube falls back to one R8 texel per face, which makes
    // six zero bytes.
    SkyBox empty;
    ASSERT_TRUE(empty.create_cubemap());
    {
        auto cube = empty.cubemap()->data();
        EXPECT_EQ(cube->kind(), TextureKind::cube(1));
        EXPECT_EQ(cube->pixel_kind(), TexturePixelKind::R8);
        EXPECT_EQ(std::vector<std::uint8_t>(cube->data().begin(), cube->data().end()), std::vector<std::uint8_t>(6, 0));
    }

    SkyBox top_only({}, {}, {}, {}, face(512, 512, TexturePixelKind::RGB8, 9), {});
    ASSERT_TRUE(top_only.create_cubemap());
    auto cube = top_only.cubemap()->data();
    EXPECT_EQ(cube->kind(), TextureKind::cube(512));
    EXPECT_EQ(cube->pixel_kind(), TexturePixelKind::RGB8);
    EXPECT_EQ(cube->s_wrap_mode(), TextureWrapMode::ClampToEdge);
    EXPECT_EQ(cube->t_wrap_mode(), TextureWrapMode::ClampToEdge);
    // Bytes in one face: 512 * 512 * 3 = 786432. The faces lie one after another, so face i starts
    // at i * n, and the top face is number 2. The missing ones take the size and pixel kind of the
    // top face and are filled with zeros.
    const std::size_t n = 512 * 512 * 3;
    const auto data = cube->data();
    ASSERT_EQ(data.size(), 6 * n);
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const std::uint8_t expected = i == 2 ? 9 : 0;
        EXPECT_TRUE(std::all_of(data.begin() + i * n, data.begin() + (i + 1) * n, [&](std::uint8_t b) { return b == expected; }));
    }
}

TEST(SkyBoxCubeMap, ABadFaceThroughItsSetterIsLoggedAndKeepsTheCubeMap) {
    SkyBox sky({}, {}, {}, {}, face(4, 4), {});
    ASSERT_TRUE(sky.create_cubemap());
    const Face before = sky.cubemap();
    const Face top = sky.top();

    log::Capture capture;
    // The new left face is 8 wide and the top one 4, so the rebuild fails. The face is stored all
    // the same, and until a rebuild succeeds the cube map shows the earlier set. The setter
    // returns the face it replaced, here none.
    const Face previous = sky.set_left(face(8, 8));
    EXPECT_EQ(capture.count("Operation failed! Reason: "), 1u);
    EXPECT_EQ(previous, std::nullopt);
    EXPECT_TRUE(sky.left().has_value());
    EXPECT_EQ(sky.cubemap(), before);

    // A good face rebuilds it.
    EXPECT_EQ(sky.set_top(face(8, 8)), top);
    EXPECT_NE(sky.cubemap(), before);
    EXPECT_EQ(sky.cubemap()->data()->kind(), TextureKind::cube(8));
}

TEST(SkyBoxFormat, FacesAreStoredInTheirOrderAndTheCubeMapIsNot) {
    // Faces from files, stored by reference.
    auto file = [] {
        return Face(ResourceHandle<TextureAsset>(UntypedResourceHandle::new_unloaded(
            Uuid::new_v4(), ResourceKind::external(), TextureAsset::static_type_uuid())));
    };
    SkyBox sky;
    // Gives the sky box a cube map before saving; otherwise its absence after reading would prove
    // nothing.
    ASSERT_TRUE(sky.create_cubemap());
    {
        log::Capture quiet;  // the faces are not loaded: the cube map stays
        sky.set_front(file());
        sky.set_left(file());
        sky.set_bottom(file());
    }
    ASSERT_TRUE(sky.cubemap().has_value());
    FieldVisitor w;
    ASSERT_TRUE(sky.visit("Sky", w));
    const std::string text = w.save_text_to_string().value();
    std::size_t at = 0;
    for (const char* key : {"Front", "Back", "Left", "Right", "Top", "Bottom"}) {
        const std::size_t found = text.find(key, at);
        ASSERT_NE(found, std::string::npos) << key;
        // The next search starts at this key, so a key written out of order is not found.
        at = found;
    }
    FieldVisitor r = FieldVisitor::load_text_from_memory(text).value();
    SkyBox read;
    ASSERT_TRUE(read.visit("Sky", r));
    EXPECT_FALSE(read.cubemap().has_value());
    EXPECT_TRUE(read.front() && read.left() && read.bottom());
    EXPECT_FALSE(read.back() || read.right() || read.top());
}

TEST(SkyBoxFormat, BuiltInFacesAreStoredByReferenceAndReadBackAsTheBuiltIns) {
    SkyBox sky = SkyBox::built_in();
    FieldVisitor w;
    ASSERT_TRUE(sky.visit("Sky", w));
    const std::vector<std::uint8_t> bytes = w.save_binary_to_memory().value();
    // A single 512 by 512 face would take 262144 bytes even at one byte per texel, so the limit
    // shows that just references are written.
    EXPECT_LT(bytes.size(), 4096u);  // no texel data
    FieldVisitor r = FieldVisitor::load_from_memory(bytes).value();
    SkyBox read;
    ASSERT_TRUE(read.visit("Sky", r));
    EXPECT_EQ(read.faces(), SkyBox::built_in().faces());
    EXPECT_TRUE(read.create_cubemap());
}

TEST(SkyBoxBuiltIn, MadeOnceForAllThreadsAndCopiedIntoNewScenes) {
    std::vector<const SkyBox*> seen(4, nullptr);
    {
        std::vector<std::jthread> threads;
        // The vector has its full size beforehand and each thread writes its own element, so no
        // lock is needed. i is captured by value because the loop changes it while the threads
        // run. The inner scope joins the threads at its end, before the pointers are read.
        for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &SkyBox::built_in(); });
    }
    for (const SkyBox* s : seen) EXPECT_EQ(s, seen[0]);
    const SkyBox& sky = SkyBox::built_in();
    ASSERT_TRUE(sky.cubemap().has_value());
    EXPECT_EQ(sky.cubemap()->data()->kind(), TextureKind::cube(512));
    // Compares with a literal, so the test fails if the id of this built-in face ever changes.
    EXPECT_EQ(sky.front()->resource_uuid().to_string(), "f8d4519b-2947-4c83-9aa5-800a70ae918e");

    Scene scene = Scene::create();
    ASSERT_TRUE(scene.sky_box->has_value());
    // The scene holds its own sky box, so the values are compared here, not the addresses as
    // above.
    EXPECT_EQ(**scene.sky_box, sky);  // the same handles, cube map included
}

}  // namespace sky_box_test
}  // namespace quarn
