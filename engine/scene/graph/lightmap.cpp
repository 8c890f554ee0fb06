/*
 * Stores and loads a graph's light maps and describes their fields to reflection. One visit
 * function serves both directions and asks the visitor whether it is reading. Lightmap::visit goes
 * through the name and shader location, then two maps whose patch values in turn store their lists
 * as raw blobs. The helpers read into locals and replace the target once the read has succeeded,
 * so a failed list or map keeps its former content. Errors travel up as results, except for the
 * two optional fields.
 */
#include "engine/scene/graph/lightmap.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#include <fmt/format.h>

#include "foundation/reflect/describe.hpp"
#include "foundation/texture/texture.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {

namespace {

VisitResult malformed(std::string text) {
    return std::unexpected(FieldVisitError(FieldVisitErrorKind::Malformed, std::move(text)));
}

// The elements of `list` as one blob of little-endian values, each
// `sizeof(T)` bytes of 32-bit parts.
template <class T>
VisitResult visit_blob(FieldVisitor& v, std::string_view name, std::vector<T>& list) {
    // Elements are copied byte for byte, so the host's byte order becomes the stored one; a
    // big-endian build is refused at compile time.
    static_assert(std::endian::native == std::endian::little, "blobs are stored little-endian");
    // memcpy is defined only for trivially copyable types. The element sizes used here are 4, 8
    // and 12 bytes.
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % 4 == 0);
    std::vector<std::uint8_t> bytes;
    if (!v.is_reading()) {
        bytes.resize(list.size() * sizeof(T));
        // An empty vector may give a null data pointer, which memcpy must not receive even for
        // zero bytes.
        if (!list.empty()) std::memcpy(bytes.data(), list.data(), bytes.size());
    }
    QUARN_VISIT_TRY(v.blob(name, bytes));
    if (!v.is_reading()) return {};
    // For 12-byte triangles, 24 bytes make two elements, while 20 bytes leave a remainder of 8 and
    // fail before `list` is touched.
    if (bytes.size() % sizeof(T) != 0)
        return malformed(fmt::format("{} holds {} bytes, not whole elements of {}", name, bytes.size(), sizeof(T)));
    std::vector<T> read(bytes.size() / sizeof(T));
    // Copied rather than cast, because a byte buffer does not hold objects of type T.
    if (!read.empty()) std::memcpy(read.data(), bytes.data(), bytes.size());
    list = std::move(read);
    return {};
}

// Written as usual; on reading a failure keeps the value and is dropped.
template <class T>
VisitResult read_optional(FieldVisitor& v, std::string_view name, T& value) {
    if (!v.is_reading()) return v.value(name, value);
    // The visitor works on a copy, so a read that fails halfway cannot leave a damaged value
    // behind.
    T read = value;
    if (v.value(name, read)) value = std::move(read);
    return {};
}

// {"Count", "Item<i>" {"Key", "Value"}}; written in key order.
template <class K, class V, class VisitKey, class VisitValue>
VisitResult visit_map(FieldVisitor& v, std::string_view name, FxHashMap<K, V>& map, VisitKey visit_key,
                      VisitValue visit_value) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    if (!v.is_reading()) {
        std::vector<K> keys;
        keys.reserve(map.size());
        for (const auto& [k, value] : map) keys.push_back(k);
        // Hash map order can differ between equal maps, so the keys are sorted; K therefore needs
        // operator< as well as a hash.
        std::sort(keys.begin(), keys.end());
        std::uint32_t count = std::uint32_t(keys.size());
        QUARN_VISIT_TRY(v.value("Count", count));
        for (std::uint32_t i = 0; i < count; ++i) {
            auto item = v.enter_region(visit_detail::ItemName(i).view());
            if (!item) return std::unexpected(std::move(item).error());
            // The visitor takes a mutable reference, so it gets a copy of the key. The lookup
            // below relies on writing to leave that copy as it was.
            K key = keys[i];
            QUARN_VISIT_TRY(visit_key(v, "Key", key));
            QUARN_VISIT_TRY(visit_value(v, "Value", map.at(key)));
        }
        return {};
    }
    std::uint32_t count = 0;
    QUARN_VISIT_TRY(v.value("Count", count));
    // The count comes from the stored data, so it is checked before it drives the loop.
    QUARN_VISIT_TRY(visit_detail::check_length(v, count));
    FxHashMap<K, V> read;
    for (std::uint32_t i = 0; i < count; ++i) {
        auto item = v.enter_region(visit_detail::ItemName(i).view());
        if (!item) return std::unexpected(std::move(item).error());
        K key{};
        V value{};
        QUARN_VISIT_TRY(visit_key(v, "Key", key));
        QUARN_VISIT_TRY(visit_value(v, "Value", value));
        // With a repeated key the later item wins: keys 5, 5, 7 give two entries, and 5 holds the
        // second value.
        read.insert_or_assign(key, std::move(value));
    }
    // Reached only when every item was read, so an error in the last one still leaves the old map
    // whole.
    map = std::move(read);
    return {};
}

}  // namespace

