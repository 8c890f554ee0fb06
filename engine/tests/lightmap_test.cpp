/*
 * Stores light maps in the visitor's binary form, reads them back, and checks that the values, the
 * sizes of the stored blobs and the failure messages agree. One fixture supplies a filled light
 * map, and a helper passes a writing visitor through bytes to give a reading one. Broken or sparse
 * data cannot come from the normal writer, so a second helper lays out the stored regions by hand
 * and lets the caller write the patch's blobs. The last test leaves storage aside and checks what
 * a copied light map shares with its source.
 */
#include <gtest/gtest.h>

#include "engine/scene/graph/lightmap.hpp"
#include "foundation/texture/texture.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {
namespace lightmap_test {

using Handle = PoolHandle<Node>;

// Each call makes a new texture id, so two samples agree in their patches but not in their map.
// Tests that compare textures must therefore keep the source they stored.
Lightmap sample() {
    Lightmap lightmap;
    lightmap.texture_name = "baked";
    lightmap.second_tex_coord_location = 9;
    // A file's texture: read back by reference without a hub.
    auto texture = ResourceHandle<TextureAsset>(
        UntypedResourceHandle::new_unloaded(Uuid::new_v4(), ResourceKind::external(), TextureAsset::static_type_uuid()));
    lightmap.map[Handle{1, 1}] = {LightmapEntry{texture, {Handle{4, 1}}}, LightmapEntry{std::nullopt, {}}};
    lightmap.map[Handle{2, 1}] = {LightmapEntry{texture, {}}};
    // Two triangles, five second coordinates and one additional vertex, three different counts, so
    // that blobs swapped with each other would show up in their sizes.
    lightmap.patches[42] = SurfaceDataPatchWrapper{
        {7, {1}, {{0, 1, 2}, {2, 1, 3}}, {{0.0f, 0.5f}, {1.0f, 0.25f}, {0, 0}, {1, 1}, {0.5f, 0.5f}}}};
    return lightmap;
}

FieldVisitor reread(FieldVisitor& w) { return FieldVisitor::load_from_memory(w.save_binary_to_memory().value()).value(); }

TEST(LightmapFormat, PatchesAreStoredAsBlobsOfWholeElements) {
    std::optional<Lightmap> source = sample();
    FieldVisitor w;
    ASSERT_TRUE(visit_field(w, "Lightmap", source));
    FieldVisitor r = reread(w);
    {
        // The region guards are kept alive in the vector so that the reader stays inside Value
        // while the blobs are looked up.
        std::vector<FieldVisitor::Region> path;
        for (const char* region : {"Lightmap", "Data", "Patches", "Item0", "Value"}) path.push_back(r.enter_region(region).value());
        struct Case {
            const char* key;
            std::size_t bytes;
        };
        // 2 triangles of 12 bytes make 24, 5 coordinate pairs of 8 bytes make 40, and one 4-byte
        // index makes 4.
        for (const Case& c : {Case{"Triangles", 24}, Case{"SecondTexCoords", 40}, Case{"AdditionalVertices", 4}}) {
            std::vector<std::uint8_t> blob;
            ASSERT_TRUE(r.blob(c.key, blob)) << c.key;
            EXPECT_EQ(blob.size(), c.bytes) << c.key;
        }
    }
    std::optional<Lightmap> read;
    // Reads from a second visitor, as the first one has already been walked by hand.
    FieldVisitor again = reread(w);
    ASSERT_TRUE(visit_field(again, "Lightmap", read));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->texture_name, "baked");
    EXPECT_EQ(read->second_tex_coord_location, 9);
    EXPECT_EQ(read->patches, source->patches);
    EXPECT_EQ(read->map.at(Handle{1, 1}).size(), 2u);
    EXPECT_EQ(read->map.at(Handle{1, 1})[0].lights, std::vector<Handle>{Handle(4, 1)});
    EXPECT_EQ(read->map.at(Handle{1, 1})[0].texture->resource_uuid(), source->map.at(Handle{1, 1})[0].texture->resource_uuid());
}

// A light map with one patch whose blobs are written by `blobs`; no
// texture name or location.
template <class Blobs>
FieldVisitor stored_patch(Blobs blobs) {
    // Repeats by hand the regions that an optional light map is stored in. The inner block must
    // end before the visitor is saved, so that the open regions are closed by then.
    FieldVisitor w;
    {
        auto lightmap = w.enter_region("Lightmap");
        std::uint8_t some = 1;
        EXPECT_TRUE(w.value("IsSome", some));
        auto data = w.enter_region("Data");
        {
            auto map = w.enter_region("Map");
            std::uint32_t count = 0;
            EXPECT_TRUE(w.value("Count", count));
        }
        auto patches = w.enter_region("Patches");
        std::uint32_t count = 1;
        EXPECT_TRUE(w.value("Count", count));
        auto item = w.enter_region("Item0");
        std::uint64_t key = 5;
        EXPECT_TRUE(w.value("Key", key));
        auto value = w.enter_region("Value");
        // The one patch uses 5 both as its key in the map and as its data id.
        EXPECT_TRUE(w.value("DataId", key));
        blobs(w);
    }
    return reread(w);
}

void blob(FieldVisitor& w, const char* key, std::size_t bytes) {
    // The content is of no interest to the tests, only the byte count is.
    std::vector<std::uint8_t> b(bytes, 1);
    EXPECT_TRUE(w.blob(key, b));
}

TEST(LightmapFormat, ABadPatchFailsTheReadAndKeepsThePreviousLightMap) {
    struct Case {
        const char* name;
        std::size_t triangles;  // 0: missing
        const char* message;
    };
    const Case cases[] = {
        {"missing triangles", 0, "Field `Triangles` does not exist"},
        {"ten bytes of triangles", 10, "Triangles holds 10 bytes, not whole elements of 12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FieldVisitor r = stored_patch([&](FieldVisitor& w) {
            if (c.triangles) blob(w, "Triangles", c.triangles);
            // One whole coordinate and one whole index, so only the triangles can make the read
            // fail.
            blob(w, "SecondTexCoords", 8);
            blob(w, "AdditionalVertices", 4);
        });
        std::optional<Lightmap> current = sample();
        const VisitResult result = visit_field(r, "Lightmap", current);
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().message().find(c.message), std::string::npos) << result.error().message();
        ASSERT_TRUE(current);
        EXPECT_EQ(current->texture_name, "baked");
        // Patches can be compared with a fresh sample because they hold no generated ids.
        EXPECT_EQ(current->patches, sample().patches);
    }
}

TEST(LightmapFormat, MissingNameAndLocationReadAsTheirDefaults) {
    FieldVisitor r = stored_patch([](FieldVisitor& w) {
        // 12 bytes give one triangle and 16 bytes two coordinates; a blob of zero bytes is valid
        // and gives an empty list.
        blob(w, "Triangles", 12);
        blob(w, "SecondTexCoords", 16);
        blob(w, "AdditionalVertices", 0);
    });
    std::optional<Lightmap> read;
    ASSERT_TRUE(visit_field(r, "Lightmap", read));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->texture_name, "lightmapTexture");
    EXPECT_EQ(read->second_tex_coord_location, 6);
    const SurfaceDataPatch& patch = read->patches.at(5).patch;
    EXPECT_EQ(patch.triangles.size(), 1u);
    EXPECT_EQ(patch.second_tex_coords.size(), 2u);
    EXPECT_TRUE(patch.additional_vertices.empty());
}

TEST(LightmapCopy, ACopySharesTexturesButNotLists) {
    const Lightmap source = sample();
    Lightmap copy = source;
    copy.patches.at(42).patch.triangles[0] = {9, 9, 9};
    copy.map.at(Handle{1, 1})[0].lights.clear();
    EXPECT_EQ(source.patches.at(42).patch.triangles[0], (std::array<std::uint32_t, 3>{0, 1, 2}));
    EXPECT_EQ(source.map.at(Handle{1, 1})[0].lights.size(), 1u);
    // The texture handles still compare equal after the copy's lists were changed.
    EXPECT_EQ(copy.map.at(Handle{1, 1})[0].texture, source.map.at(Handle{1, 1})[0].texture);
}

}  // namespace lightmap_test
}  // namespace quarn