void LightmapEntry::describe(Describer& d) {
    d.type("quarn_impl::utils::lightmap::LightmapEntry", meta::Doc{" Lightmap entry."});
    // Both fields are plain reflected ones, without the Transient mark that Lightmap puts on its
    // two containers.
    d.field("texture", texture, meta::Doc{" Lightmap texture."});
    d.field("lights", lights,
            meta::Doc{" List of handles of light nodes that were used to generate this lightmap. This list is used "
                      "for masking when rendering dynamic lights for surfaces with light, to prevent double "
                      "lighting."});
}

VisitResult SurfaceDataPatchWrapper::visit(std::string_view name, FieldVisitor& v) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    // The parts are read in this order and each replaces its own list, so an error in a later blob
    // leaves the earlier ones already changed. When read through visit_map, such a patch is a
    // local value and is dropped with the error.
    QUARN_VISIT_TRY(v.value("DataId", patch.data_id));
    QUARN_VISIT_TRY(visit_blob(v, "Triangles", patch.triangles));
    QUARN_VISIT_TRY(visit_blob(v, "SecondTexCoords", patch.second_tex_coords));
    return visit_blob(v, "AdditionalVertices", patch.additional_vertices);
}

// Prints the sizes of the lists, not their elements, so the text stays short for large meshes.
std::string SurfaceDataPatchWrapper::debug_text() const {
    return fmt::format("SurfaceDataPatchWrapper(SurfaceDataPatch {{ data_id: {}, additional_vertices: {} items, "
                       "triangles: {} items, second_tex_coords: {} items }})",
                       patch.data_id, patch.additional_vertices.size(), patch.triangles.size(),
                       patch.second_tex_coords.size());
}

void Lightmap::describe(Describer& d) {
    d.type("quarn_impl::utils::lightmap::Lightmap", meta::Doc{" Lightmap is a texture with precomputed lighting."});
    d.field("texture_name", texture_name,
            meta::Doc{" Name of the property this light map is bound to in all materials across all surfaces for "
                      "which the light map was generated."});
    d.field("second_tex_coord_location", second_tex_coord_location,
            meta::Doc{" Location of the second texture coordinate attribute in the vertex buffer of all surfaces."});
    // Both containers are Transient here because visit writes them itself, as counted regions.
    d.field("map", map, meta::Transient{},
            meta::Doc{" Node handle to lightmap mapping. It is used to quickly get information about lightmaps for "
                      "any node in scene."});
    d.field("patches", patches, meta::Hidden{}, meta::Transient{});
}

VisitResult Lightmap::visit(std::string_view name, FieldVisitor& v) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    // Both optional: a missing or bad one keeps the current value.
    QUARN_VISIT_TRY(read_optional(v, "TextureName", texture_name));
    // A newly made light map read from data without this field keeps location 6.
    QUARN_VISIT_TRY(read_optional(v, "SecondTexCoordLocation", second_tex_coord_location));
    // The two maps differ in key and value types, so each passes its own pair of functions. A bad
    // entry in either fails the whole visit, unlike the optional fields above.
    QUARN_VISIT_TRY(visit_map(
        v, "Map", map, [](FieldVisitor& fv, std::string_view n, PoolHandle<Node>& h) { return visit_field(fv, n, h); },
        [](FieldVisitor& fv, std::string_view n, std::vector<LightmapEntry>& e) { return visit_field(fv, n, e); }));
    return visit_map(
        v, "Patches", patches, [](FieldVisitor& fv, std::string_view n, std::uint64_t& k) { return fv.value(n, k); },
        [](FieldVisitor& fv, std::string_view n, SurfaceDataPatchWrapper& p) { return p.visit(n, fv); });
}

}  // namespace quarn
